// The connection table and the packets of the P2P interface, against a
// recording double of its owner: slot numbering, the session starts, the
// media forms byte for byte, keep-alives, probes and the demultiplexer.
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

namespace {

uint32_t Ip(int a, int b, int c, int d)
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
    // The per-slot timers on a service whose thread never runs: the tests look
    // at them and fire them themselves.
    PacketLayer() : layer(std::make_unique<CP2PPacketLayer>(host))
    {
        layer->Timers().Attach(
            timers, [](uintptr_t) {}, 0);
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

    CTimerService timers;
    CPacketHostDouble host;
    std::unique_ptr<CP2PPacketLayer> layer;
    CTestSession object;
};

// --- the table -------------------------------------------------------------------

TEST_F(PacketLayer, SlotsAreHandedOutInOrderAndFreedNumbersQueueBehindUnusedOnes)
{
    TMediaRecord local{};
    int slot = -1;
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(layer->AllocateCallSlot(&object, slot, local));
        EXPECT_EQ(slot, i);
        EXPECT_EQ(local.ChannelByte, uint32_t(0x40 | i));
    }
    EXPECT_FALSE(layer->AllocateCallSlot(&object, slot, local));
    EXPECT_EQ(layer->GetUsedSlotCount(), 64);
    layer->CloseConnection(5, false, false);
    layer->CloseConnection(2, false, false);
    ASSERT_TRUE(layer->AllocateSlot(&object, slot));
    EXPECT_EQ(slot, 5);
    ASSERT_TRUE(layer->AllocateSlot(&object, slot));
    EXPECT_EQ(slot, 2);

    // A fresh table: 0-3 taken, 1 freed: the next is 4.
    layer.reset();
    layer = std::make_unique<CP2PPacketLayer>(host);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(layer->AllocateSlot(&object, slot));
    layer->CloseConnection(1, false, false);
    ASSERT_TRUE(layer->AllocateSlot(&object, slot));
    EXPECT_EQ(slot, 4);
    EXPECT_EQ(layer->GetUsedSlotCount(), 4);
}

TEST_F(PacketLayer, PositionsOutsideTheMapAreRefusedWithoutTakingASlot)
{
    TMediaRecord local{};
    int slot = -1;
    for (int position : {64, 65, -1, -64, 1000}) {
        EXPECT_FALSE(layer->AllocateSlotAt(&object, position, slot, local)) << position;
        EXPECT_EQ(layer->GetSlotAtPosition(position), -1) << position;
    }
    EXPECT_EQ(layer->GetUsedSlotCount(), 0);
    ASSERT_TRUE(layer->AllocateSlotAt(&object, 63, slot, local));
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(local.ChannelByte, 0x40u);
    EXPECT_EQ(local.FormCompact, 0); // only the channel byte is filled in
    EXPECT_EQ(layer->GetSlotAtPosition(63), 0);
    EXPECT_EQ(layer->GetSlotAtPosition(62), -1);
    layer->CloseConnection(0, false, false);
    EXPECT_EQ(layer->GetSlotAtPosition(63), -1);
}

TEST_F(PacketLayer, InboundStartPrefersThePositionedFormOrLeavesTheSlotForTheCaller)
{
    const uint32_t identity[2] = {7, 8};
    struct Row
    {
        std::array<uint8_t, 4> offered;
        uint32_t codec;
        int result;
        std::array<uint8_t, 4> chosen;
    };
    // The RTP form enciphers each packet at its own stream position, the
    // others every packet from the key's start: it goes first whenever the
    // codec has a payload type (kind 1 has, kind 7 has not).
    for (const Row& r : {Row{{0, 1, 1, 1}, 1, 0, {0, 0, 1, 0}}, Row{{1, 1, 1, 0}, 1, 0, {0, 0, 1, 0}},
                         Row{{1, 1, 1, 0}, 7, 0, {1, 0, 0, 0}}, Row{{0, 1, 1, 0}, 7, 0, {0, 1, 0, 0}},
                         Row{{1, 1, 0, 0}, 1, 0, {1, 0, 0, 0}}, Row{{0, 0, 1, 0}, 1, 0, {0, 0, 1, 0}},
                         Row{{0, 0, 0, 1}, 1, 3, {}}, Row{{0, 0, 0, 0}, 1, 3, {}}}) {
        layer.reset();
        layer = std::make_unique<CP2PPacketLayer>(host);
        int slot = -1;
        TMediaRecord local{};
        EXPECT_EQ(layer->StartInboundP2PSession(&object, Peer(r.offered, r.codec), identity, 12, slot, local,
                                                0, nullptr, 0, -1),
                  r.result);
        EXPECT_EQ(layer->GetSlotObject(slot), &object); // taken in every case
        EXPECT_EQ(layer->GetUsedSlotCount(), 1);
        if (r.result == 0) {
            EXPECT_EQ(
                (std::array<uint8_t, 4>{local.FormCompact, local.FormCodec, local.FormRtp, local.FormRtp2}),
                r.chosen);
            EXPECT_EQ(local.ChannelByte, uint32_t(0x40 | slot));
            EXPECT_EQ(local.PunchMethod, 2u); // no NAT result yet
            EXPECT_EQ(layer->FindSlotByPeer(identity, 12), slot);
            EXPECT_EQ(layer->FindSlotByPeer(identity, 13), -1);
        }
    }
}

TEST_F(PacketLayer, SessionStartsFollowTheOwnNatType)
{
    TP2PNatInfo nat;
    nat.PublicAddress = "84.1.2.3";
    nat.PublicPort = 4000;
    nat.Prophecy = -2;
    struct Row
    {
        int own;
        int result;
        bool sip, portRequest, ownSocket;
    };
    for (const Row& r : {Row{2, 0, false, false, false}, Row{7, 2, true, false, false},
                         Row{8, 2, false, true, false}, Row{11, 0, false, false, true}}) {
        layer.reset();
        layer = std::make_unique<CP2PPacketLayer>(host);
        host.sipProbes.clear();
        host.portRequests.clear();
        nat.NatType = r.own;
        layer->SetNatInfo(nat);
        int slot = -1;
        TMediaRecord local{};
        EXPECT_EQ(layer->StartOutboundP2PSession(&object, slot, local, 1500, -1), r.result) << r.own;
        EXPECT_EQ(!host.sipProbes.empty(), r.sip);
        EXPECT_EQ(!host.portRequests.empty(), r.portRequest);
        if (r.portRequest) {
            EXPECT_EQ(host.portRequests[0].second, 1500);
        }
        EXPECT_EQ(local.PublicAddress, Ip(84, 1, 2, 3));
        EXPECT_EQ(local.PublicPort, r.ownSocket ? host.nextPort - 1 : 4000u);
        EXPECT_EQ(local.PunchMethod, 1u);
        EXPECT_EQ(local.PredictionStep, -2);
        EXPECT_EQ(local.NatType, uint32_t(r.own));
    }
}

TEST_F(PacketLayer, PeerMediaUpdatesAndTheRtpPayloadTypeRule)
{
    TMediaRecord peer = Peer({0, 0, 1, 0}, 3); // kind 3 has no payload type
    int slot = -1;
    TMediaRecord local{};
    ASSERT_TRUE(layer->AllocateCallSlot(&object, slot, local));
    EXPECT_FALSE(layer->SetPeerMedia(slot, peer, nullptr));
    EXPECT_FALSE(layer->SetPeerMedia(slot + 1, Peer({1, 0, 0, 0}), nullptr)); // not taken
    peer.Codec = 1;
    ASSERT_TRUE(layer->SetPeerMedia(slot, peer, FakeCipher()));
    EXPECT_EQ(host.cipherResets, 1);
    EXPECT_FALSE(layer->SetSlotCodec(slot, 3));
    EXPECT_TRUE(layer->SetSlotCodec(slot, 4));

    // Header-only frames count on the keep-alive counter until media comes.
    Frame(1, {1}, slot);
    Frame(2, {1}, slot, false);
    TMediaRecord same = peer;
    ASSERT_TRUE(layer->UpdatePeerMedia(slot, same, nullptr));
    Frame(3, {1}, slot, false); // the counter went on: frame 3 is the third
    same.PublicPort = 5001;
    ASSERT_TRUE(layer->UpdatePeerMedia(slot, same, nullptr));
    Frame(4, {1}, slot); // a new address starts the count again
    TP2PAddress address{};
    ASSERT_TRUE(layer->GetPeerAddress(slot, address));
    EXPECT_EQ(PortOf(address), 5001u);

    same.Encrypted = 1; // switching encryption on needs a cipher
    EXPECT_FALSE(layer->UpdatePeerMedia(slot, same, nullptr));
    EXPECT_TRUE(layer->UpdatePeerMedia(slot, same, FakeCipher()));
}

