#pragma once
// CAboutDlg: the about box, a borderless window shaped like the splash
// picture (the active skin's "Splash.bmp", else the program's own) with the
// product version written on it. Only a click closes it, with a fade; Enter,
// Escape and the close command leave it open. Two words typed into it, each
// key within a second of the last, are a developer's checks: one opens the
// service's home page and tells the service it was found, the other (the
// product's name and "mail") sends a test report with the trace and log and
// beeps. Reports never carry the secrets the program holds.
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
    const CString& GetTypedKeys() const { return m_typed; }

    static constexpr UINT_PTR kForgetKeysTimer = 1;
    static constexpr UINT kForgetKeysMs = 1000;

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    afx_msg void OnTimer(UINT_PTR id);
    void OnOK() override {}     // only a click closes the about box
    void OnCancel() override {} // not Escape
    afx_msg void OnClose() {}
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void OnTypedKey(char key);

    CUniqueGdiObject m_picture;
    CString m_versionText;
    CString m_typed;
};
