/*
 * Runs one end of a peer-to-peer session as a state machine, from the exchange of keys and media
 * records to the release of its slot. User operations, signalling messages, NAT results, link
 * reports and timers become events; PostEvent hands them to RunEvent, which acts by m_state, and
 * SetState sends the notices, sets the timers and tells the observers. An outbound session begins
 * in kRequesting, an inbound one in kOffered. The slot number m_callId ties timers, transport and
 * notices to the session, so it has to be set before they are used and is given up last.
 */
#include "p2p/P2PSession.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "foundation/CryptSession.h"
#include "p2p/MediaInfo.h"
#include "p2p/P2PPacketLayer.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

// OnMessage has no case for a request; it comes in through StartInbound, while the other three
// types become events.
constexpr int32_t kRequestType = 301;
constexpr int32_t kReplyType = 302;
constexpr int32_t kEndType = 305;
constexpr int32_t kDataType = 310;
constexpr int32_t kResultAccepted = 1;
constexpr int32_t kResultRefused = 30;
// The NAT work of the P2P interface for a session's slot.
constexpr int kPortRequestWaitMs = 5000;
constexpr int kProbeTimeoutNone = -1;
constexpr int kPeerAddressFromRecord = 1;
// Close reasons of the reliable layer that end the transport.
constexpr int kLastCloseReason = 4;

} // namespace

TP2PSessionNotice::~TP2PSessionNotice()
{
    delete message;
}

// Ownership moves only on success. On false the unique_ptr still holds the notice and frees it,
// with its message; on true the receiver has the pointer in lParam and must delete it.
bool SendSessionNotice(HWND window, UINT message, int code, std::unique_ptr<TP2PSessionNotice> notice)
{
    if (window == nullptr || !IsWindow(window))
        return false;
    // For a window of another thread the call returns without waiting; for one of this thread the
    // window procedure has already run by then. The notice may thus be gone on success, so the
    // object must not be read afterwards, only let go.
    if (!SendNotifyMessage(window, message, WPARAM(code), reinterpret_cast<LPARAM>(notice.get())))
        return false;
    notice.release(); // the receiver's now
    return true;
}

CP2PSession::CP2PSession(IP2PSessionHost& host, HWND window, UINT windowMessage)
    : m_host(host), m_window(window), m_windowMessage(windowMessage),
      m_crypt(std::make_unique<CCryptSession>()), m_self(std::make_shared<CP2PSession*>(this))
{
}

CP2PSession::~CP2PSession()
{
    // m_self is a shared cell. Clearing it lets a loop still running in OnMessage or SetState see
    // that an observer destroyed the session, and stop before touching a member.
    CP2PHostLock lock(m_host);
    *m_self = nullptr;
    // Timers of a session that never reached its deletion (a refused start).
    for (uintptr_t kind : {kTimerLink, kTimerDelete, kTimerRequest, kTimerClose})
        KillSessionTimer(kind);
    // Comes after the timers, since KillSessionTimer needs the slot number. The slot may hold the
    // raw m_crypt pointer, so it is given back here, before the members are destroyed. After a
    // deletion by timer m_callId is already -1 and nothing is left to release.
    if (m_callId != -1) {
        m_host.EndP2PSessionSlot(m_callId);
        m_callId = -1;
    }
}

// --- the user's operations ---------------------------------------------------------------

bool CP2PSession::Start(int32_t sessionType, const CString& peerUserName, const CString& peerDisplayName,
                        int32_t* callId, uint32_t deleteDelayMs)
{
    // A ready port sends the request at once; kStartWait leaves the session in kRequesting until
    // OnNatMessage brings a port or the relay. True means only that the attempt has begun: the
    // outcome of the send is not looked at, and an unanswered request ends by its timer.
    m_outbound = true;
    m_sessionType = sessionType;
    m_peerUserName = peerUserName;
    m_peerDisplayName = peerDisplayName;
    m_deleteDelayMs = deleteDelayMs;
    // Both key steps come before a slot is asked for, so a failure here has no slot to give back,
    // leaves *callId unwritten and sends no notice.
    if (!m_crypt->Init(kKeyContainer, PROV_RSA_FULL))
        return false;
    if (!m_crypt->ExportPublicKey(m_keyBlob, sizeof m_keyBlob, m_keyBlobLength))
        return false;

    CP2PHostLock lock(m_host);
    TMediaRecord media{};
    int slot = -1;
    const int result =
        m_host.StartOutboundP2PSession(this, slot, media, kPortRequestWaitMs, kProbeTimeoutNone);
    // Set before anything is sent or timed: Send puts this number in the request, and
    // SetSessionTimer does nothing while it is negative. A refused start leaves -1, which the
    // caller gets too.
    m_callId = result == CP2PPacketLayer::kStartReady || result == CP2PPacketLayer::kStartWait ? slot : -1;
    if (callId != nullptr)
        *callId = m_callId;
    switch (result) {
    case CP2PPacketLayer::kStartReady:
        m_localMedia = media;
        SendRequest(media);
        SetState(kRequesting);
        SetSessionTimer(kTimerRequest, kTimeoutMs);
        return true;
    case CP2PPacketLayer::kStartWait:
        SetState(kRequesting);
        return true;
    default:
        // A slot a refused start may have taken goes back at once.
        if (slot >= 0 && slot < kSlotCount && m_host.GetP2PSession(slot) == this)
            m_host.EndP2PSessionSlot(slot);
        // With m_callId at -1 no delete timer is armed, so OnTimer will not delete this object; it
        // stays until its owner does.
        SetState(kEnded);
        if (result == CP2PPacketLayer::kStartNoSlot)
            Notify(kNoticeRefused, nullptr);
        return false;
    }
}

