#pragma once
// CAboutDlg: the about box, a borderless window shaped like the splash
// picture (the active skin's "Splash.bmp", else the program's own) with the
// product version written on it. Only a click closes it, with a fade; Enter,
// Escape and the close command leave it open.
// GUI thread. Windows only.
#include "framework/Dialog.h"
#include "framework/Handles.h"

class CAboutDlg : public CDialog
{
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
    ~CAboutDlg() override;
    const CString& GetVersionText() const { return m_versionText; }
    bool HasPicture() const { return static_cast<bool>(m_picture); }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}     // only a click closes the about box
    void OnCancel() override {} // not Escape
    afx_msg void OnClose() {}
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    CUniqueGdiObject m_picture;
    CString m_versionText;
};
