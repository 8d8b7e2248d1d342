// The NAT probes between two clients and their handshake. On a keyed link a
// probe carries the sender's token, its round and the round of the
// receiver's it answers, under a tag of the session key, so that the
// receiver can tell the peer's probe from a stranger's, from one of its own
// sent back and from one of the peer's sent again or sent on: only an answer
// to one of its own open rounds, taken once and coming from where that round
// went, makes another address the peer's.
//
// What comes from an address that has proved nothing makes a slot send at
// most one packet, and no more bytes than that address sent: the probes to
// the addresses the peer named go on the slot's own schedule, and a
// challenge goes only where its bytes were paid for.
#include "p2p/P2PPacketLayer.h"

#include "foundation/MD5Checksum.h"
#include "framework/ByteOrder.h"
#include "p2p/NatClassifier.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace {

// HMAC (RFC 2104) over MD5, with a key of at most one block.
void HmacMd5(const uint8_t* key, uint32_t keyLength, const uint8_t* text, uint32_t length, uint8_t digest[16])
{
    constexpr uint32_t kBlock = 64;
    uint8_t inner[kBlock] = {}, outer[kBlock] = {};
    std::copy(key, key + std::min(keyLength, kBlock), inner);
    std::copy(inner, inner + kBlock, outer);
    for (uint32_t i = 0; i < kBlock; ++i) {
        inner[i] ^= 0x36;
        outer[i] ^= 0x5C;
    }
    CMD5Checksum md5;
    md5.Update(inner, kBlock);
    md5.Update(text, length);
    uint8_t innerDigest[16];
    md5.FinalDigest(innerDigest);
    md5.Update(outer, kBlock);
    md5.Update(innerDigest, sizeof innerDigest);
    md5.FinalDigest(digest);
}

bool SameBytes(const uint8_t* a, const uint8_t* b, int length)
{
    uint8_t differ = 0;
    for (int i = 0; i < length; ++i)
        differ |= static_cast<uint8_t>(a[i] ^ b[i]);
    return differ == 0;
}

// Where the probes of a slot that does not know its peer go: the addresses
// the peer's media record names, by its punch method. fn(address, forceUdp).
template <typename Fn> void ForEachNamedAddress(const TP2PConnection& c, Fn&& fn)
{
    const TMediaRecord& m = c.Media;
    const TP2PAddress privateAddress = MakeP2PAddress(m.PrivateAddress, m.PrivatePort);
    switch (m.PunchMethod) {
    case 1:
        fn(privateAddress, true);
        fn(MakeP2PAddress(m.PublicAddress, m.PublicPort), false);
        break;
    case 2:
        fn(privateAddress, true);
        fn(MakeP2PAddress(m.PublicAddress, m.PrivatePort), false);
        break;
    case 3: {
        fn(privateAddress, true);
        // The count is the peer's; this runs every 250 ms under the calls lock.
        const uint32_t count = c.SinglePortProbe ? 1 : std::min(m.PredictionCount, kMaxPredictionCount);
        int64_t port = int64_t(m.PublicPort) + m.PredictionStep;
        for (uint32_t i = 0; i < count && port >= 0 && port <= 65535; ++i) {
            fn(MakeP2PAddress(m.PublicAddress, uint32_t(port)), false);
            if (m.PredictionStep == 0)
                break; // every further probe would go to the same port
            port += m.PredictionStep;
        }
        break;
    }
    default:
        break;
    }
}

constexpr uint32_t kRoundMask = kChallengeRoundBit - 1;

// Probe rounds count up modulo 2^31: a is the newer of the two.
bool NewerRound(uint32_t a, uint32_t b)
{
    const uint32_t ahead = (a - b) & kRoundMask;
    return ahead != 0 && ahead <= (kRoundMask >> 1);
}

} // namespace

uint32_t CP2PPacketLayer::NewProbeToken()
{
    std::random_device random;
    return random();
}

