/*
 * Gives typed methods to windows whose items, colours and positions live in the control itself;
 * the classes here add no data members, so two calls can only influence each other through the
 * window. A window must therefore exist, usually through Create, before the other methods mean
 * anything. Arguments are packed into the two message parameters and the result is cast back, so
 * failure shows as the control reports it: 0, -1 or a null handle. Structure methods work on the
 * caller's memory during the call, and their mask fields choose what is read or written. Calls
 * that need more preparation are only declared here.
 */
#pragma once
// Thin wrappers of the common controls (comctl32; version 6 when the program
// carries the manifest): CListCtrl, CHeaderCtrl, CTreeCtrl, CTabCtrl,
// CDateTimeCtrl, CSliderCtrl, CProgressCtrl, CStatusBarCtrl, CAnimateCtrl,
// CToolTipCtrl, CHotKeyCtrl. As with the standard controls, each call sends
// the control's message; owner-drawn lists, headers and tabs are painted by
// the object's virtual DrawItem.

#include "framework/Time.h"
#include "framework/Wnd.h"

#include <commctrl.h>

// Pointers are enough here; code that looks inside an image list needs its full header.
class CImageList;

// The row of column headings. A list in report view contains one of its own, which
// CListCtrl::GetHeaderCtrl returns. Item positions count from 0.
class CHeaderCtrl : public CWnd
{
    DECLARE_DYNAMIC(CHeaderCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(WC_HEADERA, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
    // The caller sets mask to the fields it wants. To get the text, pszText and cchTextMax must
    // also describe a buffer.
    BOOL GetItem(int nPos, HDITEMA* pHeaderItem) const
    {
        return static_cast<BOOL>(
            SendMessage(HDM_GETITEMA, static_cast<WPARAM>(nPos), reinterpret_cast<LPARAM>(pHeaderItem)));
    }
    BOOL SetItem(int nPos, HDITEMA* pHeaderItem)
    {
        return static_cast<BOOL>(
            SendMessage(HDM_SETITEMA, static_cast<WPARAM>(nPos), reinterpret_cast<LPARAM>(pHeaderItem)));
    }
    // Returns the index of the new item or -1. A position beyond the last item appends.
    int InsertItem(int nPos, HDITEMA* phdi)
    {
        return static_cast<int>(
            SendMessage(HDM_INSERTITEMA, static_cast<WPARAM>(nPos), reinterpret_cast<LPARAM>(phdi)));
    }
    BOOL DeleteItem(int nPos)
    {
        return static_cast<BOOL>(SendMessage(HDM_DELETEITEM, static_cast<WPARAM>(nPos)));
    }
    BOOL GetItemRect(int nIndex, LPRECT lpRect) const
    {
        return static_cast<BOOL>(
            SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect)));
    }
    // The structure holds two pointers that the caller must supply: prc with the rectangle
    // available, and pwpos, which receives the place and size the header should take in it. The
    // header does not move by itself; the caller applies the result.
    BOOL Layout(HDLAYOUT* pHeaderLayout)
    {
        return static_cast<BOOL>(SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(pHeaderLayout)));
    }
    CImageList* SetImageList(CImageList* pImageList);

    // Called for WM_DRAWITEM through OnChildNotify. The empty body still counts as having painted,
    // so a header with owner-drawn items shows nothing for them until a derived class overrides
    // this.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// Rows are items and columns are sub-items, both counted from 0, with sub-item 0 being the item
