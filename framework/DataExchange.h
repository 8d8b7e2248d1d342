#pragma once
// Dialog data exchange: DoDataExchange calls one DDX_ function per control and
// value (and DDV_ functions to check what was read); UpdateData runs it in one
// of two directions:
// - loading (UpdateData(FALSE), also at the end of CDialog::OnInitDialog):
//   member values are written into the controls;
// - saving (UpdateData(TRUE), also in CDialog::OnOK): the controls are read
//   into the members and checked. On bad input the user is told in a message
//   box, the focus goes back to the control (its text selected), and the
//   exchange stops: UpdateData answers FALSE and OnOK keeps the dialog open.
//
// DDX_Control binds a member control object to the dialog's control (subclassing
// it) the first time it runs.

#include "framework/String.h"

#include <windows.h>

class CWnd;

class CDataExchange
{
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_hWndLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;

    // The control of that id, which later DDV_ checks refer to.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Tells the user nothing; puts the focus on the last control and ends the exchange.
    [[noreturn]] void Fail();
    // Tells the user the text, then fails.
    [[noreturn]] void Reject(LPCSTR text);
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Text(CDataExchange* pDX, int nIDC, long& value);
void DDX_Text(CDataExchange* pDX, int nIDC, DWORD& value);
void DDX_Text(CDataExchange* pDX, int nIDC, double& value);

// A check box or a three-state box: 0 unchecked, 1 checked, 2 indeterminate.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// A group of radio buttons from nIDC (which starts the group) to the next
// WS_GROUP: the index of the checked one, -1 for none.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& index);

// Combo box: the selected index; the text (loading selects the first item
// that begins with it, without regard to case, or puts it into the edit
// field; saving reads the edit field or the selected item); the exact item.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
void DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value);

// Checks of the value just exchanged (they act when saving; DDV_MaxChars also
// limits the edit control's length when loading).
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
