// The NAT probes between two clients and their handshake. On a keyed link a
// probe carries the sender's token and a tag of the session key, so that the
// receiver can tell the peer's probe from a stranger's and from one of its own
// sent back: only such a probe makes another address the peer's, and only one
// answering the handshake moves the path.
#include "p2p/P2PPacketLayer.h"

#include "foundation/MD5Checksum.h"
#include "framework/ByteOrder.h"
#include "p2p/NatClassifier.h"

#include <algorithm>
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

} // namespace

uint32_t CP2PPacketLayer::NewProbeToken()
{
    std::random_device random;
    return random();
}

// The session key's own bytes are not at hand: the first bytes of its
// whole-message key stream stand for it. They encipher the start of every
// message too, so whoever reads the link and knows how a message starts can
// make the tag; a stranger who cannot read it cannot.
bool CP2PPacketLayer::ProbeTag(const TP2PConnection& c, uint8_t head, uint8_t state, uint32_t token,
                               uint8_t* tag)
{
    uint8_t secret[32] = {};
    if (c.Cipher == nullptr || !m_host.Encipher(c.Cipher, secret, sizeof secret, true, 0))
        return false;
    uint8_t text[] = {'p', 'r', 'o', 'b', 'e', head, state, 0, 0, 0, 0};
    StoreBe32(text + 7, token);
    uint8_t digest[16];
    HmacMd5(secret, sizeof secret, text, sizeof text, digest);
    std::copy(digest, digest + kProbeTagBytes, tag);
    return true;
}

CP2PPacketLayer::TProbe CP2PPacketLayer::ReadProbe(const TP2PConnection& c, const uint8_t* bytes, int length)
{
    TProbe probe;
    if (length != kProbeBytes && length != kKeyedProbeBytes)
        return probe;
    probe.hasState = true;
    probe.state = bytes[1];
    if (length == kKeyedProbeBytes) {
        probe.keyed = true;
        const uint32_t token = LoadBe32(bytes + kProbeBytes);
        uint8_t tag[kProbeTagBytes];
        probe.proven = c.Cipher != nullptr && token != c.ProbeToken &&
                       ProbeTag(c, bytes[0], probe.state, token, tag) &&
                       SameBytes(tag, bytes + kProbeBytes + 4, kProbeTagBytes);
    }
    return probe;
}

