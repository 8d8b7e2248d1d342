/*
 * Builds the structures that the comctl32 messages expect from plain arguments, and unpacks the
 * answers into strings, rectangles, times and wrapper objects. The simpler calls are inline in the
 * header, and the methods here often end in one of those overloads. WM_DRAWITEM reaches a header,
 * list or tab object through OnChildNotify, goes through one shared helper and ends in that
 * object's virtual DrawItem. Texts of unknown length are read by another shared helper that
 * retries with a larger buffer. The tool tip methods share one routine for naming a tool, so that
 * adding, changing and deleting agree on its identity.
 */
#include "framework/CommonCtrls.h"

#include "framework/ImageList.h"

// These pair with the DECLARE_DYNAMIC lines in the class definitions. A new control class needs
// both, with its direct base as the second argument.
IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CStatusBarCtrl, CWnd)
IMPLEMENT_DYNAMIC(CAnimateCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CHotKeyCtrl, CWnd)

namespace {

// Takes a plain function pointer and an untyped self so that unrelated classes can share it; the
// captureless lambdas passed in restore the type and make the virtual call. TRUE means the message
// was a draw request and is finished, even when pResult is null.
BOOL DrawItemNotify(UINT message, LPARAM lParam, LRESULT* pResult, void (*draw)(void*, LPDRAWITEMSTRUCT),
                    void* self)
{
    if (message != WM_DRAWITEM)
        return FALSE;
    draw(self, reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (pResult)
        *pResult = TRUE;
    return TRUE;
}

// Text of a list item or tree item read through a growing buffer: the
// controls do not say how long a text is.
template <class Read> CString GrowingText(Read read)
{
    CString text;
    // The sizes run 256, 1024, 4096 and so on up to 1048576, where the loop ends whatever was
    // read, so a longer text is cut there.
    for (int size = 256;; size *= 4) {
        char* buffer = text.GetBuffer(size);
        // Gives a defined empty text when the read writes nothing, for example because the item
        // does not exist.
        buffer[0] = '\0';
        const int n = read(buffer, size + 1);
        text.ReleaseBuffer();
        // A completely filled buffer may hold a cut text, so only a shorter result is accepted. A
        // text of 300 characters gives 256 on the first pass, which is not below 256, and 300 on
        // the second, which is below 1024.
        if (n < size || size >= (1 << 20))
            return text;
    }
}

} // namespace

// --- CHeaderCtrl

CImageList* CHeaderCtrl::SetImageList(CImageList* pImageList)
{
    // A null pImageList detaches the current list. The result stands for the list that was set
    // before, not for the new one.
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(
        HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(pImageList ? pImageList->m_hImageList : nullptr))));
}

BOOL CHeaderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Draw requests stop here; other messages go on to the base class, so a derived class that
    // overrides this method should call it for what it does not handle.
    if (DrawItemNotify(
            message, lParam, pResult,
            [](void* self, LPDRAWITEMSTRUCT dis) { static_cast<CHeaderCtrl*>(self)->DrawItem(dis); }, this))
        return TRUE;
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

// --- CListCtrl

