/*
 * A scrolling list window of equally high rows that it owns, with selection, focus, keyboard,
 * wheel and drag handling. Scroll positions are pixels, and RowRect and HitRow convert between
 * them and row indexes, so a change to the rows or the window height must go through
 * UpdateScrollBars. Wheel, paging keys and drag scrolling all end in OnVScroll, which holds the
 * limits. Links that need a token follow their own path: a press sends a request, and the answer
 * or a timer opens the page.
 */
#include "skin/SkinCardList.h"

#include "controls/MemDC.h"
#include "controls/UiTimers.h"
#include "framework/Dc.h"
#include "framework/ResourceException.h"
#include "skin/SkinImageList.h"
#include "skin/SkinManager.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Gives the lines per wheel notch, 3 if the setting cannot be read, and -1 for the setting that
// scrolls whole pages, which OnMouseWheel treats apart.
int SystemWheelLines()
{
    UINT lines = 3;
    if (!::SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0))
        return 3;
    return lines == WHEEL_PAGESCROLL ? -1 : static_cast<int>(lines);
}

SCROLLINFO ScrollInfo(UINT mask)
{
    SCROLLINFO info{};
    // The scroll calls check this size, and the mask tells them which fields to read or fill.
    info.cbSize = sizeof(info);
    info.fMask = mask;
    return info;
}

} // namespace

BEGIN_MESSAGE_MAP(CSkinCardListCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, &CSkinCardListCtrl::OnMouseLeave)
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_VSCROLL()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_SETCURSOR()
ON_WM_SETTINGCHANGE()
// the arrow keys move the selection, also inside a dialog
ON_WM_GETDLGCODE()
ON_MESSAGE(CSkinCardListCtrl::kTokenReply, &CSkinCardListCtrl::OnKernelReply)
END_MESSAGE_MAP()

CSkinCardListCtrl::CSkinCardListCtrl(const char* className, int rowHeight, const char* elementId)
    : m_className(className), m_rowHeight(rowHeight), m_elementId(elementId),
      m_skinImages(std::make_unique<CSkinImageList>())
{
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSA wc{};
    // A window class can be registered only once under a name, so further lists with the same name
    // use the one found here.
    if (!::GetClassInfoA(instance, className, &wc)) {
        // Without CS_DBLCLKS the window would get no double-click messages and OnLButtonDblClk
        // would not run.
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = className;
        if (!::RegisterClassA(&wc))
            AfxThrowResourceException();
    }
    m_background = ::GetSysColor(COLOR_WINDOW);
    m_text = ::GetSysColor(COLOR_WINDOWTEXT);
    m_selectedText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_selectedBack = ::GetSysColor(COLOR_HIGHLIGHT);
    m_wheelLines = SystemWheelLines();
}

CSkinCardListCtrl::~CSkinCardListCtrl()
{
    SetDragCursor(nullptr);
    // The rows go first, so messages sent while the window is destroyed find an empty list. The
    // window goes here, while the members its handlers use still exist.
    m_rows.clear();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CSkinCardListCtrl::CreateList(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CWnd::Create(m_className, "", style, rect, parent, id))
        return FALSE;
    // InitControl is also called from PreSubclassWindow, so it has to bear running more than once;
    // m_fontsMade keeps the fonts from being built again.
    InitControl();
    return TRUE;
}

void CSkinCardListCtrl::PreSubclassWindow()
{
    InitControl();
}

void CSkinCardListCtrl::InitControl()
{
    if (!m_fontsMade)
        RebuildFonts();
    UpdateScrollBars();
    ModifyStyle(0, WS_CHILD | WS_TABSTOP);
    OnListReady();
}

// --- the skin

