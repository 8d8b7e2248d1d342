/*
 * Draws a row of equal blocks that either animates or shows a position as a share of a range. In
 * busy mode Start runs a worker thread that calls Step at each interval; Step moves m_position and
 * invalidates the window, and OnPaint turns the position into blocks. In progress mode Start does
 * nothing, and the caller moves the position through SetPos or Step. The block sizes come from
 * UpdateRect, which must run again whenever the count or gap changes. WindowProc offers the same
 * operations as window messages.
 */
#include "controls/BusyProgressCtrl.h"

#include "controls/MemDC.h"
#include "framework/Dc.h"
#include "framework/Gdi.h"

#include <chrono>

namespace busybar {

// Splits the lit share into whole blocks and a rest. With 10 blocks and 0.25, lit is 2.5, so
// lastFull is 1 (blocks 0 and 1 are full) and the remainder 0.5 belongs to block 2. At fraction 0,
// lastFull is -1 and the remainder 0, so nothing lights.
TFill Fill(int count, double fraction)
{
    const double lit = count * fraction;
    const int lastFull = static_cast<int>(lit) - 1;
    return TFill{lastFull, lit - 1 - lastFull};
}

CRect Block(int i, int gap, double width, double height)
{
    // Each edge is computed from the index and truncated only at the end, so rounding does not add
    // up along the row.
    const double left = i * (gap + width);
    return CRect(static_cast<int>(left), 0, static_cast<int>(left + width), static_cast<int>(height));
}

} // namespace busybar

BEGIN_MESSAGE_MAP(CLumBusyProgressCtrl, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SYSCOLORCHANGE()
END_MESSAGE_MAP()

CLumBusyProgressCtrl::CLumBusyProgressCtrl(int blockCount, int position)
    : m_blockCount(blockCount > 0 ? blockCount : 1), m_position(position), m_totalSteps(m_blockCount * 5),
      m_background(::GetSysColor(COLOR_BTNFACE)),
      m_sleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
{
}

CLumBusyProgressCtrl::~CLumBusyProgressCtrl()
{
    // The worker holds a pointer to this object, and destroying a std::thread that is still
    // joinable would end the program.
    Stop();
}

BOOL CLumBusyProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    const BOOL created = CStatic::Create("BusyProgressCtrl", style, rect, parent, id);
    UpdateRect();
    return created;
}

void CLumBusyProgressCtrl::PreSubclassWindow()
{
    UpdateRect();
}

void CLumBusyProgressCtrl::UpdateRect()
{
    // The client size is taken only while m_rect is empty; once it is filled, later calls just
    // recompute the blocks from it.
    if (m_rect.IsRectEmpty() && m_hWnd != nullptr)
        GetClientRect(&m_rect);
    // One gap is counted for each block, the last included: 100 pixels, 10 blocks and a gap of 2
    // give blocks 8 wide. The count is kept at 1 or more, so the division holds.
    m_blockWidth = static_cast<double>(m_rect.Width() - m_blockCount * m_gap) / m_blockCount;
    m_blockHeight = m_rect.Height();
}

void CLumBusyProgressCtrl::SetBlockCount(int count)
{
    m_blockCount = count > 0 ? count : 1;
    UpdateRect();
}

void CLumBusyProgressCtrl::SetBlockGap(int gap)
{
    m_gap = gap;
    UpdateRect();
}

void CLumBusyProgressCtrl::SetRange(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
}

void CLumBusyProgressCtrl::SetStepsPerBlock(int steps)
{
    m_stepsPerBlock = steps > 0 ? steps : 1;
    // Going through SetBusyStyle restarts the animation and, for the filling style, recomputes the
    // total steps. In progress mode only the new value is stored.
    SetBusyStyle(m_style);
}

void CLumBusyProgressCtrl::SetPos(int position)
{
    m_position = position;
    Redraw();
}

void CLumBusyProgressCtrl::SetMode(int mode)
{
    // The worker is stopped before the mode is checked, so even an unknown mode ends a running
    // animation.
    Stop();
    if (mode != kBusy && mode != kProgress)
        return;
    m_mode = mode;
    if (mode == kProgress)
        m_delta = 1;
}

void CLumBusyProgressCtrl::SetDirection(int direction)
{
    // Only the two wrapping directions fix the sign of the step here; for back and forth, Step
    // turns it round at the ends.
    m_direction = direction;
    if (m_mode == kBusy) {
        if (direction == kForwardWrap)
            m_delta = 1;
        else if (direction == kBackwardWrap)
            m_delta = -1;
    }
}

