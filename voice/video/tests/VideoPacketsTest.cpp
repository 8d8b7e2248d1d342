/*
 * Follows video frames through cutting into packets, parsing, reordering and reassembly, and
 * checks the byte layout of the rate report. The stages hand on their output through plain
 * callbacks with an untyped target pointer, so the helpers here cast that pointer back to a vector
 * and record what arrives, for comparison with expected lists. One test chains the stages in the
 * order encoder, Parse, CVideoRx, CVideoFrameAssembler, with a packet lost on the way.
 */
#include "voice/video/VideoPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sent
{
    uint16_t nr;
    std::vector<uint8_t> packet;
};

// The owner must be the vector given to Init, as the cast is unchecked. The bytes are copied, so
// the tests can look at a packet after the call has returned.
void Collect(void* owner, uint16_t nr, const uint8_t* packet, int length)
{
    static_cast<std::vector<Sent>*>(owner)->push_back({nr, std::vector<uint8_t>(packet, packet + length)});
}

struct Delivered
{
    // missing counts the numbers skipped just before nr: 12 delivered after 10 gives 1. It is 0
    // where first marks the start of a new run, however far the number jumped.
    int nr, missing;
    bool first;
    // EXPECT_EQ on two vectors of Delivered compares their elements with this.
    bool operator==(const Delivered& o) const
    {
        return nr == o.nr && missing == o.missing && first == o.first;
    }
};

void Record(void* target, const TVideoFragment& f)
{
    static_cast<std::vector<Delivered>*>(target)->push_back({f.packetNr, f.missing, f.first});
}

// A packet as the reorder stage reads it; the payload is its number.
std::vector<uint8_t> Packet(uint16_t nr, uint8_t index = 1, uint8_t count = 1, bool key = true)
{
    // In order: kind, packet number (high byte first), index, count, round trip time (65), payload
    // length (1) and one payload byte, 10 in all. Number 300 is stored as 1 and 44, and its
    // payload is the low byte, 44.
    return {key ? video::kKeyFragment : video::kFragment,
            uint8_t(nr >> 8),
            uint8_t(nr),
            index,
            count,
            0,
            65,
            0,
            1,
            uint8_t(nr)};
}

std::vector<Delivered> Reorder(std::initializer_list<int> arrivals)
{
    std::vector<Delivered> delivered;
    CVideoRx rx;
    std::string error;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
    // only in a void function.
    EXPECT_TRUE(rx.Init(&delivered, &Record, error));
    for (int nr : arrivals) {
        const std::vector<uint8_t> packet = Packet(uint16_t(nr));
        TVideoFragment fragment;
        EXPECT_TRUE(CVideoRx::Parse(packet.data(), packet.size(), fragment));
        rx.OnPacket(fragment);
    }
    return delivered;
}

} // namespace

TEST(VideoPackets, AFrameIsCutIntoFixedSizePackets)
{
    std::vector<Sent> sent;
    CSarVideoEncoder sar;
    std::string error;
    ASSERT_TRUE(sar.Init(video::kMaxMessage, video::kPacketSize, 0, &sent, &Collect, error));
    std::vector<uint8_t> frame(1000);
    // 13 is odd, so the bytes run through all 256 values before they repeat. A slice cut at the
    // wrong packet boundary, 461 instead of 922, therefore does not match.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 13);
    ASSERT_TRUE(sar.Encode(true, 0x0123, frame.data(), frame.size()));
    ASSERT_TRUE(sar.Encode(false, 7, frame.data(), 10));
    ASSERT_EQ(4u, sent.size());
    // 470 bytes less a header of 9 leave 461 for payload: 1000 = 461 + 461 + 78. The second
    // frame's 10 bytes fit in one packet, which is still sent at full size.
    const int lengths[] = {461, 461, 78, 10};
    for (size_t i = 0; i < sent.size(); ++i) {
        const std::vector<uint8_t>& p = sent[i].packet;
        ASSERT_EQ(size_t(video::kPacketSize), p.size()) << "every packet has the full size";
        // Packet numbers run on from one frame to the next, while index and count (bytes 3 and 4)
        // start again at 1 with each frame.
        EXPECT_EQ(i, sent[i].nr);
        EXPECT_EQ(i < 3 ? 0x11 : 0x21, p[0]);
        EXPECT_EQ(i, size_t(p[1] << 8 | p[2]));
        EXPECT_EQ(i < 3 ? i + 1 : 1, p[3]);
        EXPECT_EQ(i < 3 ? 3 : 1, p[4]);
        EXPECT_EQ(i < 3 ? 0x0123 : 7, p[5] << 8 | p[6]);
        EXPECT_EQ(lengths[i], p[7] << 8 | p[8]);
    }
    // The third packet carries the frame from 2 * 461 = 922 on. Its 78 bytes lie behind the 9
    // header bytes, up to offset 87; what follows is filling.
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 922, frame.end()),
              std::vector<uint8_t>(sent[2].packet.begin() + 9, sent[2].packet.begin() + 87));

    // With header room the payload shrinks; room that leaves too little is refused.
    CSarVideoEncoder roomy;
    // The 12 bytes of header room come out of the payload: 461 - 12 = 449.
    ASSERT_TRUE(roomy.Init(video::kMaxMessage, video::kPacketSize, 12, &sent, &Collect, error));
    EXPECT_EQ(449, roomy.PayloadPerPacket());
    CSarVideoEncoder cramped;
    // Room of 440 leaves only 21 bytes for each packet, so the largest message would need more
    // packets than a count of one byte can express.
    EXPECT_FALSE(cramped.Init(video::kMaxMessage, video::kPacketSize, 440, &sent, &Collect, error));
    EXPECT_EQ("CSarVideoEncoder::Init - MaxMessageSize should be less than 256*(PacketSize-HeaderSize+9)",
              error);
    // more than 255 packets
    std::vector<uint8_t> huge(461 * 255 + 1);
    // One byte more than 255 full packets would need a 256th, and Encode refuses the frame.
    EXPECT_FALSE(sar.Encode(true, 0, huge.data(), huge.size()));
}

