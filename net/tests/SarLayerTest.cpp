// The reliable message layer, driven through its call-backs with the clock
// injected: packet shapes on the wire, acknowledgements, the window, the Reset
// handshake, closing, the receiver's rules, and two layers back to back over a
// seeded lossy carrier.
#include "net/SarLayer.h"

#include "tables/SegmentMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Bits of the first header byte, joined with OR. F marks a packet whose message goes on in the
// next one, C the packet that ends a message; R, RA and V2 are added to these or to
// acknowledgements.
constexpr uint8_t F = CSarLayer::eFragment;
constexpr uint8_t C = CSarLayer::eCompleteData;
constexpr uint8_t DA = CSarLayer::eDataAck;
constexpr uint8_t GA = CSarLayer::eGroupAck;
constexpr uint8_t R = CSarLayer::eReset;
constexpr uint8_t RA = CSarLayer::eResetAck;
constexpr uint8_t V2 = CSarLayer::eV2;

// Ids travel with the high byte first, whatever the machine's own order.
uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Gives the same bytes again for the same length and seed, so a test can rebuild expected data
// instead of storing it. The multiplications wrap at 32 bits on purpose.
Bytes Pattern(size_t length, uint32_t seed)
{
    Bytes b(length);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : b) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        byte = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

// What a receiver hands on for a message: a V2 message short enough for one
// padded packet arrives with the padding (the wire cannot tell it apart).
Bytes ExpectedDelivery(const Bytes& message, uint32_t offset, uint32_t maxPacket, bool v2)
{
    Bytes out = message;
    // The full packet size, prefix and header included. One byte behind a prefix of 3 and a header
    // of 5 makes 9, less than the 18 of a V2 packet, so the message arrives as 18 - 3 - 5 = 10
    // bytes.
    const uint32_t total = static_cast<uint32_t>(message.size()) + offset + CSarLayer::kHeaderSize;
    if (v2 && total <= maxPacket && total < CSarLayer::kV2MinPacket)
        out.resize(CSarLayer::kV2MinPacket - offset - CSarLayer::kHeaderSize, 0);
    return out;
}

// One layer with everything it emits captured.
struct Probe
{
    struct Sent
    {
        uint64_t connection;
        Bytes bytes;
        // The header starts behind the carrier's prefix: one byte of flags, two of MesId, two of
        // AckId. An unpadded acknowledgement ends after MesId, so AckId must not be read from one.
        uint8_t Flags(uint32_t offset) const { return bytes[offset]; }
        uint16_t MesId(uint32_t offset) const { return Get16(&bytes[offset + 1]); }
        uint16_t AckId(uint32_t offset) const { return Get16(&bytes[offset + 3]); }
    };
    struct Delivered
    {
        uint64_t connection;
        // The value given to OnTransportRx with the packet, handed through to the delivery; Rx
        // passes 77.
        uintptr_t arg;
        Bytes bytes;
        // Set on the first message of a new sequence, which tells the owner that the peer has
        // started over.
        bool first;
    };

    CSarLayer layer;
    // Moves only when a test changes it, so repetitions become due at exact times.
    uint32_t now = 1000;
    uint32_t offset;
    std::vector<Sent> sent;
    std::vector<Delivered> delivered;
    std::vector<std::pair<uint64_t, int>> events;

    explicit Probe(uint32_t headerOffset = 3, uint32_t maxPacket = 534, uint32_t retrans = 5000,
                   uint32_t maxRetrans = 5, uint32_t window = 200)
        : offset(headerOffset)
    {
        // The layer keeps this pointer for the clock and the call-backs, so a Probe must stay
        // where it was built and not be copied.
        layer.SetClock([](void* c) { return static_cast<Probe*>(c)->now; }, this);
        layer.Init(nullptr, this, &OnTransmit, &OnEvent, &OnDeliver, maxPacket, retrans, maxRetrans, window,
                   headerOffset);
    }

    static void OnTransmit(void* user, uint64_t connection, uint8_t* packet, uint32_t length)
    {
        // Copies the packet, so the record holds whatever the layer later does with its own
        // buffer.
        static_cast<Probe*>(user)->sent.push_back({connection, Bytes(packet, packet + length)});
    }
    static void OnEvent(void* user, uint64_t connection, int reason)
    {
        static_cast<Probe*>(user)->events.push_back({connection, reason});
    }
    static void OnDeliver(void* user, uint64_t connection, uintptr_t arg, const uint8_t* message,
                          uint32_t length, bool first)
    {
        static_cast<Probe*>(user)->delivered.push_back(
            {connection, arg, Bytes(message, message + length), first});
    }

    bool Send(uint64_t connection, const Bytes& message, bool restart = false)
    {
        return layer.SendMessage(connection, message.data(), static_cast<uint32_t>(message.size()), restart);
    }

    // A packet as the peer would send it, with this carrier's prefix room.
    void Rx(uint64_t connection, uint8_t flags, uint16_t mesId, uint16_t ackId, const Bytes& payload = {},
            bool shortForm = false)
    {
        // The prefix is filled with a value that makes no sense as a header, so a layer reading at
        // the wrong offset would fail.
        Bytes p(offset, 0xEE);
        p.push_back(flags);
        p.push_back(static_cast<uint8_t>(mesId >> 8));
        p.push_back(static_cast<uint8_t>(mesId));
        // The short form stops after MesId, as acknowledgements do; ackId and payload are then
        // left out.
        if (!shortForm) {
            p.push_back(static_cast<uint8_t>(ackId >> 8));
            p.push_back(static_cast<uint8_t>(ackId));
            p.insert(p.end(), payload.begin(), payload.end());
        }
        layer.OnTransportRx(connection, 77, p.data(), static_cast<uint32_t>(p.size()));
    }
    void Ack(uint64_t connection, uint8_t flags, uint16_t ackId)
    {
        // An acknowledgement names the packet it confirms in the MesId field, hence ackId in that
        // place.
        Rx(connection, flags, ackId, 0, {}, true);
    }

    // Starts connection 7 as a client and answers its Reset, leaving the
    // sent list empty.
    void Establish(uint64_t connection = 7)
    {
        // Needs a fresh Probe, since it looks at sent[0]. The one-byte message uses up MesId 1, so
        // the next packet of this connection is number 2.
        ASSERT_TRUE(Send(connection, Bytes{1}));
        ASSERT_EQ(1u, sent.size());
        // The ResetAck must carry MesId 1 and return the Reset id, which the first packet has in
        // its AckId field.
        Rx(connection, RA | V2, 1, sent[0].AckId(offset));
        sent.clear();
    }
};

// --- packets on the wire ----------------------------------------------------------