// itself. Row indexes shift on insertion, deletion and sorting, so a lasting link to program data
// belongs in SetItemData.
class CListCtrl : public CWnd
{
    DECLARE_DYNAMIC(CListCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(WC_LISTVIEWA, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    // For an ordinary list this only reserves memory ahead of many insertions. With LVS_OWNERDATA
    // it sets the number of rows the list shows, and the owner supplies their contents.
    BOOL SetItemCount(int nItems)
    {
        return static_cast<BOOL>(SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(nItems)));
    }
    int InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    int InsertColumn(int nCol, const LVCOLUMNA* pColumn)
    {
        return static_cast<int>(
            SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
    }
    BOOL DeleteColumn(int nCol)
    {
        return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(nCol)));
    }
    BOOL GetColumn(int nCol, LVCOLUMNA* pColumn) const
    {
        return static_cast<BOOL>(
            SendMessage(LVM_GETCOLUMNA, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
    }
    BOOL SetColumn(int nCol, const LVCOLUMNA* pColumn)
    {
        return static_cast<BOOL>(
            SendMessage(LVM_SETCOLUMNA, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
    }
    int GetColumnWidth(int nCol) const
    {
        return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol)));
    }
    BOOL SetColumnWidth(int nCol, int cx)
    {
        // Only the low 16 bits of cx travel. The special widths LVSCW_AUTOSIZE (-1) and
        // LVSCW_AUTOSIZE_USEHEADER (-2) go out as 0xFFFF and 0xFFFE.
        return static_cast<BOOL>(
            SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), MAKELPARAM(cx, 0)));
    }
    int InsertItem(int nItem, LPCSTR lpszItem);
    int InsertItem(int nItem, LPCSTR lpszItem, int nImage);
    // Creates a row, so iSubItem must be 0; texts of further columns are added afterwards with
    // SetItemText.
    int InsertItem(const LVITEMA* pItem)
    {
        return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    BOOL DeleteItem(int nItem)
    {
        return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(nItem)));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    // iItem, iSubItem and mask are inputs and choose what is filled in.
    BOOL GetItem(LVITEMA* pItem) const
    {
        return static_cast<BOOL>(SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    BOOL SetItem(const LVITEMA* pItem)
    {
        return static_cast<BOOL>(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    CString GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemText(int nItem, int nSubItem, LPCSTR lpszText);
    DWORD_PTR GetItemData(int nItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR dwData);
    // Returns only the bits asked for. With LVIS_FOCUSED | LVIS_SELECTED (1 | 2) a result of 2
    // means selected without the focus.
    UINT GetItemState(int nItem, UINT nMask) const
    {
        return static_cast<UINT>(
            SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), static_cast<LPARAM>(nMask)));
    }
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    // The search starts after nItem, so -1 includes the first row. To walk the selected rows,
    // start with -1 and LVNI_SELECTED, pass each result back in and stop at -1.
    int GetNextItem(int nItem, int nFlags) const
    {
        return static_cast<int>(
            SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(nItem), MAKELPARAM(nFlags, 0)));
    }
    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    int GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }
    // The mark is the row from which a range selection extends; moving it selects nothing. The
    // earlier mark is returned, -1 if there was none.
    int SetSelectionMark(int iIndex)
    {
        return static_cast<int>(SendMessage(LVM_SETSELECTIONMARK, 0, iIndex));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    // The zero first parameter means no mask, so the whole set of extended styles is replaced. If
    // grid lines (0x01) are on and only full-row select (0x20) is passed, the grid lines go off;
    // to keep both, pass GetExtendedStyle() | 0x20. Returns the earlier set.
    DWORD SetExtendedStyle(DWORD dwNewStyle)
    {
        return static_cast<DWORD>(
            SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle)));
    }
    // nImageListType is an LVSIL_ value. The control destroys its image lists together with itself
    // unless it has the style LVS_SHAREIMAGELISTS, so a list shared with another control or
    // destroyed by the program needs that style.
    CImageList* SetImageList(CImageList* pImageList, int nImageListType);
    CImageList* GetImageList(int nImageList) const;
    CHeaderCtrl* GetHeaderCtrl() const;
    // nCode is an LVIR_ value: the whole row, the icon or the label.
    BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const;
    BOOL GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) const;
    int HitTest(CPoint pt, UINT* pFlags = nullptr) const;
    int HitTest(LVHITTESTINFO* pHitTestInfo) const
    {
        return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
    }
    // Unlike HitTest it also fills iSubItem, which tells the column under the point.
    int SubItemHitTest(LVHITTESTINFO* pInfo)
    {
        return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(pInfo)));
    }
    // With bPartialOK nonzero, a row that is partly in view is left where it is.
    BOOL EnsureVisible(int nItem, BOOL bPartialOK)
    {
        return static_cast<BOOL>(
            SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), MAKELPARAM(bPartialOK, 0)));
    }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
    // Counts only rows that fit completely in list and report view; in the icon views it is the
    // total number of items.
    int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
    // The amounts are relative to the current position; negative values scroll back and keep their
    // sign through the cast.
    BOOL Scroll(CSize size)
    {
        return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy));
    }
    // Only marks the rows for painting; they are drawn at the next WM_PAINT. Both ends are
    // included.
    BOOL RedrawItems(int nFirst, int nLast)
    {
        return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(nFirst), nLast));
    }
    BOOL Update(int nItem) { return static_cast<BOOL>(SendMessage(LVM_UPDATE, static_cast<WPARAM>(nItem))); }
    // The callback receives the item data of two rows, as set by SetItemData, not their indexes,
    // and dwData as its third argument. Rows without distinct data cannot be told apart. Indexes
    // held by the caller are out of date afterwards.
    BOOL SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData)
    {
        return static_cast<BOOL>(
            SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(dwData), reinterpret_cast<LPARAM>(pfnCompare)));
    }
    // The search begins after nStart, so the default -1 covers the list from its first row.
    // Returns -1 when nothing matches.
    int FindItem(LVFINDINFOA* pFindInfo, int nStart = -1) const
    {
        return static_cast<int>(
            SendMessage(LVM_FINDITEMA, static_cast<WPARAM>(nStart), reinterpret_cast<LPARAM>(pFindInfo)));
    }
    // Measures the bare text in the control's font. A column needs some extra width on top, or the
    // text is shortened.
    int GetStringWidth(LPCSTR lpsz) const
    {
        return static_cast<int>(SendMessage(LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(lpsz)));
    }
    COLORREF GetBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
    BOOL SetBkColor(COLORREF cr)
    {
        return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(cr)));
    }
    COLORREF GetTextColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTCOLOR)); }
    BOOL SetTextColor(COLORREF cr)
    {
        return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(cr)));
    }
    COLORREF GetTextBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTBKCOLOR)); }
    // CLR_NONE makes the text background transparent, which is needed for a picture or the list's
    // own background to show through.
    BOOL SetTextBkColor(COLORREF cr)
    {
        return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(cr)));
    }

    // Used for lists with LVS_OWNERDRAWFIXED, once per row, so an override paints the columns
    // itself. This body paints nothing.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// Items are named by handles, which stay valid while other items come and go but must not be used
