// G.711 against spandsp, a native implementation of the standard: every
// 16-bit input and every code word.

#include "dsp/G711.h"

#include <gtest/gtest.h>

#include <cstdint>

extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
}

using namespace dsp;

TEST(G711Reference, ALawMatchesForAllInputs)
{
    for (int s = -32768; s <= 32767; ++s)
        ASSERT_EQ(LinearToALaw(static_cast<std::int16_t>(s)), linear_to_alaw(s)) << s;
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(ALawToLinear(static_cast<std::uint8_t>(c)), alaw_to_linear(static_cast<std::uint8_t>(c)))
            << c;
}

// Ties: a negative sample -x is coded as the ITU's reference software of
// G.191 does, by its one's complement x - 1; spandsp takes x itself. The two
// differ exactly where x - 1 and x fall on two sides of a decision value,
// and there our code for -x is spandsp's code for -(x - 1).
TEST(G711Reference, MuLawMatchesForAllInputsButNegativeTies)
{
    int differ = 0;
    for (int s = -32768; s <= 32767; ++s) {
        const std::uint8_t ours = LinearToMuLaw(static_cast<std::int16_t>(s));
        if (ours == linear_to_ulaw(s))
            continue;
        ++differ;
        ASSERT_LT(s, -1);
        ASSERT_EQ(ours, linear_to_ulaw(s + 1)) << s;
    }
    EXPECT_EQ(differ, 127);
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(MuLawToLinear(static_cast<std::uint8_t>(c)), ulaw_to_linear(static_cast<std::uint8_t>(c)))
            << c;
}