TEST(SarWire, CutsMessagesIntoPacketsOfTheConfiguredSize)
{
    struct Case
    {
        uint32_t offset;
        uint32_t length;
        bool v2;
        std::vector<uint32_t> sizes; // as handed to the carrier
        std::vector<uint8_t> flags;
    };
    // With prefix 3 and header 5 a packet of 534 has room for 526 bytes. For 527 the rest would be
    // a packet of 9; in V2 the first gives up 9 bytes, so the two become 525 and 18. With prefix
    // 0, 541 bytes leave 12 for the second packet, which makes 17, so one byte moves over.
    const Case cases[] = {
        {3, 526, true, {534}, {R | C | V2}},
        {3, 1052, true, {534, 534}, {R | F | V2, C | V2}},
        {3, 527, false, {534, 9}, {R | F, C}},
        // V2: the last packet takes bytes from the one before rather than go
        // out padded, so its receiver joins exactly 527 bytes.
        {3, 527, true, {525, 18}, {R | F | V2, C | V2}},
        {0, 529 + 12, true, {533, 18}, {R | F | V2, C | V2}},
        {3, 1, true, {18}, {R | C | V2}},
        {3, 1, false, {9}, {R | C}},
        {1, 1200, true, {534, 534, 150}, {R | F | V2, F | V2, C | V2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length << " v2 " << c.v2);
        Probe p(c.offset);
        if (!c.v2)
            p.Ack(7, DA, 0); // the peer spoke first, without V2: compatibility role
        const Bytes message = Pattern(c.length, c.length);
        ASSERT_TRUE(p.Send(7, message));
        // Packets behind the Reset go out with its answer.
        p.Rx(7, RA | (c.v2 ? V2 : 0), 1, p.sent[0].AckId(c.offset));
        ASSERT_EQ(c.sizes.size(), p.sent.size());
        Bytes joined;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const auto& s = p.sent[i];
            EXPECT_EQ(c.sizes[i], s.bytes.size());
            EXPECT_EQ(c.flags[i], s.Flags(c.offset));
            EXPECT_EQ(i + 1, s.MesId(c.offset));
            // Cuts the padding off the one-byte V2 message, which ends at 1 + 3 + 5 = 9 of its 18
            // bytes. The length test keeps the 18-byte last packets of longer messages whole, as
            // those hold real data.
            const size_t end = i + 1 == c.sizes.size() && c.sizes[i] == 18 && c.length < 18
                                   ? c.length + c.offset + 5
                                   : s.bytes.size();
            joined.insert(joined.end(), s.bytes.begin() + c.offset + 5, s.bytes.begin() + end);
        }
        EXPECT_EQ(message, joined);
    }
}

TEST(SarWire, FirstPacketCarriesResetIdAndLaterPacketsThePiggyBackAck)
{
    Probe p;
    // 600 bytes take two packets, 526 and 74 bytes of payload.
    ASSERT_TRUE(p.Send(7, Pattern(600, 1)));
    ASSERT_EQ(1u, p.sent.size()) << "the second packet waits for the ResetAck";
    const uint16_t resetId = p.sent[0].AckId(3);
    // The peer's data reaches us first: its Reset, then our ResetAck arrives.
    p.Rx(7, R | C | V2, 1, 4242, Pattern(20, 2));
    p.Rx(7, RA | V2, 1, resetId);
    ASSERT_FALSE(p.sent.empty());
    // Looks at the last packet, because the peer's Reset has drawn a ResetAck from us in between.
    const auto& second = p.sent.back();
    EXPECT_EQ(C | V2, second.Flags(3));
    EXPECT_EQ(2, second.MesId(3));
    EXPECT_EQ(1, second.AckId(3)) << "the last MesId received in sequence from the peer";

    // A second connection's Reset id follows the first's seed.
    Probe q;
    ASSERT_TRUE(q.Send(1, Bytes{1}));
    ASSERT_TRUE(q.Send(2, Bytes{1}));
    // The cast lets the comparison hold when the first id is 65535 and the next one wraps to 0.
    EXPECT_EQ(static_cast<uint16_t>(q.sent[0].AckId(3) + 1), q.sent[1].AckId(3));
}

TEST(SarWire, AcknowledgementsArePaddedOnlyWithV2)
{
    for (bool v2 : {true, false}) {
        Probe p;
        p.Rx(9, R | C | (v2 ? V2 : 0), 1, 5, Pattern(30, 3));
        // Drops the ResetAck, so what follows is just the answer to packet 2.
        p.sent.clear();
        p.Rx(9, C | (v2 ? V2 : 0), 2, 0, Pattern(30, 4));
        ASSERT_EQ(1u, p.sent.size());
        // Prefix 3 and the three bytes of flags and MesId make 6; with V2, 12 zero bytes fill this
        // up to 18.
        EXPECT_EQ(v2 ? 18u : 6u, p.sent[0].bytes.size());
        EXPECT_EQ(GA | (v2 ? V2 : 0), p.sent[0].Flags(3));
        EXPECT_EQ(2, p.sent[0].MesId(3));
        if (v2) {
            EXPECT_EQ(Bytes(12, 0), Bytes(p.sent[0].bytes.begin() + 6, p.sent[0].bytes.end()));
        }
    }
}

TEST(SarWire, InitClampsItsSettings)
{
    CSarLayer layer;
    // Call-backs may be null here because no message is sent or received. The repetition time is
    // raised from 100 to 200, and the window is cut to just under half of the 65536 MesIds, where
    // ahead and behind can still be told apart.
    layer.Init(nullptr, nullptr, nullptr, nullptr, nullptr, 534, 100, 5, 40000, 3);
    EXPECT_EQ(200u, layer.GetRetransmissionTime());
    EXPECT_EQ(32766u, layer.GetWindow());
    EXPECT_EQ(534u, layer.GetMaxPacketSize());
    // A packet size that leaves no room for payload would never end a message.
    layer.Init(nullptr, nullptr, nullptr, nullptr, nullptr, 4, 5000, 5, 100, 3);
    EXPECT_GE(layer.GetMaxPacketSize(), 36u);
    EXPECT_EQ("Normal close", CSarLayer::GetCloseReasonName(3));
    EXPECT_EQ("Unknown", CSarLayer::GetCloseReasonName(5));
}

TEST(SarWire, RefusesWhatItCannotCarry)
{
    CSarLayer idle;
    const uint8_t byte = 1;
    EXPECT_FALSE(idle.SendMessage(1, &byte, 1, false)) << "not initialised";
    Probe p;
    EXPECT_FALSE(p.layer.SendMessage(7, &byte, 0, false)) << "an empty message";
    EXPECT_FALSE(p.Send(7, Bytes(CSarLayer::kMaxMessageLength + 1, 1))) << "beyond the longest message";
    EXPECT_TRUE(p.sent.empty());
    EXPECT_EQ(0u, p.layer.GetTxPagesInUse());
    // The limit itself is still accepted, although its later packets have to wait for the
    // ResetAck.
    EXPECT_TRUE(p.Send(7, Bytes(CSarLayer::kMaxMessageLength, 1)));
    // With the widest window a message of two packets could start so far on
    // that its receiver takes the second for an old one.
    Probe wide(3, 534, 5000, 5, 40000);
    // 600 bytes need two packets and are refused; 500 bytes make 508 with prefix and header, fit
    // in one packet and pass.
    EXPECT_FALSE(wide.Send(7, Bytes(600, 1)));
    EXPECT_TRUE(wide.Send(7, Bytes(500, 1)));
}

// --- sender -------------------------------------------------------------------------

