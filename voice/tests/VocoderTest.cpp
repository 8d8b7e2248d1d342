// The codec set over every codec kind: frame sizes in and out, Init
// failures, pass-through, switching kinds, and the bounds every decoder keeps
// against frames a peer may send.

#include "dsp/tests/SpeechSignal.h"
#include "voice/CodecKind.h"
#include "voice/Vocoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Room for the largest decoded frame (iLBC 30 ms: 480 bytes, Speex wideband:
// 640, 22050 Hz linear: 882) with guard space behind it.
constexpr int kPcmRoom = 1024;

struct KindCase
{
    int kind;
    int frameBytes;
    int encodedBytes; // of one frame; -1 when Init must fail
    int decodedBytes;
};

const KindCase kKindCases[] = {
    {1, 320, 160, 320}, {2, 320, 80, 320},  {3, 320, 40, 320},  {4, 320, 160, 320},  {6, 320, 38, 320},
    {7, 640, 70, 640},  {9, 320, 320, 320}, {10, 320, 80, 320}, {11, 640, 640, 640}, {12, 882, 882, 882},
    {16, 320, 20, 320}, {0, 320, -1, 0},    {8, 320, -1, 0},    {13, 320, -1, 0},    {14, 320, -1, 0},
    {15, 320, -1, 0},   {17, 320, -1, 0},   {-1, 320, -1, 0},   {7, 320, -1, 0},     {6, 640, -1, 0},
};

std::vector<std::int16_t> SpeechFrames(int sampleRate, int frames)
{
    return test_signal::MakeSpeech(sampleRate, frames * 20);
}

} // namespace

TEST(CodecKinds, RatesAndSizes)
{
    const int rates[] = {0,    8000, 8000,  8000,  8000, 8000, 8000, 16000, 0,
                         8000, 8000, 16000, 22050, 0,    0,    0,    8000,  0};
    for (int kind = 0; kind <= 17; ++kind) {
        EXPECT_EQ(CodecSampleRate(kind), rates[kind]) << kind;
        EXPECT_EQ(CodecFrameBytes(kind), rates[kind] * 40 / 1000) << kind;
    }
    EXPECT_EQ(CodecSampleRate(-5), 0);
    EXPECT_EQ(CodecFrameBytes(12), 882);
    EXPECT_EQ(CodecEncodedBytes(16), 20);
    EXPECT_EQ(CodecEncodedBytes(8), 0);
}

TEST(CodecKinds, EveryKindEncodesAndDecodesItsFrames)
{
    for (const KindCase& c : kKindCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " frameBytes " << c.frameBytes);
        CVocoder vocoder;
        if (c.encodedBytes < 0) {
            EXPECT_FALSE(vocoder.Init(c.kind, c.frameBytes));
            continue;
        }
        ASSERT_TRUE(vocoder.Init(c.kind, c.frameBytes));
        const auto speech = SpeechFrames(CodecSampleRate(c.kind), 20); // room for 30 ms blocks too
        const int samples = c.frameBytes / 2;
        for (int f = 0; f < 10; ++f) {
            std::vector<std::uint8_t> encoded(c.frameBytes, 0);
            int outLen = 0;
            vocoder.Encode(&speech[f * samples], c.frameBytes, encoded.data(), outLen);
            ASSERT_EQ(outLen, c.encodedBytes) << "frame " << f;
            std::vector<std::int16_t> pcm(kPcmRoom / 2);
            int pcmLen = -1;
            EXPECT_TRUE(vocoder.Decode(encoded.data(), outLen, pcm.data(), kPcmRoom, pcmLen));
            ASSERT_EQ(pcmLen, c.decodedBytes) << "frame " << f;
        }
        vocoder.Close();
    }
}

