/*
 * Paints links over an edit control's own text and opens them on a click. On painting and
 * scrolling, WindowProc lets CEdit act first and then calls DrawLinks, which rescans the visible
 * text into m_ranges and draws those ranges in the link font. The hover, cursor and click tests
 * read the same m_ranges through GetLinkAt, so they answer for the last scan. A link opens when
 * press and release hit the same link text and nothing is selected.
 */
#include "controls/HyperEdit.h"

#include "controls/Labels.h"
#include "foundation/ExternalLink.h"
#include "framework/Dc.h"

namespace hyperedit {

// A position at or past the end counts as a delimiter, so the last word ends without a blank after
// it. The position must not be negative.
bool IsDelimiter(const CString& text, int position)
{
    if (position >= text.GetLength())
        return true;
    const char c = text[position];
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

bool IsLinkWord(const CString& word)
{
    if (word.IsEmpty() || IsDelimiter(word, 0))
        return false;
    CString lower = word;
    lower.MakeLower();
    for (const char* prefix : {"ftp://", "http://", "https://", "callto:", "mailto:"}) {
        if (lower.Find(prefix) == 0)
            return true;
    }
    return lower.Find("www.") == 0 && lower.GetLength() >= 7;
}

} // namespace hyperedit

BEGIN_MESSAGE_MAP(CHyperEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CHyperEdit::CHyperEdit()
    : m_textColour(::GetSysColor(COLOR_WINDOWTEXT)), m_backgroundColour(::GetSysColor(COLOR_WINDOW))
{
    m_background.CreateSolidBrush(m_backgroundColour);
}

void CHyperEdit::PreSubclassWindow()
{
    LOGFONTA lf{};
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (font == nullptr)
        font = static_cast<HFONT>(::GetStockObject(SYSTEM_FONT));
    ::GetObjectA(font, sizeof(lf), &lf);
    // The edit's own font with an underline added, so that the links cover the text the edit drew.
    lf.lfUnderline = 1;
    m_linkFont.DeleteObject();
    m_linkFont.CreateFontIndirect(&lf);
    m_hand = ::LoadCursor(nullptr, IDC_HAND);
    CClientDC dc(this);
    HGDIOBJ old = dc.SelectObject(static_cast<HGDIOBJ>(font));
    CRect measure(0, 0, 0, 0);
    dc.DrawText("Test Line", &measure, DT_CALCRECT | DT_SINGLELINE);
    dc.SelectObject(old);
    m_lineHeight = measure.Height();
    m_lastSelection = static_cast<DWORD>(SendMessage(EM_GETSEL));
}

void CHyperEdit::SetTextColor(COLORREF colour)
{
    if (colour == m_textColour)
        return;
    m_textColour = colour;
    if (m_hWnd != nullptr && !IsWindowEnabled())
        Invalidate();
}

void CHyperEdit::SetBackgroundColor(COLORREF colour)
{
    if (colour == m_backgroundColour)
        return;
    m_backgroundColour = colour;
    m_background.DeleteObject();
    m_background.CreateSolidBrush(colour);
    if (m_hWnd != nullptr && !IsWindowEnabled())
        Invalidate();
}

void CHyperEdit::SetLinkHoverColors(COLORREF link, COLORREF hover)
{
    bool changed = false;
    if (link != m_linkColour) {
        m_linkColour = link;
        changed = true;
    }
    if (hover != m_hoverColour) {
        m_hoverColour = hover;
        changed = true;
    }
    if (changed && m_hWnd != nullptr && !IsWindowEnabled())
        Invalidate();
}

HBRUSH CHyperEdit::CtlColor(CDC* pDC, UINT)
{
    if (!IsWindowEnabled())
        return nullptr;
    pDC->SetTextColor(m_textColour);
    pDC->SetBkColor(m_backgroundColour);
    // The brush stays owned by this control, and SetBackgroundColor deletes it when the colour
    // changes.
    return m_background;
}

// EM_CHARFROMPOS returns the character nearest to the point, even for a point below the text,
// which is why hovering and opening also ask BelowLastLine. A range with start 4 and length 3
// covers 4, 5 and 6.
CString CHyperEdit::GetLinkAt(CPoint client)
{
    const int position = LOWORD(SendMessage(EM_CHARFROMPOS, 0, MAKELPARAM(client.x, client.y)));
    for (const hyperedit::TRange& r : m_ranges) {
        if (r.start <= position && position < r.start + r.length) {
            CString text;
            GetWindowText(text);
            return text.Mid(r.start, r.length);
        }
    }
    return CString();
}

bool CHyperEdit::BelowLastLine(CPoint client)
{
    const int length = GetWindowTextLength();
    // Without text there is no last character to ask for, so every point counts as below.
    if (length == 0)
        return true;
    const LRESULT last = SendMessage(EM_POSFROMCHAR, static_cast<WPARAM>(length - 1));
    // The y is read as signed because text scrolled off the top has negative positions. With the
    // last character at 32 and a line height of 16, a y from 49 on is below.
    return client.y > static_cast<short>(HIWORD(last)) + m_lineHeight;
}

void CHyperEdit::DrawLinks()
{
    // m_drawing keeps this from being entered again: while it is set, WindowProc hands the
    // messages sent below straight to CEdit. It is reset only at the end, so an early return added
    // in between would stop link drawing for good.
    if (m_hWnd == nullptr || !IsWindowVisible() || m_drawing)
        return;
    m_drawing = true;
    CRect format;
    SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    CString text;
    GetWindowText(text);
    const int length = text.GetLength();
    const int first = LOWORD(SendMessage(EM_CHARFROMPOS, 0, MAKELPARAM(format.left, format.top)));
    const int last = LOWORD(SendMessage(EM_CHARFROMPOS, 0, MAKELPARAM(format.right, format.bottom)));
    if (first >= 0 && first <= length && last >= 0 && last <= length)
        m_ranges = hyperedit::ScanLinks(text, first, last, [this](const CString& w) { return IsLink(w); });
    else
        m_ranges.clear();

    CPoint mouse;
    ::GetCursorPos(&mouse);
    ScreenToClient(&mouse);
    // Must come after the scan, since GetLinkAt looks in m_ranges.
    const CString hovered = GetLinkAt(mouse);
    const bool below = BelowLastLine(mouse);
    DWORD selStart = 0, selEnd = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));

