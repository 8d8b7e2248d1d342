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

// Text from outside (a contact's name, a search text) as it must stand in the
// markup: "&", "<", ">" and '"' as the control's own entities, so it shows as
// written and adds no markup. Nothing else is escaped: the control reads no
// other entities, so "'" as "&#39;" would show as those five characters.
std::string EscapeXHtmlText(std::string_view text);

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
