/*
 * Holds the history rows and draws them, on top of CSkinCardListCtrl, which supplies row storage,
 * scrolling and selection. Rows enter through AddItem, or through MakeItem and AddItems for a
 * batch, and the setters then change one value and repaint just its rectangle. CalcItemRects is
 * the shared source of the row layout, so painting and invalidation agree. Of the overrides,
 * LinkAt finds a link under a point and Notify reports to the parent window.
 */
#include "skin/HistoryListCtrl.h"

#include "controls/HtmlMarkup.h"
#include "framework/Dc.h"

#include <algorithm>

namespace {

// Row icons by index, the program's PNG resources.
constexpr UINT kImageResources[23] = {902, 901, 912, 911, 900, 899, 906, 905, 914, 913, 910, 909,
                                      904, 903, 923, 918, 916, 919, 917, 915, 920, 957, 958};

} // namespace

CHistoryListCtrl::CHistoryListCtrl() : CSkinCardListCtrl(kClassName, kItemHeight, "CallList1")
{
    // The table fills slots 0 to 22 of the 27 in m_images; PaintRows tests IsLoaded before
    // drawing, so a slot without a picture leaves its icon area empty.
    for (int i = 0; i < 23; ++i)
        m_images[i].LoadFromResource(kImageResources[i], "PNG");
    // In this constructor's body a virtual call already reaches this class's MakeFonts, which it
    // could not do from the base constructor.
    RebuildFonts();
    // a plain click tells the pane at the press and again at the release
    SetReselectOnRelease(true);
}

CHistoryListCtrl::~CHistoryListCtrl() = default;

// Makes both fonts from one base. The old handles are deleted first, so this can run again with
// another base font.
void CHistoryListCtrl::MakeFonts(const LOGFONTA& base)
{
    LOGFONTA lf = base;
    m_textFont.DeleteObject();
    m_textFont.CreateFontIndirect(&lf);
    lf.lfWeight = 800;
    // A negative height is a character height and a positive one a cell height, so the step
    // follows the sign: -11 becomes -13 and 11 becomes 13, both larger.
    lf.lfHeight = lf.lfHeight < 0 ? lf.lfHeight - 2 : lf.lfHeight + 2;
    m_titleFont.DeleteObject();
    m_titleFont.CreateFontIndirect(&lf);
}

CString CHistoryListCtrl::EscapeText(const CString& text)
{
    return CString(EscapeHtmlText(text.GetString()).c_str());
}

// --- items

std::unique_ptr<CHistoryListCtrl::TItem> CHistoryListCtrl::MakeItem(LPARAM data)
{
    // The row starts with listed false, so the setters can fill it without looking up its index or
    // invalidating anything.
    auto item = std::make_unique<TItem>();
    item->data = data;
    item->renderer1 = CreateHtmlText();
    item->renderer2 = CreateHtmlText();
    return item;
}

CHistoryListCtrl::TItem* CHistoryListCtrl::AddItem(LPARAM data)
{
    std::unique_ptr<TItem> item = MakeItem(data);
    item->listed = true;
    // The pointer is taken before the move empties the unique_ptr. It stays valid until the row is
    // erased, since the list owns the object and sorting moves only the owning pointers.
    TItem* raw = item.get();
    AppendRow(std::move(item));
    return raw;
}

// Takes ownership of every row and leaves the caller's vector empty. The entries must not be null.
// Raw pointers the caller kept still point to the same rows afterwards.
void CHistoryListCtrl::AddItems(std::vector<std::unique_ptr<TItem>>& items)
{
    if (items.empty())
        return;
    Rows().reserve(Rows().size() + items.size());
    for (std::unique_ptr<TItem>& item : items) {
        item->listed = true;
        Rows().push_back(std::move(item));
    }
    items.clear();
    // Done once after the whole batch, so a thousand rows cost one layout and one repaint instead
    // of a thousand.
    RecalcLayout();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

int CHistoryListCtrl::IndexOf(const TItem* item) const
{
    return RowIndex(item);
}

void CHistoryListCtrl::DeleteItem(TItem* item)
{
    EraseRow(item);
}

// When several rows share the value, only the first in the current order is passed on.
void CHistoryListCtrl::DeleteItemByData(LPARAM data)
{
    DeleteItem(FindItemByData(data));
}

void CHistoryListCtrl::DeleteAllItems()
{
    ClearRows();
}

CHistoryListCtrl::TItem* CHistoryListCtrl::GetItem(int index) const
{
    return static_cast<TItem*>(RowAt(index));
}

// A linear search from the top in display order, so after a sort a duplicated value may give a
// different row. Null means no row has it.
CHistoryListCtrl::TItem* CHistoryListCtrl::FindItemByData(LPARAM data) const
{
    for (int i = 0; i < RowCount(); ++i) {
        if (GetItem(i)->data == data)
            return GetItem(i);
    }
    return nullptr;
}

// The member pointer picks which rectangle of the row to repaint. Without a window, or for a null
// or unlisted row, nothing happens, so setters may be called before Create.
void CHistoryListCtrl::InvalidatePart(const TItem* item, CRect TRects::*part)
{
    TRects rects;
    if (m_hWnd != nullptr && item != nullptr && item->listed && GetItemRects(item, &rects))
        InvalidateRect(&(rects.*part), FALSE);
}

// An unchanged text returns early and avoids a needless repaint. A changed title does not move the
// row; the order stays until Sort runs again.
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
    // The time itself is not drawn; Sort reads it for kind 2.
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

// A negative index, such as the initial -1, draws no icon.
void CHistoryListCtrl::SetItemImage(TItem* item, int image)
{
    if (item == nullptr || item->image == image)
        return;
    item->image = image;
    InvalidatePart(item, &TRects::icon);
}

// The whole row is repainted because the highlight is its background. On a selected row the
// selection colour wins in PaintRows.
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
        // CompareStringA gives 1, 2 or 3 for less, equal or greater, so subtracting CSTR_EQUAL (2)
        // yields -1, 0 or 1. Its failure value 0 is handled apart and counts as equal, or it would
        // turn into -2.
        const int r = ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.title, -1, b.title, -1);
        return r == 0 ? 0 : r - CSTR_EQUAL;
    };
    // stable: equal rows keep their order
    std::stable_sort(Rows().begin(), Rows().end(), [&](const auto& a, const auto& b) {
        const int r = compare(static_cast<const TItem&>(*a), static_cast<const TItem&>(*b));
        // Descending order tests r > 0 instead of reversing the result, so equal rows keep their
        // order in both directions and the comparison stays strict, as stable_sort requires.
        return ascending ? r < 0 : r > 0;
    });
    RecalcLayout();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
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

