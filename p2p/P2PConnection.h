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

// The rounds of a slot's probes count up below this bit; a challenge's round
// has it set and is made from the address it went to (a keyed hash), so that
// the answer from there is known without a record of the challenge: however
// many addresses draw one, none pushes another's out.
constexpr uint32_t kChallengeRoundBit = 0x80000000u;

// An address other than the path that a slot heard from lately, and what it
// paid toward its next challenge: a challenge goes there only once its bytes
// of the last second add up to the challenge's own, and at most once per
// hold-off. Each address pays for its own, so strangers neither use up nor
// take the turn of the peer's new address.
struct TChallengeSeat
{
    uint8_t Taken;
    uint8_t Asked; // a challenge went there, at AskedAt
    TP2PAddress From;
    uint32_t Credit;     // bytes from it since CreditFrom
    uint64_t CreditFrom; // ms of the layer's clock
    uint64_t HeardAt;
    uint64_t AskedAt;
};
constexpr int kChallengeSeats = 16;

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
    // The round this side's keyed probes carry (below kChallengeRoundBit),
    // and the newest round an answer was taken for (equal: no round is
    // open). An answer counts only for a round between the two.
    uint32_t ProbeRound;
    uint32_t ProbeRoundUsed;
    // Where the latest rounds went, a round at its number % kProbeAsks: an
    // answer counts only from where its round went.
    TProbeAsk Asks[kProbeAsks];
    // The newest probe round the peer's keyed probes carried (0 none): ours
    // to the peer echo it, challenges never. A challenge of the peer's is
    // echoed only by the answer to it.
    uint32_t PeerRound;
    // The key of this slot's challenge rounds, and their generation: taking
    // an answer makes the next, so that no challenge sent before counts.
    uint8_t ChallengeKey[16];
    uint32_t ChallengeGeneration;
    // The addresses that asked for a challenge lately.
    TChallengeSeat Seats[kChallengeSeats];
    // The path was learnt from the peer's keyed probe or from a message that
    // deciphered, not from a probe anyone could send.
    uint8_t PathProven;
    // The proven path the slot left when its path moved: heard as the path
    // is until OtherAddressUntil (ms of the layer's clock), for what was on
    // its way from there; never sent to.
    uint8_t OtherAddressKnown;
    TP2PAddress OtherAddress;
    uint64_t OtherAddressUntil;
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