int CListCtrl::InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem)
{
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = const_cast<LPSTR>(lpszColumnHeading);
    column.fmt = nFormat;
    // -1 means that the caller gave no width. The mask bit then stays off and the control ignores
    // cx; nSubItem works the same way.
    if (nWidth != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    if (nSubItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return InsertColumn(nCol, &column);
}

int CListCtrl::InsertItem(int nItem, LPCSTR lpszItem)
{
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    // The structure serves both reading and writing and so has a non-const pointer; on insertion
    // the control only reads the text.
    item.pszText = const_cast<LPSTR>(lpszItem);
    // Returns the index the item really got, or -1 on failure. In a list with a sort style it can
    // differ from nItem.
    return InsertItem(&item);
}

int CListCtrl::InsertItem(int nItem, LPCSTR lpszItem, int nImage)
{
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = nItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    item.iImage = nImage;
    return InsertItem(&item);
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    // LVM_GETITEMTEXTA takes the row in wParam and returns the number of characters copied, which
    // is the count GrowingText needs to see whether the text was cut.
    return GrowingText([&](char* buffer, int size) {
        LVITEMA item{};
        item.iSubItem = nSubItem;
        item.pszText = buffer;
        item.cchTextMax = size;
        return static_cast<int>(
            SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
    });
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCSTR lpszText)
{
    LVITEMA item{};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPSTR>(lpszText);
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    // Zeroed first, so a failed GetItem gives 0; the caller cannot tell that from a stored 0.
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    GetItem(&item);
    return static_cast<DWORD_PTR>(item.lParam);
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData)
{
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    item.lParam = static_cast<LPARAM>(dwData);
    return SetItem(&item);
}

// Only the bits in nMask change. The message carries the row in wParam, and -1 there applies the
// change to every item.
BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    LVITEMA item{};
    item.state = nState;
    item.stateMask = nMask;
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

CImageList* CListCtrl::SetImageList(CImageList* pImageList, int nImageListType)
{
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
        SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType),
                    reinterpret_cast<LPARAM>(pImageList ? pImageList->m_hImageList : nullptr))));
}

CImageList* CListCtrl::GetImageList(int nImageList) const
{
    return CImageList::FromHandle(
        reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(nImageList))));
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const
{
    // the header's own object when one is bound, else a stand-in of the same layout
    return static_cast<CHeaderCtrl*>(FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER))));
}

BOOL CListCtrl::GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const
{
    // The message reads the wanted part (an LVIR_ code) from the left field and then overwrites
    // the rectangle, so lpRect must be a valid structure although its old contents do not matter.
    lpRect->left = static_cast<LONG>(nCode);
    return static_cast<BOOL>(
        SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect)));
}

BOOL CListCtrl::GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) const
{
    // The request travels inside the rectangle: the sub-item in top and the area code in left. A
    // local copy is used so that ref keeps its value when the call fails.
    RECT r{};
    r.top = iSubItem;
    r.left = nArea;
    BOOL ok = static_cast<BOOL>(
        SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(iItem), reinterpret_cast<LPARAM>(&r)));
    if (ok)
        ref = r;
    return ok;
}

int CListCtrl::HitTest(CPoint pt, UINT* pFlags) const
{
    LVHITTESTINFO info{};
    info.pt = pt;
    // The result is -1 when the point is on no item; the flags then tell where the point lies,
    // such as above or to the right of the client area.
    int item = HitTest(&info);
    if (pFlags)
        *pFlags = info.flags;
    return item;
}

BOOL CListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (DrawItemNotify(
            message, lParam, pResult,
            [](void* self, LPDRAWITEMSTRUCT dis) { static_cast<CListCtrl*>(self)->DrawItem(dis); }, this))
        return TRUE;
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

// --- CTreeCtrl

HTREEITEM CTreeCtrl::InsertItem(LPCSTR lpszItem, HTREEITEM hParent, HTREEITEM hInsertAfter)
{
    TVINSERTSTRUCTA tvis{};
    tvis.hParent = hParent;
    tvis.hInsertAfter = hInsertAfter;
    tvis.item.mask = TVIF_TEXT;
    tvis.item.pszText = const_cast<LPSTR>(lpszItem);
    return InsertItem(&tvis);
}

HTREEITEM CTreeCtrl::InsertItem(LPCSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent,
                                HTREEITEM hInsertAfter)
{
    TVINSERTSTRUCTA tvis{};
    tvis.hParent = hParent;
    tvis.hInsertAfter = hInsertAfter;
    tvis.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tvis.item.pszText = const_cast<LPSTR>(lpszItem);
    tvis.item.iImage = nImage;
    tvis.item.iSelectedImage = nSelectedImage;
    return InsertItem(&tvis);
}

CString CTreeCtrl::GetItemText(HTREEITEM hItem) const
{
    // TVM_GETITEMA reports only success, so the length is counted in the buffer. A failed read
    // returns 0, which ends the loop at once with an empty text.
    return GrowingText([&](char* buffer, int size) {
        TVITEMA item{};
        item.mask = TVIF_TEXT;
        item.hItem = hItem;
        item.pszText = buffer;
        item.cchTextMax = size;
        if (!GetItem(&item))
            return 0;
        return lstrlenA(buffer);
    });
}

