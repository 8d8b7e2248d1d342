// CKernel: the connection state machine.
#include "kernel/Kernel.h"

#include "foundation/CryptSession.h"
#include "framework/Time.h"
#include "kernel/ConnectionPolicy.h"
#include "kernel/IApplicationShell.h"
#include "kernel/IP2PItf.h"
#include "kernel/KernelResolver.h"
#include "kernel/KernelStores.h"
#include "kernel/MachineId.h"
#include "net/AsyncUdp.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <ctime>
#include <mutex>

namespace {

// A transport dropped this soon after the last lost session is worth a report.
constexpr uint32_t kQuickReconnectMs = 20000;
constexpr uint32_t kNamedUdpFlags = 0x10000001;
constexpr uint32_t kNamedTcpFlags = 0x10000000;
// Text ids like these travel as the value of SetState and reach the LoggedOff notification. The
// other ways into eStateNull pass 0.
constexpr intptr_t kNoServerAddressText = 466; // "Connection failure, unable to get a valid server address"
constexpr intptr_t kCheckConnectionText =
    393; // "Connection failure, check your internet connection/firewall"

} // namespace

// Events are not queued: the transition has run when this returns. A handler that raises another
// event therefore has it handled inside its own, in whatever state is set at that moment.
void CKernel::RaiseEvent(int32_t event)
{
    HandleEvent(event, nullptr, nullptr);
}

// The message is consulted while logging on and registering only; the other states ignore it.
void CKernel::RaiseEventWithMessage(int32_t event, const CVoipSignalingMessageV2* message)
{
    HandleEvent(event, message, nullptr);
}

// The reason is consulted in eStateLoggedOn only, where a log-off copies it. The reference need
// not outlive the call.
void CKernel::RaiseEventWithReason(int32_t event, const TReason& reason)
{
    HandleEvent(event, nullptr, &reason);
}

void CKernel::HandleEvent(int32_t event, const CVoipSignalingMessageV2* message, const TReason* reason)
{
    // Handlers raise events and call SetState while this lock is held, so m_lock has to allow the
    // same thread to take it again.
    std::scoped_lock lock(m_lock);
    TraceFormat("CONNECTION: event:%s state:%s", EventName(event), StateName(m_state));
    // EnterState sets this flag when a session ends in the middle of a heartbeat test. It survives
    // the events that start the next connection and is dropped by any other event that arrives
    // while disconnected.
    if (m_state == eStateNull && event != eConnect && event != eLogon && event != eRegister)
        m_heartbeatCheck = false;

    if (HandleTransition(event, message, reason))
        return;

    // The state handlers have cases for eServerError, so what mainly lands here is eHttpsFail
    // outside eStateConnecting. The session is dropped and, unlike in the handlers that lose a
    // session, no reconnect is started.
    if (event == eServerError || event == eHttpsFail) {
        StopTimer(tmrLoginTimeout);
        StopTimer(tmrHeartbeat);
        StopTimer(tmrChangePasswordTimeout);
        StopTimer(tmrRegisterTimeout);
        KillAllTimers();
        SetState(eStateNull, nullptr, 0);
    }
    TraceFormat("CONNECTION: Event:%s not handled in state:%s", EventName(event), StateName(m_state));
}

// True means the state has a case for the event, even if that case does nothing. False sends
// HandleEvent on to its fallback.
bool CKernel::HandleTransition(int32_t event, const CVoipSignalingMessageV2* message, const TReason* reason)
{
    switch (m_state) {
    case eStateNull:
        return OnEventNull(event);
    case eStateConnecting:
        return OnEventConnecting(event);
    case eStateLoggingOn:
        return OnEventLoggingOn(event, message);
    case eStateLoggedOn:
        return OnEventLoggedOn(event, reason);
    case eStateLoggingOff:
        return OnEventLoggingOff(event);
    case eStateRegistering:
        return OnEventRegistering(event, message);
    default:
        return false;
    }
}

