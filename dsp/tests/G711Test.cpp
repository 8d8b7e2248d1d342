// G.711 companding: the standard's code words at the segment edges, the
// round trip of every code and the vector forms' refusals.

#include "dsp/G711.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace dsp;

TEST(G711, KnownCodeWords)
{
    // In these rows a negative sample shares the magnitude bits of its one's complement: -16 goes
    // with 15 (0x55 and 0xD5), and -17 with 16 (0x54 and 0xD4). Only the top bit, set for positive
    // samples, differs.
    struct Row
    {
        std::int16_t sample;
        std::uint8_t alaw;
        std::uint8_t ulaw;
    };
    // Zero, the smallest steps (4 is the mu-law tie between 0 and 2 of the
    // 14-bit scale, taken upwards), full scale both ways.
    const Row rows[] = {
        {0, 0xD5, 0xFF},   {-1, 0x55, 0x7F},    {3, 0xD5, 0xFF},      {4, 0xD5, 0xFE},
        {-5, 0x55, 0x7E},  {15, 0xD5, 0xFD},    {16, 0xD4, 0xFD},     {-16, 0x55, 0x7D},
        {-17, 0x54, 0x7D}, {32767, 0xAA, 0x80}, {-32768, 0x2A, 0x00},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(LinearToALaw(r.sample), r.alaw) << r.sample;
        EXPECT_EQ(LinearToMuLaw(r.sample), r.ulaw) << r.sample;
    }
    // A-law has no zero level: the samples around zero expand to 8 or -8.
    EXPECT_EQ(ALawToLinear(0xD5), 8);
    EXPECT_EQ(ALawToLinear(0x55), -8);
    EXPECT_EQ(ALawToLinear(0xAA), 32256);
    EXPECT_EQ(ALawToLinear(0x2A), -32256);
    // Mu-law has a positive and a negative zero code, and both expand to 0.
    EXPECT_EQ(MuLawToLinear(0xFF), 0);
    EXPECT_EQ(MuLawToLinear(0x7F), 0);
    EXPECT_EQ(MuLawToLinear(0x80), 32124);
    EXPECT_EQ(MuLawToLinear(0x00), -32124);
}

TEST(G711, EveryCodeSurvivesExpandAndCompress)
{
    // The counter is an int because an 8-bit one would wrap at 255 and never reach 256.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        EXPECT_EQ(LinearToALaw(ALawToLinear(c)), c) << code;
        // mu-law has two zeros; the negative one comes back positive
        EXPECT_EQ(LinearToMuLaw(MuLawToLinear(c)), code == 0x7F ? 0xFF : c) << code;
    }
}

TEST(G711, CompressionIsMonotonic)
{
    // Expanded values are compared, since the code words themselves do not rise with the sample: 0
    // gives 0xD5 but 16 gives 0xD4.
    int lastA = ALawToLinear(LinearToALaw(-32768));
    int lastU = MuLawToLinear(LinearToMuLaw(-32768));
    for (int s = -32767; s <= 32767; ++s) {
        const int a = ALawToLinear(LinearToALaw(static_cast<std::int16_t>(s)));
        const int u = MuLawToLinear(LinearToMuLaw(static_cast<std::int16_t>(s)));
        // Equality is allowed because neighbouring samples share a code.
        ASSERT_GE(a, lastA) << s;
        ASSERT_GE(u, lastU) << s;
        lastA = a;
        lastU = u;
    }
}

TEST(G711, VectorFormsAndRefusals)
{
    const std::int16_t pcm[4] = {0, 1000, -1000, 32767};
    std::uint8_t codes[4] = {};
    std::int16_t back[4] = {};
    ASSERT_TRUE(ippsLinToALaw_16s8u(pcm, codes, 4));
    ASSERT_TRUE(ippsALawToLin_8u16s(codes, back, 4));
    // The scalar functions serve as the reference, so the vector forms must agree with them sample
    // by sample.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back[i], ALawToLinear(LinearToALaw(pcm[i])));
    ASSERT_TRUE(ippsLinToMuLaw_16s8u(pcm, codes, 4));
    ASSERT_TRUE(ippsMuLawToLin_8u16s(codes, back, 4));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back[i], MuLawToLinear(LinearToMuLaw(pcm[i])));

    EXPECT_FALSE(ippsLinToALaw_16s8u(pcm, codes, -1));
    EXPECT_FALSE(ippsLinToMuLaw_16s8u(nullptr, codes, 4));
    EXPECT_FALSE(ippsALawToLin_8u16s(codes, nullptr, 4));
    EXPECT_FALSE(ippsMuLawToLin_8u16s(codes, back, -4));
    // An empty block is valid, unlike a negative length.
    EXPECT_TRUE(ippsMuLawToLin_8u16s(codes, back, 0));
}
