/*
 * Draws and runs a report list whose rows, fonts and links are its own, together with a header
 * that can refuse resizing. The list's parent receives the draw and measure requests, which come
 * back through OnChildNotify to DrawItem and the item height. Each item's data points to a heap
 * record, so items have to be added and removed through this class's methods. DrawItem also
 * records where it put the links, and HitLink reads those rectangles for both the cursor and the
 * click, so a link can be hit only once its row has been drawn.
 */
#include "skin/SkinList.h"

#include "framework/Dc.h"
#include "framework/ImageList.h"
#include "skin/SkinDraw.h"

#include <algorithm>

// --- CLockableHeader

IMPLEMENT_DYNAMIC(CLockableHeader, CHeaderCtrl)

BEGIN_MESSAGE_MAP(CLockableHeader, CHeaderCtrl)
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

BOOL CLockableHeader::OnSetCursor(CWnd*, UINT, UINT)
{
    if (m_locked)
        return TRUE; // the divider cursor never shows
    return static_cast<BOOL>(Default());
}

// Sees the header's notifications before the parent list does. Returning TRUE ends their handling,
// so while locked the list hears of neither a drag nor a double click on a divider, which would
// otherwise fit the column to its text.
BOOL CLockableHeader::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_NOTIFY && m_locked) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // The header may send either the ANSI or the Unicode form of a code, so both are tested.
        if (header->code == HDN_BEGINTRACKA || header->code == HDN_BEGINTRACKW ||
            header->code == HDN_DIVIDERDBLCLICKA || header->code == HDN_DIVIDERDBLCLICKW) {
            if (pResult)
                *pResult = 1; // tracking refused
            return TRUE;
        }
    }
    return CHeaderCtrl::OnChildNotify(message, wParam, lParam, pResult);
}

// --- CSkinListCtrl

IMPLEMENT_DYNAMIC(CSkinListCtrl, CListCtrl)

BEGIN_MESSAGE_MAP(CSkinListCtrl, CListCtrl)
ON_WM_CREATE()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_SETCURSOR()
ON_NOTIFY_REFLECT(NM_CLICK, &CSkinListCtrl::OnClick)
ON_NOTIFY_REFLECT(LVN_DELETEITEM, &CSkinListCtrl::OnDeleteItem)
END_MESSAGE_MAP()

CSkinListCtrl::CSkinListCtrl()
{
    // m_pairs must not be empty, because row colours are picked by a remainder of its size; the
    // setters keep this by assigning one or two pairs.
    m_pairs = {{::GetSysColor(COLOR_WINDOWTEXT), ::GetSysColor(COLOR_WINDOW)}};
    m_selectedText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_selectedBackground = ::GetSysColor(COLOR_HIGHLIGHT);
}

CSkinListCtrl::~CSkinListCtrl() = default;

void CSkinListCtrl::Redraw()
{
    if (m_hWnd)
        Invalidate();
}

// Derives all three fonts from the control's current one, or from the default GUI font if it has
// none. It may run more than once: each font is deleted before it is made again.
void CSkinListCtrl::MakeFonts()
{
    LOGFONTA logical{};
    // The description is copied out before m_font is deleted, since on a later call the current
    // font can be m_font itself.
    HGDIOBJ current = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
    ::GetObjectA(current ? current : ::GetStockObject(DEFAULT_GUI_FONT), sizeof(logical), &logical);
    logical.lfCharSet = DEFAULT_CHARSET;
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&logical);
    // A negative height asks for a character height, here 10 pixels, whatever the size of the main
    // font. The underlined font is made from the same description and differs in nothing else.
    logical.lfHeight = -10;
    m_small.DeleteObject();
    m_small.CreateFontIndirect(&logical);
    logical.lfUnderline = TRUE;
    m_smallUnderlined.DeleteObject();
    m_smallUnderlined.CreateFontIndirect(&logical);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
}

// Finds the list's header window, subclasses it and locks it. A second call does nothing, so both
// ways of setting up the control can use it.
bool CSkinListCtrl::AttachHeader()
{
    if (m_header.m_hWnd)
        return true;
    HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
    if (!header || !m_header.SubclassWindow(header))
        return false;
    m_header.SetLocked(true);
    return true;
}

