// Whom a slot of the packet layer hears: short and foreign packets, other
// sources than the settled peer, the keyed probes that alone teach a keyed
// slot an address, and what an enciphered link takes.
#include "p2p/tests/PacketLayerFixture.h"

namespace {

using namespace packet_layer_tests;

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
// a frame's worth of media, probes of every state without the key, with a
// wrong tag, and one of our own sent back. Nothing of the call changes,
// while the probes still run or after: path, reply address, receive
// position, delivered messages; each source only draws one challenge, our
// keyed probe of state 0 in a round of its own that echoes no round of the
// peer's.
TEST_F(PacketLayer, NoOtherSourceMovesAKeyedCallUntilItProvesToBeThePeer)
{
    host.localAddress = Ip(192, 168, 1, 9);
    const int slot = DirectSlot(Peer({0, 0, 1, 0}), FakeCipher());
    const uint32_t ownToken = CP2PPacketLayer::Entry(slot)->ProbeToken;
    const uint8_t head = uint8_t(0x80 | slot);
    host.receivePosition = 1600;
    Bytes wrongTag = KeyedProbe(head, 1, kPeerToken, peerRound + 1, OwnRound());
    wrongTag.back() ^= 1;
    const std::vector<Bytes> attempts = {
        {uint8_t(slot), 0x52, 0x00, 0x01, 0x00, 0x09},
        Rtp(slot, 1600 + 1499 * 2),
        FramePacket(slot),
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
            EXPECT_TRUE(IsChallenge(slot, host.sent[0]));
            EXPECT_NE(OwnRound(), lastChallenge);
            lastChallenge = OwnRound();
            Advance(CP2PPacketLayer::kChallengeHoldOffMs);
            // The peer's next packet is heard as ever.
            Feed(Rtp(slot, position));
            ASSERT_EQ(host.received.size(), 1u);
            EXPECT_EQ(host.received[0].data, (Bytes{0xA1, 0xA2}));
            host.received.clear();
        }
    }
}

