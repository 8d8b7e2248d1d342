/*
 * Fills owner-drawn combo and list boxes with countries, paints their rows, and runs a button that
 * shows the chosen country's flag and drops such a list down. The rows share one base class: its
 * fill hangs a heap-allocated TItem on each row it can complete, the selecting and painting code
 * reads that item back through the row's item data, and the destroy handlers free it. The button
 * keeps only a country number and borrows the bitmap from its list's items, so no flag shows until
 * that list is filled. Country 0 means no country throughout.
 */
#include "contacts/CountryPickers.h"

#include "contacts/CountryTables.h"
#include "contacts/PhoneNumbers.h"
#include "controls/MemDC.h"
#include "controls/ThemedControls.h"
#include "framework/Dc.h"

CString CountryCodeToIso2(int country)
{
    // A plain scan of the table; a number without a row falls through to the empty string, which
    // callers have to test before they index its letters.
    for (int i = 0; i < GetCountryEntryCount(); ++i) {
        const TCountryEntry& entry = GetCountryEntry(i);
        if (entry.country == country)
            return entry.alpha2;
    }
    return CString();
}

bool IsValidCountryCode(int country)
{
    // Passes a default that no table name equals, so getting it back proves that the number has no
    // row.
    return GetCountryName(country, "invalid") != "invalid";
}

// Succeeds at once when the control is already filled, so a second call adds no duplicates and
// ignores its new arguments. A sheet that isn't loaded or can't be cut into cells returns false
// before anything is added, and the call can then be repeated with a good sheet.
bool CCountryCtrl::Fill(HWND list, const CGdiImage& sheet, int cellWidth, int cellHeight, bool flagRight,
                        bool showCode, const char* leadingText)
{
    if (m_filled)
        return true;
    if (!sheet.IsLoaded())
        return false;
    CGdiImageStrip strip;
    if (!strip.SetSource(sheet, CPoint(0, 0), CSize(cellWidth, cellHeight)))
        return false;
    m_flagRight = flagRight;
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    m_showCode = showCode;
    // Combo and list boxes use different message numbers for the same operation, so every request
    // goes through Msg. The control needs its has-strings style: without it an owner-drawn control
    // keeps the string pointer itself as the item data.
    const UINT add = Msg(CB_ADDSTRING, LB_ADDSTRING);
    const UINT setData = Msg(CB_SETITEMDATA, LB_SETITEMDATA);
    if (leadingText != nullptr) {
        // In a sorted control the returned index is the place the text was sorted into, so the
        // data has to be attached before the next insertion shifts the rows. Negative results are
        // errors.
        const LRESULT index = ::SendMessageA(list, add, 0, reinterpret_cast<LPARAM>(leadingText));
        if (index >= 0) {
            // drawn from its data like every country: the text goes there too
            auto* lead = new TItem;
            // The country stays 0, which is how SelectCountry(0) and SetLeadingText find this
            // entry again.
            lead->name = leadingText;
            ::SendMessageA(list, setData, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(lead));
        }
    }
    // Tries every number of up to three digits rather than walking the table; those without a
    // table row are skipped.
    for (int country = 0; country <= 999; ++country) {
        if (!IsValidCountryCode(country))
            continue;
        const CString name = GetCountryName(country, "Unknown");
        const LRESULT index = ::SendMessageA(list, add, 0, reinterpret_cast<LPARAM>(name.GetString()));
        if (index < 0)
            continue;
        const CString iso = CountryCodeToIso2(country);
        // The letters become cell indexes below, so anything but two lower-case ASCII letters must
        // stop here. The row already added then stays without data and is painted from its own
        // text.
        if (iso.GetLength() != 2 || iso[0] < 'a' || iso[0] > 'z' || iso[1] < 'a' || iso[1] > 'z')
            continue;
        auto* item = new TItem;
        item->name = name;
        item->country = country;
        // Only the calling code is wanted, hence the null arguments. If it stays empty, the row is
        // drawn without a code.
        GetDialingPlan(country, nullptr, nullptr, &item->callingCode);
        CGdiImage cell;
        // The two letters address the flag directly: "de" asks for cell 3, 4. A failed cut leaves
        // the flag null and the row shows just its texts. From here the item owns the bitmap, and
        // FreeItems deletes it.
        if (strip.GetCell(iso[0] - 'a', iso[1] - 'a', cell))
            item->flag = cell.GetHBITMAP();
        ::SendMessageA(list, setData, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item));
    }
    m_filled = true;
    return true;
}

