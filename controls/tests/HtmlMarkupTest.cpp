// The formatted-text model without a device context: the parser on the
// subset's tags, bare addresses and malformed markup, and the layout on a
// fixed-pitch measurer (a character 6 pixels wide, 7 when bold; lines 10
// high), including rectangles too small for one character.
#include "controls/HtmlMarkup.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// One expected part: text, target, and the style as letters
// (L link, B bold, I italic, U underline, C colour, S size, N new line).
struct TPartRow
{
    TPartRow(std::string t, std::string s, std::string g = "", std::string c = "", std::string z = "")
        : text(std::move(t)), style(std::move(s)), target(std::move(g)), colour(std::move(c)),
          size(std::move(z))
    {
    }
    std::string text;
    std::string style;
    std::string target;
    std::string colour;
    std::string size;
};

std::string StyleOf(const THtmlPart& p)
{
    std::string s;
    s += p.link ? "L" : "";
    s += p.bold ? "B" : "";
    s += p.italic ? "I" : "";
    s += p.underline ? "U" : "";
    s += p.colour ? "C" : "";
    s += p.size ? "S" : "";
    s += p.lineBreak ? "N" : "";
    return s;
}

struct TParseCase
{
    const char* markup;
    std::vector<TPartRow> parts;
};

TEST(HtmlMarkupParseTest, TagsAddressesAndMalformedMarkupGiveTheseParts)
{
    const TParseCase cases[] = {
        {"plain <B>bold</B>", {{"plain ", ""}, {"bold", "B"}}},
        {"<font color=\"#FF0000\" size=14><b>x</b></font>", {{"x", "BCS", "", "FF0000", "14"}}},
        {"<FONT SIZE=14 COLOR=\"#00FF00\">y</FONT> z", {{"y", "CS", "", "00FF00", "14"}, {" z", ""}}},
        {"<A HREF=x>Link</A> more", {{"Link", "LUC", "x", "0000FF"}, {" more", ""}}},
        {"<a href=\"http://q.example\">Q</a>", {{"Q", "LUC", "\"http://q.example\"", "0000FF"}}},
        {"see http://Example.com/A now",
         {{"see ", ""}, {"http://Example.com/A", "LUC", "http://Example.com/A", "0000FF"}, {" now", ""}}},
        // an address ends where markup or a new line begins
        {"http://x.y<BR>z", {{"http://x.y", "LUC", "http://x.y", "0000FF"}, {"z", "N"}}},
        {"go http://x.y", {{"go ", ""}, {"http://x.y", "LUC", "http://x.y", "0000FF"}}},
        {"<P>a</B></I></U></A></FONT>", {{"<P>a</B></I></U></A></FONT>", ""}}},
        {"a<BR>", {{"a", ""}}},
        {"a<br>b\r\nc\nd", {{"a", ""}, {"b", "N"}, {"c", "N"}, {"d", "N"}}},
        {"<B><I>bi</I>b</B>", {{"bi", "BI"}, {"b", "B"}}},
        // a tag styles only what follows it, and a new value replaces the old
        {"<B>a<I>b</I></B>", {{"a", "B"}, {"b", "BI"}}},
        {"<FONT SIZE=18>a</FONT> b <FONT SIZE=9 COLOR=\"#00FF00\">c</FONT>",
         {{"a", "S", "", "", "18"}, {" b ", ""}, {"c", "CS", "", "00FF00", "9"}}},
        {"<A HREF=x>a<B>b</B></A>", {{"a", "LUC", "x", "0000FF"}, {"b", "LBUC", "x", "0000FF"}}},
        // the entities escaped text is written with; others stay as written
        {"<U>u</U> &amp; &nbsp;", {{"u", "U"}, {" & &nbsp;", ""}}},
        {"&lt;b&gt;x&lt;/b&gt; &quot;&#39;&amp;lt;", {{"<b>x</b> \"'&lt;", ""}}},
        {"<A HREF=a&amp;b>&lt;</A>", {{"<", "LUC", "a&amp;b", "0000FF"}}},
        // a run of blanks shows as one, across tags and addresses too
        {"a   b <B>  c</B>  d", {{"a b ", ""}, {"c", "B"}, {" d", ""}}},
        {"at the    <A HREF=x> rates </A>  of",
         {{"at the ", ""}, {"rates ", "LUC", "x", "0000FF"}, {"of", ""}}},
        {"see   http://x.y   now",
         {{"see ", ""}, {"http://x.y", "LUC", "http://x.y", "0000FF"}, {" now", ""}}},
        {"&amp;  &amp; <FONT SIZE=9 COLOR=\"#00FF00\">  c</FONT>",
         {{"& & ", ""}, {"c", "CS", "", "00FF00", "9"}}},
        // unterminated markup: the rest goes to the target, the text, or nowhere
        {"<A HREF=never closed", {}},
        {"<FONT FACE=\"Arial\">f</FONT>", {{"FACE=\"Arial\">f</FONT>", ""}}},
        {"<FONT COLOR=\"#12", {}},
        {"", {}},
    };
    for (const TParseCase& c : cases) {
        SCOPED_TRACE(c.markup);
        const std::vector<THtmlPart> parts = ParseHtmlParts(c.markup);
        ASSERT_EQ(c.parts.size(), parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(c.parts[i].text, parts[i].text) << i;
            EXPECT_EQ(c.parts[i].style, StyleOf(parts[i])) << i;
            EXPECT_EQ(c.parts[i].target, parts[i].target) << i;
            EXPECT_EQ(c.parts[i].colour, parts[i].colourText) << i;
            EXPECT_EQ(c.parts[i].size, parts[i].sizeText) << i;
        }
    }
}