// The session key's own bytes are not at hand: the first bytes of its
// whole-message key stream stand for it. They encipher the start of every
// message too, so whoever reads the link and knows how a message starts can
// make the tag; a stranger who cannot read it cannot. text is the probe up to
// its tag.
bool CP2PPacketLayer::ProbeTag(const TP2PConnection& c, const uint8_t* text, uint8_t* tag)
{
    uint8_t secret[32] = {};
    if (c.Cipher == nullptr || !m_host.Encipher(c.Cipher, secret, sizeof secret, true, 0))
        return false;
    uint8_t signedText[5 + kKeyedProbeBytes - kProbeTagBytes] = {'p', 'r', 'o', 'b', 'e'};
    std::copy(text, text + kKeyedProbeBytes - kProbeTagBytes, signedText + 5);
    uint8_t digest[16];
    HmacMd5(secret, sizeof secret, signedText, sizeof signedText, digest);
    std::copy(digest, digest + kProbeTagBytes, tag);
    return true;
}

// The relay's own connection is the path of a relayed slot in TCP mode:
// its probes have nothing to prove and go in the short form.
bool CP2PPacketLayer::KeyedProbes(const TP2PConnection& c) const
{
    return c.Cipher != nullptr && !(c.Relayed && m_host.IsTcpMode());
}

bool CP2PPacketLayer::OnRelayConnection(const TP2PConnection& c, uintptr_t connection, uint32_t transport)
{
    return transport == kTransportTcp && c.Handle != 0 && connection == c.Handle;
}

void CP2PPacketLayer::NewProbeRound(TP2PConnection& c)
{
    c.ProbeRound = (c.ProbeRound + 1) & kRoundMask;
    if (c.ProbeRound == 0)
        c.ProbeRound = 1; // 0 answers nothing
}

// The round the next probes go out in, and where they go: the current round
// while it is open and went there or nowhere yet, else a new one. So every
// round goes to one place: one address, or the addresses the peer named.
void CP2PPacketLayer::AskRound(TP2PConnection& c, bool named, const TP2PAddress& to)
{
    TProbeAsk* ask = &c.Asks[c.ProbeRound % kProbeRounds];
    const bool open = c.ProbeRoundUsed != c.ProbeRound;
    const bool sent = ask->Round == c.ProbeRound;
    if (open && sent && (ask->Named != 0) == named && (named || SameEndpoint(ask->To, to)))
        return;
    if (!open || sent) {
        NewProbeRound(c);
        ask = &c.Asks[c.ProbeRound % kProbeRounds];
    }
    ask->Round = c.ProbeRound;
    ask->Named = named ? 1 : 0;
    ask->To = to;
}

// The round of a challenge to that address in that second: a keyed hash of
// the address under the slot's own key, so that an answer's echo names where
// its challenge went, and of the generation, so that taking an answer ends
// every challenge sent before. Its low bits name the second among the last
// few, so that one hash checks an answer.
uint32_t CP2PPacketLayer::ChallengeRound(const TP2PConnection& c, const TP2PAddress& to, uint64_t epoch)
{
    uint8_t text[9 + 4 + 2 + 4 + 8] = {'c', 'h', 'a', 'l', 'l', 'e', 'n', 'g', 'e'};
    std::memcpy(text + 9, &to.Address, 4);
    std::memcpy(text + 13, &to.Port, 2);
    StoreBe32(text + 15, c.ChallengeGeneration);
    StoreBe64(text + 19, epoch);
    uint8_t digest[16];
    HmacMd5(c.ChallengeKey, sizeof c.ChallengeKey, text, sizeof text, digest);
    static_assert((kChallengeEpochs & (kChallengeEpochs - 1)) == 0, "the second fits the low bits");
    return kChallengeRoundBit | (LoadBe32(digest) & ~(kChallengeRoundBit | (kChallengeEpochs - 1))) |
           static_cast<uint32_t>(epoch % kChallengeEpochs);
}

bool CP2PPacketLayer::Challenged(const TP2PConnection& c, uint32_t round, const TP2PAddress& from) const
{
    if (!(round & kChallengeRoundBit))
        return false;
    const uint64_t now = Now() / kChallengeEpochMs;
    const uint64_t back = (now + kChallengeEpochs - round % kChallengeEpochs) % kChallengeEpochs;
    return back <= now && ChallengeRound(c, from, now - back) == round;
}

bool CP2PPacketLayer::AskedAt(const TP2PConnection& c, uint32_t round, const TP2PAddress& from)
{
    const TProbeAsk& ask = c.Asks[round % kProbeRounds];
    if (ask.Round != round)
        return false;
    if (!ask.Named)
        return SameEndpoint(ask.To, from);
    bool named = false;
    ForEachNamedAddress(c, [&](const TP2PAddress& to, bool) { named = named || SameEndpoint(to, from); });
    return named;
}

