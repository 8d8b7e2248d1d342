#pragma once
// CActiveCallListCtrl: the owner-drawn, skinned list of the active-calls pane.
// One 88-pixel card per call or click-to-call session: a picture (greyed with
// a badge while the call is held), five text lines, the time and duration in
// a right-hand column and one HTML line whose link can be clicked. The list
// knows nothing of calls beyond each card's call id (the kernel's slot): the
// pane hands it every text. Selection and focus by mouse and keyboard,
// scrolling, and a drag gesture that drops nowhere.
//
// The parent hears of selections (LVN_ITEMCHANGED) and double clicks
// (NM_DBLCLK) through WM_NOTIFY with an NMLISTVIEW: iItem is the card's index
// and lParam its call id, so no pointer is squeezed into a 32-bit field.
//
// A card's link can need a one-time log-on token: the click then registers a
// fresh GUID with the service first and opens the account page with it
// (through IHistoryLinkTokens, the seam the history list uses too).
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
class IHistoryLinkTokens;

class CActiveCallListCtrl : public CWnd
{
public:
    static constexpr const char* kClassName = "ActiveCallListCtrl";
    static constexpr int kItemHeight = 88;
    static constexpr int kLine = 18;
    static constexpr UINT_PTR kAutoScrollTimer = 3;
    static constexpr UINT_PTR kLinkTimer = 4;
    static constexpr UINT kTokenReply = WM_APP + 0;
    static constexpr UINT kDefaultPicture = 1111;
    static constexpr UINT kHeldBadge = 895;

    struct TCall
    {
        bool focused = false;
        bool selected = false;
        int32_t callId = -1;
        CString title;
        CString duration;
        CString time;
        CString status1;
        CString status2;
        CString detail1;
        CString detail2;
        bool held = false;
        bool linkNeedsToken = false;
        CString linkLine;
        std::unique_ptr<IHtmlText> html;
        CGdiImage picture;
    };
    struct TRects
    {
        CRect item, picture, title, status1, status2, detail1, detail2, link, time, duration;
    };

    CActiveCallListCtrl();
    ~CActiveCallListCtrl() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void ApplySkin(CSkinManager& manager);
    void ResetColors();
    COLORREF GetBkColor() const { return m_background; }

    // --- cards
    TCall* AddCall(int32_t callId);
    TCall* FindCall(int32_t callId) const;
    void RemoveCall(int32_t callId);
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_calls.size()); }
    TCall* GetItemAt(int index) const;
    int32_t GetItemCallId(const TCall* card) const { return card != nullptr ? card->callId : -1; }
    int IndexOf(const TCall* card) const;

    void SetTitle(TCall* card, const CString& text);
    void SetDuration(TCall* card, const CString& text);
    void SetTime(TCall* card, const CString& text);
    void SetStatus1(TCall* card, const CString& text);
    void SetStatus2(TCall* card, const CString& text);
    void SetDetail1(TCall* card, const CString& text);
    void SetDetail2(TCall* card, const CString& text);
    void SetLinkLine(TCall* card, const CString& html);
    void SetPicture(TCall* card, const CGdiImage& image);
    void SetHeld(TCall* card, bool held);
    void SetLinkNeedsToken(TCall* card, bool on);

    // --- selection
    int GetSelectedCount() const;
    TCall* GetFirstSelected() const;
    TCall* GetNextSelected(const TCall* card) const;
    bool IsItemSelected(const TCall* card) const { return card != nullptr && card->selected; }
    TCall* GetFocused() const;
    // The only selected card, focused and scrolled into view.
    void SelectOnly(TCall* card);

    // --- geometry
    static int GetItemHeight() { return kItemHeight; }
    static TRects CalcItemRects(const CRect& card);
    bool GetItemRects(const TCall* card, TRects* rects) const;
    TCall* HitTest(CPoint client) const;
    int GetScrollMaximum() const { return m_scrollMax; }
    int GetScrollPosition() const;
    void EnsureVisible(const TCall* card);
    void UpdateScrollBars();
    bool IsDragging() const { return m_dragging; }
    void SetWheelLines(int lines) { m_wheelLines = lines; }

    // --- token links
    void SetLinkTokens(IHistoryLinkTokens* tokens) { m_tokens = tokens; }
    bool RequestLinkToken();
    bool IsTokenPending() const { return m_tokenPending; }
    const CString& GetToken() const { return m_token; }

protected:
    void PreSubclassWindow() override;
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
    void Init();
    CRect ItemRect(int index) const;
    void InvalidatePart(const TCall* card, CRect TRects::*part);
    void SetText(TCall* card, CString TCall::*field, CRect TRects::*part, const CString& text);
    void Select(TCall* card);
    void ClearSelection();
    void SetFocusCard(TCall* card);
    void NotifyParent(UINT code, const TCall* card);
    int SetScrollPosition(int position);
    void ScrollBy(int delta);
    bool LinkAt(CPoint point, TCall** card, bool open);
    void StartDrag(CPoint point);
    void EndDrag();
    void SetDragCursor(HCURSOR cursor);
    void OpenTokenPage();

    std::unique_ptr<CSkinImageList> m_skinImages;
    std::vector<std::unique_ptr<TCall>> m_calls;
    CGdiImage m_defaultPicture;
    CGdiImage m_heldBadge;
    COLORREF m_background;
    CFont m_titleFont, m_line2Font, m_line3Font, m_line4Font, m_line5Font, m_linkFont, m_durationFont,
        m_timeFont;
    int m_wheelLines = 3;
    int m_scrollMax = 0;
    CPoint m_downPoint;
    bool m_pressOnLink = false;
    bool m_dragging = false;
    TCall* m_dragCard = nullptr;
    CPoint m_dragStart;
    HCURSOR m_dragCursor = nullptr;
    HCURSOR m_shownCursor = nullptr;
    bool m_autoUp = false;
    bool m_autoDown = false;
    bool m_mouseInside = false;
    IHistoryLinkTokens* m_tokens = nullptr;
    CString m_token;
    bool m_tokenPending = false;
    uint16_t m_tokenTransaction = 0;
};
