#pragma once
// The markup of the formatted static control, without a device context:
// thirteen character entities folded into two-byte codes (so that "&lt;B&gt;"
// can never become a tag), and the text cut into tags and runs. The texts
// include contact data from the service, so every step consumes input and an
// unterminated tag simply ends the text.

#include <string>
#include <string_view>
#include <vector>

// Entities become 0x01 followed by a code; unknown ones stay as written.
std::string EncodeXHtmlEntities(std::string_view text);
// The Windows-1252 character of a code after 0x01; a blank for others.
char XHtmlEntityChar(unsigned char code);

struct TXHtmlToken
{
    enum Kind
    {
        Text,
        Bold,
        BoldEnd,
        Italic,
        ItalicEnd,
        Underline,
        UnderlineEnd,
        Strike,
        StrikeEnd,
        Big,
        BigEnd,
        Small,
        SmallEnd,
        Sub,
        SubEnd,
        Sup,
        SupEnd,
        Font,
        FontEnd,
        Code,
        CodeEnd,
        Anchor,
        AnchorEnd,
        Rule,
        Break,
    };
    Kind kind = Text;
    std::string text;   // a run, or an anchor's target as written
    std::string colour; // FONT COLOR, BGCOLOR, FACE and SIZE values (quoted in the tag)
    std::string background;
    std::string face;
    std::string size;
    bool hasColour = false, hasBackground = false, hasFace = false, hasSize = false;
    int ruleSize = -1; // HR SIZE=n, or -1
};

// Tags compare without regard to case; a "<" that starts no known tag is a
// one-character run.
std::vector<TXHtmlToken> TokenizeXHtml(std::string_view encoded);
