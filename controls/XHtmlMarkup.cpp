/*
 * Turns markup text into a flat list of tokens in two stages that must run in this order:
 * EncodeXHtmlEntities replaces entities by two-byte codes, then TokenizeXHtml cuts the result at
 * its tags. An encoded "<" therefore cannot look like a tag, and it becomes a character again only
 * when XHtmlEntityChar decodes it. Start and end tags are not matched with each other here;
 * whoever walks the list must cope with stray or unclosed ones.
 */
#include "controls/XHtmlMarkup.h"

#include "controls/HtmlMarkup.h"

#include <algorithm>
#include <cstring>

namespace {

struct TEntity
{
    const char* name;
    char ch;
};

// The code of an entity is its place here plus 2.
constexpr TEntity kEntities[] = {
    {"&amp;", '\x26'},    {"&bull;", '\x95'}, {"&copy;", '\xA9'},  {"&euro;", '\x80'}, {"&gt;", '\x3E'},
    {"&iquest;", '\xBF'}, {"&lt;", '\x3C'},   {"&nbsp;", '\x20'},  {"&para;", '\xB6'}, {"&pound;", '\xA3'},
    {"&quot;", '\x22'},   {"&reg;", '\xAE'},  {"&trade;", '\x99'},
};
constexpr int kEntityCount = static_cast<int>(sizeof(kEntities) / sizeof(kEntities[0]));

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only text is raised to upper case, so prefix must be given in upper case: "size" matches "SIZE",
// but no text matches the prefix "Size".
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Upper(text[i]) != prefix[i])
            return false;
    return true;
}

// The FONT tag's attributes: name="value" pairs; anything else is skipped to
// the next blank; a value without its two quotes ends the reading.
void ReadFontAttributes(std::string_view body, TXHtmlToken& t)
{
    size_t i = 0;
    while (i < body.size()) {
        if (body[i] == ' ') {
            ++i;
            continue;
        }
        const std::string_view rest = body.substr(i);
        std::string* value = nullptr;
        bool* flag = nullptr;
        size_t nameLength = 0;
        if (StartsWithNoCase(rest, "BGCOLOR")) {
            value = &t.background, flag = &t.hasBackground, nameLength = 7;
        } else if (StartsWithNoCase(rest, "COLOR")) {
            value = &t.colour, flag = &t.hasColour, nameLength = 5;
        } else if (StartsWithNoCase(rest, "FACE")) {
            value = &t.face, flag = &t.hasFace, nameLength = 4;
        } else if (StartsWithNoCase(rest, "SIZE")) {
            value = &t.size, flag = &t.hasSize, nameLength = 4;
        }
        if (value == nullptr) {
            const size_t blank = rest.find(' ');
            if (blank == std::string_view::npos)
                return;
            i += blank;
            continue;
        }
        // The quote is searched from behind the name, so whatever stands between, such as "=" or
        // blanks, is passed over. In COLOR="red" open is 6 and close is 10, the value is red, and
        // i moves on by 11.
        const size_t open = rest.find('"', nameLength);
        const size_t close = open == std::string_view::npos ? open : rest.find('"', open + 1);
        if (close == std::string_view::npos)
            return;
        *value = std::string(rest.substr(open + 1, close - open - 1));
        *flag = true;
        i += close + 1;
    }
}

// Reads the digits after the first SIZE= that stands at the start or behind a blank; unlike in
// FONT, the value is read without quotes. The result is -1 when there is no such SIZE= or no digit
// follows it.
int RuleSize(std::string_view body)
{
    for (size_t i = 0; i + 5 <= body.size(); ++i) {
        if (!StartsWithNoCase(body.substr(i), "SIZE=") || (i > 0 && body[i - 1] != ' '))
            continue;
        int n = 0;
        bool any = false;
        for (size_t k = i + 5; k < body.size() && body[k] >= '0' && body[k] <= '9'; ++k) {
            // The cap is applied at each digit, so a long number cannot overflow: 250 runs through
            // 2, 25 and 100, and further digits leave it at 100.
            n = std::min(n * 10 + (body[k] - '0'), 100);
            any = true;
        }
        return any ? n : -1;
    }
    return -1;
}

struct TSimpleTag
{
    const char* tag;
    TXHtmlToken::Kind kind;
};

