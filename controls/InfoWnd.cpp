/*
 * Runs the pop-up from window timers. Requests to show a text end in ShowText, which stores text
 * and position and then either starts a delay timer or calls ShowNow; that measures the text,
 * opens the window at zero height and lets the unroll timer grow it. In hover mode three further
 * timers hand over to one another: one looks for the cursor, one checks that it has rested, one
 * holds the window open until it moves away. Create has to succeed first, since it supplies both
 * the window and the renderer that ShowNow uses.
 */
#include "controls/InfoWnd.h"

#include "controls/UiTimers.h"
#include "controls/WindowFade.h"
#include "framework/Dc.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CInfoWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CInfoWnd::CInfoWnd() : m_background(::GetSysColor(COLOR_INFOBK)), m_textColour(::GetSysColor(COLOR_INFOTEXT))
{
}

CInfoWnd::CInfoWnd(COLORREF background, COLORREF text) : m_background(background), m_textColour(text) {}

// A second call on a live window succeeds and keeps the first owner. The owner is held as a bare
// pointer until OnDestroy, so it has to outlive the timers that read its handle.
bool CInfoWnd::Create(CWnd* owner)
{
    if (m_hWnd != nullptr)
        return true;
    m_renderer = CreateHtmlText();
    m_renderer->SetFont(static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT)));
    m_owner = owner;
    if (!CreateEx(WS_EX_NOACTIVATE | WS_EX_TOPMOST, AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW)),
                  "InfoWnd", WS_POPUP | WS_BORDER, 0, 0, 0, 0, owner != nullptr ? owner->m_hWnd : nullptr,
                  nullptr)) {
        m_renderer.reset();
        m_owner = nullptr;
        return false;
    }
    return true;
}

bool CInfoWnd::CreateHover(CWnd* owner, UINT delayMs, LPCSTR text)
{
    if (m_hWnd != nullptr)
        return true;
    if (!Create(owner))
        return false;
    // A delay of 500 polls every 250 ms; a delay of 20 is raised to 100 and polls every 50.
    m_hoverDelay = std::max(delayMs, 100u);
    UiSetTimer(m_hWnd, kHoverWatch, m_hoverDelay / 2);
    m_stayOpen = true;
    m_text = text != nullptr ? text : "";
    return true;
}

void CInfoWnd::ShowTextAtControl(UINT id, UINT delayMs, const CString& text)
{
    if (m_owner == nullptr)
        return;
    const HWND control = ::GetDlgItem(m_owner->m_hWnd, static_cast<int>(id));
    if (control == nullptr)
        return;
    RECT r;
    ::GetWindowRect(control, &r);
    ShowText(text, r.left, r.bottom, delayMs);
}

void CInfoWnd::ShowTextAtWindow(CWnd* window, UINT delayMs, const CString& text)
{
    if (window == nullptr || window->m_hWnd == nullptr)
        return;
    RECT r;
    ::GetWindowRect(window->m_hWnd, &r);
    ShowText(text, r.left, r.bottom, delayMs);
}

void CInfoWnd::ShowText(const CString& text, int x, int y, UINT delayMs)
{
    if (m_hWnd == nullptr)
        return;
    if (m_text.IsEmpty())
        Hide();
    bool show;
    // The same text on a visible window only updates the stored position; the window is neither
    // moved nor unrolled again.
    if (text != m_text) {
        m_text = text;
        Invalidate(TRUE);
        show = true;
    } else {
        show = !IsWindowVisible();
    }
    m_position = CPoint(x, y);
    if (!show)
        return;
    if (!IsWindowVisible() && delayMs > 0)
        UiSetTimer(m_hWnd, kDelayedShow, delayMs);
    else
        ShowNow();
}

void CInfoWnd::ShowNow()
{
    CClientDC dc(this);
    const HGDIOBJ oldFont = dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
    CRect measure(0, 0, kWrapWidth, 0);
    m_renderer->DrawHtml(&dc, m_text, measure, DT_CALCRECT);
    dc.SelectObject(oldFont);
    // Two of the four border widths are for the window frame and two for the inset that OnPaint
    // takes off. With 1-pixel borders a text of 200 by 60 gives a window of 204 by 64.
    const int width = measure.Width() + 4 * ::GetSystemMetrics(SM_CXBORDER);
    const int height = measure.Height() + 4 * ::GetSystemMetrics(SM_CYBORDER);
    if (IsWindowVisible())
        return; // a changed text is repainted in the current size
    m_fullWidth = width;
    m_fullHeight = height;
    // The fraction is kept: a height of 64 gives steps of 6.4, so the third tick shows 19 pixels.
    // The tenth tick sets the full height itself, so no rounding is left over.
    m_stepHeight = height / 10.0;
    m_step = 0;
    UiSetTimer(m_hWnd, kUnroll, 25);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, m_position.x, m_position.y, m_fullWidth, 0,
                   SWP_SHOWWINDOW | SWP_NOACTIVATE);
    if (!m_stayOpen)
        UiSetTimer(m_hWnd, kCursorWatch, 100);
}