void CP2PSession::Accept(int32_t deleteDelayMs)
{
    CP2PHostLock lock(m_host);
    // The delay given last wins, as SetState reads it on entering kEnded. End leaves it as it was.
    m_deleteDelayMs = uint32_t(deleteDelayMs);
    PostEvent(evAccept);
}

void CP2PSession::Reject(int32_t reason, int32_t deleteDelayMs)
{
    CP2PHostLock lock(m_host);
    m_deleteDelayMs = uint32_t(deleteDelayMs);
    // Points at the parameter, so it is good only during this call. RunEvent copies the value on
    // entry, and the pointer is cleared before the parameter goes away.
    m_currentReason = &reason;
    PostEvent(evReject);
    m_currentReason = nullptr;
}

// The given reason is recorded and sent only from kAccepted, kAcceptedNatFailed and kConnected. In
// kRequesting and kOffered kReasonSetupFailed takes its place, and in the other states the event
// is just traced.
void CP2PSession::End(int reason)
{
    CP2PHostLock lock(m_host);
    const int32_t given = reason;
    m_currentReason = &given;
    PostEvent(evEnd);
    m_currentReason = nullptr;
}

void CP2PSession::GetEndInfo(int32_t& reason, int32_t& location)
{
    CP2PHostLock lock(m_host);
    reason = m_endReason;
    location = m_endLocation;
}

uint64_t CP2PSession::GetLastHeard()
{
    CP2PHostLock lock(m_host);
    return m_lastHeard;
}

int32_t CP2PSession::GetSessionType()
{
    CP2PHostLock lock(m_host);
    return m_sessionType;
}

bool CP2PSession::IsConnected(int32_t* state)
{
    CP2PHostLock lock(m_host);
    if (state != nullptr)
        *state = m_state;
    // True from acceptance on, even while the link is still missing; a caller that needs a live
    // link must look at *state for kConnected.
    return m_state == kAccepted || m_state == kConnected || m_state == kAcceptedNatFailed;
}

void CP2PSession::CloseTransport()
{
    CP2PHostLock lock(m_host);
    m_host.CloseConnection(m_callId, false, true);
}

void CP2PSession::AddObserver(StateObserverFn function, void* context)
{
    CP2PHostLock lock(m_host);
    // Duplicates are kept: a pair added twice is told twice, and RemoveObserver takes out one
    // entry per call.
    m_stateObservers.push_back({function, context});
}

void CP2PSession::RemoveObserver(StateObserverFn function, void* context)
{
    CP2PHostLock lock(m_host);
    auto found = std::find_if(m_stateObservers.begin(), m_stateObservers.end(),
                              [&](const auto& o) { return o.function == function && o.context == context; });
    if (found != m_stateObservers.end())
        m_stateObservers.erase(found);
}

void CP2PSession::AddMessageObserver(MessageObserverFn function, void* context)
{
    CP2PHostLock lock(m_host);
    m_messageObservers.push_back({function, context});
}

void CP2PSession::RemoveMessageObserver(MessageObserverFn function, void* context)
{
    CP2PHostLock lock(m_host);
    auto found = std::find_if(m_messageObservers.begin(), m_messageObservers.end(),
                              [&](const auto& o) { return o.function == function && o.context == context; });
    if (found != m_messageObservers.end())
        m_messageObservers.erase(found);
}

void CP2PSession::SetMinimumPeerVersion(const CVersionNumber& version)
{
    CP2PHostLock lock(m_host);
    // Takes effect at the next CheckPeerVersion, so it has to be set before StartInbound, or for
    // an outbound session before the reply arrives.
    m_minimumVersion = version;
    m_minimumVersionSet = true;
}

CString CP2PSession::GetPeerUserName()
{
    CP2PHostLock lock(m_host);
    return m_peerUserName;
}

CString CP2PSession::GetPeerDisplayName()
{
    CP2PHostLock lock(m_host);
    return m_peerDisplayName;
}

// --- inbound --------------------------------------------------------------------------------

