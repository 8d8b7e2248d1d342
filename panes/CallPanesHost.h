#pragma once
// What the active calls, direct call and dashboard panes ask of the rest of
// the program, in two narrow interfaces: ICallSessions, the kernel's view of
// the session slots, the contact list and the requests (the program gives the
// panes CKernelCallSessions, over the process-wide kernel), and
// ICallPanesHost, the main window's side (the main window implements it).
// Tests put doubles of their own in both places.
//
// GUI thread only; the kernel takes its own locks inside.
#include <windows.h>

#include <cstdint>

#include "framework/Rect.h"
#include "framework/String.h"
#include "panes/CallCardTexts.h"

class CGdiImage;
class CWnd;

class ICallSessions
{
public:
    virtual ~ICallSessions() = default;

    // --- the session slots (0..63)
    virtual bool GetCallOtherPartyId(int slot, int& id) = 0;
    virtual int GetSessionKind(int slot) = 0; // 1 call, 2 P2P session, 3 click-to-call
    virtual void GetClick2CallParties(int slot, CString& aSide, CString& bSide) = 0;
    virtual bool GetClick2CallEndCause(int slot, int& cause) = 0;
    virtual bool GetSessionEndCause(int slot, int& cause) = 0;
    virtual CString GetSessionStatusText(int slot) = 0;
    virtual bool GetSessionDurationText(int slot, CString& text) = 0;
    virtual bool GetSessionTimeText(int slot, CString& text, bool timeOnly) = 0;
    virtual bool GetSessionDetailText(int slot, CString& text) = 0;
    virtual bool GetSessionRateText(int slot, CString& text) = 0;
    virtual bool GetSessionPeerName(int slot, CString& name) = 0;
    virtual bool GetSessionOtherParty(int slot, CString& number, CString& name) = 0;
    virtual CString GetSessionDisplayText(int slot) = 0;
    virtual int GetSessionCallType(int slot) = 0;
    virtual bool IsSessionActive(int slot) = 0;
    virtual bool IsSessionHeld(int slot) = 0;
    virtual bool IsSessionConnected(int slot) = 0;
    virtual bool IsSessionRinging(int slot, int& direction) = 0;
    virtual bool IsSessionStarting(int slot, int& direction) = 0;
    virtual bool CallHasSubSession(int slot) = 0;
    // The call's media go unenciphered (a call to a SIP party).
    virtual bool IsSessionInClear(int slot) = 0;
    virtual int FindConnectedCall() = 0;
    virtual bool GetSessionAudioLevels(int slot, float levels[4]) = 0;
    virtual bool GetCallStatistics(int slot, TCallFigures& figures) = 0;
    // At most capacity values into buffer; their count.
    virtual bool GetCallVadData(int slot, float* buffer, int capacity, int& count) = 0;

    virtual void SetSessionOtherPartyName(int slot, const char* name) = 0;
    virtual void HoldSession(int slot, bool hold) = 0;
    virtual void EndSession(int slot, const char* text, int reason, int code) = 0;
    virtual void AddCallToConference(int slot) = 0;
    virtual void RemoveCallFromConference(int slot) = 0;

    // --- contacts and the own user
    virtual CString CurrentUserName() = 0;
    virtual bool IsLoggedOn() = 0;
    // The display name of the contact with that user name (any type).
    virtual bool FindContactDisplayName(const CString& userName, CString& displayName) = 0;
    virtual bool FindContactByNumber(const CString& number, int country, CString& key, int& type) = 0;
    virtual bool LoadDisplayPicture(const CString& userName, CGdiImage& image) = 0;

    // --- connection-state listeners and the charge request of a direct call
    virtual void RegisterListener(bool add, HWND window, UINT message) = 0;
    virtual bool RequestChargeInfoEnabled() = 0;
    virtual CString GetCallerIdForCalls() = 0;
    virtual bool SendChargeRequest(HWND window, UINT message, uint16_t* transaction, int country,
                                   const CString& ownNumber, const CString& destination, bool isContact) = 0;
    virtual void CancelRequest(uint16_t transaction) = 0;
    // Reads and releases a heap answer handed over in lParam.
    virtual void ReadChargeAnswer(LPARAM answer, TChargeAnswer* out) = 0;
    virtual void VoiceEngineVersion(int& major, int& minor) = 0;
};

class ICallPanesHost
{
public:
    virtual ~ICallPanesHost() = default;
    virtual void AnswerCall(int slot) = 0;
    virtual void ApplyVolumeSlider(int position) = 0;
    // True when the main window took the key.
    virtual bool HandleDialKey(MSG* message) = 0;
    // None of the window's contact dialogs (search, modify, add, send
    // contacts) is in front: a pane that shows may take the keys.
    virtual bool IsOtherWindowInForeground() = 0;
    virtual void ShowPaneContextMenu(CWnd* pane, CPoint screen) = 0;
    virtual int GetCountryCode() = 0;
    // The five numbers of the user's own record and whether each is flagged.
    virtual void GetOwnNumbers(CString numbers[5], bool flagged[5]) = 0;
    // A direct call (mode 2) to the destination; the main window asks for a
    // missing own number itself.
    virtual void StartDirectCall(const CString& destination) = 0;
    // The contact picker for a direct call; it answers the pane with message
    // (lParam a heap CString the pane deletes).
    virtual void ShowDirectCallPhonebook(HWND pane, UINT message) = 0;

    // --- the application's services
    virtual CString GetProfileString(const CString& section, const CString& entry) = 0;
    virtual void WriteProfileString(const CString& section, const CString& entry, const CString& value) = 0;
    virtual CString GetWebsiteUrl() = 0;
    virtual CString GetSiteUrl(int page) = 0;
    virtual int GetLanguageCode16() = 0;
    // Through the outside-link helper, with the language appended.
    virtual void OpenUrlWithLanguage(const CString& url) = 0;
    virtual int MessageBox(HWND owner, const CString& text, UINT type) = 0;
    virtual void TranslateMenu(HMENU menu, HWND owner) = 0;
    virtual void SaveWindowPosition(CWnd* window, const char* name) = 0;
    virtual bool RestoreWindowPosition(CWnd* window, const char* name) = 0;
};
