// CKernel: what the kernel does with a message of the connection server.
#include "kernel/Kernel.h"

#include "foundation/CryptSession.h"
#include "foundation/VersionNumber.h"
#include "kernel/ConnectionPolicy.h"
#include "kernel/IApplicationShell.h"
#include "kernel/IP2PItf.h"
#include "kernel/KernelStores.h"
#include "kernel/MessageTypes.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Takes each message of the connection server through a fixed series of checks and then acts on
// it. Connect answers, errors and "not logged on" results are dealt with before the session number
// is compared; what remains must carry the current session. The first stage handles logon,
// registration and logoff answers in any state, while the second stage and the completion of
// pending requests run only when logged on. Logon and registration answers also supply the
// heartbeat settings, which later heartbeat answers can adjust. All of this runs under the kernel
// lock, which is taken again further down the call path and so must be re-entrant.
constexpr int32_t kResultOk = 1;
constexpr int32_t kResultNotLoggedOn = 7;
constexpr int32_t kResultConnectAgain = 16;
// At most six connect answers asking to connect again are followed.
constexpr int32_t kMaxConnectRetries = 5;
// Used when a heartbeat answer gives its interval in a unit that IntervalToMs does not know.
constexpr int32_t kUnknownUnitIntervalMs = 15000;
constexpr int32_t kDefaultSettingsIntervalMs = 20000;
constexpr int32_t kHeartbeatCheckIntervalMs = 5000;
// Lower bound for the interval handed to the heartbeat test: an interval of 5000 starts the test
// at 20000, one of 30000 stays 30000.
constexpr int32_t kMinimumDeterminationMs = 20000;
// A web-configured interval at or below this is not taken.
constexpr int32_t kWebIntervalFloorMs = 900;

// Returns 0 when the message has no result. As 0 is not kResultOk, a logon or register answer
// without a result counts as failed.
int32_t ResultOf(const CVoipSignalingMessageV2& message)
{
    return message.IsPresent(EIe::ResultV1) ? message.m_ResultV1.code : 0;
}

} // namespace

void CKernel::DispatchServerMessage(const CVoipSignalingMessageV2& message)
{
    std::scoped_lock lock(m_lock);
    const int32_t type = message.m_Header.messageType;
    const int32_t result = ResultOf(message);

    // Must come before the session check, because a successful connect answer is what brings the
    // session number. Outside the connecting state such an answer is dropped, so a late one cannot
    // replace the key or session in use.
    if (type == kMsgConnect) {
        if (m_state == eStateConnecting)
            OnConnectAnswer(message);
        return;
    }
    if (type == kMsgError) {
        RaiseEvent(eServerError);
        if (message.IsPresent(EIe::ResultV1))
            TraceFormat("An error message was received (%s)", message.m_ResultV1.text.GetString());
        else
            Trace("An error message was received");
        return;
    }
    if (message.IsPresent(EIe::ResultV1) && result == kResultNotLoggedOn) {
        RaiseEvent(eServerError);
        Trace("The user is not logged on anymore. The userserver has probably been restarted.");
        return;
    }
    // A message that belongs to another session is dropped without a trace.
    if (message.m_Header.sessionId != m_sessionId)
        return;

    // The return value is not used: a message taken by the first stage still goes on to the second
    // and to CompleteRequest if the kernel is logged on. The state is therefore read after this
    // call, not before.
    DispatchFirstStage(message);
    if (m_state != eStateLoggedOn)
        return;
    DispatchSecondStage(message);
    CompleteRequest(message);
}

void CKernel::OnConnectAnswer(const CVoipSignalingMessageV2& message)
{
    const IEProcessVersionV1& version = message.m_ProcessVersionV1;
    // Needs at least version 1.0.1: 1.0.1 and 1.2.0 pass, 1.0.0 does not, and neither does an
    // answer without a version. The outcome is only recorded; it does not stop the connect.
    m_serverVersionOk = message.IsPresent(EIe::ProcessVersionV1) &&
                        CVersionNumber(version.major, version.minor, version.build, -1)
                            .IsGreaterOrEqual(CVersionNumber(1, 0, 1, -1));
    const int32_t result = ResultOf(message);
    if (result == kResultOk) {
        const IECryptoKeyV1& key = message.m_CryptoKeyV1;
        // The length comes from the message, so it is capped at the size of m_serverKey. That
        // keeps the memcpy below within its destination.
        const uint32_t length = std::min<uint32_t>(key.length, sizeof(m_serverKey));
        // Key, length and session are stored only once the import has succeeded. After a failed
        // import the earlier values stay and the connect is reported as failed.
        if (m_crypt && m_crypt->ImportSessionKey(key.data, length)) {
            std::memcpy(m_serverKey, key.data, length);
            m_serverKeyLength = length;
            m_sessionId = message.m_Header.sessionId;
            if (m_p2p)
                m_p2p->SetServerCipher(m_crypt.get());
            RaiseEvent(eConnectOk);
        } else {
            RaiseEvent(eConnectFail);
        }
        return;
    }
    if (result == kResultConnectAgain) {
        // The counter is compared before it is raised, so the values 0 to 5 pass and lead to six
        // new attempts; the seventh such answer finds 6 and fails the connect.
        if (m_connectRetry++ <= kMaxConnectRetries) {
            // The connecting state is left before a new connect is raised, so the new attempt
            // starts from the null state.
            SetState(eStateNull, nullptr, 0);
            RaiseEvent(eConnect);
        } else {
            RaiseEvent(eConnectFail);
        }
        return;
    }
    RaiseEvent(eConnectFail);
}

