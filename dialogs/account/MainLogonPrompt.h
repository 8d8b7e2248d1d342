#pragma once
// The log-on dialog behind the main window's prompt: the start-up installs
// one with the account links so a click on the logged-off window opens it.
// GUI thread. Windows only.
#include "dialogs/account/AccountServices.h"
#include "mainwnd/LogonPrompt.h"

class CLogonDlgPrompt : public IMainLogonPrompt
{
public:
    explicit CLogonDlgPrompt(const TAccountLinks& links) : m_links(links) {}

    bool RunLogonDialog(CWnd* parent, int page, CString& userName, CString& password) override;

private:
    TAccountLinks m_links;
};
