#pragma once
// CDialog: a dialog from a template (a resource of the program, or one built
// in memory), modal or modeless.
//
// Modal (DoModal): the owner is disabled, the dialog is created, and the
// framework's own loop runs until EndDialog: every message passes the
// PreTranslateMessage chain (the dialog's own keyboard handling comes from
// there), and WM_KICKIDLE reaches the dialog whenever the queue is empty.
// Modeless (Create): the dialog lives until DestroyWindow; the thread's loop
// gives it the keyboard through PreTranslateMessage.
//
// OnInitDialog (the base version loads the members into the controls with
// UpdateData(FALSE)); IDOK runs OnOK (UpdateData(TRUE), and EndDialog(IDOK)
// only when the input passed its checks); IDCANCEL, Escape and WM_CLOSE run
// OnCancel (EndDialog(IDCANCEL)).

#include "framework/Wnd.h"

class CDialog : public CWnd
{
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr);

    // Modeless.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    BOOL Create(LPCSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    BOOL CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd = nullptr);

    // The code given to EndDialog; -1 when the dialog could not be made.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void NextDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, FALSE); }
    void PrevDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 1, FALSE); }
    void GotoDlgCtrl(CWnd* pWndCtrl)
    {
        ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(HwndOf(pWndCtrl)), TRUE);
    }
    void SetDefID(UINT nID) { ::SendMessageA(m_hWnd, DM_SETDEFID, nID, 0); }
    DWORD GetDefID() const { return static_cast<DWORD>(::SendMessageA(m_hWnd, DM_GETDEFID, 0, 0)); }
    void MapDialogRect(LPRECT lpRect) const { ::MapDialogRect(m_hWnd, lpRect); }

    LPCSTR m_lpszTemplateName = nullptr;
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;
    LPCDLGTEMPLATE m_lpDialogTemplate = nullptr;

protected:
    afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);
    // Creates the window from the template, bound to this object.
    BOOL CreateDlgIndirect(LPCDLGTEMPLATE lpDialogTemplate, HWND hWndParent, HINSTANCE hInst);
    // The owner of a modal dialog.
    HWND PreModal();

    DECLARE_MESSAGE_MAP()

private:
    LPCDLGTEMPLATE FindTemplate(LPCSTR name) const;
    LPCDLGTEMPLATE m_creatingTemplate = nullptr;
};

// The dialog procedure of framework dialogs: everything is handled by the
// window procedure in front of it.
INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
