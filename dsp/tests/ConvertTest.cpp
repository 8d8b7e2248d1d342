// Sample conversions and shifts: rounding, saturation and the odd values.

#include "dsp/Convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace dsp;

// Each input sits at the same index in the expected tables below, and the failure message prints
// that index.
TEST(Convert, FloatToShortRoundsAndSaturates)
{
    const float in[] = {0.4f,
                        0.5f,
                        -0.5f,
                        1.49f,
                        -1.51f,
                        40000.0f,
                        -40000.0f,
                        32767.4f,
                        -32768.6f,
                        std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity()};
    // Ties go away from zero, so 0.5 gives 1 and -0.5 gives -1. Values beyond the 16-bit range,
    // infinity included, stop at the limit, and NaN becomes 0.
    const std::int16_t nearest[] = {0, 1, -1, 1, -2, 32767, -32768, 32767, -32768, 0, 32767};
    // Truncation drops the fraction towards zero: -1.51 gives -1, where rounding gave -2.
    const std::int16_t zero[] = {0, 0, 0, 1, -1, 32767, -32768, 32767, -32768, 0, 32767};
    constexpr int n = sizeof in / sizeof in[0];
    std::int16_t out[n];
    ASSERT_TRUE(ippsConvert_32f16s_Sfs(in, out, n, RoundMode::Nearest, 0));
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(out[i], nearest[i]) << i;
    ASSERT_TRUE(ippsConvert_32f16s_Sfs(in, out, n, RoundMode::Zero, 0));
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(out[i], zero[i]) << i;

    const float scaled[] = {1000.0f, -3.0f};
    // The last argument divides by a power of two before rounding: 1000 / 2^2 = 250.
    ASSERT_TRUE(ippsConvert_32f16s_Sfs(scaled, out, 2, RoundMode::Nearest, 2));
    EXPECT_EQ(out[0], 250);
    EXPECT_EQ(out[1], -1); // -0.75 rounds away to -1
    EXPECT_FALSE(ippsConvert_32f16s_Sfs(in, out, -1, RoundMode::Nearest, 0));
    EXPECT_FALSE(ippsConvert_32f16s_Sfs(nullptr, out, 1, RoundMode::Nearest, 0));
}

TEST(Convert, ShortToFloatIsExact)
{
    // A float holds every 16-bit integer exactly, so the comparison needs no tolerance.
    const std::int16_t in[] = {-32768, -1, 0, 1, 32767};
    float out[5];
    ASSERT_TRUE(ippsConvert_16s32f(in, out, 5));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], static_cast<float>(in[i]));
    EXPECT_FALSE(ippsConvert_16s32f(in, nullptr, 5));
}

TEST(Convert, ShiftsAreArithmeticAndInPlace)
{
    std::int16_t v[] = {-32768, -5, -1, 5, 32767};
    ASSERT_TRUE(ippsRShiftC_16s(v, 2, v, 5));
    // The sign is kept and the result goes towards minus infinity: -5 / 4 = -1.25 gives -2, and -1
    // stays -1.
    const std::int16_t right[] = {-8192, -2, -1, 1, 8191};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v[i], right[i]);
    ASSERT_TRUE(ippsLShiftC_16s(v, 2, v, 5));
    // The input here is the right-shifted data, so the two bits lost earlier come back as zeros:
    // 32767 became 8191 and now gives 32764.
    const std::int16_t left[] = {-32768, -8, -4, 4, 32764};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v[i], left[i]);
    // A count as wide as the sample is refused, and so is a negative one.
    EXPECT_FALSE(ippsRShiftC_16s(v, 16, v, 5));
    EXPECT_FALSE(ippsLShiftC_16s(v, -1, v, 5));
}
