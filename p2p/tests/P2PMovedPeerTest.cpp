// A keyed call whose peer moves to a new port while strangers send packets
// naming its slot: the slot follows the peer within a second whatever they
// send, forgets the path it left, and answers no stranger with more packets
// or bytes than the stranger sent. Time here is the fixture's clock, moved a
// millisecond at a time.
#include "p2p/tests/PacketLayerFixture.h"

#include <cstdio>
#include <map>

namespace {

using namespace packet_layer_tests;

// A compact frame of the peer's, as long as a Speex frame and its header.
Bytes CompactFrame(int slot, uint16_t label)
{
    Bytes p(41, 0x3C);
    p[0] = uint8_t(0x40 | slot);
    p[1] = uint8_t(label >> 8);
    p[2] = uint8_t(label);
    return p;
}

class MovedPeer : public PacketLayer
{
protected:
    enum class Stranger
    {
        OneAddress,
        SixtyFourAddresses,
        NewAddressEachPacket,
    };
    enum class PeerSends
    {
        Media,      // a frame every 20 ms
        KeepAlives, // its keyed keep-alive every second
    };

    static TP2PAddress StrangerAddress(Stranger kind, uint32_t packet)
    {
        switch (kind) {
        case Stranger::OneAddress:
            return MakeP2PAddress(Ip(6, 6, 6, 6), 666);
        case Stranger::SixtyFourAddresses:
            return MakeP2PAddress(Ip(6, 6, 6, 6), 1000 + packet % 64);
        case Stranger::NewAddressEachPacket:
            break;
        }
        return MakeP2PAddress(Ip(6, 6, uint8_t(packet >> 16), uint8_t(packet >> 8)), 1000 + (packet & 0xFF));
    }
    static TP2PAddress NewPort() { return MakeP2PAddress(Ip(10, 0, 0, 2), 5999); }

    // What the slot sent to strangers and got from them, per second.
    struct TSecond
    {
        uint32_t packetsIn = 0, bytesIn = 0, packetsOut = 0, bytesOut = 0;
    };

