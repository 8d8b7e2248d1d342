// The packet layer against a recording double of its owner: the fixture the
// packet layer's test files share.
#pragma once
#include "p2p/P2PPacketLayer.h"
#include "foundation/MD5Checksum.h"
#include "kernel/Session.h"
#include "net/SarLayer.h"
#include "p2p/RtpHeader.h"
#include "p2p/SipProbe.h"
#include "p2p/tests/PacketHostDouble.h"
#include "signalling/VoipSignalingMessageV2.h"
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace packet_layer_tests {

inline uint32_t Ip(int a, int b, int c, int d)
{
    const uint8_t bytes[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

using Bytes = std::vector<uint8_t>;

struct CTestSession : CSession
{
    CTestSession() : CSession(SessionKind::Call) {}
};

class PacketLayer : public ::testing::Test
{
protected:
    // The per-slot timers on a service whose thread never runs and whose
    // clock moves only when a test moves it: the tests look at the timers
    // and fire them themselves.
    PacketLayer() : layer(std::make_unique<CP2PPacketLayer>(host))
    {
        timers.SetTickSource([](void* clock) { return *static_cast<uint32_t*>(clock); }, &clockMs);
        layer->Timers().Attach(
            timers, [](uintptr_t) {}, 0);
    }

    void Advance(uint32_t ms) { clockMs += ms; }
    // The slot timers that fell due, fired as the layer's owner fires them.
    void RunDueTimers()
    {
        uintptr_t kind = 0, slot = 0, p2 = 0, p3 = 0;
        while (layer->Timers().GetExpiredTimer(kind, slot, p2, p3))
            layer->OnSlotTimer(kind, int(slot));
    }

    static TMediaRecord Peer(std::array<uint8_t, 4> forms, uint32_t codec = 1)
    {
        TMediaRecord m{};
        m.ChannelByte = 0x47;
        m.PrivateAddress = Ip(192, 168, 1, 9);
        m.PrivatePort = 6000;
        m.PublicAddress = Ip(10, 0, 0, 2);
        m.PublicPort = 5000;
        m.PunchMethod = 1;
        m.Codec = codec;
        m.MediaFlag = 1;
        m.FormCompact = forms[0];
        m.FormCodec = forms[1];
        m.FormRtp = forms[2];
        m.FormRtp2 = forms[3];
        return m;
    }
    static TP2PAddress PeerAddress() { return MakeP2PAddress(Ip(10, 0, 0, 2), 5000); }

    void Feed(const Bytes& packet, const TP2PAddress& from = PeerAddress(),
              uint32_t transport = kTransportUdp, uintptr_t connection = 0)
    {
        Bytes copy = packet;
        layer->OnPeerPacket(connection, 0, from, copy.data(), int(copy.size()), false, transport, -1);
    }
    void FeedSar(int link, const Bytes& message, const TP2PAddress& from = PeerAddress())
    {
        Bytes copy = message;
        layer->OnPeerPacket(0, 0, from, copy.data(), int(copy.size()), true, kTransportUdp, link);
    }

    // A service link to the peer that has seen media, so frames go out whole.
    int ServiceSlot(const TMediaRecord& peer, CCryptSession* cipher = nullptr)
    {
        int slot = -1;
        TMediaRecord local{};
        EXPECT_TRUE(layer->AllocateCallSlot(&object, slot, local));
        EXPECT_TRUE(layer->SetPeerMedia(slot, peer, cipher));
        Feed({0x00, 0x00, 0x00, 0x00});
        host.received.clear();
        return slot;
    }
    // A P2P link whose peer address was learnt from a probe.
    int DirectSlot(const TMediaRecord& peer, CCryptSession* cipher = nullptr)
    {
        int slot = -1;
        TMediaRecord local{};
        EXPECT_EQ(CP2PPacketLayer::kStartReady, layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
        EXPECT_TRUE(layer->ConnectP2PSession(slot, peer, cipher, 0, nullptr));
        Feed(cipher == nullptr ? Bytes{uint8_t(0x80 | slot), 2} : Answer(slot, 2));
        host.sent.clear();
        host.received.clear();
        return slot;
    }
    int RelayedSlot(const TMediaRecord& peer, uint32_t relay, CCryptSession* cipher = nullptr)
    {
        int slot = -1;
        TMediaRecord local{};
        EXPECT_EQ(CP2PPacketLayer::kStartReady, layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
        EXPECT_TRUE(layer->ConnectP2PSession(slot, peer, cipher, 3, &relay));
        host.sent.clear();
        return slot;
    }

    Bytes Frame(uint32_t counter, const Bytes& payload, int slot, bool expectSent = true)
    {
        Bytes buffer(12, 0xEE);
        buffer.insert(buffer.end(), payload.begin(), payload.end());
        host.sent.clear();
        EXPECT_TRUE(layer->SendMediaFrame(slot, counter, buffer.data(), int(buffer.size())));
        if (!expectSent)
            return {};
        EXPECT_EQ(host.sent.size(), 1u);
        return host.sent.empty() ? Bytes() : host.sent.back().bytes;
    }

    // A probe in the keyed form as a peer with this token sends it in this
    // round, answering that round of the receiver's: its tag is HMAC-MD5
    // (RFC 2104), keyed with the first 32 bytes of the session's
    // whole-message key stream, over "probe" and the probe up to the tag, cut
    // to 8 bytes.
    static Bytes KeyedProbe(uint8_t head, uint8_t state, uint32_t token, uint32_t round, uint32_t echo)
    {
        Bytes probe = {head, state};
        for (const uint32_t word : {token, round, echo})
            for (int shift = 24; shift >= 0; shift -= 8)
                probe.push_back(uint8_t(word >> shift));
        Bytes text = {'p', 'r', 'o', 'b', 'e'};
        text.insert(text.end(), probe.begin(), probe.end());
        Bytes inner(64), outer(64);
        for (uint32_t i = 0; i < 64; ++i) {
            const uint8_t key = i < 32 ? CPacketHostDouble::PacketKey(i) : 0;
            inner[i] = uint8_t(key ^ 0x36);
            outer[i] = uint8_t(key ^ 0x5C);
        }
        auto md5 = [](const Bytes& first, const Bytes& second) {
            CMD5Checksum digest;
            digest.Update(first.data(), uint32_t(first.size()));
            digest.Update(second.data(), uint32_t(second.size()));
            Bytes out(16);
            digest.FinalDigest(out.data());
            return out;
        };
        const Bytes tag = md5(outer, md5(inner, text));
        probe.insert(probe.end(), tag.begin(), tag.begin() + 8);
        return probe;
    }
    static uint32_t Word(const Bytes& b, size_t at)
    {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    }
    // The round of the last keyed probe this side sent (0 none).
    uint32_t OwnRound() const
    {
        for (auto i = host.sent.rbegin(); i != host.sent.rend(); ++i)
            if (i->bytes.size() == 22 && (i->bytes[0] & 0xC0) == 0x80)
                return Word(i->bytes, 6);
        return 0;
    }
    // The peer's keyed probe in its next round, answering this side's last.
    Bytes Answer(int slot, uint8_t state)
    {
        return KeyedProbe(uint8_t(0x80 | slot), state, kPeerToken, ++peerRound, OwnRound());
    }

    // Our keyed probe of that state in that round, echoing that round of the
    // peer's, as a slot sends it.
    static Bytes Ours(int slot, uint8_t state, uint32_t round, uint32_t echo)
    {
        return KeyedProbe(0x87, state, CP2PPacketLayer::Entry(slot)->ProbeToken, round, echo);
    }
    // A probe this side sent was a challenge: state 0, in a round of its own,
    // echoing no round of the peer's.
    static bool IsChallenge(int slot, const TSent& sent)
    {
        return sent.bytes.size() == 22 && sent.bytes == Ours(slot, 0, Word(sent.bytes, 6), 0);
    }
    // A media packet of a frame's length (as long as a challenge) from the
    // peer or anyone: from an address that is not the path it pays for one
    // challenge there.
    static Bytes FramePacket(int slot)
    {
        Bytes p(CP2PPacketLayer::kKeyedProbeBytes, 0x55);
        p[0] = uint8_t(0x40 | slot);
        return p;
    }
    // An RTP packet of the peer's (payload type 8, SSRC 1) with that label
    // and timestamp, whose payload A1 A2 is enciphered at keyAt.
    static Bytes Rtp(int slot, uint16_t sequence, uint32_t timestamp, uint32_t keyAt)
    {
        CRtpHeader header;
        header.SequenceNumber = sequence;
        header.Timestamp = timestamp;
        Bytes p(CRtpHeader::kHeaderBytes);
        header.Write(p.data());
        p[0] = uint8_t(0x40 | slot);
        p.push_back(uint8_t(0xA1 ^ CPacketHostDouble::StreamKey(keyAt)));
        p.push_back(uint8_t(0xA2 ^ CPacketHostDouble::StreamKey(keyAt + 1)));
        return p;
    }
    // The same, two-byte frames, at that stream position.
    static Bytes Rtp(int slot, uint32_t position)
    {
        return Rtp(slot, uint16_t(position / 2), position, position);
    }

    static constexpr uint32_t kPeerToken = 0x5EED0001;
    uint32_t peerRound = 1000;

    // A signalling message of that type from the flags byte on, flagged
    // enciphered but still in clear.
    static Bytes Message(int type)
    {
        CVoipSignalingMessageV2 message;
        message.m_Header.messageType = type;
        message.m_Header.sessionId = 7;
        message.m_Header.userName = "bob";
        EXPECT_TRUE(message.Encode(kSigModeNone, 0, true));
        return Bytes(message.GetBuffer(), message.GetBuffer() + message.GetBufferLength());
    }
    // The same as the peer's link carries it: the index byte in front, the
    // elements enciphered from the key stream's start.
    static Bytes PeerMessage(int slot, int type)
    {
        Bytes packet = {uint8_t(slot)};
        const Bytes message = Message(type);
        packet.insert(packet.end(), message.begin(), message.end());
        for (size_t i = 2; i < packet.size(); ++i)
            packet[i] ^= CPacketHostDouble::PacketKey(uint32_t(i - 2));
        return packet;
    }

    uint32_t clockMs = 5000;
    CTimerService timers;
    CPacketHostDouble host;
    std::unique_ptr<CP2PPacketLayer> layer;
    CTestSession object;
};

} // namespace packet_layer_tests