bool CHistoryListCtrl::GetItemRects(const TItem* item, TRects* rects) const
{
    // For a row not in the list this returns false and leaves the output rectangles untouched.
    const int index = IndexOf(item);
    if (index < 0)
        return false;
    *rects = CalcItemRects(ItemRect(index));
    return true;
}

CHistoryListCtrl::TItem* CHistoryListCtrl::HitTest(CPoint client) const
{
    return static_cast<TItem*>(HitRow(client));
}

// --- painting

void CHistoryListCtrl::PaintRows(CDC& dc, const CRect& client)
{
    for (int i = 0; i < GetItemCount(); ++i) {
        const CRect r = ItemRect(i);
        if (r.bottom < client.top)
            continue;
        // Rows run downwards in index order, so once one starts below the client area the rest do
        // too.
        if (r.top > client.bottom)
            break;
        TItem& item = *GetItem(i);
        const TRects rects = CalcItemRects(r);
        if (item.selected)
            dc.FillSolidRect(r, SelectedBackColor());
        else if (item.highlighted)
            dc.FillSolidRect(r, ::GetSysColor(COLOR_INFOBK));
        dc.SetTextColor(RowTextColor(item));
        if (item.focused)
            dc.DrawFocusRect(&r);
        HGDIOBJ old = dc.SelectObject(m_titleFont.m_hObject);
        // The rectangles are copied because DrawText takes a writable one and rects is const.
        CRect title = rects.title;
        dc.DrawText(item.title, &title, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        dc.SelectObject(m_textFont.m_hObject);
        CRect subtitle = rects.subtitle;
        dc.DrawText(item.subtitle, &subtitle, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (item.image >= 0 && item.image < kImages && m_images[item.image].IsLoaded())
            m_images[item.image].Draw(&dc, rects.icon);
        CRect line1 = rects.line1;
        CRect line2 = rects.line2;
        // Each row draws with its own two renderers, and LinkAt later asks the same objects about
        // links.
        if (item.renderer1)
            item.renderer1->DrawHtml(&dc, item.line1, line1, DT_SINGLELINE);
        if (item.renderer2)
            item.renderer2->DrawHtml(&dc, item.line2, line2, DT_SINGLELINE);
        // Puts the caller's font back, so that no member font stays selected in the DC when
        // MakeFonts deletes it.
        dc.SelectObject(old);
    }
}

// --- selection

void CHistoryListCtrl::Notify(UINT code, const TRow* row)
{
    // A null row is allowed and sends the value 0. The structure can live on the stack because
    // SendMessage returns only after the parent has handled it.
    const auto* item = static_cast<const TItem*>(row);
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
    // Clearing comes first, or it would also drop the row being selected.
    if (exclusive)
        ClearSelection();
    SelectRow(item);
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
    SetFocusRow(item);
    if (repaintAll && m_hWnd != nullptr)
        Invalidate(FALSE);
}

CHistoryListCtrl::TItem* CHistoryListCtrl::GetNextItem(const TItem* item) const
{
    if (RowCount() == 0)
        return nullptr;
    const int index = IndexOf(item);
    // The last row wraps to the first. A null or unknown row also gives the first, so a walk can
    // start from nothing.
    if (index < 0 || index == GetItemCount() - 1)
        return GetItem(0);
    return GetItem(index + 1);
}

CHistoryListCtrl::TItem* CHistoryListCtrl::GetPrevItem(const TItem* item) const
{
    if (RowCount() == 0)
        return nullptr;
    const int index = IndexOf(item);
    // Index 0 wraps to the last row, and -1 for an unknown row lands there too.
    if (index <= 0)
        return GetItem(RowCount() - 1);
    return GetItem(index - 1);
}

// --- input

bool CHistoryListCtrl::LinkAt(CPoint point, TRow** row, bool open)
{
    TItem* item = HitTest(point);
    *row = item;
    if (item == nullptr)
        return false;
    // For a row with token links the open flag is held back: the link is still found and reported,
    // but the renderer is not told to open it. NeedsToken marks the same rows.
    if (item->renderer1 && item->renderer1->HitTestLink(point, open && !item->tokenLinks))
        return true;
    return item->renderer2 && item->renderer2->HitTestLink(point, open && !item->tokenLinks);
}
