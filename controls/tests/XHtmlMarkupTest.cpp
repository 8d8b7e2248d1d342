// The formatted static control's markup without a window: entities folded so
// they never form tags, tags and runs with their attributes, and unterminated
// tags that end the text.
#include "controls/XHtmlMarkup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Token kinds as letters: t text, b/B bold open/close, f/F font, a/A anchor,
// r rule, n line break, c code, s sub, p sup, k strike, g big, m small.
std::string Kinds(const std::vector<TXHtmlToken>& tokens)
{
    std::string s;
    for (const TXHtmlToken& t : tokens) {
        switch (t.kind) {
        case TXHtmlToken::Text:
            s += 't';
            break;
        case TXHtmlToken::Bold:
            s += 'b';
            break;
        case TXHtmlToken::BoldEnd:
            s += 'B';
            break;
        case TXHtmlToken::Italic:
            s += 'i';
            break;
        case TXHtmlToken::ItalicEnd:
            s += 'I';
            break;
        case TXHtmlToken::Underline:
            s += 'u';
            break;
        case TXHtmlToken::UnderlineEnd:
            s += 'U';
            break;
        case TXHtmlToken::Strike:
            s += 'k';
            break;
        case TXHtmlToken::StrikeEnd:
            s += 'K';
            break;
        case TXHtmlToken::Big:
            s += 'g';
            break;
        case TXHtmlToken::BigEnd:
            s += 'G';
            break;
        case TXHtmlToken::Small:
            s += 'm';
            break;
        case TXHtmlToken::SmallEnd:
            s += 'M';
            break;
        case TXHtmlToken::Sub:
            s += 's';
            break;
        case TXHtmlToken::SubEnd:
            s += 'S';
            break;
        case TXHtmlToken::Sup:
            s += 'p';
            break;
        case TXHtmlToken::SupEnd:
            s += 'P';
            break;
        case TXHtmlToken::Font:
            s += 'f';
            break;
        case TXHtmlToken::FontEnd:
            s += 'F';
            break;
        case TXHtmlToken::Code:
            s += 'c';
            break;
        case TXHtmlToken::CodeEnd:
            s += 'C';
            break;
        case TXHtmlToken::Anchor:
            s += 'a';
            break;
        case TXHtmlToken::AnchorEnd:
            s += 'A';
            break;
        case TXHtmlToken::Rule:
            s += 'r';
            break;
        case TXHtmlToken::Break:
            s += 'n';
            break;
        }
    }
    return s;
}

std::string Shown(const std::string& run)
{
    std::string s;
    for (size_t i = 0; i < run.size(); ++i)
        s.push_back(run[i] == '\x01' && i + 1 < run.size()
                        ? XHtmlEntityChar(static_cast<unsigned char>(run[++i]))
                        : run[i]);
    return s;
}

TEST(XHtmlMarkupTest, TagsAndRunsInOrder)
{
    const struct
    {
        const char* markup;
        const char* kinds;
        std::vector<std::string> runs;
    } cases[] = {
        {"a<b>B</B><i>i</I><u>u</u>", "tbtBitIutU", {"a", "B", "i", "u"}},
        {"<STRIKE>s</STRIKE><BIG>g</BIG><SMALL>m</SMALL>", "ktKgtGmtM", {"s", "g", "m"}},
        {"H<SUB>2</SUB>O x<sup>2</sup>", "tstStptP", {"H", "2", "O x", "2"}},
        {"<CODE>x=1</CODE><BR>next<HR SIZE=4>", "ctCntr", {"x=1", "next"}},
        // a "<" that starts no known tag stands alone
        {"1 <P> 2 < 3", "ttttt", {"1 ", "<", "P> 2 ", "<", " 3"}},
        // entities are text, even when they spell a tag
        {"&lt;B&gt;not bold&lt;/B&gt; &amp; &copy; &unknown;", "t", {"<B>not bold</B> & \xA9 &unknown;"}},
        // never closed: the tag takes the rest
        {"x<FONT COLOR=\"red\" and more", "tf", {"x"}},
        {"<A HREF=http://a.example no end", "a", {}},
        {"<HR", "r", {}},
        {"</FONT></A></B>", "FAB", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        const std::vector<TXHtmlToken> tokens = TokenizeXHtml(EncodeXHtmlEntities(c.markup));
        EXPECT_EQ(c.kinds, Kinds(tokens));
        std::vector<std::string> runs;
        for (const TXHtmlToken& t : tokens)
            if (t.kind == TXHtmlToken::Text)
                runs.push_back(Shown(t.text));
        if (std::string(c.kinds).find('t') != std::string::npos) {
            EXPECT_EQ(c.runs, runs);
        }
    }
}

// Outside text (a contact's name) escaped for the control shows as written:
// no tag, no entity of its own, and an apostrophe stays one.
TEST(XHtmlMarkupTest, EscapedOutsideTextShowsAsWritten)
{
    for (const char* text : {"O'Brien <b>", "<a href=\"file:x\">Bob & co</a>", "&lt; &amp;copy; &#39;",
                             "<BR><HR SIZE=3><FONT COLOR=\"red\">", "\"quoted\" \xA9", ""}) {
        SCOPED_TRACE(text);
        const std::vector<TXHtmlToken> tokens = TokenizeXHtml(EncodeXHtmlEntities(EscapeXHtmlText(text)));
        std::string shown;
        for (const TXHtmlToken& t : tokens) {
            EXPECT_EQ(TXHtmlToken::Text, t.kind);
            shown += Shown(t.text);
        }
        EXPECT_EQ(std::string(text), shown);
    }
}

TEST(XHtmlMarkupTest, AttributesOfFontAnchorAndRule)
{
    std::vector<TXHtmlToken> t =
        TokenizeXHtml("<font color=\"#FF0000\" bgcolor=\"Yellow\" face=\"Courier New\" size=\"2\">x</font>");
    ASSERT_EQ("ftF", Kinds(t));
    EXPECT_EQ("#FF0000", t[0].colour);
    EXPECT_EQ("Yellow", t[0].background);
    EXPECT_EQ("Courier New", t[0].face);
    EXPECT_EQ("2", t[0].size);

    // unknown attributes are skipped; an unquoted value ends the reading
    t = TokenizeXHtml("<FONT STYLE=x COLOR=\"blue\" SIZE=3 FACE=\"Arial\">");
    ASSERT_EQ(1u, t.size());
    EXPECT_TRUE(t[0].hasColour);
    EXPECT_EQ("blue", t[0].colour);
    EXPECT_FALSE(t[0].hasFace);

    t = TokenizeXHtml("<A HREF=\"APP:Dial\">call</A>");
    ASSERT_EQ("atA", Kinds(t));
    EXPECT_EQ("\"APP:Dial\"", t[0].text);

    EXPECT_EQ(7, TokenizeXHtml("<HR SIZE=7>")[0].ruleSize);
    EXPECT_EQ(-1, TokenizeXHtml("<HR>")[0].ruleSize);
    EXPECT_EQ(100, TokenizeXHtml("<HR SIZE=99999999999>")[0].ruleSize);
    // a SIZE in the text after the rule is no attribute of it
    EXPECT_EQ(-1, TokenizeXHtml("<HR> SIZE=9")[0].ruleSize);
}

} // namespace
