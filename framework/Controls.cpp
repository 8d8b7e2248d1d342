/*
 * Implements the parts of the control wrappers that need more than one forwarded message. List and
 * combo boxes share one helper that asks for an item's length before fetching its text. The
 * OnChildNotify overrides take the owner-draw messages meant for a control, pass them to its
 * virtual DrawItem or MeasureItem, and leave other messages to CWnd.
 */
#include "framework/Controls.h"

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

namespace {

// Both message codes are parameters because list and combo boxes use different ones for the same
// two-step exchange. A missing item yields the empty string.
CString ItemText(HWND hWnd, UINT lenMessage, UINT textMessage, int nIndex)
{
    CString text;
    // The length excludes the terminating null: "abc" gives 3.
    const LRESULT n = ::SendMessageA(hWnd, lenMessage, static_cast<WPARAM>(nIndex), 0);
    if (n < 0)
        return text; // LB_ERR/CB_ERR: no such item
    ::SendMessageA(hWnd, textMessage, static_cast<WPARAM>(nIndex),
                   reinterpret_cast<LPARAM>(text.GetBuffer(static_cast<int>(n))));
    // Must follow the control's write, since it ends the direct access GetBuffer opened.
    text.ReleaseBuffer();
    return text;
}

} // namespace

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (pResult)
        *pResult = TRUE;
    return TRUE;
}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (pResult)
        *pResult = TRUE;
    return TRUE;
}

int CEdit::GetLine(int nIndex, LPSTR lpszBuffer, int nMaxLength) const
{
    // The size word written below takes two bytes, so a smaller buffer is refused before it is
    // touched.
    if (nMaxLength < 2)
        return 0;
    // the first word of the buffer tells the control its size
    *reinterpret_cast<WORD*>(lpszBuffer) = static_cast<WORD>(nMaxLength);
    // EM_GETLINE adds no terminating null; the returned count marks the end of the text.
    return static_cast<int>(
        SendMessage(EM_GETLINE, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszBuffer)));
}

void CListBox::GetText(int nIndex, CString& rString) const
{
    rString = ItemText(m_hWnd, LB_GETTEXTLEN, LB_GETTEXT, nIndex);
}

UINT CListBox::ItemFromPoint(CPoint pt, BOOL& bOutside) const
{
    const DWORD r = static_cast<DWORD>(SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y)));
    // The reply packs two values: 0x00010004 means index 4 with bOutside TRUE.
    bOutside = HIWORD(r) != 0;
    return LOWORD(r);
}

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    switch (message) {
    case WM_DRAWITEM:
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        break;
    case WM_MEASUREITEM:
        MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
        break;
    default:
        return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    }
    // Reached after either owner-draw case; pResult may be null.
    if (pResult)
        *pResult = TRUE;
    return TRUE;
}

void CComboBox::GetLBText(int nIndex, CString& rString) const
{
    rString = ItemText(m_hWnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, nIndex);
}

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    switch (message) {
    case WM_DRAWITEM:
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        break;
    case WM_MEASUREITEM:
        MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
        break;
    default:
        return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    }
    if (pResult)
        *pResult = TRUE;
    return TRUE;
}