// A tag proves only that the key made the probe, not when nor to whom it
// went: whoever once received the peer's probe could send it again, and
// whoever draws a probe of the peer's (its challenge) can send it on from
// its own address. So a probe echoes a round it heard from the other side,
// and counts as an answer only for one of the receiver's last few probe
// rounds that no answer was taken for yet, or for a challenge of the last
// eight seconds, and only from where that round went; taking it closes that
// round, every older one and every challenge sent before. A challenge
// echoes nothing and a probe of state 0 answers nothing. The peer's probe
// round moves only forward, so its old probes sent again cannot make ours
// echo a closed one; its challenges are echoed only by the answer to each.
CP2PPacketLayer::TProbe CP2PPacketLayer::ReadProbe(TP2PConnection& c, const TP2PAddress& from,
                                                   const uint8_t* bytes, int length)
{
    TProbe probe;
    if (length != kProbeBytes && length != kKeyedProbeBytes)
        return probe;
    probe.hasState = true;
    probe.state = bytes[1];
    if (length != kKeyedProbeBytes)
        return probe;
    probe.keyed = true;
    const uint32_t token = LoadBe32(bytes + kProbeBytes);
    const uint32_t round = LoadBe32(bytes + kProbeBytes + 4);
    const uint32_t echo = LoadBe32(bytes + kProbeBytes + 8);
    probe.round = round;
    uint8_t tag[kProbeTagBytes];
    probe.proven = c.Cipher != nullptr && token != c.ProbeToken && round != 0 && ProbeTag(c, bytes, tag) &&
                   SameBytes(tag, bytes + kKeyedProbeBytes - kProbeTagBytes, kProbeTagBytes);
    if (!probe.proven)
        return probe;
    if (!(round & kChallengeRoundBit) && (c.PeerRound == 0 || NewerRound(round, c.PeerRound)))
        c.PeerRound = round;
    if (probe.state == 0 || echo == 0)
        return probe;
    if (echo & kChallengeRoundBit) {
        probe.fresh = Challenged(c, echo, from);
        if (probe.fresh)
            c.ProbeRoundUsed = c.ProbeRound;
    } else {
        const uint32_t age = (c.ProbeRound - echo) & kRoundMask;
        probe.fresh = age < kProbeRounds && age < ((c.ProbeRound - c.ProbeRoundUsed) & kRoundMask) &&
                      AskedAt(c, echo, from);
        if (probe.fresh)
            c.ProbeRoundUsed = echo;
    }
    if (probe.fresh)
        ++c.ChallengeGeneration;
    return probe;
}

bool CP2PPacketLayer::SendProbe(int slot, TP2PConnection& c, const TP2PAddress& to, bool forceUdp,
                                uint8_t state, uint32_t round, uint32_t echo)
{
    const uint8_t index = static_cast<uint8_t>(c.Media.ChannelByte & 0x3F);
    uint8_t probe[2 + kKeyedProbeBytes];
    int length = 0;
    const bool relayedTcp = c.Relayed && m_host.IsTcpMode();
    if (relayedTcp) {
        StoreBe16(probe, RelayIdOf(c));
        length = 2;
    }
    uint8_t* const head = probe + length;
    probe[length++] = static_cast<uint8_t>(kKindProbe | index);
    probe[length++] = state;
    if (KeyedProbes(c)) {
        StoreBe32(probe + length, c.ProbeToken);
        StoreBe32(probe + length + 4, round);
        StoreBe32(probe + length + 8, echo);
        length += 12;
        if (!ProbeTag(c, head, probe + length))
            return false; // never a probe the peer would take for a stranger's
        length += kProbeTagBytes;
    }
    return m_host.SendOnLink(slot, to, probe, length, forceUdp, false, index);
}

void CP2PPacketLayer::SendNatProbes(int slot)
{
    if (!IsSlot(slot))
        return;
    TP2PConnection* c = Taken(slot);
    if (c == nullptr) {
        m_timers.KillTimer(kTimerProbeTimeout, static_cast<uintptr_t>(slot), 0, 0);
        m_timers.KillTimer(kTimerProbe, static_cast<uintptr_t>(slot), 0, 0);
        return;
    }
    SendProbes(slot, *c, c->PeerRound);
    StartProbeTimers(slot, *c);
}