TEST(SarSender, LaterMessagesWaitForTheResetAckThenGoOutTogether)
{
    Probe p;
    // The first message goes out at once with the Reset; the two after it are accepted but stay
    // inside the layer.
    ASSERT_TRUE(p.Send(7, Bytes{1}));
    ASSERT_TRUE(p.Send(7, Bytes{2}));
    ASSERT_TRUE(p.Send(7, Bytes{3}));
    ASSERT_EQ(1u, p.sent.size());
    const uint16_t resetId = p.sent[0].AckId(3);

    // Only the Reset packet is repeated while its answer is missing.
    p.now += 6000;
    p.layer.OnTimer();
    ASSERT_EQ(2u, p.sent.size());
    EXPECT_EQ(1, p.sent[1].MesId(3));

    // Both answers fail to match the Reset packet in one field and must change nothing; taking
    // either would let an answer from an earlier sequence open this one.
    p.Rx(7, RA | V2, 1, static_cast<uint16_t>(resetId + 1)); // wrong reset id
    p.Rx(7, RA | V2, 2, resetId);                            // wrong MesId
    EXPECT_EQ(2u, p.sent.size());
    p.Rx(7, RA | V2, 1, resetId);
    ASSERT_EQ(4u, p.sent.size());
    EXPECT_EQ(2, p.sent[2].MesId(3));
    EXPECT_EQ(3, p.sent[3].MesId(3));
    EXPECT_EQ(2u, p.layer.GetOutstandingCount(7));
    // Their due times start again from the ResetAck.
    p.now += 4800;
    p.layer.OnTimer();
    EXPECT_EQ(4u, p.sent.size());
    p.now += 200;
    p.layer.OnTimer();
    EXPECT_EQ(6u, p.sent.size());
}

TEST(SarSender, GivesUpAfterTheMaximumRetransmissionCount)
{
    for (uint32_t max : {5u, 4u}) {
        Probe p(3, 534, 5000, max);
        ASSERT_TRUE(p.Send(7, Bytes{1}));
        // Stops at the first event. The limit of 60 seconds turns a layer that never gives up into
        // a failed test instead of an endless one.
        for (int second = 0; second < 60 && p.events.empty(); ++second) {
            p.now += 1000;
            p.layer.OnTimer();
        }
        EXPECT_EQ(max, p.sent.size()) << "sent once, repeated max - 1 times";
        ASSERT_EQ(1u, p.events.size());
        EXPECT_EQ(CSarLayer::eTooManyRetransmissions, p.events[0].second);
        EXPECT_EQ(0u, p.layer.GetTxPagesInUse());
        int role;
        // The connection's state is gone together with its packets, so the role can no longer be
        // asked for.
        EXPECT_FALSE(p.layer.GetRole(7, role));
        // The next message starts the connection afresh.
        p.sent.clear();
        ASSERT_TRUE(p.Send(7, Bytes{2}));
        EXPECT_EQ(R | C | V2, p.sent[0].Flags(3));
        EXPECT_EQ(1, p.sent[0].MesId(3));
    }
}

TEST(SarSender, RetransmitsAcrossTheClockWrap)
{
    Probe p;
    // This is 4096 before the clock wraps, so the due time is 5000 - 4096 = 904. A plain
    // comparison would call the packet overdue at once; the later steps bring the clock to 1904,
    // which is truly past it.
    p.now = 0xFFFFF000u;
    ASSERT_TRUE(p.Send(7, Bytes{1}));
    p.now += 1000;
    p.layer.OnTimer();
    EXPECT_EQ(1u, p.sent.size()) << "not due yet, although the due time has wrapped past zero";
    p.now += 5000;
    p.layer.OnTimer();
    EXPECT_EQ(2u, p.sent.size());
}

TEST(SarSender, AcknowledgementsMapSixteenBitIdsToPacketNumbers)
{
    // The repetition count is far above need, because here just the mapping of ids is tested and
    // the clock stands still.
    Probe p(3, 534, 5000, 1000, 200);
    p.Establish();
    for (uint32_t i = 2; i <= 65533; ++i) {
        ASSERT_TRUE(p.Send(7, Bytes{static_cast<uint8_t>(i)}));
        // Acknowledging every hundredth packet keeps those outstanding below the window of 200, so
        // no message is held back.
        if (i % 100 == 0)
            p.Ack(7, GA, static_cast<uint16_t>(i));
    }
    p.Ack(7, GA, 65533);
    for (uint32_t i = 65534; i <= 65539; ++i)
        ASSERT_TRUE(p.Send(7, Bytes{static_cast<uint8_t>(i)}));
    // Packets 65534 to 65539, which on the wire are 0xFFFE, 0xFFFF, 0, 1, 2 and 3.
    ASSERT_EQ(6u, p.layer.GetOutstandingCount(7));
    // DataAck 0xFFFE with 65539 (0x10003) last sent: 0x1FFFE is not
    // outstanding, so 65534 is meant.
    p.Ack(7, DA, 0xFFFE);
    EXPECT_EQ(5u, p.layer.GetOutstandingCount(7));
    // The outstanding range 65535 .. 65539 spans the wrap: 0xFFFF .. 3.
    p.Ack(7, GA, 0xFFF0);
    // 4 would be packet 65540, which has not been sent; 0xFFF0 belongs to one confirmed long ago.
    p.Ack(7, GA, 4);
    EXPECT_EQ(5u, p.layer.GetOutstandingCount(7)) << "outside the range: nothing";
    // Takes 65535, 65536 and 65537 together, so two of five remain.
    p.Ack(7, GA, 1); // 65537
    EXPECT_EQ(2u, p.layer.GetOutstandingCount(7));
    p.Ack(7, GA, 1); // repeated: nothing
    EXPECT_EQ(2u, p.layer.GetOutstandingCount(7));
    // DataAcks confirm single packets and may come in any order.
    p.Ack(7, DA, 3);
    p.Ack(7, DA, 2);
    EXPECT_EQ(0u, p.layer.GetOutstandingCount(7));
    EXPECT_EQ(0u, p.layer.GetTxPagesInUse());
}

TEST(SarSender, WindowHoldsMessagesAndAcknowledgementsReleaseThem)
{
    // A window of 3 is small enough to be filled by hand.
    Probe p(3, 534, 5000, 5, 3);
    p.Establish(); // packet 1 acknowledged by its ResetAck; the base stays 0
    for (int i = 2; i <= 5; ++i)
        ASSERT_TRUE(p.Send(7, Bytes{static_cast<uint8_t>(i)}));
    ASSERT_EQ(3u, p.sent.size()) << "packets 2-4 sent; 5 - 0 > 3 holds the fourth";
    ASSERT_TRUE(p.Send(7, Bytes{6}));
    ASSERT_TRUE(p.Send(7, Bytes{7}));
    EXPECT_EQ(3u, p.layer.GetHeldMessageCount(7));

    // A repeated GroupAck releases nothing; a GroupAck removing k packets up to k.
    p.Ack(7, GA, 3);
    EXPECT_EQ(5u, p.sent.size()) << "two packets removed release two messages";
    EXPECT_EQ(1u, p.layer.GetHeldMessageCount(7));
    const size_t afterFirst = p.sent.size();
    p.Ack(7, GA, 3);
    EXPECT_EQ(afterFirst, p.sent.size());
    // Held messages keep their order: a new message never overtakes them.
    p.Ack(7, GA, 4);
    ASSERT_TRUE(p.Send(7, Bytes{8}));
    std::vector<uint8_t> payloads;
    for (const auto& s : p.sent)
        payloads.push_back(s.bytes[8]);
    for (size_t i = 1; i < payloads.size(); ++i)
        EXPECT_LT(payloads[i - 1], payloads[i]);
}

