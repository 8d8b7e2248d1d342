/*
 * Draws text with HTML marks through GDI and answers which link lies under a point. DrawHtml
 * parses the text into parts, has LayoutHtmlParts place them by real font measurements, and keeps
 * the placed parts until the text, rectangle or font changes. The link methods search those kept
 * parts, so they find nothing before the first drawing or after Clear, and their points must be in
 * the coordinates of the drawing. Measuring and drawing both take their fonts from CFontSet, so
 * the widths agree.
 */
#include "controls/HtmlDraw.h"

#include "controls/MeasuredText.h"
#include "foundation/ExternalLink.h"
#include "framework/Wnd.h"

#include <cstring>
#include <map>
#include <tuple>

namespace {

LOGFONTA StyledFont(const LOGFONTA& base, const THtmlPart& part)
{
    LOGFONTA lf = base;
    if (part.bold)
        lf.lfWeight = FW_BOLD;
    if (part.size && !part.sizeText.empty())
        lf.lfHeight = -part.PixelSize();
    if (part.italic)
        lf.lfItalic = TRUE;
    if (part.underline)
        lf.lfUnderline = TRUE;
    return lf;
}

// The fonts of one drawing, one per style, selected in turn into the DC.
class CFontSet
{
public:
    CFontSet(HDC dc, const LOGFONTA& base) : m_dc(dc), m_base(base) {}
    // A font still selected into a DC must not be deleted, so the DC gets its first font back
    // before the loop.
    ~CFontSet()
    {
        if (m_old != nullptr)
            ::SelectObject(m_dc, m_old);
        for (auto& [key, font] : m_fonts)
            ::DeleteObject(font);
    }
    void Select(const THtmlPart* part)
    {
        const LOGFONTA lf = part != nullptr ? StyledFont(m_base, *part) : m_base;
        // These four fields are the only ones StyledFont changes, so parts of equal style share
        // one font. A new key starts as null and is filled below.
        const auto key = std::make_tuple(lf.lfWeight, lf.lfHeight, lf.lfItalic, lf.lfUnderline);
        HFONT& font = m_fonts[key];
        if (font == nullptr)
            font = ::CreateFontIndirectA(&lf);
        const HGDIOBJ old = ::SelectObject(m_dc, font);
        if (m_old == nullptr)
            m_old = old;
    }

private:
    HDC m_dc;
    LOGFONTA m_base;
    HGDIOBJ m_old = nullptr;
    std::map<std::tuple<LONG, LONG, BYTE, BYTE>, HFONT> m_fonts;
};

class CGdiMeasure : public IHtmlMeasure
{
public:
    CGdiMeasure(HDC dc, CFontSet& fonts) : m_dc(dc), m_fonts(fonts) {}
    CSize Measure(const THtmlPart& style, std::string_view text) override
    {
        m_fonts.Select(&style);
        return Extent(text);
    }
    CSize MeasureBase(std::string_view text) override
    {
        m_fonts.Select(nullptr);
        return Extent(text);
    }

private:
    CSize Extent(std::string_view text)
    {
        TEXTMETRICA tm{};
        ::GetTextMetricsA(m_dc, &tm);
        SIZE size{0, 0};
        if (!text.empty())
            ::GetTextExtentPoint32A(m_dc, text.data(), static_cast<int>(text.size()), &size);
        // The height comes from the font and not from the text, so an empty text still measures a
        // full line height with width 0.
        return CSize(size.cx, tm.tmHeight);
    }
    HDC m_dc;
    CFontSet& m_fonts;
};

unsigned LayoutFlags(UINT flags)
{
    return ((flags & DT_CALCRECT) ? kHtmlCalcRect : 0u) | ((flags & DT_SINGLELINE) ? kHtmlSingleLine : 0u);
}

} // namespace

CHtmlDraw::~CHtmlDraw()
{
    Clear();
}

bool CHtmlDraw::SetFont(HFONT font)
{
    if (font == nullptr || ::GetObjectA(font, sizeof(m_font), &m_font) == 0)
        return false;
    m_hasFont = true; // the next drawing sees the other font and lays the text out again
    return true;
}

void CHtmlDraw::Clear()
{
    m_laidOut = false;
    m_layoutRect = CRect(0, 0, 0, 0);
    m_text.Empty();
    m_parts.clear();
}