void CSkinCardListCtrl::RebuildFonts()
{
    // Starts from the system's icon title font and replaces only what the look gives: an empty
    // name keeps the face, a size of -1 the height.
    LOGFONTA lf{};
    ::SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0);
    if (!m_look.fontName.IsEmpty())
        lstrcpynA(lf.lfFaceName, m_look.fontName, LF_FACESIZE);
    if (m_look.fontSize != -1)
        lf.lfHeight = m_look.fontSize;
    // Remembers what the fonts were made from, so that ApplySkin and ResetColors can tell whether
    // they must be rebuilt.
    m_fontName = m_look.fontName;
    m_fontSize = m_look.fontSize;
    m_fontsMade = true;
    MakeFonts(lf);
}

void CSkinCardListCtrl::ResetColors()
{
    // The look goes back to its defaults before the font check below, which compares the fonts in
    // use with it.
    m_look = TLook{};
    m_background = ::GetSysColor(COLOR_WINDOW);
    m_text = ::GetSysColor(COLOR_WINDOWTEXT);
    m_selectedText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_selectedBack = ::GetSysColor(COLOR_HIGHLIGHT);
    if (m_fontName != m_look.fontName || m_fontSize != m_look.fontSize)
        RebuildFonts();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// Stores the element's values in m_look and lets ApplySkin turn them into the colours and fonts in
// use. The text colour counts only if the element gave one.
void CSkinCardListCtrl::ApplySkinElement(const SkinElementValues& v, CSkinManager& manager)
{
    m_look.backGiven = true;
    m_look.back = v.bkColor1;
    m_look.textGiven = v.textColorGiven;
    m_look.text = v.textColor;
    m_look.selectionGiven = true;
    m_look.selectedText = v.selectedTextColor;
    m_look.selectedBack = v.selectedBkColor;
    m_look.fontName = v.fontName;
    m_look.fontSize = v.fontSize;
    ApplySkin(manager);
}

void CSkinCardListCtrl::ApplySkin(CSkinManager& manager)
{
    // The background is settled in order of rank: the system colour, over it the look's colour,
    // over that a bkcolor the skin gives for this list.
    m_background = m_look.backGiven ? m_look.back : ::GetSysColor(COLOR_WINDOW);
    SkinColor colour = 0;
    if (manager.GetColor("//skin/View/View/list", m_elementId, "bkcolor", &colour))
        m_background = static_cast<COLORREF>(colour);
    m_text = m_look.textGiven ? m_look.text : ::GetSysColor(COLOR_WINDOWTEXT);
    m_selectedText = m_look.selectionGiven ? m_look.selectedText : ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_selectedBack = m_look.selectionGiven ? m_look.selectedBack : ::GetSysColor(COLOR_HIGHLIGHT);
    if (m_fontName != m_look.fontName || m_fontSize != m_look.fontSize)
        RebuildFonts();
    // The old images go in any case, but new ones are loaded only when there is a window, so a
    // list that is to show them needs its skin applied after creation.
    m_skinImages->Clear();
    if (m_hWnd != nullptr) {
        m_skinImages->LoadFromSkin(manager, this, "skin/view/view/list", m_elementId);
        Invalidate(FALSE);
    }
}

void CSkinCardListCtrl::SetBkColor(COLORREF colour)
{
    // Only the colour in use changes, not m_look, so the next ApplySkin or ResetColors replaces
    // it.
    m_background = colour;
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// --- rows

CSkinCardListCtrl::TRow* CSkinCardListCtrl::RowAt(int index) const
{
    // An index outside the list gives null. HitRow relies on this for a point below the last row.
    if (index < 0 || index >= RowCount())
        return nullptr;
    return m_rows[static_cast<size_t>(index)].get();
}

// Compares addresses and never looks into the row, so it can also be asked about a pointer that is
// no longer in the list. Null and unknown rows give -1, and callers use that to reject them.
int CSkinCardListCtrl::RowIndex(const TRow* row) const
{
    if (row == nullptr)
        return -1;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].get() == row)
            return static_cast<int>(i);
    }
    return -1;
}