bool CP2PSession::Refuse(int32_t reason)
{
    // Only replies, and hands back false for StartInbound to return. The state is not changed, and
    // a slot already taken stays with the session until the destructor releases it.
    SendReply(false, reason);
    return false;
}

// Without a minimum any message passes, with or without a version. With one, the message at hand
// must bring its own version, one kept from an earlier message not being enough, and Compare must
// come out false.
bool CP2PSession::CheckPeerVersion(const CVoipSignalingMessageV2& message)
{
    if (message.IsPresent(EIe::ProcessVersionV1)) {
        const IEProcessVersionV1& v = message.m_ProcessVersionV1;
        m_peerVersion = CVersionNumber(v.major, v.minor, v.build, -1);
        m_peerVersionKnown = true;
    }
    if (!m_minimumVersionSet)
        return true;
    return m_peerVersionKnown && message.IsPresent(EIe::ProcessVersionV1) &&
           !m_peerVersion.Compare(m_minimumVersion);
}

// The request is checked in steps and the first failure ends them: key container, version, source,
// session type, peer key, slot. Failures go back to the peer through Refuse, except that a missing
// key and start results without a case of their own return false with no reply.
bool CP2PSession::StartInbound(const CVoipSignalingMessageV2& request, uint32_t deleteDelayMs)
{
    CP2PHostLock lock(m_host);
    m_outbound = false;
    m_deleteDelayMs = deleteDelayMs;
    // Known before any refusal, so that the refusal reaches the sender and
    // names the session it refuses (else the sender reads a wrong session
    // type and loses the reason).
    if (request.IsPresent(EIe::SourceV3))
        m_peerUserName = request.m_SourceV3.number;
    if (request.IsPresent(EIe::SessionTypeV1))
        m_sessionType = request.m_SessionTypeV1;
    if (!m_crypt->Init(kKeyContainer, PROV_RSA_FULL))
        return Refuse(kReasonCrypt);
    // Send echoes this number and the client identifier below, so both are stored before the
    // version check can refuse.
    if (request.IsPresent(EIe::CallIdV1))
        m_peerCallId = request.m_CallIdV1.id;
    if (request.IsPresent(EIe::ClientIdentifierV1)) {
        m_clientId = request.m_ClientIdentifierV1;
        m_clientIdKnown = true;
    }
    if (!CheckPeerVersion(request))
        return Refuse(kReasonVersion);
    if (!request.IsPresent(EIe::SourceV3))
        return Refuse(kReasonNoSource);
    if (!request.IsPresent(EIe::SessionTypeV1))
        return Refuse(kReasonRefused);
    m_sessionType = request.m_SessionTypeV1;
    if (request.IsPresent(EIe::DisplayNameV1))
        m_peerDisplayName = request.m_DisplayNameV1;
    if (!request.IsPresent(EIe::CryptoKeyV1))
        return false;
    // The peer's public key goes in, and m_keyBlob receives the new session key in the form that
    // SendReply sends on acceptance. The requester passes that to ImportSessionKey, after which
    // both ends share the key.
    const IECryptoKeyV1& key = request.m_CryptoKeyV1;
    if (!m_crypt->CreateSessionKey(key.data, key.length, m_keyBlob, sizeof m_keyBlob, m_keyBlobLength))
        return Refuse(kReasonCrypt);
    // Without a media record the peer cannot be reached directly; the slot
    // work then sees an empty record and picks the relay.
    const TMediaRecord peerMedia =
        request.IsPresent(EIe::MediaInfoV2) ? FromMediaInfo(request.m_MediaInfoV2) : TMediaRecord{};
    const uint32_t identity[2] = {uint32_t(m_clientId.first), uint32_t(m_clientId.second)};
    TMediaRecord media{};
    int slot = -1;
    const int result = m_host.StartInboundP2PSession(
        this, peerMedia, identity, request.IsPresent(EIe::CallIdV1) ? request.m_CallIdV1.id : -1, slot, media,
        kPeerAddressFromRecord, nullptr, kPortRequestWaitMs, int(deleteDelayMs));
    // kStartNoForm counts too: its slot becomes the session's although the request is refused, so
    // the refusal is sent with that slot number and the destructor gives the slot back.
    if (result == CP2PPacketLayer::kStartReady || result == CP2PPacketLayer::kStartWait ||
        result == CP2PPacketLayer::kStartNoForm)
        m_callId = slot;
    Tracef("SESSION[%d,%d]: StartInboundP2PSession returned %d", m_callId, m_peerCallId, result);
    switch (result) {
    case CP2PPacketLayer::kStartReady:
        m_localMedia = media;
        // m_transportReady stands for a slot with its cipher in place, so it is set, and the offer
        // announced, only after this succeeds.
        if (!m_host.SetSlotCipher(m_callId, m_crypt.get()))
            return Refuse(kReasonSetupFailed);
        m_transportReady = true;
        Notify(kNoticeOffered, &request);
        SetState(kOffered);
        return true;
    case CP2PPacketLayer::kStartWait:
        // The user is not told of the offer yet. evNatPortFound sets the cipher and sends
        // kNoticeOffered once the port is known.
        m_localMedia = media;
        SetState(kOffered);
        return true;
    case CP2PPacketLayer::kStartNoForm:
        return Refuse(kReasonRefused);
    default:
        return false;
    }
}

