#pragma once
// CChildDlgNumpad: the main window's dial pad ("numpad"): twelve keys that
// play their tone, go into a connected call as DTMF and are appended to the
// main window's number box, all through the main window. It keeps no data.
// GUI thread only.
#include "framework/CommonCtrls.h"
#include "skin/SkinDialog.h"

class CSkinManager;
class IHistoryPanesHost;

class CChildDlgNumpad : public CSkinDialog
{
public:
    explicit CChildDlgNumpad(CWnd* parent = nullptr);
    ~CChildDlgNumpad() override;

    // Set by the main window before the window is created.
    void SetHost(IHistoryPanesHost* host) { m_host = host; }
    void LoadSkinImages(CSkinManager& manager);

    // The key of a button (1003 '0' ... 1012 '9', 1013 '*', 1014 '#'); 0 for
    // any other control.
    static char KeyOfControl(UINT id);
    // The tooltip string of a button; 0 for any other control.
    static unsigned ToolTipOfControl(UINT id);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    CToolTipCtrl& ToolTip() { return m_toolTip; }

protected:
    void OnOK() override {}     // a pane of the main window: Enter never ends it
    void OnCancel() override {} // nor does Escape
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    afx_msg void OnClose() {}
    DECLARE_MESSAGE_MAP()

private:
    void OnKeyButton(UINT id);

    IHistoryPanesHost* m_host = nullptr;
    CToolTipCtrl m_toolTip;
    // The tooltip control reads the shown text from here.
    CString m_toolTipText;
};