void CHtmlDraw::Parse(const CString& text)
{
    m_parts = ParseHtmlParts(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
}

void CHtmlDraw::LayOut(HDC dc, const LOGFONTA& base, const CString& text, CRect& rect, unsigned flags,
                       std::vector<THtmlPart>& parts) const
{
    (void)text;
    CFontSet fonts(dc, base);
    CGdiMeasure measure(dc, fonts);
    LayoutHtmlParts(parts, rect, flags, measure);
}

void CHtmlDraw::DrawHtml(CDC* pDC, const CString& text, CRect& rect, UINT flags)
{
    if (pDC == nullptr)
        return;
    const HDC dc = pDC->m_hDC;
    LOGFONTA base = m_font;
    if (!m_hasFont) {
        CFont arial;
        // CreatePointFont counts in tenths of a point, so this is 8-point Arial.
        arial.CreatePointFont(80, "Arial");
        ::GetObjectA(arial.m_hObject, sizeof(base), &base);
    }
    const unsigned layoutFlags = LayoutFlags(flags);
    if (flags & DT_CALCRECT) {
        // a measurement keeps the layout of the last drawing for hit tests
        std::vector<THtmlPart> parts =
            ParseHtmlParts(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
        LayOut(dc, base, text, rect, layoutFlags, parts);
        return;
    }
    if (flags & (DT_VCENTER | DT_BOTTOM)) {
        CRect measured = rect;
        std::vector<THtmlPart> parts =
            ParseHtmlParts(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
        LayOut(dc, base, text, measured, layoutFlags | kHtmlCalcRect, parts);
        // In a box 100 high, text 40 high moves the top down by 30 when centred and by 60 when at
        // the bottom. The caller's rect changes with it.
        if (flags & DT_VCENTER)
            rect.top += (rect.Height() - measured.Height()) / 2;
        else
            rect.top = rect.bottom - measured.Height();
    }
    // a layout holds only for the font it was measured with
    const bool sameFont = std::memcmp(&base, &m_laidOutFont, sizeof(base)) == 0;
    if (!m_laidOut || rect != m_layoutRect || text != m_text || !sameFont) {
        m_laidOutFont = base;
        // Clear comes before the new text and rectangle are stored, because it empties both. The
        // rectangle is stored before LayOut, which takes rect by reference, so the next call is
        // compared with what was asked for.
        Clear();
        Parse(text);
        m_layoutRect = rect;
        m_text = text;
        LayOut(dc, base, text, rect, layoutFlags, m_parts);
        m_laidOut = true;
    }
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = ::GetTextColor(dc);
    CFontSet fonts(dc, base);
    for (const THtmlPart& part : m_parts) {
        if (!part.visible || part.text.empty())
            continue;
        fonts.Select(&part);
        ::SetTextColor(dc, part.colour && !part.colourText.empty() ? ParseHtmlColour(part.colourText)
                                                                   : oldColour);
        RECT r = part.rect;
        TEXTMETRICA tm{};
        ::GetTextMetricsA(dc, &tm);
        SIZE extent{0, 0};
        ::GetTextExtentPoint32A(dc, part.text.data(), static_cast<int>(part.text.size()), &extent);
        if (extent.cx > r.right - r.left) {
            // cut at the edge of a single line: the ellipsis marks it
            ::DrawTextA(dc, part.text.data(), static_cast<int>(part.text.size()), &r,
                        DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_NOCLIP);
            continue;
        }
        // Each part is centred by its own font height: in a part 20 high, a font 14 high starts 3
        // lower.
        DrawMeasuredText(dc, r.left, r.top + (r.bottom - r.top - tm.tmHeight) / 2, part.text);
    }
    ::SetTextColor(dc, oldColour);
    ::SetBkMode(dc, oldMode);
}

bool CHtmlDraw::FindLinkAt(CPoint point, CString* target)
{
    if (!m_laidOut || !m_layoutRect.PtInRect(point))
        return false;
    for (const THtmlPart& part : m_parts) {
        if (part.link && part.visible && part.rect.PtInRect(point)) {
            if (target != nullptr)
                *target = part.target.c_str();
            return true;
        }
    }
    return false;
}

// Counts link parts only, hidden ones included, so the number fits GetLinkTarget, which counts the
// same way. With a plain text, a hidden link and a visible link, the last one is 1.
int CHtmlDraw::FindLinkAt(CPoint point)
{
    if (!m_laidOut || !m_layoutRect.PtInRect(point))
        return -1;
    int index = 0;
    for (const THtmlPart& part : m_parts) {
        if (!part.link)
            continue;
        if (part.visible && part.rect.PtInRect(point))
            return index;
        ++index;
    }
    return -1;
}

bool CHtmlDraw::HitTestLink(CPoint point, bool open)
{
    CString target;
    if (!FindLinkAt(point, &target) || target.IsEmpty())
        return false;
    // The result says that a link was hit, not that opening it succeeded.
    if (open)
        OpenLink(target);
    return true;
}

bool CHtmlDraw::HitTestCursor(CWnd* window)
{
    POINT pt;
    if (window == nullptr || !::GetCursorPos(&pt))
        return false;
    ::ScreenToClient(window->m_hWnd, &pt);
    // More than a test: a link under the pointer is opened at once. The window must be the one
    // whose client coordinates the drawing used.
    return HitTestLink(pt, true);
}

bool CHtmlDraw::OnSetCursor(CPoint point)
{
    if (!FindLinkAt(point, nullptr))
        return false;
    ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    return true;
}

bool CHtmlDraw::GetLinkTarget(int index, CString& target) const
{
    for (const THtmlPart& part : m_parts) {
        // The index counts down only at link parts, because && skips the decrement for the others.
        // From 1 the first link leaves 0 and the second matches. The -1 that FindLinkAt gives for
        // no hit never meets 0, so the answer is false.
        if (part.link && index-- == 0) {
            target = part.target.c_str();
            return true;
        }
    }
    return false;
}

bool CHtmlDraw::OpenLinkByIndex(int index)
{
    CString target;
    if (!GetLinkTarget(index, target) || target.IsEmpty())
        return false;
    return OpenLink(target);
}

bool CHtmlDraw::OpenLink(const CString& target)
{
    CString address = target;
    address.Trim();
    // One pair of matching quotes is taken off, once the trim has brought them to the ends: "page"
    // with its quotes has 6 characters, and the middle 4 stay. The length test keeps a single
    // quote character from counting as both ends.
    if (address.GetLength() >= 2 && (address[0] == '"' || address[0] == '\'') &&
        address[address.GetLength() - 1] == address[0])
        address = address.Mid(1, address.GetLength() - 2);
    return OpenExternalLink(address, false, SW_SHOWNORMAL);
}