void CSkinListCtrl::PreSubclassWindow()
{
    ModifyStyle(WS_BORDER | WS_HSCROLL, LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER);
    ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
    CListCtrl::PreSubclassWindow();
    MakeFonts();
    // The result is ignored because a list still being created may have no header yet; OnCreate
    // tries again. A control that already existed when subclassed gets no WM_CREATE, so for it
    // this is the only attempt.
    AttachHeader();
}

int CSkinListCtrl::OnCreate(LPCREATESTRUCT)
{
    // The list's own WM_CREATE handling has to come first, as the fonts and the header depend on
    // it. Returning -1 makes the creation of the window fail.
    if (Default() == -1)
        return -1;
    MakeFonts();
    return AttachHeader() ? 0 : -1;
}

void CSkinListCtrl::SetDefaultColors()
{
    m_pairs = {{::GetSysColor(COLOR_WINDOWTEXT), ::GetSysColor(COLOR_WINDOW)}};
    m_selectedText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_selectedBackground = ::GetSysColor(COLOR_HIGHLIGHT);
    Redraw();
}

void CSkinListCtrl::SetColors(COLORREF text, COLORREF background)
{
    m_pairs = {{text, background}};
    Redraw();
}

void CSkinListCtrl::SetAlternatingColors(COLORREF text1, COLORREF background1, COLORREF text2,
                                         COLORREF background2)
{
    m_pairs = {{text1, background1}, {text2, background2}};
    Redraw();
}

void CSkinListCtrl::SetSelectionColors(COLORREF text, COLORREF background)
{
    m_selectedText = text;
    m_selectedBackground = background;
    Redraw();
}

bool CSkinListCtrl::ApplyFont(const void* fontData, int fontDataSize, const char* faceName, int height)
{
    return ApplyControlFont(this, m_font, fontData, fontDataSize, faceName, height);
}

void CSkinListCtrl::SetItemHeight(int height)
{
    m_itemHeight = height == -1 ? 16 : height;
    // the list asks the row height again only when its size changes
    if (m_hWnd) {
        CRect r;
        GetWindowRect(&r);
        // The size is the present one, but SWP_NOSIZE is left out, so the list takes this as a
        // size change and sends WM_MEASUREITEM, which OnChildNotify answers with the new height.
        WINDOWPOS pos{
            m_hWnd, nullptr, 0, 0, r.Width(), r.Height(), SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOZORDER};
        SendMessage(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    }
    Redraw();
}

void CSkinListCtrl::SetLinkNotify(CWnd* target, UINT lineMessage, UINT disclaimerMessage)
{
    // The target is kept as a plain pointer and not owned, so it must outlive the list or be
    // replaced by a null one.
    m_linkTarget = target;
    m_lineMessage = lineMessage;
    m_disclaimerMessage = disclaimerMessage;
}

CSkinListCtrl::ItemRecord* CSkinListCtrl::Record(int index) const
{
    return reinterpret_cast<ItemRecord*>(GetItemData(index));
}

int CSkinListCtrl::InsertItem(int index, const char* text)
{
    // The record belongs to the item through its lParam. If the insertion fails no item holds it,
    // so it is freed at once.
    auto* record = new ItemRecord;
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.pszText = const_cast<char*>(text ? text : "");
    item.lParam = reinterpret_cast<LPARAM>(record);
    const int at = static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (at < 0)
        delete record;
    return at;
}

BOOL CSkinListCtrl::DeleteItem(int index)
{
    // The pointer is fetched first because the item data is gone after the deletion, and it is
    // freed only if the item really went.
    ItemRecord* record = Record(index);
    const BOOL deleted = CListCtrl::DeleteItem(index);
    if (deleted)
        delete record;
    return deleted;
}

BOOL CSkinListCtrl::DeleteAllItems()
{
    // The records are freed while the items can still be asked for them. The items hold dead
    // pointers until the message below, so nothing in between, OnDeleteItem included, may look at
    // a record.
    for (int i = GetItemCount() - 1; i >= 0; --i)
        delete Record(i);
    return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS));
}

DWORD CSkinListCtrl::GetItemValue(int index) const
{
    const ItemRecord* record = Record(index);
    return record ? record->value : 0;
}

void CSkinListCtrl::SetItemValue(int index, DWORD value)
{
    if (ItemRecord* record = Record(index))
        record->value = value;
}

void CSkinListCtrl::ShowDisclaimer(int index)
{
    if (ItemRecord* record = Record(index))
        record->showDisclaimer = true;
}

