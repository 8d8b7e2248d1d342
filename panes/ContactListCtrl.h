#pragma once
// CContactListCtrl: the owner-drawn list of the contacts pane, a child window
// of its own class "ContactListCtrl". The items and their rules live in the
// model it derives from; this class paints them, takes mouse and keyboard,
// scrolls, drags onto groups and edits names in place, and tells its owner
// through the eight message numbers of SetNotifyWindow and WM_NOTIFY.
//
// Pointers that its messages carry are valid during the SendMessage call
// only. Decoded pictures (presence icons, the SMS picture, display pictures)
// are kept, so a paint decodes nothing it decoded before.
//
// The skin engine can make one for an element whose role is "contactlist"
// once InstallSkinMaker has run; from its element the list takes the row
// backgrounds, text and selection colours and the font it gives.
//
// GUI thread only.

#include "controls/GdiImage.h"
#include "framework/Gdi.h"
#include "framework/Wnd.h"
#include "panes/ContactListModel.h"
#include "skin/SkinControls.h"

#include <commctrl.h>

#include <map>
#include <memory>

class CSkinManager;

// The list's item-state notification (WM_NOTIFY code 0).
struct NMCONTACTLISTITEM
{
    NMHDR hdr;
    CContactListModel::TItem* item;
    BYTE isGroup;
    BYTE wasExpanded;
    BYTE isExpanded;
    BYTE wasSelected;
    BYTE isSelected;
};

class CContactListCtrl : public CWnd, public CContactListModel, public ISkinBoundList
{
public:
    static constexpr const char* kClassName = "ContactListCtrl";
    static constexpr UINT_PTR kTypeAheadTimer = 1;
    static constexpr UINT_PTR kHoverExpandTimer = 2;
    static constexpr UINT_PTR kAutoScrollTimer = 3;
    static constexpr UINT kHoverExpandMs = 1500;
    static constexpr UINT kAutoScrollMs = 50;
    static constexpr int kDragThreshold = 2;
    static constexpr int kAutoScrollBand = 20;
    static constexpr COLORREF kMaskColour = RGB(255, 0, 255); // transparent in the list's pictures

    CContactListCtrl();
    ~CContactListCtrl() override;

    // the list's own scroll position, not the window's scroll bar
    using CContactListModel::GetScrollPos;
    using CContactListModel::SetScrollPos;

    // Lets BindSkinControl make the list for its element (at start-up).
    static void InstallSkinMaker();