// --- the kernel's entry points -------------------------------------------------------------

void CP2PSession::OnMessage(const CVoipSignalingMessageV2& message)
{
    // The entry points from here to OnTimer take no lock, though they change what the user's
    // operations change under the host lock, so the caller has to hold it. The reference is taken
    // first because an observer below may destroy the session.
    const CP2PSessionRef self = GetRef();
    m_currentMessage = &message;
    // Set by HandleReply and PassData when their own notice already carried the message.
    // Otherwise, as with an unknown type, the window gets it as kNoticeMessage.
    m_messagePassed = false;
    switch (message.m_Header.messageType) {
    case kReplyType:
        PostEvent(evReply);
        break;
    case kEndType:
        PostEvent(evPeerEnd);
        break;
    case kDataType:
        PostEvent(evData);
        break;
    default:
        break;
    }
    m_currentMessage = nullptr;
    if (!m_messagePassed)
        Notify(kNoticeMessage, &message);
    m_messagePassed = false;
    // An observer may remove any observer while being told: only those still
    // registered are told.
    const auto observers = m_messageObservers;
    for (const auto& o : observers) {
        // Tested before m_messageObservers is read again, since that list dies with the session,
        // while the copy being walked does not.
        if (self.Get() == nullptr)
            return;
        const bool registered =
            std::any_of(m_messageObservers.begin(), m_messageObservers.end(),
                        [&](const auto& r) { return r.function == o.function && r.context == o.context; });
        if (registered)
            o.function(o.context, m_callId, message);
    }
}

void CP2PSession::OnNatMessage(int code, const void* record)
{
    Tracef("SESSION[%d,%d]: P2PNATMessage %d", m_callId, m_peerCallId, code);
    // Borrowed for the length of this event. RunEvent copies the record into m_localMedia, or
    // keeps the earlier one when the pointer is null.
    m_currentMedia = static_cast<const TMediaRecord*>(record);
    switch (code) {
    case CP2PPacketLayer::kNatPortFound:
        PostEvent(evNatPortFound);
        break;
    case CP2PPacketLayer::kNatUseRelay:
        PostEvent(evNatUseRelay);
        break;
    case CP2PPacketLayer::kNatFailed:
        PostEvent(evNatFailed);
        break;
    default:
        break;
    }
    m_currentMedia = nullptr;
}

void CP2PSession::OnConnected()
{
    PostEvent(evLinkUp);
}

void CP2PSession::OnTransportClosed(int closeReason)
{
    // Reasons 0 to 4 count; a 5, say, posts nothing. The event itself has an effect only in
    // kClosing.
    if (closeReason >= 0 && closeReason <= kLastCloseReason)
        PostEvent(evTransportClosed);
}

void CP2PSession::OnTimer(uintptr_t timerKind)
{
    switch (timerKind) {
    case kTimerLink:
        PostEvent(evLinkTimer);
        break;
    case kTimerDelete: {
        // Deletion has two parts: RunEvent releases the slot and sets m_callId to -1, then the
        // observers hear of kIdle and the object deletes itself. It must therefore live on the
        // heap, and the caller must not touch it afterwards. Outside kEnded the expiry is only
        // traced.
        const bool ended = m_state == kEnded;
        PostEvent(evDeleteTimer);
        if (!ended)
            break;
        SetState(kIdle);
        Tracef("SESSION[%d,%d]: deleted", m_callId, m_peerCallId);
        delete this;
        break;
    }
    case kTimerRequest:
        PostEvent(evRequestTimer);
        break;
    case kTimerClose:
        PostEvent(evCloseTimer);
        break;
    default:
        break;
    }
}

// --- the machine ------------------------------------------------------------------------------

void CP2PSession::PostEvent(int32_t event)
{
    Tracef("SESSION[%d,%d]: event=%s state=%s", m_callId, m_peerCallId, "unknown", "unknown");
    // An event the state does not handle changes nothing. Calls may nest: HandleReply posts evEnd
    // through End while evReply is still being handled.
    if (!RunEvent(event))
        Tracef("SESSION[%d,%d]: previous event=%s NOT HANDLED in state %s", m_callId, m_peerCallId, "unknown",
               "unknown");
    m_currentMedia = nullptr;
}