// after their own item, or an ancestor of it, has been deleted. A null handle means no item.
class CTreeCtrl : public CWnd
{
    DECLARE_DYNAMIC(CTreeCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(WC_TREEVIEWA, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // Returns null on failure. The item's mask decides which of its fields are taken over.
    HTREEITEM InsertItem(LPTVINSERTSTRUCTA lpInsertStruct)
    {
        return reinterpret_cast<HTREEITEM>(
            SendMessage(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(lpInsertStruct)));
    }
    // With the defaults the item becomes the last one at the top level. TVI_SORT as hInsertAfter
    // places it alphabetically instead.
    HTREEITEM InsertItem(LPCSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST);
    HTREEITEM InsertItem(LPCSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                         HTREEITEM hInsertAfter = TVI_LAST);
    // Deletes the whole branch below the item too, which is why DeleteAllItems can simply pass
    // TVI_ROOT.
    BOOL DeleteItem(HTREEITEM hItem)
    {
        return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(hItem)));
    }
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
    // The basis of the navigation methods that follow; nCode gives the direction. TVGN_ROOT and
    // TVGN_CARET need no starting item, so those callers pass null.
    HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const
    {
        return reinterpret_cast<HTREEITEM>(
            SendMessage(TVM_GETNEXTITEM, nCode, reinterpret_cast<LPARAM>(hItem)));
    }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    // Looks for a real child, not at the item's cChildren field. An item that shows an expand
    // button but is filled only on demand gives FALSE until its first child is inserted.
    BOOL ItemHasChildren(HTREEITEM hItem) const { return GetChildItem(hItem) != nullptr; }
    BOOL GetItem(TVITEMA* pItem) const
    {
        return static_cast<BOOL>(SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    BOOL SetItem(TVITEMA* pItem)
    {
        return static_cast<BOOL>(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    CString GetItemText(HTREEITEM hItem) const;
    BOOL SetItemText(HTREEITEM hItem, LPCSTR lpszItem);
    DWORD_PTR GetItemData(HTREEITEM hItem) const;
    BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData);
    UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const
    {
        return static_cast<UINT>(
            SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(hItem), static_cast<LPARAM>(nStateMask)));
    }
    BOOL SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask);
    // Bits 12 to 15 of the state hold the number of the state image, 1 for an empty box and 2 for
    // a ticked one. 0x2000 >> 12 is 2, less 1 gives 1, so TRUE; 0x1000 gives 0, so FALSE.
    // Meaningful only for items that have a check box, as with TVS_CHECKBOXES.
    BOOL GetCheck(HTREEITEM hItem) const
    {
        return ((GetItemState(hItem, TVIS_STATEIMAGEMASK) >> 12) - 1) != 0;
    }
    BOOL SetCheck(HTREEITEM hItem, BOOL fCheck = TRUE)
    {
        // Image 2 becomes 0x2000 and image 1 becomes 0x1000. The mask limits the change to the
        // image bits, so selection and expansion stay as they are.
        return SetItemState(hItem, INDEXTOSTATEIMAGEMASK(fCheck ? 2 : 1), TVIS_STATEIMAGEMASK);
    }
    // nCode is a TVE_ value. TVE_COLLAPSE together with TVE_COLLAPSERESET also deletes the
    // children.
    BOOL Expand(HTREEITEM hItem, UINT nCode)
    {
        return static_cast<BOOL>(SendMessage(TVM_EXPAND, nCode, reinterpret_cast<LPARAM>(hItem)));
    }
    // Null clears the selection. The parent gets the same selection notifications as for a click,
    // so a handler that calls this can be entered again.
    BOOL SelectItem(HTREEITEM hItem)
    {
        return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hItem)));
    }
    // May open parent items as well as scroll. Do not read the result as success: it is nonzero
    // only if the tree scrolled without opening anything.
    BOOL EnsureVisible(HTREEITEM hItem)
    {
        return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(hItem)));
    }
    // Sorts the direct children by their text and leaves deeper levels alone.
    BOOL SortChildren(HTREEITEM hItem)
    {
        return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(hItem)));
    }
    // FALSE when the item is not visible, for example below a collapsed parent. lpRect is written
    // to before the call, so its contents are lost even then.
    BOOL GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const;
    HTREEITEM HitTest(CPoint pt, UINT* pFlags = nullptr) const;
    // The tree does not destroy its image lists; the program must keep them alive while they are
    // in use and free them afterwards.
    CImageList* SetImageList(CImageList* pImageList, int nImageListType);
};