// Removes row 0 until none is left, so the indexes never need adjusting. The pointer is read
// before its row goes, as the control holds the only reference to it.
void CCountryCtrl::FreeItems(HWND list)
{
    const UINT count = Msg(CB_GETCOUNT, LB_GETCOUNT);
    const UINT getData = Msg(CB_GETITEMDATA, LB_GETITEMDATA);
    const UINT remove = Msg(CB_DELETESTRING, LB_DELETESTRING);
    while (::SendMessageA(list, count, 0, 0) > 0) {
        auto* item = reinterpret_cast<TItem*>(::SendMessageA(list, getData, 0, 0));
        // Null means that no data was attached, and -1 is the control's error value; neither may
        // be dereferenced.
        if (item != nullptr && reinterpret_cast<LRESULT>(item) != -1) {
            if (item->flag != nullptr)
                ::DeleteObject(item->flag);
            delete item;
        }
        ::SendMessageA(list, remove, 0, 0);
    }
}

// Finds the row by its item's country instead of its text. Country 0 selects the leading entry if
// there is one; when nothing matches, the selection stays as it was and -1 comes back.
int CCountryCtrl::Select(HWND list, int country)
{
    const int count = static_cast<int>(::SendMessageA(list, Msg(CB_GETCOUNT, LB_GETCOUNT), 0, 0));
    for (int i = 0; i < count; ++i) {
        auto* item =
            reinterpret_cast<TItem*>(::SendMessageA(list, Msg(CB_GETITEMDATA, LB_GETITEMDATA), i, 0));
        if (item != nullptr && reinterpret_cast<LRESULT>(item) != -1 && item->country == country)
            return static_cast<int>(::SendMessageA(list, Msg(CB_SETCURSEL, LB_SETCURSEL), i, 0));
    }
    return -1;
}

// Returns 0 alike for no selection, a row without data and the leading entry, so callers can't
// tell these apart.
int CCountryCtrl::Selected(HWND list) const
{
    const LRESULT index = ::SendMessageA(list, Msg(CB_GETCURSEL, LB_GETCURSEL), 0, 0);
    if (index < 0)
        return 0;
    auto* item =
        reinterpret_cast<TItem*>(::SendMessageA(list, Msg(CB_GETITEMDATA, LB_GETITEMDATA), index, 0));
    if (item == nullptr || reinterpret_cast<LRESULT>(item) == -1)
        return 0;
    return item->country;
}