// Escaped outside text reads back as written, without a style of its own.
TEST(HtmlMarkupParseTest, EscapedTextShowsAsWritten)
{
    for (const char* text : {"<b>bold?</b> & <a href=x>y</a>", "Tom & Jerry's \"show\"", "&lt;&amp;",
                             "<BR><U>", "a<font color=\"#FF0000\">b</font>", ""}) {
        std::string shown;
        for (const THtmlPart& part : ParseHtmlParts(EscapeHtmlText(text))) {
            shown += part.text;
            EXPECT_FALSE(part.HasStyle() || part.lineBreak) << text;
        }
        EXPECT_EQ(std::string(text), shown);
    }
}

TEST(HtmlMarkupParseTest, ColoursAndSizesReadOnlyWhatTheyCan)
{
    const struct
    {
        const char* text;
        std::uint32_t rgb;
    } colours[] = {
        {"#FF8000", 0x0080FF},
        {"ff8000", 0x0080FF},
        {"#0000ff", 0xFF0000},
        {"#abc", 0},
        {"#GG0000", 0},
        {"FF80001", 0},
        {"", 0},
    };
    for (const auto& c : colours)
        EXPECT_EQ(c.rgb, ParseHtmlColour(c.text)) << c.text;

    THtmlPart p;
    const struct
    {
        const char* text;
        int px;
    } sizes[] = {{"14", 14}, {"x", 0}, {"", 0}, {"12px", 12}, {"99999999999999", 999}};
    for (const auto& s : sizes) {
        p.sizeText = s.text;
        EXPECT_EQ(s.px, p.PixelSize()) << s.text;
    }
}

class CFixedPitch : public IHtmlMeasure
{
public:
    CSize Measure(const THtmlPart& style, std::string_view text) override
    {
        ++calls;
        const int height = style.size && style.PixelSize() > 0 ? style.PixelSize() : 10;
        return CSize(static_cast<int>(text.size()) * (style.bold ? 7 : 6), height);
    }
    CSize MeasureBase(std::string_view text) override { return Measure(THtmlPart(), text); }
    int calls = 0;
};

struct TPlaced
{
    TPlaced(std::string t, CRect r, bool v = true) : text(std::move(t)), rect(r), visible(v) {}
    std::string text;
    CRect rect;
    bool visible;
};

std::vector<TPlaced> Lay(const char* markup, CRect& r, unsigned flags)
{
    std::vector<THtmlPart> parts = ParseHtmlParts(markup);
    CFixedPitch m;
    LayoutHtmlParts(parts, r, flags, m);
    std::vector<TPlaced> out;
    for (const THtmlPart& p : parts)
        out.push_back({p.text, p.rect, p.visible});
    return out;
}

struct TLayoutCase
{
    const char* markup;
    int width;
    unsigned flags;
    std::vector<TPlaced> placed;
};