TEST_F(PacketLayer, ClosingTheTransportOfASlotWithItsOwnSocketKeepsTheSlot)
{
    TP2PNatInfo nat;
    nat.NatType = 11;
    layer->SetNatInfo(nat);
    int slot = -1;
    TMediaRecord local{};
    ASSERT_EQ(0, layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
    const uintptr_t socket = CP2PPacketLayer::Entry(slot)->UdpSocket;
    ASSERT_NE(socket, 0u);
    layer->CloseTransport(slot, true);
    EXPECT_EQ(host.closedSockets, std::vector<uintptr_t>{socket});
    EXPECT_TRUE(host.closedLinks.empty());
    EXPECT_EQ(layer->GetSlotObject(slot), &object);
    EXPECT_EQ(CP2PPacketLayer::Entry(slot)->UdpSocket, 0u);
    layer->CloseTransport(slot, true); // no socket of its own now: the link
    EXPECT_EQ(host.closedLinks, std::vector<int>{slot});
    layer->CloseConnection(slot, false, false);
    EXPECT_EQ(layer->GetSlotObject(slot), nullptr);
    EXPECT_EQ(layer->GetUsedSlotCount(), 0);
    layer->CloseConnection(kServerLink, false, false);
    EXPECT_EQ(host.closedLinks.back(), kServerLink);
}

TEST_F(PacketLayer, ProbeTimeoutKillsTheProbeTimerBeforeReportingFailure)
{
    int slot = -1;
    TMediaRecord local{};
    ASSERT_EQ(0, layer->StartOutboundP2PSession(&object, slot, local, 0, 3000));
    ASSERT_TRUE(layer->ConnectP2PSession(slot, Peer({1, 0, 0, 0}), nullptr, 0, nullptr));
    CTimerClient& slotTimers = layer->Timers();
    EXPECT_TRUE(slotTimers.IsTimerSet(0, slot, 0, 0));
    EXPECT_TRUE(slotTimers.IsTimerSet(1, slot, 0, 0));
    layer->OnSlotTimer(1, slot);
    EXPECT_FALSE(slotTimers.IsTimerSet(0, slot, 0, 0));
    ASSERT_EQ(host.natMessages.size(), 1u);
    EXPECT_EQ(host.natMessages[0], std::make_pair(10, slot));
    EXPECT_EQ(host.lastNatMedia.ChannelByte, 0x47u);
}

// --- sending -----------------------------------------------------------------------

TEST_F(PacketLayer, MediaFormsByteForByte)
{
    const Bytes payload = {0xD1, 0xD2};
    const uint16_t n = 0x0102; // timestamp = n x 2 = 0x0204
    struct Row
    {
        const char* link;
        std::array<uint8_t, 4> forms;
        Bytes expected;
    };
    const std::vector<Row> rows = {
        {"service", {1, 0, 0, 0}, {0x00, 0x47, 0x01, 0x02, 0xD1, 0xD2}},
        {"service", {1, 1, 0, 0}, {0x01, 0x01, 0x02, 0xD1, 0xD2}},
        {"service", {0, 0, 1, 0}, {0x80, 0x08, 0x01, 0x02, 0, 0, 0x02, 0x04, 0, 0, 0, 1, 0xD1, 0xD2}},
        {"service", {0, 0, 0, 1}, {0x80, 0x08, 0x01, 0x02, 0, 0, 0x02, 0x04, 0, 0, 0, 1, 0xD1, 0xD2}},
        {"direct", {1, 0, 0, 0}, {0x47, 0x01, 0x02, 0xD1, 0xD2}},
        {"direct", {0, 1, 0, 0}, {0x47, 0x01, 0x01, 0x02, 0xD1, 0xD2}},
        {"direct", {0, 0, 1, 0}, {0x47, 0x08, 0x01, 0x02, 0, 0, 0x02, 0x04, 0, 0, 0, 1, 0xD1, 0xD2}},
        {"direct", {0, 0, 0, 1}, {0x47, 0x01, 0x02, 0xD1, 0xD2}}, // the second RTP flag is the service's
        {"relayed-udp", {1, 0, 0, 0}, {0x47, 0x01, 0x02, 0xD1, 0xD2}},
        {"relayed-udp", {0, 1, 0, 0}, {0x47, 0x01, 0x01, 0x02, 0xD1, 0xD2}},
        {"relayed-udp", {0, 0, 1, 0}, {0x47, 0x08, 0x01, 0x02, 0, 0, 0x02, 0x04, 0, 0, 0, 0x40, 0xD1, 0xD2}},
        {"relayed-tcp", {1, 0, 0, 0}, {0xAB, 0xCD, 0x47, 0x01, 0x02, 0xD1, 0xD2}},
        {"relayed-tcp", {0, 1, 0, 0}, {0xAB, 0xCD, 0x47, 0x01, 0x01, 0x02, 0xD1, 0xD2}},
        {"relayed-tcp", {0, 0, 1, 0}, {0x47, 0x08, 0x01, 0x02, 0, 0, 0x02, 0x04, 0, 0, 0, 0x40, 0xD1, 0xD2}},
    };
    for (const Row& r : rows) {
        layer.reset();
        layer = std::make_unique<CP2PPacketLayer>(host);
        const std::string link = r.link;
        host.tcpMode = link == "relayed-tcp";
        const TMediaRecord peer = Peer(r.forms);
        int slot = link == "service"  ? ServiceSlot(peer)
                   : link == "direct" ? DirectSlot(peer)
                                      : RelayedSlot(peer, 0xABCD1234);
        ASSERT_EQ(slot, 0);
        EXPECT_EQ(Frame(n, payload, slot), r.expected)
            << r.link << " " << int(r.forms[0]) << int(r.forms[1]) << int(r.forms[2]) << int(r.forms[3]);
        EXPECT_FALSE(host.sent.back().viaSar);
        EXPECT_TRUE(SameEndpoint(host.sent.back().to, PeerAddress()));
    }
}

TEST_F(PacketLayer, MediaEncipheringCoversTheCounterOnTheCodecAndThePayloadAtItsStreamPosition)
{
    const Bytes payload = {0x10, 0x20, 0x30};
    struct Row
    {
        std::array<uint8_t, 4> forms;
        int clearBytes; // bytes in front of the enciphered part
        bool stream;
    };
    for (const Row& r :
         {Row{{1, 0, 0, 0}, 1, false}, Row{{0, 1, 0, 0}, 1, false}, Row{{0, 0, 1, 0}, 12, true}}) {
        layer.reset();
        layer = std::make_unique<CP2PPacketLayer>(host);
        const int slot = DirectSlot(Peer(r.forms), FakeCipher());
        const Bytes clear = Frame(7, payload, slot);
        // Decipher what went out with the same toy keys and compare with an
        // unenciphered send of the same frame.
        layer.reset();
        layer = std::make_unique<CP2PPacketLayer>(host);
        const Bytes plain = Frame(7, payload, DirectSlot(Peer(r.forms)));
        ASSERT_EQ(clear.size(), plain.size());
        for (size_t i = 0; i < clear.size(); ++i) {
            const int k = int(i) - r.clearBytes;
            uint8_t key = 0;
            if (k >= 0)
                key = r.stream ? CPacketHostDouble::StreamKey(7 * 3 + k) : CPacketHostDouble::PacketKey(k);
            EXPECT_EQ(uint8_t(clear[i] ^ key), plain[i]) << i;
        }
    }
}

TEST_F(PacketLayer, ServiceLinkKeepsItsBindingWithHeaderOnlyFramesUntilMediaArrives)
{
    int slot = -1;
    TMediaRecord local{};
    ASSERT_TRUE(layer->AllocateCallSlot(&object, slot, local));
    ASSERT_TRUE(layer->SetPeerMedia(slot, Peer({1, 0, 0, 0}), nullptr));
    std::vector<int> sentFrames;
    auto send = [&](int frame) {
        Bytes buffer(14, 0x33);
        host.sent.clear();
        EXPECT_TRUE(layer->SendMediaFrame(slot, uint16_t(frame), buffer.data(), int(buffer.size())));
        return host.sent.empty() ? size_t(0) : host.sent[0].bytes.size();
    };
    for (int frame = 0; frame < 120; ++frame) {
        if (const size_t size = send(frame)) {
            sentFrames.push_back(frame);
            EXPECT_EQ(size, 4u); // channel and counter only
        }
    }
    EXPECT_EQ(sentFrames, (std::vector<int>{0, 50, 100}));
    // The first media packet from the service: every frame goes whole.
    Feed({0x00, 0x00, 0x01, 0x77});
    EXPECT_EQ(send(120), 6u);
    EXPECT_EQ(send(121), 6u);
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_EQ(host.received[0].kind, 0x40);
    EXPECT_EQ(host.received[0].data, Bytes{0x77});
    EXPECT_EQ(host.received[0].sequence, 1);
    EXPECT_EQ(host.received[0].direct, 0);
}

TEST_F(PacketLayer, RtpTimestampsCountPayloadBytesAndTheFirstFrameEndsProbing)
{
    const int slot = DirectSlot(Peer({0, 0, 1, 0}));
    EXPECT_TRUE(CP2PPacketLayer::Entry(slot)->ProbeTimersRunning);
    for (uint16_t n : {0, 1, 2, 1000}) {
        const Bytes packet = Frame(n, Bytes(160, 0x55), slot);
        ASSERT_EQ(packet.size(), 172u);
        EXPECT_EQ(uint32_t(packet[4] << 24 | packet[5] << 16 | packet[6] << 8 | packet[7]),
                  uint32_t(n) * 160);
    }
    EXPECT_FALSE(CP2PPacketLayer::Entry(slot)->ProbeTimersRunning);
    EXPECT_FALSE(layer->Timers().IsTimerSet(0, slot, 0, 0));
}

TEST_F(PacketLayer, SignallingChannelsAndTheirFallback)
{
    int slot = -1;
    TMediaRecord local{};
    ASSERT_EQ(0, layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
    ASSERT_TRUE(layer->ConnectP2PSession(slot, Peer({1, 0, 0, 0}), FakeCipher(), 0, nullptr));
    const Bytes answer = Answer(slot, 2);
    layer->SetServerCipher(FakeCipher(2));
    layer->SetServerAddress(MakeP2PAddress(Ip(10, 9, 9, 9), 7000));

    auto send = [&](int channelIn, int slotIn, bool encipher, int& channelOut) {
        Bytes buffer(16, 0);
        buffer[12] = 0x01; // flags: enciphered
        buffer[13] = 0x61;
        host.sent.clear();
        channelOut = channelIn;
        return layer->SendSignalingBuffer(buffer.data(), int(buffer.size()), encipher, channelOut, slotIn);
    };
    int channel = 0;
    // No address learnt: automatic goes through the server, direct fails.
    ASSERT_TRUE(send(1, slot, true, channel));
    EXPECT_EQ(channel, 2);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].link, kServerLink);
    EXPECT_TRUE(host.sent[0].viaSar);
    EXPECT_EQ(host.sent[0].bytes.size(), 4u); // from the flags byte on
    EXPECT_EQ(host.sent[0].bytes[1], uint8_t(0x61 ^ CPacketHostDouble::PacketKey(0)));
    EXPECT_FALSE(send(3, slot, true, channel));
    EXPECT_FALSE(send(4, slot, true, channel));
    EXPECT_FALSE(send(1, 63, true, channel)); // not taken

    Feed(answer); // the peer's address is learnt
    ASSERT_TRUE(send(1, slot, false, channel));
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(host.sent[0].link, slot);
    EXPECT_EQ(host.sent[0].channel, 7);
    EXPECT_EQ(host.sent[0].bytes, (Bytes{0x07, 0x01, 0x61, 0, 0})); // index, flags, elements in clear
    ASSERT_TRUE(send(2, -1, true, channel));
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(host.sent[0].link, kServerLink);
}

