// String resources of the test program (FrameworkTest.rc).
#include "framework/String.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "framework/tests/StringTestRes.h"

namespace {

// The accented entry is compared as a single byte, E9, which stands for that letter in code page
// 1252.
bool Western()
{
    return GetACP() == 1252;
}

TEST(StringResource, LoadStringFromTheStringTable)
{
    CString s;
    ASSERT_TRUE(s.LoadString(IDS_FRAMEWORK_TEST_PLAIN));
    EXPECT_STREQ("This application requires at least 256 colors.", s);
    ASSERT_TRUE(s.LoadString(IDS_FRAMEWORK_TEST_SECOND));
    EXPECT_STREQ("Second entry of the block", s);
    if (Western()) {
        ASSERT_TRUE(s.LoadString(IDS_FRAMEWORK_TEST_ACCENT));
        EXPECT_STREQ("Caf\xE9", s);
    }
    s = "kept";
    // A failed load leaves the old text in place.
    EXPECT_FALSE(s.LoadString(IDS_FRAMEWORK_TEST_MISSING));
    EXPECT_STREQ("kept", s);
    // The id names the format text, which is loaded first and then filled in.
    ASSERT_TRUE(s.Format(IDS_FRAMEWORK_TEST_FORMAT, 3, "x"));
    EXPECT_STREQ("3 items in x", s);
}

} // namespace
