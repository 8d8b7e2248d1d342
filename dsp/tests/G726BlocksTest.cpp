// G.726 blocks: set-up, the state carried between calls, and how close the
// decoder's output follows the input at both rates.

#include "dsp/G726Blocks.h"
#include "dsp/tests/SpeechSignal.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dsp;

namespace {

std::vector<std::int16_t> To14Bit(const std::vector<std::int16_t>& pcm)
{
    std::vector<std::int16_t> out(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i)
        out[i] = static_cast<std::int16_t>(pcm[i] >> 2);
    return out;
}

std::vector<std::int16_t> RoundTrip(int rate, const std::vector<std::int16_t>& in14, std::size_t chunk)
{
    G726EncoderState enc;
    G726DecoderState dec;
    EXPECT_TRUE(ippsEncodeInit_G726_16s8u(&enc, rate));
    EXPECT_TRUE(ippsDecodeInit_G726_8u16s(&dec, rate));
    std::vector<std::uint8_t> codes(in14.size());
    std::vector<std::int16_t> out(in14.size());
    for (std::size_t at = 0; at < in14.size(); at += chunk) {
        const int n = static_cast<int>(std::min(chunk, in14.size() - at));
        EXPECT_TRUE(ippsEncode_G726_16s8u(&enc, &in14[at], &codes[at], n));
        EXPECT_TRUE(ippsDecode_G726_8u16s(&dec, &codes[at], &out[at], n));
    }
    return out;
}

} // namespace

TEST(G726Blocks, RatesAndRefusals)
{
    G726EncoderState enc;
    G726DecoderState dec;
    for (int rate : {0, 16, 22, 24, 32, 40}) {
        EXPECT_FALSE(ippsEncodeInit_G726_16s8u(&enc, rate)) << rate;
        EXPECT_FALSE(ippsDecodeInit_G726_8u16s(&dec, rate)) << rate;
    }
    std::int16_t pcm[4] = {};
    std::uint8_t codes[4] = {};
    EXPECT_FALSE(ippsEncode_G726_16s8u(&enc, pcm, codes, 4)); // never set up
    EXPECT_FALSE(ippsDecode_G726_8u16s(&dec, codes, pcm, 4));
    EXPECT_FALSE(ippsEncodeInit_G726_16s8u(nullptr, kG726Rate32));
    ASSERT_TRUE(ippsEncodeInit_G726_16s8u(&enc, kG726Rate32));
    EXPECT_FALSE(ippsEncode_G726_16s8u(&enc, pcm, codes, -1));
}

TEST(G726Blocks, SilenceFromTheResetState)
{
    // The reset state predicts zero. At 32 kbit/s a zero difference takes the
    // negative zero code 15 (there is no positive one), which reconstructs as
    // zero and leaves the prediction at zero. The 2-bit quantiser has no zero
    // level: it starts with the smallest positive code 0 and then steps
    // around zero with the two smallest codes.
    G726EncoderState enc;
    std::int16_t silence[160] = {};
    std::uint8_t codes[160];
    ASSERT_TRUE(ippsEncodeInit_G726_16s8u(&enc, kG726Rate32));
    ASSERT_TRUE(ippsEncode_G726_16s8u(&enc, silence, codes, 160));
    for (std::uint8_t c : codes)
        ASSERT_EQ(c, 15);
    ASSERT_TRUE(ippsEncodeInit_G726_16s8u(&enc, kG726Rate16));
    ASSERT_TRUE(ippsEncode_G726_16s8u(&enc, silence, codes, 160));
    EXPECT_EQ(codes[0], 0);
    for (std::uint8_t c : codes)
        ASSERT_TRUE(c == 0 || c == 3) << int(c);
}

TEST(G726Blocks, DecoderFollowsTheInput)
{
    const auto in = To14Bit(test_signal::MakeSpeech(8000, 2000));
    // Frames of any size continue one stream: 160 at once equals 1 by 1.
    const auto whole = RoundTrip(kG726Rate32, in, 160);
    EXPECT_EQ(whole, RoundTrip(kG726Rate32, in, 1));
    // Measured: 14.1 dB at 32 kbit/s, 10.1 dB at 16 kbit/s on this signal.
    EXPECT_GT(test_signal::SnrDb(in, whole), 12.0);
    const auto low = RoundTrip(kG726Rate16, in, 160);
    EXPECT_GT(test_signal::SnrDb(in, low), 8.0);
    EXPECT_LT(test_signal::SnrDb(in, low), test_signal::SnrDb(in, whole));
}

TEST(G726Blocks, InitStartsTheStreamAgain)
{
    const auto in = To14Bit(test_signal::MakeSpeech(8000, 200));
    G726EncoderState enc;
    ASSERT_TRUE(ippsEncodeInit_G726_16s8u(&enc, kG726Rate32));
    std::vector<std::uint8_t> first(in.size()), second(in.size());
    ASSERT_TRUE(ippsEncode_G726_16s8u(&enc, in.data(), first.data(), static_cast<int>(in.size())));
    ASSERT_TRUE(ippsEncode_G726_16s8u(&enc, in.data(), second.data(), static_cast<int>(in.size())));
    EXPECT_NE(first, second); // the adapted state codes the same input differently
    ASSERT_TRUE(ippsEncodeInit_G726_16s8u(&enc, kG726Rate32));
    ASSERT_TRUE(ippsEncode_G726_16s8u(&enc, in.data(), second.data(), static_cast<int>(in.size())));
    EXPECT_EQ(first, second);
}