    BOOL Create(const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    // The system's colours, the pictures, what the skin element gave when the
    // controls were made, then the element's "bkcolor" (both row parities) or
    // "bkcolor1" and "bkcolor2"; the main window calls it for every skin.
    void ApplySkin(CSkinManager& manager);
    void ResetColors() override;
    void ApplySkinElement(const SkinElementValues& values, CSkinManager& manager) override;
    COLORREF GetRowBackground(bool odd) const { return odd ? m_backOdd : m_backEven; }
    COLORREF GetRowText(bool odd) const { return odd ? m_textOdd : m_textEven; }
    // A copy of the owner's images (the pane's bitmap 203).
    void SetImageList(HIMAGELIST images);
    void SetNotifyWindow(HWND window, UINT smsIcon, UINT chatIcon, UINT numberClick, UINT phoneToPhoneClick,
                         UINT contactRename, UINT groupRename, UINT contactDrop, UINT groupDrop);
    void ShowFilterBox(bool show);
    // Logged on the filter box is there to find a contact; logged off it is
    // emptied and hidden with the contacts.
    void SetLoggedOn(bool loggedOn) { ShowFilterBox(loggedOn); }
    // The texts the list shows of its own (the filter box's hint, the
    // most-used group's heading) in the active language.
    void ApplyLanguage();
    // While held, layout changes (scroll range, scroll bar, repaint) wait for
    // the release: a fill of many items then walks the rows once, not once
    // per item.
    void HoldLayout(bool hold);

    // --- hit tests of the item under a client point
    bool IsOverSmsIcon(int x, int y) const;
    bool IsOverChatIcon(int x, int y) const;
    bool IsOverNumberCallIcon(int x, int y, CString* number) const;
    bool IsOverPhoneToPhoneIcon(int x, int y, CString* number) const;
    bool IsDragging() const { return m_dragging; }

    // --- in-place rename
    void BeginRename();
    void EndRename(bool commit);

    // The three edits, for the owner's key handling.
    HWND FilterEdit() const { return m_filterEdit.GetSafeHwnd(); }
    HWND ValueEdit() const { return m_valueEdit.GetSafeHwnd(); }
    HWND LabelEdit() const { return m_labelEdit.GetSafeHwnd(); }
    HWND GroupEdit() const { return m_groupEdit.GetSafeHwnd(); }
    HWND ScrollBar() const { return m_scrollBar.GetSafeHwnd(); }

    // Forgets a cached display picture (a new one arrived for the user).
    void ForgetDisplayPicture(const CString& userName);

    BOOL PreTranslateMessage(MSG* msg) override;

    // Edits of the list: every message passes the list first.
    class CChildEdit : public CWnd
    {
    public:
        CContactListCtrl* owner = nullptr;

    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    };

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PreSubclassWindow() override;

    void OnLayoutChanged() override;
    void OnDataChanged(TItemData* data) override;
    void OnItemChanged(TItem* item) override;
    void OnRepaint() override;
    void OnItemState(TItem* item, bool wasExpanded, bool isExpanded, bool wasSelected,
                     bool isSelected) override;
    void OnScrolled(int delta) override;
    void OnFilterCleared() override;
    void OnEndRename(bool commit) override { EndRename(commit); }
    // A rename of the item or of one inside it ends unsent; a drag forgets it.
    void OnRemoving(TItem* item) override;
    void OnSortedWithRename(TItem* item) override { EnsureVisible(item); }
    CString MostUsedGroupTitle() const override;
    std::string SortKey(const CString& title) const override;

private:
    friend class CChildEdit;
    // Whether the point lies in the row's painted icon of that kind.
    bool IsOverIcon(int x, int y, CRect TPainted::*icon) const;
    // Whether the point lies in one of the open detail area's number
    // rectangles of that kind, and the number it stands for.
    bool IsOverNumberRect(int x, int y, CRect (TDetailRects::*rects)[kNumberCount], CString* number) const;
    // A selected row's colours, and a drop target's text, over the row's own.
    void MarkColours(const TItem* item, COLORREF* text, COLORREF* back) const;
    struct TLook
    {
        bool given = false;
        COLORREF back1 = 0, back2 = 0;
        bool text1Given = false, text2Given = false;
        COLORREF text1 = 0, text2 = 0;
        COLORREF selectedText = 0, selectedBack = 0;
        CString fontName;
        int fontSize = -1;
    };
    void MakeFonts();
    void InitControl();
    void LoadPictures();
    void PositionChildControls();
    void UpdateScrollBar();
    // The whole list to be painted again; its rows need no walk for it meanwhile.
    void InvalidateAll();
    void Paint(HDC target);
    bool DrawItems(int index, TItem* item, HDC dc, int& y, int& indent, const CRect& list);
    void DrawContact(int index, TItem* item, HDC dc, int y, int indent, const CRect& list);
    void DrawGroup(TItem* item, HDC dc, int y, int indent);
    void DrawPicture(HDC dc, int id, int x, int y);
    CGdiImage* DisplayPicture(const CString& userName);
    void SendToOwner(int which, WPARAM wParam, LPARAM lParam);
    TKeyRecord KeyOf(const TItem* item) const;

    // input
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(CPoint point);
    void OnRButtonDown(CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnVScroll(UINT code, int thumb);
    void OnMouseWheel(short delta);
    bool OnKeyDown(UINT key, bool fromFilter);
    void OnChar(UINT ch);
    void OnTimer(UINT_PTR id);
    bool OnSetCursor();
    void TrackDragOver(CPoint point);
    void UpdateDragCursor();
    void CreateDragCursor();
    void EndDrag();
    void StartAutoScroll(bool up, bool on);
    // Selects one item, marks it, opens its detail area and scrolls it in.
    void SelectOnly(TItem* item, bool openDetail);
    bool HandleEditMessage(CChildEdit* edit, UINT message, WPARAM wParam, LPARAM lParam);
    void MoveRenameEdits(int dy);

    CChildEdit m_filterEdit, m_valueEdit, m_labelEdit, m_groupEdit;
    CWnd m_scrollBar;
    TLook m_look;
    CString m_fontName;
    int m_fontSize = -1;
    CFont m_font, m_boldFont, m_linkFont;
    COLORREF m_textEven, m_textOdd, m_backEven, m_backOdd, m_highlightText, m_highlight;
    std::map<int, std::unique_ptr<CGdiImage>> m_pictures;
    std::map<CString, std::unique_ptr<CGdiImage>> m_displayPictures;
    HIMAGELIST m_numberKinds = nullptr;
    HIMAGELIST m_groupGlyphs = nullptr;
    HIMAGELIST m_ownerImages = nullptr;
    CSize m_ownerImageSize;
    HWND m_notify = nullptr;
    UINT m_messages[8] = {};
    int m_wheelLines = 3;
    bool m_trackingLeave = false;
    // input state
    CPoint m_mouseDown;
    bool m_buttonDown = false;
    bool m_dragging = false;
    bool m_layoutHeld = false;
    bool m_layoutPending = false;
    // the rows changed since the scroll bar was set; the whole list waits for its paint
    bool m_scrollBarStale = false;
    bool m_allInvalid = false;
    TItem* m_sourceGroup = nullptr;
    TItem* m_dropTarget = nullptr;
    bool m_anyDropHighlight = false;
    bool m_mouseInside = false;
    bool m_autoScrollUp = false;
    bool m_autoScrollDown = false;
    HCURSOR m_dragCursor = nullptr;
    CRect m_lastLabelRect, m_lastValueRect;
};