TEST(CodecKinds, LinearKindsPassFramesUnchanged)
{
    for (int kind : {9, 11, 12}) {
        const int frameBytes = CodecFrameBytes(kind);
        CVocoder vocoder;
        ASSERT_TRUE(vocoder.Init(kind, frameBytes));
        const auto speech = SpeechFrames(CodecSampleRate(kind), 1);
        std::vector<std::uint8_t> encoded(frameBytes);
        int outLen = 0;
        vocoder.Encode(speech.data(), frameBytes, encoded.data(), outLen);
        ASSERT_EQ(outLen, frameBytes);
        EXPECT_EQ(std::memcmp(encoded.data(), speech.data(), frameBytes), 0);
        std::vector<std::int16_t> pcm(kPcmRoom / 2);
        int pcmLen = 0;
        ASSERT_TRUE(vocoder.Decode(encoded.data(), outLen, pcm.data(), kPcmRoom, pcmLen));
        ASSERT_EQ(pcmLen, frameBytes);
        EXPECT_EQ(std::memcmp(pcm.data(), speech.data(), frameBytes), 0);

        // Encode's output holds one frame: a longer input produces nothing.
        std::vector<std::int16_t> longer(frameBytes);
        outLen = 0;
        vocoder.Encode(longer.data(), frameBytes + 2, encoded.data(), outLen);
        EXPECT_EQ(outLen, 0);
    }
}

TEST(CodecKinds, WrongPcmSizesProduceNothing)
{
    const std::vector<std::int16_t> pcm(1000, 100);
    std::vector<std::uint8_t> out(2000);
    const struct
    {
        int kind, frameBytes, len;
    } rows[] = {{1, 320, 322}, {4, 320, 400},  {6, 320, 318}, {7, 640, 320},
                {2, 320, 322}, {10, 320, 640}, {16, 320, 322}};
    for (const auto& r : rows) {
        CVocoder vocoder;
        ASSERT_TRUE(vocoder.Init(r.kind, r.frameBytes)) << r.kind;
        int outLen = 0;
        vocoder.Encode(pcm.data(), r.len, out.data(), outLen);
        EXPECT_EQ(outLen, 0) << r.kind;
    }
    // G.726, IMA ADPCM and G.729 send a frame they refuse unchanged: an odd
    // sample count, a count G.729 does not take.
    const struct
    {
        int kind, len;
    } refused[] = {{10, 318}, {3, 316}, {16, 318}};
    for (const auto& r : refused) {
        CVocoder vocoder;
        ASSERT_TRUE(vocoder.Init(r.kind, 320));
        int outLen = 0;
        vocoder.Encode(pcm.data(), r.len, out.data(), outLen);
        EXPECT_EQ(outLen, r.len) << r.kind;
        EXPECT_EQ(std::memcmp(out.data(), pcm.data(), r.len), 0) << r.kind;
    }
}

TEST(CodecKinds, SpeexWidebandReadsAtMostSeventyBytes)
{
    CVocoder encoder;
    ASSERT_TRUE(encoder.Init(7, 640));
    const auto speech = SpeechFrames(16000, 1);
    std::vector<std::uint8_t> frame(640);
    int outLen = 0;
    encoder.Encode(speech.data(), 640, frame.data(), outLen);
    ASSERT_EQ(outLen, 70);
    std::vector<std::uint8_t> longer(frame.begin(), frame.begin() + 70);
    longer.resize(90, 0xA5);

    CVocoder a, b;
    ASSERT_TRUE(a.Init(7, 640));
    ASSERT_TRUE(b.Init(7, 640));
    std::vector<std::int16_t> pa(320), pb(320);
    int la = 0, lb = 0;
    ASSERT_TRUE(a.Decode(frame.data(), 70, pa.data(), 640, la));
    ASSERT_TRUE(b.Decode(longer.data(), 90, pb.data(), 640, lb));
    EXPECT_EQ(la, 640);
    EXPECT_EQ(lb, 640);
    EXPECT_EQ(pa, pb);
}