void CCountryCtrl::DrawCountryItem(HWND list, const TItem* item, LPDRAWITEMSTRUCT draw)
{
    // only the items of the visible page are drawn
    const int first = ::GetScrollPos(list, SB_VERT);
    RECT listClient;
    ::GetClientRect(list, &listClient);
    const int itemHeight = draw->rcItem.bottom - draw->rcItem.top;
    // Counting each row one pixel shorter and adding one more makes the range generous, so partly
    // visible rows are included. With a client height of 200 and rows of 14, 200 / 13 gives 15 and
    // last is first + 16, though only 14 full rows fit. The lower bound of 1 prevents a division
    // by zero.
    const int per = itemHeight > 1 ? itemHeight - 1 : 1;
    const int last = first + (listClient.bottom - listClient.top) / per + 1;
    // the closed combo box always shows its selected country
    const bool inEdit = (draw->itemState & ODS_COMBOBOXEDIT) != 0 || (m_combo && list == draw->hwndItem);
    if (!inEdit && (draw->itemID < static_cast<UINT>(first) || draw->itemID > static_cast<UINT>(last)))
        return;

    CDC dc;
    // The context is borrowed from the draw request: its font and colours are put back at the end,
    // and it is detached before the wrapper goes out of scope.
    dc.Attach(draw->hDC);
    const COLORREF oldText = dc.GetTextColor();
    const COLORREF oldBack = dc.GetBkColor();
    CRect rect(draw->rcItem);
    if (draw->itemState & ODS_SELECTED) {
        dc.SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
        dc.SetBkColor(::GetSysColor(COLOR_HIGHLIGHT));
        dc.FillSolidRect(rect, ::GetSysColor(COLOR_HIGHLIGHT));
    } else {
        dc.FillSolidRect(rect, dc.GetBkColor());
    }
    HGDIOBJ oldFont = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
    const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    if (item != nullptr && reinterpret_cast<LRESULT>(item) != -1) {
        CRect narrowed = rect;
        narrowed.DeflateRect(3, 0);
        CRect flag = narrowed;
        if (m_flagRight)
            flag.left = flag.right - m_cellWidth;
        else
            flag.right = flag.left + m_cellWidth;
        // Centres the flag in taller rows: a height of 15 and a cell of 11 leave 2 pixels above.
        // In a row no taller than the cell the flag starts at the top edge.
        flag.top = m_cellHeight < rect.Height() ? rect.top + (rect.Height() - m_cellHeight) / 2 : rect.top;
        flag.bottom = flag.top + m_cellHeight;
        CRect text = narrowed;
        if (m_flagRight)
            text.right = flag.left - 3;
        else
            text.left = flag.right + 3;
        CRect code = narrowed;
        code.right = m_flagRight ? flag.left - 5 : narrowed.right - 5;
        if (item->flag != nullptr)
            ::DrawStateA(dc.m_hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(item->flag), 0, flag.left,
                         flag.top, m_cellWidth, m_cellHeight, DST_BITMAP | DSS_NORMAL);
        if (m_showCode && !item->callingCode.IsEmpty()) {
            CString shown;
            shown.Format("+%s", item->callingCode.GetString());
            SIZE extent{};
            ::GetTextExtentPoint32A(dc.m_hDC, shown, shown.GetLength(), &extent);
            // The code is measured first so that it ends at a fixed right edge whatever its
            // length, and the name gives up the same width.
            code.left = code.right - extent.cx;
            const COLORREF keep = dc.SetTextColor(RGB(192, 192, 192));
            dc.DrawText(shown, &code, flags);
            dc.SetTextColor(keep);
            text.right -= code.Width();
        }
        dc.DrawText(item->name, &text, flags);
    } else if (draw->itemID != static_cast<UINT>(-1)) {
        // an item without data: its own text
        char buffer[256] = "";
        // Text that wouldn't fit the buffer with its terminator isn't fetched, and the row stays
        // blank. With itemID -1 there is no row at all, so only the background is painted.
        const UINT getText = Msg(CB_GETLBTEXT, LB_GETTEXT);
        const UINT getLength = Msg(CB_GETLBTEXTLEN, LB_GETTEXTLEN);
        if (::SendMessageA(draw->hwndItem, getLength, draw->itemID, 0) < static_cast<LRESULT>(sizeof(buffer)))
            ::SendMessageA(draw->hwndItem, getText, draw->itemID, reinterpret_cast<LPARAM>(buffer));
        CRect text = rect;
        text.DeflateRect(3, 0);
        dc.DrawText(buffer, -1, &text, flags);
    }
    dc.SelectObject(oldFont);
    dc.SetTextColor(oldText);
    dc.SetBkColor(oldBack);
    dc.Detach();
}

// --- combo box

BEGIN_MESSAGE_MAP(CCountryComboBox, CComboBox)
ON_WM_DRAWITEM_REFLECT()
ON_WM_MEASUREITEM_REFLECT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CCountryComboBox::PreSubclassWindow()
{
    ModifyStyle(WS_BORDER, WS_VISIBLE | WS_TABSTOP | CBS_OEMCONVERT);
    ModifyStyleEx(WS_EX_CLIENTEDGE, WS_EX_NOPARENTNOTIFY);
}

bool CCountryComboBox::FillCountries(const CGdiImage& sheet, int cellWidth, int cellHeight, bool flagRight,
                                     bool showCode, const char* leadingText)
{
    return Fill(m_hWnd, sheet, cellWidth, cellHeight, flagRight, showCode, leadingText);
}

int CCountryComboBox::SelectCountry(int country)
{
    return Select(m_hWnd, country);
}

int CCountryComboBox::GetSelectedCountry() const
{
    return Selected(m_hWnd);
}

