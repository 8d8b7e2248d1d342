// CKernel: the receive path and the transport events of the P2P engine.
#include "kernel/Kernel.h"

#include "foundation/VersionNumber.h"
#include "kernel/IP2PItf.h"
#include "kernel/ISession.h"
#include "kernel/MessageRoute.h"
#include "kernel/MessageTypes.h"
#include "net/SarLayer.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <mutex>

namespace {

// The one decoding error that ends the server session; with any other, MessageUndecodable only
// reports it.
constexpr int32_t kMandatoryMissing = 5;
constexpr int32_t kLogoffMissingIe = 4;
constexpr uint32_t kInboundSessionLimitMs = 2000;
// Calls and Click2Call sessions number the same event differently, so these two values are not
// interchangeable.
constexpr int kCallTransportClosedEvent = 11;
constexpr int kClick2CallTransportClosedEvent = 13;

} // namespace

// Entry for what the P2P engine receives; slot -1 means that no call or session slot is concerned.
// Media and probe frames go straight to the object of their slot and end here, while signalling is
// decoded and passed to RouteMessage. Other channels are ignored.
void CKernel::OnMessageReceived(int channel, int slot, const uint8_t* buffer, uint32_t length, bool fromPeer,
                                int, uint16_t sequence)
{
    // The kernel lock is recursive, so what is called from here may use kernel methods that take
    // it again.
    std::scoped_lock lock(m_lock);
    // Only the connection server's own link carries server messages: whatever
    // a peer sends reaches the objects of its slot and nothing else.
    const bool serverLink = slot == -1 && !fromPeer;

    // Done before the channel is looked at: any frame straight from the peer proves the path, and
    // IsPeerReached limits this to the first one.
    if (slot != -1 && fromPeer) {
        if (ICall* call = GetCall(slot); call != nullptr && !call->IsPeerReached()) {
            Trace("P2P communication established");
            call->SetPeerReached();
        }
    }

    switch (channel) {
    case kP2PDataMedia:
        if (slot != -1)
            if (ICall* call = GetCall(slot))
                call->OnMediaFrame(buffer, length, sequence);
        return;
    // The arrival alone counts as the transport being up; the bytes are not read. The P2P session
    // is asked only when the slot holds no call.
    case kP2PDataProbe:
        if (slot != -1) {
            if (ICall* call = GetCall(slot))
                call->OnTransportUp();
            else if (IP2PSession* session = GetP2PSession(slot))
                session->OnConnected();
        }
        return;
    case kP2PDataSignalling:
        break;
    default:
        return;
    }

    CVoipSignalingMessageV2 message;
    // A null buffer takes the same way as bytes that do not decode, which is why
    // MessageUndecodable tests the buffer again before reading a header from it.
    if (buffer == nullptr || !message.Decode(kSigModeReceived, buffer, length, true)) {
        MessageUndecodable(message, buffer, length, serverLink);
        return;
    }
    TraceFormat(fromPeer ? "Received P2P:\n%s" : "Received CS :\n%s", message.Dump().GetString());
    RouteMessage(message, slot, serverLink);
}