TEST(VideoPackets, ArrivalsAreDeliveredInOrderWithinTheWindow)
{
    const struct
    {
        const char* what;
        std::vector<int> arrivals;
        // A jump is measured from the next expected number. After 10 that is 11, so 17 is six
        // ahead and releases 12 and 13 with their gaps counted, while 20 is nine ahead and starts
        // a new run. In the last case 0 after 65535 also starts a new run, so the receiver does
        // not treat the numbers as circular.
        std::vector<Delivered> delivered;
    } cases[] = {
        {"one swapped", {6, 7, 9, 8}, {{6, 0, true}, {7, 0, false}, {8, 0, false}, {9, 0, false}}},
        {"four held back",
         {1, 3, 4, 5, 2},
         {{1, 0, true}, {2, 0, false}, {3, 0, false}, {4, 0, false}, {5, 0, false}}},
        {"a jump of six", {10, 12, 13, 17}, {{10, 0, true}, {12, 1, false}, {13, 0, false}, {17, 3, false}}},
        {"a jump of nine resets", {10, 20, 21}, {{10, 0, true}, {20, 0, true}, {21, 0, false}}},
        {"late packets are dropped",
         {10, 11, 12, 9, 6, 13},
         {{10, 0, true}, {11, 0, false}, {12, 0, false}, {13, 0, false}}},
        {"the wrap counts as a jump back",
         {65534, 65535, 0, 1},
         {{65534, 0, true}, {65535, 0, false}, {0, 0, true}, {1, 0, false}}},
    };
    for (const auto& c : cases) {
        std::vector<int> arrivals = c.arrivals;
        std::vector<Delivered> delivered;
        CVideoRx rx;
        std::string error;
        ASSERT_TRUE(rx.Init(&delivered, &Record, error));
        for (int nr : arrivals) {
            const std::vector<uint8_t> packet = Packet(uint16_t(nr));
            TVideoFragment fragment;
            ASSERT_TRUE(CVideoRx::Parse(packet.data(), packet.size(), fragment));
            rx.OnPacket(fragment);
        }
        // Compares the whole list, so a packet still held back at the end fails the case just as a
        // wrong order does.
        EXPECT_EQ(c.delivered, delivered) << c.what;
    }
    EXPECT_EQ(3u, Reorder({1, 2, 3}).size());
}

TEST(VideoPackets, PacketsThatDoNotParseAreIgnored)
{
    TVideoFragment f;
    std::vector<uint8_t> good = Packet(5);
    EXPECT_TRUE(CVideoRx::Parse(good.data(), good.size(), f));
    EXPECT_EQ(5, f.packetNr);
    EXPECT_EQ(65, f.rttMs);
    const struct
    {
        const char* what;
        size_t at;
        uint8_t value;
    } faults[] = {
        {"kind", 0, 0x31}, {"index 0", 3, 0}, {"index past count", 3, 2}, {"payload past the end", 8, 2}};
    // Each case changes one byte of a fresh copy of the good packet, so a refusal can come only
    // from that byte. 0x31 is the kind of a rate report; index 2 exceeds the count of 1; a length
    // of 2 claims one byte more than the packet holds.
    for (const auto& fault : faults) {
        std::vector<uint8_t> bad = good;
        bad[fault.at] = fault.value;
        EXPECT_FALSE(CVideoRx::Parse(bad.data(), bad.size(), f)) << fault.what;
    }
    EXPECT_FALSE(CVideoRx::Parse(good.data(), 9, f)) << "shorter than 10 bytes";
}