TEST(SarSender, LostGroupAckFollowedByDataAcksDoesNotCloseTheWindow)
{
    // A receiver answers repeated packets with DataAcks alone. If just a GroupAck could move the
    // base of the window, losing one would leave message 5 held for good.
    Probe p(3, 534, 5000, 1000, 3);
    p.Establish();
    for (int i = 2; i <= 5; ++i)
        ASSERT_TRUE(p.Send(7, Bytes{static_cast<uint8_t>(i)}));
    ASSERT_EQ(1u, p.layer.GetHeldMessageCount(7));
    // The receiver's GroupAcks were lost; the repetitions draw DataAcks.
    for (int i = 2; i <= 4; ++i)
        p.Ack(7, DA, static_cast<uint16_t>(i));
    p.Ack(7, DA, 5);
    EXPECT_EQ(0u, p.layer.GetHeldMessageCount(7));
    p.sent.clear();
    ASSERT_TRUE(p.Send(7, Bytes{9}));
    EXPECT_EQ(1u, p.sent.size()) << "everything acknowledged: the window is open";
}

TEST(SarSender, HeldMessagesAreBoundedAndOverflowTakesTheConnectionDown)
{
    Probe p(3, 534, 5000, 1000, 100);
    p.Establish();
    int accepted = 0;
    // Sends without any acknowledgement until the layer takes the connection down; the bound ends
    // the loop should it hold messages without limit.
    while (p.events.empty() && accepted < 1000) {
        if (p.Send(7, Bytes{1, 2, 3}))
            ++accepted;
        else
            break;
    }
    ASSERT_EQ(1u, p.events.size());
    EXPECT_EQ(CSarLayer::eMaxOutstandingMessages, p.events[0].second);
    // Beyond the one from Establish, the window takes 100 messages and the hold list takes its
    // limit. The message after that is refused and raises the event.
    EXPECT_EQ(100 + static_cast<int>(p.layer.GetHoldLimit()), accepted) << "a window sent, a window held";
    EXPECT_EQ(0u, p.layer.GetTxPagesInUse());
}

TEST(SarSender, GroupAckCannotTakeTheResetPacketBeforeItsResetAck)
{
    Probe p;
    ASSERT_TRUE(p.Send(7, Bytes{1}));
    ASSERT_TRUE(p.Send(7, Bytes{2}));
    const uint16_t resetId = p.sent[0].AckId(3);
    // A stale AckId on the peer's data packets, or a GroupAck, during the handshake.
    p.Ack(7, GA, 2);
    p.Ack(7, GA, 1);
    EXPECT_EQ(2u, p.layer.GetOutstandingCount(7));
    // Still repeating the Reset, and the ResetAck completes the handshake.
    p.now += 6000;
    p.layer.OnTimer();
    EXPECT_EQ(1, p.sent.back().MesId(3));
    p.Rx(7, RA | V2, 1, resetId);
    // The second message goes out now, and of the two outstanding packets just this one is left.
    EXPECT_EQ(2, p.sent.back().MesId(3));
    EXPECT_EQ(1u, p.layer.GetOutstandingCount(7));
}

TEST(SarSender, ClosesNormallyOrByForce)
{
    {
        Probe p;
        p.Establish();
        // With no packet outstanding, the close is complete at once and the event comes from
        // inside the call.
        p.layer.CloseConnection(7, false);
        ASSERT_EQ(1u, p.events.size());
        EXPECT_EQ(CSarLayer::eNormalClose, p.events[0].second);
    }
    {
        Probe p(3, 534, 5000, 5, 1);
        p.Establish();
        ASSERT_TRUE(p.Send(7, Bytes{2}));
        ASSERT_TRUE(p.Send(7, Bytes{3}));
        ASSERT_TRUE(p.Send(7, Bytes{4})); // held
        // A normal close waits for the packets already sent. The acknowledgement of packet 2
        // completes it, since held messages are not sent any more.
        p.layer.CloseConnection(7, false);
        EXPECT_TRUE(p.events.empty());
        EXPECT_FALSE(p.Send(7, Bytes{5})) << "closing: no new message";
        p.Ack(7, GA, 2);
        ASSERT_EQ(1u, p.events.size());
        EXPECT_EQ(CSarLayer::eNormalClose, p.events[0].second);
        EXPECT_EQ(0u, p.layer.GetTxPagesInUse()) << "the held message is dropped";
    }
    {
        Probe p;
        p.Establish();
        ASSERT_TRUE(p.Send(7, Bytes{2}));
        // A forced close does not wait for packet 2 and reports its own reason.
        p.layer.CloseConnection(7, true);
        ASSERT_EQ(1u, p.events.size());
        EXPECT_EQ(CSarLayer::eEnforcedClose, p.events[0].second);
    }
    {
        Probe p;
        p.layer.CloseConnection(3, true); // no sender state: no event
        EXPECT_TRUE(p.events.empty());
    }
}

TEST(SarSender, ServerRoleRestartsTheConnectionOnRequest)
{
    Probe p;
    p.Rx(7, R | C, 1, 10, Pattern(4, 1)); // the peer starts, without V2
    p.sent.clear();
    // The peer's Reset opened its direction only; our first packet still carries a Reset of its
    // own, and without V2 because the peer did not use it.
    ASSERT_TRUE(p.Send(7, Bytes{1}));
    ASSERT_TRUE(p.Send(7, Bytes{2}));
    EXPECT_EQ(R | C, p.sent[0].Flags(3));
    // The restart flag drops the running sequence, although its Reset is still unanswered, and
    // numbers from 1 again.
    ASSERT_TRUE(p.Send(7, Bytes{3}, true));
    EXPECT_EQ(R | C, p.sent.back().Flags(3)) << "a fresh sequence";
    EXPECT_EQ(1, p.sent.back().MesId(3));
    // The new Reset id is the next one, so the peer can tell a new sequence from a repeated first
    // packet.
    EXPECT_EQ(static_cast<uint16_t>(p.sent[0].AckId(3) + 1), p.sent.back().AckId(3));
}

// --- receiver -----------------------------------------------------------------------

TEST(SarReceiver, LengthRulesDropMalformedPackets)
{
    struct Case
    {
        Bytes packet; // behind the 3-byte prefix
        bool answered;
    };
    const Case cases[] = {
        {{DA | GA, 0, 1}, false},        // both acknowledgement kinds
        {{0, 0, 1}, false},              // neither
        {{C, 0, 2, 0}, false},           // four bytes: never used
        {{C, 0, 2, 0, 0}, false},        // five bytes: only a ResetAck
        {{R | C, 0, 2, 0, 1, 9}, false}, // a Reset with MesId other than 1
        {{C, 0, 2, 0, 0, 9}, true},      // a data packet
        {{}, false},
        {{C}, false},
    };
    for (const Case& c : cases) {
        // Each case starts with a receiver that has had packet 1, so a packet with MesId 2 is the
        // next in order and would be answered if its form is right.
        Probe p;
        p.Rx(7, R | C, 1, 1, Bytes{1});
        p.sent.clear();
        Bytes packet(3, 0);
        packet.insert(packet.end(), c.packet.begin(), c.packet.end());
        p.layer.OnTransportRx(7, 0, packet.data(), static_cast<uint32_t>(packet.size()));
        EXPECT_EQ(c.answered, !p.sent.empty()) << testing::PrintToString(c.packet);
    }
    Probe p;
    // The length must be compared with the prefix before it is subtracted, or the unsigned result
    // would become huge.
    const uint8_t two[2] = {0, 0};
    p.layer.OnTransportRx(7, 0, two, 2); // shorter than the prefix
    EXPECT_TRUE(p.sent.empty());
}

