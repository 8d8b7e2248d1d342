// G.726 blocks against spandsp's G.726, a native implementation of the
// standard: the same speech must give the same codes and the same decoded
// samples at both rates.

#include "dsp/G726Blocks.h"
#include "dsp/tests/SpeechSignal.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/g726.h>
}

using namespace dsp;

// The encoders are compared first. Both decoders then get the codes of our encoder, so a decoder
// difference shows up separately from an encoder one.
TEST(G726Reference, CodesAndSamplesMatchSpandsp)
{
    // Loud speech too, so the predictor and the limits are driven hard.
    auto in = test_signal::MakeSpeech(8000, 3000, 12000);
    // A peak of 32000 comes close to the 16-bit limit of 32767. The loud part is appended, so it
    // meets predictors already adapted to the quieter speech.
    const auto loud = test_signal::MakeSpeech(8000, 1000, 32000);
    in.insert(in.end(), loud.begin(), loud.end());
    for (auto [rate, bitRate] : {std::pair{kG726Rate16, 16000}, std::pair{kG726Rate32, 32000}}) {
        // Linear 16-bit samples and no packing: each code takes a byte of its own and can be
        // compared by index.
        g726_state_t* ref = g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_NONE);
        ASSERT_NE(ref, nullptr);
        std::vector<std::uint8_t> refCodes(in.size());
        ASSERT_EQ(g726_encode(ref, refCodes.data(), in.data(), static_cast<int>(in.size())),
                  static_cast<int>(in.size()));
        g726_free(ref);

        G726EncoderState enc;
        ASSERT_TRUE(ippsEncodeInit_G726_16s8u(&enc, rate));
        std::vector<std::int16_t> in14(in.size());
        // Our blocks work on 14-bit samples, so the two lowest bits are dropped.
        for (std::size_t i = 0; i < in.size(); ++i)
            in14[i] = static_cast<std::int16_t>(in[i] >> 2);
        std::vector<std::uint8_t> codes(in.size());
        ASSERT_TRUE(ippsEncode_G726_16s8u(&enc, in14.data(), codes.data(), static_cast<int>(in.size())));
        // Only the first mismatch is reported: both coders adapt to their own codes, so once they
        // part, later differences say little.
        std::size_t first = 0;
        while (first < codes.size() && codes[first] == refCodes[first])
            ++first;
        EXPECT_EQ(first, codes.size()) << bitRate << " first differing code at sample " << first;

        g726_state_t* refDec = g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_NONE);
        std::vector<std::int16_t> refOut(in.size());
        ASSERT_EQ(g726_decode(refDec, refOut.data(), codes.data(), static_cast<int>(codes.size())),
                  static_cast<int>(codes.size()));
        g726_free(refDec);
        G726DecoderState dec;
        ASSERT_TRUE(ippsDecodeInit_G726_8u16s(&dec, rate));
        std::vector<std::int16_t> out(in.size());
        ASSERT_TRUE(ippsDecode_G726_8u16s(&dec, codes.data(), out.data(), static_cast<int>(codes.size())));
        int differ = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            differ += (out[i] << 2) != refOut[i];
        EXPECT_EQ(differ, 0) << bitRate;
    }
}