    // The call runs with media (or keep-alives) while the stranger sends
    // 2,000 packets a second of strangerBytes each; after a second the peer
    // sends from a new port, and answers there every challenge that reaches
    // it, a millisecond later, as the peer's slot does: with its keyed probe
    // of state 1 echoing the challenge's round. The time from its first
    // packet there until the slot's path is there; -1 when it never was
    // within four seconds.
    int Run(Stranger stranger, size_t strangerBytes, PeerSends peerSends, std::map<int, TSecond>& seconds)
    {
        const int slot = DirectSlot(Peer({1, 0, 0, 0}), FakeCipher());
        const uint8_t head = uint8_t(0x80 | slot);
        layer->StartSlotTimer(slot);
        if (peerSends == PeerSends::Media)
            Frame(1, Bytes(38, 0x11), slot);
        constexpr int kMoveAt = 1000;
        uint32_t packet = 0;
        uint16_t label = 0;
        std::vector<Bytes> answers; // the peer's answers under way
        uint32_t heard = 0;         // the newest round of ours the peer heard
        int followedAt = -1;
        for (int ms = 0; ms < kMoveAt + 4000 && followedAt < 0; ++ms) {
            Advance(1);
            RunDueTimers();
            for (const Bytes& answer : answers)
                Feed(answer, NewPort());
            answers.clear();
            TSecond& second = seconds[ms / 1000];
            for (int i = 0; i < 2; ++i) {
                Bytes p(strangerBytes, 0x00);
                p[0] = uint8_t(0x40 | slot);
                Feed(p, StrangerAddress(stranger, packet++));
                ++second.packetsIn;
                second.bytesIn += uint32_t(p.size());
            }
            const bool moved = ms >= kMoveAt;
            const int since = ms - kMoveAt;
            if (peerSends == PeerSends::Media && ms % 20 == 0)
                Feed(CompactFrame(slot, ++label), moved ? NewPort() : PeerAddress());
            if (peerSends == PeerSends::KeepAlives && moved && since % 1000 == 0)
                Feed(KeyedProbe(head, 3, kPeerToken, ++peerRound, heard), NewPort());
            for (const TSent& sent : host.sent) {
                const bool probe = sent.bytes.size() == CP2PPacketLayer::kKeyedProbeBytes;
                if (SameEndpoint(sent.to, NewPort())) {
                    if (probe && sent.bytes[1] == 0)
                        answers.push_back(KeyedProbe(head, 1, kPeerToken, ++peerRound, Word(sent.bytes, 6)));
                } else if (SameEndpoint(sent.to, PeerAddress())) {
                    if (probe && !moved)
                        heard = Word(sent.bytes, 6);
                } else {
                    ++second.packetsOut;
                    second.bytesOut += uint32_t(sent.bytes.size());
                }
            }
            host.sent.clear();
            TP2PAddress path{};
            if (moved && layer->GetPeerAddress(slot, path) && SameEndpoint(path, NewPort()))
                followedAt = since;
        }
        // Followed, it hears the peer's frames there.
        if (followedAt >= 0 && peerSends == PeerSends::Media) {
            host.received.clear();
            Feed(CompactFrame(slot, ++label), NewPort());
            EXPECT_EQ(host.received.size(), 1u);
        }
        return followedAt;
    }
};

// Whatever the stranger sends, from one address or many, in one-byte
// packets or frames: the moved peer is followed within a second, and in each
// second the slot sends strangers no more packets nor bytes than they sent.
TEST_F(MovedPeer, IsFollowedWhileAStrangerSendsTwoThousandPacketsASecond)
{
    struct Row
    {
        const char* what;
        Stranger stranger;
        size_t bytes;
    };
    const Row rows[] = {
        {"one address, one-byte packets", Stranger::OneAddress, 1},
        {"one address, frames", Stranger::OneAddress, 41},
        {"64 addresses, one-byte packets", Stranger::SixtyFourAddresses, 1},
        {"64 addresses, frames", Stranger::SixtyFourAddresses, 41},
        {"a new address each packet, one-byte packets", Stranger::NewAddressEachPacket, 1},
        {"a new address each packet, frames", Stranger::NewAddressEachPacket, 41},
    };
    for (const Row& row : rows) {
        for (const PeerSends peerSends : {PeerSends::Media, PeerSends::KeepAlives}) {
            const char* sends = peerSends == PeerSends::Media ? "media" : "keep-alives";
            SCOPED_TRACE(std::string(row.what) + ", the peer sends " + sends);
            layer.reset();
            host = CPacketHostDouble();
            layer = std::make_unique<CP2PPacketLayer>(host);
            layer->Timers().Attach(
                timers, [](uintptr_t) {}, 0);
            std::map<int, TSecond> seconds;
            const int followed = Run(row.stranger, row.bytes, peerSends, seconds);
            EXPECT_GE(followed, 0);
            EXPECT_LE(followed, 1000);
            TSecond all;
            for (const auto& [index, second] : seconds) {
                EXPECT_LE(second.packetsOut, second.packetsIn) << "second " << index;
                EXPECT_LE(second.bytesOut, second.bytesIn) << "second " << index;
                all.bytesIn += second.bytesIn;
                all.bytesOut += second.bytesOut;
            }
            std::printf("[ figures ] %s, the peer sends %s: followed after %d ms; to strangers %.3f bytes "
                        "per byte\n",
                        row.what, sends, followed, all.bytesIn ? double(all.bytesOut) / all.bytesIn : 0.0);
        }
    }
}

// The peer logs on again and its old port is closed; the port's next user
// sends what the call's link carries: compact frames, which decipher to
// noise that the call would play, and reliable-layer packets. Once the new
// path is proven, the old one is heard only for what was on its way from
// there, and then not at all.
TEST_F(MovedPeer, ThePathItLeftIsForgottenOnceTheNewOneIsProven)
{
    const int slot = DirectSlot(Peer({1, 0, 0, 0}), FakeCipher());
    const uint8_t head = uint8_t(0x80 | slot);
    Frame(1, Bytes(38, 0x11), slot);
    host.sent.clear();
    Feed(CompactFrame(slot, 1), NewPort());
    ASSERT_EQ(host.sent.size(), 1u);
    Feed(KeyedProbe(head, 1, kPeerToken, ++peerRound, Word(host.sent[0].bytes, 6)), NewPort());
    TP2PAddress path{};
    ASSERT_TRUE(layer->GetPeerAddress(slot, path));
    ASSERT_TRUE(SameEndpoint(path, NewPort()));

    // A frame that left the old port before the move.
    Advance(50);
    host.received.clear();
    Feed(CompactFrame(slot, 2), PeerAddress());
    EXPECT_EQ(host.received.size(), 1u);

    Advance(CP2PPacketLayer::kLeftPathGraceMs);
    host.received.clear();
    host.sar.clear();
    host.sent.clear();
    for (uint16_t label = 100; label < 105; ++label)
        Feed(CompactFrame(slot, label), PeerAddress());
    Feed({uint8_t(slot), 0x52, 0x00, 0x01, 0x00, 0x09}, PeerAddress());
    EXPECT_TRUE(host.received.empty());
    EXPECT_TRUE(host.sar.empty());
    ASSERT_TRUE(layer->GetPeerAddress(slot, path));
    EXPECT_TRUE(SameEndpoint(path, NewPort()));
    // It is asked to prove itself there, as any stranger is.
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(host.sent[0].to, PeerAddress()));
    EXPECT_TRUE(IsChallenge(slot, host.sent[0]));
    // The peer goes on from its new port.
    host.received.clear();
    Feed(CompactFrame(slot, 3), NewPort());
    EXPECT_EQ(host.received.size(), 1u);
}