// RouteOf makes the decision and this method carries it out. A message whose slot has no object
// any more is traced and dropped.
void CKernel::RouteMessage(const CVoipSignalingMessageV2& message, int slot, bool serverLink)
{
    const TMessageRoute route = RouteOf(message, slot, serverLink, m_p2p.get());
    switch (route.kind) {
    case TMessageRoute::EKind::WindowMessage:
        DeliverWindowMsg(message, serverLink);
        return;
    case TMessageRoute::EKind::PeerSlot:
        if (ICall* call = GetCall(route.slot))
            call->OnMessage(message, serverLink);
        else if (IP2PSession* session = GetP2PSession(route.slot))
            session->OnMessage(message);
        else
            TraceFormat("P2P message received for callid/sessionid %d, but no object", route.slot);
        return;
    case TMessageRoute::EKind::ServerCallSetup:
        DispatchServerMessage(message);
        return;
    case TMessageRoute::EKind::PeerCallSetup:
        Trace("A call set-up that came on a peer link was dropped");
        return;
    case TMessageRoute::EKind::InboundSession:
        StartInboundSession(message, route.withMinimumVersion);
        return;
    // Here the Click2Call session comes before the call, and P2P sessions are not looked up at
    // all, unlike in PeerSlot.
    case TMessageRoute::EKind::ServiceSlot:
        if (IClick2Call* session = GetClick2Call(route.slot))
            session->OnMessage(message);
        else if (ICall* call = GetCall(route.slot))
            call->OnMessage(message, serverLink);
        else
            TraceFormat("Previous message discarded for non-existent callid %d", route.slot);
        return;
    case TMessageRoute::EKind::Server:
        // The time-out is stopped before the dispatch; the answer then goes on like any other
        // server message.
        if (message.m_Header.messageType == kMsgHeartbeatAnswer) {
            StopTimer(tmrHeartbeatResponseTimeout);
            m_heartbeatAnswered = true;
        }
        DispatchServerMessage(message);
        return;
    case TMessageRoute::EKind::Drop:
        return;
    }
}

// The message itself says which window gets it and under which number, so it is posted only if it
// came over the server link, the pair was named by this client and the window belongs to this
// process.
void CKernel::DeliverWindowMsg(const CVoipSignalingMessageV2& message, bool serverLink)
{
    const HWND window = reinterpret_cast<HWND>(message.m_WindowMsgV1.window);
    const UINT number = UINT(message.m_WindowMsgV1.message);
    // Window and number must match in the same entry: a window named with message 1030 does not
    // receive 1031.
    bool named = false;
    for (const TNamedWindow& entry : m_namedWindows)
        named = named || (entry.window == window && entry.message == number);
    DWORD process = 0;
    // A handle may outlive its window and Windows may give it to another program, so the owner's
    // process is compared as well.
    const bool ours = window != nullptr && IsWindow(window) &&
                      GetWindowThreadProcessId(window, &process) != 0 && process == GetCurrentProcessId();
    if (!serverLink || !named || !ours) {
        TraceFormat("A window message (%u) for window %p was dropped: %s", number, static_cast<void*>(window),
                    !serverLink ? "it came from a peer"
                    : !named    ? "this client named no such window"
                                : "it is no window of this program");
        return;
    }
    // The message belongs to the caller and is gone before the window handles the post, so a heap
    // copy travels instead.
    auto copy = std::make_unique<CVoipSignalingMessageV2>();
    copy->CopyFrom(message);
    if (!m_delivery.Post(window, number, std::move(copy)))
        TraceFormat("A window message (%u) for window %p was dropped: too many waiting", number,
                    static_cast<void*>(window));
}

// Without a session factory, or when it gives no session, the message is dropped without a trace.
void CKernel::StartInboundSession(const CVoipSignalingMessageV2& message, bool withMinimumVersion)
{
    if (m_sessions == nullptr)
        return;
    IP2PSession* session = m_sessions->CreateP2PSession(m_window, m_sessionMessage);
    if (session == nullptr)
        return;
    if (withMinimumVersion)
        session->SetMinimumPeerVersion(CVersionNumber(4, 1, 462, -1));
    // Started, the session lives on in its slot; otherwise it goes at once.
    if (!session->StartInbound(message, kInboundSessionLimitMs))
        delete session;
}

