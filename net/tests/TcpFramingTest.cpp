/*
 * Runs the frame writer and the frame parser on byte arrays in memory, with no socket or engine.
 * Streams are put together from written frames and raw bytes, then fed to a parser in pieces of a
 * chosen size. The recorder is the parser's sink: it supplies the current mode, takes over mode
 * changes and logs each callback as one line of text. The tests compare those lines with the
 * expected ones. Parser and recorder both carry state from one feed to the next, so each case
 * starts with a fresh pair.
 */
#include "net/TcpFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(int mode, const std::string& payload)
{
    // The buffer has room for the longest header, then shrinks to the length WriteHeader returns:
    // five bytes in mode 1, none in mode 3. Frame(1, "hello") gives 00 00 00 05 03 and the five
    // letters.
    Bytes out(TcpFraming::kMaxHeader);
    out.resize(TcpFraming::WriteHeader(mode, static_cast<uint32_t>(payload.size()), out.data()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Records what the parser finds, as a line per event.
struct Recorder : ITcpFrameSink
{
    // The parser asks for this through FramingMode, so the sink owns the mode and
    // FramingModeChanged has to store the new one.
    int mode = 1;
    std::vector<std::string> events;
    // mode-3 messages: switch to this mode and give back this many bytes
    int switchTo = -1;
    uint32_t giveBack = 0;

    TcpFraming::EMode FramingMode() override { return static_cast<TcpFraming::EMode>(mode); }
    void FramingModeChanged(TcpFraming::EMode from, TcpFraming::EMode to) override
    {
        events.push_back("mode " + std::to_string(from) + ">" + std::to_string(to));
        mode = to;
    }
    bool OnMessage(const uint8_t* data, uint32_t length, uint32_t& unconsumed) override
    {
        events.push_back("data " + std::string(reinterpret_cast<const char*>(data), length));
        // The line logged above holds the whole chunk, including the bytes handed back here.
        // Resetting switchTo makes the switch happen once; later messages leave unconsumed alone.
        if (switchTo >= 0) {
            mode = switchTo;
            unconsumed = giveBack;
            switchTo = -1;
        }
        return true;
    }
    void OnControl(uint8_t control) override { events.push_back("control " + std::to_string(control)); }
    void OnProtocolError(bool tooLarge) override { events.push_back(tooLarge ? "too large" : "bad control"); }
};

// Feeds the bytes in pieces of `step` (0: all at once).
bool Feed(CTcpFrameParser& parser, Recorder& sink, const Bytes& bytes, size_t step = 0)
{
    if (step == 0)
        return parser.Consume(bytes.data(), bytes.size(), sink);
    // Stops at the first piece the parser refuses. The last piece is cut to what is left, so a
    // step larger than the input is fine.
    for (size_t i = 0; i < bytes.size(); i += step)
        if (!parser.Consume(bytes.data() + i, std::min(step, bytes.size() - i), sink))
            return false;
    return true;
}

} // namespace

TEST(TcpFraming, SendSizesAndHeaders)
{
    struct Case
    {
        int mode;
        uint32_t n;
        // The whole frame: 4 + 1 + 7 = 12 in mode 1. Mode 4 counts its own four bytes in the
        // header, so 7 is written as 11. Size 0 means no such frame can be sent; for 0xFFFFFFFF
        // WriteHeader still writes five bytes, so the size, not the header, tells the caller.
        uint64_t size;
        Bytes header;
    } cases[] = {
        {1, 7, 12, {0, 0, 0, 7, 3}},
        {2, 7, 11, {0, 0, 0, 7}},
        {3, 7, 7, {}},
        {4, 7, 11, {0, 0, 0, 11}},
        {4, 0, 4, {0, 0, 0, 4}},
        {1, 0x01020304, 0x01020309, {1, 2, 3, 4, 3}},
        {0, 7, 0, {}},
        {5, 7, 0, {}},
        {1, 0xFFFFFFFF, 0, {0xFF, 0xFF, 0xFF, 0xFF, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " n " << c.n);
        EXPECT_EQ(c.size, TcpFraming::FrameSize(c.mode, c.n));
        uint8_t header[TcpFraming::kMaxHeader] = {};
        const size_t length = TcpFraming::WriteHeader(c.mode, c.n, header);
        EXPECT_EQ(c.header, Bytes(header, header + length));
    }
    uint8_t control[5];
    // A control frame has length zero, with the control byte where a message carries 3.
    TcpFraming::WriteControlFrame(2, control);
    EXPECT_EQ((Bytes{0, 0, 0, 0, 2}), Bytes(control, control + 5));
}

// Every split of a stream gives the same messages, once each.
TEST(TcpFraming, SplitAndMergedFramesDeliverEachMessageOnce)
{
    const std::string big(5000, 'x');
    const Bytes stream = Concat(
        {Frame(1, "hello"), {0, 0, 0, 0, 1}, Frame(1, ""), Frame(1, big), {0, 0, 0, 0, 2}, Frame(1, "end")});
    const std::vector<std::string> want = {"data hello",  "control 1", "data ",
                                           "data " + big, "control 2", "data end"};
    // Steps 1 to 5 cut the five-byte headers at various places, 7 drifts across the frames and
    // 4096 splits the 5000-byte payload.
    for (size_t step : {0, 1, 2, 3, 4, 5, 7, 4096}) {
        SCOPED_TRACE(step);
        CTcpFrameParser parser;
        Recorder sink;
        EXPECT_TRUE(Feed(parser, sink, stream, step));
        EXPECT_EQ(want, sink.events);
        // Phase 0 at the end: the parser waits for a new header and holds no half-read frame.
        EXPECT_EQ(0, parser.Phase());
    }
}

TEST(TcpFraming, ModesAndTransitions)
{
    struct Case
    {
        const char* name;
        int mode;
        // For the unknown control byte the input goes on with a valid frame, whose missing
        // "control 1" line shows that parsing stops. In the case with length 9, the next frame
        // starts right after the control byte, so the 9 is not skipped as payload. A mode-4 total
        // of 3 cannot cover its own header and is reported as too large.
        Bytes input;
        std::vector<std::string> events;
        // Modes 0 and 2 both turn into 1 on an empty header; mode 0 turns into 2 on any other
        // length seen here.
        int modeAfter;
        bool ok;
    } cases[] = {
        {"mode 2", 2, Concat({Frame(2, "ab"), Frame(2, "c")}), {"data ab", "data c"}, 2, true},
        {"mode 4", 4, Concat({Frame(4, "ab"), Frame(4, "")}), {"data ab", "data "}, 4, true},
        {"mode 4 header below 4", 4, {0, 0, 0, 3, 'x'}, {"too large"}, 4, false},
        {"mode 3 takes the chunk", 3, {1, 2, 3}, {std::string("data \x01\x02\x03", 8)}, 3, true},
        {"mode 0 empty header becomes 1", 0, {0, 0, 0, 0, 1}, {"mode 0>1", "control 1"}, 1, true},
        {"mode 0 length becomes 2", 0, Concat({Frame(2, "hello")}), {"mode 0>2", "data hello"}, 2, true},
        {"mode 2 empty header becomes 1", 2, {0, 0, 0, 0, 3}, {"mode 2>1", "data "}, 1, true},
        {"unknown control byte", 1, {0, 0, 0, 0, 7, 0, 0, 0, 0, 1}, {"bad control"}, 1, false},
        {"control ends frame whatever its length",
         1,
         Concat({{0, 0, 0, 9, 1}, Frame(1, "z")}),
         {"control 1", "data z"},
         1,
         true},
        {"just above the limit", 1, {0x00, 0x10, 0x00, 0x01, 3}, {"too large"}, 1, false},
        {"mode 2 above the limit", 2, {0x7F, 0, 0, 0}, {"too large"}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTcpFrameParser parser;
        Recorder sink;
        sink.mode = c.mode;
        EXPECT_EQ(c.ok, Feed(parser, sink, c.input));
        EXPECT_EQ(c.events, sink.events);
        EXPECT_EQ(c.modeAfter, sink.mode);
    }
}

TEST(TcpFraming, LargestPayloadIsDeliveredWhole)
{
    std::string payload(TcpFraming::kMaxPayload, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7);
    const Bytes stream = Frame(1, payload);
    CTcpFrameParser parser;
    Recorder sink;
    // The stream is 1048576 + 5 bytes, so it takes 256 full pieces and a last one of five bytes.
    EXPECT_TRUE(Feed(parser, sink, stream, 4096));
    ASSERT_EQ(1u, sink.events.size());
    EXPECT_TRUE(sink.events[0] == "data " + payload);
}

// A handshake on the raw stream ends inside a chunk: the rest is framed data.
TEST(TcpFraming, RawChunkTailIsParsedUnderTheNewMode)
{
    const Bytes stream = Concat({{'O', 'K'}, Frame(1, "first"), {0, 0, 0}});
    CTcpFrameParser parser;
    Recorder sink;
    sink.mode = 3;
    sink.switchTo = 1;
    // The stream has 2 + 10 + 3 = 15 bytes. The sink keeps "OK" and gives back 13: a full frame
    // and three bytes of the next header.
    sink.giveBack = static_cast<uint32_t>(stream.size() - 2);
    EXPECT_TRUE(Feed(parser, sink, stream));
    // The byte 1 completes the length 00 00 00 01 begun in the previous chunk; 3 marks a message
    // and 'x' is its payload.
    EXPECT_TRUE(Feed(parser, sink, Concat({{1, 3, 'x'}})));
    const std::vector<std::string> want = {
        "data " + std::string(reinterpret_cast<const char*>(stream.data()), stream.size()), "data first",
        "data x"};
    EXPECT_EQ(want, sink.events);
}
