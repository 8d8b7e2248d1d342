#pragma once
// The account dialogs' view of the application shell and of the main window,
// as the program hands them over: texts through the active language, the
// program's message boxes and password and e-mail rules; the window's sealed
// password, the registrations of this run and the current user name.
// GUI thread. Windows only.
#include "dialogs/account/AccountServices.h"

class CTalvaneDlg;

class CMainAccountShell final : public IAccountShell
{
public:
    CString LoadText(UINT id) override;
    int ShowMessage(HWND owner, const char* text, const char* caption, UINT type) override;
    bool ValidateNewPassword(const char* password, const char* retyped, CString& error) override;
    bool IsValidEmailAddress(const char* address) override;
};

class CMainAccountOwner final : public IAccountOwner
{
public:
    explicit CMainAccountOwner(CTalvaneDlg& window) : m_window(window) {}

    CString DecipherStoredPassword() override;
    void EncipherPasswordForStorage(CString& password) override;
    int GetRegistrationCount() override { return m_registrations; }
    void OnAccountRegistered() override;
    void SetCurrentUserName(const char* userName) override;
    // A log-on by hand starts the account afresh as a free trial: the SMS
    // limit holds until the new account's balance shows credit.
    void RaiseLogonFlag() override;
    // Kept by the window, which records the kernel's log-on events beside it
    // while the getting-started wizard runs.
    void SetLastConnectionEvent(int event) override;
    int LastConnectionEvent() override;

private:
    CTalvaneDlg& m_window;
    int m_registrations = 0;
};