void CSkinCardListCtrl::AppendRow(std::unique_ptr<TRow> row)
{
    // The list owns the row from here on. The vector holds pointers, so the addresses of existing
    // rows stay the same when it grows.
    m_rows.push_back(std::move(row));
    UpdateScrollBars();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CSkinCardListCtrl::EraseRow(const TRow* row)
{
    const int index = RowIndex(row);
    if (index < 0)
        return;
    if (m_dragRow == row)
        m_dragRow = nullptr;
    // Called while the row is still alive and in the list. The erase below frees it, and the
    // caller's pointer is dead afterwards.
    OnRowRemoved(row);
    m_rows.erase(m_rows.begin() + index);
    UpdateScrollBars();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CSkinCardListCtrl::ClearRows()
{
    // The drag row would point to freed memory after the clear. Unlike EraseRow, this does not
    // call OnRowRemoved for the rows.
    m_dragRow = nullptr;
    m_rows.clear();
    UpdateScrollBars();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

CRect CSkinCardListCtrl::RowRect(int index) const
{
    CRect client(0, 0, 0, 0);
    if (m_hWnd != nullptr)
        GetClientRect(&client);
    // With rows 40 high, index 3 at scroll position 50 spans 120 - 50 = 70 to 110. The rectangle
    // may lie outside the client area.
    const int top = index * m_rowHeight - GetScrollPosition();
    return CRect(client.left, top, client.right, top + m_rowHeight);
}

CSkinCardListCtrl::TRow* CSkinCardListCtrl::HitRow(CPoint client) const
{
    if (m_hWnd == nullptr || client.y < 0)
        return nullptr;
    CRect area;
    GetClientRect(&area);
    if (!area.PtInRect(client))
        return nullptr;
    // The reverse of RowRect: with rows 40 high, a point at y 75 and scroll position 50 gives 125
    // / 40, which is row 3. The row height must not be zero.
    return RowAt((client.y + GetScrollPosition()) / m_rowHeight);
}

void CSkinCardListCtrl::InvalidateRow(const TRow* row)
{
    const int index = RowIndex(row);
    if (index >= 0 && m_hWnd != nullptr) {
        const CRect r = RowRect(index);
        InvalidateRect(&r, FALSE);
    }
}

// --- scrolling

int CSkinCardListCtrl::GetScrollPosition() const
{
    if (m_hWnd == nullptr)
        return 0;
    SCROLLINFO info = ScrollInfo(SIF_POS);
    return GetScrollInfo(SB_VERT, &info) ? info.nPos : 0;
}

// Returns the distance really moved, which can be less than asked because Windows limits the
// position. Asking for 500 from 80 when 100 is the largest gives 20.
int CSkinCardListCtrl::SetScrollPosition(int position)
{
    const int old = GetScrollPosition();
    SCROLLINFO info = ScrollInfo(SIF_POS);
    info.nPos = position;
    SetScrollInfo(SB_VERT, &info, TRUE);
    return GetScrollPosition() - old;
}

void CSkinCardListCtrl::UpdateScrollBars()
{
    if (m_hWnd == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    SCROLLINFO page = ScrollInfo(SIF_PAGE);
    // With the page set to the client height, Windows keeps the position at or below maximum -
    // page + 1. Ten rows of 40 in a client 300 high give a maximum of 399 and a last position of
    // 100, which puts the last row at the bottom edge.
    page.nPage = static_cast<UINT>(client.Height());
    SetScrollInfo(SB_VERT, &page, FALSE);
    const int total = RowCount() * m_rowHeight;
    const int maximum = client.Height() < total - 1 ? total - 1 : 0;
    if (maximum != m_scrollMax) {
        // The bar is drawn again with the next paint, not now, and shown or
        // hidden only when that changes: either done at once costs several
        // milliseconds, too many for rows added one at a time.
        const bool showChanged = (maximum != 0) != (m_scrollMax != 0);
        // Stored before the bar changes: showing or hiding it resizes the client area, which leads
        // through OnSize back to here, and the equal value then ends the second pass.
        m_scrollMax = maximum;
        SCROLLINFO range = ScrollInfo(SIF_RANGE);
        range.nMin = 0;
        range.nMax = maximum;
        SetScrollInfo(SB_VERT, &range, FALSE);
        if (showChanged)
            ShowScrollBar(SB_VERT, maximum != 0);
        else
            RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
    }
}

void CSkinCardListCtrl::ScrollBy(int delta)
{
    const int moved = SetScrollPosition(GetScrollPosition() + delta);
    // The picture is shifted by the distance really moved, so nothing happens at either end.
    // UpdateWindow paints the uncovered strip at once.
    if (moved != 0) {
        ScrollWindow(0, -moved);
        UpdateWindow();
    }
}

void CSkinCardListCtrl::EnsureRowVisible(const TRow* row)
{
    const int index = RowIndex(row);
    if (index < 0 || m_hWnd == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    // A row that ends at 330 in a client 300 high scrolls by 30. The top edge is tested first, so
    // a row that sticks out on both sides is aligned at its top.
    const CRect r = RowRect(index);
    if (r.top < client.top)
        ScrollBy(r.top - client.top);
    else if (r.bottom > client.bottom)
        ScrollBy(r.bottom - client.bottom);
}

// --- selection

CSkinCardListCtrl::TRow* CSkinCardListCtrl::FirstSelectedRow() const
{
    return NextSelectedRow(nullptr);
}

CSkinCardListCtrl::TRow* CSkinCardListCtrl::NextSelectedRow(const TRow* row) const
{
    // Null has the index -1, so the search then starts at row 0; FirstSelectedRow depends on that.
    for (int i = RowIndex(row) + 1; i < RowCount(); ++i) {
        if (m_rows[static_cast<size_t>(i)]->selected)
            return m_rows[static_cast<size_t>(i)].get();
    }
    return nullptr;
}

CSkinCardListCtrl::TRow* CSkinCardListCtrl::FocusedRow() const
{
    for (const auto& r : m_rows) {
        if (r->focused)
            return r.get();
    }
    return nullptr;
}

int CSkinCardListCtrl::GetSelectedCount() const
{
    return static_cast<int>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const auto& r) { return r->selected; }));
}

// Adds the row to the selection without touching the others. The flag is set before the
// notification, so a receiver sees the new state, and a row already selected sends none.
void CSkinCardListCtrl::SelectRow(TRow* row)
{
    if (RowIndex(row) < 0 || row->selected)
        return;
    row->selected = true;
    Notify(LVN_ITEMCHANGED, row);
}

// Leaves at most one row focused; null takes the focus from all of them.
void CSkinCardListCtrl::SetFocusRow(TRow* row)
{
    for (const auto& r : m_rows) {
        const bool focused = r.get() == row;
        if (r->focused != focused) {
            r->focused = focused;
            InvalidateRow(r.get());
        }
    }
}

// Clears the focus as well as the selection and sends no notification for it.
void CSkinCardListCtrl::ClearSelection()
{
    bool any = false;
    for (const auto& r : m_rows) {
        any = any || r->focused || r->selected;
        r->focused = r->selected = false;
    }
    if (any && m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CSkinCardListCtrl::SelectOnly(TRow* row, bool clearFirst)
{
    if (RowIndex(row) < 0)
        return;
    // Clearing first also deselects the wanted row, so SelectRow notifies again even if it was
    // selected before. Without it, a row already selected sends nothing.
    if (clearFirst)
        ClearSelection();
    for (const auto& r : m_rows) {
        if (r.get() != row && r->selected) {
            r->selected = false;
            InvalidateRow(r.get());
        }
    }
    SelectRow(row);
    SetFocusRow(row);
    EnsureRowVisible(row);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// --- painting

void CSkinCardListCtrl::PaintBackground(CDC& dc, const CRect& client)
{
    dc.FillSolidRect(client, m_background);
    m_skinImages->Draw(dc.m_hDC, this);
}

void CSkinCardListCtrl::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    // The order matters: background and images first, then transparent text mode, so the rows'
    // text does not paint boxes over the images.
    PaintBackground(dc, client);
    dc.SetBkMode(TRANSPARENT);
    PaintRows(dc, client);
}

// --- input

void CSkinCardListCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    // Kept for the drag threshold in OnMouseMove and for the check at the release that both points
    // hit the same row.
    m_downPoint = point;
    TRow* row = nullptr;
    // a link opens (through the renderer's checked opener) and changes
    // nothing else, neither now nor at the release
    m_pressOnLink = LinkAt(point, &row, true);
    if (m_pressOnLink) {
        if (row != nullptr && NeedsToken(row))
            RequestLinkToken();
        return;
    }
    const bool ctrl = (flags & MK_CONTROL) != 0;
    const bool shift = (flags & MK_SHIFT) != 0;
    // A plain press on a selected row changes nothing yet, so a drag can start from a multiple
    // selection; the release narrows it to that row. A press on an empty place clears everything.
    if (!ctrl && !shift) {
        if (row == nullptr) {
            ClearSelection();
        } else if (!row->selected) {
            ClearSelection();
            SelectRow(row);
            SetFocusRow(row);
        }
    } else if (ctrl && !shift && row != nullptr) {
        // Ctrl turns one row on or off and leaves the others, and the focus moves to it either
        // way. With Shift held the selection stays as it is.
        if (row->selected) {
            row->selected = false;
            InvalidateRow(row);
        } else {
            SelectRow(row);
        }
        SetFocusRow(row);
    }
    CWnd::OnLButtonDown(flags, point);
    SetFocus();
}

void CSkinCardListCtrl::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_dragging) {
        EndDrag();
    } else if (!m_pressOnLink) {
        TRow* row = HitRow(point);
        // The click counts only if press and release hit the same row. With Ctrl or Shift down,
        // the selection made at the press must stay.
        if (row != nullptr && row == HitRow(m_downPoint) && !(flags & (MK_CONTROL | MK_SHIFT)))
            SelectOnly(row, m_reselectOnRelease);
    }
    m_pressOnLink = false;
    CWnd::OnLButtonUp(flags, point);
}

void CSkinCardListCtrl::OnLButtonDblClk(UINT flags, CPoint point)
{
    // The row is null when the double click hits no row, so receivers must allow for that.
    Notify(NM_DBLCLK, HitRow(point));
    CWnd::OnLButtonDblClk(flags, point);
    SetFocus();
}

void CSkinCardListCtrl::OnRButtonDown(UINT flags, CPoint point)
{
    TRow* row = HitRow(point);
    // A right click on a selected row keeps the whole selection; on another row it selects only
    // that one.
    if (row == nullptr) {
        ClearSelection();
    } else if (!row->selected) {
        ClearSelection();
        SelectRow(row);
        SetFocusRow(row);
    }
    CWnd::OnRButtonDown(flags, point);
    SetFocus();
}

// Runs once the mouse has left the threshold. The row may be null if the drag starts on an empty
// place, and then there is no row cursor and no automatic scrolling. The capture brings the moves
// and the release here even from outside the window.
void CSkinCardListCtrl::StartDrag(CPoint point)
{
    m_dragging = true;
    m_dragRow = HitRow(point);
    m_dragStart = point;
    ClientToScreen(&m_dragStart);
    SetDragCursor(m_dragRow != nullptr ? MakeDragCursor(m_dragRow) : nullptr);
    SetCapture();
}

void CSkinCardListCtrl::EndDrag()
{
    m_dragging = false;
    m_dragRow = nullptr;
    m_autoUp = m_autoDown = false;
    KillTimer(kAutoScrollTimer);
    // Releases the capture only if this window still has it, so another window's is left alone.
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
}

// Takes over the given cursor and destroys the one held before. m_shownCursor is cleared if it was
// that one, since a dead handle must not be compared with later ones.
void CSkinCardListCtrl::SetDragCursor(HCURSOR cursor)
{
    if (m_dragCursor != nullptr && m_dragCursor != cursor) {
        if (m_shownCursor == m_dragCursor)
            m_shownCursor = nullptr;
        ::DestroyCursor(m_dragCursor);
    }
    m_dragCursor = cursor;
}

void CSkinCardListCtrl::OnMouseMove(UINT flags, CPoint point)
{
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point)) {
        if (!m_mouseInside) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
            // Stays false if tracking could not be started, so the next move tries again.
            m_mouseInside = ::TrackMouseEvent(&track) != FALSE;
        }
    } else {
        m_mouseInside = false;
    }
    // The mouse must move at least 3 pixels in one direction; 2 still count as a click. A press on
    // a link does not start a drag.
    if ((flags & MK_LBUTTON) && !m_dragging && !m_pressOnLink &&
        (std::abs(point.x - m_downPoint.x) > 2 || std::abs(point.y - m_downPoint.y) > 2))
        StartDrag(point);
    if (m_dragging) {
        HCURSOR wanted = ::LoadCursor(nullptr, IDC_ARROW);
        if (m_dragRow != nullptr) {
            const int position = GetScrollPosition();
            // The bands at the edges scroll: in a client 300 high, y from 0 to 19 scrolls up and
            // from 281 to 299 down. At position 0 there is nothing above, so the upper band is
            // off.
            const bool up = point.y >= 0 && point.y < 20 && position > 0;
            const bool down =
                point.y > client.bottom - 20 && point.y < client.bottom && position < m_scrollMax;
            // The timer is touched only when a band is entered or left; setting it at each move
            // would keep starting its 50 ms over.
            if (up != m_autoUp || down != m_autoDown) {
                m_autoUp = up;
                m_autoDown = down;
                if (up || down)
                    SetTimer(kAutoScrollTimer, 50, nullptr);
                else
                    KillTimer(kAutoScrollTimer);
            }
            // nothing here accepts a drop
            wanted = ::LoadCursor(nullptr, up     ? MAKEINTRESOURCE(32655)
                                           : down ? MAKEINTRESOURCE(32656)
                                                  : IDC_NO);
        }
        if (wanted != m_shownCursor) {
            m_shownCursor = wanted;
            ::SetCursor(wanted);
        }
    }
    CWnd::OnMouseMove(flags, point);
}