// One round of the slot's probes, each echoing that round of the peer's: one
// probe to the path or the relay, or one to each address the peer named.
void CP2PPacketLayer::SendProbes(int slot, TP2PConnection& c, uint32_t echo)
{
    const bool keyed = KeyedProbes(c);
    auto send = [&](const TP2PAddress& to, bool forceUdp) {
        SendProbe(slot, c, to, forceUdp, c.ProbeState, c.ProbeRound, echo);
    };
    if (c.Relayed && m_host.IsTcpMode()) {
        send(c.PeerAddress, false);
    } else if (c.Relayed || c.PeerAddressKnown) {
        const TP2PAddress to =
            c.Relayed ? MakeP2PAddress(c.Media.PublicAddress, c.Media.PublicPort) : c.PeerAddress;
        if (keyed)
            AskRound(c, false, to);
        send(to, false);
    } else {
        if (keyed)
            AskRound(c, true, TP2PAddress{});
        ForEachNamedAddress(c, send);
    }
}

void CP2PPacketLayer::StartProbeTimers(int slot, TP2PConnection& c)
{
    if (c.KeepAliveTimerRunning || c.ProbeTimersRunning)
        return;
    c.ProbeTimersRunning = 1;
    m_timers.SetTimer(kTimerProbe, static_cast<uintptr_t>(slot), 0, 0, kProbeIntervalMs, true);
    if (c.ProbeTimeout >= 0)
        m_timers.SetTimer(kTimerProbeTimeout, static_cast<uintptr_t>(slot), 0, 0,
                          static_cast<uint32_t>(c.ProbeTimeout), false);
}

TChallengeSeat& CP2PPacketLayer::SeatOf(TP2PConnection& c, const TP2PAddress& from, uint64_t now)
{
    TChallengeSeat* seat = nullptr;
    for (TChallengeSeat& s : c.Seats) {
        if (s.Taken && SameEndpoint(s.From, from))
            return s;
        // A free seat, else the one heard from longest ago: an address that
        // goes on sending keeps its seat.
        if (seat == nullptr || (seat->Taken && (!s.Taken || s.HeardAt < seat->HeardAt)))
            seat = &s;
    }
    *seat = TChallengeSeat{};
    seat->Taken = 1;
    seat->From = from;
    seat->CreditFrom = now;
    seat->HeardAt = now;
    return *seat;
}

// A packet from an address the slot did not settle on may be the peer's from
// another address of its host or a new port: a probe of state 0 there, in a
// round that goes there alone, asks it to answer with its keyed probe, which
// from there then moves the path. The challenge echoes no round of the
// peer's: whoever draws it may send it on to the peer. Before the slot knows
// its peer the round is one of its probe rounds, which the peer's own probes
// echo; once it knows its peer it is a challenge round, which its answer on
// the path echoes and which needs no record here, so that no number of
// addresses drawing challenges pushes the peer's out. Each address draws one
// only for bytes of its own and at most once per hold-off.
void CP2PPacketLayer::Challenge(int slot, TP2PConnection& c, const TP2PAddress& from, uint32_t transport,
                                int length)
{
    if (c.Cipher == nullptr || !c.PeerToPeer || c.Relayed || transport != kTransportUdp ||
        m_directLinksBlocked || length <= 0)
        return;
    const uint64_t now = Now();
    TChallengeSeat& seat = SeatOf(c, from, now);
    seat.HeardAt = now;
    if (now - seat.CreditFrom >= kChallengeCreditMs) {
        seat.Credit = 0;
        seat.CreditFrom = now;
    }
    seat.Credit = std::min<uint32_t>(seat.Credit + static_cast<uint32_t>(length), kKeyedProbeBytes);
    if (seat.Credit < kKeyedProbeBytes || (seat.Asked && now - seat.AskedAt < kChallengeHoldOffMs))
        return;
    seat.Credit = 0;
    seat.CreditFrom = now;
    seat.Asked = 1;
    seat.AskedAt = now;
    uint32_t round = 0;
    if (c.PeerAddressKnown) {
        round = ChallengeRound(c, from, now / kChallengeEpochMs);
    } else {
        // A round that goes there alone, in the count of the probe rounds.
        NewProbeRound(c);
        AskRound(c, false, from);
        round = c.ProbeRound;
    }
    SendProbe(slot, c, from, false, 0, round, 0);
}