// The peer, sending from another address than its path (loopback, once it
// settled on ours; or a new port), is heard there only once it answers there
// a challenge that went there: its wake-up and its answers to rounds that
// went to the path prove nothing there. Its answer to the challenge, of any
// state, moves the path there; the proven path it leaves is heard for a
// moment more, for what was on its way, but only the path moves the receive
// stream and is where the reliable layer answers, and then it is forgotten.
TEST_F(PacketLayer, APeerIsHeardElsewhereOnlyByAnsweringThereTheChallengeThatWentThere)
{
    const int slot = DirectSlot(Peer({0, 0, 1, 0}), FakeCipher());
    const uint8_t head = uint8_t(0x80 | slot);
    layer->StartSlotTimer(slot);
    host.receivePosition = 1600;
    const TP2PAddress loopback = MakeP2PAddress(Ip(127, 0, 0, 1), 6000);
    TP2PAddress path{};
    auto challenge = [&](const TP2PAddress& at) {
        Advance(CP2PPacketLayer::kChallengeHoldOffMs);
        host.sent.clear();
        host.received.clear();
        Feed(FramePacket(slot), at);
        EXPECT_TRUE(host.received.empty());
        EXPECT_EQ(host.sent.size(), 1u);
        if (host.sent.empty())
            return uint32_t(0);
        EXPECT_TRUE(SameEndpoint(host.sent[0].to, at));
        EXPECT_TRUE(IsChallenge(slot, host.sent[0]));
        return OwnRound();
    };
    // Our keep-alive on the path, in a round that went there.
    layer->OnSlotTimer(CP2PPacketLayer::kTimerProbe, slot);
    const uint32_t onPath = OwnRound();
    const uint32_t asked = challenge(loopback);

    // Its wake-up from there, whichever round it echoes, is not answered
    // there nor anywhere, and makes loopback no address of the peer's.
    for (const uint32_t echo : {asked, onPath}) {
        host.sent.clear();
        Feed(KeyedProbe(head, 0, kPeerToken, ++peerRound, echo), loopback);
        EXPECT_TRUE(host.sent.empty());
        EXPECT_FALSE(CP2PPacketLayer::Entry(slot)->OtherAddressKnown);
        Feed(Rtp(slot, host.receivePosition), loopback);
        EXPECT_TRUE(host.received.empty());
    }
    // Its answers, of every state, to the round that went to the path.
    for (const uint8_t state : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
        SCOPED_TRACE(int(state));
        layer->OnSlotTimer(CP2PPacketLayer::kTimerProbe, slot);
        const uint32_t round = OwnRound();
        Advance(CP2PPacketLayer::kChallengeHoldOffMs);
        host.sent.clear();
        Feed(KeyedProbe(head, state, kPeerToken, ++peerRound, round), loopback);
        ASSERT_TRUE(layer->GetPeerAddress(slot, path));
        EXPECT_TRUE(SameEndpoint(path, PeerAddress()));
        EXPECT_TRUE(host.retargeted.empty());
        EXPECT_FALSE(CP2PPacketLayer::Entry(slot)->OtherAddressKnown);
        ASSERT_EQ(host.sent.size(), 1u); // it is asked there
        EXPECT_TRUE(SameEndpoint(host.sent[0].to, loopback));
        EXPECT_TRUE(IsChallenge(slot, host.sent[0]));
    }
    // Its answer to the challenge that went there moves the path there.
    const uint32_t there = OwnRound();
    host.sent.clear();
    Feed(KeyedProbe(head, 1, kPeerToken, ++peerRound, there), loopback);
    ASSERT_TRUE(layer->GetPeerAddress(slot, path));
    EXPECT_TRUE(SameEndpoint(path, loopback));
    ASSERT_EQ(host.retargeted.size(), 1u);
    EXPECT_EQ(host.retargeted[0].first, slot);
    EXPECT_TRUE(SameEndpoint(host.retargeted[0].second, loopback));
    ASSERT_FALSE(host.sent.empty()); // the handshake's answer, there
    EXPECT_TRUE(SameEndpoint(host.sent[0].to, loopback));
    EXPECT_EQ(host.sent[0].bytes, Ours(slot, 2, OwnRound(), peerRound));
    host.received.clear();
    Feed(Rtp(slot, host.receivePosition), loopback);
    EXPECT_EQ(host.received.size(), 1u);

    // The public endpoint it leaves, a path it proved, is heard a moment
    // more: its messages reach the reliable layer, which answers the path.
    // Its positioned packets, one frame on or a run that would take the
    // stream 1,501 frames on, move nothing and draw a challenge.
    host.sar.clear();
    Feed({uint8_t(slot), 0x52, 0x00, 0x01, 0x00, 0x09}, PeerAddress());
    ASSERT_EQ(host.sar.size(), 1u);
    EXPECT_TRUE(SameEndpoint(host.sar[0].to, loopback));
    host.received.clear();
    host.sent.clear();
    const uint32_t position = host.receivePosition;
    for (const uint32_t frames : {0u, 1u, 1499u, 1500u})
        Feed(Rtp(slot, position + frames * 2), PeerAddress());
    EXPECT_TRUE(host.received.empty());
    EXPECT_EQ(host.receivePosition, position);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_TRUE(SameEndpoint(host.sent[0].to, PeerAddress()));
    EXPECT_TRUE(IsChallenge(slot, host.sent[0]));
    // The same run from the path is taken, as one frame more after the jump.
    Feed(Rtp(slot, position + 1499 * 2), loopback);
    Feed(Rtp(slot, position + 1500 * 2), loopback);
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_EQ(host.receivePosition, position + 1501 * 2);

    // Its keep-alive from a third address, answering the challenge that went
    // there, moves the path there too.
    const TP2PAddress third = MakeP2PAddress(Ip(192, 168, 1, 9), 6000);
    const uint32_t atThird = challenge(third);
    Feed(KeyedProbe(head, 3, kPeerToken, ++peerRound, atThird), third);
    ASSERT_TRUE(layer->GetPeerAddress(slot, path));
    EXPECT_TRUE(SameEndpoint(path, third));
    host.sar.clear();
    Feed({uint8_t(slot), 0x52, 0x00, 0x01, 0x00, 0x0A}, third);
    ASSERT_EQ(host.sar.size(), 1u);
    EXPECT_TRUE(SameEndpoint(host.sar[0].to, third));
    // Once the moment is over, the paths it left are strangers'.
    Advance(CP2PPacketLayer::kLeftPathGraceMs);
    host.sar.clear();
    host.received.clear();
    for (const TP2PAddress& left : {loopback, PeerAddress()}) {
        Feed({uint8_t(slot), 0x52, 0x00, 0x01, 0x00, 0x0B}, left);
        Feed(FramePacket(slot), left);
    }
    EXPECT_TRUE(host.sar.empty());
    EXPECT_TRUE(host.received.empty());
}