bool CKernel::OnEventNull(int32_t event)
{
    switch (event) {
    case eConnect:
        ConnectNull();
        return true;
    case eLogon:
    case eRegister:
        // Remembered until the server accepts the connection, where ConnectAccepted uses it to
        // choose between a registration and a log-on.
        m_register = event == eRegister;
        m_connectRetry = 0;
        // The state is still eStateNull, so this comes straight back to the eConnect case above.
        RaiseEvent(eConnect);
        return true;
    // With no session there is nothing to log off from, but a reconnect may be pending and would
    // bring the user back on.
    case eLogoff:
        StopTimer(tmrReconnect);
        return true;
    // Swallowed on purpose: the fallback in HandleEvent would otherwise stop the timers, and a
    // pending reconnect with them.
    case eServerError:
        return true;
    default:
        return false;
    }
}

// A normal attempt runs eConfigLoaded, eAddressOk, then a NAT result or eHttpsOk, which sends the
// connect message, and last eConnectOk. Each failure goes back to eStateNull with the reconnect
// timer running; only eLogoff ends the attempt without one.
bool CKernel::OnEventConnecting(int32_t event)
{
    switch (event) {
    case eConfigLoaded:
        ChooseServer();
        return true;
    case eAddressOk:
        ConnectToResolvedServer();
        return true;
    case eAddressFail:
        SetState(eStateNull, nullptr, kNoServerAddressText);
        StartTimer(tmrReconnect);
        return true;
    case eNatOk:
    case eNatFail:
    case eNatSwitch:
        // A repeated success would send a second connect message for the same attempt. A failure
        // or a switch still passes and clears the flag, so a success after it counts again.
        if (event == eNatOk && m_natOkTaken)
            return true;
        m_natOkTaken = event == eNatOk;
        // A failed detection does not end the attempt; it is only recorded here, and the connect
        // message goes out all the same.
        m_natUsable = event != eNatFail;
        // The socket is handed over before the connect message is sent. In the later states a
        // switch ends the session instead.
        if (event == eNatSwitch && m_p2p)
            m_p2p->HandOverDetectorSocket();
        SendConnectMessage();
        return true;
    case eHttpsOk:
        SendConnectMessage();
        return true;
    case eHttpsFail:
    case eHttpsClosed:
        SetState(eStateNull, nullptr, 0);
        StartTimer(tmrReconnect);
        return true;
    case eConnectOk:
        ConnectAccepted();
        return true;
    case eConnectFail:
    case eServerError:
    case eMessageError:
        // Starting the timer before or after SetState makes no difference to it: entering
        // eStateNull leaves tmrReconnect alone.
        StartTimer(tmrReconnect);
        SetState(eStateNull, nullptr, 0);
        return true;
    case eServerTimeout:
        StartTimer(tmrReconnect);
        SetState(eStateNull, nullptr, kCheckConnectionText);
        return true;
    case eLogoff:
        StopTimer(tmrReconnect);
        SetState(eStateNull, nullptr, 0);
        return true;
    default:
        return false;
    }
}

bool CKernel::OnEventLoggingOn(int32_t event, const CVoipSignalingMessageV2* message)
{
    switch (event) {
    case eLogonOk:
        // The answer is passed along because EnterState posts it with the LoggedOn notification.
        SetState(eStateLoggedOn, message, 0);
        StopTimer(tmrReconnect);
        StopTimer(tmrLoginTimeout);
        StartTimer(tmrHeartbeat);
        return true;
    case eLogonFail:
        SetState(eStateNull, nullptr, 0);
        // A refused log-on is not tried again by itself: the reconnect timer is stopped and the
        // refusal is posted with the server's answer.
        StopTimer(tmrReconnect);
        StopTimer(tmrLoginTimeout);
        PostMessageNotify(KernelEvent::LogonRefused, message);
        return true;
    case eLogoff:
        StopTimer(tmrLoginTimeout);
        SetState(eStateNull, nullptr, 0);
        return true;
    // A late detection result only updates the flag; the log-on under way is not disturbed.
    case eNatOk:
        m_natUsable = true;
        return true;
    case eNatSwitch:
    case eServerError:
        if (event == eNatSwitch && m_p2p)
            m_p2p->SetUdpPort(-1);
        StopTimer(tmrLoginTimeout);
        StartTimer(tmrReconnect);
        SetState(eStateNull, nullptr, 0);
        return true;
    case eServerTimeout:
    case eHttpsClosed:
    case eUdpStopped:
        // tmrLoginTimeout needs no stop of its own here, since entering eStateNull stops it.
        SetState(eStateNull, nullptr, 0);
        StartTimer(tmrReconnect);
        return true;
    case eLoggedOnAtAnotherPlace:
        SetState(eStateNull, nullptr, 0);
        StopTimer(tmrHeartbeat);
        // Stopped and not started: this client stays off until something asks for a new log-on.
        StopTimer(tmrReconnect);
        PostStateNotify(KernelEvent::LoggedOnElsewhere);
        return true;
    default:
        return false;
    }
}