TEST(SarReceiver, JoinsOutOfOrderFragmentsOnce)
{
    Probe p;
    // Packets 1 to 5 are complete messages and are delivered at once, so the receiver now waits
    // for 6.
    p.Rx(7, R | C | V2, 1, 1, Pattern(40, 1));
    for (uint16_t id = 2; id <= 5; ++id)
        p.Rx(7, C | V2, id, 0, Pattern(40, id));
    p.sent.clear();
    p.delivered.clear();
    const Bytes a = Pattern(300, 6), b = Pattern(300, 7), c = Pattern(40, 8);
    // Arrives ahead of 6 and 7, so it is held and confirmed alone with a DataAck.
    p.Rx(7, C | V2, 8, 0, c);
    ASSERT_EQ(1u, p.sent.size());
    EXPECT_EQ(DA | V2, p.sent[0].Flags(3));
    EXPECT_EQ(8, p.sent[0].MesId(3));
    p.Rx(7, F | V2, 6, 0, a);
    EXPECT_EQ(GA | V2, p.sent[1].Flags(3));
    // The GroupAck still names 5, the end of the last completed message, because 6 opens a message
    // that is not whole yet.
    EXPECT_EQ(5, p.sent[1].MesId(3));
    p.Rx(7, F | V2, 6, 0, a); // a repetition while held
    EXPECT_EQ(DA | V2, p.sent[2].Flags(3));
    // Closes the gap: 6, 7 and the held 8 form one message of 640 bytes, and the GroupAck jumps to
    // 8.
    p.Rx(7, F | V2, 7, 0, b);
    EXPECT_EQ(GA | V2, p.sent[3].Flags(3));
    EXPECT_EQ(8, p.sent[3].MesId(3));
    ASSERT_EQ(1u, p.delivered.size());
    // The pieces belong in the order of their MesIds, not in the order of arrival.
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    joined.insert(joined.end(), c.begin(), c.end());
    EXPECT_EQ(joined, p.delivered[0].bytes);
    EXPECT_EQ(77u, p.delivered[0].arg);
    EXPECT_FALSE(p.delivered[0].first);
    // Old packets are answered and not delivered again.
    p.Rx(7, C | V2, 8, 0, c);
    p.Rx(7, C | V2, 3, 0, Pattern(40, 3));
    EXPECT_EQ(DA | V2, p.sent.back().Flags(3));
    EXPECT_EQ(1u, p.delivered.size());
    EXPECT_EQ(0u, p.layer.GetRxPagesInUse());
}

TEST(SarReceiver, ResetsStartNewSequencesAndRepeatsAreOnlyAnswered)
{
    Probe p;
    // Without a Reset the receiver does not know where the sequence starts, so it stays silent and
    // the peer keeps repeating.
    p.Rx(7, C | V2, 2, 0, Bytes{1, 2, 3, 4}); // before any Reset
    EXPECT_TRUE(p.sent.empty());
    EXPECT_TRUE(p.delivered.empty());

    p.Rx(7, R | F | V2, 1, 900, Pattern(100, 1));
    ASSERT_EQ(1u, p.sent.size());
    EXPECT_EQ(RA | V2, p.sent[0].Flags(3));
    EXPECT_EQ(1, p.sent[0].MesId(3));
    // The ResetAck returns the Reset id it was given, which the sender compares with its own.
    EXPECT_EQ(900, p.sent[0].AckId(3));
    p.Rx(7, F | V2, 3, 0, Pattern(100, 3));       // held ahead
    p.Rx(7, R | F | V2, 1, 900, Pattern(100, 1)); // repeated: answered only
    // Packets 1 and 3 are held; the repeated Reset is recognised by its id 900 and must neither
    // add a copy nor drop packet 3.
    EXPECT_EQ(2u, p.layer.GetRxHeldCount(7));
    p.Rx(7, C | V2, 2, 0, Pattern(100, 2));
    ASSERT_EQ(1u, p.delivered.size()) << "packets 1 and 2 make a message; 3 waits";
    EXPECT_TRUE(p.delivered[0].first);
    EXPECT_EQ(1u, p.layer.GetRxHeldCount(7));
    p.delivered.clear();

    // The id 901 differs from 900, so this is a new sequence; packet 3 of the old one is dropped,
    // or it would be joined into a message of the new one.
    p.Rx(7, R | C | V2, 1, 901, Pattern(30, 9)); // a new sequence
    EXPECT_EQ(0u, p.layer.GetRxHeldCount(7));
    ASSERT_EQ(1u, p.delivered.size());
    EXPECT_TRUE(p.delivered[0].first);
    EXPECT_EQ(Pattern(30, 9), p.delivered[0].bytes);
    p.Rx(7, C | V2, 2, 0, Pattern(30, 10));
    ASSERT_EQ(2u, p.delivered.size());
    EXPECT_FALSE(p.delivered[1].first);
    EXPECT_EQ(0u, p.layer.GetRxPagesInUse());
}

TEST(SarReceiver, MesIdsWrapFromTopToZero)
{
    Probe p(3, 534, 5000, 5, 32766);
    p.Rx(7, R | C, 1, 1, Bytes{1, 1});
    // Each packet is a complete message, which moves the receiver up to the last ids before the
    // wrap.
    for (uint32_t id = 2; id <= 65534; ++id)
        p.Rx(7, C, static_cast<uint16_t>(id), 0, Bytes{2, 2});
    p.delivered.clear();
    // The ids now run 65535, 0, 1, 2. Compared as plain numbers, 0 would look older than 65535 and
    // be thrown away.
    p.Rx(7, C, 65535, 0, Bytes{3, 3});
    p.Rx(7, F, 1, 0, Bytes{6, 6}); // early: after the message starting at 0
    p.Rx(7, F, 0, 0, Bytes{5, 5});
    p.Rx(7, C, 2, 0, Bytes{7, 7});
    ASSERT_EQ(2u, p.delivered.size());
    EXPECT_EQ((Bytes{3, 3}), p.delivered[0].bytes);
    EXPECT_EQ((Bytes{5, 5, 6, 6, 7, 7}), p.delivered[1].bytes);
    // The last acknowledgement names 2, so the receiver's own count has gone round as well.
    EXPECT_EQ(2, p.sent.back().MesId(3));
}

