#pragma once
// What the contacts pane calls on its neighbours: the main window (and the
// contact dialogs it opens), and the kernel. The main window implements the
// first; the second keeps the kernel's own names, so the program's form only
// forwards to CKernel and its stores. Tests give doubles of both.
//
// GUI thread only.
#include "framework/String.h"

#include <windows.h>

#include <cstdint>
#include <vector>

class CContactGroup;
class CContactGroupList;
class CContactList;
class CContactRecord;
class CMostUsedContacts;
struct TRate;

class IContactsPaneHost
{
public:
    virtual ~IContactsPaneHost() = default;

    // --- the main window
    // 1 sorts phone contacts and online users first.
    virtual int GetViewMode() = 0;
    virtual void ExcludeFromKeyHandling(HWND window) = 0;
    // True when the main window took the key.
    virtual bool HandleDialKey(const MSG& message) = 0;
    // None of the window's contact dialogs (search, modify, add, send
    // contacts) is in front: a pane that shows may take the keys.
    virtual bool IsOtherWindowInForeground() = 0;
    // The information box, refreshed.
    virtual void SetInfoComboText(const CString& text) = 0;
    virtual CString GetInfoComboText() = 0;
    // The outside-application interface (off with "novoipapi").
    virtual bool IsVoipApiEnabled() = 0;
    virtual void NotifyDialText(const CString& text) = 0;
    virtual void NotifyGroup(const CString& text) = 0;
    // Call kinds: 1 computer to computer, 2 telephone number, 3 through SIP.
    virtual void StartCall(int kind, const CString& target, bool phoneToPhone) = 0;
    virtual void OpenChatWindow(const CString& userName) = 0;
    // A peer-to-peer session to the contact (the command no menu offers).
    virtual void ReachContact(const CString& userName) = 0;
    virtual void OpenContact(const CString& userName) = 0;
    virtual void SetSmsRecipientsText(const CString& names, const CString& numbers, int contactType) = 0;
    virtual int GetUserCountry() = 0;
    virtual CString GetListSeparator() = 0;
    virtual bool HasCommandLineOption(const char* name) = 0;
    // The web configuration's switch for rate requests.
    virtual bool RequestChargeInfo() = 0;
    // The phone-to-phone number the profile keeps for the current user.
    virtual CString GetClickToCallNumber() = 0;
    virtual CString GetCurrentUserName() = 0;
    // The application's message box; the product name is the caption.
    virtual int MessageBox(const CString& text, UINT type) = 0;
    // A link that came from a contact: through the outside-link helper.
    virtual void OpenExternalLink(const CString& url) = 0;
    // The same with the user interface's language added to the address.
    virtual void OpenUrlWithLanguage(const CString& url) = 0;
    // A context menu in the active language, just before it is shown.
    virtual void TranslateMenu(HMENU menu) = 0;

    // --- dialogs of the contact subsystem, opened by the main window
    // The number-choice dialog; true with the chosen number on OK.
    virtual bool SelectNumber(const CString& prompt, const std::vector<CString>& numbers,
                              CString* chosen) = 0;
    virtual void ShowAddContactDialog(std::uint64_t groupMask) = 0;
    virtual void ShowModifyContactDialog(const CContactRecord& contact) = 0;
    // Shown only when the profile window is open and visible.
    virtual void UpdateOpenProfile(const CContactRecord& contact) = 0;
    virtual void ShowProfile(const CContactRecord& contact) = 0;
    virtual bool HasChatHistory(const CString& userName) = 0;
    virtual void ShowChatHistory(const CString& userName) = 0;
    virtual void OpenSendContacts(const CString& key) = 0;
    // Asks the recipient (the vCard dialog) and sends the contact's twelve
    // vCard texts as an SMS; nothing when the dialog is cancelled.
    virtual void SendContactAsVcard(const CString (&texts)[12]) = 0;
    // The speed-dial store and dialog: the slot of a contact ("" none), the
    // dialog (true on OK with the chosen slot), the slot's present holder.
    virtual CString FindSpeedDialSlot(const CString& key, int contactType) = 0;
    virtual bool ChooseSpeedDial(const CString& slot, const CString& name, const CString& key,
                                 int contactType, CString* chosen) = 0;
    virtual bool GetSpeedDialSlot(const CString& slot, CString* key, int* contactType) = 0;
    virtual void RemoveSpeedDialSlot(const CString& slot) = 0;
    virtual void RemoveSpeedDialEntry(const CString& key, int contactType) = 0;
    virtual void SetSpeedDialSlot(const CString& slot, const CString& key, int contactType) = 0;
};

class IContactsPaneKernel
{
public:
    virtual ~IContactsPaneKernel() = default;

    virtual CContactList& GetContactList() = 0;
    virtual CContactGroupList& GetContactGroupList() = 0;
    virtual CMostUsedContacts& GetMostUsedContacts() = 0;
    virtual bool IsLoggedOn() = 0;
    virtual void SendContactRequest10(const char* oldUserName, const CContactRecord& contact) = 0;
    virtual void MoveContactToGroup(const CContactRecord& contact) = 0;
    virtual void SendMessage25(const CContactGroup& group) = 0;
    virtual void DeleteContactGroup(std::uint32_t number) = 0;
    virtual bool AddContactGroup(HWND window, UINT message, uint16_t* transaction,
                                 const CContactGroup& group) = 0;
    virtual void DeleteContact(const char* userName, int32_t contactType) = 0;
    // Request 34 for the price of a call (kind 1 plain, 4 phone-to-phone).
    virtual bool SendProductInfoRequest(HWND window, UINT message, uint16_t* transaction, int kind,
                                        int country, const CString& callerId, const CString& destination,
                                        bool isContact, int timeoutMs) = 0;
    virtual bool CancelRequest(uint16_t transaction) = 0;
    // The per-user expanded-groups setting (GroupStatus/ExpandedGroups).
    virtual CString GetExpandedGroups() = 0;
    virtual bool SetExpandedGroups(const CString& text) = 0;

    // --- answers that arrive in lParam (heap messages the pane owns)
    // The rate answer: its message type, result and rates.
    virtual void ReadRateAnswer(LPARAM answer, int* messageType, int* result, TRate* rate) = 0;
    // The add-group answer: its result and the new group's id.
    virtual void ReadAddGroupAnswer(LPARAM answer, int* result, int* groupId) = 0;
    virtual void DeleteAnswer(LPARAM answer) = 0;
};
