/*
 * Lays out the children of a resizable dialog by measuring them once and computing later positions
 * from those measurements. Attach stores the dialog's window rectangle and an entry for each
 * direct child, the anchor setters change only the flags in these entries, and Layout combines
 * both with the current window size. Refresh measures again but keeps the flags. The paint, cursor
 * and click handlers share m_grip, which Attach empties and OnPaint then positions.
 */
#include "controls/DialogResizer.h"

namespace {

// One edge pair along one axis, from the registered edges and the sizes.
void PlaceAxis(int flags, LONG nearEdge, LONG farEdge, int size, int size0, double scale, LONG& outNear,
               LONG& outFar)
{
    const int extent = farEdge - nearEdge;
    // Example with edges 10 and 60 while the dialog grows from 200 to 300: flags 3 give 10 and 60,
    // 5 gives 110 and 160, 6 gives 10 and 160, and 0 gives 15 and 90. The near flag is tested
    // first, so 7 acts like 6.
    if (flags & CDialogResizer::kKeepNear)
        outNear = nearEdge;
    else if ((flags & CDialogResizer::kKeepSize) && (flags & CDialogResizer::kKeepFar))
        outNear = size + nearEdge - size0;
    else
        outNear = static_cast<LONG>(nearEdge * scale);

    if (flags & CDialogResizer::kKeepFar)
        outFar = size + farEdge - size0;
    else if (flags & CDialogResizer::kKeepSize)
        outFar = outNear + extent;
    else
        outFar = static_cast<LONG>(farEdge * scale);
}

} // namespace

CDialogResizer::CDialogResizer() = default;
CDialogResizer::~CDialogResizer() = default;

// Attaching again drops the earlier entries and their flags, so anchors must be set after this
// call, not before.
void CDialogResizer::Attach(HWND dialog)
{
    m_dialog = dialog;
    SetRectEmpty(&m_grip);
    m_items.clear();
    m_sizeCursor = ::LoadCursor(nullptr, IDC_SIZENWSE);
    if (!IsAttached())
        return;
    ::GetWindowRect(m_dialog, &m_reference);
    for (HWND child = ::GetTopWindow(m_dialog); child != nullptr; child = ::GetNextWindow(child, GW_HWNDNEXT))
        Register(child);
    OnPaint();
}

void CDialogResizer::Register(HWND child)
{
    TItem item{};
    ::GetWindowRect(child, &item.rect);
    ::MapWindowPoints(nullptr, m_dialog, reinterpret_cast<POINT*>(&item.rect), 2);
    item.wnd = child;
    item.flagsX = kDefault;
    item.flagsY = kDefault;
    item.redraw = false;
    m_items.push_back(item);
}

// For a control created after Attach. Its rectangle is taken at the dialog's present size while
// m_reference stays as it was, so add it before the dialog is resized, or call Refresh afterwards.
void CDialogResizer::AddWindow(HWND child)
{
    if (m_dialog == nullptr || child == nullptr)
        return;
    Register(child);
}

void CDialogResizer::Refresh()
{
    if (!IsAttached())
        return;
    ::GetWindowRect(m_dialog, &m_reference);
    for (TItem& item : m_items) {
        ::GetWindowRect(item.wnd, &item.rect);
        ::MapWindowPoints(nullptr, m_dialog, reinterpret_cast<POINT*>(&item.rect), 2);
    }
}

int CDialogResizer::SetAnchorWnd(HWND child, int flagsX, int flagsY, bool redraw)
{
    for (TItem& item : m_items) {
        if (item.wnd == child) {
            item.flagsX = flagsX;
            item.flagsY = flagsY;
            item.redraw = redraw;
            return 1;
        }
    }
    return 0;
}

int CDialogResizer::SetAnchor(int id, int flagsX, int flagsY, bool redraw)
{
    if (m_dialog == nullptr)
        return 0;
    const HWND child = ::GetDlgItem(m_dialog, id);
    return child != nullptr ? SetAnchorWnd(child, flagsX, flagsY, redraw) : 0;
}

