#pragma once
// The log-on dialog as the main window sees it: the account dialogs' log-on
// dialog (CLogonDlgPrompt), installed by the program's start-up with the
// account links; tests put a double in its place. With none installed a
// click on the logged-off window opens nothing. GUI thread. Windows only.
#include "dialogs/account/AccountServices.h"
#include "framework/String.h"

class CWnd;

class IMainLogonPrompt
{
public:
    // Runs the dialog modally over the window on the given page with the
    // user name filled in; the dialog starts the log-on itself. True on OK,
    // with the user name and password the user gave.
    virtual bool RunLogonDialog(CWnd* parent, int page, CString& userName, CString& password) = 0;
    // The same on the existing-user page, the password given filled in too
    // (the dialog shows it only where the account logs on automatically), and
    // with a task-bar button of its own when asked: the start's dialog is the
    // only window of the program the user sees then.
    virtual bool RunPresetLogonDialog(CWnd* parent, bool inTaskbar, CString& userName, CString& password)
    {
        (void)inTaskbar;
        return RunLogonDialog(parent, 0, userName, password);
    }

protected:
    ~IMainLogonPrompt() = default;
};

// The real prompt: CLogonDlgV2 on the links it is given.
class CLogonDlgPrompt : public IMainLogonPrompt
{
public:
    explicit CLogonDlgPrompt(const TAccountLinks& links) : m_links(links) {}

    bool RunLogonDialog(CWnd* parent, int page, CString& userName, CString& password) override;
    bool RunPresetLogonDialog(CWnd* parent, bool inTaskbar, CString& userName, CString& password) override;

private:
    bool Run(CWnd* parent, bool inTaskbar, int page, CString& userName, CString& password);

    TAccountLinks m_links;
};

void SetMainLogonPrompt(IMainLogonPrompt* prompt);
IMainLogonPrompt* GetMainLogonPrompt();
