#pragma once
// The text model of the HTML-subset renderer, without a device context: the
// parser that turns a formatted text (bold, italic, underline, font colour and
// size, anchors, bare web addresses, line breaks) into styled parts, and the
// word-wrapping layout that places the parts in a rectangle with the widths a
// measurer reports. The texts come from other users (chat, message notices),
// so both always end: every parser step consumes input and every layout step
// places at least one character or leaves the rectangle.

#include "framework/Rect.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct THtmlPart
{
    bool visible = true;
    bool link = false;
    bool lineBreak = false;
    bool colour = false;
    bool size = false;
    bool italic = false;
    bool bold = false;
    bool underline = false;
    std::string text;
    std::string target;
    std::string colourText;
    std::string sizeText;
    CRect rect{0, 0, 0, 0};
    bool laidOut = false;

    bool HasStyle() const { return link || colour || size || italic || bold || underline; }
    // Same style and target, no text, not laid out.
    THtmlPart CopyStyle() const;
    // Everything but the layout: visible, no line break, no rectangle.
    THtmlPart Clone() const;
    // The font height the size text asks for (a positive pixel count; 0 when
    // there is none or it is no number).
    int PixelSize() const;
};

std::vector<THtmlPart> ParseHtmlParts(std::string_view text);

// Text from outside (a peer's words, a name) as it must stand in the subset:
// "&", "<", ">", '"' and (unless told not to) "'" as the entities the parser
// reads back, so it shows as written and adds no markup.
std::string EscapeHtmlText(std::string_view text, bool apostrophe = true);

// The head of a text for a small window that shows a few lines of it (a
// notice, a history row, the message viewer): its first maxChars characters,
// and "..." after them when the text goes on. However long the text (a file
// can hold any), such a window lays out no more than that.
std::string HeadOfText(std::string_view text, size_t maxChars);

// "#rrggbb" or "rrggbb" as a colour with red in the lowest byte; anything else
// is black.
std::uint32_t ParseHtmlColour(std::string_view text);

// Widths and heights of texts in the font a part's style gives.
class IHtmlMeasure
{
public:
    virtual ~IHtmlMeasure() = default;
    virtual CSize Measure(const THtmlPart& style, std::string_view text) = 0;
    // The base font (no style): its "W" gives the line height.
    virtual CSize MeasureBase(std::string_view text) = 0;
};

enum : unsigned
{
    kHtmlCalcRect = 1,   // measure only: the rectangle receives the size
    kHtmlSingleLine = 2, // the first line only, cut with an ellipsis
};

// Places the parts (inserting parts where a part wraps) inside rect and marks
// the parts that fall outside it invisible. With kHtmlCalcRect the rectangle's
// right and bottom become the extent of the text. Parts already laid out keep
// their rectangles.
void LayoutHtmlParts(std::vector<THtmlPart>& parts, CRect& rect, unsigned flags, IHtmlMeasure& measure);