TEST_F(PacketLayer, ProbeHandshakeTeachesAddressesInThreeSteps)
{
    TMediaRecord peer = Peer({1, 0, 0, 0});
    peer.PunchMethod = 3;
    peer.PredictionCount = 3;
    peer.PredictionStep = 2;
    int slot = -1;
    TMediaRecord local{};
    ASSERT_EQ(0, layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
    ASSERT_TRUE(layer->ConnectP2PSession(slot, peer, nullptr, 0, nullptr));
    // Private address first (over UDP), then the predicted ports 5002, 5004, 5006.
    ASSERT_EQ(host.sent.size(), 4u);
    EXPECT_TRUE(host.sent[0].forceUdp);
    EXPECT_EQ(PortOf(host.sent[0].to), 6000u);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(PortOf(host.sent[i].to), uint32_t(5000 + 2 * i));
    EXPECT_EQ(host.sent[0].bytes, (Bytes{0x87, 0x00}));

    // State 0 from the peer: answer with state 1, learn nothing.
    host.sent.clear();
    const TP2PAddress from = MakeP2PAddress(Ip(10, 0, 0, 2), 5004);
    Feed({uint8_t(0x80 | slot), 0}, from);
    EXPECT_FALSE(CP2PPacketLayer::Entry(slot)->PeerAddressKnown);
    ASSERT_FALSE(host.sent.empty());
    EXPECT_EQ(host.sent[0].bytes, (Bytes{0x87, 0x01}));
    EXPECT_TRUE(host.received.empty());
    // State 2: learn the address, no answer, and the link is reported.
    host.sent.clear();
    Feed({uint8_t(0x80 | slot), 2}, from);
    EXPECT_TRUE(host.sent.empty());
    TP2PAddress learnt{};
    ASSERT_TRUE(layer->GetPeerAddress(slot, learnt));
    EXPECT_TRUE(SameEndpoint(learnt, from));
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_EQ(host.received[0].kind, 0x80);
    EXPECT_EQ(host.received[0].direct, 1);
    // From now on one probe to the learnt address, with state 1 being answered.
    Feed({uint8_t(0x80 | slot), 1}, from);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].bytes, (Bytes{0x87, 0x02}));
    EXPECT_TRUE(SameEndpoint(host.sent[0].to, from));
    // State 3 after the session's keep-alive start changes nothing.
    layer->StartSlotTimer(slot);
    host.sent.clear();
    Feed({uint8_t(0x80 | slot), 3}, MakeP2PAddress(Ip(1, 1, 1, 1), 1));
    EXPECT_TRUE(host.sent.empty());
    ASSERT_TRUE(layer->GetPeerAddress(slot, learnt));
    EXPECT_TRUE(SameEndpoint(learnt, from));
    layer->OnSlotTimer(0, slot); // keep-alive probe carries state 3
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].bytes, (Bytes{0x87, 0x03}));
}

