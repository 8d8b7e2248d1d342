// G.726 and IMA ADPCM members of the codec set: the program's packings,
// frame sizes, refusals and the state carried between frames.

#include "dsp/tests/SpeechSignal.h"
#include "voice/G726Codec.h"
#include "voice/ImaAdpcmCodec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the two 8 kHz waveform codecs directly on memory buffers: how codes sit in bytes, which
// lengths are accepted or refused, and which state survives from one call to the next. PCM lengths
// are passed to the codecs in bytes, hence the doubled sample counts here. Init comes first and
// puts a codec in its starting state, and each later Encode goes on from where the one before
// ended. This helper therefore codes a signal as one continuous stream on the caller's codec; a
// tail shorter than a frame is left out.
std::vector<std::uint8_t> EncodeAll(CG726Codec& codec, const std::vector<std::int16_t>& pcm, int frameSamples)
{
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> frame(frameSamples);
    for (std::size_t at = 0; at + frameSamples <= pcm.size(); at += frameSamples) {
        int len = 0;
        EXPECT_TRUE(codec.Encode(&pcm[at], 2 * frameSamples, frame.data(), len));
        out.insert(out.end(), frame.begin(), frame.begin() + len);
    }
    return out;
}

} // namespace

TEST(G726Codec, GoldenPackings)
{
    const std::uint8_t codes32[] = {0x1, 0x2, 0xF, 0x0};
    std::uint8_t packed[2] = {};
    // Four-bit codes fill a byte from the top: 1 then 2 gives 0x12.
    CG726Codec::Pack(codes32, 4, 4, packed);
    EXPECT_EQ(packed[0], 0x12);
    EXPECT_EQ(packed[1], 0xF0);
    const std::uint8_t codes16[] = {1, 2, 3, 0, 3, 3, 0, 1};
    // Two-bit codes fill a byte from the bottom, the opposite order: 1, 2, 3, 0 gives 1 + (2 << 2)
    // + (3 << 4) = 0x39.
    CG726Codec::Pack(codes16, 8, 2, packed);
    EXPECT_EQ(packed[0], 0x39);
    EXPECT_EQ(packed[1], 0x4F);

    std::uint8_t back[8] = {};
    CG726Codec::Unpack(packed, 2, 2, back);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 8), std::vector<std::uint8_t>(codes16, codes16 + 8));
    const std::uint8_t nibbles[] = {0x12, 0xF0};
    CG726Codec::Unpack(nibbles, 2, 4, back);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), std::vector<std::uint8_t>(codes32, codes32 + 4));
}

TEST(G726Codec, FrameSizesAndRefusals)
{
    const auto speech = test_signal::MakeSpeech(8000, 20);
    // 320 bytes are 160 samples: at 4 bits each they make 80 bytes, at 2 bits each 40.
    for (auto [rate, bytes] : {std::pair{dsp::kG726Rate32, 80}, std::pair{dsp::kG726Rate16, 40}}) {
        CG726Codec codec;
        ASSERT_TRUE(codec.Init(rate, 320));
        std::vector<std::uint8_t> out(320);
        int len = 0;
        ASSERT_TRUE(codec.Encode(speech.data(), 320, out.data(), len));
        EXPECT_EQ(len, bytes);
        std::vector<std::int16_t> pcm(400);
        int pcmLen = 0;
        ASSERT_TRUE(codec.Decode(out.data(), len, pcm.data(), 640, pcmLen));
        EXPECT_EQ(pcmLen, 320);
        // not a whole packing group
        EXPECT_FALSE(codec.Decode(out.data(), len + 1, pcm.data(), 800, pcmLen));
        // more codes than the capacity or the output holds
        std::vector<std::uint8_t> big(400);
        // 162 bytes would give 324 samples and 84 bytes 336, both above the 320 set at Init,
        // although 800 bytes of output would hold them.
        EXPECT_FALSE(codec.Decode(big.data(), rate == dsp::kG726Rate32 ? 162 : 84, pcm.data(), 800, pcmLen));
        // A full frame decodes to 320 bytes, so this output is one sample short.
        EXPECT_FALSE(codec.Decode(big.data(), bytes, pcm.data(), 318, pcmLen));
        // a sample count that is no whole group of codes
        EXPECT_FALSE(codec.Encode(speech.data(), rate == dsp::kG726Rate32 ? 318 : 316, out.data(), len));
    }
    CG726Codec codec;
    EXPECT_FALSE(codec.Init(22, 320));
    EXPECT_FALSE(codec.Init(24, 320));
    std::vector<std::uint8_t> out(8);
    int len = 0;
    EXPECT_FALSE(codec.Encode(nullptr, 0, out.data(), len)); // never set up
}