// The peer's answer may wait in the receive queue behind a flood: it still
// counts seconds later, but not once its challenge is over, when it draws
// another.
TEST_F(MovedPeer, AnAnswerHeldUpBehindAFloodStillCounts)
{
    for (const uint32_t late : {0u, 6000u, 9000u}) {
        SCOPED_TRACE(late);
        layer.reset();
        host = CPacketHostDouble();
        layer = std::make_unique<CP2PPacketLayer>(host);
        layer->Timers().Attach(
            timers, [](uintptr_t) {}, 0);
        const int slot = DirectSlot(Peer({1, 0, 0, 0}), FakeCipher());
        Frame(1, Bytes(38, 0x11), slot);
        host.sent.clear();
        Feed(CompactFrame(slot, 1), NewPort());
        ASSERT_EQ(host.sent.size(), 1u);
        const Bytes answer =
            KeyedProbe(uint8_t(0x80 | slot), 1, kPeerToken, ++peerRound, Word(host.sent[0].bytes, 6));
        Advance(late);
        host.sent.clear();
        Feed(answer, NewPort());
        TP2PAddress path{};
        ASSERT_TRUE(layer->GetPeerAddress(slot, path));
        const bool counts = late < 7000;
        EXPECT_EQ(SameEndpoint(path, NewPort()), counts);
        if (!counts) {
            ASSERT_EQ(host.sent.size(), 1u);
            EXPECT_TRUE(IsChallenge(slot, host.sent[0]));
        }
    }
}

// A probe of the peer's that a stranger drew (a challenge, or a wake-up)
// sent to the slot again and again from the stranger's address: while the
// slot still looks for its peer at 201 named addresses (its own port and
// 200 predicted ones), while it probes its path, with keep-alives and once
// media flow. The slot sends nothing for it at once, neither to its path nor
// to the named addresses nor to the stranger; the named addresses hear the
// slot's next round on its own schedule, once.
TEST_F(MovedPeer, AProbeSentAgainFromElsewhereDrawsNothing)
{
    enum class Stage
    {
        LooksForItsPeer,
        Probes,
        KeepAlives,
        MediaFlow,
    };
    const TP2PAddress stranger = MakeP2PAddress(Ip(6, 6, 6, 6), 666);
    for (const Stage stage : {Stage::LooksForItsPeer, Stage::Probes, Stage::KeepAlives, Stage::MediaFlow}) {
        SCOPED_TRACE(int(stage));
        layer.reset();
        host = CPacketHostDouble();
        layer = std::make_unique<CP2PPacketLayer>(host);
        layer->Timers().Attach(
            timers, [](uintptr_t) {}, 0);
        TMediaRecord peer = Peer({1, 0, 0, 0});
        int slot = -1;
        if (stage == Stage::LooksForItsPeer) {
            peer.PunchMethod = 3;
            peer.PredictionCount = 200;
            peer.PredictionStep = 1;
            TMediaRecord local{};
            ASSERT_EQ(CP2PPacketLayer::kStartReady,
                      layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
            ASSERT_TRUE(layer->ConnectP2PSession(slot, peer, FakeCipher(), 0, nullptr));
            EXPECT_EQ(host.sent.size(), 201u);
        } else {
            slot = DirectSlot(peer, FakeCipher());
        }
        if (stage == Stage::KeepAlives || stage == Stage::MediaFlow)
            layer->StartSlotTimer(slot);
        if (stage == Stage::MediaFlow)
            Frame(1, Bytes(38, 0x11), slot);
        const uint8_t head = uint8_t(0x80 | slot);
        const Bytes drawn[] = {
            KeyedProbe(head, 0, kPeerToken, peerRound + 1, 0),          // a challenge
            KeyedProbe(head, 0, kPeerToken, peerRound + 2, OwnRound()), // a wake-up
        };
        host.sent.clear();
        for (const Bytes& probe : drawn)
            for (int i = 0; i < 1000; ++i)
                Feed(probe, stranger);
        EXPECT_TRUE(host.sent.empty()) << host.sent.size() << " sent";
        if (stage == Stage::LooksForItsPeer) {
            RunDueTimers();
            EXPECT_TRUE(host.sent.empty());
            Advance(CP2PPacketLayer::kProbeIntervalMs);
            RunDueTimers();
            EXPECT_EQ(host.sent.size(), 201u);
        }
    }
}

} // namespace
