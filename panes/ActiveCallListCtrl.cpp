#include "panes/ActiveCallListCtrl.h"

#include "controls/MemDC.h"
#include "controls/SmallControls.h"
#include "controls/UiTimers.h"
#include "framework/Dc.h"
#include "framework/ResourceException.h"
#include "skin/HistoryListCtrl.h"
#include "skin/SkinImageList.h"
#include "skin/SkinManager.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr UINT kTextFlags = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
// The dragged card's title on the drag cursor; magenta is cut out.
constexpr COLORREF kDragText = 0x646464;
constexpr COLORREF kDragKey = 0xFF00FF;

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

void MakeFont(CFont& font, LOGFONTA lf, int heightDelta, int weight)
{
    lf.lfHeight += heightDelta;
    if (weight != 0)
        lf.lfWeight = weight;
    font.CreateFontIndirect(&lf);
}

} // namespace

BEGIN_MESSAGE_MAP(CActiveCallListCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, &CActiveCallListCtrl::OnMouseLeave)
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_VSCROLL()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_SETCURSOR()
ON_WM_SETTINGCHANGE()
// the arrow keys move the selection, also inside a dialog
ON_WM_GETDLGCODE()
ON_MESSAGE(CActiveCallListCtrl::kTokenReply, &CActiveCallListCtrl::OnKernelReply)
END_MESSAGE_MAP()

CActiveCallListCtrl::CActiveCallListCtrl() : m_skinImages(std::make_unique<CSkinImageList>())
{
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
    LOGFONTA lf{};
    ::SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0);
    // lfHeight is negative: -2 makes the title taller, +2 the lines smaller
    MakeFont(m_titleFont, lf, -2, 800);
    MakeFont(m_line2Font, lf, 2, 0);
    MakeFont(m_line3Font, lf, 2, 0);
    MakeFont(m_line4Font, lf, 2, 0);
    MakeFont(m_line5Font, lf, 2, 0);
    MakeFont(m_linkFont, lf, 2, 0);
    MakeFont(m_durationFont, lf, 0, 0);
    MakeFont(m_timeFont, lf, 0, 0);
    m_wheelLines = SystemWheelLines();
    ResetColors();
}

CActiveCallListCtrl::~CActiveCallListCtrl()
{
    SetDragCursor(nullptr);
    m_calls.clear();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CActiveCallListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CWnd::Create(kClassName, "", style, rect, parent, id))
        return FALSE;
    Init();
    return TRUE;
}

void CActiveCallListCtrl::PreSubclassWindow()
{
    Init();
}

void CActiveCallListCtrl::Init()
{
    UpdateScrollBars();
    ModifyStyle(0, WS_CHILD | WS_TABSTOP);
    m_heldBadge.LoadFromResource(kHeldBadge, "PNG");
    m_defaultPicture.LoadFromResource(kDefaultPicture, "PNG");
}

void CActiveCallListCtrl::ApplySkin(CSkinManager& manager)
{
    m_background = ::GetSysColor(COLOR_WINDOW);
    SkinColor colour = 0;
    if (manager.GetColor("//skin/View/View/list", "activecalllist", "bkcolor", &colour))
        m_background = static_cast<COLORREF>(colour);
    m_skinImages->Clear();
    if (m_hWnd != nullptr) {
        m_skinImages->LoadFromSkin(manager, this, "skin/view/view/list", "activecalllist");
        Invalidate(FALSE);
    }
}

