// The colour names against the CSS colour keywords as published (the three
// values this table has always given differently are checked as such), and
// the text forms of a colour.
#include "controls/NamedColors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

namespace {

struct TPublished
{
    const char* name;
    std::uint32_t rrggbb;
};

// The CSS colour keywords in lower case, written at build time from Pillow's
// list (tools/published_colors.py).
constexpr TPublished kPublished[] = {
#include "published_colors.inc"
};

const TPublished* FindPublished(const std::string& lowerName)
{
    for (const TPublished& p : kPublished)
        if (lowerName == p.name)
            return &p;
    return nullptr;
}

std::uint32_t Ref(std::uint32_t rrggbb)
{
    return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

TEST(NamedColorsTest, EveryNameHasItsPublishedValueExceptThreeKeptOnes)
{
    ASSERT_EQ(140, CXNamedColors::NameCount());
    for (int i = 0; i < CXNamedColors::NameCount(); ++i) {
        const std::string name = CXNamedColors::NameAt(i);
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const TPublished* p = FindPublished(lower);
        ASSERT_NE(nullptr, p) << name << " is not a published colour name";
        std::uint32_t expected = Ref(p->rrggbb);
        if (name == "BlanchedAlmond")
            expected = Ref(0xFFFFCD);
        else if (name == "Gray")
            expected = Ref(0x7F7F7F);
        else if (name == "YellowGreen")
            expected = Ref(0x8BCD32);
        CXNamedColors byName;
        byName.SetName(name.c_str());
        EXPECT_EQ(expected, byName.GetRGB()) << name;
        EXPECT_EQ(expected, CXNamedColors(lower.c_str()).GetRGB()) << lower;
    }
}

TEST(NamedColorsTest, TextFormsAgreeAndBadFormsGiveBlack)
{
    const struct
    {
        const char* text;
        std::uint32_t rgb;
    } cases[] = {
        {"255,128,0", 0x0080FF}, {"#FF8000", 0x0080FF},
        {"#ff8000", 0x0080FF},   {"DarkOrange", 0x008CFF},
        {"255,128", 0x0080FF},   {"#abc", 0},
        {"#FF80001", 0},         {"#GG8000", 0},
        {"NoSuchName", 0},       {"", 0},
        {"300,-5,20", 0x1400FF}, {"red", 0x0000FF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rgb, CXNamedColors(c.text).GetRGB()) << c.text;

    CXNamedColors colour;
    colour.SetHex("#1A2B3C");
    EXPECT_EQ(0x3C2B1Au, colour.GetRGB());
    EXPECT_STREQ("#1A2B3C", colour.GetHex());
    colour.SetHex("1A2B3C");
    EXPECT_EQ(0u, colour.GetRGB());

    // a value shared by two names gives the first one back
    EXPECT_STREQ("Aqua", CXNamedColors("cyan").GetName());
    EXPECT_STREQ("Fuchsia", CXNamedColors("Magenta").GetName());
    EXPECT_STREQ("not defined", CXNamedColors(0x010203u).GetName());
}

} // namespace
