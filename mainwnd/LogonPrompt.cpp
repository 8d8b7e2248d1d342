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
    password.Empty();
    return Run(parent, false, page, userName, password);
}

bool CLogonDlgPrompt::RunPresetLogonDialog(CWnd* parent, bool inTaskbar, CString& userName, CString& password)
{
    return Run(parent, inTaskbar, 0, userName, password);
}

bool CLogonDlgPrompt::Run(CWnd* parent, bool inTaskbar, int page, CString& userName, CString& password)
{
    CLogonDlgV2 dlg(parent, inTaskbar, m_links);
    dlg.m_userName = userName;
    dlg.m_password = password;
    SecureZeroMemory(password.GetBuffer(), password.GetLength());
    password.ReleaseBuffer(0);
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