// Draws only the tabs and the frame. The pages are windows of the owner, which shows and hides
// them when TCN_SELCHANGE arrives.
class CTabCtrl : public CWnd
{
    DECLARE_DYNAMIC(CTabCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(WC_TABCONTROLA, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    LONG InsertItem(int nItem, LPCSTR lpszItem, int nImage = -1);
    LONG InsertItem(int nItem, TCITEMA* pTabCtrlItem)
    {
        return static_cast<LONG>(
            SendMessage(TCM_INSERTITEMA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
    }
    BOOL DeleteItem(int nItem)
    {
        return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(nItem)));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
    int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    // Sends no TCN_SELCHANGE, so the caller has to switch the page itself. Returns the earlier tab
    // or -1.
    int SetCurSel(int nItem)
    {
        return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(nItem)));
    }
    BOOL GetItem(int nItem, TCITEMA* pTabCtrlItem) const
    {
        return static_cast<BOOL>(
            SendMessage(TCM_GETITEMA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
    }
    BOOL SetItem(int nItem, TCITEMA* pTabCtrlItem)
    {
        return static_cast<BOOL>(
            SendMessage(TCM_SETITEMA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
    }
    BOOL GetItemRect(int nItem, LPRECT lpRect) const
    {
        return static_cast<BOOL>(
            SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect)));
    }
    // TRUE: the display area to the whole control; FALSE: the other way.
    void AdjustRect(BOOL bLarger, LPRECT lpRect)
    {
        // The rectangle is changed in place. To place a page, pass the control's own rectangle
        // with FALSE; what remains is the room below the tabs and inside the frame.
        SendMessage(TCM_ADJUSTRECT, static_cast<WPARAM>(bLarger), reinterpret_cast<LPARAM>(lpRect));
    }
    // pt is the input and flags is filled in; -1 means that no tab is there.
    int HitTest(TCHITTESTINFO* pHitTestInfo) const
    {
        return static_cast<int>(SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
    }
    int GetRowCount() const { return static_cast<int>(SendMessage(TCM_GETROWCOUNT)); }
    // As with the tree, the tab control leaves the image list for the program to destroy.
    CImageList* SetImageList(CImageList* pImageList);

    // Called for tabs with TCS_OWNERDRAWFIXED, with itemID as the tab index; without an override
    // their labels stay empty.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// The control itself deals in SYSTEMTIME; the CTime overloads convert on the way in and out.
class CDateTimeCtrl : public CWnd
{
    DECLARE_DYNAMIC(CDateTimeCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(DATETIMEPICK_CLASSA, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // GDT_VALID, or GDT_NONE when a DTS_SHOWNONE control is unchecked.
    DWORD GetTime(LPSYSTEMTIME pTimeDest) const
    {
        return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(pTimeDest)));
    }
    DWORD GetTime(CTime& timeDest) const;
    // Only this overload has a default, so SetTime() without an argument comes here.
    BOOL SetTime(LPSYSTEMTIME pTimeNew = nullptr); // null: unchecked (DTS_SHOWNONE)
    BOOL SetTime(const CTime* pTimeNew);
    // Null brings back the format that belongs to the control's style.
    BOOL SetFormat(LPCSTR pstrFormat)
    {
        return static_cast<BOOL>(SendMessage(DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>(pstrFormat)));
    }
    BOOL SetRange(const CTime* pMinRange, const CTime* pMaxRange);
    // iColor is an MCSC_ value naming a part of the drop-down calendar; the earlier colour is
    // returned.
    COLORREF SetMonthCalColor(int iColor, COLORREF ref)
    {
        return static_cast<COLORREF>(
            SendMessage(DTM_SETMCCOLOR, static_cast<WPARAM>(iColor), static_cast<LPARAM>(ref)));
    }
};

// Reports movement to its parent through WM_HSCROLL or WM_VSCROLL, like a scroll bar. Positions
// are in units of the range, not pixels.
class CSliderCtrl : public CWnd
{
    DECLARE_DYNAMIC(CSliderCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(TRACKBAR_CLASSA, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    // TRUE moves the thumb on screen at once. A position outside the range is pulled to the nearer
    // end, so set the range first.
    void SetPos(int nPos) { SendMessage(TBM_SETPOS, TRUE, nPos); }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    void GetRange(int& nMin, int& nMax) const
    {
        nMin = GetRangeMin();
        nMax = GetRangeMax();
    }
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE)
    {
        // The first message does not redraw, so the slider repaints at most once, after both ends
        // are known. Separate messages also carry full integers, where the combined TBM_SETRANGE
        // packs both ends into 16 bits each and would turn 100000 into 34464.
        SendMessage(TBM_SETRANGEMIN, FALSE, nMin);
        SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(bRedraw), nMax);
    }
    void SetRangeMin(int nMin, BOOL bRedraw = FALSE)
    {
        SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(bRedraw), nMin);
    }
    void SetRangeMax(int nMax, BOOL bRedraw = FALSE)
    {
        SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(bRedraw), nMax);
    }
    // Has an effect only with TBS_AUTOTICKS; a frequency of 10 marks every tenth unit.
    void SetTicFreq(int nFreq) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(nFreq)); }
    BOOL SetTic(int nTic) { return static_cast<BOOL>(SendMessage(TBM_SETTIC, 0, nTic)); }
    void ClearTics(BOOL bRedraw = FALSE) { SendMessage(TBM_CLEARTICS, static_cast<WPARAM>(bRedraw)); }
    UINT GetNumTics() const { return static_cast<UINT>(SendMessage(TBM_GETNUMTICS)); }
    // The page size is the step for Page Up, Page Down and clicks in the channel; the line size is
    // the step for the arrow keys. Both setters return the earlier value.
    int GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
    int SetPageSize(int nSize) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, nSize)); }
    int GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
    int SetLineSize(int nSize) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, nSize)); }
    void GetThumbRect(LPRECT lprc) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(lprc)); }
    void GetChannelRect(LPRECT lprc) const
    {
        SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(lprc));
    }
};