LRESULT CSkinCardListCtrl::OnMouseLeave(WPARAM, LPARAM)
{
    m_mouseInside = false;
    // Forgetting the cursor makes the next move of a drag set it again, as another window may have
    // changed it meanwhile.
    m_shownCursor = nullptr;
    return 0;
}

void CSkinCardListCtrl::OnTimer(UINT_PTR id)
{
    if (id == kLinkTimer) {
        UiKillTimer(m_hWnd, kLinkTimer);
        // no answer in time: the request goes, so that its late time-out
        // opens no second page and the next click may ask again
        if (m_tokenPending && m_tokens != nullptr && m_tokenTransaction != 0)
            m_tokens->CancelRequest(m_tokenTransaction);
        // With the pending flag cleared, an answer that still arrives is dropped by OnKernelReply,
        // and the page is opened just once.
        m_tokenTransaction = 0;
        m_tokenPending = false;
        OpenTokenPage();
        return;
    }
    if (id != kAutoScrollTimer) {
        CWnd::OnTimer(id);
        return;
    }
    // A tick already queued when the drag ended must not scroll any more.
    if (!m_dragging) {
        m_autoUp = m_autoDown = false;
        KillTimer(kAutoScrollTimer);
        return;
    }
    if (m_autoUp)
        SendMessage(WM_VSCROLL, SB_LINEUP);
    else if (m_autoDown)
        SendMessage(WM_VSCROLL, SB_LINEDOWN);
}