int CDialogResizer::SetAnchorAll(int flagsX, int flagsY, bool redraw)
{
    for (TItem& item : m_items) {
        item.flagsX = flagsX;
        item.flagsY = flagsY;
        item.redraw = redraw;
    }
    return 1;
}

int CDialogResizer::SetAnchorByClass(const char* className, int flagsX, int flagsY, bool redraw)
{
    int matched = 0;
    for (TItem& item : m_items) {
        char name[200] = {};
        ::GetClassNameA(item.wnd, name, static_cast<int>(sizeof name));
        if (lstrcmpA(name, className) == 0) {
            item.flagsX = flagsX;
            item.flagsY = flagsY;
            item.redraw = redraw;
            ++matched;
        }
    }
    return matched;
}

int CDialogResizer::Layout()
{
    if (!IsAttached())
        return 0;
    RECT now;
    ::GetWindowRect(m_dialog, &now);
    // These are window sizes, while the item rectangles are client coordinates. The far anchors
    // use only the difference from the reference size, which equals the client area's change as
    // long as the frame keeps its thickness.
    const int w = now.right - now.left, h = now.bottom - now.top;
    const int w0 = m_reference.right - m_reference.left, h0 = m_reference.bottom - m_reference.top;
    const double sx = w0 != 0 ? static_cast<double>(w) / w0 : 1.0;
    const double sy = h0 != 0 ? static_cast<double>(h) / h0 : 1.0;
    for (const TItem& item : m_items) {
        RECT r;
        PlaceAxis(item.flagsX, item.rect.left, item.rect.right, w, w0, sx, r.left, r.right);
        PlaceAxis(item.flagsY, item.rect.top, item.rect.bottom, h, h0, sy, r.top, r.bottom);
        ::MoveWindow(item.wnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        if (item.redraw)
            ::InvalidateRect(item.wnd, nullptr, TRUE);
    }
    ::SendMessage(m_dialog, WM_PAINT, 0, 0);
    ::InvalidateRect(m_dialog, &m_grip, TRUE);
    ::InvalidateRect(m_dialog, nullptr, TRUE);
    return 1;
}

// Invalidates the old grip place so that it gets erased, moves m_grip to the present corner and
// draws it there.
void CDialogResizer::OnPaint()
{
    if (!IsAttached())
        return;
    RECT client;
    ::GetClientRect(m_dialog, &client);
    if (IsRectEmpty(&client))
        return;
    ::InvalidateRect(m_dialog, &m_grip, TRUE);
    m_grip = client;
    m_grip.left = client.right - ::GetSystemMetrics(SM_CXHSCROLL);
    m_grip.top = client.bottom - ::GetSystemMetrics(SM_CYHSCROLL);
    // The corner moved without a layout (a size the dialog handled itself):
    // the dialog's own paint has already validated the new place.
    ::InvalidateRect(m_dialog, &m_grip, TRUE);
    PAINTSTRUCT ps;
    // BeginPaint clips drawing to the invalid region, so without the invalidation just above the
    // grip would not appear.
    const HDC dc = ::BeginPaint(m_dialog, &ps);
    if (dc != nullptr) {
        ::DrawFrameControl(dc, &m_grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
        ::EndPaint(m_dialog, &ps);
    }
}

// True means the sizing cursor is set; the dialog should then skip its default handling, which
// could replace the cursor.
bool CDialogResizer::OnSetCursor()
{
    if (!IsAttached())
        return false;
    POINT pt;
    if (!::GetCursorPos(&pt))
        return false;
    ::ScreenToClient(m_dialog, &pt);
    if (!::PtInRect(&m_grip, pt))
        return false;
    ::SetCursor(m_sizeCursor);
    return true;
}

// Presents a click on the grip as one on the bottom-right frame corner, so Windows runs its own
// sizing loop. Posting lets the current click handler return first.
void CDialogResizer::OnLButtonDown(int x, int y)
{
    if (!IsAttached())
        return;
    const POINT pt{x, y};
    if (::PtInRect(&m_grip, pt))
        ::PostMessage(m_dialog, WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, MAKELPARAM(x, y));
}
