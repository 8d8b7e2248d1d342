#pragma once
// What the dial pad, SMS, call history and start panes ask of the main
// window, and through it of dialogs not built here (add contact, the
// verification wizard). The main window implements it; tests use a double.
// GUI thread only.
#include <windows.h>

#include <cstdint>

#include "framework/String.h"
#include "panes/HistoryRowText.h"

class CContactRecord;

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
    // None of the main window's own pop-ups is in the foreground.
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
    // The main window's message viewer with a background colour (system
    // colour index), a title and a text.
    virtual void ShowMessage(int colourIndex, const CString& title, const CString& text) = 0;
    // The tray pop-up, when it shows that history entry, is hidden.
    virtual void HideTrayPopupFor(int32_t entryId) = 0;
    // Opens a recording in the user's player.
    virtual void OpenRecording(const CString& path) = 0;
    // Asks a scheduled SMS of the history to be cancelled.
    virtual void CancelScheduledSms(int32_t entryId) = 0;
    // The user's data folder (recordings must lie below it).
    virtual CString UserDataFolder() = 0;

protected:
    ~IHistoryPanesHost() = default;
};
