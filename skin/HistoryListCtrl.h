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
#include "framework/Gdi.h"
#include "framework/Wnd.h"

#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <vector>

class CSkinImageList;
class CSkinManager;

// WM_NOTIFY of the list: code LVN_ITEMCHANGED when a row became selected,
// NM_DBLCLK for a double click (row -1 when it hit no row).
struct NMHISTORYLIST
{
    NMHDR hdr;
    int row;
    LPARAM data;
};

// What the list needs for account links that log the user on through a
// one-time token: the main window gives it the kernel-backed form.
class IHistoryLinkTokens
{
public:
    virtual ~IHistoryLinkTokens() = default;
    virtual CString CurrentUserName() = 0;
    // A fresh GUID in text form; empty when none can be made.
    virtual CString NewGuid() = 0;
    // Sends the token request; the answer comes as message to the owner
    // (wParam: transaction << 16 | 0 answer, 1 time-out; lParam: the answer).
    virtual bool SendTokenRequest(HWND owner, UINT message, const CString& guid, uint16_t* transaction) = 0;
    virtual void CancelRequest(uint16_t transaction) = 0;
    // Reads and releases an answer: its message type and result code.
    virtual void ReadAnswer(LPARAM answer, int* type, int* result) = 0;
    virtual CString AutoLogonUrl() = 0;
    // Opens the page through the outside-link helper.
    virtual void Open(const CString& url) = 0;
};

class CHistoryListCtrl : public CWnd
{
public:
    static constexpr const char* kClassName = "HistoryListCtrl";
    static constexpr int kItemHeight = 64;
    static constexpr int kLine = 18;
    static constexpr int kImages = 27;
    static constexpr UINT_PTR kAutoScrollTimer = 3;
    static constexpr UINT_PTR kLinkTimer = 4;
    static constexpr UINT kTokenReply = WM_APP + 0;

    struct TItem
    {
        bool focused = false;
        bool selected = false;
        bool hot = false;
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

    BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE);
    void ApplySkin(CSkinManager& manager);

    // --- items
    TItem* AddItem(LPARAM data);
    void DeleteItem(TItem* item);
    void DeleteItemByData(LPARAM data);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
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

    // --- appearance
    void SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return m_background; }
    void ResetColors();

    // --- geometry
    static TRects CalcItemRects(const CRect& item);
    bool GetItemRects(const TItem* item, TRects* rects) const;
    TItem* HitTest(CPoint client) const;
    int GetTotalHeight() const { return GetItemCount() * kItemHeight; }
    int GetScrollMaximum() const { return m_scrollMax; }
    int GetScrollPosition() const;
    void EnsureVisible(const TItem* item);
    void RecalcLayout();

    // --- selection
    void SelectItem(TItem* item, bool exclusive, bool repaintAll);
    void DeselectItem(TItem* item, bool repaintAll);
    void SetFocusItem(TItem* item, bool repaintAll);
    void ClearSelection();
    TItem* GetSelectedItem() const;
    TItem* GetNextSelectedItem(const TItem* item) const;
    int GetSelectedCount() const;
    TItem* GetFocusedItem() const;
    bool IsItemSelected(const TItem* item) const { return item != nullptr && item->selected; }
    TItem* GetNextItem(const TItem* item) const;
    TItem* GetPrevItem(const TItem* item) const;
    bool IsDragging() const { return m_dragging && m_dragItem != nullptr; }
    int GetWheelLines() const { return m_wheelLines; }

    // --- account links
    void SetLinkTokens(IHistoryLinkTokens* tokens) { m_tokens = tokens; }
    bool RequestLinkToken(TItem* item);
    bool IsTokenPending() const { return m_tokenPending; }
    const CString& GetTokenGuid() const { return m_tokenGuid; }
    void SetWheelLines(int lines) { m_wheelLines = lines; }

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message);
    afx_msg void OnSettingChange(UINT flags, LPCTSTR section);
    afx_msg UINT OnGetDlgCode() { return DLGC_WANTARROWS; }
    afx_msg LRESULT OnKernelReply(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void InitControl();
    CRect ItemRect(int index) const;
    void InvalidatePart(const TItem* item, CRect TRects::*part);
    void Notify(UINT code, const TItem* item);
    bool LinkAt(CPoint point, TItem** row, bool open);
    int SetScrollPosition(int position);
    void ScrollBy(int delta);

    std::unique_ptr<CSkinImageList> m_skinImages;
    CGdiImage m_images[kImages];
    int m_wheelLines = 3;
    int m_scrollMax = 0;
    int m_sortKind = 2;
    std::vector<std::unique_ptr<TItem>> m_items;
    COLORREF m_background;
    CFont m_titleFont;
    CFont m_textFont;
    CPoint m_downPoint;
    bool m_dragging = false;
    TItem* m_dragItem = nullptr;
    bool m_autoUp = false;
    bool m_autoDown = false;
    bool m_tracking = false;
    bool m_pressOnLink = false;
    IHistoryLinkTokens* m_tokens = nullptr;
    CString m_tokenGuid;
    bool m_tokenPending = false;
    uint16_t m_tokenTransaction = 0;

    void OpenAccountLink();
};