TEST(HtmlMarkupLayoutTest, PartsWrapAtBlanksOrCharactersAndStayInsideTheRectangle)
{
    const TLayoutCase cases[] = {
        // the last blank that fits ends the line
        {"aaa bbb ccc", 50, 0, {{"aaa bbb", {10, 5, 52, 15}}, {"ccc", {10, 15, 28, 25}}}},
        // a word wider than the line is cut between characters
        {"abcdefghijkl", 50, 0, {{"abcdefgh", {10, 5, 58, 15}}, {"ijkl", {10, 15, 34, 25}}}},
        // a style change continues on the same line
        {"ab<B>cd</B>", 50, 0, {{"ab", {10, 5, 22, 15}}, {"cd", {22, 5, 36, 15}}}},
        // a styled word that fits a line of its own moves down whole
        {"aaaaaa <B>bbbbbb</B>", 50, 0, {{"aaaaaa ", {10, 5, 52, 15}}, {"bbbbbb", {10, 15, 52, 25}}}},
        // words that fit a line of their own move down, the rest wraps after them
        {"aaaaa<B> bb cc dddd</B>",
         50,
         0,
         {{"aaaaa", {10, 5, 40, 15}}, {"bb cc", {10, 15, 45, 25}}, {"dddd", {10, 25, 38, 35}}}},
        // a bigger size gives a taller part
        {"<FONT SIZE=20>big</FONT>", 50, 0, {{"big", {10, 5, 28, 25}}}},
        // one line: an overflowing part is cut at the edge, later ones vanish
        {"aaa <B>bbbbbbbbbb</B> ccc",
         50,
         kHtmlSingleLine,
         {{"aaa ", {10, 5, 34, 15}}, {"bbbbbbbbbb", {34, 5, 60, 15}}, {" ccc", CRect(), false}}},
        // a new line in one-line mode is not drawn
        {"a<BR>b", 50, kHtmlSingleLine, {{"a", {10, 5, 16, 15}}, {"b", CRect(), false}}},
    };
    for (const TLayoutCase& c : cases) {
        SCOPED_TRACE(c.markup);
        CRect r(10, 5, 10 + c.width, 205);
        const std::vector<TPlaced> placed = Lay(c.markup, r, c.flags);
        ASSERT_EQ(c.placed.size(), placed.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(c.placed[i].text, placed[i].text) << i;
            EXPECT_EQ(c.placed[i].visible, placed[i].visible) << i;
            if (c.placed[i].visible) {
                EXPECT_EQ(c.placed[i].rect, placed[i].rect) << i;
            }
        }
    }
}

TEST(HtmlMarkupLayoutTest, MeasuringGivesTheExtentOfTheText)
{
    CRect r(10, 5, 60, 5);
    Lay("aaa bbb ccc", r, kHtmlCalcRect);
    EXPECT_EQ(CRect(10, 5, 54, 25), r);
    CRect one(0, 0, 500, 0);
    Lay("ab <B>cd</B>", one, kHtmlCalcRect);
    EXPECT_EQ(CRect(0, 0, 34, 10), one);
    CRect single(0, 0, 500, 0);
    Lay("a<BR>b<BR>c", single, kHtmlCalcRect | kHtmlSingleLine);
    EXPECT_EQ(10, single.Height());
}

TEST(HtmlMarkupLayoutTest, ARectangleNarrowerThanOneCharacterStillEnds)
{
    // one character a line, however narrow; measuring has no bottom
    for (int width : {0, 3, -20}) {
        CRect r(0, 0, width, 0);
        const std::vector<TPlaced> placed = Lay("abc <B>de</B> f", r, kHtmlCalcRect);
        std::string all;
        for (const TPlaced& p : placed)
            all += p.text;
        EXPECT_EQ("abcdef", all) << width;
        EXPECT_EQ(60, r.Height()) << width;
    }
    // drawing stops at the bottom: parts below it stay unplaced and unseen
    CRect r(0, 0, 3, 25);
    std::vector<THtmlPart> parts = ParseHtmlParts(std::string(5000, 'x'));
    CFixedPitch m;
    LayoutHtmlParts(parts, r, 0, m);
    EXPECT_LT(m.calls, 200);
    EXPECT_FALSE(parts.back().visible);
    EXPECT_TRUE(parts.front().visible);
}

TEST(HtmlMarkupLayoutTest, PartsAlreadyPlacedAreNotMeasuredAgain)
{
    std::vector<THtmlPart> parts = ParseHtmlParts("aaa bbb <I>ccc</I> ddd eee");
    CRect r(0, 0, 50, 100);
    CFixedPitch m;
    LayoutHtmlParts(parts, r, 0, m);
    const std::vector<THtmlPart> first = parts;
    m.calls = 0;
    LayoutHtmlParts(parts, r, 0, m);
    EXPECT_EQ(1, m.calls); // the line height only
    ASSERT_EQ(first.size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(first[i].rect, parts[i].rect);
    // an italic part leans one character wider when drawn
    for (const THtmlPart& p : parts)
        if (p.italic) {
            EXPECT_EQ(static_cast<int>(p.text.size()) * 6 + 6, p.rect.Width());
        }
}

} // namespace
