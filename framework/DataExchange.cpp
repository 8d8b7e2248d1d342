/*
 * Moves values between a dialog's controls and program variables, in the direction given by
 * m_bSaveAndValidate, and checks what was typed. The value exchanges first ask CDataExchange for
 * the control's window, which also records it as the last control. A DDV_ check and a rejection
 * refer to that record, so a check belongs right after the exchange of its own control. Bad input
 * leaves through Reject and Fail as an exception, so the code after a rejection does not run and
 * needs no return.
 */
#include "framework/DataExchange.h"

#include "framework/ResourceException.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"

#include <commctrl.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
{
}

// Looks the control up by id and makes it the one that Fail will focus. When the id is missing,
// the exception leaves the previous record as it was.
HWND CDataExchange::PrepareCtrl(int nIDC)
{
    HWND hWnd = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    if (!hWnd)
        AfxThrowResourceException(); // the template lacks a control the code exchanges
    m_hWndLastControl = hWnd;
    // Cleared for each control, so that the edit flag of an earlier one cannot make Fail or
    // DDV_MaxChars send edit messages to a control of another kind.
    m_bEditLastControl = FALSE;
    return hWnd;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC)
{
    HWND hWnd = PrepareCtrl(nIDC);
    // Has to follow PrepareCtrl, which resets the flag.
    m_bEditLastControl = TRUE;
    return hWnd;
}

void CDataExchange::Fail()
{
    // When loading, nothing was typed that the user could correct, so the focus stays where it is
    // and the exchange is just ended.
    if (m_bSaveAndValidate && m_hWndLastControl) {
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl)
            ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    AfxThrowUserException();
}

void CDataExchange::Reject(LPCSTR text)
{
    // The box comes before Fail, which does not return. Without an application object the caption
    // is null and Windows supplies its default one.
    CWinApp* app = AfxGetApp();
    ::MessageBoxA(m_pDlgWnd->m_hWnd, text, app ? app->m_pszAppName : nullptr, MB_OK | MB_ICONEXCLAMATION);
    Fail();
}

// ---------------------------------------------------------------------------

