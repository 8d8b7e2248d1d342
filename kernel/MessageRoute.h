#pragma once
// Where the kernel takes a decoded signalling message: to the object of a
// slot, to the server message dispatch, to a new inbound session, to the
// window a program named, or nowhere. Portable; CKernel::RouteMessage
// carries the route out.
#include <cstdint>

class CVoipSignalingMessageV2;

// The P2P engine's look-ups of a slot by the service's position and by the
// peer's identity; -1 when there is none.
class ISlotLookup
{
public:
    virtual int GetSlotAtPosition(int position) = 0;
    virtual int FindSlotByPeer(const uint32_t peerIdentity[2], int otherCallId) = 0;

protected:
    ~ISlotLookup() = default;
};

struct TMessageRoute
{
    enum class EKind
    {
        WindowMessage,   // to the window the message names, if the kernel finds it may
        PeerSlot,        // a peer's message: the call or session of the slot
        ServiceSlot,     // the service's message: the click-to-call or call of the slot
        ServerCallSetup, // a call set-up the service relayed: the server dispatch
        PeerCallSetup,   // a call set-up that came on a peer link: dropped
        InboundSession,  // a session request: a new inbound session
        Server,          // the server dispatch
        Drop,
    };
    EKind kind = EKind::Drop;
    int slot = -1;
    // A session request whose session type asks for a peer of a minimum version.
    bool withMinimumVersion = false;
};

// slot: the slot the message came on, -1 for the server link; serverLink:
// it came on the connection server's own link. slots may be null (no engine).
TMessageRoute RouteOf(const CVoipSignalingMessageV2& message, int slot, bool serverLink, ISlotLookup* slots);