// Reports what Decode refused. On the server link eMessageError is raised for each such message,
// but only a missing mandatory element goes further: the server is told, a log-off follows with
// the dump as its reason, and a reconnect is scheduled.
void CKernel::MessageUndecodable(const CVoipSignalingMessageV2& message, const uint8_t* buffer,
                                 uint32_t length, bool serverLink)
{
    const int32_t error = message.GetErrorCode();
    const CString dump = message.Dump();
    // Garbage from a peer says nothing about the server's session.
    if (!serverLink) {
        TraceFormat("Undecodable message of %u bytes received from a peer (%d=%s)\r\n%s", length, error,
                    CVoipSignalingMessageV2::GetErrorName(error).GetString(), dump.GetString());
        return;
    }
    RaiseEvent(eMessageError);
    TraceFormat("Undecodable message of %u bytes received (%d=%s)\r\n%s", length, error,
                CVoipSignalingMessageV2::GetErrorName(error).GetString(), dump.GetString());
    if (error != kMandatoryMissing || buffer == nullptr)
        return;
    CVoipSignalingMessageV2 headerOnly;
    // The header is decoded again by itself. If even that fails, or it is marked p2p, nothing is
    // sent and the session goes on.
    THeader header;
    if (!headerOnly.DecodeHeader(buffer, length, header) || header.p2p)
        return;
    SendMissingIeError();
    CString text;
    text.Format("Missing mandatory IE in message:\n%s", dump.GetString());
    const TReason reason{kLogoffMissingIe, text};
    SendLogoffRequest(&reason);
    SetState(eStateNull, nullptr, 0);
    ScheduleReconnect();
}

// Takes more than closings: events of the transport kind also tell that a link came up or failed.
// Events of the SAR kind matter only when they report a closed link.
void CKernel::OnTransportClosed(const TP2PEvent& event)
{
    std::scoped_lock lock(m_lock);
    if (event.Kind == kP2PKindTransport) {
        switch (event.Code) {
        case kP2PLinkUp:
            RaiseEvent(eHttpsOk);
            break;
        case kP2PLinkFailed:
            RaiseEvent(eHttpsFail);
            break;
        case kP2PLinkClosed:
            if (event.D != IP2PItf::kServerLink)
                break;
            if (event.C == 1) { // the TCP connection
                RaiseEvent(eHttpsClosed);
            } else {
                RaiseEvent(eUdpStopped);
                TraceFormat("UDP_STOPPED details: %s", event.Text != nullptr ? event.Text : "");
            }
            break;
        // An unknown code is treated as a failed link.
        default:
            TraceFormat("Unexpected https result %d", event.Code);
            RaiseEvent(eHttpsFail);
            break;
        }
        return;
    }
    if (event.Kind != kP2PKindSar || event.Code != kP2PLinkClosed)
        return;
    // On the server link just these two reasons raise a time-out; a close for another reason
    // raises nothing here.
    if (event.Link == IP2PItf::kServerLink) {
        if (event.Reason == CSarLayer::eTooManyRetransmissions) {
            Trace("SERVER_TIMEOUT: CSarLayer::ECloseReasons::eTooManyRetransmissions");
            RaiseEvent(eServerTimeout);
        } else if (event.Reason == CSarLayer::eMaxOutstandingMessages) {
            Trace("SERVER_TIMEOUT: CSarLayer::ECloseReasons::eMaxOutstandingMessages");
            RaiseEvent(eServerTimeout);
        }
        return;
    }
    // The first object found in the slot gets the event; if it has already gone, the event is
    // ignored.
    if (ICall* call = GetCall(event.Link))
        call->HandleEvent(kCallTransportClosedEvent);
    else if (IP2PSession* session = GetP2PSession(event.Link))
        session->OnTransportClosed(event.Reason);
    else if (IClick2Call* click = GetClick2Call(event.Link))
        click->HandleEvent(kClick2CallTransportClosedEvent, nullptr);
}

// There is no else between the two look-ups: a call and a P2P session under the same slot number
// both get the record.
void CKernel::OnSessionData(int kind, int slot, const void* record)
{
    std::scoped_lock lock(m_lock);
    if (ICall* call = GetCall(slot))
        call->OnNatMessage(kind, record);
    if (IP2PSession* session = GetP2PSession(slot))
        session->OnNatMessage(kind, record);
}
