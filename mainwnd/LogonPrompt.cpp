#include "mainwnd/LogonPrompt.h"

#include "dialogs/account/LogonDlg.h"

namespace {
IMainLogonPrompt* g_prompt = nullptr;
}

void SetMainLogonPrompt(IMainLogonPrompt* prompt)
{
    g_prompt = prompt;
}

IMainLogonPrompt* GetMainLogonPrompt()
{
    return g_prompt;
}

bool CLogonDlgPrompt::RunLogonDialog(CWnd* parent, int page, CString& userName, CString& password)
{
    CLogonDlgV2 dlg(parent, false, m_links);
    dlg.m_userName = userName;
    dlg.SelectPage(page);
    const bool ok = dlg.DoModal() == IDOK;
    if (ok) {
        userName = dlg.m_userName;
        password = dlg.m_password;
    }
    SecureZeroMemory(dlg.m_password.GetBuffer(), dlg.m_password.GetLength());
    dlg.m_password.ReleaseBuffer(0);
    return ok;
}