namespace {

CString WindowText(HWND hWnd)
{
    CString text;
    // The length excludes the terminator, while GetWindowTextA counts it in the buffer size, hence
    // n + 1. GetBuffer(n) is relied on to have room for both.
    const int n = ::GetWindowTextLengthA(hWnd);
    ::GetWindowTextA(hWnd, text.GetBuffer(n), n + 1);
    text.ReleaseBuffer();
    return text;
}

// Whole text as a number: blanks around it allowed, nothing else.
template <class T> bool ParseInteger(const CString& text, T& out)
{
    const char* s = text;
    while (*s == ' ' || *s == '\t')
        ++s;
    // Empty or blank text is not taken as zero; it is rejected.
    if (!*s)
        return false;
    char* end = nullptr;
    // The conversion functions set errno on overflow but do not clear it on success, so an old
    // value would look like an error.
    errno = 0;
    bool ok;
    if constexpr (std::numeric_limits<T>::is_signed) {
        long long v = std::strtoll(s, &end, 10);
        // The text is read in the widest type and then compared with the range of T. For a 32-bit
        // int, "3000000000" converts without error but exceeds 2147483647, so ok is false. The
        // cast below still writes out, which a caller must ignore when the result is false.
        ok = errno == 0 && v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
        out = static_cast<T>(v);
    } else {
        // strtoull accepts a minus sign and negates in unsigned arithmetic:
        // "-18446744073709551615" would come out as 1 and pass the range check.
        if (*s == '-')
            return false;
        unsigned long long v = std::strtoull(s, &end, 10);
        ok = errno == 0 && v <= std::numeric_limits<T>::max();
        out = static_cast<T>(v);
    }
    // No digit was consumed, as with "abc".
    if (end == s)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // " 42 " stops at the blank after 42, which is skipped, and succeeds; "42x" stops at the x and
    // fails.
    return ok && *end == '\0';
}

// Shared body of the integer overloads of DDX_Text. The format must match T exactly, because the
// value passes through a variable argument list.
template <class T> void TextInteger(CDataExchange* pDX, int nIDC, T& value, LPCSTR format, LPCSTR complaint)
{
    HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        // Parsing goes into a local, so a rejected text leaves the caller's value unchanged.
        T parsed{};
        if (!ParseInteger(WindowText(hWnd), parsed))
            pDX->Reject(complaint);
        value = parsed;
    } else {
        CString text;
        text.Format(format, value);
        ::SetWindowTextA(hWnd, text);
    }
}

} // namespace

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // The exchange runs many times over a dialog's life, but a control can be bound once; later
    // passes stop here and do not change the last control.
    if (rControl.m_hWnd)
        return;
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (!rControl.SubclassWindow(hWnd))
        AfxThrowResourceException();
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = WindowText(hWnd);
    else
        ::SetWindowTextA(hWnd, value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    TextInteger(pDX, nIDC, value, "%d", "Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value)
{
    TextInteger(pDX, nIDC, value, "%u", "Please enter a positive integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, long& value)
{
    TextInteger(pDX, nIDC, value, "%ld", "Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, DWORD& value)
{
    TextInteger(pDX, nIDC, value, "%lu", "Please enter a positive integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value)
{
    HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        const CString text = WindowText(hWnd);
        const char* s = text;
        while (*s == ' ' || *s == '\t')
            ++s;
        char* end = nullptr;
        errno = 0;
        double parsed = std::strtod(s, &end);
        // A number out of range, such as 1e999, sets errno and is rejected like text that holds no
        // number.
        if (end == s || errno != 0)
            pDX->Reject("Please enter a number.");
        while (*end == ' ' || *end == '\t')
            ++end;
        if (*end)
            pDX->Reject("Please enter a number.");
        value = parsed;
    } else {
        CString text;
        // Fifteen significant digits hide binary rounding noise: the sum of 0.1 and 0.2 appears as
        // 0.3.
        text.Format("%.*g", 15, value);
        ::SetWindowTextA(hWnd, text);
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageA(hWnd, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(hWnd, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// Walks the sibling windows in z-order, which in a dialog is the order of the template, and
// numbers the radio buttons from 0.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& index)
{
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = -1;
    int i = 0;
    // the group runs from the first button to the next one that starts a group
    for (HWND button = hWnd; button; button = ::GetWindow(button, GW_HWNDNEXT)) {
        // The first button carries WS_GROUP itself, so it is exempt from the test that ends the
        // loop.
        if (button != hWnd && (::GetWindowLongPtrA(button, GWL_STYLE) & WS_GROUP))
            break;
        // Other controls inside the group, such as a label between two buttons, are passed over
        // without using up an index.
        if (!(::SendMessageA(button, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
            continue;
        if (pDX->m_bSaveAndValidate) {
            if (::SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED && index < 0)
                index = i;
        } else {
            ::SendMessageA(button, BM_SETCHECK, i == index ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++i;
    }
}

// No selection is -1 in both directions: CB_GETCURSEL returns CB_ERR, which is -1, and
// CB_SETCURSEL with -1 clears the selection.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageA(hWnd, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(hWnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        // the edit field, or for a drop list the selected item
        value = WindowText(hWnd);
    } else if (::SendMessageA(hWnd, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(value.GetString())) == CB_ERR) {
        ::SetWindowTextA(hWnd, value); // a drop list ignores it
    }
}

void DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND hWnd = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = WindowText(hWnd);
        return;
    }
    // The -1 starts the search at the first item. This message only finds the item, unlike
    // CB_SELECTSTRING, so the selection is set separately below.
    LRESULT i = ::SendMessageA(hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(value.GetString()));
    if (i == CB_ERR)
        ::SetWindowTextA(hWnd, value);
    else
        ::SendMessageA(hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

// When saving, the length of the value is tested; when loading, the limit is handed to the edit
// control so that longer text cannot be typed. Combo boxes are prepared without the edit flag and
// get no such limit.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars)
{
    if (pDX->m_bSaveAndValidate) {
        if (value.GetLength() > nChars) {
            CString text;
            text.Format("Enter no more than %d characters.", nChars);
            pDX->Reject(text);
        }
    } else if (pDX->m_hWndLastControl && pDX->m_bEditLastControl) {
        ::SendMessageA(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal)
{
    // Both bounds are allowed values: with 1 and 10, the numbers 1 and 10 pass while 0 and 11 are
    // rejected.
    if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal)) {
        CString text;
        text.Format("Please enter an integer between %d and %d.", minVal, maxVal);
        pDX->Reject(text);
    }
}