bool CKernel::OnEventLoggedOn(int32_t event, const TReason* reason)
{
    switch (event) {
    case eLogon: {
        // Logging on while logged on becomes a log-off followed by a connect. This flag makes the
        // log-off take the waiting path and tells LeaveLoggingOffState to connect again.
        m_logonAfterLogoff = true;
        TReason logoff;
        // The reason tells a repeated log-on of the same user (14) from a change of user (15). For
        // the same user the log-on password is refreshed; for another user it must stay as given.
        if (m_logonUser == m_currentUser) {
            logoff.code = 14;
            m_logonPassword = OwnerPassword();
        } else {
            logoff.code = 15;
        }
        RaiseEventWithReason(eLogoff, logoff);
        return true;
    }
    case eRegister:
        // Same detour as for a log-on: m_register outlives the log-off, so the connection made
        // afterwards sends the registration.
        m_register = true;
        RaiseEventWithReason(eLogoff, TReason{16, ""});
        return true;
    case eLogoff: {
        // With something to follow, the log-off waits in eStateLoggingOff for running sessions and
        // for the server's answer. Otherwise the request is sent and the session dropped at once.
        const bool again = m_register || m_logonAfterLogoff;
        if (again)
            SetState(eStateLoggingOff, nullptr, 0);
        StopTimer(tmrHeartbeat);
        // Copied because the request may go out much later, after a session has ended, when the
        // caller's reason no longer exists.
        m_logoffReason = reason != nullptr ? *reason : TReason{};
        if (again) {
            SendLogoffWhenSlotsFree();
        } else {
            // Must come before SetState, as entering eStateNull clears the outbox and closes the
            // server link.
            SendLogoffRequest(&m_logoffReason);
            SetState(eStateNull, nullptr, 0);
            // A request that could not go out raised SERVER_ERROR, which
            // schedules a reconnect: the user logged off, so none may stay.
            StopTimer(tmrReconnect);
        }
        return true;
    }
    case eNatOk:
        m_natUsable = true;
        PostStateNotify(KernelEvent::NatOk);
        return true;
    case eNatSwitch:
        LoseSession(ELossOrder::NullFirst);
        if (m_p2p)
            m_p2p->SetUdpPort(-1);
        return true;
    // Here the answer is treated as a lost session, with a reconnect to follow.
    case eLogoffOk:
        SetState(eStateNull, nullptr, 0);
        StartTimer(tmrReconnect);
        return true;
    case eServerTimeout:
        LoseSession(ELossOrder::NullFirst);
        // Keeps the figures that ConnectAccepted may report if the connection comes back quickly.
        RecordServerTimeout();
        return true;
    case eLoggedOnAtAnotherPlace:
        RefreshLogonPassword();
        SetState(eStateNull, nullptr, 0);
        StopTimer(tmrHeartbeat);
        StopTimer(tmrReconnect);
        PostStateNotify(KernelEvent::LoggedOnElsewhere);
        return true;
    case eServerError:
        LoseSession(ELossOrder::ReconnectFirst);
        return true;
    case eHttpsClosed:
    case eUdpStopped:
        LoseSession(ELossOrder::NullFirst);
        return true;
    default:
        return false;
    }
}