bool CSkinListCtrl::IsItemSelected(int index) const
{
    return (GetItemState(index, LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

void CSkinListCtrl::SetItemImage(int index, int image)
{
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // An unchanged image is not set again, which spares the row a needless repaint.
    if (item.iImage == image)
        return;
    item.iImage = image;
    SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    CRect bounds;
    if (GetItemRect(index, &bounds, LVIR_BOUNDS)) {
        bounds.left = 5;
        InvalidateRect(&bounds);
    }
}

COLORREF CSkinListCtrl::RowBackground(int row) const
{
    // Rows past the last item are asked for too, when the empty area is painted, so the selection
    // is looked up only for rows that exist. With two pairs row 5 takes the second one, as 5 % 2
    // is 1.
    if (row < GetItemCount() && IsItemSelected(row))
        return m_selectedBackground;
    return m_pairs[static_cast<size_t>(row) % m_pairs.size()].background;
}

BOOL CSkinListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        if (pResult)
            *pResult = TRUE;
        return TRUE;
    }
    if (message == WM_MEASUREITEM) {
        // Windows asks for this once for a fixed-height list, not for each row, which is why
        // SetItemHeight has to provoke a new request.
        reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)->itemHeight = static_cast<UINT>(m_itemHeight);
        if (pResult)
            *pResult = TRUE;
        return TRUE;
    }
    return CListCtrl::OnChildNotify(message, wParam, lParam, pResult);
}

