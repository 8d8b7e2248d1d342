#include "skin/HistoryListCtrl.h"

#include "controls/HtmlMarkup.h"

#include "controls/MemDC.h"
#include "controls/UiTimers.h"
#include "framework/Dc.h"
#include "framework/ResourceException.h"
#include "skin/SkinImageList.h"
#include "skin/SkinManager.h"

#include <algorithm>

namespace {

// Row icons by index, the program's PNG resources.
constexpr UINT kImageResources[23] = {902, 901, 912, 911, 900, 899, 906, 905, 914, 913, 910, 909,
                                      904, 903, 923, 918, 916, 919, 917, 915, 920, 957, 958};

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
    info.cbSize = sizeof(info);
    info.fMask = mask;
    return info;
}

} // namespace

BEGIN_MESSAGE_MAP(CHistoryListCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_VSCROLL()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_SETCURSOR()
ON_WM_SETTINGCHANGE()
// the arrow keys move the selection, also inside a dialog
ON_WM_GETDLGCODE()
ON_MESSAGE(CHistoryListCtrl::kTokenReply, &CHistoryListCtrl::OnKernelReply)
END_MESSAGE_MAP()

CHistoryListCtrl::CHistoryListCtrl() : m_skinImages(std::make_unique<CSkinImageList>())
{
    for (int i = 0; i < 23; ++i)
        m_images[i].LoadFromResource(kImageResources[i], "PNG");
    LOGFONTA lf{};
    ::SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0);
    m_textFont.CreateFontIndirect(&lf);
    lf.lfWeight = 800;
    lf.lfHeight = lf.lfHeight < 0 ? lf.lfHeight - 2 : lf.lfHeight + 2;
    m_titleFont.CreateFontIndirect(&lf);
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSA wc{};
    if (!::GetClassInfoA(instance, kClassName, &wc)) {
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kClassName;
        if (!::RegisterClassA(&wc))
            AfxThrowResourceException();
    }
    m_background = ::GetSysColor(COLOR_WINDOW);
    m_wheelLines = SystemWheelLines();
}

CHistoryListCtrl::~CHistoryListCtrl()
{
    m_items.clear();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CHistoryListCtrl::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style)
{
    if (!CWnd::Create(kClassName, "", style, rect, parent, id))
        return FALSE;
    InitControl();
    return TRUE;
}

void CHistoryListCtrl::PreSubclassWindow()
{
    InitControl();
}

void CHistoryListCtrl::InitControl()
{
    RecalcLayout();
    ModifyStyle(0, WS_CHILD | WS_TABSTOP);
}

void CHistoryListCtrl::ApplySkin(CSkinManager& manager)
{
    m_background = ::GetSysColor(COLOR_WINDOW);
    SkinColor colour = 0;
    if (manager.GetColor("//skin/View/View/list", "CallList1", "bkcolor", &colour))
        m_background = static_cast<COLORREF>(colour);
    m_skinImages->Clear();
    if (m_hWnd != nullptr) {
        m_skinImages->LoadFromSkin(manager, this, "skin/view/view/list", "CallList1");
        Invalidate(FALSE);
    }
}

CString CHistoryListCtrl::EscapeText(const CString& text)
{
    return CString(EscapeHtmlText(text.GetString()).c_str());
}

// --- items

CHistoryListCtrl::TItem* CHistoryListCtrl::AddItem(LPARAM data)
{
    auto item = std::make_unique<TItem>();
    item->data = data;
    item->renderer1 = CreateHtmlText();
    item->renderer2 = CreateHtmlText();
    TItem* raw = item.get();
    m_items.push_back(std::move(item));
    RecalcLayout();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    return raw;
}

int CHistoryListCtrl::IndexOf(const TItem* item) const
{
    if (item == nullptr)
        return -1;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == item)
            return static_cast<int>(i);
    }
    return -1;
}

