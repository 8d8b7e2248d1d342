#pragma once
// What the contact dialogs need of the layers around them, each as a narrow
// interface so the dialogs can run against a test double:
// - IContactKernel: the kernel's contact requests and the contact list.
//   Transaction answers come to the window as (transaction << 16 | event,
//   heap copy of the server's message or 0) which the receiver deletes
//   (KernelContactLink.h is the real one).
// - IContactShell: texts by id, message boxes, the number and address rules,
//   the outside-link helper.
// - IContactOwner: what the dialogs ask of the main window (its one-shot
//   hints, its country, its add-result handler, the profile card, calls).
// All calls come on the GUI thread. Windows only.
#include <windows.h>

#include <cstdint>

#include "dialogs/contacts/ContactDlgRules.h"
#include "framework/String.h"

class CContactRecord;
class CVoipSignalingMessageV2;
class CWnd;
struct IESearchInfoV2;

class IContactKernel
{
public:
    virtual bool IsLoggedOn() = 0;
    // Each false (nothing sent) unless logged on.
    virtual bool AddContact(HWND window, UINT message, uint16_t* transaction,
                            const CContactRecord& contact) = 0;
    virtual bool SendSearchRequest(HWND window, UINT message, uint16_t* transaction,
                                   const IESearchInfoV2& search) = 0;
    virtual bool IsRequestPending(uint16_t transaction) = 0;
    virtual bool CancelRequest(uint16_t transaction) = 0;
    // Request 10: the contact as changed, under the key it had.
    virtual void SendContactRequest10(const char* oldUserName, const CContactRecord& contact) = 0;
    // Type 0 tries a user contact, then a phone contact.
    virtual bool FindContact(const char* userName, int32_t type, CContactRecord* contact) = 0;
    // The contact list in key order.
    virtual bool GetFirstContact(CContactRecord* contact) = 0;
    virtual bool GetNextContact(CContactRecord* contact) = 0;
    // The own user name while logged on.
    virtual CString GetUserName() = 0;

protected:
    ~IContactKernel() = default;
};

class IContactShell
{
public:
    virtual CString LoadText(UINT id) = 0;
    // caption null: the product name.
    virtual int ShowMessage(HWND owner, const char* text, const char* caption, UINT type) = 0;
    virtual bool IsValidPhoneNumber(const char* number, int country, bool emptyAllowed) = 0;
    virtual bool IsValidEmailAddress(const char* address) = 0;
    virtual CString GetProductName() = 0;
    // The service's web site.
    virtual CString GetWebsiteUrl() = 0;
    // A link from outside: only what the outside-link helper allows opens.
    virtual bool OpenLink(const char* link) = 0;

    template <typename... Args> CString FormatText(UINT id, const Args&... args)
    {
        CString text;
        text.Format(LoadText(id), args...);
        return text;
    }

protected:
    ~IContactShell() = default;
};

class IContactOwner
{
public:
    // The first of the add-contact hints that is set, cleared as it is read.
    virtual EAddContactHint TakeAddContactHint() = 0;
    virtual int GetCurrentCountry() = 0;
    // The main window's add-result handler: reports the outcome and deletes
    // the payload.
    virtual void OnAddContactAnswer(WPARAM wParam, LPARAM lParam) = 0;
    // Asks for a greeting and sends the contact request; true when sent.
    virtual bool SendContactRequest(const CContactRecord& contact) = 0;
    // The contact-profile card with the contact (or the one it shows when
    // null), the Add-contact button when asked.
    virtual void ShowProfile(CWnd* owner, const CContactRecord* contact, bool offerAdd) = 0;
    virtual bool IsProfileVisible() = 0;
    // The import dialog offering to invite the owner of an address.
    virtual void InviteAddress(const CString& address) = 0;
    // A call to a number (call kind 2).
    virtual void StartCall(const CString& number) = 0;
    virtual void CallContact(const CContactRecord& contact) = 0;
    virtual CContactRecord GetOwnRecord() = 0;
    // Ends the contact-profile card when it is open.
    virtual void EndChildDialog() = 0;
    virtual void RequestDisplayPicture(const CString& userName) = 0;

protected:
    ~IContactOwner() = default;
};

// The three, handed to every contact dialog.
struct TContactLinks
{
    IContactKernel* kernel = nullptr;
    IContactShell* shell = nullptr;
    IContactOwner* owner = nullptr;
};

// The registered message the main window broadcasts when the session ends:
// the product name followed by "Session has been logged off".
UINT LoggedOffMessage(IContactShell& shell);

// The window's place kept under a name in the profile section
// "WindowPositions" (values name+"X", name+"Y"); Restore is false when none is
// kept or it would be off every monitor (the caller then centres).
void SaveDialogPosition(HWND window, const char* name);
bool RestoreDialogPosition(HWND window, const char* name);