void CLumBusyProgressCtrl::SetBusyStyle(int style)
{
    if (m_mode != kBusy)
        return;
    m_style = style;
    Reset();
    if (style == kFilling)
        m_totalSteps = m_blockCount * m_stepsPerBlock;
}

void CLumBusyProgressCtrl::Reset()
{
    if (m_mode == kBusy) {
        // Backward runs start one past the last position, so that the first step lands on it: with
        // 10 blocks of 5 steps, filling starts at 50 and steps to 49.
        if (m_direction == kBackwardWrap)
            m_position = m_style == kFilling ? m_blockCount * m_stepsPerBlock : m_blockCount;
        else
            m_position = 0;
        m_delta = m_direction == kBackwardWrap ? -1 : 1;
    } else {
        m_position = 0;
        m_delta = 1;
    }
}

void CLumBusyProgressCtrl::Step()
{
    if (m_mode == kBusy) {
        const int limit = m_style == kSingleBlock ? m_blockCount : (m_style == kFilling ? m_totalSteps : 0);
        const int position = m_position;
        // The turn is decided before the move: with a limit of 10, position 9 sets the step to -1
        // and goes to 8, and position 0 goes to 1.
        if (m_direction == kBackAndForth) {
            if (position >= limit - 1)
                m_delta = -1;
            else if (position <= 0)
                m_delta = 1;
        } else if (m_direction == kForwardWrap) {
            // Wrapping sets the position one short of its target because the common addition below
            // completes it: 9 becomes -1 and then 0. Backward, 0 becomes the limit 10 and then 9.
            if (position + 1 == limit)
                m_position = -1;
        } else if (m_direction == kBackwardWrap) {
            if (position == 0)
                m_position = limit;
        }
    }
    m_position += m_delta;
    Redraw();
}

void CLumBusyProgressCtrl::Redraw()
{
    // This only marks the window for repainting, so the worker can call it while the drawing stays
    // in the window's own thread.
    if (m_hWnd != nullptr)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CLumBusyProgressCtrl::Start()
{
    if (m_mode != kBusy)
        return;
    // Assigning to a std::thread that is still joinable would end the program, so an earlier
    // worker is joined first.
    Stop();
    // Set before the thread exists; otherwise Work could find it false and return at once.
    m_running = true;
    m_worker = std::thread([this] { Work(); });
}

void CLumBusyProgressCtrl::Work()
{
    while (m_running) {
        Step();
        // Stop may have to wait for this sleep to finish. The loop must not send messages to the
        // window, since the window's thread may be blocked in that join.
        m_sleep(m_interval);
    }
}

void CLumBusyProgressCtrl::Stop()
{
    m_running = false;
    // joined, not abandoned: a worker left behind could step a destroyed control
    if (m_worker.joinable())
        m_worker.join();
}

void CLumBusyProgressCtrl::DrawBackground(CDC* dc, const CRect& r)
{
    dc->FillSolidRect(r, m_background);
}

void CLumBusyProgressCtrl::DrawBlock(CDC* dc, const CRect& r)
{
    // Uses the pen and brush that OnPaint has selected.
    dc->Rectangle(r.left, r.top, r.right, r.bottom);
}

void CLumBusyProgressCtrl::DrawHighlightBlock(CDC* dc, const CRect& r)
{
    CPen pen(PS_SOLID, 0, m_highlightEdge);
    CBrush brush(m_highlight);
    auto keepPen = dc->Select(&pen);
    auto keepBrush = dc->Select(&brush);
    dc->Rectangle(r.left, r.top, r.right, r.bottom);
}

void CLumBusyProgressCtrl::DrawPartialBlock(CDC* dc, const CRect& r, int width)
{
    CRect fill = r;
    // The fill stays inside the block's one-pixel edge. In a block from 0 to 8, a width of 7 would
    // reach 8 and is cut to 7.
    fill.DeflateRect(1, 1);
    fill.right = fill.left + width;
    if (fill.right > r.right - 1)
        fill.right = r.right - 1;
    dc->FillSolidRect(fill, m_highlight);
}

void CLumBusyProgressCtrl::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    DrawBackground(&dc, m_rect.IsRectEmpty() ? client : m_rect);
    CPen pen(PS_SOLID, 0, m_blockEdge);
    CBrush brush(m_blockColour);
    auto keepPen = dc.Select(&pen);
    auto keepBrush = dc.Select(&brush);
    // Read once, so that all blocks of this painting agree even if the worker steps meanwhile.
    const int position = m_position;
    busybar::TFill fill{-1, 0.0};
    const bool filling = m_mode == kProgress || m_style == kFilling;
    if (filling) {
        const double whole = m_mode == kProgress ? static_cast<double>(m_upper - m_lower) : m_totalSteps;
        // An empty range counts as nothing lit, which avoids a division by zero. Position 25 in a
        // range of 0 to 100 gives 0.25.
        fill = busybar::Fill(m_blockCount, whole != 0 ? position / whole : 0.0);
    }
    for (int i = 0; i < m_blockCount; ++i) {
        const CRect r = busybar::Block(i, m_gap, m_blockWidth, m_blockHeight);
        if (!filling) {
            if (i == position)
                DrawHighlightBlock(&dc, r);
            else
                DrawBlock(&dc, r);
            continue;
        }
        if (i <= fill.lastFull) {
            DrawHighlightBlock(&dc, r);
        } else {
            DrawBlock(&dc, r);
            const int width = static_cast<int>(m_blockWidth * fill.remainder);
            // Only the block after the last full one takes the remainder, and a share under one
            // pixel is not drawn.
            if (i == fill.lastFull + 1 && width != 0)
                DrawPartialBlock(&dc, r, width);
        }
    }
}