// A stranger that names a slot draws that side's challenge. It cannot make
// a probe (the tag takes the key), but it can send a challenge it drew on
// to the other side unchanged, as though the probe came from it: one way,
// the peer's challenge to it, even one that echoes our newest round as a
// probe of the peer's may; both ways, our challenge, which must carry no
// round of the peer's, and then the peer's, which echoes the round of ours
// that it got. Neither makes the stranger heard, while the probes run, with
// keep-alives and once media flow: nothing it sends then reaches the call,
// the reliable layer or the receive position, and the path stays.
TEST_F(PacketLayer, AStrangerRelayingTheKeyedChallengesIsNotHeard)
{
    enum class Stage
    {
        Handshake,
        KeepAlives,
        MediaFlow,
    };
    const TP2PAddress stranger = MakeP2PAddress(Ip(6, 6, 6, 6), 666);
    for (const Stage stage : {Stage::Handshake, Stage::KeepAlives, Stage::MediaFlow}) {
        for (const bool bothWays : {false, true}) {
            SCOPED_TRACE(std::to_string(int(stage)) + (bothWays ? ", both ways" : ", one way"));
            layer.reset();
            host = CPacketHostDouble();
            layer = std::make_unique<CP2PPacketLayer>(host);
            layer->Timers().Attach(
                timers, [](uintptr_t) {}, 0);
            const int slot = DirectSlot(Peer({0, 0, 1, 0}), FakeCipher());
            const uint8_t head = uint8_t(0x80 | slot);
            if (stage != Stage::Handshake)
                layer->StartSlotTimer(slot);
            if (stage == Stage::MediaFlow)
                Frame(1, {0x11}, slot);
            if (stage != Stage::MediaFlow)
                layer->OnSlotTimer(CP2PPacketLayer::kTimerProbe, slot); // a round open
            const uint32_t newest = OwnRound();
            host.receivePosition = 1600;
            Bytes relayed;
            if (!bothWays) {
                relayed = KeyedProbe(head, 0, kPeerToken, ++peerRound, newest);
            } else {
                host.sent.clear();
                Feed(FramePacket(slot), stranger);
                ASSERT_EQ(host.sent.size(), 1u);
                EXPECT_TRUE(SameEndpoint(host.sent[0].to, stranger));
                EXPECT_TRUE(IsChallenge(slot, host.sent[0]));
                relayed = KeyedProbe(head, 0, kPeerToken, ++peerRound, OwnRound());
            }
            host.sent.clear();
            Feed(relayed, stranger);
            for (const TSent& sent : host.sent)
                EXPECT_FALSE(SameEndpoint(sent.to, stranger) && !IsChallenge(slot, sent));
            EXPECT_FALSE(CP2PPacketLayer::Entry(slot)->OtherAddressKnown);

            host.received.clear();
            host.sar.clear();
            const std::vector<Bytes> sends = {
                {uint8_t(0x40 | slot), 0x00, 0x02, 0xBB},
                {uint8_t(slot), 0x52, 0x00, 0x01, 0x00, 0x09},
                Rtp(slot, 1600),
                Rtp(slot, 1600 + 1499 * 2),
                Rtp(slot, 1600 + 1500 * 2),
            };
            for (const Bytes& p : sends)
                Feed(p, stranger);
            EXPECT_TRUE(host.received.empty());
            EXPECT_TRUE(host.sar.empty());
            EXPECT_EQ(host.receivePosition, 1600u);
            TP2PAddress path{};
            ASSERT_TRUE(layer->GetPeerAddress(slot, path));
            EXPECT_TRUE(SameEndpoint(path, PeerAddress()));
            EXPECT_TRUE(host.retargeted.empty());
        }
    }
}