void CHistoryListCtrl::DeleteItem(TItem* item)
{
    const int index = IndexOf(item);
    if (index < 0)
        return;
    if (m_dragItem == item)
        m_dragItem = nullptr;
    m_items.erase(m_items.begin() + index);
    RecalcLayout();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CHistoryListCtrl::DeleteItemByData(LPARAM data)
{
    DeleteItem(FindItemByData(data));
}

void CHistoryListCtrl::DeleteAllItems()
{
    m_items.clear();
    m_dragItem = nullptr;
    RecalcLayout();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

CHistoryListCtrl::TItem* CHistoryListCtrl::GetItem(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

CHistoryListCtrl::TItem* CHistoryListCtrl::FindItemByData(LPARAM data) const
{
    for (const auto& item : m_items) {
        if (item->data == data)
            return item.get();
    }
    return nullptr;
}

void CHistoryListCtrl::InvalidatePart(const TItem* item, CRect TRects::*part)
{
    TRects rects;
    if (m_hWnd != nullptr && GetItemRects(item, &rects))
        InvalidateRect(&(rects.*part), FALSE);
}

void CHistoryListCtrl::SetItemTitle(TItem* item, const CString& text)
{
    if (item == nullptr || item->title == text)
        return;
    item->title = text;
    InvalidatePart(item, &TRects::title);
}

void CHistoryListCtrl::SetItemSubtitle(TItem* item, const CString& text, int64_t time)
{
    if (item == nullptr || item->subtitle == text)
        return;
    item->subtitle = text;
    item->time = time;
    InvalidatePart(item, &TRects::subtitle);
}

void CHistoryListCtrl::SetItemLine1(TItem* item, const CString& html)
{
    if (item == nullptr || item->line1 == html)
        return;
    item->line1 = html;
    InvalidatePart(item, &TRects::line1);
}

void CHistoryListCtrl::SetItemLine2(TItem* item, const CString& html)
{
    if (item == nullptr || item->line2 == html)
        return;
    item->line2 = html;
    InvalidatePart(item, &TRects::line2);
}

void CHistoryListCtrl::SetItemImage(TItem* item, int image)
{
    if (item == nullptr || item->image == image)
        return;
    item->image = image;
    InvalidatePart(item, &TRects::icon);
}

void CHistoryListCtrl::SetItemHighlight(TItem* item, bool on)
{
    if (item == nullptr || item->highlighted == on)
        return;
    item->highlighted = on;
    InvalidatePart(item, &TRects::item);
}

void CHistoryListCtrl::InvalidateItem(const TItem* item)
{
    InvalidatePart(item, &TRects::item);
}

void CHistoryListCtrl::Sort(bool ascending, int kind)
{
    m_sortKind = kind;
    auto compare = [kind](const TItem& a, const TItem& b) {
        if (kind == 1)
            return 0;
        if (kind == 2)
            return a.time < b.time ? -1 : (a.time > b.time ? 1 : 0);
        if (kind == 3)
            return a.data < b.data ? -1 : (a.data > b.data ? 1 : 0);
        const int r = ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.title, -1, b.title, -1);
        return r == 0 ? 0 : r - CSTR_EQUAL;
    };
    // stable: equal rows keep their order
    std::stable_sort(m_items.begin(), m_items.end(), [&](const auto& a, const auto& b) {
        const int r = compare(*a, *b);
        return ascending ? r < 0 : r > 0;
    });
    RecalcLayout();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// --- appearance

void CHistoryListCtrl::SetBkColor(COLORREF colour)
{
    m_background = colour;
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CHistoryListCtrl::ResetColors()
{
    SetBkColor(::GetSysColor(COLOR_WINDOW));
}

// --- geometry

CHistoryListCtrl::TRects CHistoryListCtrl::CalcItemRects(const CRect& r)
{
    TRects out;
    out.item = r;
    out.title = CRect(r.left + 30, r.top + 2, r.right - 5, r.top + 20);
    out.subtitle = CRect(r.left + 30, r.top + 20, r.right - 5, r.top + 34);
    out.line1 = CRect(r.left + 30, r.top + 34, r.right - 5, r.top + 48);
    out.line2 = CRect(r.left + 30, r.top + 48, r.right - 5, r.top + 62);
    out.icon = CRect(r.left + 5, r.top + 7, r.left + 25, r.top + 27);
    return out;
}

CRect CHistoryListCtrl::ItemRect(int index) const
{
    CRect client(0, 0, 0, 0);
    if (m_hWnd != nullptr)
        GetClientRect(&client);
    const int top = index * kItemHeight - GetScrollPosition();
    return CRect(client.left, top, client.right, top + kItemHeight);
}

bool CHistoryListCtrl::GetItemRects(const TItem* item, TRects* rects) const
{
    const int index = IndexOf(item);
    if (index < 0)
        return false;
    *rects = CalcItemRects(ItemRect(index));
    return true;
}

CHistoryListCtrl::TItem* CHistoryListCtrl::HitTest(CPoint client) const
{
    if (client.y < 0)
        return nullptr;
    CRect area;
    GetClientRect(&area);
    if (!area.PtInRect(client))
        return nullptr;
    return GetItem((client.y + GetScrollPosition()) / kItemHeight);
}

int CHistoryListCtrl::GetScrollPosition() const
{
    if (m_hWnd == nullptr)
        return 0;
    SCROLLINFO info = ScrollInfo(SIF_POS);
    return GetScrollInfo(SB_VERT, &info) ? info.nPos : 0;
}

int CHistoryListCtrl::SetScrollPosition(int position)
{
    const int old = GetScrollPosition();
    SCROLLINFO info = ScrollInfo(SIF_POS);
    info.nPos = position;
    SetScrollInfo(SB_VERT, &info, TRUE);
    return GetScrollPosition() - old;
}

void CHistoryListCtrl::RecalcLayout()
{
    if (m_hWnd == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    const int total = GetTotalHeight();
    const int maximum = client.Height() < total ? total - 1 : 0;
    SCROLLINFO info = ScrollInfo(SIF_PAGE);
    info.nPage = static_cast<UINT>(client.Height());
    SetScrollInfo(SB_VERT, &info, FALSE);
    if (maximum != m_scrollMax) {
        m_scrollMax = maximum;
        SCROLLINFO range = ScrollInfo(SIF_RANGE);
        range.nMin = 0;
        range.nMax = maximum;
        SetScrollInfo(SB_VERT, &range, TRUE);
        ShowScrollBar(SB_VERT, maximum != 0);
    }
}

void CHistoryListCtrl::ScrollBy(int delta)
{
    const int moved = SetScrollPosition(GetScrollPosition() + delta);
    if (moved != 0)
        Invalidate(FALSE);
}

void CHistoryListCtrl::EnsureVisible(const TItem* item)
{
    const int index = IndexOf(item);
    if (index < 0 || m_hWnd == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    const CRect r = ItemRect(index);
    if (r.top < client.top)
        ScrollBy(r.top - client.top);
    else if (r.bottom > client.bottom)
        ScrollBy(r.bottom - client.bottom);
}

// --- painting

void CHistoryListCtrl::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    dc.FillSolidRect(client, m_background);
    m_skinImages->Draw(dc.m_hDC, this);
    dc.SetBkMode(TRANSPARENT);
    for (int i = 0; i < GetItemCount(); ++i) {
        const CRect r = ItemRect(i);
        if (r.bottom < client.top)
            continue;
        if (r.top > client.bottom)
            break;
        TItem& item = *m_items[static_cast<size_t>(i)];
        const TRects rects = CalcItemRects(r);
        if (item.selected) {
            dc.FillSolidRect(r, ::GetSysColor(COLOR_HIGHLIGHT));
            dc.SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            if (item.highlighted)
                dc.FillSolidRect(r, ::GetSysColor(COLOR_INFOBK));
            dc.SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
        }
        if (item.focused)
            dc.DrawFocusRect(&r);
        HGDIOBJ old = dc.SelectObject(m_titleFont.m_hObject);
        CRect title = rects.title;
        dc.DrawText(item.title, &title, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        dc.SelectObject(m_textFont.m_hObject);
        CRect subtitle = rects.subtitle;
        dc.DrawText(item.subtitle, &subtitle, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (item.image >= 0 && item.image < kImages && m_images[item.image].IsLoaded())
            m_images[item.image].Draw(&dc, rects.icon);
        CRect line1 = rects.line1;
        CRect line2 = rects.line2;
        if (item.renderer1)
            item.renderer1->DrawHtml(&dc, item.line1, line1, DT_SINGLELINE);
        if (item.renderer2)
            item.renderer2->DrawHtml(&dc, item.line2, line2, DT_SINGLELINE);
        dc.SelectObject(old);
    }
}

// --- selection

void CHistoryListCtrl::Notify(UINT code, const TItem* item)
{
    NMHISTORYLIST note{};
    note.hdr.hwndFrom = m_hWnd;
    note.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    note.hdr.code = code;
    note.row = IndexOf(item);
    note.data = item != nullptr ? item->data : 0;
    ::SendMessage(::GetParent(m_hWnd), WM_NOTIFY, note.hdr.idFrom, reinterpret_cast<LPARAM>(&note));
}

void CHistoryListCtrl::SelectItem(TItem* item, bool exclusive, bool repaintAll)
{
    if (exclusive)
        ClearSelection();
    if (ItemExists(item) && !item->selected) {
        item->selected = true;
        Notify(LVN_ITEMCHANGED, item);
    }
    if (repaintAll && m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CHistoryListCtrl::DeselectItem(TItem* item, bool repaintAll)
{
    if (item != nullptr)
        item->selected = false;
    if (repaintAll && m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CHistoryListCtrl::SetFocusItem(TItem* item, bool repaintAll)
{
    for (const auto& row : m_items) {
        const bool focused = row.get() == item;
        if (row->focused != focused) {
            row->focused = focused;
            InvalidateItem(row.get());
        }
    }
    if (repaintAll && m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CHistoryListCtrl::ClearSelection()
{
    bool any = false;
    for (const auto& row : m_items) {
        any = any || row->focused || row->selected;
        row->focused = row->selected = false;
    }
    if (any && m_hWnd != nullptr)
        Invalidate(FALSE);
}

CHistoryListCtrl::TItem* CHistoryListCtrl::GetSelectedItem() const
{
    for (const auto& row : m_items) {
        if (row->selected)
            return row.get();
    }
    return nullptr;
}

CHistoryListCtrl::TItem* CHistoryListCtrl::GetNextSelectedItem(const TItem* item) const
{
    const int index = IndexOf(item);
    if (index < 0)
        return GetSelectedItem();
    for (int i = index + 1; i < GetItemCount(); ++i) {
        if (m_items[static_cast<size_t>(i)]->selected)
            return m_items[static_cast<size_t>(i)].get();
    }
    return nullptr;
}

int CHistoryListCtrl::GetSelectedCount() const
{
    return static_cast<int>(
        std::count_if(m_items.begin(), m_items.end(), [](const auto& r) { return r->selected; }));
}

CHistoryListCtrl::TItem* CHistoryListCtrl::GetFocusedItem() const
{
    for (const auto& row : m_items) {
        if (row->focused)
            return row.get();
    }
    return nullptr;
}

CHistoryListCtrl::TItem* CHistoryListCtrl::GetNextItem(const TItem* item) const
{
    if (m_items.empty())
        return nullptr;
    const int index = IndexOf(item);
    if (index < 0 || index == GetItemCount() - 1)
        return m_items.front().get();
    return m_items[static_cast<size_t>(index + 1)].get();
}

CHistoryListCtrl::TItem* CHistoryListCtrl::GetPrevItem(const TItem* item) const
{
    if (m_items.empty())
        return nullptr;
    const int index = IndexOf(item);
    if (index <= 0)
        return m_items.back().get();
    return m_items[static_cast<size_t>(index - 1)].get();
}

// --- input

bool CHistoryListCtrl::LinkAt(CPoint point, TItem** row, bool open)
{
    TItem* item = HitTest(point);
    *row = item;
    if (item == nullptr)
        return false;
    if (item->renderer1 && item->renderer1->HitTestLink(point, open && !item->tokenLinks))
        return true;
    return item->renderer2 && item->renderer2->HitTestLink(point, open && !item->tokenLinks);
}

void CHistoryListCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    m_downPoint = point;
    TItem* row = nullptr;
    // a link opens (through the renderer's checked opener) and changes nothing
    // else, neither now nor at the release
    m_pressOnLink = LinkAt(point, &row, true);
    if (m_pressOnLink) {
        if (row != nullptr && row->tokenLinks)
            RequestLinkToken(row);
        return;
    }
    const bool ctrl = (flags & MK_CONTROL) != 0;
    const bool shift = (flags & MK_SHIFT) != 0;
    if (!ctrl && !shift) {
        if (row == nullptr) {
            ClearSelection();
        } else if (!row->selected) {
            SelectItem(row, true, false);
            SetFocusItem(row, true);
        }
    } else if (ctrl && !shift && row != nullptr) {
        if (row->selected)
            DeselectItem(row, false);
        else
            SelectItem(row, false, false);
        SetFocusItem(row, true);
    }
    CWnd::OnLButtonDown(flags, point);
    SetFocus();
}

void CHistoryListCtrl::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_dragging) {
        m_dragging = false;
        m_dragItem = nullptr;
        m_autoUp = m_autoDown = false;
        KillTimer(kAutoScrollTimer);
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
    } else if (!m_pressOnLink) {
        TItem* row = HitTest(point);
        if (row != nullptr && row == HitTest(m_downPoint) && !(flags & (MK_CONTROL | MK_SHIFT))) {
            SelectItem(row, true, false);
            SetFocusItem(row, false);
            EnsureVisible(row);
            Invalidate(FALSE);
        }
    }
    m_pressOnLink = false;
    CWnd::OnLButtonUp(flags, point);
}

void CHistoryListCtrl::OnLButtonDblClk(UINT flags, CPoint point)
{
    Notify(NM_DBLCLK, HitTest(point));
    CWnd::OnLButtonDblClk(flags, point);
    SetFocus();
}

void CHistoryListCtrl::OnRButtonDown(UINT flags, CPoint point)
{
    TItem* row = HitTest(point);
    if (row == nullptr) {
        ClearSelection();
    } else if (!row->selected) {
        SelectItem(row, true, false);
        SetFocusItem(row, true);
    }
    CWnd::OnRButtonDown(flags, point);
    SetFocus();
}

void CHistoryListCtrl::OnMouseMove(UINT flags, CPoint point)
{
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point)) {
        if (!m_tracking) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
            m_tracking = ::TrackMouseEvent(&track) != FALSE;
        }
    } else {
        m_tracking = false;
    }
    if ((flags & MK_LBUTTON) && !m_dragging &&
        (std::abs(point.x - m_downPoint.x) > 2 || std::abs(point.y - m_downPoint.y) > 2)) {
        m_dragging = true;
        m_dragItem = HitTest(point);
        SetCapture();
    }
    if (m_dragging && m_dragItem != nullptr) {
        const int position = GetScrollPosition();
        const bool up = point.y >= 0 && point.y < 20 && position > 0;
        const bool down = point.y > client.bottom - 20 && point.y < client.bottom && position < m_scrollMax;
        if (up != m_autoUp || down != m_autoDown) {
            m_autoUp = up;
            m_autoDown = down;
            if (up || down)
                SetTimer(kAutoScrollTimer, 50, nullptr);
            else
                KillTimer(kAutoScrollTimer);
        }
        ::SetCursor(::LoadCursor(nullptr, up     ? MAKEINTRESOURCE(32655)
                                          : down ? MAKEINTRESOURCE(32656)
                                                 : IDC_NO));
    }
    for (const auto& row : m_items) {
        if (row->hot) {
            row->hot = false;
            InvalidateItem(row.get());
        }
    }
    CWnd::OnMouseMove(flags, point);
}

bool CHistoryListCtrl::RequestLinkToken(TItem*)
{
    if (m_tokens == nullptr || m_tokens->CurrentUserName().IsEmpty())
        return false;
    // a pending request keeps its GUID: the page it opens must carry the one sent
    if (m_tokenPending)
        return false;
    const CString guid = m_tokens->NewGuid();
    if (guid.IsEmpty())
        return false;
    m_tokenGuid = guid;
    m_tokenPending = true;
    if (!m_tokens->SendTokenRequest(m_hWnd, kTokenReply, m_tokenGuid, &m_tokenTransaction)) {
        m_tokenPending = false;
        return false;
    }
    UiSetTimer(m_hWnd, kLinkTimer, 7000);
    return true;
}

LRESULT CHistoryListCtrl::OnKernelReply(WPARAM wParam, LPARAM lParam)
{
    const uint16_t transaction = static_cast<uint16_t>(HIWORD(wParam));
    const WORD kind = LOWORD(wParam);
    if (m_tokens == nullptr || transaction != m_tokenTransaction) {
        if (m_tokens != nullptr && kind == 0)
            m_tokens->ReadAnswer(lParam, nullptr, nullptr); // only released
        return 0;
    }
    m_tokenPending = false;
    if (kind == 0) {
        int type = 0, result = 0;
        m_tokens->ReadAnswer(lParam, &type, &result);
        if (type == 132) {
            m_tokens->CancelRequest(m_tokenTransaction);
            if (result == 1) {
                UiKillTimer(m_hWnd, kLinkTimer);
                OpenAccountLink();
            }
        }
    } else if (kind == 1) {
        UiKillTimer(m_hWnd, kLinkTimer);
        if (m_tokenTransaction != 0) {
            m_tokens->CancelRequest(m_tokenTransaction);
            m_tokenTransaction = 0;
        }
        OpenAccountLink();
    }
    return 0;
}

void CHistoryListCtrl::OpenAccountLink()
{
    if (m_tokens == nullptr)
        return;
    const CString page = m_tokens->AutoLogonUrl();
    const CString user = m_tokens->CurrentUserName();
    CString url;
    if (user.IsEmpty() || m_tokenGuid.IsEmpty())
        url = page;
    else
        url.Format("%s?username=%s&guid=%s&actionid=4", page.GetString(), user.GetString(),
                   m_tokenGuid.GetString());
    m_tokens->Open(url);
}

void CHistoryListCtrl::OnTimer(UINT_PTR id)
{
    if (id == kLinkTimer) {
        UiKillTimer(m_hWnd, kLinkTimer);
        OpenAccountLink();
        return;
    }
    if (id != kAutoScrollTimer) {
        CWnd::OnTimer(id);
        return;
    }
    if (!m_dragging) {
        m_autoUp = m_autoDown = false;
        KillTimer(kAutoScrollTimer);
    }
    if (m_autoUp)
        SendMessage(WM_VSCROLL, SB_LINEUP);
    else if (m_autoDown)
        SendMessage(WM_VSCROLL, SB_LINEDOWN);
}

BOOL CHistoryListCtrl::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    if (m_wheelLines == -1) {
        const int notches = delta / WHEEL_DELTA;
        for (int i = 0; i < std::abs(notches); ++i)
            SendMessage(WM_VSCROLL, notches > 0 ? SB_PAGEUP : SB_PAGEDOWN);
    } else {
        const int lines = delta * m_wheelLines / WHEEL_DELTA;
        for (int i = 0; i < std::abs(lines); ++i)
            SendMessage(WM_VSCROLL, lines > 0 ? SB_LINEUP : SB_LINEDOWN);
    }
    (void)flags;
    (void)point;
    return TRUE;
}

void CHistoryListCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    switch (key) {
    case VK_UP:
    case VK_DOWN: {
        TItem* selected = GetSelectedItem();
        TItem* next = key == VK_UP ? GetPrevItem(selected) : GetNextItem(selected);
        if (next != nullptr) {
            SelectItem(next, true, false);
            SetFocusItem(next, true);
            EnsureVisible(next);
        }
        break;
    }
    case VK_PRIOR:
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

void CHistoryListCtrl::OnVScroll(UINT code, UINT, CScrollBar*)
{
    SetFocus();
    CRect client;
    GetClientRect(&client);
    const int position = GetScrollPosition();
    int target = position;
    switch (code) {
    case SB_LINEUP:
        target = std::max(0, position - kLine);
        break;
    case SB_LINEDOWN:
        target = std::min(m_scrollMax, position + kLine);
        break;
    case SB_PAGEUP:
        target = std::max(0, position - client.Height());
        break;
    case SB_PAGEDOWN:
        target = std::min(m_scrollMax, position + client.Height());
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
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
    if (target != position && SetScrollPosition(target) != 0)
        Invalidate(FALSE);
}

void CHistoryListCtrl::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    RecalcLayout();
}

BOOL CHistoryListCtrl::OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message)
{
    CPoint at;
    ::GetCursorPos(&at);
    ScreenToClient(&at);
    TItem* row = nullptr;
    if (LinkAt(at, &row, false)) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        return TRUE;
    }
    return CWnd::OnSetCursor(pWnd, hitTest, message);
}

void CHistoryListCtrl::OnSettingChange(UINT flags, LPCTSTR section)
{
    CWnd::OnSettingChange(flags, section);
    m_wheelLines = SystemWheelLines();
}
