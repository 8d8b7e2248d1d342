#pragma once
// One record of the peer-to-peer connection table, and the IPv4 socket
// address it keeps. The table has 65 records (one set per process): 0-63 are
// the slots that calls, P2P sessions and click-to-call sessions occupy, 64
// names the link to the connection server and is never written.
//
// Every field is guarded by the owner's lock (the kernel's calls lock).
// Portable.
#include <cstdint>
#include <cstring>

#include "p2p/MediaRecord.h"

class CSession;
class CCryptSession;

// Laid out as the system's IPv4 socket address: family, port and address in
// network order, eight zero bytes.
struct TP2PAddress
{
    uint16_t Family;
    uint16_t Port;    // network order
    uint32_t Address; // network order
    uint8_t Zero[8];
};
static_assert(sizeof(TP2PAddress) == 16, "an IPv4 socket address");

constexpr uint16_t kAddressFamilyInet = 2;

// portHost in host order, addressNet in network order.
TP2PAddress MakeP2PAddress(uint32_t addressNet, uint32_t portHost);
// Address and port equal (the family and padding are not compared).
bool SameEndpoint(const TP2PAddress& a, const TP2PAddress& b);
uint32_t PortOf(const TP2PAddress& a); // host order

enum : int
{
    kSlotCount = 64,
    kServerLink = 64, // slot index of the connection-server link
    kLinkCount = 65,
};

// The transport a peer address was learned on.
enum : uint32_t
{
    kTransportUdp = 0,
    kTransportTcp = 1,
};

// Where one round of a slot's keyed probes went: to the addresses the peer's
// media record names (while the slot does not know its peer), or to one
// address (the path, the relay, or the address a challenge asks).
struct TProbeAsk
{
    uint32_t Round; // 0 none
    uint8_t Named;
    TP2PAddress To;
};
// How many of its latest rounds a slot still takes an answer for: two
// seconds of probes, eight of keep-alives.
constexpr uint32_t kProbeAsks = 8;

struct TP2PConnection
{
    uint8_t ValidEntry;
    CSession* Object;
    uint8_t PeerAddressKnown;
    TP2PAddress PeerAddress;
    uintptr_t UdpSocket; // a socket of the slot's own; 0 = the shared one
    uint32_t LocalPort;
    // The request id of the slot's own NAT work: the Call-ID of its SIP INVITE,
    // or the id of its Q-Stun port request.
    uint32_t SipCallId;
    uint8_t SinglePortProbe;
    uint8_t PeerToPeer; // 1 a link to another client, 0 a link to the service
    TMediaRecord Media; // the peer's
    uint8_t PeerIdentitySet;
    int32_t OtherCallId;
    uint32_t PeerIdentity[2];
    uint8_t SendSipInvite;
    uint8_t ProbeTimersRunning;
    uint8_t KeepAliveTimerRunning;
    CCryptSession* Cipher;
    uint8_t PositionRecorded;
    uint8_t ServiceMediaSeen;
    uint32_t KeepAliveCounter;
    uintptr_t Handle; // a TCP connection of the slot's own; 0 = none
    uint8_t TcpHandleValid;
    uint8_t Relayed;
    uint32_t RelayValue; // bits 16-31: the relay id written in front of TCP packets
    uint8_t SarResetPending;
    uint32_t AddressTransport;
    uint8_t ProbeState;   // 0-3
    int32_t ProbeTimeout; // ms, -1 none
    // This side's random token in its keyed probes: a probe that carries it
    // is one of ours sent back.
    uint32_t ProbeToken;
    // The round this side's keyed probes carry, and the newest round an
    // answer was taken for (equal: no round is open). An answer counts only
    // for a round between the two.
    uint32_t ProbeRound;
    uint32_t ProbeRoundUsed;
    // Where the latest rounds went, a round at its number % kProbeAsks: an
    // answer counts only from where its round went.
    TProbeAsk Asks[kProbeAsks];
    // The newest round the peer's keyed probes carried (0 none): ours to the
    // peer echo it, challenges never.
    uint32_t PeerRound;
    uint8_t ChallengeHeld; // a challenge went out less than a probe interval ago
    // The path was learnt from the peer's keyed probe or from a message that
    // deciphered, not from a probe anyone could send.
    uint8_t PathProven;
    // One more address the peer proved its own (its keyed probe came from
    // there, or it was the proven path before the path moved): heard as the
    // path is, never sent to.
    uint8_t OtherAddressKnown;
    TP2PAddress OtherAddress;
    // An RTP packet too far ahead for one packet to move the receive stream
    // waits for the next to carry on from it: that one is taken at RtpJumpNext.
    uint8_t RtpJumpHeld;
    uint32_t RtpJumpNext;
};

// Every field zero except OtherCallId and ProbeTimeout (-1).
void ResetConnection(TP2PConnection& c);

inline uint16_t RelayIdOf(const TP2PConnection& c)
{
    return static_cast<uint16_t>(c.RelayValue >> 16);
}