// A peer may send packets anywhere ahead, up to half the MesId circle; what a
// connection holds stays within its page budget whatever it sends, and a
// packet beyond the budget is neither kept nor answered.
TEST(SarReceiver, FarAheadGarbageStaysWithinThePageBudget)
{
    Probe p(0, 534, 4000, 4, 100);
    const uint32_t budget = p.layer.GetRxHeldBudget();
    // The budget must exceed the pages of two of the longest messages, or legitimate traffic could
    // be refused.
    ASSERT_GT(budget, 2 * CSarPagePool::PagesFor(CSarLayer::kMaxMessageLength));
    p.Rx(7, R | C, 1, 1, Bytes{1});
    // A fixed seed makes the same flood on each run.
    std::mt19937 rng(5);
    std::set<uint16_t> answered;
    for (int i = 0; i < 40000; ++i) {
        const auto id = static_cast<uint16_t>(rng());
        const uint32_t length = i % 7 == 0 ? 9000 : 1 + rng() % 500; // some of several pages
        // Cleared on each turn, so what is in the list afterwards answers this packet alone.
        p.sent.clear();
        p.Rx(7, rng() % 2 ? F : C, id, static_cast<uint16_t>(rng()), Pattern(length, i));
        ASSERT_LE(p.layer.GetRxHeldPages(7), budget);
        // Collects the ids that were accepted or were already known; the check further down needs
        // ids outside this set.
        for (const auto& sent : p.sent)
            answered.insert(sent.MesId(0));
    }
    // The flood must leave at most two pages of the budget free, otherwise the limit was not
    // really tested.
    EXPECT_GT(p.layer.GetRxHeldPages(7) + 3, budget) << "the flood did not fill the budget";
    EXPECT_EQ(p.layer.GetRxHeldPages(7), p.layer.GetRxPagesInUse());
    // Full: a new packet further on is dropped unanswered.
    int tried = 0;
    for (uint16_t id = 20000; id < 32000 && tried < 10; ++id) {
        // An id answered before may be held or old and would be answered again, which says nothing
        // about the budget.
        if (answered.count(id) != 0)
            continue;
        ++tried;
        p.sent.clear();
        p.Rx(7, F, id, 0, Pattern(3000, id));
        EXPECT_TRUE(p.sent.empty()) << "MesId " << id << " answered";
    }
    EXPECT_GT(p.layer.GetRxHeldPages(7) + 3, budget);
    // Another connection has a budget of its own.
    p.Rx(8, R | F, 1, 1, Bytes{1});
    p.Rx(8, C, 2, 0, Bytes{2});
    ASSERT_FALSE(p.delivered.empty());
    EXPECT_EQ((Bytes{1, 2}), p.delivered.back().bytes);
    // A new Reset lets go of everything held.
    p.Rx(7, R | C, 1, 2, Bytes{1});
    EXPECT_EQ(0u, p.layer.GetRxHeldPages(7));
    EXPECT_EQ(0u, p.layer.GetRxPagesInUse());
}

TEST(SarReceiver, NewResetRefreshesThePiggyBackAck)
{
    Probe p;
    p.Rx(7, R | C | V2, 1, 50, Bytes{1});
    for (uint16_t id = 2; id <= 40; ++id)
        p.Rx(7, C | V2, id, 0, Bytes{1});
    // The peer starts over; our next data packet must not acknowledge 40.
    p.Rx(7, R | C | V2, 1, 51, Bytes{1});
    p.sent.clear();
    // This first packet uses its AckId field for the Reset id, so a second message is needed to
    // see the piggy-back acknowledgement.
    ASSERT_TRUE(p.Send(7, Bytes{9}));
    EXPECT_EQ(R | C | V2, p.sent[0].Flags(3));
    ASSERT_TRUE(p.Send(7, Bytes{9}));
    p.Rx(7, RA | V2, 1, p.sent[0].AckId(3));
    // 1 is the last packet in order of the peer's new sequence; 40 would confirm packets it has
    // not sent yet.
    EXPECT_EQ(1, p.sent.back().AckId(3));
}

