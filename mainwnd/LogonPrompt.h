#pragma once
// The log-on dialog as the main window sees it. The account dialogs stand
// above the main window, so the real one (CLogonDlgPrompt) is installed from
// above; with none installed a click on the logged-off window opens nothing.
// GUI thread. Windows only.
#include "framework/String.h"

class CWnd;

class IMainLogonPrompt
{
public:
    // Runs the dialog modally over the window on the given page with the
    // user name filled in; the dialog starts the log-on itself. True on OK,
    // with the user name and password the user gave.
    virtual bool RunLogonDialog(CWnd* parent, int page, CString& userName, CString& password) = 0;

protected:
    ~IMainLogonPrompt() = default;
};

void SetMainLogonPrompt(IMainLogonPrompt* prompt);
IMainLogonPrompt* GetMainLogonPrompt();