bool CKernel::DispatchFirstStage(const CVoipSignalingMessageV2& message)
{
    const int32_t result = ResultOf(message);
    switch (message.m_Header.messageType) {
    case kMsgLogonAnswer:
        if (result != kResultOk) {
            RaiseEventWithMessage(eLogonFail, &message);
            return true;
        }
        m_sessionId = message.m_Header.sessionId;
        // The element is mandatory in a successful answer.
        m_currentUser = message.m_UserInfoV2.userName;
        if (message.IsPresent(EIe::UserInfoV2)) {
            m_ownDisplayName = message.m_UserInfoV2.displayName;
            m_ownEmail = message.m_UserInfoV2.email;
        }
        SetProcessUserName(message.m_Header.userName);
        RaiseEventWithMessage(eLogonOk, &message);
        // The same answer can carry the heartbeat interval, so the settings are read from it
        // directly.
        OnServerSettings(message);
        return true;
    case kMsgRegisterAnswer:
        // Stopped before the result is examined, because a refusal ends the wait just as a success
        // does.
        StopTimer(tmrRegisterTimeout);
        if (result != kResultOk) {
            RaiseEventWithMessage(eRegisterFail, &message);
            return true;
        }
        m_sessionId = message.m_Header.sessionId;
        RaiseEventWithMessage(eRegisterOk, &message);
        if (message.IsPresent(EIe::UserInfoV2)) {
            m_ownDisplayName = message.m_UserInfoV2.displayName;
            m_ownEmail = message.m_UserInfoV2.email;
        }
        OnServerSettings(message);
        return true;
    case kMsgLogoffAnswer:
        StopTimer(tmrHeartbeat);
        RaiseEvent(eLogoffOk);
        return true;
    case kMsgLoggedOnElsewhere:
        RaiseEvent(eLoggedOnAtAnotherPlace);
        KillAllTimers();
        return true;
    case kMsgSmsText:
        if (message.IsPresent(EIe::GenericTextV1))
            PostTextNotify(KernelEvent::ServerNotice, message.m_GenericTextV1);
        return true;
    default:
        return false;
    }
}

void CKernel::DispatchSecondStage(const CVoipSignalingMessageV2& message)
{
    const int32_t result = ResultOf(message);
    switch (message.m_Header.messageType) {
    case kMsgHeartbeatAnswer:
        OnHeartbeatAnswer(message);
        break;
    case kMsgProfileAnswer:
        if (result != kResultOk)
            break;
        // The single elements are applied first and the full user info last, so where both are
        // present the user info wins.
        if (message.IsPresent(EIe::EmailAddressV1))
            m_ownEmail = message.m_EmailAddressV1;
        if (message.IsPresent(EIe::DisplayNameV1))
            m_ownDisplayName = message.m_DisplayNameV1;
        if (message.IsPresent(EIe::UserInfoV2)) {
            m_ownEmail = message.m_UserInfoV2.email;
            m_ownDisplayName = message.m_UserInfoV2.displayName;
        }
        PostMessageNotify(KernelEvent::OwnProfile, &message);
        break;
    case kMsgPasswordChanged:
        StopTimer(tmrChangePasswordTimeout);
        // Only the one answer to the user's own change goes to the window;
        // any later 114 comes from another location.
        if (m_answerWindow.changePasswordAwaited) {
            // Cleared before forwarding, so of two such messages after one change the first goes
            // to the window and the second logs the user off.
            m_answerWindow.changePasswordAwaited = false;
            m_answerWindow.Forward(message);
        } else
            Logoff(TReason{10, "The password was changed from another location"});
        break;
    case kMsgNotice115:
        PostMessageNotify(KernelEvent::Balance, &message);
        break;
    case kMsgMailAnswer:
        if (m_answerWindow.mailAwaited)
            m_answerWindow.Forward(message);
        break;
    case kMsgStatistics:
        PostMessageNotify(KernelEvent::ServerStatistics, &message);
        break;
    case kMsgSmsAnswer:
        PostMessageNotify(KernelEvent::SmsStatus, &message);
        break;
    case kMsgCallSetup:
        PostMessageNotify(KernelEvent::CallSetup, &message);
        break;
    case kMsgOfflineMessage:
        // Delivered again before its acknowledgement could go: it is kept
        // already.
        if (message.IsPresent(EIe::QueuedMessageV2) &&
            IsAcknowledgementWaiting(message.m_QueuedMessageV2.number)) {
            TraceFormat("Offline message %u is kept already", unsigned(message.m_QueuedMessageV2.number));
            break;
        }
        PostMessageNotify(KernelEvent::QueuedMessage, &message);
        break;
    case kMsgBonusInfo:
        PostMessageNotify(KernelEvent::CallRefused, &message);
        break;
    default:
        // Everything not named above ends here, including messages the first stage has already
        // taken.
        DispatchContactMessage(message);
        break;
    }
}