class CProgressCtrl : public CWnd
{
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(PROGRESS_CLASSA, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // Both limits share one parameter at 16 bits each, hence the short arguments; larger ranges
    // need SetRange32.
    void SetRange(short nLower, short nUpper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
    void SetRange32(int nLower, int nUpper)
    {
        SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper);
    }
    void GetRange(int& nLower, int& nUpper) const
    {
        PBRANGE range{};
        // Filling the structure gives both limits in full width; the return value would hold only
        // one of them and is ignored.
        SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        nLower = range.iLow;
        nUpper = range.iHigh;
    }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    // Returns the earlier position, as OffsetPos and StepIt do, not the new one.
    int SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
    int OffsetPos(int nPos) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(nPos))); }
    int SetStep(int nStep) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep))); }
    // Advances by the step from SetStep. Going past the upper limit starts the bar again from the
    // beginning, so pick steps that add up to the range.
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
    // Has no visible effect while the control is drawn with visual styles.
    COLORREF SetBarColor(COLORREF clrBar)
    {
        return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(clrBar)));
    }
    COLORREF SetBkColor(COLORREF clrNew)
    {
        return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, static_cast<LPARAM>(clrNew)));
    }
};

class CStatusBarCtrl : public CWnd
{
    DECLARE_DYNAMIC(CStatusBarCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(STATUSCLASSNAMEA, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // The values are right edges in client coordinates, not widths, and -1 reaches to the end of
    // the bar. {100, 250, -1} gives panes 100 and 150 wide and a last one with the rest.
    BOOL SetParts(int nParts, int* pWidths)
    {
        return static_cast<BOOL>(
            SendMessage(SB_SETPARTS, static_cast<WPARAM>(nParts), reinterpret_cast<LPARAM>(pWidths)));
    }
    // Returns the number of panes that exist, which can exceed nParts; nParts only limits how many
    // edges are copied to pParts.
    int GetParts(int nParts, int* pParts) const
    {
        return static_cast<int>(
            SendMessage(SB_GETPARTS, static_cast<WPARAM>(nParts), reinterpret_cast<LPARAM>(pParts)));
    }
    // The pane is in the low byte and the drawing type above it: pane 2 with SBT_POPOUT (0x0200)
    // is sent as 0x0202. With SBT_OWNERDRAW the pointer is not read as text but handed to the
    // owner when it paints.
    BOOL SetText(LPCSTR lpszText, int nPane, int nType)
    {
        return static_cast<BOOL>(
            SendMessage(SB_SETTEXTA, static_cast<WPARAM>(nPane | nType), reinterpret_cast<LPARAM>(lpszText)));
    }
    CString GetText(int nPane, int* pType = nullptr) const;
    BOOL GetRect(int nPane, LPRECT lpRect) const
    {
        return static_cast<BOOL>(
            SendMessage(SB_GETRECT, static_cast<WPARAM>(nPane), reinterpret_cast<LPARAM>(lpRect)));
    }
    // Takes effect only when the bar next handles WM_SIZE.
    void SetMinHeight(int nMin) { SendMessage(SB_SETMINHEIGHT, static_cast<WPARAM>(nMin)); }
    // Simple mode shows one single pane, addressed as SB_SIMPLEID. The texts of the normal panes
    // are kept and return with FALSE.
    void SetSimple(BOOL bSimple = TRUE) { SendMessage(SB_SIMPLE, static_cast<WPARAM>(bSimple)); }
    BOOL SetIcon(int nPane, HICON hIcon)
    {
        return static_cast<BOOL>(
            SendMessage(SB_SETICON, static_cast<WPARAM>(nPane), reinterpret_cast<LPARAM>(hIcon)));
    }
    // Needs a bar created with SBARS_TOOLTIPS, and the tip appears only where the pane's text is
    // cut off or the pane shows just an icon.
    void SetTipText(int nPane, LPCSTR pszTipText)
    {
        SendMessage(SB_SETTIPTEXTA, static_cast<WPARAM>(nPane), reinterpret_cast<LPARAM>(pszTipText));
    }
};

// Plays simple silent AVI clips: uncompressed or RLE8, with no sound.
class CAnimateCtrl : public CWnd
{
    DECLARE_DYNAMIC(CAnimateCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(ANIMATE_CLASSA, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    BOOL Open(LPCSTR lpszFileName)
    {
        return static_cast<BOOL>(SendMessage(ACM_OPENA, 0, reinterpret_cast<LPARAM>(lpszFileName)));
    }
    // An AVI resource of the program.
    BOOL Open(UINT nID)
    {
        // The module is passed along so that the control looks for the number among that module's
        // resources and not for a file.
        return static_cast<BOOL>(SendMessage(ACM_OPENA, reinterpret_cast<WPARAM>(AfxGetResourceHandle()),
                                             reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(nID))));
    }
    // Frames count from 0 and travel as 16 bits each. An nTo of -1 means the last frame, and an
    // nRep of -1 repeats until Stop.
    BOOL Play(UINT nFrom, UINT nTo, UINT nRep)
    {
        return static_cast<BOOL>(SendMessage(ACM_PLAY, nRep, MAKELPARAM(nFrom, nTo)));
    }
    BOOL Stop() { return static_cast<BOOL>(SendMessage(ACM_STOP)); }
    // Opening with a null name is how the control is told to unload its clip.
    BOOL Close() { return static_cast<BOOL>(SendMessage(ACM_OPENA)); }
    // Playing once from a frame to the same frame simply displays it.
    BOOL Seek(UINT nTo) { return static_cast<BOOL>(SendMessage(ACM_PLAY, 1, MAKELPARAM(nTo, nTo))); }
};

// A tool tip control. Tools are windows (nIDTool 0: the tool is the window
// itself, its parent receives TTN_NEEDTEXT) or rectangles of a window (the
// window receives it); text LPSTR_TEXTCALLBACK asks for it each time. The
// owner relays the mouse to it (RelayEvent) from PreTranslateMessage.
class CToolTipCtrl : public CWnd
{
    DECLARE_DYNAMIC(CToolTipCtrl)
public:
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    // The default text makes the control ask for it by notification. To change or remove the tool
    // later, pass the same pWnd and nIDTool.
    BOOL AddTool(CWnd* pWnd, LPCSTR lpszText = LPSTR_TEXTCALLBACKA, LPCRECT lpRectTool = nullptr,
                 UINT_PTR nIDTool = 0);
    void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
    void UpdateTipText(LPCSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
    BOOL GetToolInfo(TTTOOLINFOA& ToolInfo, CWnd* pWnd, UINT_PTR nIDTool = 0) const;
    // The caller fills in the whole structure, including cbSize, and the tool is found by its hwnd
    // and uId.
    void SetToolInfo(TTTOOLINFOA* pToolInfo)
    {
        SendMessage(TTM_SETTOOLINFOA, 0, reinterpret_cast<LPARAM>(pToolInfo));
    }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    void Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(bActivate)); }
    // Setting a width is also what allows several lines: longer text wraps, and line breaks in it
    // are honoured. Without one the tip stays on a single line.
    int SetMaxTipWidth(int iWidth) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, iWidth)); }
    void SetDelayTime(UINT nDelay)
    {
        // One number sets three delays: 500 gives 500 ms before the first tip, 100 ms (a fifth)
        // when moving to the next tool and 5000 ms (ten times) on display.
        SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, static_cast<LPARAM>(nDelay));
    }
    // dwDuration is not a time but a TTDT_ value choosing which delay to set; iTime holds the
    // milliseconds, of which only 16 bits travel.
    void SetDelayTime(DWORD dwDuration, int iTime)
    {
        SendMessage(TTM_SETDELAYTIME, dwDuration, MAKELPARAM(iTime, 0));
    }
    void SetTipBkColor(COLORREF clr) { SendMessage(TTM_SETTIPBKCOLOR, clr); }
    void SetTipTextColor(COLORREF clr) { SendMessage(TTM_SETTIPTEXTCOLOR, clr); }
    void Pop() { SendMessage(TTM_POP); }
    void Update() { SendMessage(TTM_UPDATE); }
    void RelayEvent(LPMSG lpMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(lpMsg)); }
    // For tips the program places itself: the tool needs TTF_TRACK, and the tip stays until it is
    // switched off here. TrackPosition moves it and takes screen coordinates.
    void TrackActivate(BOOL bActivate, TTTOOLINFOA* pToolInfo)
    {
        SendMessage(TTM_TRACKACTIVATE, static_cast<WPARAM>(bActivate), reinterpret_cast<LPARAM>(pToolInfo));
    }
    void TrackPosition(int xPos, int yPos) { SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(xPos, yPos)); }

