#pragma once
// CHtmlDraw: draws a formatted text (the HTML subset of the pop-ups, list
// items and chat views) into a rectangle of a device context, word-wrapped,
// and answers which link lies under a point afterwards. Drawing the same text
// in the same rectangle again reuses the last layout. Links open only through
// the program's outside-link check (http, https, mailto).

#include "controls/HtmlMarkup.h"
#include "controls/HtmlText.h"
#include "framework/String.h"

#include <vector>

class CWnd;

class CHtmlDraw : public IHtmlText
{
public:
    CHtmlDraw() = default;
    ~CHtmlDraw() override;

    // The base font of every part; without one it is 8-point Arial, whatever
    // font the device context holds.
    bool SetFont(HFONT font) override;
    void Clear();
    void Parse(const CString& text);

    // Flags: DT_CALCRECT (measure only; the rectangle receives the size),
    // DT_SINGLELINE, DT_VCENTER, DT_BOTTOM.
    void DrawHtml(CDC* pDC, const CString& text, CRect& rect, UINT flags) override;
    int FindLinkAt(CPoint point) override;
    bool FindLinkAt(CPoint point, CString* target);
    bool HitTestLink(CPoint point, bool open) override;
    // The cursor position over the window's client area, opened when a link.
    bool HitTestCursor(CWnd* window);
    bool OnSetCursor(CPoint point) override;
    bool GetLinkTarget(int index, CString& target) const;
    bool OpenLinkByIndex(int index);

    // Quotes around an anchor's target are not part of the address.
    static bool OpenLink(const CString& target);
    static COLORREF ParseColor(const CString& text) { return ParseHtmlColour(text.GetString()); }

    const std::vector<THtmlPart>& GetParts() const { return m_parts; }

private:
    void LayOut(HDC dc, const LOGFONTA& base, const CString& text, CRect& rect, unsigned flags,
                std::vector<THtmlPart>& parts) const;

    bool m_hasFont = false;
    LOGFONTA m_font{};
    LOGFONTA m_laidOutFont{};
    CString m_text;
    CRect m_layoutRect{0, 0, 0, 0};
    bool m_laidOut = false;
    std::vector<THtmlPart> m_parts;
};
