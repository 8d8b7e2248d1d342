/*
 * Checks the naming and size rules for picture files on strings and numbers alone: which names are
 * used as they are, which are replaced, and where the size limit lies.
 */
#include <gtest/gtest.h>

#include "dialogs/account/DisplayPictures.h"

using namespace display_pictures;

TEST(DisplayPictureNames, OnlyPlainNamesStayAndNothingLeavesItsFolder)
{
    struct Row
    {
        const char* name;
        bool kept;
    } rows[] = {
        {"alice", true},    {"a.b_c-d(1)", true}, {"m@x", true},        {"", false},
        {"..", false},      {".", false},         {"...", false},       {"..\\..\\evil", false},
        {"../evil", false}, {"a/b", false},       {"a\\b", false},      {"c:x", false},
        {"CON", false},     {"nul.txt", false},   {"Com1", false},      {"console", true},
        {"name.", false},   {"sp ace", false},    {"\xe9t\xe9", false}, {"a?b", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string title = SafeFileTitle(row.name);
        if (row.kept) {
            EXPECT_EQ(row.name, title);
        } else {
            // A refused name is replaced by an 'x' and 16 characters out of x, 0-9 and a-f, 17 in
            // all, so nothing of a path or a device name is left in it.
            ASSERT_EQ(17u, title.size());
            EXPECT_EQ('x', title[0]);
            EXPECT_EQ(std::string::npos, title.find_first_not_of("x0123456789abcdef"));
        }
    }
    EXPECT_EQ("bob@home", SafeFileTitle("bob*home")) << "'*' becomes '@' as it always has";
    EXPECT_NE(SafeFileTitle("../a"), SafeFileTitle("../b")) << "different names, different files";
    EXPECT_EQ("C:\\pics\\alice.png", PicturePath("C:\\pics", "alice"));
}

TEST(DisplayPictureNames, TheSizeLimitIsBelowFiftyKilobytes)
{
    EXPECT_TRUE(IsAcceptableSize(0));
    EXPECT_TRUE(IsAcceptableSize(51199));
    EXPECT_FALSE(IsAcceptableSize(51200));
    // 2 to the 40th has 32 zero bits at its low end: cut to 32 bits it would be 0 and pass as
    // acceptable.
    EXPECT_FALSE(IsAcceptableSize(1ull << 40));
}