constexpr TSimpleTag kSimple[] = {
    {"<B>", TXHtmlToken::Bold},        {"</B>", TXHtmlToken::BoldEnd},
    {"<I>", TXHtmlToken::Italic},      {"</I>", TXHtmlToken::ItalicEnd},
    {"<U>", TXHtmlToken::Underline},   {"</U>", TXHtmlToken::UnderlineEnd},
    {"<STRIKE>", TXHtmlToken::Strike}, {"</STRIKE>", TXHtmlToken::StrikeEnd},
    {"<BIG>", TXHtmlToken::Big},       {"</BIG>", TXHtmlToken::BigEnd},
    {"<SMALL>", TXHtmlToken::Small},   {"</SMALL>", TXHtmlToken::SmallEnd},
    {"<SUB>", TXHtmlToken::Sub},       {"</SUB>", TXHtmlToken::SubEnd},
    {"<SUP>", TXHtmlToken::Sup},       {"</SUP>", TXHtmlToken::SupEnd},
};

} // namespace

// Entity names compare with case and need their semicolon. "&lt;B&gt;" becomes 01 08, B, 01 06,
// since the two entities have places 6 and 4 in the table.
std::string EncodeXHtmlEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        int found = -1;
        if (text[i] == '&') {
            for (int e = 0; e < kEntityCount; ++e) {
                if (text.substr(i, std::strlen(kEntities[e].name)) == kEntities[e].name) {
                    found = e;
                    break;
                }
            }
        }
        if (found < 0) {
            out.push_back(text[i++]);
            continue;
        }
        // Some codes equal control characters: "&para;" gets 10 and "&reg;" gets 13, the values of
        // line feed and carriage return. A reader must therefore take the two bytes as a pair, as
        // DrawRun does.
        out.push_back('\x01');
        out.push_back(static_cast<char>(found + 2));
        i += std::strlen(kEntities[found].name);
    }
    return out;
}

char XHtmlEntityChar(unsigned char code)
{
    // Both bounds keep the index inside the table: with thirteen entries, codes 2 to 14 are valid,
    // and code 8 gives place 6, "<".
    return code >= 2 && code < 2 + kEntityCount ? kEntities[code - 2].ch : ' ';
}

std::string EscapeXHtmlText(std::string_view text)
{
    return EscapeHtmlText(text, false);
}

std::vector<TXHtmlToken> TokenizeXHtml(std::string_view text)
{
    std::vector<TXHtmlToken> tokens;
    while (!text.empty()) {
        TXHtmlToken t;
        bool tag = false;
        for (const TSimpleTag& s : kSimple) {
            // These tags match as a whole, ">" included, so "<B >" is not one and ends up as plain
            // text.
            if (StartsWithNoCase(text, s.tag)) {
                t.kind = s.kind;
                text.remove_prefix(std::strlen(s.tag));
                tag = true;
                break;
            }
        }
        if (!tag) {
            struct TOpen
            {
                const char* prefix;
                TXHtmlToken::Kind kind;
            };
            static constexpr TOpen kOpen[] = {
                {"<FONT", TXHtmlToken::Font},      {"</FONT>", TXHtmlToken::FontEnd},
                {"<CODE>", TXHtmlToken::Code},     {"</CODE>", TXHtmlToken::CodeEnd},
                {"<A HREF=", TXHtmlToken::Anchor}, {"</A>", TXHtmlToken::AnchorEnd},
                {"<HR", TXHtmlToken::Rule},        {"<BR>", TXHtmlToken::Break},
            };
            for (const TOpen& o : kOpen) {
                if (!StartsWithNoCase(text, o.prefix))
                    continue;
                // the tag reaches up to its ">", or (never closed) to the end
                const size_t length = std::strlen(o.prefix);
                size_t end = length;
                std::string_view body;
                // A prefix without its own ">" has a body that runs to the next ">", even one
                // inside quotes. A ">" written as an entity is already encoded here and does not
                // end the tag.
                if (o.prefix[length - 1] != '>') {
                    const size_t close = text.find('>', length);
                    // Used as a length, npos takes all that is left.
                    body = text.substr(length, close == std::string_view::npos ? close : close - length);
                    end = close == std::string_view::npos ? text.size() : close + 1;
                }
                t.kind = o.kind;
                if (o.kind == TXHtmlToken::Font)
                    ReadFontAttributes(body, t);
                else if (o.kind == TXHtmlToken::Anchor)
                    t.text = std::string(body);
                else if (o.kind == TXHtmlToken::Rule)
                    t.ruleSize = RuleSize(body);
                text.remove_prefix(end);
                tag = true;
                break;
            }
        }
        if (!tag) {
            // A "<" that gets here opened no known tag and goes out alone, so the text behind it
            // is tried afresh: "a<b" gives "a", "<" and "b". Without another "<", the run takes
            // the rest.
            const size_t next = text.find('<', 1);
            const size_t length = text[0] == '<' ? 1 : std::min(next, text.size());
            t.text = std::string(text.substr(0, length));
            text.remove_prefix(length);
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}