// Only the first entry with country 0 is changed. The control can't alter a row's text in place,
// so the row is deleted and inserted again at the same index, which CB_INSERTSTRING does without
// sorting; the same TItem is then attached again. Returning at once keeps the loop from running
// over the changed list.
void CCountryComboBox::SetLeadingText(const char* text)
{
    for (int i = 0, n = int(SendMessage(CB_GETCOUNT)); i < n; ++i) {
        auto* item = reinterpret_cast<TItem*>(SendMessage(CB_GETITEMDATA, WPARAM(i)));
        if (item == nullptr || reinterpret_cast<LRESULT>(item) == CB_ERR || item->country != 0)
            continue;
        // drawn from the item's data; the list's own text is what typing a key finds
        item->name = text;
        SendMessage(CB_DELETESTRING, WPARAM(i));
        SendMessage(CB_INSERTSTRING, WPARAM(i), reinterpret_cast<LPARAM>(text));
        SendMessage(CB_SETITEMDATA, WPARAM(i), reinterpret_cast<LPARAM>(item));
        Invalidate();
        return;
    }
}

void CCountryComboBox::DrawItem(LPDRAWITEMSTRUCT draw)
{
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    // The visible range has to be worked out from the drop-down list's own window. If that can't
    // be found, the combo box stands in for it and DrawCountryItem skips the range test.
    HWND list = ::GetComboBoxInfo(m_hWnd, &info) ? info.hwndList : m_hWnd;
    const TItem* item = nullptr;
    if (draw->itemID != static_cast<UINT>(-1))
        item = reinterpret_cast<const TItem*>(draw->itemData);
    DrawCountryItem((draw->itemState & ODS_COMBOBOXEDIT) ? m_hWnd : list, item, draw);
}

void CCountryComboBox::OnDestroy()
{
    // The items are freed before the base class handles the message, while the control can still
    // hand out its rows and their data.
    FreeItems(m_hWnd);
    CComboBox::OnDestroy();
}

// --- list box

BEGIN_MESSAGE_MAP(CCountryListBox, CListBox)
ON_WM_DRAWITEM_REFLECT()
ON_WM_MEASUREITEM_REFLECT()
ON_WM_DESTROY()
ON_WM_LBUTTONUP()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

void CCountryListBox::PreSubclassWindow()
{
    ModifyStyle(0, WS_VISIBLE | WS_BORDER | WS_TABSTOP | LBS_USETABSTOPS | LBS_HASSTRINGS |
                       LBS_OWNERDRAWFIXED | LBS_SORT);
    ModifyStyleEx(WS_EX_CLIENTEDGE, WS_EX_NOPARENTNOTIFY);
}

bool CCountryListBox::FillCountries(const CGdiImage& sheet, int cellWidth, int cellHeight, bool flagRight,
                                    bool showCode, const char* leadingText)
{
    return Fill(m_hWnd, sheet, cellWidth, cellHeight, flagRight, showCode, leadingText);
}

int CCountryListBox::SelectCountry(int country)
{
    return Select(m_hWnd, country);
}

int CCountryListBox::GetSelectedCountry() const
{
    return Selected(m_hWnd);
}

void CCountryListBox::DrawItem(LPDRAWITEMSTRUCT draw)
{
    const TItem* item = nullptr;
    if (draw->itemID != static_cast<UINT>(-1))
        item = reinterpret_cast<const TItem*>(draw->itemData);
    DrawCountryItem(m_hWnd, item, draw);
}

void CCountryListBox::OnDestroy()
{
    FreeItems(m_hWnd);
    CListBox::OnDestroy();
}

void CCountryListBox::OnLButtonUp(UINT flags, CPoint point)
{
    // The base class goes first so that the list finishes its own mouse handling before it is
    // hidden. Hiding keeps the selection, which is read afterwards.
    CListBox::OnLButtonUp(flags, point);
    if (m_button != nullptr) {
        ShowWindow(SW_HIDE);
        m_button->SetCountry(GetSelectedCountry());
    }
}

void CCountryListBox::OnKillFocus(CWnd* newFocus)
{
    CListBox::OnKillFocus(newFocus);
    // A list used on its own, without an owner button, stays visible when it loses the focus.
    if (m_button != nullptr)
        ShowWindow(SW_HIDE);
}

// --- flag button