bool CP2PPacketLayer::SendProbe(int slot, TP2PConnection& c, const TP2PAddress& to, bool forceUdp,
                                uint8_t state)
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
    // The relay's own connection is the path of a TCP slot: nothing to prove.
    if (c.Cipher != nullptr && !relayedTcp) {
        StoreBe32(probe + length, c.ProbeToken);
        length += 4;
        if (!ProbeTag(c, *head, state, c.ProbeToken, probe + length))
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
    const TMediaRecord& m = c->Media;
    if (c->Relayed) {
        if (m_host.IsTcpMode())
            SendProbe(slot, *c, c->PeerAddress, false, c->ProbeState);
        else
            SendProbe(slot, *c, MakeP2PAddress(m.PublicAddress, m.PublicPort), false, c->ProbeState);
    } else if (c->PeerAddressKnown) {
        SendProbe(slot, *c, c->PeerAddress, false, c->ProbeState);
    } else {
        const TP2PAddress privateAddress = MakeP2PAddress(m.PrivateAddress, m.PrivatePort);
        switch (m.PunchMethod) {
        case 1:
            SendProbe(slot, *c, privateAddress, true, c->ProbeState);
            SendProbe(slot, *c, MakeP2PAddress(m.PublicAddress, m.PublicPort), false, c->ProbeState);
            break;
        case 2:
            SendProbe(slot, *c, privateAddress, true, c->ProbeState);
            SendProbe(slot, *c, MakeP2PAddress(m.PublicAddress, m.PrivatePort), false, c->ProbeState);
            break;
        case 3: {
            SendProbe(slot, *c, privateAddress, true, c->ProbeState);
            // The count is the peer's; this runs every 250 ms under the calls lock.
            const uint32_t count = c->SinglePortProbe ? 1 : std::min(m.PredictionCount, kMaxPredictionCount);
            int64_t port = int64_t(m.PublicPort) + m.PredictionStep;
            for (uint32_t i = 0; i < count && port >= 0 && port <= 65535; ++i) {
                SendProbe(slot, *c, MakeP2PAddress(m.PublicAddress, uint32_t(port)), false, c->ProbeState);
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
    if (!c->KeepAliveTimerRunning && !c->ProbeTimersRunning) {
        c->ProbeTimersRunning = 1;
        m_timers.SetTimer(kTimerProbe, static_cast<uintptr_t>(slot), 0, 0, kProbeIntervalMs, true);
        if (c->ProbeTimeout >= 0)
            m_timers.SetTimer(kTimerProbeTimeout, static_cast<uintptr_t>(slot), 0, 0,
                              static_cast<uint32_t>(c->ProbeTimeout), false);
    }
}

// A packet from an address the slot did not settle on may be the peer's from
// another address of its host: a probe of state 0 there asks it to answer
// with its keyed probe, which then moves the path. One per probe interval, so
// that a stranger's stream of packets draws a trickle.
void CP2PPacketLayer::Challenge(int slot, TP2PConnection& c, const TP2PAddress& from, uint32_t transport)
{
    if (c.Cipher == nullptr || !c.PeerToPeer || c.Relayed || transport != kTransportUdp || c.ChallengeHeld ||
        m_directLinksBlocked)
        return;
    c.ChallengeHeld = 1;
    m_timers.SetTimer(kTimerChallenge, static_cast<uintptr_t>(slot), 0, 0, kProbeIntervalMs, false);
    SendProbe(slot, c, from, false, 0);
}

// A probe from an address the slot did not settle on counts only with this
// session's key, and makes that address one the peer is heard from. The
// peer's answer (state 1 or 2) moves the path there; its wake-up (0) is
// answered on the path, which it does not show to work (a peer whose socket
// changed, say, sends no more on it).
void CP2PPacketLayer::OnProbeFromElsewhere(int slot, TP2PConnection& c, const TP2PAddress& from,
                                           const uint8_t* bytes, int length, uint32_t transport)
{
    if (m_directLinksBlocked || !c.PeerToPeer || c.Relayed || transport != kTransportUdp)
        return;
    const TProbe probe = ReadProbe(c, bytes, length);
    if (!probe.proven || probe.state > 3)
        return;
    if (probe.state == 1 || probe.state == 2) {
        OnProbePacket(slot, c, from, bytes, length, transport);
        return;
    }
    c.OtherAddress = from;
    c.OtherAddressKnown = 1;
    if (probe.state == 0) {
        c.ProbeState = 1;
        SendNatProbes(slot);
    }
}

void CP2PPacketLayer::OnProbePacket(int slot, TP2PConnection& c, const TP2PAddress& from,
                                    const uint8_t* bytes, int length, uint32_t transport)
{
    if (m_directLinksBlocked)
        return;
    const TProbe probe = ReadProbe(c, bytes, length);
    // The keyed form without this session's key is no probe of the peer's.
    if (probe.keyed && c.Cipher != nullptr && !probe.proven)
        return;
    if (probe.hasState) {
        const uint8_t state = probe.state;
        // Learnt when none is known; moved only by the peer's keyed answer,
        // and answered where it moved.
        const bool moves =
            c.PeerAddressKnown && (c.AddressTransport != transport || !SameEndpoint(c.PeerAddress, from));
        if ((state == 1 || state == 2) && (!moves || probe.proven)) {
            SetPeerAddress(c, from, transport, probe.proven);
            if (moves)
                m_host.RetargetLink(slot, from);
        }
        if (state == 0 || state == 1) {
            c.ProbeState = static_cast<uint8_t>(state + 1);
            SendNatProbes(slot);
        }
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
        SendNatProbes(slot);
    } else if (kind == kTimerProbeTimeout) {
        m_timers.KillTimer(kTimerProbe, static_cast<uintptr_t>(slot), 0, 0);
        const TP2PConnection* c = Taken(slot);
        if (c != nullptr)
            m_host.SlotNatMessage(kNatFailed, slot, c->Media);
    } else if (kind == kTimerChallenge) {
        if (TP2PConnection* c = Taken(slot))
            c->ChallengeHeld = 0;
    }
}