BOOL CTreeCtrl::SetItemText(HTREEITEM hItem, LPCSTR lpszItem)
{
    TVITEMA item{};
    item.mask = TVIF_TEXT;
    item.hItem = hItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    return SetItem(&item);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const
{
    // As in the list control, zeroing makes an invalid item read as 0.
    TVITEMA item{};
    item.mask = TVIF_PARAM;
    item.hItem = hItem;
    GetItem(&item);
    return static_cast<DWORD_PTR>(item.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData)
{
    TVITEMA item{};
    item.mask = TVIF_PARAM;
    item.hItem = hItem;
    item.lParam = static_cast<LPARAM>(dwData);
    return SetItem(&item);
}

BOOL CTreeCtrl::SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask)
{
    TVITEMA item{};
    item.mask = TVIF_STATE;
    item.hItem = hItem;
    item.state = nState;
    item.stateMask = nStateMask;
    return SetItem(&item);
}

// The control expects the item handle at the very start of the rectangle it is to fill. On 64-bit
// Windows the handle covers both left and top, so neither field can carry anything else into the
// call.
BOOL CTreeCtrl::GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const
{
    *reinterpret_cast<HTREEITEM*>(lpRect) = hItem;
    return static_cast<BOOL>(
        SendMessage(TVM_GETITEMRECT, static_cast<WPARAM>(bTextOnly), reinterpret_cast<LPARAM>(lpRect)));
}

HTREEITEM CTreeCtrl::HitTest(CPoint pt, UINT* pFlags) const
{
    TVHITTESTINFO info{};
    info.pt = pt;
    auto item = reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    // The flags tell which part of the item was hit, such as the button, the icon or the label;
    // item is null when the point is on none.
    if (pFlags)
        *pFlags = info.flags;
    return item;
}

CImageList* CTreeCtrl::SetImageList(CImageList* pImageList, int nImageListType)
{
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
        SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType),
                    reinterpret_cast<LPARAM>(pImageList ? pImageList->m_hImageList : nullptr))));
}

// --- CTabCtrl

LONG CTabCtrl::InsertItem(int nItem, LPCSTR lpszItem, int nImage)
{
    TCITEMA item{};
    // A negative nImage leaves TCIF_IMAGE out, so the -1 stored in iImage is not looked at.
    item.mask = TCIF_TEXT | (nImage >= 0 ? TCIF_IMAGE : 0);
    item.pszText = const_cast<LPSTR>(lpszItem);
    item.iImage = nImage;
    return InsertItem(nItem, &item);
}

CImageList* CTabCtrl::SetImageList(CImageList* pImageList)
{
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(
        TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(pImageList ? pImageList->m_hImageList : nullptr))));
}

BOOL CTabCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (DrawItemNotify(
            message, lParam, pResult,
            [](void* self, LPDRAWITEMSTRUCT dis) { static_cast<CTabCtrl*>(self)->DrawItem(dis); }, this))
        return TRUE;
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

// --- CDateTimeCtrl

DWORD CDateTimeCtrl::GetTime(CTime& timeDest) const
{
    SYSTEMTIME st{};
    const DWORD result = GetTime(&st);
    // With GDT_NONE there is no date to convert, and timeDest keeps its earlier value; callers
    // must test the result before they use it.
    if (result == GDT_VALID)
        timeDest = CTime(st);
    return result;
}

BOOL CDateTimeCtrl::SetTime(LPSYSTEMTIME pTimeNew)
{
    return static_cast<BOOL>(
        SendMessage(DTM_SETSYSTEMTIME, pTimeNew ? GDT_VALID : GDT_NONE, reinterpret_cast<LPARAM>(pTimeNew)));
}

