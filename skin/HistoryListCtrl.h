#pragma once
// CHistoryListCtrl: the owner-drawn, skinned list of the call-history pane.
// Every row is 64 pixels: an icon, a bold title, a subtitle and two lines of
// HTML-subset text whose links can be clicked. The pane adds one row per
// history entry with its own value (an LPARAM), fills the texts, sorts, and
// hears of selections and double clicks through WM_NOTIFY with the row's
// index and value (never a pointer squeezed into a 32-bit field). Texts from
// peers are escaped by the pane before they go into the HTML lines.
// GUI thread only.

#include "controls/GdiImage.h"
#include "controls/HtmlText.h"
#include "skin/SkinCardList.h"

#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <vector>

// WM_NOTIFY of the list: code LVN_ITEMCHANGED when a row became selected,
// NM_DBLCLK for a double click (row -1 when it hit no row).
struct NMHISTORYLIST
{
    NMHDR hdr;
    int row;
    LPARAM data;
};

class CHistoryListCtrl : public CSkinCardListCtrl
{
public:
    static constexpr const char* kClassName = "HistoryListCtrl";
    static constexpr int kItemHeight = 64;
    static constexpr int kImages = 27;

    struct TItem : TRow
    {
        bool marked = false;
        LPARAM data = 0;
        CString title;
        int64_t time = 0;
        CString subtitle;
        CString line1;
        CString line2;
        std::unique_ptr<IHtmlText> renderer1;
        std::unique_ptr<IHtmlText> renderer2;
        int image = -1;
        bool tokenLinks = false;
        // drawn on the information background: a row that wants attention
        bool highlighted = false;
        // in the list: a row made by MakeItem is filled without drawing
        bool listed = false;
    };
    struct TRects
    {
        CRect item, title, subtitle, line1, line2, icon;
    };

    CHistoryListCtrl();
    ~CHistoryListCtrl() override;

    // A peer's text made safe to stand in a row's HTML line: markup and
    // entities show as the characters they are.
    static CString EscapeText(const CString& text);

    BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE)
    {
        return CreateList(style, rect, parent, id);
    }

    // --- items
    TItem* AddItem(LPARAM data);
    // Many rows at once (a history's reload, a backlog): made and filled
    // apart, then listed at the end, laid out and drawn once.
    static std::unique_ptr<TItem> MakeItem(LPARAM data);
    void AddItems(std::vector<std::unique_ptr<TItem>>& items);
    void DeleteItem(TItem* item);
    void DeleteItemByData(LPARAM data);
    void DeleteAllItems();
    int GetItemCount() const { return RowCount(); }
    TItem* GetItem(int index) const;
    int IndexOf(const TItem* item) const;
    LPARAM GetItemData(const TItem* item) const { return item != nullptr ? item->data : -1; }
    TItem* FindItemByData(LPARAM data) const;
    bool ItemExists(const TItem* item) const { return IndexOf(item) >= 0; }
    bool IsItemMarked(const TItem* item) const { return ItemExists(item) && item->marked; }
    void SetItemTitle(TItem* item, const CString& text);
    void SetItemSubtitle(TItem* item, const CString& text, int64_t time);
    void SetItemLine1(TItem* item, const CString& html);
    void SetItemLine2(TItem* item, const CString& html);
    void SetItemImage(TItem* item, int image);
    void SetItemHighlight(TItem* item, bool on);
    void SetItemTokenLink(TItem* item, bool on) { item->tokenLinks = on; }
    void InvalidateItem(const TItem* item);
    // Kind 1 keeps the order, 2 compares the times, 3 the rows' values, any
    // other the titles; stable.
    void Sort(bool ascending, int kind);

    // --- geometry
    static TRects CalcItemRects(const CRect& item);
    bool GetItemRects(const TItem* item, TRects* rects) const;
    TItem* HitTest(CPoint client) const;
    int GetTotalHeight() const { return GetItemCount() * kItemHeight; }
    void EnsureVisible(const TItem* item) { EnsureRowVisible(item); }
    void RecalcLayout() { UpdateScrollBars(); }

    // --- selection
    void SelectItem(TItem* item, bool exclusive, bool repaintAll);
    void DeselectItem(TItem* item, bool repaintAll);
    void SetFocusItem(TItem* item, bool repaintAll);
    TItem* GetSelectedItem() const { return static_cast<TItem*>(FirstSelectedRow()); }
    TItem* GetNextSelectedItem(const TItem* item) const { return static_cast<TItem*>(NextSelectedRow(item)); }
    TItem* GetFocusedItem() const { return static_cast<TItem*>(FocusedRow()); }
    bool IsItemSelected(const TItem* item) const { return item != nullptr && item->selected; }
    TItem* GetNextItem(const TItem* item) const;
    TItem* GetPrevItem(const TItem* item) const;
    bool IsDragging() const { return IsDraggingRow(); }

    // --- account links
    bool RequestLinkToken(TItem*) { return CSkinCardListCtrl::RequestLinkToken(); }
    const CString& GetTokenGuid() const { return GetToken(); }

protected:
    void MakeFonts(const LOGFONTA& base) override;
    void PaintRows(CDC& dc, const CRect& client) override;
    void Notify(UINT code, const TRow* row) override;
    bool LinkAt(CPoint point, TRow** row, bool open) override;
    bool NeedsToken(const TRow* row) const override { return static_cast<const TItem*>(row)->tokenLinks; }

private:
    CRect ItemRect(int index) const { return RowRect(index); }
    void InvalidatePart(const TItem* item, CRect TRects::*part);

    CGdiImage m_images[kImages];
    int m_sortKind = 2;
    CFont m_titleFont;
    CFont m_textFont;
};