bool CP2PSession::RunEvent(int32_t event)
{
    const int32_t given = m_currentReason != nullptr ? *m_currentReason : 0;
    switch (m_state) {
    case kRequesting:
        switch (event) {
        case evNatUseRelay:
            // Makes Send pick the server channel from now on.
            m_relay = true;
            [[fallthrough]];
        case evNatPortFound:
            if (m_currentMedia != nullptr)
                m_localMedia = *m_currentMedia;
            SendRequest(m_localMedia);
            // Counts from the sending of the request, not from Start. Another port result in this
            // state sends the request again and sets the timer again.
            SetSessionTimer(kTimerRequest, kTimeoutMs);
            return true;
        case evReply:
            HandleReply();
            return true;
        case evLinkUp:
            // The link may come up before the reply is read. That is only remembered here, and
            // HandleReply then goes to kConnected instead of kAccepted.
            m_linkUp = true;
            if (m_transportReady) {
                KillSessionTimer(kTimerRequest);
                m_host.StartSlotTimer(m_callId);
                SetState(kConnected);
            }
            return true;
        case evEnd:
            KillSessionTimer(kTimerRequest);
            // The end is recorded before the state changes, so that GetEndInfo is right for
            // whoever is told, and the message goes out before Close shuts a connection it may
            // travel on.
            EndHere(kReasonSetupFailed);
            SendEnd(kReasonSetupFailed);
            Close();
            SetState(kClosing);
            return true;
        case evRequestTimer:
            KillSessionTimer(kTimerRequest);
            EndHere(kReasonTimeout);
            SetState(kEnded);
            return true;
        default:
            return false;
        }
    case kOffered:
        switch (event) {
        case evReject:
            SendReply(false, given);
            EndHere(given);
            SetState(kEnded);
            return true;
        case evNatPortFound:
            if (m_currentMedia != nullptr)
                m_localMedia = *m_currentMedia;
            if (m_host.SetSlotCipher(m_callId, m_crypt.get())) {
                m_transportReady = true;
                // The request is gone by now, so this notice carries no message; the receiver has
                // the call id and session type to go by.
                Notify(kNoticeOffered, nullptr);
            } else {
                EndHere(kReasonSetupFailed);
                SendReply(false, kReasonSetupFailed);
                SetState(kEnded);
            }
            return true;
        case evLinkUp:
            m_linkUp = true;
            m_host.StartSlotTimer(m_callId);
            if (m_transportReady)
                SetState(kConnected);
            return true;
        case evEnd:
            EndHere(kReasonSetupFailed);
            SendReply(false, kReasonSetupFailed);
            Close();
            SetState(kClosing);
            return true;
        case evAccept:
            // Sent while m_state is still kOffered: in kAccepted Send would force the server
            // channel, whereas here it does so only for a relayed session.
            SendReply(true, 0);
            if (m_linkUp) {
                m_host.StartSlotTimer(m_callId);
                SetState(kConnected);
            } else {
                SetState(kAccepted);
            }
            return true;
        default:
            return false;
        }
    case kAccepted:
    case kAcceptedNatFailed:
    case kConnected: {
        const bool connected = m_state == kConnected;
        switch (event) {
        case evLinkUp:
            if (connected) {
                // On an established link this event is a sign of life and sets the link timer
                // anew.
                HeardPeer();
            } else {
                m_host.StartSlotTimer(m_callId);
                SetState(kConnected);
            }
            return true;
        case evEnd:
            EndHere(given);
            SendEnd(given);
            Close();
            // A live link waits in kClosing for the transport to report its close, or for
            // kTimerClose; without one there is nothing to wait for.
            SetState(connected ? kClosing : kEnded);
            return true;
        case evPeerEnd:
            // An end message without a cause is recorded with reason 0.
            SetEnd(kEndedByPeer, m_currentMessage != nullptr && m_currentMessage->IsPresent(EIe::EndCauseV1)
                                     ? m_currentMessage->m_EndCauseV1.cause
                                     : 0);
            Close();
            SetState(kEnded);
            return true;
        case evData:
            PassData();
            return true;
        case evLinkTimer:
            EndHere(kReasonTimeout);
            SetState(kEnded);
            return true;
        case evNatFailed:
            // A live link ignores the failure. Before that it is not final either:
            // kAcceptedNatFailed handles the same events, so a later evLinkUp still connects.
            if (connected)
                return false;
            SetState(kAcceptedNatFailed);
            return true;
        default:
            return false;
        }
    }
    case kClosing:
        switch (event) {
        case evUnused:
        case evAccept:
        case evCloseTimer:
            SetState(kEnded);
            return true;
        case evTransportClosed:
            KillSessionTimer(kTimerClose);
            SetState(kEnded);
            return true;
        default:
            return false;
        }
    case kEnded:
        if (event != evDeleteTimer)
            return false;
        if (m_callId != -1)
            m_host.EndP2PSessionSlot(m_callId);
        // Sent before m_callId is cleared, so that the notice still names the released slot.
        Notify(kNoticeSlotReleased, nullptr);
        m_callId = -1;
        return true;
    default:
        return false;
    }
}