TEST(CodecKinds, FailedDecodePassesReceivedBytesThrough)
{
    CVocoder vocoder;
    ASSERT_TRUE(vocoder.Init(3, 320));
    std::vector<std::uint8_t> frame(41);
    for (int i = 0; i < 41; ++i)
        frame[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::int16_t> pcm(kPcmRoom / 2);
    int outLen = 0;
    EXPECT_FALSE(vocoder.Decode(frame.data(), 41, pcm.data(), kPcmRoom, outLen));
    ASSERT_EQ(outLen, 41);
    EXPECT_EQ(std::memcmp(pcm.data(), frame.data(), 41), 0);
}

// A G.711 byte is one sample, so a frame longer than 20 ms is still speech:
// all of it decodes when the output holds it; otherwise the frame is refused
// and the refusal says so.
TEST(CodecKinds, LongG711FrameDecodesWhenItFitsElseFails)
{
    std::vector<std::uint8_t> frame(600);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i * 37 + 11);
    struct Case
    {
        int len;
        int room;
        bool decodes;
    };
    const Case cases[] = {
        {160, 320, true}, {240, 480, true}, {240, kPcmRoom, true}, {240, 320, false}, {600, kPcmRoom, false}};
    for (int kind : {1, 4}) {
        CVocoder vocoder;
        ASSERT_TRUE(vocoder.Init(kind, 320));
        // The reference: the same bytes decoded as frames that fit a frame.
        std::vector<std::int16_t> expected(600);
        for (int at = 0; at < 600; at += 120) {
            int len = 0;
            ASSERT_TRUE(vocoder.Decode(frame.data() + at, 120, expected.data() + at, 240, len));
            ASSERT_EQ(len, 240);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " len " << c.len << " room " << c.room);
            std::vector<std::int16_t> pcm(kPcmRoom / 2, 0x5A5A);
            int outLen = -1;
            EXPECT_EQ(vocoder.Decode(frame.data(), c.len, pcm.data(), c.room, outLen), c.decodes);
            if (c.decodes) {
                ASSERT_EQ(outLen, 2 * c.len);
                EXPECT_EQ(std::vector<std::int16_t>(pcm.begin(), pcm.begin() + c.len),
                          std::vector<std::int16_t>(expected.begin(), expected.begin() + c.len));
            } else {
                EXPECT_EQ(outLen, 0);
                EXPECT_EQ(pcm[0], 0x5A5A) << "nothing written";
            }
        }
    }
}

TEST(CodecKinds, SwitchingKindsReleasesTheOldMember)
{
    CVocoder vocoder;
    ASSERT_TRUE(vocoder.Init(6, 320));
    ASSERT_TRUE(vocoder.Init(2, 320));
    const auto speech = SpeechFrames(8000, 1);
    std::vector<std::uint8_t> out(320);
    int outLen = 0;
    vocoder.Encode(speech.data(), 320, out.data(), outLen);
    EXPECT_EQ(outLen, 80);
    // Kind 7 with 320-byte frames: the encoder bank fails and stays closed
    // (nothing is coded); the decoder bank, which took the kind, stays ready
    // until the next Init or Close.
    EXPECT_FALSE(vocoder.Init(7, 320));
    outLen = 0;
    vocoder.Encode(speech.data(), 320, out.data(), outLen);
    EXPECT_EQ(outLen, 0);
    std::vector<std::int16_t> pcm(320);
    int pcmLen = 0;
    EXPECT_TRUE(vocoder.Decode(out.data(), 70, pcm.data(), 640, pcmLen));
    EXPECT_EQ(pcmLen, 640);
    vocoder.Close();
    EXPECT_FALSE(vocoder.Decode(out.data(), 70, pcm.data(), 640, pcmLen));
    EXPECT_EQ(pcmLen, 0);
}

// A peer's frame never makes a decoder write past the caller's capacity:
// frames of every length up to 1000 bytes, into an output of exactly one
// frame with a guard pattern behind it.
TEST(CodecKinds, DecodersKeepTheCallersCapacity)
{
    const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 16};
    std::vector<std::uint8_t> frame(1000);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (int kind : kinds) {
        const int frameBytes = CodecFrameBytes(kind);
        CVocoder vocoder;
        ASSERT_TRUE(vocoder.Init(kind, frameBytes)) << kind;
        for (int capacity : {frameBytes, frameBytes / 2}) {
            for (int len = 0; len <= 1000; len += (len < 200 ? 1 : 37)) {
                std::vector<std::int16_t> pcm(kPcmRoom / 2 + 64, 0x5A5A);
                int outLen = -1;
                vocoder.Decode(frame.data(), len, pcm.data(), capacity, outLen);
                ASSERT_GE(outLen, 0) << kind << " len " << len;
                ASSERT_LE(outLen, capacity) << kind << " len " << len;
                for (std::size_t i = (capacity + 1) / 2; i < pcm.size(); ++i)
                    ASSERT_EQ(pcm[i], 0x5A5A) << kind << " len " << len << " capacity " << capacity;
            }
        }
    }
}