// Both orders start the reconnect exactly once; the parameter only decides whether the timer is
// running already while EnterState posts its notifications.
void CKernel::LoseSession(ELossOrder order)
{
    RefreshLogonPassword();
    // The reconnect stops the heartbeat too.
    if (order == ELossOrder::ReconnectFirst)
        StartTimer(tmrReconnect);
    SetState(eStateNull, nullptr, 0);
    if (order == ELossOrder::NullFirst)
        StartTimer(tmrReconnect);
}

bool CKernel::OnEventLoggingOff(int32_t event)
{
    switch (event) {
    // One session fewer may have freed the last slot, so the waiting request is tried again.
    case eSessionEnded:
        SendLogoffWhenSlotsFree();
        return true;
    case eNatSwitch:
    case eLogoffOk:
    case eServerTimeout:
    case eServerError:
        if (event == eNatSwitch && m_p2p)
            m_p2p->SetUdpPort(-1);
        // An error, a time-out or a NAT switch ends the wait just as the answer does. A lost
        // answer thus cannot hold up the log-on or registration that is to follow.
        LeaveLoggingOffState();
        return true;
    case eHttpsClosed:
    case eUdpStopped:
        SetState(eStateNull, nullptr, 0);
        return true;
    default:
        return false;
    }
}

bool CKernel::OnEventRegistering(int32_t event, const CVoipSignalingMessageV2* message)
{
    switch (event) {
    case eRegisterOk:
        // Cleared on both answers, so a later reconnect logs on and does not register again. The
        // failures below leave it set, and the reconnect they start repeats the registration.
        m_register = false;
        // A successful registration also counts as a log-on: eStateLoggingOn is skipped.
        SetState(eStateLoggedOn, message, 0);
        if (message != nullptr)
            m_answerWindow.Forward(*message);
        StopTimer(tmrRegisterTimeout);
        StartTimer(tmrHeartbeat);
        return true;
    case eRegisterFail:
        SetState(eStateNull, nullptr, 0);
        StopTimer(tmrRegisterTimeout);
        if (message != nullptr)
            m_answerWindow.Forward(*message);
        m_register = false;
        return true;
    case eNatOk:
        m_natUsable = true;
        return true;
    case eNatSwitch:
    case eServerError:
        if (event == eNatSwitch && m_p2p)
            m_p2p->SetUdpPort(-1);
        StopTimer(tmrRegisterTimeout);
        SetState(eStateNull, nullptr, 0);
        StartTimer(tmrReconnect);
        return true;
    case eServerTimeout:
    case eHttpsClosed:
    case eUdpStopped:
        SetState(eStateNull, nullptr, 0);
        StopTimer(tmrRegisterTimeout);
        StartTimer(tmrReconnect);
        return true;
    default:
        return false;
    }
}

void CKernel::ConnectNull()
{
    // The adapters are read again for every attempt.
    CMachineId::GetInstance().Invalidate();
    // The text is not used; asking for it makes the fresh reading happen here.
    CMachineId::GetInstance().GetMacText(0);
    // The request for a new connection is used up here. Left set, it would turn the next plain
    // log-off into another reconnect.
    m_logonAfterLogoff = false;
    // A user named for the coming log-on has priority; a reconnect without one falls back on the
    // current user.
    const CString& user = m_logonUser.IsEmpty() ? m_currentUser : m_logonUser;
    // Loaded for each attempt, since entering eStateNull put the settings back to their defaults.
    if (m_settings != nullptr)
        m_settings->Load(user);
    if (m_webConfig != nullptr)
        m_webConfig->Start(user, true, OnWebConfigThunk, this);
    m_sessionId = 0;
    m_heartbeatAnswered = true;
    // The cipher of the previous session must not be applied to the new key exchange.
    if (m_p2p)
        m_p2p->SetServerCipher(nullptr);
    ++m_connectAttempt;
    // The state has to change before eConfigLoaded is raised below, because eStateNull has no case
    // for that event.
    SetState(eStateConnecting, nullptr, 0);
    // A connect message that is never answered must not leave the attempt
    // waiting for ever: the log-on time-out bounds the key exchange as well.
    StartTimer(tmrLoginTimeout);
    // Without a web configuration the attempt goes on as if an empty one had loaded.
    if (m_webConfig == nullptr)
        RaiseEvent(eConfigLoaded);
}