// A probe from an address the slot did not settle on proves that address
// the peer's only as a fresh answer, which came from where its round went,
// and moves the path there. Another answer with the key draws a challenge
// there. A wake-up (0) proves nothing and is not answered: an answer there
// would be the peer's probe, echoing the round of whoever drew it, for that
// one to send on; the peer's wake-ups are answered on the path.
void CP2PPacketLayer::OnProbeFromElsewhere(int slot, TP2PConnection& c, const TP2PAddress& from,
                                           const uint8_t* bytes, int length, uint32_t transport)
{
    if (m_directLinksBlocked || !c.PeerToPeer || c.Relayed || transport != kTransportUdp)
        return;
    const TProbe probe = ReadProbe(c, from, bytes, length);
    if (!probe.proven || probe.state == 0 || probe.state > 3)
        return;
    if (!probe.fresh)
        Challenge(slot, c, from, transport, length);
    else
        TakeProbe(slot, c, from, probe, bytes, length, transport);
}

void CP2PPacketLayer::OnProbePacket(int slot, TP2PConnection& c, uintptr_t connection,
                                    const TP2PAddress& from, const uint8_t* bytes, int length,
                                    uint32_t transport)
{
    if (m_directLinksBlocked)
        return;
    const TProbe probe = ReadProbe(c, from, bytes, length);
    // On a keyed slot a probe is the peer's only with this session's key, or
    // in the short form on the relay's connection of a slot that uses one.
    const bool peers =
        probe.proven || (!probe.keyed && !KeyedProbes(c) && OnRelayConnection(c, connection, transport));
    if (c.Cipher != nullptr && !peers)
        return;
    TakeProbe(slot, c, from, probe, bytes, length, transport);
}

void CP2PPacketLayer::TakeProbe(int slot, TP2PConnection& c, const TP2PAddress& from, const TProbe& probe,
                                const uint8_t* bytes, int length, uint32_t transport)
{
    if (probe.hasState) {
        const uint8_t state = probe.state;
        const bool keyed = KeyedProbes(c);
        // Learnt when none is known; on a keyed slot only from the peer's
        // fresh answer, which alone also moves the path, and answered where
        // it moved.
        const bool moves =
            c.PeerAddressKnown && (c.AddressTransport != transport || !SameEndpoint(c.PeerAddress, from));
        const bool teaches = keyed ? probe.fresh && state <= 3 : !moves && (state == 1 || state == 2);
        if (teaches) {
            SetPeerAddress(c, from, transport, probe.fresh);
            if (moves)
                m_host.RetargetLink(slot, from);
        }
        // An answer that teaches a keyed slot nothing (one sent again, one
        // to a probe that reached the peer before its key, which echoes no
        // round, or one from elsewhere than its round went) is answered with
        // a question to the addresses the peer named, and with a challenge
        // where it came from, so that a fresh answer comes back: two
        // programs on one host may each reach the other on an address that
        // the other's answers do not come from.
        const bool askAgain = keyed && !c.PeerAddressKnown && (state == 1 || state == 2);
        if (state == 0 || state == 1 || askAgain) {
            c.ProbeState = static_cast<uint8_t>(state == 0 || askAgain ? 1 : 2);
            // One probe where the peer is, answering the round it came in;
            // the addresses the peer named hear it with the slot's next
            // round instead: a packet from anyone may ask this, and they
            // may be many.
            if (c.Relayed || c.PeerAddressKnown)
                SendProbes(slot, c, probe.keyed ? probe.round : c.PeerRound);
            StartProbeTimers(slot, c);
        }
        if (askAgain)
            Challenge(slot, c, from, transport, length);
    } else if (!c.PeerAddressKnown) {
        SetPeerAddress(c, from, transport, false);
    }
    if (c.PeerToPeer && c.PeerAddressKnown)
        m_host.DataReceived(kDataProbe, slot, bytes, length, 1, 0, 0);
}

void CP2PPacketLayer::OnSlotTimer(uintptr_t kind, int slot)
{
    if (!IsSlot(slot))
        return;
    if (kind == kTimerProbe) {
        if (TP2PConnection* c = Taken(slot))
            NewProbeRound(*c);
        SendNatProbes(slot);
    } else if (kind == kTimerProbeTimeout) {
        m_timers.KillTimer(kTimerProbe, static_cast<uintptr_t>(slot), 0, 0);
        const TP2PConnection* c = Taken(slot);
        if (c != nullptr)
            m_host.SlotNatMessage(kNatFailed, slot, c->Media);
    }
}