BOOL CSkinCardListCtrl::OnMouseWheel(UINT, short delta, CPoint)
{
    if (m_wheelLines == -1) {
        // One page for each full notch: a delta of 240 gives two.
        const int notches = delta / WHEEL_DELTA;
        for (int i = 0; i < std::abs(notches); ++i)
            PostMessage(WM_VSCROLL, notches > 0 ? SB_PAGEUP : SB_PAGEDOWN);
    } else {
        // With 3 lines per notch, a delta of -120 gives -3, which posts three line-down steps of
        // kLine pixels each.
        const int lines = delta * m_wheelLines / WHEEL_DELTA;
        for (int i = 0; i < std::abs(lines); ++i)
            PostMessage(WM_VSCROLL, lines > 0 ? SB_LINEUP : SB_LINEDOWN);
    }
    return TRUE;
}

void CSkinCardListCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    switch (key) {
    case VK_UP:
    case VK_DOWN: {
        if (m_rows.empty())
            break;
        // the first selected row stands for the focused one; both ends wrap
        const int at = RowIndex(FirstSelectedRow());
        const int last = RowCount() - 1;
        int next;
        // With five rows, Up from row 0 goes to 4 and Down from 4 to 0. With nothing selected the
        // index is -1, so Up takes the last row and Down the first.
        if (key == VK_UP)
            next = at <= 0 ? last : at - 1;
        else
            next = at < 0 || at == last ? 0 : at + 1;
        SelectOnly(RowAt(next), m_reselectOnRelease);
        break;
    }
    case VK_PRIOR:
        // Posted as scroll messages so that OnVScroll alone applies the limits.
        PostMessage(WM_VSCROLL, SB_PAGEUP);
        break;
    case VK_NEXT:
        PostMessage(WM_VSCROLL, SB_PAGEDOWN);
        break;
    case VK_END:
        PostMessage(WM_VSCROLL, SB_BOTTOM);
        break;
    case VK_HOME:
        PostMessage(WM_VSCROLL, SB_TOP);
        break;
    default:
        break;
    }
    CWnd::OnKeyDown(key, repeat, flags);
}

