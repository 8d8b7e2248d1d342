#pragma once
// CSkinCardListCtrl: the base of the skinned lists whose rows all have one
// height and are drawn by the list itself (the call-history list, the
// active-call list). It keeps the rows in display order and does what such
// a list does whatever its rows show: selection and focus by mouse and keys,
// scrolling by bar, wheel and keys, a drag that only scrolls at the edges
// (nothing takes a drop), links in rows that may first need a one-time
// log-on token, and the skin's look: background, text and selection colours,
// font and the pictures of its skin element. A derived list lays out and
// paints its rows, finds their links and tells its parent in its own form.
// GUI thread only.

#include "framework/Gdi.h"
#include "framework/Wnd.h"
#include "skin/SkinControls.h"

#include <cstdint>
#include <memory>
#include <vector>

class CSkinImageList;
class CSkinManager;

// What a list needs for account links that log the user on through a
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

class CSkinCardListCtrl : public CWnd, public ISkinBoundList
{
public:
    static constexpr int kLine = 18;
    static constexpr UINT_PTR kAutoScrollTimer = 3;
    static constexpr UINT_PTR kLinkTimer = 4;
    static constexpr UINT kTokenReply = WM_APP + 0;

    struct TRow
    {
        virtual ~TRow() = default;
        bool focused = false;
        bool selected = false;
    };

    ~CSkinCardListCtrl() override;

    // --- the skin
    // The background ("bkcolor" of the list's element, else what the element
    // gave when the controls were made, else the system's) and the element's
    // pictures; the main window calls it whenever a skin is applied.
    void ApplySkin(CSkinManager& manager);
    void ResetColors() override;
    void ApplySkinElement(const SkinElementValues& values, CSkinManager& manager) override;
    void SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return m_background; }
    COLORREF GetTextColor() const { return m_text; }

    // --- geometry and scrolling
    int GetScrollMaximum() const { return m_scrollMax; }
    int GetScrollPosition() const;
    void UpdateScrollBars();
    void SetWheelLines(int lines) { m_wheelLines = lines; }
    int GetWheelLines() const { return m_wheelLines; }
    bool IsDragging() const { return m_dragging; }
    bool IsDraggingRow() const { return m_dragging && m_dragRow != nullptr; }

    // --- selection
    void ClearSelection();
    int GetSelectedCount() const;

    // --- token links
    void SetLinkTokens(IHistoryLinkTokens* tokens) { m_tokens = tokens; }
    // Registers a fresh token with the service; the page opens on the answer,
    // a time-out or after 7 s. False (nothing sent) while logged off, without
    // a GUID or while one is pending.
    bool RequestLinkToken();
    bool IsTokenPending() const { return m_tokenPending; }
    const CString& GetToken() const { return m_token; }

protected:
    // The window class is registered on first construction; the element id is
    // the list's skin element (under "skin/view/view/list").
    CSkinCardListCtrl(const char* className, int rowHeight, const char* elementId);

    BOOL CreateList(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Makes the fonts (a derived constructor calls it once its own part is
    // there) from the system's icon-title font with the skin's face and size.
    void RebuildFonts();
    void PreSubclassWindow() override;

    // --- rows
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    TRow* RowAt(int index) const;
    int RowIndex(const TRow* row) const;
    void AppendRow(std::unique_ptr<TRow> row);
    void EraseRow(const TRow* row);
    void ClearRows();
    std::vector<std::unique_ptr<TRow>>& Rows() { return m_rows; }
    CRect RowRect(int index) const;
    TRow* HitRow(CPoint client) const;
    void EnsureRowVisible(const TRow* row);
    void InvalidateRow(const TRow* row);

    // --- selection walks in display order; a row no longer in the list
    // restarts the walk at the first selected row
    TRow* FirstSelectedRow() const;
    TRow* NextSelectedRow(const TRow* row) const;
    TRow* FocusedRow() const;

    // --- selection, as the input handlers use it
    // Selects the row when it is not (telling the parent), keeps the others.
    void SelectRow(TRow* row);
    void SetFocusRow(TRow* row);
    // The only selected and focused row, scrolled into view. With the
    // earlier selection cleared first, an already selected row is told again.
    void SelectOnly(TRow* row, bool clearFirst);
    // A click released on the row it was pressed on tells the parent again.
    void SetReselectOnRelease(bool on) { m_reselectOnRelease = on; }

    // --- painting: the background and the element's pictures, then the rows
    void PaintBackground(CDC& dc, const CRect& client);
    COLORREF RowTextColor(const TRow& row) const { return row.selected ? m_selectedText : m_text; }
    COLORREF SelectedBackColor() const { return m_selectedBack; }

    // What a derived list adds.
    virtual void MakeFonts(const LOGFONTA& base) = 0;
    // The rows over the background, into the off-screen context.
    virtual void PaintRows(CDC& dc, const CRect& client) = 0;
    virtual void Notify(UINT code, const TRow* row) = 0;
    // The row under the point and whether a link of it is there; with open,
    // a link that needs no token opens.
    virtual bool LinkAt(CPoint point, TRow** row, bool open) = 0;
    virtual bool NeedsToken(const TRow* row) const = 0;
    // The cursor shown while a row is dragged; null keeps the system's.
    virtual HCURSOR MakeDragCursor(const TRow*) { return nullptr; }
    virtual void OnListReady() {}
    virtual void OnRowRemoved(const TRow*) {}

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg LRESULT OnMouseLeave(WPARAM, LPARAM);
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
    struct TLook
    {
        bool backGiven = false;
        COLORREF back = 0;
        bool textGiven = false;
        COLORREF text = 0;
        bool selectionGiven = false;
        COLORREF selectedText = 0, selectedBack = 0;
        CString fontName;
        int fontSize = -1;
    };

    void InitControl();
    int SetScrollPosition(int position);
    void ScrollBy(int delta);
    void StartDrag(CPoint point);
    void EndDrag();
    void SetDragCursor(HCURSOR cursor);
    void OpenTokenPage();

    const char* m_className;
    int m_rowHeight;
    const char* m_elementId;
    std::vector<std::unique_ptr<TRow>> m_rows;
    std::unique_ptr<CSkinImageList> m_skinImages;
    TLook m_look;
    CString m_fontName;
    int m_fontSize = -1;
    bool m_fontsMade = false;
    COLORREF m_background, m_text, m_selectedText, m_selectedBack;
    int m_wheelLines = 3;
    int m_scrollMax = 0;
    bool m_reselectOnRelease = false;
    // input
    CPoint m_downPoint;
    bool m_pressOnLink = false;
    bool m_dragging = false;
    TRow* m_dragRow = nullptr;
    CPoint m_dragStart;
    HCURSOR m_dragCursor = nullptr;
    HCURSOR m_shownCursor = nullptr;
    bool m_autoUp = false;
    bool m_autoDown = false;
    bool m_mouseInside = false;
    // token links
    IHistoryLinkTokens* m_tokens = nullptr;
    CString m_token;
    bool m_tokenPending = false;
    uint16_t m_tokenTransaction = 0;
};