void CInfoWnd::Hide()
{
    if (m_hWnd == nullptr || !IsWindowVisible())
        return;
    UiKillTimer(m_hWnd, kDelayedShow);
    FadeOutWindow(m_hWnd, 500, 255);
    ShowWindow(SW_HIDE);
    UiKillTimer(m_hWnd, kCursorWatch);
}

bool CInfoWnd::CursorOver(HWND window, CPoint* where) const
{
    POINT pt;
    if (window == nullptr || !::GetCursorPos(&pt))
        return false;
    if (where != nullptr)
        *where = pt;
    // The handle must match exactly, so a point over a child of the window, or over another window
    // covering it, counts as outside.
    return ::WindowFromPoint(pt) == window;
}

void CInfoWnd::OnTimer(UINT_PTR id)
{
    const HWND owner = m_owner != nullptr ? m_owner->m_hWnd : nullptr;
    switch (id) {
    case kCursorWatch:
        if (IsWindowVisible()) {
            if (!CursorOver(m_hWnd) && !CursorOver(owner))
                Hide();
        } else {
            UiKillTimer(m_hWnd, kCursorWatch);
        }
        break;
    case kDelayedShow:
        UiKillTimer(m_hWnd, kDelayedShow);
        // The cursor may have left the owner during the delay; the pop-up is then dropped unless
        // it is to stay open.
        if (m_stayOpen || CursorOver(owner))
            ShowNow();
        break;
    case kUnroll:
        ++m_step;
        if (m_step < 10) {
            SetWindowPos(nullptr, 0, 0, m_fullWidth, static_cast<int>(m_step * m_stepHeight),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            UiKillTimer(m_hWnd, kUnroll);
            SetWindowPos(nullptr, 0, 0, m_fullWidth, m_fullHeight,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    case kHoverWatch: {
        CPoint where;
        if (CursorOver(owner, &where)) {
            UiKillTimer(m_hWnd, kHoverWatch);
            UiSetTimer(m_hWnd, kHoverCheck, m_hoverDelay);
            // Remembered so that kHoverCheck can tell a resting cursor from a moving one; a shift
            // of one pixel sends it back to watching.
            m_position = where;
        } else {
            UiKillTimer(m_hWnd, kHoverCheck);
        }
        break;
    }
    case kHoverCheck: {
        UiKillTimer(m_hWnd, kHoverCheck);
        CPoint where;
        if (CursorOver(owner, &where) && where == m_position) {
            ShowNow();
            UiSetTimer(m_hWnd, kHoverHold, m_hoverDelay / 2);
        } else {
            UiSetTimer(m_hWnd, kHoverWatch, m_hoverDelay / 2);
        }
        break;
    }
    case kHoverHold: {
        CPoint where;
        const bool overOwner = CursorOver(owner, &where);
        // m_position is still the point where the cursor rested, so the pop-up stays while the
        // cursor is unmoved or inside the pop-up.
        if (CursorOver(m_hWnd) || (overOwner && where == m_position))
            break;
        UiKillTimer(m_hWnd, kHoverHold);
        Hide();
        UiSetTimer(m_hWnd, kHoverWatch, m_hoverDelay / 2);
        break;
    }
    default:
        CWnd::OnTimer(id);
        break;
    }
}

void CInfoWnd::OnPaint()
{
    CPaintDC dc(this);
    // The full size is painted even while unrolling. The window clips it, so the text is uncovered
    // from the top instead of being laid out anew at each step.
    CRect r(0, 0, m_fullWidth, m_fullHeight);
    dc.FillSolidRect(&r, m_background);
    r.DeflateRect(::GetSystemMetrics(SM_CXBORDER), ::GetSystemMetrics(SM_CYBORDER));
    const HGDIOBJ oldFont = dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
    dc.SetBkMode(TRANSPARENT);
    if (m_renderer)
        m_renderer->DrawHtml(&dc, m_text, r, 0);
    dc.SelectObject(oldFont);
}

BOOL CInfoWnd::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    POINT pt;
    if (m_renderer && ::GetCursorPos(&pt)) {
        ScreenToClient(&pt);
        if (m_renderer->OnSetCursor(pt))
            return TRUE;
    }
    return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

void CInfoWnd::OnLButtonDown(UINT flags, CPoint point)
{
    // A press outside a link closes at once; a press on a link leaves the window open so that the
    // button-up can still reach the link.
    if (!m_renderer || !m_renderer->HitTestLink(point, false))
        Hide();
    CWnd::OnLButtonDown(flags, point);
}

void CInfoWnd::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_renderer && m_renderer->HitTestLink(point, true))
        Hide();
    CWnd::OnLButtonUp(flags, point);
}

void CInfoWnd::OnDestroy()
{
    CWnd::OnDestroy();
    m_renderer.reset();
    m_owner = nullptr;
}