void CSkinCardListCtrl::OnVScroll(UINT code, UINT, CScrollBar*)
{
    SetFocus();
    CRect client;
    GetClientRect(&client);
    const int height = client.Height();
    const int position = GetScrollPosition();
    // Starting from the current position means that a failed thumb query scrolls nothing.
    int target = position;
    switch (code) {
    case SB_LINEUP:
        target = std::max(0, position - kLine);
        break;
    case SB_LINEDOWN:
        // m_scrollMax is the end of the range, not the last reachable position: ten rows of 40 in
        // a client 300 high have 399 here but stop at 100. SetScrollPosition leaves that last
        // limit to Windows.
        target = std::min(m_scrollMax, position + kLine);
        break;
    case SB_PAGEUP:
        target = std::max(0, position - height);
        break;
    case SB_PAGEDOWN:
        target = std::min(m_scrollMax, position + height);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        // The message itself carries only 16 bits of thumb position, so long lists need the full
        // value from the scroll bar.
        SCROLLINFO info = ScrollInfo(SIF_TRACKPOS);
        if (GetScrollInfo(SB_VERT, &info))
            target = info.nTrackPos;
        break;
    }
    case SB_TOP:
        target = 0;
        break;
    case SB_BOTTOM:
        target = m_scrollMax;
        break;
    default:
        return;
    }
    // Repaints only if the bar really moved; at the end of the list a larger target can leave it
    // where it was.
    if (target != position && SetScrollPosition(target) != 0)
        Invalidate(FALSE);
}