void CLumBusyProgressCtrl::OnSysColorChange()
{
    Default();
    // Otherwise m_background keeps its colour through a change of the system colours.
    if (m_systemBackground)
        m_background = ::GetSysColor(COLOR_BTNFACE);
    Redraw();
}

LRESULT CLumBusyProgressCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The argument travels in wParam; only the range also uses lParam, for its upper bound.
    const int value = static_cast<int>(wParam);
    switch (message) {
    case WM_BUSY_SET_BLOCK_COUNT:
        SetBlockCount(value);
        // SetBlockCount and SetBlockGap do not repaint by themselves, so their messages do it
        // here.
        Redraw();
        return 0;
    case WM_BUSY_SET_POS:
        SetPos(value);
        return 0;
    case WM_BUSY_SET_GAP:
        SetBlockGap(value);
        Redraw();
        return 0;
    case WM_BUSY_SET_INTERVAL:
        SetInterval(value);
        return 0;
    case WM_BUSY_SET_RANGE:
        SetRange(value, static_cast<int>(lParam));
        return 0;
    case WM_BUSY_SET_MODE:
        SetMode(value);
        return 0;
    case WM_BUSY_START:
        Start();
        return 0;
    case WM_BUSY_STOP:
        Stop();
        return 0;
    case WM_BUSY_STEP:
        Step();
        return 0;
    case WM_BUSY_SET_DIRECTION:
        SetDirection(value);
        return 0;
    case WM_BUSY_SET_STYLE:
        SetBusyStyle(value);
        return 0;
    case WM_BUSY_SET_STEPS_PER_BLOCK:
        SetStepsPerBlock(value);
        return 0;
    case WM_BUSY_SET_BACKGROUND:
        SetBackgroundColor(static_cast<COLORREF>(wParam));
        Redraw();
        return 0;
    case WM_BUSY_SET_BLOCK_COLOUR:
        SetBlockColor(static_cast<COLORREF>(wParam));
        Redraw();
        return 0;
    case WM_BUSY_SET_BLOCK_EDGE:
        SetBlockEdgeColor(static_cast<COLORREF>(wParam));
        Redraw();
        return 0;
    case WM_BUSY_SET_HIGHLIGHT:
        SetHighlightColor(static_cast<COLORREF>(wParam));
        Redraw();
        return 0;
    case WM_BUSY_SET_HIGHLIGHT_EDGE:
        SetHighlightEdgeColor(static_cast<COLORREF>(wParam));
        Redraw();
        return 0;
    case WM_BUSY_UPDATE_RECT:
        UpdateRect();
        return 0;
    case WM_BUSY_RESET:
        Reset();
        return 0;
    case WM_BUSY_SYSTEM_BACKGROUND:
        m_systemBackground = wParam != 0;
        if (m_systemBackground)
            m_background = ::GetSysColor(COLOR_BTNFACE);
        Redraw();
        return 0;
    default:
        return CStatic::WindowProc(message, wParam, lParam);
    }
}