void CSkinListCtrl::DrawItem(LPDRAWITEMSTRUCT draw)
{
    ShowScrollBar(SB_HORZ, FALSE);
    const int index = static_cast<int>(draw->itemID);
    HDC dc = draw->hDC;
    const ColorPair& pair = m_pairs[static_cast<size_t>(index) % m_pairs.size()];
    // The state comes from the draw request, not from the list, so the row is drawn as Windows
    // asked for it.
    const bool selected = (draw->itemState & ODS_SELECTED) != 0;
    const COLORREF text = selected ? m_selectedText : pair.text;
    const COLORREF background = selected ? m_selectedBackground : pair.background;
    CRect row;
    GetItemRect(index, &row, LVIR_BOUNDS);
    CRect client;
    GetClientRect(&client);
    if (row.right < client.right) {
        InvalidateRect(CRect(row.right, row.top, client.right, row.bottom), FALSE);
        row.right = client.right;
    }
    HBRUSH brush = ::CreateSolidBrush(background);
    ::FillRect(dc, &row, brush);
    ::DeleteObject(brush);
    if (draw->itemState & ODS_FOCUS)
        ::DrawFocusRect(dc, &row);
    ::SetTextColor(dc, text);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetBkColor(dc, background);
    HGDIOBJ oldFont = ::SelectObject(dc, m_font.GetSafeHandle());
    const bool linkLook = m_lineMessage != 0;
    // Without a header count the first column is still drawn, because the number is raised to at
    // least 1.
    const int columns =
        std::max(1, static_cast<int>(::SendMessageA(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)),
                                                    HDM_GETITEMCOUNT, 0, 0)));
    ItemRecord* record = Record(index);
    for (int column = 0; column < columns; ++column) {
        CRect cell;
        GetSubItemRect(index, column, LVIR_LABEL, cell);
        // Icons are taken from the LVSIL_NORMAL image list; one set only as LVSIL_SMALL is not
        // drawn here.
        HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, LVSIL_NORMAL));
        if (column == 0 && images && ImageList_GetImageCount(images) > 0) {
            // The size is measured once, from image 0, and kept. A 16 by 16 icon in a cell 40 high
            // is drawn 12 below its top, and the text then starts 21 to the right.
            if (m_iconSize.cx == 0) {
                IMAGEINFO info{};
                ImageList_GetImageInfo(images, 0, &info);
                m_iconSize =
                    CSize(info.rcImage.right - info.rcImage.left, info.rcImage.bottom - info.rcImage.top);
            }
            LVITEMA item{};
            item.mask = LVIF_IMAGE;
            item.iItem = index;
            SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
            ImageList_DrawEx(images, item.iImage, dc, cell.left,
                             cell.top + (cell.Height() - m_iconSize.cy) / 2, 0, 0, background, CLR_DEFAULT,
                             ILD_TRANSPARENT);
            cell.left += m_iconSize.cx + 5;
        }
        cell.DeflateRect(2, 0);
        const CString content = GetItemText(index, column);
        constexpr UINT kOneLine = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
        // A cell of one line ends here with the main font still selected. It therefore gets no
        // disclaimer link, which needs a cell with a line break.
        if (content.Find("\r\n") < 0) {
            ::DrawTextA(dc, content, -1, &cell, kOneLine);
            continue;
        }
        std::vector<CString> lines;
        for (int start = 0;;) {
            const int end = content.Find("\r\n", start);
            CString line = end < 0 ? content.Mid(start) : content.Mid(start, end - start);
            line.Trim();
            // An empty piece at the very end is dropped, but empty lines in between are kept so
            // that positions hold: "A\r\n\r\nC" gives three lines with C as the third, while
            // "A\r\n" gives just one.
            if (end < 0) {
                if (!line.IsEmpty())
                    lines.push_back(line);
                break;
            }
            lines.push_back(line);
            start = end + 2;
        }
        std::vector<CSize> sizes;
        int total = 0;
        // The same choice of font serves measuring and drawing; if the two differed, the
        // rectangles would not fit the text.
        auto fontOf = [&](size_t n) -> HGDIOBJ {
            if (n == 0)
                return m_font.GetSafeHandle();
            return (n == 2 && linkLook) ? m_smallUnderlined.GetSafeHandle() : m_small.GetSafeHandle();
        };
        // All lines are measured before any is drawn, because centring the block needs its total
        // height. Heights of 16, 12 and 12 in a cell 50 high make 40, so the lines start 5, 21 and
        // 33 below the cell's top.
        for (size_t n = 0; n < lines.size(); ++n) {
            ::SelectObject(dc, fontOf(n));
            CRect measured(0, 0, 0, 0);
            ::DrawTextA(dc, lines[n], -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            sizes.push_back(measured.Size());
            total += measured.Height();
        }
        int y = cell.top + (cell.Height() - total) / 2;
        CRect last(0, 0, 0, 0);
        // Only the first line follows the row's text colour; the later ones stay grey or link blue
        // even in a selected row.
        for (size_t n = 0; n < lines.size(); ++n) {
            ::SelectObject(dc, fontOf(n));
            ::SetTextColor(dc, n == 0 ? text : (n == 2 && linkLook) ? RGB(0, 0, 255) : RGB(120, 120, 120));
            // The width is that of the text, cut to the cell, so the link does not react in the
            // blank space beside it.
            CRect place(cell.left, y, cell.left + std::min(cell.Width(), static_cast<int>(sizes[n].cx)),
                        y + sizes[n].cy);
            ::DrawTextA(dc, lines[n], -1, &place, kOneLine);
            if (n == 2 && linkLook) {
                if (m_thirdLines.size() <= static_cast<size_t>(index))
                    m_thirdLines.resize(static_cast<size_t>(index) + 1);
                // The vertical position is stored relative to the row, so it survives scrolling: a
                // link at 133 in a row at 100 is kept as 33, and is found at 93 once the row is at
                // 60. There is one rectangle per item, so with several such columns the last one
                // drawn counts.
                m_thirdLines[static_cast<size_t>(index)] =
                    CRect(place.left, place.top - row.top, place.right, place.bottom - row.top);
            }
            last = place;
            y += sizes[n].cy;
        }
        if (record && record->showDisclaimer) {
            ::SelectObject(dc, m_smallUnderlined.GetSafeHandle());
            ::SetTextColor(dc, RGB(0, 0, 255));
            // Starts as an empty rectangle 10 pixels after the last line. The first DrawText call
            // only grows it to the text, the second draws, and the result is kept for HitLink.
            CRect link(last.right + 10, last.top, last.right + 10, last.top);
            ::DrawTextA(dc, m_disclaimerText, -1, &link, DT_CALCRECT | DT_SINGLELINE);
            ::DrawTextA(dc, m_disclaimerText, -1, &link, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            record->disclaimer = link;
        }
        ::SetTextColor(dc, text);
        ::SelectObject(dc, m_font.GetSafeHandle());
    }
    ::SelectObject(dc, oldFont);
}