    CClientDC dc(this);
    dc.IntersectClipRect(&format);
    HGDIOBJ oldFont = dc.SelectObject(m_linkFont.m_hObject);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    for (const hyperedit::TRange& r : m_ranges) {
        const CString link = text.Mid(r.start, r.length);
        // Compares the text, not the position, so each visible copy of the hovered address takes
        // the hover colour.
        const COLORREF colour =
            (!hovered.IsEmpty() && hovered == link && !below) ? m_hoverColour : m_linkColour;
        dc.SetTextColor(colour);
        for (int i = r.start; i < r.start + r.length; ++i) {
            if (selStart != selEnd && static_cast<DWORD>(i) >= selStart && static_cast<DWORD>(i) < selEnd)
                continue; // the edit's selection highlight stays
            // The position is asked for each character, as a link may wrap over several lines of
            // the edit.
            const LRESULT at = SendMessage(EM_POSFROMCHAR, static_cast<WPARAM>(i));
            const int x = static_cast<short>(LOWORD(at));
            const int y = static_cast<short>(HIWORD(at));
            SIZE extent{};
            ::GetTextExtentPoint32A(dc.m_hDC, text.GetString() + i, 1, &extent);
            // The text mode is transparent, so the edit's own glyph has to be covered before the
            // new one is drawn.
            dc.FillSolidRect(x, y, extent.cx, extent.cy, m_backgroundColour);
            dc.TextOut(x, y, text.GetString() + i, 1);
        }
    }
    dc.SetBkMode(oldMode);
    dc.SelectObject(oldFont);
    m_drawing = false;
}

