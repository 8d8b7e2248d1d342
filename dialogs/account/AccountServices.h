#pragma once
// What the account dialogs need of the layers around them, each as a narrow
// interface so the dialogs can run against a test double:
// - IAccountKernel: the kernel's account requests. Answers come back as a
//   window message to the result window with a heap copy of the server's
//   message that the receiver deletes (see KernelAccountLink.h for the real one).
// - IAccountShell: the application shell's program-wide helpers (texts by id,
//   message boxes, the password and e-mail rules).
// - IAccountOwner: the main window's account state (its kept password, the
//   registrations of this run, the current user name).
// All calls come on the GUI thread. Windows only.
#include <windows.h>

#include <cstdint>

#include "framework/String.h"
#include "signalling/DateTimeValues.h"

class CVoipSignalingMessageV2;
struct IEMailRequestV1;

class IAccountKernel
{
public:
    // Both wipe the password they were given.
    virtual void Logon(const char* userName, CString& password) = 0;
    virtual void Register(HWND window, UINT message, const char* userName, CString& password,
                          const char* email, const char* firstName, const char* middleName,
                          const char* lastName, const char* homePhone, const char* mobilePhone,
                          const char* city, const TDate& birthDate, int32_t gender, int32_t country) = 0;
    virtual void Logoff(int32_t reason, const char* text) = 0;
    // False when the kernel is not logged on (nothing was sent).
    virtual bool ChangePassword(HWND window, UINT message, CString& newPassword, CString& oldPassword) = 0;
    virtual void SendMailRequest(HWND window, UINT message, const IEMailRequestV1& request) = 0;
    virtual void CancelMailRequest() = 0;
    virtual void StartLogonOrRegister() = 0;
    // A transaction request: the answer comes as (transaction << 16 | 0, copy),
    // a time-out as (transaction << 16 | 1, 0). False when it was not sent.
    virtual bool SendRequest(HWND window, UINT message, uint16_t* transaction,
                             CVoipSignalingMessageV2& request, int32_t extraTimeoutMs, int32_t answers) = 0;
    virtual bool CancelRequest(uint16_t transaction) = 0;
    // Where newsletter requests go (the service's web configuration).
    virtual CString GetNewsletterEmail() = 0;

protected:
    ~IAccountKernel() = default;
};

class IAccountShell
{
public:
    virtual CString LoadText(UINT id) = 0;
    // caption null: the product name.
    virtual int ShowMessage(HWND owner, const char* text, const char* caption, UINT type) = 0;
    // False with the text to show when the new password is not acceptable.
    virtual bool ValidateNewPassword(const char* password, const char* retyped, CString& error) = 0;
    virtual bool IsValidEmailAddress(const char* address) = 0;

    template <typename... Args> CString FormatText(UINT id, const Args&... args)
    {
        CString text;
        text.Format(LoadText(id), args...);
        return text;
    }

protected:
    ~IAccountShell() = default;
};

class IAccountOwner
{
public:
    virtual CString DecipherStoredPassword() = 0;
    // Keeps the password enciphered in memory and wipes the given string.
    virtual void EncipherPasswordForStorage(CString& password) = 0;
    virtual int GetRegistrationCount() = 0;
    // A registration was accepted: count it, grey "Logon as New User..." and
    // raise the program's new-account flag.
    virtual void OnAccountRegistered() = 0;
    virtual void SetCurrentUserName(const char* userName) = 0;
    // Every explicit log-on raises it.
    virtual void RaiseLogonFlag() = 0;
    // What the getting-started wizard polls: 2 while a log-on it started runs,
    // then the kernel's last word on it (1 logged on, 17 refused).
    virtual void SetLastConnectionEvent(int event) = 0;
    virtual int LastConnectionEvent() = 0;

protected:
    ~IAccountOwner() = default;
};

// The three, handed to every account dialog.
struct TAccountLinks
{
    IAccountKernel* kernel = nullptr;
    IAccountShell* shell = nullptr;
    IAccountOwner* owner = nullptr;
};