BEGIN_MESSAGE_MAP(CCountryBtn, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CCountryBtn::CCountryBtn()
{
    RegisterOwnControlClass(kClassName);
}

// Returns TRUE even when the list couldn't be made; the button then works without a flag or
// drop-down, which is why DropDown and OnPaint test the list's window.
BOOL CCountryBtn::Create(const RECT& rect, CWnd* parent, UINT id, const CGdiImage& sheet)
{
    if (!CWnd::Create(kClassName, "", WS_CHILD | WS_VISIBLE, rect, parent, id))
        return FALSE;
    CRect r(rect);
    // The list is a child of the button's parent, since as a child of the button it would be
    // clipped to it, so its place is in the parent's coordinates. A button at (10, 20)-(34, 40)
    // gets a list at (10, 40)-(210, 240).
    const CRect below(r.left, r.bottom, r.left + 200, r.bottom + 200);
    HWND list = ::CreateWindowExA(0, "LISTBOX", "",
                                  WS_CHILD | WS_VSCROLL | WS_BORDER | LBS_HASSTRINGS | LBS_OWNERDRAWFIXED |
                                      LBS_SORT | LBS_NOTIFY,
                                  below.left, below.top, below.Width(), below.Height(), parent->m_hWnd,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), nullptr, nullptr);
    if (list != nullptr && m_list.SubclassWindow(list)) {
        // Subclassing runs PreSubclassWindow, which adds WS_VISIBLE, so the list has to be hidden
        // explicitly until DropDown shows it.
        m_list.ShowWindow(SW_HIDE);
        m_list.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        m_list.FillCountries(sheet, 16, 11, false, true, nullptr);
        m_list.SetOwnerButton(this);
    }
    return TRUE;
}

void CCountryBtn::SetCountry(int country)
{
    m_country = country;
    if (m_hWnd != nullptr)
        Invalidate();
}

void CCountryBtn::DropDown()
{
    if (m_list.m_hWnd == nullptr)
        return;
    // The current country is selected before the list appears. The focus comes last: losing it is
    // what closes the list when the user goes elsewhere.
    m_list.SelectCountry(m_country);
    m_list.ShowWindow(SW_SHOW);
    m_list.SetFocus();
}

void CCountryBtn::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    // The background erase is suppressed in the class, so each paint has to cover the whole client
    // area itself.
    dc.FillSolidRect(client, ::GetSysColor(COLOR_BTNFACE));
    if (m_hot) {
        CBrush frame;
        frame.CreateSysColorBrush(COLOR_BTNSHADOW);
        // FrameRgn doesn't take the region over, so it is deleted here after use.
        HRGN round = ::CreateRoundRectRgn(client.left, client.top, client.right, client.bottom, 2, 2);
        ::FrameRgn(dc.m_hDC, round, static_cast<HBRUSH>(frame.m_hObject), 1, 1);
        ::DeleteObject(round);
    }
    // the flag of the chosen country, from the list's own items
    const int count = m_list.m_hWnd != nullptr ? m_list.GetCount() : 0;
    // Linear search for the item of m_country. Its bitmap still belongs to the list and must not
    // be deleted here; when no item matches, as with country 0, the button stays plain.
    for (int i = 0; i < count; ++i) {
        const auto* item = reinterpret_cast<const CCountryCtrl::TItem*>(m_list.GetItemData(i));
        if (item == nullptr || reinterpret_cast<LRESULT>(item) == -1 || item->country != m_country)
            continue;
        CRect r = client;
        r.DeflateRect(3, 3);
        if (m_pressed)
            r.OffsetRect(1, 1);
        if (item->flag != nullptr)
            ::DrawStateA(dc.m_hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(item->flag), 0,
                         r.left + (r.Width() - 16) / 2, r.top + (r.Height() - 11) / 2, 16, 11,
                         DST_BITMAP | DSS_NORMAL);
        break;
    }
}

void CCountryBtn::OnMouseMove(UINT flags, CPoint point)
{
    if (!m_hot) {
        // A leave request serves once, so it is made on each new entry. The button turns hot only
        // if the request was accepted; otherwise no leave message would come to reset it, and the
        // next move tries again.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
        if (::TrackMouseEvent(&track)) {
            m_hot = true;
            Invalidate();
        }
    }
    CWnd::OnMouseMove(flags, point);
}

void CCountryBtn::OnMouseLeave()
{
    m_hot = false;
    Invalidate();
}

void CCountryBtn::OnLButtonDown(UINT flags, CPoint point)
{
    m_pressed = true;
    Invalidate();
    CWnd::OnLButtonDown(flags, point);
}

void CCountryBtn::OnLButtonUp(UINT flags, CPoint point)
{
    // Taken before m_pressed is cleared: a click needs both the press and the pointer still over
    // the button. The list drops down last, after the base class has finished with the message,
    // because it takes the focus.
    const bool click = m_pressed && m_hot;
    m_pressed = false;
    Invalidate();
    CWnd::OnLButtonUp(flags, point);
    if (click)
        DropDown();
}
