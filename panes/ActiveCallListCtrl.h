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
//
// The skin engine can make one for a "List" element "activecalllist" once
// InstallSkinMaker has run; the list takes its element's colours, font and
// pictures like the history list (CSkinCardListCtrl).
// GUI thread only.

#include "controls/GdiImage.h"
#include "controls/HtmlText.h"
#include "skin/SkinCardList.h"

#include <commctrl.h>

#include <cstdint>
#include <memory>

class CActiveCallListCtrl : public CSkinCardListCtrl
{
public:
    static constexpr const char* kClassName = "ActiveCallListCtrl";
    static constexpr int kItemHeight = 88;
    static constexpr UINT kDefaultPicture = 1111;
    static constexpr UINT kHeldBadge = 895;

    struct TCall : TRow
    {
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

    // Lets BindSkinControl make the list for its element (at start-up).
    static void InstallSkinMaker();

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CreateList(style, rect, parent, id);
    }

    // --- cards
    TCall* AddCall(int32_t callId);
    TCall* FindCall(int32_t callId) const;
    void RemoveCall(int32_t callId);
    void RemoveAll();
    int GetCount() const { return RowCount(); }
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
    TCall* GetFirstSelected() const { return static_cast<TCall*>(FirstSelectedRow()); }
    TCall* GetNextSelected(const TCall* card) const { return static_cast<TCall*>(NextSelectedRow(card)); }
    bool IsItemSelected(const TCall* card) const { return card != nullptr && card->selected; }
    TCall* GetFocused() const { return static_cast<TCall*>(FocusedRow()); }
    // The only selected card, focused and scrolled into view.
    void SelectOnly(TCall* card) { CSkinCardListCtrl::SelectOnly(card, false); }

    // --- geometry
    // The time and duration column at a card's right; the texts beside them
    // end a gap before it.
    static constexpr int kTimeColumnWidth = 100, kTimeColumnGap = 6;
    static int GetItemHeight() { return kItemHeight; }
    static TRects CalcItemRects(const CRect& card);
    bool GetItemRects(const TCall* card, TRects* rects) const;
    TCall* HitTest(CPoint client) const;
    void EnsureVisible(const TCall* card) { EnsureRowVisible(card); }

protected:
    void MakeFonts(const LOGFONTA& base) override;
    void PaintRows(CDC& dc, const CRect& client) override;
    void Notify(UINT code, const TRow* row) override;
    bool LinkAt(CPoint point, TRow** row, bool open) override;
    bool NeedsToken(const TRow* row) const override { return static_cast<const TCall*>(row)->linkNeedsToken; }
    HCURSOR MakeDragCursor(const TRow* row) override;
    void OnListReady() override;

private:
    CRect ItemRect(int index) const { return RowRect(index); }
    void InvalidatePart(const TCall* card, CRect TRects::*part);
    // False when nothing changed (or the card is gone).
    bool SetText(TCall* card, CString TCall::*field, CRect TRects::*part, const CString& text);

    CGdiImage m_defaultPicture;
    CGdiImage m_heldBadge;
    CFont m_titleFont, m_line2Font, m_line3Font, m_line4Font, m_line5Font, m_linkFont, m_durationFont,
        m_timeFont;
};
