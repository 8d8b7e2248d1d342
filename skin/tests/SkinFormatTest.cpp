// The value syntax of skin.xml and the geometry rules, as tables.
#include "skin/SkinFormat.h"

#include <gtest/gtest.h>

namespace {

// Tags match in full and in any case: EDITBOX gives 2, while Buttons, one letter longer than
// Button, gives no kind. View and menu share kind 9, so the kind alone cannot tell them apart.
TEST(SkinFormatTest, TagsGiveKinds)
{
    const struct
    {
        const char* tag;
        int kind;
    } cases[] = {
        {"ctrl", 0},
        {"Button", 1},
        {"EDITBOX", 2},
        {"TextBox", 3},
        {"ComboBox", 4},
        {"List", 5},
        {"View", 9},
        {"menu", 9},
        {"Image", 10},
        {"Hyperlink", 11},
        {"Browser", 12},
        {"Progress", 13},
        {"Slider", 14},
        {"static", 15},
        {"staticv2", 16},
        {"comboboxv2", 17},
        {"datetime", 18},
        {"radio", 19},
        {"text", 20},
        {"OfflineImage", 21},
        {"Skin", kSkinKindNone},
        {"Gadget", kSkinKindNone},
        {"", kSkinKindNone},
        {"Buttons", kSkinKindNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kind, SkinKindFromTag(c.tag)) << c.tag;
}

TEST(SkinFormatTest, ScalarValues)
{
    // Reading skips the leading blank and stops at the first character that is no digit, so 12px
    // gives 12. Text that starts with a letter gives 0, which a caller cannot tell from a real 0.
    EXPECT_EQ(12, SkinAtoi(" 12px"));
    EXPECT_EQ(-7, SkinAtoi("-7"));
    EXPECT_EQ(0, SkinAtoi("x1"));
    EXPECT_EQ(2147483647, SkinAtoi("99999999999999999999")) << "saturates instead of overflowing";
    EXPECT_TRUE(ParseSkinBool("ON"));
    EXPECT_TRUE(ParseSkinBool("yes"));
    EXPECT_TRUE(ParseSkinBool("True"));
    EXPECT_FALSE(ParseSkinBool("no"));
    EXPECT_FALSE(ParseSkinBool("#FF0000"));
    EXPECT_FALSE(ParseSkinBool("1"));
    // The sign in the text does not matter: 9 and -9 both give -9. In a Windows font record a
    // negative height means the character height, where a positive one would mean the cell height.
    EXPECT_EQ(-9, SkinFontHeight("9"));
    EXPECT_EQ(-9, SkinFontHeight("-9"));
    EXPECT_EQ(0, SkinFontHeight("0"));
}

TEST(SkinFormatTest, Colours)
{
    // The hex form needs all six digits, in either case, so #abc fails. The decimal form keeps the
    // low byte of a number that is too large: 300 - 256 = 44. A blank may follow a comma but not
    // stand before it, and two numbers are too few.
    const struct
    {
        const char* text;
        bool parses;
        SkinColor color;
    } cases[] = {
        {"#FF0000", true, SkinRgb(255, 0, 0)},
        {"#10a0Bf", true, SkinRgb(0x10, 0xa0, 0xbf)},
        {"255,0,0", true, SkinRgb(255, 0, 0)},
        {"300,0,0", true, SkinRgb(44, 0, 0)},
        {"1, 2, 3", true, SkinRgb(1, 2, 3)},
        {"#abc", false, 0},
        {"1,2", false, 0},
        {"red", false, 0},
        {"", false, 0},
        {"1 ,2,3", false, 0},
    };
    for (const auto& c : cases) {
        // A start value that no row expects. It must still be there after a failed parse, which
        // shows that the output is written on success alone.
        SkinColor color = 0x123456;
        EXPECT_EQ(c.parses, ParseSkinColor(c.text, &color)) << c.text;
        EXPECT_EQ(c.parses ? c.color : 0x123456u, color) << c.text;
    }
}

TEST(SkinFormatTest, FlagsAndCodes)
{
    EXPECT_EQ(kAnchorLeft | kAnchorTop, ParseSkinAnchor("left, top"));
    EXPECT_EQ(kAnchorCenterX | kAnchorCenterY, ParseSkinAnchor("CenterX,CenterY"));
    EXPECT_EQ(kAnchorBottom | kAnchorLeft | kAnchorCenterX, ParseSkinAnchor("bottom,left,centerx"));
    // Width and height set no bit in this parser, although the items of the image list do take
    // them as anchors.
    EXPECT_EQ(0, ParseSkinAnchor("width,height"));
    EXPECT_EQ(kBkStretch, ParseSkinBkMode("tile stretch"));
    EXPECT_EQ(kBkMask, ParseSkinBkMode("mask"));
    EXPECT_EQ(0, ParseSkinBkMode("none"));
    // The second argument is the answer for text the parser does not know: xy with 5 gives 5.
    // Known codes win over it, in upper or lower case.
    EXPECT_EQ(9, ParseSkinTextLocation("BR", 0));
    EXPECT_EQ(3, ParseSkinTextLocation("tc", 0));
    EXPECT_EQ(5, ParseSkinTextLocation("xy", 5));
    EXPECT_EQ(4, ParseSkinOrientation("bt", 0));
    EXPECT_EQ(1, ParseSkinOrientation("lr", 3));
    EXPECT_EQ(3, ParseSkinOrientation("up", 3));
}

// Attributes applied in order to a fresh record: each row a list of name and
// value pairs and what the record then holds.
SkinElementValues Apply(std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    SkinElementValues v;
    // Reset gives the fields their start values before the first attribute. The tests below rely
    // on them, for example on the left of -1 that turns right R-30 into a width of -29.
    v.Reset(SkinDefaultColors());
    for (const auto& [name, value] : attributes)
        ApplySkinAttribute(&v, name, value);
    return v;
}

TEST(SkinFormatTest, CoordinatesAndTheirBases)
{
    // The right edge ends up as a width, right minus left: 75 - (-75) = 150. Both offsets count
    // from the same centre, so the base drops out of the difference.
    SkinElementValues v = Apply({{"left", "C-75"}, {"right", "C+75"}});
    EXPECT_EQ(kBaseCenter, v.leftBase);
    EXPECT_EQ(-75, v.left);
    EXPECT_EQ(150, v.width);

    v = Apply({{"left", "36"}, {"right", "260"}});
    EXPECT_EQ(224, v.width);
    EXPECT_EQ(kBaseNone, v.leftBase);

    // With no left given the width is -30 - (-1) = -29, and the base letter of right lands in
    // leftBase.
    v = Apply({{"right", "R-30"}});
    EXPECT_EQ(-29, v.width) << "the left offset is still -1";
    EXPECT_EQ(kBaseRight, v.leftBase);

    v = Apply({{"top", "B-140"}, {"height", "H-20"}, {"width", "W"}});
    EXPECT_EQ(kBaseBottom, v.topBase);
    EXPECT_EQ(-140, v.top);
    EXPECT_EQ(kBaseHeight, v.heightBase);
    EXPECT_EQ(-20, v.height);
    EXPECT_EQ(kBaseWidth, v.widthBase);
    EXPECT_EQ(0, v.width);

    v = Apply({{"left", "center-60"}, {"top", "bottom-5"}});
    EXPECT_EQ(kBaseCenter, v.leftBase);
    EXPECT_EQ(-60, v.left);
    EXPECT_EQ(kBaseBottom, v.topBase);

    v = Apply({{"left", "R-10"}, {"left", "20"}});
    EXPECT_EQ(kBaseRight, v.leftBase) << "a plain number keeps the base an earlier value set";
    EXPECT_EQ(20, v.left);
}

TEST(SkinFormatTest, AttributesWithSynonymsAndDefaults)
{
    SkinDefaultColors system;
    // How a value is stored depends on its field: font name, tooltip and bitmap are kept in lower
    // case, the text as written. The value xy names no text location and leaves 0, and a colour
    // given for border reads as a switch that is off.
    SkinElementValues v = Apply({{"fs", "9"},
                                 {"fz", "-12"},
                                 {"FontName", "Tahoma"},
                                 {"tl", "xy"},
                                 {"border", "#FF0000"},
                                 {"caption", "ON"},
                                 {"Text", "Call Now"},
                                 {"tooltip", "Call Now"},
                                 {"cursor", "Hand"},
                                 {"Image", "Call.PNG"}});
    EXPECT_EQ(-9, v.fontSize);
    EXPECT_EQ(-1, v.fontSizePressed) << "fz is not a synonym";
    EXPECT_EQ(CString("tahoma"), v.fontName);
    EXPECT_EQ(0, v.textLocation);
    EXPECT_FALSE(v.border);
    EXPECT_TRUE(v.caption);
    EXPECT_EQ(CString("Call Now"), v.text) << "text keeps its case";
    EXPECT_EQ(CString("call now"), v.tooltip);
    EXPECT_TRUE(v.handCursor);
    EXPECT_EQ(CString("call.png"), v.bitmap);

    // bkColor fills three fields, bkColor, bkColor1 and bkColor2; maskcolor then replaces the
    // first and leaves the other two.
    v = Apply({{"bkColor", "#102030"}, {"maskcolor", "#FF00FF"}});
    EXPECT_EQ(SkinRgb(255, 0, 255), v.bkColor);
    EXPECT_EQ(SkinRgb(0x10, 0x20, 0x30), v.bkColor1);
    EXPECT_EQ(SkinRgb(0x10, 0x20, 0x30), v.bkColor2);

    v = Apply({{"textcolor", "1,2,3"}, {"color2", "#0a0b0c"}, {"hovertextcolor", "9,9,9"}});
    EXPECT_TRUE(v.textColorGiven && v.textColor2Given && v.hoverColorGiven);
    EXPECT_EQ(SkinRgb(1, 2, 3), v.textColor);
    EXPECT_EQ(SkinRgb(10, 11, 12), v.textColor2);

    v = Apply({{"color1", "1,2,3"}, {"color1", "#abc"}});
    EXPECT_FALSE(v.textColorGiven) << "a colour that does not parse clears its mark";
    EXPECT_EQ(SkinRgb(1, 2, 3), v.textColor) << "and keeps the colour";

    v = Apply({{"bkcolor2", "nonsense"}});
    EXPECT_EQ(system.window, v.bkColor2);
    EXPECT_EQ(system.buttonFace, v.bkColor);

    EXPECT_FALSE(ApplySkinAttribute(&v, "wobble", "yes"));
    EXPECT_FALSE(ApplySkinAttribute(&v, "autohide", "yes"));
}

// The place of an element against a 400 x 300 reference with a 20-pixel
// status bar.
TEST(SkinFormatTest, PlacementAgainstTheReference)
{
    const SkinRect reference{0, 0, 400, 300};
    const struct
    {
        std::initializer_list<std::pair<const char*, const char*>> attributes;
        // A -1 in the expected place stands for an attribute that the row does not give.
        SkinPlacement expected;
    } cases[] = {
        {{{"left", "10"}, {"top", "20"}, {"width", "30"}, {"height", "40"}}, {10, 20, 30, 40}},
        {{{"left", "R-100"}, {"top", "B-140"}, {"width", "W"}, {"height", "H-20"}}, {300, 140, 400, 260}},
        {{{"left", "C-60"}, {"top", "C-10"}}, {140, 130, -1, -1}},
        {{{"left", "L+5"}, {"top", "T+6"}}, {5, 6, -1, -1}},
        // a base of another axis counts as none
        {{{"left", "B-5"}, {"width", "H"}}, {-5, -1, 0, -1}},
        // offsets no window reaches are held at the limit, where every sum
        // with the reference still fits
        {{{"width", "W9090929542"}, {"top", "B4444444440"}},
         {-1, 280 + kMaxSkinCoordinate, 400 + kMaxSkinCoordinate, -1}},
        {{{"left", "R-9090929542"}, {"height", "H99999999999999999999"}},
         {400 - kMaxSkinCoordinate, -1, -1, 280 + kMaxSkinCoordinate}},
    };
    for (const auto& c : cases) {
        const SkinElementValues v = Apply(c.attributes);
        // The status bar shortens the height to 300 - 20 = 280 before the bases are applied: B-140
        // gives 140, H-20 gives 260, and C-10 gives 140 - 10 = 130. Across, the full 400 counts,
        // so R-100 gives 300. An H base on a width is ignored, which leaves the bare offset 0.
        const SkinPlacement p = ResolveSkinPlacement(v, reference, 20);
        EXPECT_EQ(c.expected.x, p.x);
        EXPECT_EQ(c.expected.y, p.y);
        EXPECT_EQ(c.expected.w, p.w);
        EXPECT_EQ(c.expected.h, p.h);
    }
}

// Controls after a resize of the reference 400 x 300 client area.
TEST(SkinFormatTest, AnchorRulesOnResize)
{
    const SkinRect reference{0, 0, 400, 300};
    // The change of the client size drives the edges: at 500 wide it is 100, so left with right
    // widens the control to 300, and right alone moves both sides. Relative anchors multiply
    // instead: at 800 wide, 100..200 becomes 200..400.
    const SkinRect c{100, 50, 200, 80};
    const struct
    {
        const char* anchor;
        SkinRect client;
        SkinRect expected;
    } cases[] = {
        {"", {0, 0, 500, 300}, {100, 50, 200, 80}},
        {"left,right", {0, 0, 500, 300}, {100, 50, 300, 80}},
        {"right", {0, 0, 500, 300}, {200, 50, 300, 80}},
        {"right", {0, 0, 350, 300}, {50, 50, 150, 80}},
        {"top,bottom", {0, 0, 400, 340}, {100, 50, 200, 120}},
        {"bottom", {0, 0, 400, 340}, {100, 90, 200, 120}},
        // bottom moves it down, centerx then sets both sides with half the change
        {"bottom,left,centerx", {0, 0, 501, 341}, {150, 91, 250, 121}},
        {"centery", {0, 0, 400, 341}, {100, 70, 200, 100}},
        {"relativex", {0, 0, 800, 300}, {200, 50, 400, 80}},
        {"relativey", {0, 0, 400, 450}, {100, 75, 200, 120}},
        // halves toward zero when shrinking
        {"centerx", {0, 0, 397, 300}, {99, 50, 199, 80}},
    };
    for (const auto& row : cases) {
        // Half changes are cut to whole pixels toward zero: 501 - 400 = 101 gives 50, and 397 -
        // 400 = -3 gives -1, so 100..200 becomes 99..199.
        const SkinRect r = LayoutAnchoredRect(c, c, ParseSkinAnchor(row.anchor), reference, row.client);
        EXPECT_EQ(row.expected, r) << row.anchor << " -> " << r.left << "," << r.top << "," << r.right << ","
                                   << r.bottom;
    }
    // no reference yet: relative rules keep what the others gave
    EXPECT_EQ(c, LayoutAnchoredRect(c, c, kAnchorRelativeX, SkinRect{}, SkinRect{0, 0, 100, 100}));
}

TEST(SkinFormatTest, ImageRulesAccumulate)
{
    const SkinRect reference{0, 0, 400, 300};
    const SkinRect c{10, 10, 60, 40};
    EXPECT_EQ((SkinRect{60, 30, 110, 60}),
              LayoutImageRect(c, kAnchorRight | kAnchorBottom, reference, SkinRect{0, 0, 450, 320}));
    EXPECT_EQ((SkinRect{10, 10, 160, 40}),
              LayoutImageRect(c, kAnchorLeft | kAnchorRight, reference, {0, 0, 500, 300}));
    EXPECT_EQ((SkinRect{60, 10, 110, 40}), LayoutImageRect(c, kAnchorCenterX, reference, {0, 0, 500, 300}));
    // Images add up what the anchors give, unlike the controls above, where centerx sets both
    // sides anew: the right edge goes to 60 + 100 + 50 = 210, while left holds the other side at
    // 10.
    EXPECT_EQ((SkinRect{10, 10, 210, 40}),
              LayoutImageRect(c, kAnchorLeft | kAnchorRight | kAnchorCenterX, reference, {0, 0, 500, 300}))
        << "right and centerx both widen";
}

TEST(SkinFormatTest, DepthCountsViews)
{
    // Depth is the number of times view occurs in the path, less one: a single view gives 0 and a
    // path without any gives -1. The letters inside reviewer count too, hence 1 in the last row.
    EXPECT_EQ(0, SkinDepthOfPath("skin\\view\\button"));
    EXPECT_EQ(1, SkinDepthOfPath("skin\\view\\view\\list"));
    EXPECT_EQ(-1, SkinDepthOfPath("skin"));
    EXPECT_EQ(1, SkinDepthOfPath("skin\\view\\reviewer")) << "a substring count, as the format says";
}

} // namespace
