// The formatted-text parser and layout on hostile text (chat messages and
// names from other users), and the static control's markup reader on the
// same text. The first byte picks the rectangle's width (down to zero and
// below) and the flags; the rest is the text. Checks: the layout ends, it
// only drops blanks and never invents text, and every drawn part starts
// inside the rectangle; the markup reader's runs come from the text.

#include "controls/HtmlMarkup.h"
#include "controls/XHtmlMarkup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

class CFixedPitch : public IHtmlMeasure
{
public:
    CSize Measure(const THtmlPart& style, std::string_view text) override
    {
        const int height = style.size && style.PixelSize() > 0 ? style.PixelSize() : 10;
        return CSize(static_cast<int>(text.size()) * (style.bold ? 7 : 6), height);
    }
    CSize MeasureBase(std::string_view text) override { return Measure(THtmlPart(), text); }
};

size_t NonBlank(const std::string& s)
{
    size_t n = 0;
    for (char c : s)
        n += c != ' ';
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned selector = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<THtmlPart> parsed = ParseHtmlParts(text);
    size_t before = 0, blanksBefore = 0;
    for (const THtmlPart& p : parsed) {
        Require(!p.text.empty() || p.lineBreak);
        before += p.text.size();
        blanksBefore += NonBlank(p.text);
    }
    Require(before <= text.size());

    const int width = static_cast<int>(selector & 0x3F) * 4 - 8;
    const unsigned flags = (selector & 0x40 ? kHtmlCalcRect : 0u) | (selector & 0x80 ? kHtmlSingleLine : 0u);
    std::vector<THtmlPart> parts = parsed;
    CRect r(7, 3, 7 + width, 3 + 120);
    const CRect given = r;
    CFixedPitch measure;
    LayoutHtmlParts(parts, r, flags, measure);
    size_t after = 0;
    for (const THtmlPart& p : parts) {
        after += NonBlank(p.text);
        if (p.laidOut && p.visible && !p.text.empty() && width > 0)
            Require(p.rect.left >= given.left && p.rect.left < given.right);
    }
    Require(after == blanksBefore);
    if (flags & kHtmlCalcRect)
        Require(r.bottom >= r.top);

    const std::string encoded = EncodeXHtmlEntities(text);
    Require(encoded.size() <= text.size() + 1);
    size_t runs = 0;
    for (const TXHtmlToken& t : TokenizeXHtml(encoded)) {
        if (t.kind == TXHtmlToken::Text) {
            Require(!t.text.empty());
            runs += t.text.size();
        }
        Require(t.ruleSize <= 100);
    }
    Require(runs <= encoded.size());
    return 0;
}
