#pragma once
// The log-on dialog as the main window sees it. The account dialogs stand
// above the main window, so the start-up installs the real one; until then
// a click on the logged-off window has nothing to open. GUI thread. Windows only.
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