void CP2PSession::SetState(int32_t state)
{
    // Entering the present state again does nothing: no second notice, and no timer set anew.
    if (state == m_state)
        return;
    Tracef("SESSION[%d,%d]: statechange old=%s new=%s", m_callId, m_peerCallId, "unknown", "unknown");
    // The work of the new state is done while m_state still holds the old one; the observers are
    // told after the change.
    switch (state) {
    case kAccepted:
        Notify(kNoticeAccepted, nullptr);
        break;
    case kConnected:
        Notify(kNoticeConnected, nullptr);
        HeardPeer();
        break;
    case kAcceptedNatFailed:
        Notify(kNoticeNatFailed, nullptr);
        break;
    case kClosing:
        m_host.StopSlotTimer(m_callId);
        KillSessionTimer(kTimerLink);
        SetSessionTimer(kTimerClose, kTimeoutMs);
        break;
    case kEnded:
        m_host.StopSlotTimer(m_callId);
        KillSessionTimer(kTimerLink);
        // Its expiry deletes the object through OnTimer; until then the end reason and the peer's
        // names can still be read.
        SetSessionTimer(kTimerDelete, m_deleteDelayMs);
        Notify(kNoticeEnded, nullptr);
        break;
    default:
        break;
    }
    // Kept and passed on together with state, because an observer may change m_state again while
    // the others have yet to hear of this change.
    const int32_t old = m_state;
    m_state = state;
    const CP2PSessionRef self = GetRef();
    const auto observers = m_stateObservers;
    for (const auto& o : observers) {
        if (self.Get() == nullptr)
            return;
        const bool registered =
            std::any_of(m_stateObservers.begin(), m_stateObservers.end(),
                        [&](const auto& r) { return r.function == o.function && r.context == o.context; });
        if (registered)
            o.function(o.context, m_callId, old, state);
    }
}

void CP2PSession::HandleReply()
{
    // Valid only within OnMessage, where evReply is posted. The order is version, session type,
    // end cause, result, and the first that settles the matter returns.
    const CVoipSignalingMessageV2& reply = *m_currentMessage;
    KillSessionTimer(kTimerRequest);
    if (!CheckPeerVersion(reply)) {
        SetEnd(kEndedByPeer, kReasonVersion);
        SendEnd(kReasonVersion);
        Notify(kNoticeRefused, nullptr);
        SetState(kEnded);
        return;
    }
    if (!reply.IsPresent(EIe::SessionTypeV1) || reply.m_SessionTypeV1 != m_sessionType) {
        SetEnd(kEndedByPeer, kReasonSetupFailed);
        Notify(kNoticeRefused, nullptr);
        SetState(kEnded);
        return;
    }
    // A refusal from SendReply has both a result and a cause and is settled here. Example:
    // Reject(7) on an offer sends code 30 with cause 7, and this end records reason 7 as ended by
    // the peer.
    if (reply.IsPresent(EIe::EndCauseV1)) {
        SetEnd(kEndedByPeer, reply.m_EndCauseV1.cause);
        SetState(kEnded);
        return;
    }
    if (reply.IsPresent(EIe::ResultV1) && reply.m_ResultV1.code == kResultAccepted) {
        if (reply.IsPresent(EIe::ClientIdentifierV1)) {
            m_clientId = reply.m_ClientIdentifierV1;
            m_clientIdKnown = true;
        }
        // The key is imported before ConnectP2PSession, which is given the same m_crypt for the
        // slot.
        if (!reply.IsPresent(EIe::CryptoKeyV1) ||
            !m_crypt->ImportSessionKey(reply.m_CryptoKeyV1.data, reply.m_CryptoKeyV1.length)) {
            End(kReasonCrypt);
            SetState(kEnded);
            return;
        }
        m_peerDisplayName = reply.IsPresent(EIe::DisplayNameV1)
                                ? reply.m_DisplayNameV1
                                : m_host.GetContactDisplayName(m_peerUserName);
        // Without the peer's media record the slot cannot be connected.
        if (!reply.IsPresent(EIe::MediaInfoV2) ||
            !m_host.ConnectP2PSession(m_callId, FromMediaInfo(reply.m_MediaInfoV2), m_crypt.get(),
                                      kPeerAddressFromRecord, nullptr)) {
            // Runs evEnd inside evReply. m_state is still kRequesting, so the peer is told, the
            // connection closed, and the session waits in kClosing.
            End(kReasonSetupFailed);
            return;
        }
        m_transportReady = true;
        if (m_linkUp) {
            m_host.StartSlotTimer(m_callId);
            SetState(kConnected);
        } else {
            SetState(kAccepted);
        }
        return;
    }
    // Neither accepted nor given a cause: the window gets the whole reply, and the flag keeps
    // OnMessage from sending it a second time.
    Notify(kNoticeRefused, &reply);
    m_messagePassed = true;
    SetState(kEnded);
}