// What a third host can send a keyed direct slot with what it heard of the
// peer, or without it: the peer's genuine answer or keep-alive sent again
// (while the handshake runs, or once media flow), its second answer to a
// round already answered, its answer to a round that is over, and, before
// the peer is known, probes in the short form or of another length and a
// reliable-layer packet. None changes anything: path, reply address, receive
// position, delivered messages; a probe with the key draws only a challenge
// to the third host (and, before the peer is known, the probes to the
// addresses the peer named), and the peer's own next answer is still taken.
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
        Twice,        // the peer's second answer to the round it answered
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
        {"a second answer to an answered round", Stage::Handshake, Send::Twice, {}},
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
        Bytes answer, keepAlive, late, twice;
        if (row.stage == Stage::PeerUnknown) {
            const uint32_t over = OwnRound();
            for (uint32_t i = 0; i < CP2PPacketLayer::kProbeRounds; ++i)
                layer->OnSlotTimer(CP2PPacketLayer::kTimerProbe, slot);
            late = KeyedProbe(uint8_t(0x80 | slot), 1, kPeerToken, ++peerRound, over);
        } else {
            const uint32_t answered = OwnRound();
            answer = Answer(slot, 1);
            Feed(answer);
            twice = KeyedProbe(uint8_t(0x80 | slot), 1, kPeerToken, ++peerRound, answered);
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
        case Send::Twice:
            packet = twice;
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
        const bool keyed = row.send != Send::Raw && row.send != Send::Reliable;
        int challenges = 0;
        for (const TSent& sent : host.sent) {
            if (SameEndpoint(sent.to, third)) {
                EXPECT_TRUE(IsChallenge(slot, sent));
                ++challenges;
            }
        }
        EXPECT_EQ(challenges, keyed ? 1 : 0);
        EXPECT_EQ(host.sent.empty(), !keyed);
        if (!known) {
            Feed(next);
            EXPECT_TRUE(layer->GetPeerAddress(slot, after) && SameEndpoint(after, PeerAddress()));
        }
    }
}

// An answer that cannot teach a slot that does not know its peer: one to a
// probe that came before the peer's key, which echoes no round, and one from
// an address that the round it echoes did not go to (two programs on one
// host, each reaching the other on an address the other's answers do not
// come from). The slot challenges the address the answer came from at
// once, and asks again (state 1, not the 2 that says it learnt) at the
// addresses the peer named with its next round; the answer to the challenge
// from there teaches that address.
TEST_F(PacketLayer, AKeyedSlotAsksAgainWhenAnAnswerCannotTeachIt)
{
    const TP2PAddress loopback = MakeP2PAddress(Ip(127, 0, 0, 1), 5000);
    for (const uint8_t state : {uint8_t(1), uint8_t(2)}) {
        for (const bool elsewhere : {false, true}) {
            SCOPED_TRACE(std::to_string(state) + (elsewhere ? ", from elsewhere" : ", no round"));
            layer.reset();
            layer = std::make_unique<CP2PPacketLayer>(host);
            host.sent.clear();
            int slot = -1;
            TMediaRecord local{};
            ASSERT_EQ(CP2PPacketLayer::kStartReady,
                      layer->StartOutboundP2PSession(&object, slot, local, 0, -1));
            ASSERT_TRUE(layer->ConnectP2PSession(slot, Peer({1, 0, 0, 0}), FakeCipher(), 0, nullptr));
            const TP2PAddress from = elsewhere ? loopback : PeerAddress();
            const uint32_t echo = elsewhere ? OwnRound() : 0;
            host.sent.clear();
            Feed(KeyedProbe(uint8_t(0x80 | slot), state, kPeerToken, ++peerRound, echo), from);
            EXPECT_FALSE(CP2PPacketLayer::Entry(slot)->PeerAddressKnown);
            ASSERT_EQ(host.sent.size(), 1u);
            EXPECT_TRUE(SameEndpoint(host.sent[0].to, from));
            EXPECT_TRUE(IsChallenge(slot, host.sent[0]));
            const uint32_t challenge = OwnRound();
            host.sent.clear();
            layer->OnSlotTimer(CP2PPacketLayer::kTimerProbe, slot);
            ASSERT_EQ(host.sent.size(), 2u); // the private and the public address
            for (const TSent& sent : host.sent)
                EXPECT_EQ(sent.bytes[1], 1);
            Feed(KeyedProbe(uint8_t(0x80 | slot), 2, kPeerToken, ++peerRound, challenge), from);
            TP2PAddress learnt{};
            ASSERT_TRUE(layer->GetPeerAddress(slot, learnt));
            EXPECT_TRUE(SameEndpoint(learnt, from));
        }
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

} // namespace