// Paints all the background itself and returns TRUE, so Windows does no erasing of its own. The
// rows go on past the last item to the bottom of the window.
BOOL CSkinListCtrl::OnEraseBkgnd(CDC* pDC)
{
    ShowScrollBar(SB_HORZ, FALSE);
    CRect client;
    GetClientRect(&client);
    CRect headerRect(0, 0, 0, 0);
    if (m_header.m_hWnd && m_header.IsWindowVisible())
        m_header.GetClientRect(&headerRect);
    const int scrollX = GetScrollPos(SB_HORZ);
    const int scrollY = GetScrollPos(SB_VERT);
    const int count = GetItemCount();
    for (int i = 0;; ++i) {
        // In report view the vertical scroll position counts rows, hence the multiplication. With
        // a header of 20, rows of 16 and 3 rows scrolled away, row 5 starts at 20 + 80 - 48 = 52.
        const int top = headerRect.Height() + i * m_itemHeight - scrollY * m_itemHeight;
        CRect row(-scrollX, top, client.right - scrollX, top + m_itemHeight);
        pDC->FillSolidRect(row, RowBackground(i));
        if (i < count && (GetItemState(i, LVIS_FOCUSED) & LVIS_FOCUSED))
            pDC->DrawFocusRect(row);
        if (i > count && top >= client.bottom)
            break;
        // Ends the loop even when top never reaches the bottom, as with an item height of 0.
        if (i > 10000)
            break;
    }
    return TRUE;
}

void CSkinListCtrl::OnSize(UINT, int, int)
{
    Default();
    CRect client;
    GetClientRect(&client);
    // Column 0 follows the window's width less 50, so 800 gives 750. The horizontal bar is hidden
    // afterwards, because a new column width can bring it back.
    SetColumnWidth(0, client.Width() - 50);
    ShowScrollBar(SB_HORZ, FALSE);
}

// Tests the third line first and the disclaimer second, so the third line wins where they overlap.
// The item index is reported even if no link is hit, and is -1 when the point is on no item.
int CSkinListCtrl::HitLink(CPoint point, int* itemOut) const
{
    LVHITTESTINFO hit{};
    hit.pt = point;
    const int item = static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (itemOut)
        *itemOut = item;
    if (item < 0)
        return 0;
    // With Ctrl or Shift held a click changes the selection, so the third line does not count as a
    // link then; the disclaimer still does.
    const bool modifier = (::GetKeyState(VK_CONTROL) & 0x8000) || (::GetKeyState(VK_SHIFT) & 0x8000);
    if (m_lineMessage != 0 && !modifier && static_cast<size_t>(item) < m_thirdLines.size()) {
        CRect row;
        GetItemRect(item, &row, LVIR_BOUNDS);
        CRect line = m_thirdLines[static_cast<size_t>(item)];
        line.OffsetRect(0, row.top);
        if (line.PtInRect(point))
            return 1;
    }
    const ItemRecord* record = Record(item);
    if (record && record->showDisclaimer && record->disclaimer.PtInRect(point))
        return 2;
    return 0;
}

BOOL CSkinListCtrl::OnSetCursor(CWnd*, UINT, UINT)
{
    CPoint point;
    ::GetCursorPos(&point);
    ScreenToClient(&point);
    if (HitLink(point, nullptr)) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        // TRUE stops further cursor handling, which would put the arrow back.
        return TRUE;
    }
    return static_cast<BOOL>(Default());
}

void CSkinListCtrl::OnClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    CPoint point;
    ::GetCursorPos(&point);
    ScreenToClient(&point);
    int item = -1;
    const int link = HitLink(point, &item);
    // The target may be unset or have lost its window; the click then has no effect beyond the
    // list's normal handling.
    if (!m_linkTarget || !m_linkTarget->m_hWnd)
        return;
    if (link == 1)
        m_linkTarget->SendMessage(m_lineMessage, static_cast<WPARAM>(item), 0);
    else if (link == 2)
        m_linkTarget->SendMessage(m_disclaimerMessage, static_cast<WPARAM>(item), 0);
}

void CSkinListCtrl::OnDeleteItem(NMHDR*, LRESULT* result)
{
    if (GetItemCount() < GetScrollPos(SB_VERT))
        SetScrollPos(SB_VERT, GetItemCount());
    // The rows below move up and alternating colours change places, so the whole list is
    // repainted. The item's record is not freed here but in DeleteItem and DeleteAllItems.
    Invalidate();
    *result = 0;
}