void CSkinCardListCtrl::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    // The page size is the client height, so it must follow each resize.
    UpdateScrollBars();
}

BOOL CSkinCardListCtrl::OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message)
{
    // This message carries no mouse position, so it is asked for. During a drag the link test is
    // skipped, because OnMouseMove chooses the cursor then.
    CPoint at;
    ::GetCursorPos(&at);
    ScreenToClient(&at);
    TRow* row = nullptr;
    if (!m_dragging && LinkAt(at, &row, false)) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        return TRUE;
    }
    return CWnd::OnSetCursor(pWnd, hitTest, message);
}

void CSkinCardListCtrl::OnSettingChange(UINT flags, LPCTSTR section)
{
    CWnd::OnSettingChange(flags, section);
    m_wheelLines = SystemWheelLines();
}

// --- token links

bool CSkinCardListCtrl::RequestLinkToken()
{
    // Returns true only when a request has gone out; without a token source or a user name there
    // is nothing to ask for.
    if (m_tokens == nullptr || m_tokens->CurrentUserName().IsEmpty())
        return false;
    // a pending request keeps its GUID: the page it opens must carry the one sent
    if (m_tokenPending)
        return false;
    const CString guid = m_tokens->NewGuid();
    if (guid.IsEmpty())
        return false;
    m_token = guid;
    // Taken back if the send fails, so the next click may ask again.
    m_tokenPending = true;
    if (!m_tokens->SendTokenRequest(m_hWnd, kTokenReply, m_token, &m_tokenTransaction)) {
        m_tokenPending = false;
        return false;
    }
    // If no answer settles the request within 7 seconds, OnTimer gives it up and opens the page
    // itself.
    UiSetTimer(m_hWnd, kLinkTimer, 7000);
    return true;
}