void CHyperEdit::CheckSelection()
{
    // Start and end come packed in one value, so a single comparison notices a change of either.
    const DWORD selection = static_cast<DWORD>(SendMessage(EM_GETSEL));
    if (selection != m_lastSelection) {
        m_lastSelection = selection;
        DrawLinks();
    }
}

void CHyperEdit::OpenLink(const CString& link)
{
    // a bare "www." address is a web address; everything else must pass the helper's check
    OpenExternalLink(LinkWithScheme(link), false, SW_SHOWNORMAL);
}

LRESULT CHyperEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_drawing)
        return CEdit::WindowProc(message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        CEdit::WindowProc(message, wParam, lParam);
        DrawLinks();
        return 1;
    case WM_ERASEBKGND: {
        CRect client;
        GetClientRect(&client);
        ::FillRect(reinterpret_cast<HDC>(wParam), &client, m_background);
        return CEdit::WindowProc(message, wParam, lParam);
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_MOUSEWHEEL: {
        const LRESULT r = CEdit::WindowProc(message, wParam, lParam);
        DrawLinks();
        return r;
    }
    case WM_MOUSEMOVE: {
        const LRESULT r = CEdit::WindowProc(message, wParam, lParam);
        const CPoint point(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        const CString link = GetLinkAt(point);
        const bool below = BelowLastLine(point);
        if (!link.IsEmpty() && !below)
            ::SetCursor(m_hand);
        const CString hovered = below ? CString() : link;
        // The hover colour needs a redraw only when the link under the mouse changes, not on each
        // move.
        if (hovered != m_hovered) {
            m_hovered = hovered;
            DrawLinks();
        }
        CheckSelection();
        return r;
    }
    case WM_SETCURSOR: {
        CPoint point;
        ::GetCursorPos(&point);
        ScreenToClient(&point);
        if (LOWORD(lParam) == HTCLIENT && !BelowLastLine(point) && !GetLinkAt(point).IsEmpty()) {
            ::SetCursor(m_hand);
            // TRUE ends the handling here, so CEdit does not put its own cursor back.
            return TRUE;
        }
        return CEdit::WindowProc(message, wParam, lParam);
    }
    case WM_LBUTTONDOWN: {
        const CPoint point(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        // Remembered for the release, which opens a link only if it is the one pressed here.
        m_pressed = GetLinkAt(point);
        const LRESULT r = CEdit::WindowProc(message, wParam, lParam);
        CheckSelection();
        return r;
    }
    case WM_LBUTTONUP: {
        const LRESULT r = CEdit::WindowProc(message, wParam, lParam);
        const CPoint point(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        DWORD selStart = 0, selEnd = 0;
        SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
        // A drag that selected text is no click. The selection is read after CEdit has finished
        // with the release.
        if (selStart == selEnd && !BelowLastLine(point)) {
            const CString link = GetLinkAt(point);
            if (!link.IsEmpty() && link == m_pressed)
                OpenLink(link);
        }
        // Cleared on each release, so a later one without a press on a link opens nothing.
        m_pressed.Empty();
        CheckSelection();
        return r;
    }
    default: {
        const LRESULT r = CEdit::WindowProc(message, wParam, lParam);
        // keys, EM_SETSEL and text changes move the selection or the text: repaint the links then
        if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == EM_SETSEL ||
            message == WM_SETTEXT || message == EM_REPLACESEL || message == WM_SIZE || message == WM_SETFOCUS)
            DrawLinks();
        // DrawLinks has just painted with this selection; storing it keeps the next CheckSelection
        // from painting again.
        if (message == WM_KEYDOWN || message == EM_SETSEL)
            m_lastSelection = static_cast<DWORD>(SendMessage(EM_GETSEL));
        return r;
    }
    }
}