void CKernel::ChooseServer()
{
    const bool https = m_shell != nullptr && m_shell->HasCommandLineOption("https");
    const bool udp = m_shell != nullptr && m_shell->HasCommandLineOption("udp");
    // Read from any thread: GetKeyState would see only this thread's input.
    const bool control = m_controlKeySource != nullptr ? m_controlKeySource(m_controlKeyContext)
                                                       : (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    // The choice also depends on m_backoffCount, so a retry may use another transport than the
    // attempt before it. ConnectAccepted sets the count back to 0.
    const int32_t transport = ConnectionPolicy::ChooseTransport(https, control, udp, m_backoffCount);
    if (m_p2p)
        m_p2p->SetTransportMode(transport);
    TraceFormat("Using communication method %s",
                GetCommunicationMethodName(m_p2p ? m_p2p->GetTransportMode() : -1));

    CString server;
    if (m_shell == nullptr || !m_shell->GetCommandLineOptionValue("server", server))
        server.Empty();
    // Both entries get the same text, so the alternation below lands on the given server every
    // time.
    m_commandLineServers[0] = server;
    m_commandLineServers[1] = server;
    int port = 0;
    // A missing, unreadable or zero port switch gives kDefaultServerPort.
    m_serverPort =
        m_shell != nullptr && m_shell->GetCommandLineOptionInt("port", port) ? port : kDefaultServerPort;

    // The cast keeps the index at 0 or 1 even for a negative count: -1 becomes 4294967295, which
    // leaves 1.
    const CString& given = m_commandLineServers[uint32_t(m_connectAttempt) % 2];
    if (!given.IsEmpty()) {
        MakeSockAddr(given, m_serverPort, m_serverAddress);
        // A server from the command line skips the named servers. The event is handled at once and
        // leads to ConnectToResolvedServer before this line returns.
        RaiseEvent(eAddressOk);
        return;
    }
    // Successive attempts alternate between two names per transport. Index 5 gives i = 1: key 1
    // for UDP, key 3 otherwise. The "port" switch affects the UDP names only, as the others use
    // kTcpNamedServerPort.
    ++m_serverIndex;
    const uint32_t i = m_serverIndex % 2;
    if (transport == ConnectionPolicy::kTransportUdp)
        m_resolver->GetRandomAddress(m_serverNameKeys[i], kNamedUdpFlags, m_serverPort, m_serverAddress,
                                     false);
    else
        m_resolver->GetRandomAddress(m_serverNameKeys[2 + i], kNamedTcpFlags, kTcpNamedServerPort,
                                     m_serverAddress, true);
}

void CKernel::ConnectToResolvedServer()
{
    m_addressResolved = true;
    bool authenticate = false;
    CString proxyUser, proxyPassword;
    if (m_settings != nullptr)
        m_settings->GetProxyAuthentication(authenticate, proxyUser, proxyPassword);
    // Stored credentials are not handed to the transport unless proxy authentication is switched
    // on.
    if (!authenticate) {
        WipeString(proxyPassword);
        proxyUser.Empty();
        proxyPassword.Empty();
    }
    const bool connected =
        m_p2p && m_p2p->ConnectToServer(m_serverAddress, m_currentUser, proxyUser, proxyPassword);
    // Placed before the test so that the password is wiped on both outcomes.
    WipeString(proxyPassword);
    // Success leaves the state at eStateConnecting; the next step comes from a NAT or HTTPS event.
    if (connected) {
        Trace("SetConnectionServerAddress ok");
        return;
    }
    Trace("SetConnectionServerAddress failed");
    SetState(eStateNull, nullptr, 0);
    StartTimer(tmrReconnect);
}

void CKernel::ConnectAccepted()
{
    const bool udp = m_p2p && m_p2p->GetTransportMode() == ConnectionPolicy::kTransportUdp;
    // The report needs a UDP connection on the first retry, within 20 seconds of a server time-out
    // and not after standby. The unsigned difference holds across the tick wrap: from 0xFFFFF000
    // to 0x1000 is 8192 ms.
    if (!m_resumedFromStandby.load() && m_backoffCount == 1 && udp && m_lastTimeoutTick != 0 &&
        Ticks() - m_lastTimeoutTick < kQuickReconnectMs) {
        // Cleared before the flag is asked for, so one time-out is considered once, whether or not
        // it is reported.
        m_lastTimeoutTick = 0;
        if (m_webConfig != nullptr && m_webConfig->GetFlag("MAILHEARTBEATFAIL") && m_shell != nullptr) {
            // 200000 seconds give 2 days and a rest of 27200, printed as "2 days 07:33:20".
            const int64_t days = m_onlineSecondsAtTimeout / 86400;
            const CTimeSpan rest(m_onlineSecondsAtTimeout % 86400);
            CString text;
            text.Format("Heartbeat interval at failtime:%d ms\r\nOnline time:%I64d days %s",
                        m_intervalAtTimeout, days, rest.Format("%H:%M:%S").GetString());
            m_shell->ReportProblemToServer(true, true, "", "Server Timeout", text);
        }
    }
    // Both values are reset only now because the test above reads them.
    m_resumedFromStandby.store(false);
    m_backoffCount = 0;
    StopTimer(tmrReconnect);
    if (m_register) {
        SendRegisterRequest();
        SetState(eStateRegistering, nullptr, 0);
        StopTimer(tmrLoginTimeout); // the register answer has a time-out of its own
        StartTimer(tmrRegisterTimeout);
    } else {
        m_currentPassword = OwnerPassword();
        SendLogonRequest(m_logonSilent);
        // Silence applies to one log-on; the next has to ask for it again.
        m_logonSilent = false;
        SetState(eStateLoggingOn, nullptr, 0);
        // Started anew, so the log-on gets the full time and not what the key exchange left over.
        StartTimer(tmrLoginTimeout);
    }
}

// If another user is waiting to log on, m_logonPassword belongs to that user and must not be
// overwritten.
void CKernel::RefreshLogonPassword()
{
    if (m_logonUser == m_currentUser)
        m_logonPassword = OwnerPassword();
}

void CKernel::RecordServerTimeout()
{
    m_lastTimeoutTick = Ticks();
    if (m_lastTimeoutTick == 0)
        m_lastTimeoutTick = 1; // 0 stands for none
    // Captured at the time-out because the report is written only after a new connection, when the
    // current figures may differ.
    m_intervalAtTimeout = m_heartbeatInterval;
    m_onlineSecondsAtTimeout = int64_t(std::time(nullptr)) - m_lastServerSettingsTime;
}

void CKernel::LeaveLoggingOffState()
{
    // eConnect has a case in eStateNull only, so the state must change before the event is raised.
    SetState(eStateNull, nullptr, 0);
    if (m_register || m_logonAfterLogoff) {
        RaiseEvent(eConnect);
        return;
    }
    // Reached only when nothing is to follow. On the way to a new connection the user is kept, as
    // ConnectNull may need it.
    m_currentUser.Empty();
    WipeString(m_currentPassword);
    m_ownDisplayName.Empty();
}

void CKernel::SendLogoffWhenSlotsFree()
{
    // With a session still in a slot the log-off waits for SESSION_ENDED.
    if (GetUsedSlotCount() == 0)
        SendLogoffRequest(&m_logoffReason);
}

void CKernel::SetState(int32_t state, const CVoipSignalingMessageV2* message, intptr_t value)
{
    std::scoped_lock lock(m_lock);
    // Entering the current state again does nothing: no clean-up, no notification, and the value
    // is dropped.
    if (state == m_state)
        return;
    // Runs while m_state still holds the old state, which EnterState reads to see what kind of
    // session has ended.
    EnterState(state, message, value);
    TraceFormat("CONNECTION: Statechange: old=%s new=%s", StateName(m_state), StateName(state));
    m_state = state;
    // Windows and messages are parallel lists sharing one index. Destroyed windows are skipped,
    // and SendNotifyMessageA does not wait for windows of other threads, so they cannot hold up
    // the state machine.
    for (size_t i = 0; i < m_listenerWindows.size(); ++i)
        if (IsWindow(m_listenerWindows[i]))
            SendNotifyMessageA(m_listenerWindows[i], m_listenerMessages[i], WPARAM(state), 0);
}

void CKernel::EnterState(int32_t state, const CVoipSignalingMessageV2* message, intptr_t value)
{
    switch (state) {
    case eStateNull:
        // Time-outs of the session that ended must not end the next one, nor
        // its messages go into the next one.
        ClearOutbox();
        StopTimer(tmrLoginTimeout);
        StopTimer(tmrHeartbeatResponseTimeout);
        // The answer to a password change of that session never comes now:
        // the waiting dialog, all its buttons disabled, hears it as timed out.
        if (m_answerWindow.changePasswordAwaited) {
            // Cleared before the dialog is told, so the same wait is not reported twice.
            m_answerWindow.changePasswordAwaited = false;
            StopTimer(tmrChangePasswordTimeout);
            ForwardAnswerTimedOut();
        }
        m_addressResolved = false;
        m_natUsable = false;
        if (m_settings != nullptr)
            m_settings->SetDefaults();
        if (m_contacts != nullptr)
            m_contacts->RemoveAll();
        PostValueNotify(KernelEvent::LoggedOff, value);
        if (m_p2p) {
            // Must be asked before the test is stopped. It marks a UDP session that was lost while
            // the heartbeat test was running and had found no interval yet.
            if (m_state == eStateLoggedOn && m_p2p->GetTransportMode() == ConnectionPolicy::kTransportUdp &&
                m_p2p->IsHeartbeatTestRunning() && !m_p2p->HasHeartbeatInterval())
                m_heartbeatCheck = true;
            m_p2p->StopHeartbeatTest();
            m_p2p->CloseConnection(IP2PItf::kServerLink, false, false);
        }
        m_sessionId = 0;
        break;
    case eStateConnecting:
        ClearOutbox();
        m_presencePending = -1;
        // Lets the first NAT success of the new attempt through.
        m_natOkTaken = false;
        PostStateNotify(KernelEvent::Connecting);
        break;
    case eStateLoggingOn:
        PostStateNotify(KernelEvent::SendingLogon);
        PostStateNotify(KernelEvent::LoggingOn);
        break;
    case eStateLoggedOn:
        if (m_contacts != nullptr)
            m_contacts->RemoveAll();
        PostMessageNotify(KernelEvent::LoggedOn, message);
        // Offline messages kept on disk since the last session ended.
        if (!m_history.HasUnsaved())
            SendWaitingAcks();
        break;
    case eStateLoggingOff:
        PostStateNotify(KernelEvent::LoggingOff);
        break;
    default:
        break;
    }
}

// --- resolver and transport events ------------------------------------------------------

void CKernel::OnAddressResolved(const CString&, int result, const sockaddr_in* address)
{
    // Results other than 0 and 1 raise no event. On success a null address keeps what
    // m_serverAddress already holds.
    if (result == 0) {
        std::scoped_lock lock(m_lock);
        if (address != nullptr)
            m_serverAddress = *address;
        RaiseEvent(eAddressOk);
    } else if (result == 1) {
        // The next attempt does not follow at once.
        Sleep(1000);
        // The lock is taken after the pause so that other threads can go on meanwhile. If a
        // log-off has ended the attempt by then, eStateNull has no case for the event and it is
        // only traced.
        std::scoped_lock lock(m_lock);
        RaiseEvent(eAddressFail);
    }
}

// The effect depends on the state: while connecting, each of the three results leads to the
// connect message, whereas a switch during a session ends it. A failure outside eStateConnecting
// is only traced.
void CKernel::OnNatResult(int result)
{
    std::scoped_lock lock(m_lock);
    switch (result) {
    case kP2PNatDetected:
        RaiseEvent(eNatOk);
        break;
    case kP2PNatSwitch:
        RaiseEvent(eNatSwitch);
        break;
    case kP2PNatFailed:
        RaiseEvent(eNatFail);
        break;
    default:
        break;
    }
}
