// The image list: position keywords, default anchors of version-1 skins and
// the layout table, read from small documents through the skin manager.
#include "skin/SkinImageList.h"
#include "skin/SkinManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a document with one view and one image, loads it and lets the item resolve its positions
// against the given view, the size from which Layout later measures growth. The manager ends with
// this function, so the returned item must hold all that Layout needs.
CSkinImageV2 ReadItem(const char* attributes, int version, SkinRect view = SkinRect{0, 0, 435, 300})
{
    const std::string xml = "<skin version=\"" + std::to_string(version) +
                            "\"><view id=\"main\"><image id=\"pic\" " + attributes + "/></view></skin>";
    CSkinManager manager;
    EXPECT_TRUE(manager.LoadXml(xml.c_str()));
    CSkinImageV2 item;
    EXPECT_TRUE(item.Load(manager, view, 0, "skin/view/image", "pic"));
    return item;
}

TEST(SkinImageListTest, PositionKeywords)
{
    const SkinRect r{0, 0, 400, 300};
    // The centre is written CX, centerx or centery; in C-20 the bare C counts for nothing and -20
    // remains. CH gives half the width, 400 / 2 = 200, not half the height.
    const struct
    {
        const char* text;
        double value;
    } cases[] = {{"12", 12},    {"B-20", 280},   {"b-20", 280},       {"R", 400},    {"W+5", 405},
                 {"H-10", 290}, {"CX+5", 205},   {"centery-10", 140}, {"C-20", -20}, {"LEFT+7", 7},
                 {" T+3 ", 3},  {"bottom", 300}, {"CH", 200},         {"", 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.value, ParseSkinImagePosition(c.text, r)) << c.text;
}

TEST(SkinImageListTest, AVersionOneItemAnchoredBottomFollowsTheView)
{
    const CSkinImageV2 item = ReadItem("bitmap=\"a.png\" left=\"2\" top=\"b-20\" anchor=\"left,bottom\"", 1);
    // The skin names two anchors, yet both size anchors are on as well, so this version 1 picture
    // keeps its size.
    EXPECT_TRUE(item.anchorWidth && item.anchorHeight && item.anchorLeft && item.anchorBottom);
    const SkinRect r = item.Layout(SkinRect{0, 0, 435, 400}, 16, 12);
    // b-20 meant 280 in the view 300 high; with 100 more it moves to 380. The size comes from the
    // 16 x 12 picture: 2 + 16 = 18 and 380 + 12 = 392.
    EXPECT_EQ((SkinRect{2, 380, 18, 392}), r);
}

TEST(SkinImageListTest, TheAnchorTable)
{
    // view 400 x 300 read, drawn at 600 x 300: rx 1.5, dx 200; item 100..150
    const struct
    {
        // An anchored side keeps its distance to its edge and a free one scales: left alone gives
        // 100 and 150 * 1.5 = 225, right alone gives 100 * 1.5 = 150 and 150 + 200 = 350. Width
        // holds the 50 pixels, so with right the left side is 350 - 50 = 300, but it gives way
        // when left and right are both set.
        const char* anchor;
        int left, right;
    } cases[] = {
        {"left,right,width", 100, 350},
        {"right,width", 300, 350},
        {"left,width", 100, 150},
        {"left,right", 100, 350},
        {"left", 100, 225},
        {"right", 150, 350},
        {"", 150, 225},
        {"width", 100, 150},
    };
    for (const auto& c : cases) {
        const std::string attributes =
            std::string("bitmap=\"a.png\" left=\"100\" width=\"50\" top=\"0\" height=\"10\" "
                        "anchor=\"") +
            c.anchor + "\"";
        const CSkinImageV2 item = ReadItem(attributes.c_str(), 2, SkinRect{0, 0, 400, 300});
        const SkinRect r = item.Layout(SkinRect{0, 0, 600, 300}, 16, 12);
        EXPECT_EQ(c.left, r.left) << c.anchor;
        EXPECT_EQ(c.right, r.right) << c.anchor;
    }
}

TEST(SkinImageListTest, AVersionTwoItemWithoutAnchorsScales)
{
    const CSkinImageV2 item =
        ReadItem("bitmap=\"a.png\" left=\"100\" top=\"100\"", 2, SkinRect{0, 0, 435, 300});
    EXPECT_FALSE(item.anchorLeft || item.anchorRight || item.anchorWidth || item.anchorTop ||
                 item.anchorBottom || item.anchorHeight);
    // Both sides of the view double, so position and picture size double too: 100 becomes 200, and
    // 16 x 12 becomes 32 x 24.
    EXPECT_EQ((SkinRect{200, 200, 232, 224}), item.Layout(SkinRect{0, 0, 870, 600}, 16, 12));
}

TEST(SkinImageListTest, TheListSkipsHiddenIdsAndItemsWithoutPicture)
{
    CSkinManager manager;
    // An id that starts with # is skipped, and so is an image that names no picture. The attribute
    // file serves as another name for bitmap.
    ASSERT_TRUE(manager.LoadXml(R"(<skin version="2"><view id="main">
        <image id="one" bitmap="1.png"/><image id="#hidden" bitmap="2.png"/><image id="none"/>
        <image id="two" file="3.png"/></view></skin>)"));
    CSkinImageList list;
    ASSERT_TRUE(list.LoadFromSkin(manager, SkinRect{0, 0, 100, 100}, 0, "skin/view", "main"));
    ASSERT_EQ(2u, list.Items().size());
    EXPECT_EQ(CString("1.png"), list.Items()[0]->file);
    EXPECT_EQ(CString("3.png"), list.Items()[1]->file);
}

} // namespace