BOOL CDateTimeCtrl::SetTime(const CTime* pTimeNew)
{
    // The cast picks the SYSTEMTIME overload; a bare nullptr would fit both pointer overloads and
    // not compile.
    if (!pTimeNew)
        return SetTime(static_cast<LPSYSTEMTIME>(nullptr));
    SYSTEMTIME st{};
    // A time that cannot be converted leaves the control as it was.
    if (!pTimeNew->GetAsSystemTime(st))
        return FALSE;
    return SetTime(&st);
}

BOOL CDateTimeCtrl::SetRange(const CTime* pMinRange, const CTime* pMaxRange)
{
    // A bound is announced by its flag only after it was converted. For a null or unconvertible
    // bound the flag stays off, which tells the control that the zeroed slot holds no limit.
    SYSTEMTIME range[2]{};
    WPARAM flags = 0;
    if (pMinRange && pMinRange->GetAsSystemTime(range[0]))
        flags |= GDTR_MIN;
    if (pMaxRange && pMaxRange->GetAsSystemTime(range[1]))
        flags |= GDTR_MAX;
    return static_cast<BOOL>(SendMessage(DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(range)));
}

// --- CStatusBarCtrl

CString CStatusBarCtrl::GetText(int nPane, int* pType) const
{
    CString text;
    // One answer carries two values: the text length in the low word and the drawing type in the
    // high word. It must come first because SB_GETTEXTA takes no buffer size, so the buffer has to
    // be large enough beforehand.
    const LRESULT info = SendMessage(SB_GETTEXTLENGTHA, static_cast<WPARAM>(nPane));
    const int length = LOWORD(info);
    SendMessage(SB_GETTEXTA, static_cast<WPARAM>(nPane), reinterpret_cast<LPARAM>(text.GetBuffer(length)));
    text.ReleaseBuffer(length);
    if (pType)
        *pType = HIWORD(info);
    return text;
}

// --- CToolTipCtrl

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle)
{
    // The tool tip window class must be registered before a window of that class can be created.
    AfxInitCommonControls();
    return CWnd::CreateEx(WS_EX_TOOLWINDOW, TOOLTIPS_CLASSA, nullptr, WS_POPUP | dwStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, HwndOf(pParentWnd), nullptr);
}

// Builds the identity of a tool, which for the control is the pair of hwnd and uId. Adding,
// deleting, updating and querying must therefore be called with the same pWnd and nIDTool. With
// nIDTool 0 the window handle itself is the id and the parent is the owner; otherwise the window
// owns a tool with that number.
void CToolTipCtrl::FillInToolInfo(TTTOOLINFOA& ti, CWnd* pWnd, UINT_PTR nIDTool)
{
    ti = TTTOOLINFOA{};
    // the size comctl32 version 5 also accepts
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    HWND hWnd = HwndOf(pWnd);
    if (nIDTool == 0) {
        ti.hwnd = ::GetParent(hWnd);
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(hWnd);
    } else {
        ti.hwnd = hWnd;
        ti.uId = nIDTool;
    }
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool)
{
    TTTOOLINFOA ti;
    FillInToolInfo(ti, pWnd, nIDTool);
    // Without a rectangle the field stays zero. That suits a tool that is a whole window, since
    // the control ignores the rectangle there.
    if (lpRectTool)
        ti.rect = *lpRectTool;
    // The pointer may also be the special value LPSTR_TEXTCALLBACK, so it must be passed on and
    // not read here.
    ti.lpszText = const_cast<LPSTR>(lpszText);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool)
{
    TTTOOLINFOA ti;
    FillInToolInfo(ti, pWnd, nIDTool);
    SendMessage(TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool)
{
    TTTOOLINFOA ti;
    FillInToolInfo(ti, pWnd, nIDTool);
    ti.lpszText = const_cast<LPSTR>(lpszText);
    SendMessage(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
}

BOOL CToolTipCtrl::GetToolInfo(TTTOOLINFOA& ToolInfo, CWnd* pWnd, UINT_PTR nIDTool) const
{
    // Clears ToolInfo before the query, so nothing the caller stored in it reaches the control.
    FillInToolInfo(ToolInfo, pWnd, nIDTool);
    return static_cast<BOOL>(SendMessage(TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&ToolInfo)));
}