private:
    static void FillInToolInfo(TTTOOLINFOA& ti, CWnd* pWnd, UINT_PTR nIDTool);
};

// A hot-key field; modifiers in its own form (HOTKEYF_SHIFT 1, HOTKEYF_CONTROL
// 2, HOTKEYF_ALT 4, HOTKEYF_EXT 8).
class CHotKeyCtrl : public CWnd
{
    DECLARE_DYNAMIC(CHotKeyCtrl)
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(HOTKEY_CLASSA, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // The key goes into the low byte and the modifiers into the high byte: K (0x4B) with Ctrl and
    // Alt (2 | 4) is sent as 0x064B. RegisterHotKey uses other bits, with Shift and Alt swapped,
    // so convert between the two.
    void SetHotKey(WORD wVirtualKeyCode, WORD wModifiers)
    {
        SendMessage(HKM_SETHOTKEY, MAKEWORD(wVirtualKeyCode, wModifiers));
    }
    DWORD GetHotKey() const { return static_cast<DWORD>(SendMessage(HKM_GETHOTKEY)); }
    void GetHotKey(WORD& wVirtualKeyCode, WORD& wModifiers) const
    {
        // Undoes the packing of SetHotKey: 0x064B gives key 0x4B and modifiers 6. Both are 0 when
        // the field is empty.
        const DWORD key = GetHotKey();
        wVirtualKeyCode = LOBYTE(LOWORD(key));
        wModifiers = HIBYTE(LOWORD(key));
    }
    // wInvalidComb lists the refused combinations as HKCOMB_ flags; when the user types one,
    // wModifiers is added. With HKCOMB_NONE refused and Ctrl and Alt as replacement, a plain K
    // becomes Ctrl+Alt+K.
    void SetRules(WORD wInvalidComb, WORD wModifiers)
    {
        SendMessage(HKM_SETRULES, wInvalidComb, MAKELPARAM(wModifiers, 0));
    }
};
