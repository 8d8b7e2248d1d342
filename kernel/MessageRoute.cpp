/*
 * Works out where a message goes in two steps: it settles the slot, from the link or from the call
 * id, and then picks the route from that slot and from whether a peer sent the message. It only
 * decides; delivery is left to the caller.
 */
#include "kernel/MessageRoute.h"

#include "kernel/MessageTypes.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr int32_t kSessionTypeCall = 1;
constexpr int32_t kSessionTypeP2P = 5;

} // namespace

TMessageRoute RouteOf(const CVoipSignalingMessageV2& message, int slot, bool serverLink, ISlotLookup* slots)
{
    using EKind = TMessageRoute::EKind;
    if (message.IsPresent(EIe::WindowMsgV1))
        return {EKind::WindowMessage};

    const int32_t type = message.m_Header.messageType;
    // Relayed peer messages on the server's link carry the P2P flag; on a peer
    // link every message is a peer's, whatever its header says.
    const bool p2p = serverLink ? message.m_Header.p2p : true;
    const bool hasCallId = message.IsPresent(EIe::CallIdV1);
    int s = slot;
    if (type == kMsgCallSetup) {
        // A set-up gives up the slot it came on, so one arriving on slot 3 is routed as a new
        // request and not to slot 3.
        s = -1;
    } else if (s == -1) {
        // An id that is not a position is the slot itself: id 4 means slot 4, with no look-up and
        // no engine needed.
        if (hasCallId && !message.m_CallIdV1.byPosition)
            s = message.m_CallIdV1.id;
        if (!p2p && hasCallId && message.m_CallIdV1.byPosition && slots != nullptr)
            s = slots->GetSlotAtPosition(message.m_CallIdV1.id);
        if (p2p && message.IsPresent(EIe::ClientIdentifierV1) && hasCallId && message.m_CallIdV1.byPosition &&
            slots != nullptr) {
            const uint32_t peer[2] = {uint32_t(message.m_ClientIdentifierV1.first),
                                      uint32_t(message.m_ClientIdentifierV1.second)};
            s = slots->FindSlotByPeer(peer, message.m_CallIdV1.id);
        }
    }

    if (s != -1 && p2p)
        return {EKind::PeerSlot, s};
    if (s == -1 && p2p) {
        if (type != kMsgCallSetup)
            return {EKind::Drop};
        // A set-up without a session type counts as a call.
        const bool typed = message.IsPresent(EIe::SessionTypeV1);
        const int32_t sessionType = typed ? message.m_SessionTypeV1 : kSessionTypeCall;
        if (sessionType == kSessionTypeCall)
            return {serverLink ? EKind::ServerCallSetup : EKind::PeerCallSetup};
        return {EKind::InboundSession, -1, sessionType == kSessionTypeP2P};
    }
    if (s != -1)
        return {EKind::ServiceSlot, s};
    if (!serverLink)
        return {EKind::Drop};
    return {EKind::Server};
}