void CP2PSession::PassData()
{
    const CVoipSignalingMessageV2& message = *m_currentMessage;
    int code = kNoticeData;
    if (m_sessionType == kTypeContacts) {
        // User info may come as one element or as a list. With neither, m_messagePassed stays
        // false and OnMessage passes the message on as kNoticeMessage.
        if (!message.IsPresent(EIe::UserInfoV2) && !message.IsListPresent(EIe::UserInfoV2))
            return;
        code = kNoticeContacts;
    } else if (m_sessionType == kTypeContactsPane || m_sessionType == kTypeChat) {
        code = kNoticeChat;
    }
    Notify(code, &message);
    m_messagePassed = true;
}

void CP2PSession::Close()
{
    // The slot stays the session's until its deletion, so that its timers
    // still reach it and no later object of a reused slot gets them.
    m_host.CloseConnection(m_callId, false, true);
}

void CP2PSession::SetSessionTimer(uintptr_t kind, uint32_t milliseconds)
{
    // Without a slot nothing could route the expiry back.
    if (m_callId < 0)
        return;
    // Slot number and kind together name the timer, so KillSessionTimer has to run while m_callId
    // is unchanged.
    m_host.SetTimer(IP2PSessionHost::kTimerSession, uintptr_t(m_callId), kind, milliseconds);
}

void CP2PSession::HeardPeer()
{
    // Runs on entering kConnected and at each evLinkUp there, so evLinkTimer stands for kTimeoutMs
    // without a sign of the peer.
    m_lastHeard = ::GetTickCount64();
    SetSessionTimer(kTimerLink, kTimeoutMs);
}

void CP2PSession::KillSessionTimer(uintptr_t kind)
{
    if (m_callId >= 0)
        m_host.KillTimer(IP2PSessionHost::kTimerSession, uintptr_t(m_callId), kind);
}

void CP2PSession::Notify(int code, const CVoipSignalingMessageV2* copyOf)
{
    if (m_window == nullptr)
        return;
    auto notice = std::make_unique<TP2PSessionNotice>();
    notice->callId = m_callId;
    notice->sessionType = m_sessionType;
    if (copyOf != nullptr) {
        // The window may handle the notice after the caller's message is gone, so it gets an
        // object of its own, freed by the notice's destructor.
        notice->message = new CVoipSignalingMessageV2();
        notice->message->CopyFrom(*copyOf);
    }
    m_host.NotifyWindow(m_window, m_windowMessage, code, std::move(notice));
}

void CP2PSession::Tracef(const char* format, ...)
{
    CString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    m_host.Trace(text.GetString());
}

// --- sending ------------------------------------------------------------------------------------

void CP2PSession::AddVersion(CVoipSignalingMessageV2& message)
{
    CVersionNumber version;
    // Without a version the element is left out, and a peer that has set a minimum then refuses in
    // CheckPeerVersion.
    if (!m_host.GetProductVersion(version))
        return;
    message.m_ProcessVersionV1 = IEProcessVersionV1{1, version.m_major, version.m_minor, version.m_build};
    message.SetPresent(EIe::ProcessVersionV1);
}

void CP2PSession::AddOwnDisplayName(CVoipSignalingMessageV2& message)
{
    const CString name = m_host.GetOwnDisplayName();
    // HandleReply falls back on the contact's display name when this element is missing.
    if (name.IsEmpty())
        return;
    message.m_DisplayNameV1 = name;
    message.SetPresent(EIe::DisplayNameV1);
}

IEMediaInfo CP2PSession::LocalMediaInfo(const TMediaRecord& record)
{
    // Works on a copy, so the caller's record stays as it was. Only zero fields are filled: a
    // record with an address but port 0 gets just the port, and keeps the 0 if the lookup fails.
    TMediaRecord media = record;
    media.Encrypted = 1;
    uint32_t address = 0;
    if (media.PrivateAddress == 0 && m_host.GetLocalAddress(address))
        media.PrivateAddress = address;
    int port = 0;
    if (media.PrivatePort == 0 && m_host.GetLocalUdpPort(port))
        media.PrivatePort = uint32_t(port);
    return ToMediaInfo(media);
}

void CP2PSession::SendRequest(const TMediaRecord& media)
{
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kRequestType;
    message.m_MediaInfoV2 = LocalMediaInfo(media);
    message.SetPresent(EIe::MediaInfoV2);
    AddVersion(message);
    message.m_DestinationV1 = IEDestinationV1{1, m_peerUserName};
    message.SetPresent(EIe::DestinationV1);
    // Here the blob is the public key exported by Start, for which the peer makes the session key.
    std::memcpy(message.m_CryptoKeyV1.data, m_keyBlob, m_keyBlobLength);
    message.m_CryptoKeyV1.length = m_keyBlobLength;
    message.SetPresent(EIe::CryptoKeyV1);
    message.m_SessionTypeV1 = m_sessionType;
    message.SetPresent(EIe::SessionTypeV1);
    AddOwnDisplayName(message);
    message.SetPresent(EIe::SAREnabledV1);
    Send(message);
}

