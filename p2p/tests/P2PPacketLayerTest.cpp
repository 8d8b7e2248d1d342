// The connection table and the packets of the P2P interface, against a
// recording double of its owner: slot numbering, the session starts, the
// media forms byte for byte, keep-alives and probes. Whom a slot hears is
// in P2PPacketSourcesTest.cpp.
#include "p2p/tests/PacketLayerFixture.h"

namespace {

using namespace packet_layer_tests;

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

    // State 0 from the peer: learn nothing, and answer with state 1 in the
    // slot's next round, not at once: anyone may send it, and it would draw a
    // probe to every address the peer named.
    host.sent.clear();
    const TP2PAddress from = MakeP2PAddress(Ip(10, 0, 0, 2), 5004);
    Feed({uint8_t(0x80 | slot), 0}, from);
    EXPECT_FALSE(CP2PPacketLayer::Entry(slot)->PeerAddressKnown);
    EXPECT_TRUE(host.sent.empty());
    layer->OnSlotTimer(CP2PPacketLayer::kTimerProbe, slot);
    ASSERT_EQ(host.sent.size(), 4u);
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
        host.received.clear();
        Feed(Rtp(slot, sequence, timestamp, keyAt));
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