void CKernel::OnHeartbeatAnswer(const CVoipSignalingMessageV2& message)
{
    const IEInterval& interval = message.m_HeartbeatIntervalV1;
    if (message.IsPresent(EIe::HeartbeatIntervalV1) && interval.value != 0) {
        // Compared in milliseconds, whatever unit the server chose.
        int32_t ms = 0;
        if (!ConnectionPolicy::IntervalToMs(interval.unit, interval.value, ms))
            ms = kUnknownUnitIntervalMs;
        // An unchanged interval leaves the running timer alone; restarting it on every answer
        // would keep pushing the next beat back. Values of zero or less are ignored.
        if (ms != m_heartbeatInterval && ms > 0) {
            SetHeartbeatInterval(ms);
            StartTimer(tmrHeartbeat);
        }
    }
    // The server can ask for a new logon through a heartbeat answer. It is put off while a PSTN
    // call is active, and a later answer with the same result gets another chance. The silent flag
    // is set first so that it is in place when the logon event is raised.
    if (ResultOf(message) == kResultConnectAgain && CountActivePstnCalls() == 0) {
        m_logonSilent = true;
        RaiseEvent(eLogon);
    }
}

void CKernel::CompleteRequest(const CVoipSignalingMessageV2& message)
{
    if (!message.IsPresent(EIe::QueryIdV1))
        return;
    // Transactions are 16 bits wide, so only the low half of the query id counts: 65541 (0x10005)
    // finds transaction 5.
    const uint16_t transaction = uint16_t(uint32_t(message.m_QueryIdV1) & 0xFFFF);
    CKernelTransaction request;
    if (!m_pending.Lookup(transaction, request))
        return;
    m_timers.KillTimer(CKernelTransaction::kTimerId, transaction, 0, 0);
    // A return of 0 means the receiver wants no more answers, and the request is dropped. With any
    // other value it stays pending for further messages under the same number.
    if (request.NotifyWithMessage(transaction, message) == 0) {
        CancelRequest(transaction);
        return;
    }
    // Lookup filled a local object, so it is stored back to keep whatever the notification
    // changed. Its timer was killed above and starts afresh, giving each further answer a full
    // wait.
    m_pending.SetAt(transaction, request);
    request.StartTimer(m_timers);
}

void CKernel::OnServerSettings(const CVoipSignalingMessageV2& message)
{
    std::scoped_lock lock(m_lock);
    bool sendHeartbeat = false;
    int32_t ms = 0;
    if (message.IsPresent(EIe::HeartbeatIntervalV1) &&
        ConnectionPolicy::IntervalToMs(message.m_HeartbeatIntervalV1.unit,
                                       message.m_HeartbeatIntervalV1.value, ms)) {
        SetHeartbeatInterval(ms);
    } else {
        // With no interval, or one in an unknown unit, 20000 ms is used and a heartbeat is sent at
        // once instead of waiting for the timer.
        SetHeartbeatInterval(kDefaultSettingsIntervalMs);
        sendHeartbeat = true;
    }
    const bool udp = m_p2p && m_p2p->GetTransportMode() == ConnectionPolicy::kTransportUdp;
    // The short check interval applies to UDP only, but the flag is cleared on any transport, so
    // the check is spent by the first settings that arrive.
    if (m_heartbeatCheck) {
        if (udp) {
            TraceFormat("Heartbeatinterval will now be overruled from %d to %d", m_heartbeatInterval,
                        kHeartbeatCheckIntervalMs);
            SetHeartbeatInterval(kHeartbeatCheckIntervalMs);
            sendHeartbeat = true;
        }
        m_heartbeatCheck = false;
    }
    if (sendHeartbeat)
        SendHeartbeat(m_heartbeatInterval);
    m_lastServerSettingsTime = int64_t(std::time(nullptr));
    if (udp) {
        const int32_t configured = m_webConfig != nullptr ? m_webConfig->GetInt("HEARTBEATINTERVAL", -1) : -1;
        // A missing setting reads as -1 and fails this test like 900 does; 901 is taken. A
        // configured value overrides both the server's interval and the check interval, and no
        // heartbeat test is started.
        if (configured > kWebIntervalFloorMs) {
            SetHeartbeatInterval(configured);
            SendHeartbeat(m_heartbeatInterval);
        } else if (m_p2p) {
            m_p2p->StartHeartbeatTest(std::max(m_heartbeatInterval, kMinimumDeterminationMs));
        }
    }
    // Started last, once the overrides above have settled the interval.
    StartTimer(tmrHeartbeat);
}
