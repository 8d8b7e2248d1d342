/*
 * Exercises parsing, formatting and ordering of a four-part version number. Set fills the parts
 * from text, Format turns them back into text, and the comparisons go part by part from major to
 * revision. A revision of -1 marks the build form: it prints as "2.01 build 007", while 0 or more
 * prints all four parts with dots.
 */
#include "foundation/VersionNumber.h"

#include <gtest/gtest.h>

TEST(VersionNumber, ParseAndFormat)
{
    struct Case
    {
        const char* text;
        bool parses;
        int major, minor, build, revision;
        const char* formatted;
    } cases[] = {
        {"2.1 Build 7", true, 2, 1, 7, -1, "2.01 build 007"},
        {"2.1 BUILD 7", true, 2, 1, 7, -1, "2.01 build 007"},
        {"3.12 build 1234", true, 3, 12, 1234, -1, "3.12 build 1234"},
        {"2.1.7.3", true, 2, 1, 7, 3, "2.1.7.3"},
        {"10.0.19041.1", true, 10, 0, 19041, 1, "10.0.19041.1"},
        {"2.1.7", false, 2, 1, 7, -1, "2.01 build 007"}, // neither form: the first parts changed
        {"build 7", false, -1, -1, -1, -1, "-1.-1 build -01"},
        {"", false, -1, -1, -1, -1, "-1.-1 build -01"},
    };
    for (const Case& c : cases) {
        CVersionNumber v;
        EXPECT_EQ(v.Set(c.text), c.parses) << c.text;
        // Compared after failures too: "2.1.7" returns false yet leaves 2, 1 and 7 in place, while
        // "build 7" leaves all four at -1.
        EXPECT_EQ(v, CVersionNumber(c.major, c.minor, c.build, c.revision)) << c.text;
        EXPECT_STREQ(v.Format(), c.formatted) << c.text;
    }
}

TEST(VersionNumber, ThreePartFormReplacesAnEarlierRevision)
{
    // Starts with revision 5, so a Set that left it alone would give 2.1.7.5.
    CVersionNumber v(1, 0, 0, 5);
    ASSERT_TRUE(v.Set("2.1 build 7"));
    EXPECT_EQ(v, CVersionNumber(2, 1, 7, -1));
    EXPECT_STREQ(v.Format(), "2.01 build 007");
}

TEST(VersionNumber, OrderIsLexicographicOverSignedParts)
{
    // Each pair differs first at another part; 5 before 10 shows that parts compare as numbers,
    // not as text.
    struct Case
    {
        CVersionNumber low, high;
    } cases[] = {
        {{2, 1, 7, -1}, {2, 1, 7, 0}}, {{2, 1, 7, 3}, {2, 2, 0, 0}},     {{1, 99, 99, 99}, {2, 0, 0, 0}},
        {{2, 0, 5, 0}, {2, 0, 10, 0}}, {{-1, -1, -1, -1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.low.Compare(c.high));
        EXPECT_FALSE(c.high.Compare(c.low));
        EXPECT_TRUE(c.high.IsGreater(c.low));
        EXPECT_FALSE(c.low.IsGreater(c.high));
        EXPECT_TRUE(c.high.IsGreaterOrEqual(c.low));
        EXPECT_FALSE(c.low.IsGreaterOrEqual(c.high));
        EXPECT_FALSE(c.low == c.high);
    }
    const CVersionNumber same(2, 1, 7, 3);
    EXPECT_FALSE(same.Compare(same));
    EXPECT_FALSE(same.IsGreater(same));
    EXPECT_TRUE(same.IsGreaterOrEqual(same));
}
