/*
 * Passes the account dialogs' requests on to the program's helpers and to the main window's areas.
 * The shell class keeps no state; the owner class works through the window it was given and itself
 * keeps just the count of registrations. The connection code lives in the log-on area, so it is
 * set and read there.
 */
#include "mainwnd/AccountLinks.h"

#include "app/ProblemReport.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "mainwnd/TalvaneDlg.h"

// From app/TextRules.h, whose date record would clash with the signalling
// one the account interfaces carry.
bool IsValidEmailAddress(const CString& address);

namespace {
// The process-wide name is taken by readers with a short wait of their own.
constexpr uint32_t kUserNameWaitMs = 100;
} // namespace

CString CMainAccountShell::LoadText(UINT id)
{
    return LoadTranslatedText(id);
}

int CMainAccountShell::ShowMessage(HWND owner, const char* text, const char* caption, UINT type)
{
    return AppMessageBox(owner, text, caption, type);
}

bool CMainAccountShell::ValidateNewPassword(const char* password, const char* retyped, CString& error)
{
    return ::ValidateNewPassword(password, retyped, error);
}

bool CMainAccountShell::IsValidEmailAddress(const char* address)
{
    return ::IsValidEmailAddress(CString(address));
}

CString CMainAccountOwner::DecipherStoredPassword()
{
    return m_window.DecipherStoredPassword();
}

// The caller's clear text is wiped after the window has had it and then cut to length 0, so the
// caller gets an empty string back.
void CMainAccountOwner::EncipherPasswordForStorage(CString& password)
{
    m_window.EncipherPasswordForStorage(password);
    SecureZeroMemory(password.GetBuffer(), password.GetLength());
    password.ReleaseBuffer(0);
}

void CMainAccountOwner::OnAccountRegistered()
{
    ++m_registrations;
    m_window.Commands().OnAccountRegistered();
}

void CMainAccountOwner::SetCurrentUserName(const char* userName)
{
    m_window.Settings().userName = userName;
    // The settings already hold the name, so they are right even when the process-wide name cannot
    // be taken within 100 ms.
    TrySetCurrentUserName(userName, kUserNameWaitMs);
}

void CMainAccountOwner::RaiseLogonFlag()
{
    m_window.Account().RestoreSmsLimit();
}

void CMainAccountOwner::SetLastConnectionEvent(int event)
{
    m_window.Logon().SetWizardConnectionCode(event);
}

int CMainAccountOwner::LastConnectionEvent()
{
    return m_window.Logon().WizardLogonResult().lastCode;
}