TEST_F(PacketLayer, PredictedPortRunsStayInsideThePortRange)
{
    struct Row
    {
        uint32_t port;
        int32_t step;
        uint32_t count;
        uint8_t single;
        std::vector<uint32_t> ports;
    };
    auto run = [](uint32_t first, uint32_t count) {
        std::vector<uint32_t> ports;
        for (uint32_t i = 0; i < count; ++i)
            ports.push_back(first + i);
        return ports;
    };
    const std::vector<Row> rows = {
        // A peer's count is held to what any client's detector ever asks for
        // (ten steps of twenty ports): probes go out every 250 ms.
        {0, 1, 0xFFFFFFFFu, 0, run(1, 200)},
        {1000, 1, 65536, 0, run(1001, 200)},
        {1000, 1, 200, 0, run(1001, 200)},
        {65530, 3, 10, 0, {65533}},        // stops at the range's end
        {5, -2, 10, 0, {3, 1}},            // and at its start
        {4000, 0, 0xFFFFFFFFu, 0, {4000}}, // a zero step has one port to try
        {4000, 1, 0xFFFFFFFFu, 1, {4001}}, // single-port probing
        {4000, 5, 0, 0, {}},               // no prediction
    };
    for (const Row& r : rows) {
        layer.reset();
        layer = std::make_unique<CP2PPacketLayer>(host);
        TMediaRecord peer = Peer({1, 0, 0, 0});
        peer.PunchMethod = 3;
        peer.PublicPort = r.port;
        peer.PredictionStep = r.step;
        peer.PredictionCount = r.count;
        int slot = -1;
        TMediaRecord local{};
        ASSERT_EQ(0, layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
        CP2PPacketLayer::Entry(slot)->SinglePortProbe = r.single;
        host.sent.clear();
        ASSERT_TRUE(layer->ConnectP2PSession(slot, peer, nullptr, 0, nullptr));
        std::vector<uint32_t> ports;
        for (size_t i = 1; i < host.sent.size(); ++i)
            ports.push_back(PortOf(host.sent[i].to));
        EXPECT_EQ(ports, r.ports) << r.port << " " << r.step;
    }
}

TEST_F(PacketLayer, SipInviteOfASlot)
{
    TP2PNatInfo nat;
    nat.NatType = 7;
    nat.PublicAddress = "84.1.2.3";
    nat.PublicPort = 4000;
    layer->SetNatInfo(nat);
    host.localAddress = Ip(192, 168, 0, 10);
    int slot = -1;
    TMediaRecord local{};
    ASSERT_EQ(2, layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
    CP2PPacketLayer::Entry(slot)->LocalPort = 41000;
    host.sent.clear();
    TMediaRecord peer = Peer({1, 0, 0, 0});
    peer.PublicAddress = Ip(85, 4, 5, 6);
    ASSERT_TRUE(layer->ConnectP2PSession(slot, peer, nullptr, 0, nullptr));
    ASSERT_FALSE(host.sent.empty());
    const TSent& sip = host.sent[0];
    EXPECT_EQ(PortOf(sip.to), 5060u);
    EXPECT_EQ(sip.to.Address, Ip(85, 4, 5, 6));
    EXPECT_TRUE(sip.forceUdp);
    const std::string body = "v=0\r\no=- 495564224 495564279 IN IP4 192.168.0.10\r\ns=session\r\n"
                             "c=IN IP4 192.168.0.10\r\nt=0 0\r\nm=audio 41000 RTP/AVP 0 8\r\n"
                             "a=rtpmap:0 pcmu/8000\r\na=rtpmap:8 pcma/8000\r\n";
    const std::string expected =
        "INVITE sip:callednumber@85.4.5.6 SIP/2.0\r\nTo: <sip:callednumber@85.4.5.6>\r\n"
        "From: User<sip:username@85.4.5.6>;tag=3232235530\r\n"
        "Via: SIP/2.0/UDP 192.168.0.10:41000;branch=z9hG4bK-d87543-520093765-1--d87543-;rport\r\n"
        "Call-ID: 101\r\nCSeq: 0 INVITE\r\nContact: <sip:username@192.168.0.10:41000>\r\n"
        "Max-Forwards: 70\r\nContent-Type: application/sdp\r\nUser-Agent: Brivora 1.0.0.1\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(std::string(sip.bytes.begin(), sip.bytes.end()), expected);
    EXPECT_EQ(CP2PPacketLayer::Entry(slot)->SipCallId, 101u);
    // Without a local address nothing goes out.
    host.localAddress = 0;
    host.sent.clear();
    EXPECT_FALSE(layer->SendSipInvite(slot));
    EXPECT_TRUE(host.sent.empty());
}

// --- receiving -----------------------------------------------------------------------

TEST_F(PacketLayer, ShortUnusedAndForeignPacketsAreDropped)
{
    const int slot = DirectSlot(Peer({0, 0, 1, 0}));
    const std::vector<Bytes> dropped = {
        {},
        {0xC0 | 0},                                                 // kind 11
        {0x40 | 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},      // slot not taken
        {uint8_t(0x40 | slot), 0x08, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, // RTP without payload
    };
    for (const Bytes& p : dropped)
        Feed(p);
    EXPECT_TRUE(host.received.empty());
    EXPECT_TRUE(host.sar.empty());

    // A SAR message is bound to the link that carried it: its own index byte
    // may not name another taken slot, and one byte is no message.
    int other = -1;
    ASSERT_TRUE(layer->AllocateSlot(&object, other));
    FeedSar(slot, {uint8_t(other), 0x00, 0x61});
    FeedSar(slot, {uint8_t(slot)});
    FeedSar(kServerLink, {0x00, 0x00, 0x61});
    EXPECT_TRUE(host.received.empty());
    FeedSar(slot, {uint8_t(slot), 0x00, 0x61});
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_EQ(host.received[0].slot, slot);
    EXPECT_EQ(host.received[0].data, (Bytes{0x00, 0x61}));

    // Unpassed signalling goes to the slot's SAR layer with the peer's index.
    Feed({uint8_t(slot), 0x52, 0, 1, 0, 9});
    ASSERT_EQ(host.sar.size(), 1u);
    EXPECT_EQ(host.sar[0].link, slot);
    EXPECT_EQ(host.sar[0].channel, 7);
}

TEST_F(PacketLayer, OnceThePeerIsKnownNoOtherSourceIsHeard)
{
    const TP2PAddress stranger = MakeP2PAddress(Ip(6, 6, 6, 6), 666);
    const int slot = DirectSlot(Peer({1, 0, 0, 0}));
    const std::vector<Bytes> foreign = {
        {uint8_t(0x40 | slot), 0x00, 0x01, 0xAA},      // media
        {uint8_t(slot), 0x52, 0x00, 0x01, 0x00, 0x09}, // signalling for the reliable layer
        {uint8_t(0x80 | slot), 1},                     // probes that would move the peer
        {uint8_t(0x80 | slot), 2},
        {uint8_t(0x80 | slot), 0},
    };
    // Neither while the peers still probe nor after: a probe without a key
    // moves no path once there is one.
    for (bool handshakeOver : {false, true}) {
        if (handshakeOver)
            layer->StartSlotTimer(slot);
        for (const Bytes& p : foreign)
            Feed(p, stranger);
        EXPECT_TRUE(host.received.empty());
        EXPECT_TRUE(host.sar.empty());
        EXPECT_TRUE(host.sent.empty()); // not even an answer to its probe
        TP2PAddress peer{};
        ASSERT_TRUE(layer->GetPeerAddress(slot, peer));
        EXPECT_TRUE(SameEndpoint(peer, PeerAddress()));
    }
    Frame(1, {0x11}, slot);
    EXPECT_TRUE(SameEndpoint(host.sent.back().to, PeerAddress())); // media still goes to the peer
    Feed({uint8_t(0x40 | slot), 0x00, 0x02, 0xBB});
    ASSERT_EQ(host.received.size(), 1u); // and comes from it
    EXPECT_EQ(host.received[0].data, Bytes{0xBB});

    // A service link hears its gateway only, whatever index a packet names.
    layer.reset();
    layer = std::make_unique<CP2PPacketLayer>(host);
    const int service = ServiceSlot(Peer({1, 0, 0, 0}));
    Feed({uint8_t(0x40 | service), 0x00, 0x01, 0xAA}, stranger);
    EXPECT_TRUE(host.received.empty());

    // A relayed link over TCP hears its own connection only.
    layer.reset();
    layer = std::make_unique<CP2PPacketLayer>(host);
    host.tcpMode = true;
    const int relayed = RelayedSlot(Peer({1, 0, 0, 0}), 0xABCD1234);
    CP2PPacketLayer::Entry(relayed)->Handle = 0x77;
    Feed({uint8_t(0x40 | relayed), 0x00, 0x01, 0xAA}, PeerAddress(), kTransportTcp, 0x99);
    EXPECT_TRUE(host.received.empty());
    Feed({uint8_t(0x40 | relayed), 0x00, 0x01, 0xAA}, PeerAddress(), kTransportTcp, 0x77);
    EXPECT_EQ(host.received.size(), 1u);
}

// A keyed call, settled on the peer's public endpoint, its media 1600 bytes
// into the RTP stream. The sources that once were heard (loopback on the
// port the peer named, with the peer naming this host's own address as its
// private one; the private endpoint it named) and a stranger send what would
// move the call: reliable-layer packets, an RTP packet 1,499 frames ahead,
// probes of every state without the key, with a wrong tag, and one of our own
// sent back. Nothing of the call changes, while the probes still run or
// after: path, reply address, receive position, delivered messages; each
// source only draws one challenge, our keyed probe of state 0 in a round of
// its own.
TEST_F(PacketLayer, NoOtherSourceMovesAKeyedCallUntilItProvesToBeThePeer)
{
    host.localAddress = Ip(192, 168, 1, 9);
    const int slot = DirectSlot(Peer({0, 0, 1, 0}), FakeCipher());
    const uint32_t ownToken = CP2PPacketLayer::Entry(slot)->ProbeToken;
    const uint8_t head = uint8_t(0x80 | slot);
    // Our probe of this state as it went out: its round, and the peer's last.
    auto ours = [&](const TSent& sent, uint8_t state) {
        return KeyedProbe(0x87, state, ownToken, sent.bytes.size() == 22 ? Word(sent.bytes, 6) : 0,
                          peerRound);
    };
    host.receivePosition = 1600;
    auto rtp = [&](uint32_t position) {
        CRtpHeader header;
        header.SequenceNumber = uint16_t(position / 2);
        header.Timestamp = position;
        Bytes p(CRtpHeader::kHeaderBytes);
        header.Write(p.data());
        p[0] = uint8_t(0x40 | slot);
        p.push_back(uint8_t(0xA1 ^ CPacketHostDouble::StreamKey(position)));
        p.push_back(uint8_t(0xA2 ^ CPacketHostDouble::StreamKey(position + 1)));
        return p;
    };
    Bytes wrongTag = KeyedProbe(head, 1, kPeerToken, peerRound + 1, OwnRound());
    wrongTag.back() ^= 1;
    const std::vector<Bytes> attempts = {
        {uint8_t(slot), 0x52, 0x00, 0x01, 0x00, 0x09},
        rtp(1600 + 1499 * 2),
        {head, 0},
        {head, 1},
        {head, 2},
        {head, 3},
        wrongTag,
        KeyedProbe(head, 2, ownToken, peerRound + 1, OwnRound()), // ours, sent back
    };
    struct Source
    {
        const char* what;
        TP2PAddress from;
    } sources[] = {
        {"loopback on the port the peer named", MakeP2PAddress(Ip(127, 0, 0, 1), 6000)},
        {"the private endpoint the peer named", MakeP2PAddress(Ip(192, 168, 1, 9), 6000)},
        {"a stranger", MakeP2PAddress(Ip(6, 6, 6, 6), 666)},
    };
    uint32_t lastChallenge = 0;
    for (bool handshakeOver : {false, true}) {
        if (handshakeOver)
            layer->StartSlotTimer(slot);
        for (const Source& source : sources) {
            SCOPED_TRACE(std::string(source.what) + (handshakeOver ? ", keep-alives" : ", handshake"));
            host.sent.clear();
            const uint32_t position = host.receivePosition;
            for (const Bytes& attempt : attempts)
                Feed(attempt, source.from);
            TP2PAddress path{};
            ASSERT_TRUE(layer->GetPeerAddress(slot, path));
            EXPECT_TRUE(SameEndpoint(path, PeerAddress()));
            EXPECT_TRUE(host.retargeted.empty());
            EXPECT_FALSE(CP2PPacketLayer::Entry(slot)->OtherAddressKnown);
            EXPECT_EQ(host.receivePosition, position);
            EXPECT_TRUE(host.received.empty());
            EXPECT_TRUE(host.sar.empty());
            ASSERT_EQ(host.sent.size(), 1u);
            EXPECT_TRUE(SameEndpoint(host.sent[0].to, source.from));
            EXPECT_EQ(host.sent[0].bytes, ours(host.sent[0], 0));
            EXPECT_NE(OwnRound(), lastChallenge);
            lastChallenge = OwnRound();
            layer->OnSlotTimer(CP2PPacketLayer::kTimerChallenge, slot);
            // The peer's next packet is heard as ever.
            Feed(rtp(position));
            ASSERT_EQ(host.received.size(), 1u);
            EXPECT_EQ(host.received[0].data, (Bytes{0xA1, 0xA2}));
            host.received.clear();
        }
    }

    // The peer itself, sending from loopback since it settled on ours, is
    // not heard there until it proves itself with its keyed probe answering
    // the challenge that draws.
    const TP2PAddress loopback = MakeP2PAddress(Ip(127, 0, 0, 1), 6000);
    host.sent.clear();
    Feed(rtp(host.receivePosition), loopback);
    EXPECT_TRUE(host.received.empty());
    const Bytes wakeUp = Answer(slot, 0);
    host.sent.clear();
    // Its wake-up from there is answered on the path, which stays and which
    // it does not show to work; loopback is heard from now on.
    Feed(wakeUp, loopback);
    TP2PAddress path{};
    ASSERT_TRUE(layer->GetPeerAddress(slot, path));
    EXPECT_TRUE(SameEndpoint(path, PeerAddress()));
    ASSERT_FALSE(host.sent.empty());
    EXPECT_TRUE(SameEndpoint(host.sent[0].to, PeerAddress()));
    EXPECT_EQ(host.sent[0].bytes, ours(host.sent[0], 1));
    EXPECT_TRUE(host.received.empty());
    Feed(rtp(host.receivePosition), loopback);
    EXPECT_EQ(host.received.size(), 1u);
    EXPECT_TRUE(host.retargeted.empty());
    // Its answer from there moves the path there.
    const Bytes answer = Answer(slot, 1);
    host.sent.clear();
    Feed(answer, loopback);
    ASSERT_TRUE(layer->GetPeerAddress(slot, path));
    EXPECT_TRUE(SameEndpoint(path, loopback));
    ASSERT_EQ(host.retargeted.size(), 1u);
    EXPECT_EQ(host.retargeted[0].first, slot);
    EXPECT_TRUE(SameEndpoint(host.retargeted[0].second, loopback));
    ASSERT_FALSE(host.sent.empty()); // the handshake's answer, there
    EXPECT_TRUE(SameEndpoint(host.sent[0].to, loopback));
    EXPECT_EQ(host.sent[0].bytes, ours(host.sent[0], 2));
    // Its keep-alive with the key from yet another address makes that one
    // heard too, and moves nothing.
    const Bytes keepAlive = Answer(slot, 3);
    host.sent.clear();
    host.received.clear();
    const TP2PAddress third = MakeP2PAddress(Ip(192, 168, 1, 9), 6000);
    Feed(keepAlive, third);
    EXPECT_TRUE(host.sent.empty());
    Feed(rtp(host.receivePosition), third);
    EXPECT_EQ(host.received.size(), 1u);
    ASSERT_TRUE(layer->GetPeerAddress(slot, path));
    EXPECT_TRUE(SameEndpoint(path, loopback));
    // When the path moves on (its answer to our next round), the proven one
    // it leaves is still heard.
    layer->OnSlotTimer(CP2PPacketLayer::kTimerProbe, slot);
    Feed(Answer(slot, 2), third);
    ASSERT_TRUE(layer->GetPeerAddress(slot, path));
    EXPECT_TRUE(SameEndpoint(path, third));
    host.received.clear();
    Feed(rtp(host.receivePosition), loopback);
    EXPECT_EQ(host.received.size(), 1u);
}

// What a third host can send a keyed direct slot with what it heard of the
// peer, or without it: the peer's genuine answer or keep-alive sent again
// (while the handshake runs, or once media flow), its answer to a round that
// is over, and, before the peer is known, probes in the short form or of
// another length and a reliable-layer packet. None changes anything: path,
// reply address, receive position, delivered messages; none draws an answer,
// and the peer's own next answer is still taken.
TEST_F(PacketLayer, OnlyTheFirstAnswerToAnOpenRoundOfItsOwnTeachesAKeyedSlot)
{
    enum class Stage
    {
        PeerUnknown,
        Handshake,
        MediaFlow,
    };
    enum class Send
    {
        Replayed,     // the peer's answer of state 1
        ReplayedKeep, // the peer's keep-alive
        Late,         // the peer's answer to a round eight rounds back
        Reliable,
        Raw, // the bytes of the row
    };
    struct Row
    {
        const char* what;
        Stage stage;
        Send send;
        Bytes raw; // the index goes into the first byte
    };
    // The peer's answer to a round that is over teaches nothing, but it is
    // the peer's: it draws this side's probes to the addresses the peer
    // named, whose answer teaches, as the handshake needs when its earlier
    // rounds got lost.
    const std::vector<Row> rows = {
        {"an answer sent again, handshake", Stage::Handshake, Send::Replayed, {}},
        {"an answer sent again, media flow", Stage::MediaFlow, Send::Replayed, {}},
        {"a keep-alive sent again, handshake", Stage::Handshake, Send::ReplayedKeep, {}},
        {"a keep-alive sent again, media flow", Stage::MediaFlow, Send::ReplayedKeep, {}},
        {"an answer to a round that is over", Stage::PeerUnknown, Send::Late, {}},
        {"short probe, state 0", Stage::PeerUnknown, Send::Raw, {0x80, 0}},
        {"short probe, state 1", Stage::PeerUnknown, Send::Raw, {0x80, 1}},
        {"short probe, state 2", Stage::PeerUnknown, Send::Raw, {0x80, 2}},
        {"short probe, state 3", Stage::PeerUnknown, Send::Raw, {0x80, 3}},
        {"a probe of one byte", Stage::PeerUnknown, Send::Raw, {0x80}},
        {"a probe of three bytes", Stage::PeerUnknown, Send::Raw, {0x80, 1, 0}},
        {"a reliable-layer Reset", Stage::PeerUnknown, Send::Reliable, {}},
    };
    const TP2PAddress third = MakeP2PAddress(Ip(6, 6, 6, 6), 666);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        layer.reset();
        host = CPacketHostDouble();
        layer = std::make_unique<CP2PPacketLayer>(host);
        layer->Timers().Attach(
            timers, [](uintptr_t) {}, 0);
        int slot = -1;
        TMediaRecord local{};
        ASSERT_EQ(CP2PPacketLayer::kStartReady, layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
        ASSERT_TRUE(layer->ConnectP2PSession(slot, Peer({0, 0, 1, 0}), FakeCipher(), 0, nullptr));
        host.receivePosition = 1600;
        Bytes answer, keepAlive, late;
        if (row.stage == Stage::PeerUnknown) {
            const uint32_t over = OwnRound();
            for (uint32_t i = 0; i < CP2PPacketLayer::kProbeRounds; ++i)
                layer->OnSlotTimer(CP2PPacketLayer::kTimerProbe, slot);
            late = KeyedProbe(uint8_t(0x80 | slot), 1, kPeerToken, ++peerRound, over);
        } else {
            answer = Answer(slot, 1);
            Feed(answer);
            keepAlive = Answer(slot, 3);
            Feed(keepAlive);
            if (row.stage == Stage::MediaFlow)
                Frame(1, {0x11}, slot);
        }
        Bytes packet;
        switch (row.send) {
        case Send::Replayed:
            packet = answer;
            break;
        case Send::ReplayedKeep:
            packet = keepAlive;
            break;
        case Send::Late:
            packet = late;
            break;
        case Send::Reliable:
            packet = {uint8_t(slot), CSarLayer::eReset | CSarLayer::eCompleteData, 0x00, 0x01, 0x00, 0x34};
            break;
        case Send::Raw:
            packet = row.raw;
            packet[0] |= uint8_t(slot);
            break;
        }
        const Bytes next = Answer(slot, 2);
        TP2PAddress before{};
        const bool known = layer->GetPeerAddress(slot, before);
        host.sent.clear();
        host.received.clear();
        host.retargeted.clear();
        Feed(packet, third);
        TP2PAddress after{};
        EXPECT_EQ(layer->GetPeerAddress(slot, after), known);
        EXPECT_TRUE(!known || SameEndpoint(after, PeerAddress()));
        EXPECT_FALSE(CP2PPacketLayer::Entry(slot)->OtherAddressKnown);
        EXPECT_TRUE(host.retargeted.empty());
        EXPECT_TRUE(host.sar.empty()); // nothing reached the reliable layer
        EXPECT_TRUE(host.received.empty());
        EXPECT_EQ(host.receivePosition, 1600u);
        for (const TSent& sent : host.sent)
            EXPECT_FALSE(SameEndpoint(sent.to, third));
        EXPECT_EQ(host.sent.empty(), row.send != Send::Late);
        if (!known) {
            Feed(next);
            EXPECT_TRUE(layer->GetPeerAddress(slot, after) && SameEndpoint(after, PeerAddress()));
        }
    }
}

// The peer answers a probe that came before its key with one that echoes
// no round: it teaches nothing, but a slot that does not know its peer asks
// again (state 1, not the 2 that says it learnt), and the fresh answer to
// that teaches.
TEST_F(PacketLayer, AKeyedSlotAsksAgainWhenAnAnswerCannotTeachIt)
{
    for (const uint8_t state : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(state));
        layer.reset();
        layer = std::make_unique<CP2PPacketLayer>(host);
        host.sent.clear();
        int slot = -1;
        TMediaRecord local{};
        ASSERT_EQ(CP2PPacketLayer::kStartReady, layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
        ASSERT_TRUE(layer->ConnectP2PSession(slot, Peer({1, 0, 0, 0}), FakeCipher(), 0, nullptr));
        host.sent.clear();
        Feed(KeyedProbe(uint8_t(0x80 | slot), state, kPeerToken, ++peerRound, 0));
        EXPECT_FALSE(CP2PPacketLayer::Entry(slot)->PeerAddressKnown);
        ASSERT_EQ(host.sent.size(), 2u); // the private and the public address
        for (const TSent& sent : host.sent)
            EXPECT_EQ(sent.bytes[1], 1);
        Feed(Answer(slot, 2));
        TP2PAddress learnt{};
        ASSERT_TRUE(layer->GetPeerAddress(slot, learnt));
        EXPECT_TRUE(SameEndpoint(learnt, PeerAddress()));
    }
}

// A keyed slot relayed over TCP probes in the short form on its relay
// connection, the one source it takes them or reliable-layer packets from
// before it knows its peer.
TEST_F(PacketLayer, AKeyedSlotRelayedOverTcpHearsOnlyItsRelayConnectionFirst)
{
    host.tcpMode = true;
    int slot = -1;
    TMediaRecord local{};
    ASSERT_EQ(CP2PPacketLayer::kStartReady, layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
    const uint32_t relay = 0xABCD1234;
    ASSERT_TRUE(layer->ConnectP2PSession(slot, Peer({1, 0, 0, 0}), FakeCipher(), 0, &relay));
    ASSERT_FALSE(host.sent.empty());
    EXPECT_EQ(host.sent.back().bytes, (Bytes{0xAB, 0xCD, 0x87, 0x00}));
    CP2PPacketLayer::Entry(slot)->Handle = 0x77;
    const Bytes reliable = {uint8_t(slot), 0x52, 0x00, 0x01, 0x00, 0x09};
    const TP2PAddress stranger = MakeP2PAddress(Ip(6, 6, 6, 6), 666);
    Feed({uint8_t(0x80 | slot), 2}, stranger);
    Feed({uint8_t(0x80 | slot), 2}, PeerAddress(), kTransportTcp, 0x99);
    Feed(reliable, stranger);
    EXPECT_FALSE(CP2PPacketLayer::Entry(slot)->PeerAddressKnown);
    EXPECT_TRUE(host.sar.empty());
    Feed(reliable, PeerAddress(), kTransportTcp, 0x77);
    EXPECT_EQ(host.sar.size(), 1u);
    Feed({uint8_t(0x80 | slot), 2}, PeerAddress(), kTransportTcp, 0x77);
    EXPECT_TRUE(CP2PPacketLayer::Entry(slot)->PeerAddressKnown);
    EXPECT_EQ(CP2PPacketLayer::Entry(slot)->AddressTransport, kTransportTcp);
}

// The reliable layer of a slot, for what arrives through it.
class CSarHostDouble : public CPacketHostDouble
{
public:
    CSarHostDouble()
    {
        sarLayer.Init(
            nullptr, this, [](void*, uint64_t, uint8_t*, uint32_t) {}, [](void*, uint64_t, int) {},
            &CSarHostDouble::Deliver, 1400, 500, 10, 16, 1);
    }
    void SarReceive(uintptr_t, uint32_t, const TP2PAddress& from, const uint8_t* bytes, int length, int link,
                    int) override
    {
        source = from;
        sarLayer.OnTransportRx(uint64_t(link), 0, bytes, uint32_t(length));
    }
    static void Deliver(void* user, uint64_t connection, uintptr_t, const uint8_t* message, uint32_t length,
                        bool)
    {
        auto* self = static_cast<CSarHostDouble*>(user);
        Bytes copy(message, message + length);
        self->layer->OnPeerPacket(0, 0, self->source, copy.data(), int(copy.size()), true, kTransportUdp,
                                  int(connection));
    }

    CSarLayer sarLayer;
    CP2PPacketLayer* layer = nullptr;
    TP2PAddress source{};
};

TEST_F(PacketLayer, AnEncipheredLinkTakesNoClearMessageNorNoise)
{
    const int slot = DirectSlot(Peer({1, 0, 0, 0}), FakeCipher());
    const Bytes sent = PeerMessage(slot, 310);
    Bytes clear = sent;
    for (size_t i = 2; i < clear.size(); ++i)
        clear[i] ^= CPacketHostDouble::PacketKey(uint32_t(i - 2));
    clear[1] = 0x00; // flags byte: not enciphered
    FeedSar(slot, clear);
    EXPECT_TRUE(host.received.empty());
    FeedSar(slot, sent);
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_EQ(host.received[0].data, Message(310));

    // Before the peer is known: noise that calls itself enciphered, a
    // message in clear and media teach no address; a message that
    // deciphers does.
    layer.reset();
    layer = std::make_unique<CP2PPacketLayer>(host);
    host.received.clear();
    int fresh = -1;
    TMediaRecord local{};
    ASSERT_EQ(CP2PPacketLayer::kStartReady, layer->StartOutboundP2PSession(&object, fresh, local, 0, -1));
    ASSERT_TRUE(layer->ConnectP2PSession(fresh, Peer({1, 0, 0, 0}), FakeCipher(), 0, nullptr));
    const TP2PAddress stranger = MakeP2PAddress(Ip(6, 6, 6, 6), 666);
    Bytes noise = PeerMessage(fresh, 310);
    noise[5] ^= 0x40; // a byte of the header changed on the way
    FeedSar(fresh, noise, stranger);
    Bytes inClear = PeerMessage(fresh, 310);
    inClear[1] = 0x00;
    FeedSar(fresh, inClear, stranger);
    Feed({uint8_t(0x40 | fresh), 0x00, 0x01, 0xAA}, stranger);
    EXPECT_FALSE(CP2PPacketLayer::Entry(fresh)->PeerAddressKnown);
    EXPECT_TRUE(host.received.empty());
    FeedSar(fresh, PeerMessage(fresh, 310));
    TP2PAddress learnt{};
    ASSERT_TRUE(layer->GetPeerAddress(fresh, learnt));
    EXPECT_TRUE(SameEndpoint(learnt, PeerAddress()));
    EXPECT_EQ(host.received.size(), 1u);

    // The first message of a reliable link can ride in its Reset, which is
    // delivered at once: one in clear from the peer's address is no message.
    CSarHostDouble sarHost;
    CP2PPacketLayer sarLayer(sarHost);
    sarHost.layer = &sarLayer;
    int sarSlot = -1;
    ASSERT_EQ(CP2PPacketLayer::kStartReady, sarLayer.StartOutboundP2PSession(&object, sarSlot, local, 0, -1));
    ASSERT_TRUE(sarLayer.ConnectP2PSession(sarSlot, Peer({1, 0, 0, 0}), FakeCipher(), 0, nullptr));
    ASSERT_FALSE(sarHost.sent.empty());
    Bytes answer = KeyedProbe(uint8_t(0x80 | sarSlot), 2, kPeerToken, 7, Word(sarHost.sent.back().bytes, 6));
    sarLayer.OnPeerPacket(0, 0, PeerAddress(), answer.data(), int(answer.size()), false, kTransportUdp, -1);
    ASSERT_TRUE(sarLayer.GetPeerAddress(sarSlot, learnt));
    sarHost.received.clear();
    // A Reset (MesId 1, a reset id of its own) whose payload is the message.
    auto reset = [&](uint8_t resetId, const Bytes& message) {
        const uint8_t kind = CSarLayer::eReset | CSarLayer::eCompleteData;
        const uint8_t index = uint8_t(sarSlot);
        Bytes packet = {index, kind, 0x00, 0x01, 0x00, resetId};
        packet.insert(packet.end(), message.begin(), message.end());
        sarLayer.OnPeerPacket(0, 0, PeerAddress(), packet.data(), int(packet.size()), false, kTransportUdp,
                              -1);
    };
    Bytes resetInClear = PeerMessage(sarSlot, 310);
    for (size_t i = 2; i < resetInClear.size(); ++i)
        resetInClear[i] ^= CPacketHostDouble::PacketKey(uint32_t(i - 2));
    resetInClear[1] = 0x00;
    reset(0x34, resetInClear);
    EXPECT_TRUE(sarHost.received.empty());
    reset(0x78, PeerMessage(sarSlot, 310));
    ASSERT_EQ(sarHost.received.size(), 1u);
    EXPECT_EQ(sarHost.received[0].data, Message(310));
}

TEST_F(PacketLayer, RtpPositionsGoOnPastTheSixteenBitCounter)
{
    const int slot = DirectSlot(Peer({0, 0, 1, 0}), FakeCipher());
    // The sender: the counter's roll-overs stay in the position; the
    // sequence number on the wire is its low 16 bits.
    const uint32_t frame = 65536 + 3;
    const Bytes packet = Frame(frame, {0x10, 0x20}, slot);
    ASSERT_EQ(packet.size(), 14u);
    EXPECT_EQ(packet[2] << 8 | packet[3], 3);
    const uint32_t position = frame * 2;
    EXPECT_EQ(uint32_t(packet[4] << 24 | packet[5] << 16 | packet[6] << 8 | packet[7]), position);
    EXPECT_EQ(uint8_t(packet[12] ^ CPacketHostDouble::StreamKey(position)), 0x10);
    EXPECT_EQ(uint8_t(packet[13] ^ CPacketHostDouble::StreamKey(position + 1)), 0x20);

    // The receiver, from a sender whose label starts again at 0 after 65,536
    // frames while its key stream runs on.
    auto rtp = [&](uint16_t sequence, uint32_t timestamp, uint32_t keyAt) {
        CRtpHeader header; // payload type 8, SSRC 1
        header.SequenceNumber = sequence;
        header.Timestamp = timestamp;
        Bytes p(CRtpHeader::kHeaderBytes);
        header.Write(p.data());
        p[0] = uint8_t(0x40 | slot);
        p.push_back(uint8_t(0xA1 ^ CPacketHostDouble::StreamKey(keyAt)));
        p.push_back(uint8_t(0xA2 ^ CPacketHostDouble::StreamKey(keyAt + 1)));
        host.received.clear();
        Feed(p);
        return host.received.size() == 1 && host.received[0].data == Bytes{0xA1, 0xA2};
    };
    host.receivePosition = 65534 * 2; // 22 minutes into the call
    EXPECT_TRUE(rtp(65534, 65534 * 2, 65534 * 2));
    EXPECT_TRUE(rtp(65535, 65535 * 2, 65535 * 2));
    EXPECT_TRUE(rtp(0, 0, 65536 * 2));         // the label rolled over
    EXPECT_TRUE(rtp(2, 2 * 2, 65538 * 2));     // one lost
    EXPECT_TRUE(rtp(3, 65539 * 2, 65539 * 2)); // a sender that sends the whole position
    EXPECT_FALSE(rtp(3, 3 * 2, 3 * 2));        // a repeat is behind

    // A packet far ahead of the peer's stream moves nothing: the real
    // packets that follow still decipher.
    uint32_t now = host.receivePosition;
    EXPECT_FALSE(rtp(9, now + 1000000, now + 1000000));
    EXPECT_EQ(host.receivePosition, now);
    EXPECT_TRUE(rtp(4, now, now));
    // One packet alone moves the stream at most ten frames on: one that
    // would take it further (1,499 frames, within the limit of a real gap) is
    // held back, and the peer's next packet carries on where it was.
    now = host.receivePosition;
    EXPECT_TRUE(rtp(14, now + 9 * 2, now + 9 * 2)); // nine lost
    now = host.receivePosition;
    EXPECT_FALSE(rtp(20, now + 1499 * 2, now + 1499 * 2));
    EXPECT_EQ(host.receivePosition, now);
    EXPECT_TRUE(rtp(15, now, now));
    // A real gap of a few hundred frames costs one frame more: the first
    // packet after it is held back, the next one, carrying on, is taken.
    now = host.receivePosition;
    EXPECT_FALSE(rtp(500, now + 484 * 2, now + 484 * 2));
    EXPECT_TRUE(rtp(501, now + 485 * 2, now + 485 * 2));
    EXPECT_TRUE(rtp(502, now + 486 * 2, now + 486 * 2));
}

TEST_F(PacketLayer, ReceivedMediaFormsAreDecipheredAndReported)
{
    struct Row
    {
        std::array<uint8_t, 4> forms;
        Bytes packet; // as it arrives, before enciphering by the test
        int cipherFrom;
        bool stream;
        Bytes payload;
        int codec;
        int sequence;
    };
    const std::vector<Row> rows = {
        {{1, 0, 0, 0}, {0x40, 0x12, 0x34, 0xAA, 0xBB}, 1, false, {0xAA, 0xBB}, 0, 0x1234},
        {{0, 1, 0, 0}, {0x40, 0x04, 0x12, 0x34, 0xAA}, 1, false, {0xAA}, 0, 0x1234},
        // A P2P RTP packet's first byte is the kind and index: version bits 1.
        {{0, 0, 1, 0},
         {0x40, 0x12, 0x00, 0x09, 0, 0, 0, 20, 0, 0, 0, 1, 0xAA, 0xBB},
         12,
         true,
         {0xAA, 0xBB},
         16,
         9},
    };
    for (const Row& r : rows) {
        layer.reset();
        layer = std::make_unique<CP2PPacketLayer>(host);
        const int slot = DirectSlot(Peer(r.forms), FakeCipher());
        Bytes packet = r.packet;
        for (size_t i = size_t(r.cipherFrom); i < packet.size(); ++i) {
            const uint32_t k = uint32_t(i - size_t(r.cipherFrom));
            packet[i] ^= r.stream ? CPacketHostDouble::StreamKey(20 + k) : CPacketHostDouble::PacketKey(k);
        }
        packet[0] = uint8_t(0x40 | slot);
        Feed(packet);
        ASSERT_EQ(host.received.size(), 1u);
        EXPECT_EQ(host.received[0].data, r.payload);
        EXPECT_EQ(host.received[0].codec, r.codec);
        EXPECT_EQ(host.received[0].sequence, r.sequence);
        EXPECT_EQ(host.received[0].direct, 1);
        // A packet one byte short of its form's minimum is dropped.
        host.received.clear();
        Feed(Bytes(packet.begin(), packet.begin() + (r.stream ? 12 : r.forms[0] ? 3 : 4)));
        EXPECT_TRUE(host.received.empty());
    }
    // A stream position the cipher refuses drops the packet.
    host.refuseStreamAbove = 10;
    Feed({0x40, 0x08, 0x00, 0x09, 0, 0, 0, 20, 0, 0, 0, 1, 0xAA});
    EXPECT_TRUE(host.received.empty());
}

// Before the key every message comes in clear. Once the service's cipher is
// set it enciphers all it sends but the connect answer, which may come again:
// a message in clear of any other kind, or one whose header cannot be read,
// is not the service's.
TEST_F(PacketLayer, ServerMessagesAreDecipheredByTheirFlagsByteAndComeInClearOnlyBeforeTheKey)
{
    const Bytes logonAnswer = Message(101), connectAnswer = Message(203);
    auto clear = [](Bytes message) {
        message[0] = 0x00;
        return message;
    };
    auto hear = [&](Bytes message) {
        host.received.clear();
        layer->OnServerMessage(message.data(), int(message.size()));
        return host.received.size() == 1 ? host.received[0].data : Bytes();
    };
    EXPECT_EQ(hear(clear(logonAnswer)), clear(logonAnswer));
    EXPECT_EQ(hear(Bytes{0x00, 0x61}), (Bytes{0x00, 0x61}));

    layer->SetServerCipher(FakeCipher());
    Bytes enciphered = {0x01, uint8_t(0x61 ^ CPacketHostDouble::PacketKey(0)),
                        uint8_t(0x62 ^ CPacketHostDouble::PacketKey(1))};
    EXPECT_EQ(hear(enciphered), (Bytes{0x01, 0x61, 0x62}));
    EXPECT_EQ(hear(clear(connectAnswer)), clear(connectAnswer));
    EXPECT_TRUE(hear(clear(logonAnswer)).empty());
    EXPECT_TRUE(hear(Bytes{0x00, 0x61}).empty());
    Bytes none = {0x00};
    layer->OnServerMessage(none.data(), 0);
    EXPECT_TRUE(host.received.empty());
}

TEST(SipProbe, NumbersOfAnAnswerAndDottedAddresses)
{
    uint32_t v = 0;
    EXPECT_TRUE(ExtractNumber("CALL-ID: 42\r\n", "CALL-ID:", v));
    EXPECT_EQ(v, 42u);
    EXPECT_FALSE(ExtractNumber("CALL-ID: 42", "CALL-ID:", v)); // nothing after the digits
    EXPECT_FALSE(ExtractNumber("CSEQ: X", "CSEQ:", v));
    EXPECT_FALSE(ExtractNumber("RPORT=4294967296;", "RPORT=", v)); // past 32 bits
    EXPECT_TRUE(ExtractNumber("RPORT=4294967295;", "RPORT=", v));
    EXPECT_EQ(v, 4294967295u);
    EXPECT_TRUE(ExtractNumber("M=AUDIO 7078 RTP", "M=AUDIO", v));
    EXPECT_EQ(v, 7078u);

    uint32_t a = 0;
    EXPECT_TRUE(ParseDottedAddress("10.1.2.255", a));
    EXPECT_EQ(DottedAddress(a), "10.1.2.255");
    for (const char* bad : {"", "1.2.3", "1.2.3.4.", "256.1.1.1", "1.2.3.4 ", "a.b.c.d", "1..2.3"})
        EXPECT_FALSE(ParseDottedAddress(bad, a)) << bad;
}

} // namespace