TEST(G726Codec, StateCarriesOverUntilInit)
{
    const auto speech = test_signal::MakeSpeech(8000, 400);
    CG726Codec codec;
    ASSERT_TRUE(codec.Init(dsp::kG726Rate32, 320));
    const auto first = EncodeAll(codec, speech, 160);
    // No Init in between: the second pass starts from the adaptation the first one ended with, so
    // the same speech gives other codes.
    const auto again = EncodeAll(codec, speech, 160);
    EXPECT_NE(first, again);
    ASSERT_TRUE(codec.Init(dsp::kG726Rate32, 320));
    EXPECT_EQ(EncodeAll(codec, speech, 160), first);
    // Frame boundaries don't matter: the stream is one.
    CG726Codec other;
    ASSERT_TRUE(other.Init(dsp::kG726Rate32, 320));
    // Equality needs both runs to cover the same samples; a remainder of 40 or more after the last
    // 160-sample frame would be coded only here.
    EXPECT_EQ(EncodeAll(other, speech, 40), first);
}

TEST(ImaAdpcmCodec, FramesStateAndRefusals)
{
    CImaAdpcmCodec codec;
    ASSERT_TRUE(codec.Init(320));
    std::vector<std::int16_t> silence(160, 0);
    // Filled with 0xFF so that the zeros checked below must have been written by Encode.
    std::vector<std::uint8_t> out(320, 0xFF);
    int len = 0;
    ASSERT_TRUE(codec.Encode(silence.data(), 320, out.data(), len));
    ASSERT_EQ(len, 80);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(out[i], 0);
    EXPECT_FALSE(codec.Encode(silence.data(), 318, out.data(), len)); // odd sample count
    EXPECT_FALSE(codec.Encode(silence.data(), 642, out.data(), len)); // over the capacity

    const auto speech = test_signal::MakeSpeech(8000, 40);
    // Clears what the calls above left behind, so that a and c start from the same state.
    ASSERT_TRUE(codec.Init(320));
    std::vector<std::uint8_t> a(80), b(80), c(80);
    ASSERT_TRUE(codec.Encode(speech.data(), 320, a.data(), len));
    ASSERT_TRUE(codec.Encode(speech.data(), 320, b.data(), len));
    EXPECT_NE(a, b); // the second frame starts from the first one's state
    ASSERT_TRUE(codec.Init(320));
    ASSERT_TRUE(codec.Encode(speech.data(), 320, c.data(), len));
    EXPECT_EQ(a, c);

    std::vector<std::int16_t> pcm(400);
    int pcmLen = 0;
    ASSERT_TRUE(codec.Decode(a.data(), 80, pcm.data(), 320, pcmLen));
    EXPECT_EQ(pcmLen, 320);
    // 81 bytes hold 162 codes, which need 324 bytes of output.
    EXPECT_FALSE(codec.Decode(a.data(), 81, pcm.data(), 320, pcmLen));    // more than the output holds
    // 322 samples take 644 bytes and would fit the 800 offered, so the limit set at Init is what
    // refuses them.
    EXPECT_FALSE(codec.Decode(out.data(), 161, pcm.data(), 800, pcmLen)); // more than the capacity
}

// An empty frame is a frame of no samples, whatever pointers come with it.
TEST(ImaAdpcmCodec, EmptyFrameCodesNothing)
{
    CImaAdpcmCodec codec;
    ASSERT_TRUE(codec.Init(320));
    // Starts at -1 so that a zero afterwards shows the call set the length itself.
    int len = -1;
    EXPECT_TRUE(codec.Encode(nullptr, 0, nullptr, len));
    EXPECT_EQ(len, 0);
    int pcmLen = -1;
    EXPECT_TRUE(codec.Decode(nullptr, 0, nullptr, 0, pcmLen));
    EXPECT_EQ(pcmLen, 0);
}

// 160 four-bit codes fill all 80 bytes, leaving no room for predictor state in the frame. The
// decoder has to rebuild it by taking each frame once and in order, from the same start as the
// encoder.
TEST(ImaAdpcmCodec, DecoderFollowsTheInput)
{
    const auto speech = test_signal::MakeSpeech(8000, 2000);
    CImaAdpcmCodec enc, dec;
    ASSERT_TRUE(enc.Init(320));
    ASSERT_TRUE(dec.Init(320));
    std::vector<std::int16_t> decoded;
    for (std::size_t at = 0; at + 160 <= speech.size(); at += 160) {
        std::uint8_t frame[80];
        int len = 0;
        ASSERT_TRUE(enc.Encode(&speech[at], 320, frame, len));
        std::int16_t pcm[160];
        int pcmLen = 0;
        ASSERT_TRUE(dec.Decode(frame, len, pcm, 320, pcmLen));
        decoded.insert(decoded.end(), pcm, pcm + 160);
    }
    EXPECT_GT(test_signal::SnrDb(speech, decoded), 10.0);
}