TEST(SarReceiver, ShortV2MessageArrivesWithItsPadding)
{
    Probe p;
    // One byte of message and nine of padding, 18 - 3 - 5 = 10 in all. The layer hands on all ten,
    // so owners must know the real length from the message itself.
    p.Rx(7, R | C | V2, 1, 1, Bytes{0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(1u, p.delivered.size());
    EXPECT_EQ(10u, p.delivered[0].bytes.size());
}

TEST(SarMemory, RunsOutOfMemoryWithoutLosingOrCorruptingMessages)
{
    // No segment to be had: a fresh sender refuses the message whole.
    {
        // Has to be a fresh layer, as one that has sent before could still have free pages in a
        // segment it already owns.
        Probe fresh;
        // 0 forbids any further segment and -1 lifts the limit. The setting is shared by the whole
        // process, so it is put back right after the call under test.
        MemDbsSegments::SetBudget(0);
        const bool accepted = fresh.Send(7, Pattern(3000, 1));
        MemDbsSegments::SetBudget(-1);
        EXPECT_FALSE(accepted);
        EXPECT_EQ(0u, fresh.layer.GetOutstandingCount(7));
        EXPECT_EQ(0u, fresh.layer.GetTxPagesInUse());
        EXPECT_TRUE(fresh.Send(7, Pattern(3000, 1)));
    }
    Probe a, b;
    a.Establish();
    b.Rx(7, R | C | V2, 1, 3, Bytes{1});
    const Bytes big = Pattern(5000, 11);
    ASSERT_TRUE(a.Send(7, big));
    // 5000 bytes at 526 a packet make nine full packets and one with 266 bytes.
    ASSERT_EQ(10u, a.sent.size());
    // Hands b the packets of a from index from up to, but not including, to. The same packets can
    // be fed again, which stands for repetition by the sender.
    auto feed = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            b.layer.OnTransportRx(7, 0, a.sent[i].bytes.data(),
                                  static_cast<uint32_t>(a.sent[i].bytes.size()));
    };
    // Nothing can be held: the packets go unanswered and nothing is kept.
    b.sent.clear();
    MemDbsSegments::SetBudget(0);
    feed(0, 10);
    MemDbsSegments::SetBudget(-1);
    EXPECT_TRUE(b.sent.empty());
    EXPECT_EQ(0u, b.layer.GetRxHeldCount(7));
    // Held, but no memory to join them: the last packet is given up and its
    // repetition completes the message.
    feed(0, 9);
    MemDbsSegments::SetBudget(0);
    feed(9, 10);
    MemDbsSegments::SetBudget(-1);
    // The one delivery is the single byte sent with the Reset; the long message has not been
    // handed on in part.
    EXPECT_EQ(1u, b.delivered.size());
    feed(9, 10);
    ASSERT_EQ(2u, b.delivered.size());
    EXPECT_EQ(big, b.delivered.back().bytes);
    EXPECT_EQ(0u, b.layer.GetRxPagesInUse());
}

// A pool told to keep spare segments fills again after emptying without asking
// the system; without spares the emptied segments are gone.
TEST(SarMemory, PagePoolRefillsFromSpareSegments)
{
    for (uint32_t spares : {0u, 8u}) {
        SCOPED_TRACE(spares);
        CSarPagePool pool;
        pool.SetSpareSegments(spares);
        std::vector<std::pair<uint8_t*, uint32_t>> blocks;
        // Gives up at the first failed Alloc and leaves the blocks gained so far in the list,
        // where empty finds them.
        auto fill = [&] {
            for (int i = 0; i < 40; ++i) { // one page each: several segments
                uint32_t length, pages;
                uint8_t* block = pool.Alloc(1000, length, pages);
                if (block == nullptr)
                    return false;
                // Writes the full requested length, so a block smaller than asked for would be
                // overrun here.
                std::memset(block, i, 1000);
                blocks.emplace_back(block, pages);
            }
            return true;
        };
        auto empty = [&] {
            // Free needs the page count that Alloc reported, which is why it is kept beside each
            // block.
            for (auto& [block, pages] : blocks)
                pool.Free(block, pages);
            blocks.clear();
        };
        ASSERT_TRUE(fill());
        empty();
        EXPECT_EQ(0u, pool.GetPagesInUse());
        // With no new segment allowed, the second fill can succeed only from segments the pool
        // kept back.
        MemDbsSegments::SetBudget(0);
        const bool refilled = fill();
        MemDbsSegments::SetBudget(-1);
        EXPECT_EQ(spares != 0, refilled);
        empty();
        EXPECT_EQ(0u, pool.GetPagesInUse());
    }
}

// --- two layers over a lossy carrier --------------------------------------------------

class Carrier
{
public:
    // Drop, duplicate and reorder are chances from 0 to 1, drawn anew for each packet. The default
    // repetition count is high, so bad luck on a lossy carrier does not take the connection down.
    struct Options
    {
        double drop = 0;
        double duplicate = 0;
        double reorder = 0;
        uint32_t offset = 3;
        uint32_t maxPacket = 534;
        uint32_t retrans = 4000;
        uint32_t maxRetrans = 1000;
        uint32_t window = 100;
    };

    // One side of the link. Its address is the user pointer of its layer's call-backs, so the ends
    // must not move and a Carrier must not be copied.
    struct End
    {
        Carrier* carrier;
        int index;
        CSarLayer layer;
        std::vector<Bytes> delivered;
        // Runs parallel to delivered: entry i says whether message i began a sequence.
        std::vector<bool> firsts;
        std::vector<int> events;
    };

    Carrier(uint32_t seed, const Options& options) : m_rng(seed), m_options(options)
    {
        for (int i = 0; i < 2; ++i) {
            m_ends[i].carrier = this;
            m_ends[i].index = i;
            // Both layers read the same clock, so one Tick moves both.
            m_ends[i].layer.SetClock([](void* c) { return static_cast<Carrier*>(c)->m_now; }, this);
            m_ends[i].layer.Init(nullptr, &m_ends[i], &Transmit, &Event, &Deliver, options.maxPacket,
                                 options.retrans, options.maxRetrans, options.window, options.offset);
        }
    }

    End& operator[](int i) { return m_ends[i]; }

    // Hands every packet in flight to its receiver, in the carrier's order.
    void Pump()
    {
        // Runs until nothing is in flight, including the acknowledgements and replies that the
        // receivers add on the way. It does not touch the clock, so no repetition can keep it
        // going.
        while (!m_flight.empty()) {
            size_t pick = 0;
            if (m_flight.size() > 1 && Chance(m_options.reorder))
                pick = m_rng() % m_flight.size();
            // Taken out of the queue before delivery, because the receiving layer may send at
            // once, and adding to the queue would spoil a reference into it.
            Packet packet = std::move(m_flight[pick]);
            m_flight.erase(m_flight.begin() + static_cast<long>(pick));
            // Every carrier writes its prefix; the layer must ignore it.
            for (uint32_t i = 0; i < m_options.offset; ++i)
                packet.bytes[i] = 0xA5;
            ++m_carried;
            m_ends[packet.to].layer.OnTransportRx(1, 0, packet.bytes.data(),
                                                  static_cast<uint32_t>(packet.bytes.size()));
        }
    }

    // Moves the clock by a second and lets both layers repeat what is due; lost packets are made
    // good only through this.
    void Tick()
    {
        m_now += 1000;
        m_ends[0].layer.OnTimer();
        m_ends[1].layer.OnTimer();
    }

    // Echo: every fifth message delivered to end 1 is answered from inside the
    // delivery, as owners do.
    void SetDrop(double drop) { m_options.drop = drop; }
    bool echo = false;
    // The replies in the order sent, which is what end 0 must receive.
    std::vector<Bytes> echoed;
    uint64_t Carried() const { return m_carried; }

private:
    struct Packet
    {
        int to;
        Bytes bytes;
    };

    // A chance of 0 is settled without drawing a number, and 1 holds for each draw, as the draws
    // stay below 1.
    bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(m_rng) < p; }

    static void Transmit(void* user, uint64_t, uint8_t* packet, uint32_t length)
    {
        auto* end = static_cast<End*>(user);
        Carrier& c = *end->carrier;
        // The sending layer is not told about the loss, just as with a real datagram.
        if (c.Chance(c.m_options.drop))
            return;
        // Queued and not delivered directly, so a layer is not entered again from inside its own
        // sending.
        c.m_flight.push_back({1 - end->index, Bytes(packet, packet + length)});
        // The copy is placed right behind the original; reordering may then part the two.
        if (c.Chance(c.m_options.duplicate))
            c.m_flight.push_back(c.m_flight.back());
    }
    static void Event(void* user, uint64_t, int reason) { static_cast<End*>(user)->events.push_back(reason); }
    static void Deliver(void* user, uint64_t connection, uintptr_t, const uint8_t* message, uint32_t length,
                        bool first)
    {
        auto* end = static_cast<End*>(user);
        end->delivered.emplace_back(message, message + length);
        end->firsts.push_back(first);
        Carrier& c = *end->carrier;
        if (c.echo && end->index == 1 && end->delivered.size() % 5 == 0) {
            // At most 700 bytes and a closing mark, so 701, which takes two packets and tests
            // fragments in this direction too. The bytes are copied, so the reply does not depend
            // on the layer's buffer.
            Bytes reply(message, message + (length < 700 ? length : 700));
            reply.push_back(0x5A);
            c.echoed.push_back(reply);
            // Sends from inside the delivery, so the layer has to be in a consistent state before
            // it calls its owner.
            EXPECT_TRUE(
                end->layer.SendMessage(connection, reply.data(), static_cast<uint32_t>(reply.size()), false));
        }
    }

    std::mt19937 m_rng;
    Options m_options;
    End m_ends[2];
    std::deque<Packet> m_flight;
    uint32_t m_now = 12345;
    uint64_t m_carried = 0;
};

// Sends count random messages from end 0 and goes on until both directions have delivered
// everything. A failed ASSERT leaves just this function, so callers have to compare the counts
// themselves.
void RunTraffic(Carrier& net, const Carrier::Options& options, int count, uint32_t seed,
                std::vector<Bytes>& sent)
{
    std::mt19937 rng(seed);
    int next = 0;
    for (int step = 0; step < 200000 && (next < count || net[1].delivered.size() < sent.size() ||
                                         net[0].delivered.size() < net.echoed.size());
         ++step) {
        for (int burst = 0; burst < 8 && next < count; ++burst) {
            // Stops the burst shortly before the hold limit, because going over it would take the
            // connection down.
            if (net[0].layer.GetHeldMessageCount(1) + 2 >= net[0].layer.GetHoldLimit())
                break;
            const Bytes message = Pattern(1 + rng() % 5000, rng());
            ASSERT_TRUE(
                net[0].layer.SendMessage(1, message.data(), static_cast<uint32_t>(message.size()), false));
            sent.push_back(message);
            ++next;
        }
        net.Pump();
        // While there is still traffic the clock moves on every third step; afterwards it moves on
        // each step, as only repetitions can bring the rest.
        if (next >= count || step % 3 == 2)
            net.Tick();
        ASSERT_TRUE(net[0].events.empty() && net[1].events.empty()) << "the connection went down";
    }
    (void)options;
}