LRESULT CSkinCardListCtrl::OnKernelReply(WPARAM wParam, LPARAM lParam)
{
    // The high word carries the transaction and the low word the outcome.
    const auto transaction = static_cast<uint16_t>(HIWORD(wParam));
    const WORD outcome = LOWORD(wParam);
    int type = 0, result = 0;
    // the answer is ours to release on every path
    if (m_tokens != nullptr && outcome == 0 && lParam != 0)
        m_tokens->ReadAnswer(lParam, &type, &result);
    // Tested only after the answer has been read, so a late or foreign one is still released and
    // then ignored.
    if (m_tokens == nullptr || !m_tokenPending || transaction != m_tokenTransaction)
        return 0;
    m_tokenPending = false;
    if (outcome == 0) {
        // Only type 132 with result 1 opens the page at once. After any other answer the link
        // timer keeps running and opens it when it fires.
        if (type == 132) {
            m_tokens->CancelRequest(m_tokenTransaction);
            if (result == 1) {
                UiKillTimer(m_hWnd, kLinkTimer);
                OpenTokenPage();
            }
        }
    } else if (outcome == 1) {
        // Stopped before the page opens, or the timer would open it a second time.
        UiKillTimer(m_hWnd, kLinkTimer);
        if (m_tokenTransaction != 0) {
            m_tokens->CancelRequest(m_tokenTransaction);
            m_tokenTransaction = 0;
        }
        OpenTokenPage();
    }
    return 0;
}

void CSkinCardListCtrl::OpenTokenPage()
{
    if (m_tokens == nullptr)
        return;
    const CString page = m_tokens->AutoLogonUrl();
    const CString user = m_tokens->CurrentUserName();
    CString url;
    // The user name is read again at this point, so if it has become empty since the request, the
    // plain page opens without name or GUID.
    if (user.IsEmpty() || m_token.IsEmpty())
        url = page;
    else
        url.Format("%s?username=%s&guid=%s&actionid=4", page.GetString(), user.GetString(),
                   m_token.GetString());
    m_tokens->Open(url);
}