void CP2PSession::SendReply(bool accept, int32_t reason)
{
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kReplyType;
    message.m_ResultV1.code = accept ? kResultAccepted : kResultRefused;
    message.m_ResultV1.value = 0;
    message.SetPresent(EIe::ResultV1);
    // Only an acceptance carries the media record and the session key blob from StartInbound, and
    // it ignores reason; a refusal carries the cause instead.
    if (accept) {
        message.m_MediaInfoV2 = LocalMediaInfo(m_localMedia);
        message.SetPresent(EIe::MediaInfoV2);
        std::memcpy(message.m_CryptoKeyV1.data, m_keyBlob, m_keyBlobLength);
        message.m_CryptoKeyV1.length = m_keyBlobLength;
        message.SetPresent(EIe::CryptoKeyV1);
    } else {
        message.m_EndCauseV1.cause = reason;
        message.SetPresent(EIe::EndCauseV1);
    }
    AddVersion(message);
    message.m_SessionTypeV1 = m_sessionType;
    message.SetPresent(EIe::SessionTypeV1);
    AddOwnDisplayName(message);
    message.SetPresent(EIe::SAREnabledV1);
    Send(message);
}

void CP2PSession::SendEnd(int32_t cause)
{
    CVoipSignalingMessageV2 message;
    // The receiving session acts on this only in kAccepted, kAcceptedNatFailed and kConnected, and
    // reads just the cause.
    message.m_Header.messageType = kEndType;
    message.m_EndCauseV1.cause = cause;
    message.SetPresent(EIe::EndCauseV1);
    Send(message);
}

bool CP2PSession::Send(CVoipSignalingMessageV2& message)
{
    // Callers such as End hold the lock already, so it has to allow nested entry by one thread.
    CP2PHostLock lock(m_host);
    const CString ownName = m_host.GetOwnUserName();
    message.m_Header.sessionId = m_host.GetLogonSessionId();
    // Goes up even if encoding or sending then fails, so a failed message leaves a gap in the
    // numbers.
    message.m_Header.sequenceNumber = m_sequence++;
    message.m_Header.userName = ownName;
    message.m_Header.p2p = true;
    message.m_UsernameV1 = m_peerUserName;
    message.SetPresent(EIe::UsernameV1);
    if (m_clientIdKnown) {
        message.m_ClientIdentifierV1 = m_clientId;
        message.SetPresent(EIe::ClientIdentifierV1);
    }
    // Both directions carry the requester's slot number, and the flag tells whose it is. Example:
    // a requester in slot 3 sends {true, 3}; the other end, perhaps in slot 0, keeps 3 as
    // m_peerCallId and answers {false, 3}.
    if (m_outbound && m_callId != -1) {
        message.m_CallIdV1 = IECallId{true, m_callId};
        message.SetPresent(EIe::CallIdV1);
    } else if (!m_outbound && m_peerCallId != -1) {
        message.m_CallIdV1 = IECallId{false, m_peerCallId};
        message.SetPresent(EIe::CallIdV1);
    }
    message.m_SourceV3 = IESourceV3{1, false, ownName, false, 0};
    message.SetPresent(EIe::SourceV3);
    // The buffer is built here, so every element must be set by now.
    if (!message.Encode(kSigModeToPeer, CP2PPacketLayer::kHeadRoom, true)) {
        const int32_t error = message.GetErrorCode();
        Tracef("Unencodable message error=%s (%d)\r\n%s",
               CVoipSignalingMessageV2::GetErrorName(error).GetString(), error, message.Dump().GetString());
        return false;
    }
    // The link enciphers in place: the buffer is the message's own.
    auto* buffer = const_cast<uint8_t*>(message.GetBuffer());
    // In kAccepted the link is not up yet, so the server carries the message, as it does for a
    // relayed session.
    int channel =
        m_relay || m_state == kAccepted ? CP2PPacketLayer::kChannelServer : CP2PPacketLayer::kChannelAuto;
    const bool sent =
        m_host.SendSignalingBuffer(buffer, int(message.GetBufferLength()), true, channel, m_callId);
    const CString dump = message.Dump();
    if (!sent)
        Tracef("P2P NOT Sent:\n%s", dump.GetString());
    else if (channel == CP2PPacketLayer::kChannelServer)
        Tracef("CSSent:\n%s", dump.GetString());
    else if (channel == CP2PPacketLayer::kChannelDirect)
        Tracef("P2PSent:\n%s", dump.GetString());
    else
        Tracef("AutoSent:\n%s", dump.GetString());
    return sent;
}
