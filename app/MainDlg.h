#pragma once
// CMainDlg: the program's framework main window, a dialog that is never seen.
// It carries the application icon, creates the visible main window and keeps
// itself hidden: the first showing (during start-up) is expected, every later
// one is undone and reported. Enter, Escape and closing never end it. Windows
// only; lives on the user-interface thread from start-up to the program's end.
#include "framework/Dialog.h"

class CMainDlg : public CDialog
{
public:
    CMainDlg();
    ~CMainDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override {}     // the hidden framework window lives until the program ends
    void OnCancel() override {} // Escape does not end it either

    // False when no main window is linked or it could not be created.
    bool HasMainWindow() const { return m_mainWindowCreated; }

protected:
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    static constexpr UINT_PTR kHideTimer = 1;
    static constexpr UINT kHideEveryMs = 10000;
    HICON m_hIcon = nullptr;
    bool m_mainWindowCreated = false;
};

// True once the hidden dialog has been shown (its one expected showing).
bool WasHiddenDialogShown();