TEST(VideoPackets, FramesSurviveTheWayAndALossWaitsForTheNextKeyFrame)
{
    struct Frames
    {
        std::vector<std::vector<uint8_t>> got;
        std::vector<bool> keys;
    } frames;
    CVideoFrameAssembler assembler;
    // A lambda without captures converts to the plain function pointer Init takes, so the frame
    // list has to come in through the target pointer.
    assembler.Init(&frames, [](void* t, const uint8_t* data, size_t length, bool key) {
        static_cast<Frames*>(t)->got.emplace_back(data, data + length);
        static_cast<Frames*>(t)->keys.push_back(key);
    });
    CVideoRx rx;
    std::string error;
    ASSERT_TRUE(rx.Init(
        &assembler,
        [](void* t, const TVideoFragment& f) { static_cast<CVideoFrameAssembler*>(t)->OnFragment(f); },
        error));
    std::vector<Sent> sent;
    CSarVideoEncoder sar;
    ASSERT_TRUE(sar.Init(video::kMaxMessage, video::kPacketSize, 0, &sent, &Collect, error));
    std::vector<std::vector<uint8_t>> input;
    for (int n = 0; n < 5; ++n) {
        std::vector<uint8_t> frame(size_t(300 + 700 * n)); // one to eight packets
        // Adding n shifts the pattern from frame to frame, so bytes of one frame put into another
        // show up in the comparison.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i * 7 + size_t(n));
        input.push_back(frame);
        // Frames 0 and 3 are key frames; the others can be used only if the frames before them
        // arrived.
        ASSERT_TRUE(sar.Encode(n == 0 || n == 3, 20, frame.data(), frame.size()));
    }
    // Frame 0 is packet 0 and the 1000 bytes of frame 1 are packets 1 to 3. Frame 2 arrives
    // complete but is no key frame, so it has to be dropped along with frame 1.
    const uint16_t lost = 2; // the second packet of frame 1 (frame 0 is one packet)
    for (const Sent& s : sent) {
        if (s.nr == lost)
            continue;
        TVideoFragment f;
        ASSERT_TRUE(CVideoRx::Parse(s.packet.data(), s.packet.size(), f));
        rx.OnPacket(f);
    }
    // frame 0 whole; frames 1 and 2 dropped; frame 3 a key frame again, then 4
    ASSERT_EQ(3u, frames.got.size());
    EXPECT_EQ(input[0], frames.got[0]);
    EXPECT_EQ(input[3], frames.got[1]);
    EXPECT_EQ(input[4], frames.got[2]);
    EXPECT_EQ((std::vector<bool>{true, true, false}), frames.keys);
}

TEST(VideoPackets, TheRateReportIsThirteenBytes)
{
    uint8_t bytes[13];
    video::WriteRateReport(bytes, {0x1234, 250, 52100.5f, 0.25f});
    // Kind, then packet number and delay with the high byte first (0x00FA is 250), then the two
    // floats with the low byte first: 0.25 is 0x3E800000, stored as 00 00 80 3E.
    const uint8_t expected[13] = {0x31, 0x12, 0x34, 0x00, 0xFA, 0x80, 0x84,
                                  0x4B, 0x47, 0x00, 0x00, 0x80, 0x3E};
    EXPECT_EQ(0, std::memcmp(expected, bytes, 13));
    video::TRateReport report;
    ASSERT_TRUE(video::ReadRateReport(bytes, 13, report));
    EXPECT_EQ(0x1234, report.packetNr);
    EXPECT_EQ(250, report.delayMs);
    EXPECT_FLOAT_EQ(52100.5f, report.receiveRate);
    EXPECT_FLOAT_EQ(0.25f, report.lossEventRate);
    EXPECT_FALSE(video::ReadRateReport(bytes, 12, report));
    // 0x11 is the kind of a key frame packet, so the reader must refuse it even at the right
    // length.
    bytes[0] = 0x11;
    EXPECT_FALSE(video::ReadRateReport(bytes, 13, report));
}
