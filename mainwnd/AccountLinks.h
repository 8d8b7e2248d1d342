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
    // The log-on the dialog starts is a free trial's until the balance shows credit.
    void RaiseLogonFlag() override;
    // The window keeps it too: the getting-started wizard polls it there.
    void SetLastConnectionEvent(int event) override;

    bool LogonRaised() const { return m_logonRaised; }
    int LastConnectionEvent() const { return m_lastConnectionEvent; }

private:
    CTalvaneDlg& m_window;
    int m_registrations = 0;
    bool m_logonRaised = false;
    int m_lastConnectionEvent = 0;
};
