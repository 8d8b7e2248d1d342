#pragma once
// What the dial pad, SMS, call history and start panes ask of the main
// window, and through it of dialogs not built here (add contact, the
// verification wizard). The main window implements it; tests use a double.
// GUI thread only.
#include <windows.h>

#include <cstdint>

#include "framework/String.h"
#include "panes/HistoryRowText.h"
#include "panes/SmsRules.h"
#include "panes/StartPageRules.h"

class CContactRecord;
class CMessageViewer;
struct TDateTime;

class IHistoryPanesHost : public IHistoryRowContext
{
public:
    // --- keys and views
    // A WM_KEYDOWN typed in a pane: true when the main window took it.
    virtual bool HandleDialKey(const MSG& message) = 0;
    // '0'..'9', '*', '#': DTMF into the connected call, then the key's tone.
    virtual void PressDialKey(char key) = 0;
    virtual void AppendToNumber(const CString& text) = 0;
    // 1050 start ... 1054 SMS, 1055 call history, 1056 active calls.
    virtual void SelectViewTab(int button) = 0;
    virtual int GetCurrentViewTab() = 0;
    // None of the window's contact dialogs (search, modify, add, send
    // contacts) is in front: a pane that shows may take the keys.
    virtual bool IsOtherWindowInForeground() = 0;
    virtual void TranslateMenu(HMENU menu) = 0;
    // A message box with the product name as caption (when none is given).
    virtual int MessageBox(HWND owner, const CString& text, const char* caption, UINT type) = 0;

    // --- contacts
    virtual bool FindContact(const CString& key, int type, CContactRecord* contact) = 0;
    // A number among the contacts with the user's own country: the key
    // (user name when asked, else the display name), type and whether a
    // second contact has it too.
    virtual bool FindContactByNumber(const CString& number, bool wantUserName, CString* key, int* type,
                                     bool* ambiguous) = 0;
    virtual void CallContact(const CContactRecord& contact) = 0;
    // Target kind 1 user name, 2 number.
    virtual void StartCall(int targetKind, const CString& target, bool phoneToPhone,
                           const CString& aSide) = 0;
    // The add-contact dialog prefilled (the offer flag decides its text:
    // 495 from the history, 733 from the SMS pane).
    virtual void ShowAddContactDialog(const CString& number, const CString& name, unsigned offerText) = 0;

    // --- call history
    // The clear-history question (remembered answer); true for Yes.
    virtual bool ConfirmClearHistory() = 0;
    virtual void ShowNewestHistoryEntry() = 0;
    // The main window's message viewer (made at its start), in which the pane
    // shows a message with its own background colour.
    virtual CMessageViewer* GetMessageViewer() { return nullptr; } // none made yet: ShowMessage instead
    // A message shown another way while there is no viewer: a background
    // colour (system colour index), a title and a text.
    virtual void ShowMessage(int colourIndex, const CString& title, const CString& text) = 0;
    // The tray pop-up, when it shows that history entry, is hidden.
    virtual void HideTrayPopupFor(int32_t entryId) = 0;
    // Opens a recording in the user's player.
    virtual void OpenRecording(const CString& path) = 0;
    // Asks a scheduled SMS of the history to be cancelled.
    virtual void CancelScheduledSms(int32_t entryId) = 0;
    // The user's data folder (recordings must lie below it).
    virtual CString UserDataFolder() = 0;

    // --- SMS
    // The user locale's list separator ("," when it gives none).
    virtual CString ListSeparator() = 0;
    // Connection-state changes come to the window as the message (wParam:
    // the new state, 3 logged on).
    virtual void RegisterConnectionListener(HWND window, UINT message, bool add) = 0;
    // The user's own profile record and country.
    virtual CContactRecord OwnProfile() = 0;
    virtual int OwnCountry() = 0;
    virtual CString GetCallerIdForSms() = 0;
    // True when the setting changed.
    virtual bool SetCallerIdForSms(const CString& callerId) = 0;
    virtual void SaveUserSettings() = 0;
    virtual bool AllowFreeTrialSms() = 0;
    virtual bool RequestChargeInfo() = 0;
    virtual bool IsAutoPhonebookEnabled() = 0;
    // The price of one SMS (product kind 6) from the user in the country:
    // the answer comes to the window as the message (wParam: transaction <<
    // 16 | 0 answer, 1 none).
    virtual bool SendPriceRequest(HWND window, UINT message, uint16_t* transaction, int country,
                                  const CString& callerId, const CString& destination,
                                  bool destinationIsContact) = 0;
    virtual void CancelRequest(uint16_t transaction) = 0;
    // Reads a kernel answer handed in lParam and frees it; false when there
    // was none.
    virtual bool TakeReply(LPARAM answer, int* type, int* result, TSmsPriceReply* price) = 0;
    virtual CString FormatAmount(int64_t millionths) = 0;
    // The contact picker in its SMS mode; its entries come to the window as
    // the message with a heap CString in lParam that the window deletes. The
    // add-contact dialog's results go to the window as addResultMessage.
    virtual void ShowSmsContactPicker(HWND window, UINT message, UINT addResultMessage) = 0;
    // An add-contact result forwarded to the SMS pane: the picker takes the
    // added contact's numbers, the main window tells the user and frees it.
    virtual void HandleAddContactResult(WPARAM wParam, LPARAM lParam) = 0;
    // One SMS per recipient (both lists joined by the separator); false when
    // none could be handed to the kernel.
    virtual bool SendSms(const CString& numbers, const CString& names, const CString& callerId,
                         const CString& text, const TDateTime* schedule) = 0;
    // The caller-ID verification wizard: 2 cancelled, 12325 finished without
    // a verified number, 12326 verified and stored.
    virtual int RunVerifyWizard(int mode, const CString& number, int kind, bool flag,
                                const CContactRecord* profile) = 0;
    // One SMS counted for the most-used destination, and its entry in the
    // contacts pane refreshed.
    virtual void CountSms(const CString& key, int country, int type) = 0;

    // --- start page
    // The main window's account state; the page counts it down itself.
    virtual TAccountState& AccountState() = 0;
    virtual void SetFreeDaysLabel(const CString& text) = 0;
    virtual bool BonusEnabled() = 0;
    virtual CString FormatCurrency(const CString& code, const CString& amount) = 0;
    virtual bool IsLoggedOn() = 0;
    // A fresh GUID in text form; false when none could be made.
    virtual bool CreateGuid(CString& guid) = 0;
    // Request 33 with the GUID (5000 ms, no retries): the answer comes to the
    // window as the message (wParam: transaction << 16 | error; lParam: the
    // answer, read and freed with TakeReply).
    virtual bool SendAutoLogonGuid(HWND window, UINT message, uint16_t* transaction, const CString& guid) = 0;
    virtual CString AutoLogonUrl() = 0;
    // The page in the browser with the active language, through the
    // outside-link check.
    virtual void OpenUrlWithLanguage(const CString& url) = 0;
    // Values of the user's "AutoLogon" key.
    virtual bool AutoLogonValueExists(const char* name) = 0;
    virtual void WriteAutoLogonValue(const char* name) = 0;
    virtual void Trace(const CString& line) = 0;

protected:
    ~IHistoryPanesHost() = default;
};