void CActiveCallListCtrl::ResetColors()
{
    m_background = ::GetSysColor(COLOR_WINDOW);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// --- cards

CActiveCallListCtrl::TCall* CActiveCallListCtrl::AddCall(int32_t callId)
{
    auto card = std::make_unique<TCall>();
    card->callId = callId;
    card->html = CreateHtmlText();
    if (m_defaultPicture.IsLoaded())
        card->picture.CopyFrom(m_defaultPicture);
    TCall* raw = card.get();
    m_calls.push_back(std::move(card));
    UpdateScrollBars();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    return raw;
}

CActiveCallListCtrl::TCall* CActiveCallListCtrl::FindCall(int32_t callId) const
{
    for (const auto& card : m_calls) {
        if (card->callId == callId)
            return card.get();
    }
    return nullptr;
}

void CActiveCallListCtrl::RemoveCall(int32_t callId)
{
    const int index = IndexOf(FindCall(callId));
    if (index < 0)
        return;
    if (m_dragCard == m_calls[static_cast<size_t>(index)].get())
        m_dragCard = nullptr;
    m_calls.erase(m_calls.begin() + index);
    UpdateScrollBars();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CActiveCallListCtrl::RemoveAll()
{
    m_calls.clear();
    m_dragCard = nullptr;
    UpdateScrollBars();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

CActiveCallListCtrl::TCall* CActiveCallListCtrl::GetItemAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_calls[static_cast<size_t>(index)].get();
}

int CActiveCallListCtrl::IndexOf(const TCall* card) const
{
    if (card == nullptr)
        return -1;
    for (size_t i = 0; i < m_calls.size(); ++i) {
        if (m_calls[i].get() == card)
            return static_cast<int>(i);
    }
    return -1;
}

void CActiveCallListCtrl::InvalidatePart(const TCall* card, CRect TRects::*part)
{
    TRects rects;
    if (m_hWnd != nullptr && GetItemRects(card, &rects))
        InvalidateRect(&(rects.*part), FALSE);
}

void CActiveCallListCtrl::SetText(TCall* card, CString TCall::*field, CRect TRects::*part,
                                  const CString& text)
{
    // a card that left the list is not written to: the pointer may be stale
    if (IndexOf(card) < 0 || card->*field == text)
        return;
    card->*field = text;
    InvalidatePart(card, part);
}

void CActiveCallListCtrl::SetTitle(TCall* card, const CString& text)
{
    SetText(card, &TCall::title, &TRects::title, text);
}

void CActiveCallListCtrl::SetDuration(TCall* card, const CString& text)
{
    SetText(card, &TCall::duration, &TRects::duration, text);
}

void CActiveCallListCtrl::SetTime(TCall* card, const CString& text)
{
    SetText(card, &TCall::time, &TRects::time, text);
}

void CActiveCallListCtrl::SetStatus1(TCall* card, const CString& text)
{
    SetText(card, &TCall::status1, &TRects::status1, text);
}

void CActiveCallListCtrl::SetStatus2(TCall* card, const CString& text)
{
    SetText(card, &TCall::status2, &TRects::status2, text);
}

void CActiveCallListCtrl::SetDetail1(TCall* card, const CString& text)
{
    SetText(card, &TCall::detail1, &TRects::detail1, text);
}

void CActiveCallListCtrl::SetDetail2(TCall* card, const CString& text)
{
    SetText(card, &TCall::detail2, &TRects::detail2, text);
}

void CActiveCallListCtrl::SetLinkLine(TCall* card, const CString& html)
{
    SetText(card, &TCall::linkLine, &TRects::link, html);
}

void CActiveCallListCtrl::SetPicture(TCall* card, const CGdiImage& image)
{
    if (IndexOf(card) < 0)
        return;
    card->picture.CopyFrom(image);
    // a picture that arrives while the call is held is held too
    if (card->held) {
        card->picture.SetGrayscale(true);
        card->picture.SetBrightness(30);
    }
    InvalidatePart(card, &TRects::item);
}

void CActiveCallListCtrl::SetHeld(TCall* card, bool held)
{
    if (IndexOf(card) < 0 || card->held == held)
        return;
    card->held = held;
    card->picture.SetGrayscale(held);
    card->picture.SetBrightness(held ? 30 : 0);
    InvalidatePart(card, &TRects::picture);
}

void CActiveCallListCtrl::SetLinkNeedsToken(TCall* card, bool on)
{
    if (IndexOf(card) >= 0)
        card->linkNeedsToken = on;
}

// --- selection

int CActiveCallListCtrl::GetSelectedCount() const
{
    return static_cast<int>(
        std::count_if(m_calls.begin(), m_calls.end(), [](const auto& c) { return c->selected; }));
}

CActiveCallListCtrl::TCall* CActiveCallListCtrl::GetFirstSelected() const
{
    for (const auto& card : m_calls) {
        if (card->selected)
            return card.get();
    }
    return nullptr;
}

CActiveCallListCtrl::TCall* CActiveCallListCtrl::GetNextSelected(const TCall* card) const
{
    const int index = IndexOf(card);
    // a card that disappeared meanwhile restarts the walk
    if (index < 0)
        return GetFirstSelected();
    for (int i = index + 1; i < GetCount(); ++i) {
        if (m_calls[static_cast<size_t>(i)]->selected)
            return m_calls[static_cast<size_t>(i)].get();
    }
    return nullptr;
}

CActiveCallListCtrl::TCall* CActiveCallListCtrl::GetFocused() const
{
    for (const auto& card : m_calls) {
        if (card->focused)
            return card.get();
    }
    return nullptr;
}

void CActiveCallListCtrl::NotifyParent(UINT code, const TCall* card)
{
    if (m_hWnd == nullptr)
        return;
    HWND parent = ::GetParent(m_hWnd);
    if (parent == nullptr)
        return;
    NMLISTVIEW note{};
    note.hdr.hwndFrom = m_hWnd;
    note.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    note.hdr.code = code;
    note.iItem = IndexOf(card);
    note.iSubItem = 0;
    if (code == LVN_ITEMCHANGED) {
        note.uNewState = LVIS_SELECTED;
        note.uOldState = 0;
        note.uChanged = LVIF_STATE;
        note.lParam = card != nullptr ? card->callId : -1;
    }
    ::SendMessageA(parent, WM_NOTIFY, note.hdr.idFrom, reinterpret_cast<LPARAM>(&note));
}

void CActiveCallListCtrl::Select(TCall* card)
{
    if (IndexOf(card) < 0 || card->selected)
        return;
    card->selected = true;
    NotifyParent(LVN_ITEMCHANGED, card);
}

void CActiveCallListCtrl::ClearSelection()
{
    for (const auto& card : m_calls)
        card->selected = card->focused = false;
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CActiveCallListCtrl::SetFocusCard(TCall* card)
{
    for (const auto& c : m_calls)
        c->focused = c.get() == card;
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CActiveCallListCtrl::SelectOnly(TCall* card)
{
    if (IndexOf(card) < 0)
        return;
    for (const auto& c : m_calls) {
        if (c.get() != card)
            c->selected = false;
    }
    Select(card);
    SetFocusCard(card);
    EnsureVisible(card);
}

// --- geometry

CActiveCallListCtrl::TRects CActiveCallListCtrl::CalcItemRects(const CRect& r)
{
    TRects out;
    out.item = r;
    // the picture column ends at x 70 of the client, whatever the card's left edge
    out.picture = CRect(r.left, r.top, 70, r.bottom);
    out.title = CRect(r.left + 70, r.top + 5, r.right - 95, r.top + 23);
    out.status1 = CRect(r.left + 70, r.top + 23, r.right - 95, r.top + 35);
    out.status2 = CRect(r.left + 70, r.top + 35, r.right - 95, r.top + 47);
    out.detail1 = CRect(r.left + 70, r.top + 47, r.right - 95, r.top + 59);
    out.detail2 = CRect(r.left + 70, r.top + 59, r.right - 95, r.top + 71);
    out.link = CRect(r.left + 70, r.top + 71, r.right - 95, r.top + 83);
    const int half = (r.bottom - r.top) / 2;
    out.time = CRect(r.right - 100, r.top, r.right - 5, r.bottom - half);
    out.duration = CRect(r.right - 100, r.top + half, r.right - 5, r.bottom);
    return out;
}

CRect CActiveCallListCtrl::ItemRect(int index) const
{
    CRect client(0, 0, 0, 0);
    if (m_hWnd != nullptr)
        GetClientRect(&client);
    const int top = index * kItemHeight - GetScrollPosition();
    return CRect(client.left, top, client.right, top + kItemHeight);
}

bool CActiveCallListCtrl::GetItemRects(const TCall* card, TRects* rects) const
{
    const int index = IndexOf(card);
    if (index < 0)
        return false;
    *rects = CalcItemRects(ItemRect(index));
    return true;
}

CActiveCallListCtrl::TCall* CActiveCallListCtrl::HitTest(CPoint client) const
{
    if (m_hWnd == nullptr || client.y < 0)
        return nullptr;
    CRect area;
    GetClientRect(&area);
    if (!area.PtInRect(client))
        return nullptr;
    return GetItemAt((client.y + GetScrollPosition()) / kItemHeight);
}

int CActiveCallListCtrl::GetScrollPosition() const
{
    if (m_hWnd == nullptr)
        return 0;
    SCROLLINFO info = ScrollInfo(SIF_POS);
    return GetScrollInfo(SB_VERT, &info) ? info.nPos : 0;
}

int CActiveCallListCtrl::SetScrollPosition(int position)
{
    const int old = GetScrollPosition();
    SCROLLINFO info = ScrollInfo(SIF_POS);
    info.nPos = position;
    SetScrollInfo(SB_VERT, &info, TRUE);
    return GetScrollPosition() - old;
}

void CActiveCallListCtrl::UpdateScrollBars()
{
    if (m_hWnd == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    SCROLLINFO page = ScrollInfo(SIF_PAGE);
    page.nPage = static_cast<UINT>(client.Height());
    SetScrollInfo(SB_VERT, &page, FALSE);
    const int total = GetCount() * kItemHeight;
    const int maximum = client.Height() < total - 1 ? total - 1 : 0;
    if (maximum != m_scrollMax) {
        m_scrollMax = maximum;
        SCROLLINFO range = ScrollInfo(SIF_RANGE);
        range.nMin = 0;
        range.nMax = maximum;
        SetScrollInfo(SB_VERT, &range, TRUE);
        ShowScrollBar(SB_VERT, maximum != 0);
    }
}

void CActiveCallListCtrl::ScrollBy(int delta)
{
    const int moved = SetScrollPosition(GetScrollPosition() + delta);
    if (moved != 0) {
        ScrollWindow(0, -moved);
        UpdateWindow();
    }
}

void CActiveCallListCtrl::EnsureVisible(const TCall* card)
{
    const int index = IndexOf(card);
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

void CActiveCallListCtrl::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    dc.FillSolidRect(client, m_background);
    m_skinImages->Draw(dc.m_hDC, this);
    dc.SetBkMode(TRANSPARENT);
    HGDIOBJ oldFont = dc.SelectObject(m_titleFont.m_hObject);
    for (int i = 0; i < GetCount(); ++i) {
        TCall& card = *m_calls[static_cast<size_t>(i)];
        const TRects r = CalcItemRects(ItemRect(i));
        if (card.selected) {
            dc.FillSolidRect(r.item, ::GetSysColor(COLOR_HIGHLIGHT));
            dc.SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            dc.SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
        }
        if (card.focused)
            dc.DrawFocusRect(&r.item);
        const int middle = r.item.top + (r.item.bottom - r.item.top) / 2;
        CRect picture(r.picture.left, middle - 35, r.picture.right, middle + 35);
        picture.DeflateRect(10, 10);
        if (card.picture.IsLoaded())
            card.picture.Draw(&dc, picture);
        if (card.held && m_heldBadge.IsLoaded()) {
            const int w = static_cast<int>(m_heldBadge.GetWidth());
            const int h = static_cast<int>(m_heldBadge.GetHeight());
            const CRect badge(picture.right - w, picture.bottom - h, picture.right, picture.bottom);
            dc.FillSolidRect(badge, 0xFFFFFF);
            m_heldBadge.Draw(&dc, badge);
        }
        const struct
        {
            CFont* font;
            const CString* text;
            CRect rect;
            UINT flags;
        } lines[] = {{&m_titleFont, &card.title, r.title, DT_VCENTER},
                     {&m_durationFont, &card.duration, r.duration, DT_TOP},
                     {&m_timeFont, &card.time, r.time, DT_BOTTOM},
                     {&m_line2Font, &card.status1, r.status1, DT_VCENTER},
                     {&m_line3Font, &card.status2, r.status2, DT_VCENTER},
                     {&m_line4Font, &card.detail1, r.detail1, DT_VCENTER},
                     {&m_line5Font, &card.detail2, r.detail2, DT_VCENTER}};
        for (const auto& line : lines) {
            dc.SelectObject(line.font->m_hObject);
            CRect rect = line.rect;
            dc.DrawText(*line.text, &rect, kTextFlags | line.flags);
        }
        dc.SelectObject(m_linkFont.m_hObject);
        CRect link = r.link;
        if (card.html)
            card.html->DrawHtml(&dc, card.linkLine, link, DT_SINGLELINE);
    }
    dc.SelectObject(oldFont);
}

// --- input

bool CActiveCallListCtrl::LinkAt(CPoint point, TCall** card, bool open)
{
    TCall* hit = HitTest(point);
    *card = hit;
    return hit != nullptr && hit->html && hit->html->HitTestLink(point, open && !hit->linkNeedsToken);
}

void CActiveCallListCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    m_downPoint = point;
    TCall* card = nullptr;
    m_pressOnLink = LinkAt(point, &card, true);
    if (m_pressOnLink) {
        // the link had the click: the selection stays as it is
        if (card->linkNeedsToken)
            RequestLinkToken();
        return;
    }
    const bool ctrl = (flags & MK_CONTROL) != 0;
    const bool shift = (flags & MK_SHIFT) != 0;
    if (!ctrl && !shift) {
        if (card == nullptr) {
            ClearSelection();
        } else if (!card->selected) {
            ClearSelection();
            Select(card);
            SetFocusCard(card);
        }
    } else if (ctrl && !shift && card != nullptr) {
        if (card->selected) {
            card->selected = false;
        } else {
            Select(card);
        }
        SetFocusCard(card);
    }
    CWnd::OnLButtonDown(flags, point);
    SetFocus();
}

void CActiveCallListCtrl::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_dragging) {
        EndDrag();
    } else if (!m_pressOnLink) {
        TCall* card = HitTest(point);
        if (card != nullptr && card == HitTest(m_downPoint) && !(flags & (MK_CONTROL | MK_SHIFT))) {
            SelectOnly(card);
            Invalidate(FALSE);
        }
    }
    m_pressOnLink = false;
    CWnd::OnLButtonUp(flags, point);
}

void CActiveCallListCtrl::OnLButtonDblClk(UINT flags, CPoint point)
{
    NotifyParent(NM_DBLCLK, HitTest(point));
    CWnd::OnLButtonDblClk(flags, point);
    SetFocus();
}

void CActiveCallListCtrl::OnRButtonDown(UINT flags, CPoint point)
{
    TCall* card = HitTest(point);
    if (card == nullptr) {
        ClearSelection();
    } else if (!card->selected) {
        ClearSelection();
        Select(card);
        SetFocusCard(card);
    }
    CWnd::OnRButtonDown(flags, point);
    SetFocus();
}

void CActiveCallListCtrl::StartDrag(CPoint point)
{
    m_dragging = true;
    m_dragCard = HitTest(point);
    m_dragStart = point;
    ClientToScreen(&m_dragStart);
    SetDragCursor(nullptr);
    if (m_dragCard != nullptr) {
        CClientDC screen(this);
        CDC memory;
        memory.CreateCompatibleDC(&screen);
        HGDIOBJ oldFont = memory.SelectObject(m_titleFont.m_hObject);
        CRect size(0, 0, 0, 0);
        memory.DrawText(m_dragCard->title, &size, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        if (size.Width() > 0 && size.Height() > 0) {
            CBitmap bitmap;
            bitmap.CreateCompatibleBitmap(&screen, size.Width(), size.Height());
            HGDIOBJ oldBitmap = memory.SelectObject(bitmap.m_hObject);
            memory.FillSolidRect(size, kDragKey);
            memory.SetBkMode(TRANSPARENT);
            memory.SetTextColor(kDragText);
            memory.DrawText(m_dragCard->title, &size, DT_SINGLELINE | DT_NOPREFIX);
            memory.SelectObject(oldBitmap);
            m_dragCursor = CColorCursor::Create(static_cast<HBITMAP>(bitmap.m_hObject), kDragKey,
                                                size.Width() / 2, size.Height() / 2);
        }
        memory.SelectObject(oldFont);
    }
    SetCapture();
}

void CActiveCallListCtrl::EndDrag()
{
    m_dragging = false;
    m_dragCard = nullptr;
    m_autoUp = m_autoDown = false;
    KillTimer(kAutoScrollTimer);
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
}

void CActiveCallListCtrl::SetDragCursor(HCURSOR cursor)
{
    if (m_dragCursor != nullptr && m_dragCursor != cursor) {
        if (m_shownCursor == m_dragCursor)
            m_shownCursor = nullptr;
        ::DestroyCursor(m_dragCursor);
    }
    m_dragCursor = cursor;
}

void CActiveCallListCtrl::OnMouseMove(UINT flags, CPoint point)
{
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point)) {
        if (!m_mouseInside) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
            m_mouseInside = ::TrackMouseEvent(&track) != FALSE;
        }
    } else {
        m_mouseInside = false;
    }
    if ((flags & MK_LBUTTON) && !m_dragging && !m_pressOnLink &&
        (std::abs(point.x - m_downPoint.x) > 2 || std::abs(point.y - m_downPoint.y) > 2))
        StartDrag(point);
    if (m_dragging) {
        HCURSOR wanted = ::LoadCursor(nullptr, IDC_ARROW);
        if (m_dragCard != nullptr) {
            const int position = GetScrollPosition();
            const bool up = point.y >= 0 && point.y < 20 && position > 0;
            const bool down =
                point.y > client.bottom - 20 && point.y < client.bottom && position < m_scrollMax;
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

LRESULT CActiveCallListCtrl::OnMouseLeave(WPARAM, LPARAM)
{
    m_mouseInside = false;
    m_shownCursor = nullptr;
    return 0;
}

void CActiveCallListCtrl::OnTimer(UINT_PTR id)
{
    if (id == kLinkTimer) {
        UiKillTimer(m_hWnd, kLinkTimer);
        OpenTokenPage();
        return;
    }
    if (id != kAutoScrollTimer) {
        CWnd::OnTimer(id);
        return;
    }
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

BOOL CActiveCallListCtrl::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    if (m_wheelLines == -1) {
        const int notches = delta / WHEEL_DELTA;
        for (int i = 0; i < std::abs(notches); ++i)
            PostMessage(WM_VSCROLL, notches > 0 ? SB_PAGEUP : SB_PAGEDOWN);
    } else {
        const int lines = delta * m_wheelLines / WHEEL_DELTA;
        for (int i = 0; i < std::abs(lines); ++i)
            PostMessage(WM_VSCROLL, lines > 0 ? SB_LINEUP : SB_LINEDOWN);
    }
    (void)flags;
    (void)point;
    return TRUE;
}

void CActiveCallListCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    switch (key) {
    case VK_UP:
    case VK_DOWN: {
        if (m_calls.empty())
            break;
        const int focused = IndexOf(GetFirstSelected());
        const int last = GetCount() - 1;
        int next;
        if (key == VK_UP)
            next = focused <= 0 ? last : focused - 1;
        else
            next = focused < 0 || focused == last ? 0 : focused + 1;
        SelectOnly(GetItemAt(next));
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

void CActiveCallListCtrl::OnVScroll(UINT code, UINT, CScrollBar*)
{
    SetFocus();
    CRect client;
    GetClientRect(&client);
    const int height = client.Height();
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
        target = std::max(0, position - height);
        break;
    case SB_PAGEDOWN:
        target = m_scrollMax >= position + height ? position + height : m_scrollMax;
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

void CActiveCallListCtrl::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    UpdateScrollBars();
}

BOOL CActiveCallListCtrl::OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message)
{
    CPoint at;
    ::GetCursorPos(&at);
    ScreenToClient(&at);
    TCall* card = nullptr;
    if (!m_dragging && LinkAt(at, &card, false)) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        return TRUE;
    }
    return CWnd::OnSetCursor(pWnd, hitTest, message);
}

void CActiveCallListCtrl::OnSettingChange(UINT flags, LPCTSTR section)
{
    CWnd::OnSettingChange(flags, section);
    m_wheelLines = SystemWheelLines();
}

// --- token links

bool CActiveCallListCtrl::RequestLinkToken()
{
    if (m_tokens == nullptr || m_tokens->CurrentUserName().IsEmpty() || m_tokenPending)
        return false;
    const CString guid = m_tokens->NewGuid();
    if (guid.IsEmpty())
        return false;
    m_token = guid;
    m_tokenPending = true;
    if (!m_tokens->SendTokenRequest(m_hWnd, kTokenReply, m_token, &m_tokenTransaction)) {
        m_tokenPending = false;
        return false;
    }
    UiSetTimer(m_hWnd, kLinkTimer, 7000);
    return true;
}

LRESULT CActiveCallListCtrl::OnKernelReply(WPARAM wParam, LPARAM lParam)
{
    const auto transaction = static_cast<uint16_t>(HIWORD(wParam));
    const WORD outcome = LOWORD(wParam);
    int type = 0, result = 0;
    // the answer is ours to release on every path
    if (m_tokens != nullptr && lParam != 0)
        m_tokens->ReadAnswer(lParam, &type, &result);
    if (m_tokens == nullptr || !m_tokenPending || transaction != m_tokenTransaction)
        return 0;
    m_tokenPending = false;
    if (outcome == 0) {
        if (type == 132) {
            m_tokens->CancelRequest(m_tokenTransaction);
            if (result == 1) {
                UiKillTimer(m_hWnd, kLinkTimer);
                OpenTokenPage();
            }
        }
    } else if (outcome == 1) {
        UiKillTimer(m_hWnd, kLinkTimer);
        m_tokens->CancelRequest(m_tokenTransaction);
        m_tokenTransaction = 0;
        OpenTokenPage();
    }
    return 0;
}

void CActiveCallListCtrl::OpenTokenPage()
{
    if (m_tokens == nullptr)
        return;
    const CString page = m_tokens->AutoLogonUrl();
    const CString user = m_tokens->CurrentUserName();
    CString url;
    if (user.IsEmpty() || m_token.IsEmpty())
        url.Format("%s", page.GetString());
    else
        url.Format("%s?username=%s&guid=%s&actionid=4", page.GetString(), user.GetString(),
                   m_token.GetString());
    m_tokens->Open(url);
}
