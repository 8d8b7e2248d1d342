/*
 * Draws the level bar and the slider of the skin. SetValue turns a value into a length in pixels
 * with the scale from ComputeScale; a rise is shown at once, while a fall is split into equal
 * steps that OnTimer feeds to FallStep. PaintBar then draws from that length alone, so painting
 * never needs the value itself. Setters may be called before the window exists: they store their
 * state, and redraws and timers are skipped. The slider leaves most drawing to the trackbar and
 * only puts its own colour underneath.
 */
#include "skin/SkinProgress.h"

#include "controls/MemDC.h"
#include "framework/Dc.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

IMPLEMENT_DYNAMIC(CSkinProgressCtrl, CCustomCtrl)

BEGIN_MESSAGE_MAP(CSkinProgressCtrl, CCustomCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
END_MESSAGE_MAP()

void DrawSkinGradient(HDC dc, const RECT& rect, const COLORREF* colors, int count, bool vertical,
                      bool reversed, const RECT* clip)
{
    if (count <= 0 || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    // Saving the DC lets both exits undo the clip with one RestoreDC, so the caller's later
    // drawing is not cut off.
    const int saved = ::SaveDC(dc);
    if (clip)
        ::IntersectClipRect(dc, clip->left, clip->top, clip->right, clip->bottom);
    // One colour has no band to blend, and the division by count - 1 below would be by zero.
    if (count == 1) {
        HBRUSH brush = ::CreateSolidBrush(colors[0]);
        ::FillRect(dc, &rect, brush);
        ::DeleteObject(brush);
        ::RestoreDC(dc, saved);
        return;
    }
    const int start = vertical ? rect.top : rect.left;
    const double length =
        static_cast<double>(vertical ? rect.bottom - rect.top : rect.right - rect.left) / (count - 1);
    int from = start;
    for (int k = 0; k < count - 1; ++k) {
        // Each edge is computed from the start, not added to the last one, so rounding does not
        // pile up. Three colours over 101 pixels give bands of 50.5 and edges at 50 and 101;
        // reusing the edge as the next start leaves no gap.
        const int to = start + static_cast<int>((k + 1) * length);
        // Reversed with three colours, the first band runs from colour 2 to 1 and the second from
        // 1 to 0.
        const COLORREF a = reversed ? colors[count - 1 - k] : colors[k];
        const COLORREF b = reversed ? colors[count - 2 - k] : colors[k + 1];
        TRIVERTEX v[2] = {};
        v[0].x = vertical ? rect.left : from;
        v[0].y = vertical ? from : rect.top;
        // GradientFill takes 16-bit channels, so the 8-bit value goes into the high byte: 255
        // becomes 65280.
        v[0].Red = static_cast<COLOR16>(GetRValue(a) << 8);
        v[0].Green = static_cast<COLOR16>(GetGValue(a) << 8);
        v[0].Blue = static_cast<COLOR16>(GetBValue(a) << 8);
        v[1].x = vertical ? rect.right : to;
        v[1].y = vertical ? to : rect.bottom;
        v[1].Red = static_cast<COLOR16>(GetRValue(b) << 8);
        v[1].Green = static_cast<COLOR16>(GetGValue(b) << 8);
        v[1].Blue = static_cast<COLOR16>(GetBValue(b) << 8);
        GRADIENT_RECT g{0, 1};
        ::GradientFill(dc, v, 2, &g, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
        from = to;
    }
    ::RestoreDC(dc, saved);
}

CSkinProgressCtrl::CSkinProgressCtrl() : CCustomCtrl(kClassName), m_background(::GetSysColor(COLOR_WINDOW))
{
    SetColors(RGB(0, 255, 0), RGB(255, 165, 0), RGB(255, 0, 0));
}

CSkinProgressCtrl::~CSkinProgressCtrl() = default;

void CSkinProgressCtrl::Redraw()
{
    // No erase is asked for, because PaintBar covers the whole client area itself.
    if (m_hWnd)
        Invalidate(FALSE);
}

// The scale is pixels per unit along the bar's direction: 200 pixels for a range of 0 to 100 give
// 2.0. Without a window the extent, and so the scale, is 0.
void CSkinProgressCtrl::ComputeScale()
{
    CRect client(0, 0, 0, 0);
    if (m_hWnd)
        GetClientRect(&client);
    const int extent = (m_orientation == 3 || m_orientation == 4) ? client.Height() : client.Width();
    // an empty range has no scale: the bar stays empty
    m_scale = m_maximum > m_minimum ? extent / (m_maximum - m_minimum) : 0.0;
    // PaintBar compares against this to notice a resize.
    m_lastClient = client;
}

void CSkinProgressCtrl::SetRange(double minimum, double maximum, double threshold)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_threshold = threshold;
    ComputeScale();
}

// With a scale of 2 and a minimum of 0, the value 75 sets the level to 150 pixels at once. A
// following 25 has its target at 50, so the bar sinks by 10 pixels a tick for ten ticks. A new
// lower value during a fall starts again from the level reached so far.
void CSkinProgressCtrl::SetValue(double value)
{
    const double target = (value - m_minimum) * m_scale;
    if (target > m_level) {
        if (m_falling && m_hWnd)
            KillTimer(kFallTimer);
        m_falling = false;
        m_level = target;
        Redraw();
        return;
    }
    m_fallStep = (m_level - target) / kFallTicks;
    m_ticks = 0;
    m_falling = true;
    if (m_hWnd)
        SetTimer(kFallTimer, kFallTickMs, nullptr);
}

void CSkinProgressCtrl::FallStep()
{
    // A timer message already queued when the timer was killed can still arrive; it must not lower
    // a bar that has just risen.
    if (!m_falling)
        return;
    m_level -= m_fallStep;
    Redraw();
    if (++m_ticks >= kFallTicks) {
        m_falling = false;
        if (m_hWnd)
            KillTimer(kFallTimer);
    }
}

void CSkinProgressCtrl::OnTimer(UINT_PTR id)
{
    if (id == kFallTimer)
        FallStep();
    else
        Default();
}

void CSkinProgressCtrl::SetBackgroundColor(COLORREF color)
{
    m_background = color;
    Redraw();
}

void CSkinProgressCtrl::SetOrientation(int orientation)
{
    m_orientation = orientation;
    ComputeScale();
    Redraw();
}

void CSkinProgressCtrl::SetColors()
{
    m_colors = {::GetSysColor(COLOR_BTNFACE)};
    Redraw();
}

void CSkinProgressCtrl::SetColors(COLORREF c1)
{
    m_colors = {c1};
    Redraw();
}

void CSkinProgressCtrl::SetColors(COLORREF c1, COLORREF c2)
{
    m_colors = {c1, c2};
    Redraw();
}

void CSkinProgressCtrl::SetColors(COLORREF c1, COLORREF c2, COLORREF c3)
{
    m_colors = {c1, c2, c3};
    Redraw();
}

void CSkinProgressCtrl::PaintBar(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    // The window has no size handler, so a changed client area is picked up here, before the scale
    // is used.
    if (client != m_lastClient)
        ComputeScale();
    const bool vertical = m_orientation == 3 || m_orientation == 4;
    // Orientation 1 starts at the left, 2 at the right, 3 at the top and 4 at the bottom.
    const bool fromFar = m_orientation == 2 || m_orientation == 4;
    const int extent = vertical ? client.Height() : client.Width();
    // A value outside the range gives a level below 0 or beyond the bar; only the drawn length is
    // limited, not m_level.
    const int level = std::clamp(static_cast<int>(m_level), 0, extent);
    const int threshold = static_cast<int>((m_threshold - m_minimum) * m_scale);
    // a strip [from, to) measured from the starting edge, as a rectangle
    auto strip = [&](int from, int to) {
        // With an extent of 200 and orientation 2, strip(0, 50) is the rightmost 50 pixels.
        from = std::clamp(from, 0, extent);
        to = std::clamp(to, 0, extent);
        if (!vertical)
            return fromFar ? CRect(client.right - to, client.top, client.right - from, client.bottom)
                           : CRect(client.left + from, client.top, client.left + to, client.bottom);
        return fromFar ? CRect(client.left, client.bottom - to, client.right, client.bottom - from)
                       : CRect(client.left, client.top + from, client.right, client.top + to);
    };
    const COLORREF first = m_colors.empty() ? ::GetSysColor(COLOR_BTNFACE) : m_colors[0];
    if (threshold > level) {
        pDC->FillSolidRect(strip(0, level), first);
    } else {
        pDC->FillSolidRect(strip(0, threshold), first);
        // The gradient is laid out up to the far end and only clipped to the level, so a colour
        // keeps its place as the bar moves. With the threshold at pixel 120 of 200 and the level
        // at 150, pixels 120 to 150 show, while the middle one of three colours sits at 160.
        const CRect span = strip(threshold, extent);
        const CRect shown = strip(threshold, level);
        DrawSkinGradient(pDC->m_hDC, span, m_colors.data(), static_cast<int>(m_colors.size()), vertical,
                         fromFar, &shown);
    }
    // The rest must be filled too, since OnEraseBkgnd clears nothing.
    pDC->FillSolidRect(strip(level, extent), m_background);
}

void CSkinProgressCtrl::OnPaint()
{
    CPaintDC dc(this);
    CMemDC memory(&dc);
    PaintBar(&memory);
}

// --- CSkinSliderCtrl

IMPLEMENT_DYNAMIC(CSkinSliderCtrl, CSliderCtrl)

BEGIN_MESSAGE_MAP(CSkinSliderCtrl, CSliderCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CSkinSliderCtrl::OnCustomDraw)
END_MESSAGE_MAP()

CSkinSliderCtrl::CSkinSliderCtrl() : m_background(::GetSysColor(COLOR_WINDOW)) {}

void CSkinSliderCtrl::SetBackgroundColor(COLORREF color)
{
    m_background = color;
    if (m_hWnd)
        Invalidate();
}

// A refused orientation changes nothing. Of the others, only 4 makes the trackbar vertical.
bool CSkinSliderCtrl::SetOrientation(int orientation, CString* error)
{
    if (orientation == 2 || orientation == 3) {
        if (error)
            *error = "not valid";
        return false;
    }
    if (m_hWnd) {
        if (orientation == 4)
            ModifyStyle(0, TBS_VERT);
        else
            ModifyStyle(TBS_VERT, 0);
    }
    m_orientation = orientation;
    if (m_hWnd)
        Invalidate();
    return true;
}

void CSkinSliderCtrl::OnCustomDraw(NMHDR* header, LRESULT* result)
{
    auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
    *result = CDRF_DODEFAULT;
    // The trackbar reports its parts only when this first stage asks for it; without that answer
    // the channel branch below would never run.
    if (draw->dwDrawStage == CDDS_PREPAINT) {
        *result = CDRF_NOTIFYITEMDRAW;
    } else if (draw->dwDrawStage == CDDS_ITEMPREPAINT && draw->dwItemSpec == TBCD_CHANNEL) {
        CRect client;
        GetClientRect(&client);
        // Fills the whole client area, not just the channel. The result stays CDRF_DODEFAULT, so
        // the trackbar still draws its channel on top.
        HBRUSH brush = ::CreateSolidBrush(m_background);
        ::FillRect(draw->hdc, &client, brush);
        ::DeleteObject(brush);
    }
}
