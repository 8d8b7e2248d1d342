/*
 * Gives edit, combo and date controls the skin's colours and font, and draws one combo box with a
 * frame of its own. A templated control is restyled as its window is attached; from then on
 * WindowProc filters its input and OnChildNotify answers the colour requests sent to its parent,
 * both depending on the active flag. CSkinCombo paints its own client area and colours its edit
 * field and list through OnCtlColor.
 */
#include "skin/SkinInput.h"

#include "framework/Dc.h"
#include "skin/SkinDraw.h"

template <class Base>
bool CSkinInputT<Base>::ApplyFont(const void* fontData, int fontDataSize, const char* faceName, int height)
{
    return ApplyControlFont(this, m_font, fontData, fontDataSize, faceName, height);
}

template <class Base> void CSkinInputT<Base>::PreSubclassWindow()
{
    this->ModifyStyle(WS_BORDER, WS_VISIBLE | WS_TABSTOP | 0x80);
    // SWP_FRAMECHANGED makes Windows work out the frame again; without it the removed edge could
    // stay on screen.
    this->ModifyStyleEx(WS_EX_CLIENTEDGE, WS_EX_NOPARENTNOTIFY, SWP_FRAMECHANGED);
    Base::PreSubclassWindow();
    ApplyControlFont(this, m_font, nullptr, 0, nullptr, -1);
}

template <class Base> LRESULT CSkinInputT<Base>::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Other messages, WM_PAINT and WM_SETTEXT among them, still reach the base class, so an
    // inactive control keeps its content current.
    if (!m_active &&
        (message == WM_KEYDOWN || message == WM_CHAR || message == WM_RBUTTONDOWN || message == WM_PASTE))
        return 0;
    return Base::WindowProc(message, wParam, lParam);
}

template <class Base>
BOOL CSkinInputT<Base>::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // The colour messages are numbered consecutively, so one range test covers them, and each
    // carries the device context in wParam.
    if (message < WM_CTLCOLORMSGBOX || message > WM_CTLCOLORSTATIC)
        return Base::OnChildNotify(message, wParam, lParam, pResult);
    HDC dc = reinterpret_cast<HDC>(wParam);
    HBRUSH brush;
    if (m_active) {
        ::SetTextColor(dc, m_text);
        // Windows does not free a brush returned from a colour message, so the control owns it and
        // drops the previous one here.
        m_brush.DeleteObject();
        m_brush.CreateSolidBrush(m_background);
        ::SetBkColor(dc, m_background);
        brush = static_cast<HBRUSH>(m_brush.GetSafeHandle());
    } else {
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
        // This brush belongs to the system and must not be deleted, so it is kept out of m_brush.
        brush = ::GetSysColorBrush(COLOR_BTNFACE);
    }
    if (pResult)
        *pResult = reinterpret_cast<LRESULT>(brush);
    return TRUE;
}

// The template's bodies are in a .cpp file, so a further base class needs its own line here or it
// will not link.
template class CSkinInputT<CEdit>;
template class CSkinInputT<CHistoryCombo>;
template class CSkinInputT<CDateTimeCtrl>;

// --- CSkinCombo

// the history combo has no run-time class of its own
IMPLEMENT_DYNAMIC(CSkinCombo, CComboBox)

BEGIN_MESSAGE_MAP(CSkinCombo, CHistoryCombo)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CSkinCombo::CSkinCombo()
    : m_background(::GetSysColor(COLOR_WINDOW)), m_text(::GetSysColor(COLOR_WINDOWTEXT)),
      m_border(::GetSysColor(COLOR_WINDOWTEXT))
{
}

void CSkinCombo::SetBackgroundColor(COLORREF color)
{
    m_background = color;
    if (m_hWnd)
        Invalidate();
}

void CSkinCombo::SetTextColor(COLORREF color)
{
    m_text = color;
    if (m_hWnd)
        Invalidate();
}

void CSkinCombo::SetBorderColor(COLORREF color)
{
    m_border = color;
    if (m_hWnd)
        Invalidate();
}

void CSkinCombo::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    HPEN pen = ::CreatePen(PS_SOLID, 1, m_border);
    HBRUSH fill = ::CreateSolidBrush(m_background);
    // The previous pen and brush are selected back before the deletions, because GDI cannot delete
    // an object still selected into a device context.
    HGDIOBJ oldPen = ::SelectObject(dc.m_hDC, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc.m_hDC, fill);
    ::Rectangle(dc.m_hDC, client.left, client.top, client.right, client.bottom);
    ::SelectObject(dc.m_hDC, oldBrush);
    ::SelectObject(dc.m_hDC, oldPen);
    ::DeleteObject(fill);
    ::DeleteObject(pen);
    // The button is a square as wide as the client area is high: at 120 by 22 it starts at x = 98,
    // and after deflating covers 100 to 118.
    CRect button(client.right - client.Height(), client.top, client.right, client.bottom);
    button.DeflateRect(2, 2);
    ::DrawFrameControl(dc.m_hDC, &button, DFC_SCROLL, DFCS_SCROLLDOWN);
}

HBRUSH CSkinCombo::OnCtlColor(CDC* pDC, CWnd*, UINT nCtlColor)
{
    if (nCtlColor != CTLCOLOR_EDIT && nCtlColor != CTLCOLOR_LISTBOX)
        return reinterpret_cast<HBRUSH>(Default());
    pDC->SetTextColor(m_text);
    pDC->SetBkColor(m_background);
    // the brush follows the background colour (made again when it changed)
    if (!m_brush.GetSafeHandle() || m_brushColor != m_background) {
        m_brush.DeleteObject();
        m_brush.CreateSolidBrush(m_background);
        m_brushColor = m_background;
    }
    return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}