TEST(SarBackToBack, LossyCarrierDeliversEveryMessageOnceInOrder)
{
    struct Case
    {
        double drop, duplicate, reorder;
        uint32_t offset;
    };
    // Two lossy carriers and a perfect one, each with another prefix length.
    const Case cases[] = {{0.1, 0.05, 0.3, 3}, {0.2, 0.1, 0.5, 1}, {0.0, 0.0, 0.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "drop " << c.drop << " offset " << c.offset);
        Carrier::Options options;
        options.drop = c.drop;
        options.duplicate = c.duplicate;
        options.reorder = c.reorder;
        options.offset = c.offset;
        Carrier net(42 + c.offset, options);
        net.echo = true;
        std::vector<Bytes> sent;
        RunTraffic(net, options, 2500, 7 + c.offset, sent);
        ASSERT_EQ(sent.size(), net[1].delivered.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            // Messages under 10 bytes with prefix 3 arrive padded, so the comparison is with what
            // the receiver hands on, not with the bytes sent.
            ASSERT_EQ(ExpectedDelivery(sent[i], c.offset, 534, true), net[1].delivered[i]) << "message " << i;
            // Just the first message may begin a sequence; another mark later would mean an
            // unnoticed restart.
            ASSERT_EQ(i == 0, net[1].firsts[i]);
        }
        ASSERT_EQ(net.echoed.size(), net[0].delivered.size());
        for (size_t i = 0; i < net.echoed.size(); ++i)
            ASSERT_EQ(ExpectedDelivery(net.echoed[i], c.offset, 534, true), net[0].delivered[i]);
        // Everything acknowledged in the end: no buffer left on either side.
        for (int i = 0; i < 20; ++i) {
            // Twenty seconds give time for several repetitions at the interval of 4, in case the
            // last acknowledgements were lost.
            net.Pump();
            net.Tick();
        }
        EXPECT_EQ(0u, net[0].layer.GetOutstandingCount(1));
        EXPECT_EQ(0u, net[0].layer.GetTxPagesInUse());
        EXPECT_EQ(0u, net[1].layer.GetRxPagesInUse());
    }
}

// Messages of far more packets than a window, each followed by a short one,
// over each of the owners' carriers with their own settings (repetition time
// and count, window, prefix) while packets are lost, repeated and reordered:
// every one arrives whole, once and in order, the receiver stays within its
// page budget, and no page is left at the end.
TEST(SarBackToBack, LongMessagesArriveWholeOverALossyCarrier)
{
    struct Link
    {
        const char* name;
        uint32_t offset, retrans, maxRetrans, window;
    };
    const Link links[] = {{"UDP, connection server", 0, 4000, 4, 100},
                          {"UDP, peers", 1, 4000, 4, 100},
                          {"TCP", 3, 5000, 5, 200}};
    // 60000 bytes with prefix 0 make 114 packets, more than the window of 100; 120000 with prefix
    // 3 make 229, more than 200. The smaller sizes stay within the window.
    const uint32_t sizes[] = {20000, 50000, 60000, 120000, 400000, CSarLayer::kMaxMessageLength};
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        Carrier::Options options;
        options.drop = 0.05;
        options.duplicate = 0.02;
        options.reorder = 0.3;
        options.offset = link.offset;
        options.retrans = link.retrans;
        options.maxRetrans = link.maxRetrans;
        options.window = link.window;
        Carrier net(17 + link.offset, options);
        std::vector<Bytes> sent;
        for (uint32_t size : sizes) {
            sent.push_back(Pattern(size, size));
            // Follows each long message, to show that the receiver finds its end exactly. 40 bytes
            // are enough to need no padding, so the bytes can be compared directly.
            sent.push_back(Pattern(40, size + 1));
        }
        for (const Bytes& message : sent)
            ASSERT_TRUE(
                net[0].layer.SendMessage(1, message.data(), static_cast<uint32_t>(message.size()), false));
        const uint32_t budget = net[1].layer.GetRxHeldBudget();
        // The limit of 400 rounds ends the test if the transfer stalls; the count check below then
        // fails.
        for (int round = 0; round < 400 && net[1].delivered.size() < sent.size(); ++round) {
            net.Pump();
            // Checked while gaps from lost packets are still open, when the most is held.
            ASSERT_LE(net[1].layer.GetRxHeldPages(1), budget);
            net.Tick();
            ASSERT_TRUE(net[0].events.empty() && net[1].events.empty()) << "the connection went down";
        }
        ASSERT_EQ(sent.size(), net[1].delivered.size());
        for (size_t i = 0; i < sent.size(); ++i)
            ASSERT_EQ(sent[i], net[1].delivered[i])
                << "message " << i << " of " << sent[i].size() << " bytes";
        for (int i = 0; i < 20; ++i) {
            net.Pump();
            net.Tick();
        }
        EXPECT_EQ(0u, net[0].layer.GetOutstandingCount(1));
        EXPECT_EQ(0u, net[0].layer.GetTxPagesInUse());
        EXPECT_EQ(0u, net[1].layer.GetRxPagesInUse());
    }
}

TEST(SarBackToBack, SequenceNumbersWrapPastSixteenBits)
{
    Carrier::Options options;
    options.window = 200;
    Carrier net(3, options);
    std::vector<Bytes> sent;
    RunTraffic(net, options, 0, 1, sent);
    // 70000 short messages cross the 16-bit MesId wrap.
    for (int i = 0; i < 70000; ++i) {
        // The first three bytes count the messages, so each one differs from the rest. 14 + 3 + 5
        // = 22 bytes is above the V2 minimum, so no padding is added.
        const Bytes message{static_cast<uint8_t>(i),
                            static_cast<uint8_t>(i >> 8),
                            static_cast<uint8_t>(i >> 16),
                            1,
                            2,
                            3,
                            4,
                            5,
                            6,
                            7,
                            8,
                            9,
                            10,
                            11};
        ASSERT_TRUE(
            net[0].layer.SendMessage(1, message.data(), static_cast<uint32_t>(message.size()), false));
        sent.push_back(message);
        // Delivers after each message, so the acknowledgements keep the window open without the
        // clock moving.
        net.Pump();
    }
    ASSERT_EQ(sent.size(), net[1].delivered.size());
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(sent[i], net[1].delivered[i]);
    CSarLayer::TTxConnection state;
    ASSERT_TRUE(net[0].layer.GetConnectionState(1, state));
    // The sender counts in more than 16 bits; on the wire this packet has MesId 70000 - 65536 =
    // 4464.
    EXPECT_EQ(70000u, state.lastSent);
}

TEST(SarBackToBack, ConnectionRestartsAfterGoingDown)
{
    Carrier::Options options;
    options.maxRetrans = 4;
    options.drop = 1.0; // a dead carrier first
    Carrier net(9, options);
    const Bytes first = Pattern(800, 1);
    ASSERT_TRUE(net[0].layer.SendMessage(1, first.data(), 800, false));
    // Thirty seconds are well beyond four sends at an interval of 4 seconds.
    for (int i = 0; i < 30; ++i)
        net.Tick();
    ASSERT_EQ(std::vector<int>{CSarLayer::eTooManyRetransmissions}, net[0].events);
    EXPECT_EQ(0u, net[0].layer.GetTxPagesInUse());

    // The carrier comes back: the next message starts a new sequence, and the
    // peer delivers it as the first of that sequence.
    net.SetDrop(0);
    const Bytes second = Pattern(1500, 2);
    ASSERT_TRUE(net[0].layer.SendMessage(1, second.data(), 1500, false));
    // One Pump is enough: it carries the Reset, its answer, and the two packets that waited for
    // it.
    net.Pump();
    ASSERT_EQ(1u, net[1].delivered.size());
    EXPECT_EQ(second, net[1].delivered[0]);
    EXPECT_TRUE(net[1].firsts[0]);
}

} // namespace
