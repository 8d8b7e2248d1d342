#pragma once
// CSkypeImport: the client of the messenger's desktop interface. It reads the
// user's messenger friends with their online state and full names, the way
// that interface prescribes: a hidden window of its own on a worker thread,
// the registered messages "SkypeControlAPIDiscover" and
// "SkypeControlAPIAttach", and text commands and replies in WM_COPYDATA.
// The outcome goes to a window by SendNotifyMessage (wParam the EResult code,
// lParam a pointer to the result lines, which stay owned by this object and
// keep their content until the next Start).
//
// Only a window of the messenger's own program answers: the attach is taken
// when the answering window's process runs the program that the messenger's
// settings name (SkypePath); any other answer is ignored, and with nobody
// trusted the run ends as not online after the attach time-out. Stop waits
// for the worker with a bound.
//
// After a successful import the worker stays attached, and the friends can be
// sent an invitation text: as a chat message with a newer protocol (chat
// created, message sent, chat left) or as an instant message with an older
// one. When every invitation is sent the invitation receiver is told with
// SendNotifyMessage (wParam kInvitationsSent or resMessageSuccess). Windows only.
#include <windows.h>

#include <memory>
#include <vector>

#include "framework/String.h"

namespace skype_import {
struct TRun;
}

class CSkypeImport
{
public:
    enum EResult
    {
        resNone = 0,
        resSuccess = 1,
        resError = 2,
        resNotOnline = 3,
        resOldVersionOfSkype = 4,
        resSkypeNotInstalled = 5,
        resSkypeNotAvailForCurrentUser = 6,
        resReset = 7,
        resRefused = 8,
        resPending = 9,
        resStoppedByApplication = 10,
        resMessageSuccess = 11,
        resStopRequest = 12,
    };
    // The phases of a session, for traces and tests.
    enum EMessage
    {
        mesUndefined = 0,
        mesProtocol = 1,
        mesProtocolResult = 2,
        mesSearchFriends = 3,
        mesSearchFriendsResult = 4,
        mesAccessDenied = 5,
        mesOnlineStatus = 6,
        mesOnlineStatusResult = 7,
        mesFullname = 8,
        mesFullnameResult = 9,
        mesSendMessage = 10,
        mesSendMessageResult = 11,
        mesSentMessage = 12,
        mesApiAvailable = 13,
    };
    static constexpr UINT kDefaultAttachTimeoutMs = 5000;
    // The chat invitations' end, which has no name of its own.
    static constexpr int kInvitationsSent = 13;

    CSkypeImport() = default;
    ~CSkypeImport();
    CSkypeImport(const CSkypeImport&) = delete;
    CSkypeImport& operator=(const CSkypeImport&) = delete;

    // Stops an earlier run first (at most one worker and one hidden window).
    void Start(HWND target, UINT message, UINT attachTimeoutMs = kDefaultAttachTimeoutMs);
    // True when the worker ended within the bound.
    bool Stop(DWORD boundMs = 1000);
    // resNone while a run is going.
    int GetStatus() const;
    std::vector<CString> GetLines() const;

    // --- invitations, after a successful import (GUI thread)
    void SetMessageText(const CString& text);
    void SetMessageTarget(HWND window, UINT message);
    // The receiver is told once, after the last; how many were delivered
    // (none when the import has not succeeded, no text is set, or a handle is
    // no plain word).
    int SendInvitations(const std::vector<CString>& handles);
    // Ends the invitations; a user status this object set online is set
    // offline again, otherwise the import's receiver hears resStopRequest.
    void Finish();
    // The program the settings name, of the user or of the machine; empty
    // when none.
    static CString GetProgramPath(HKEY root);
    static bool IsInstalledForUser() { return !GetProgramPath(HKEY_CURRENT_USER).IsEmpty(); }
    static bool IsInstalledForMachine() { return !GetProgramPath(HKEY_LOCAL_MACHINE).IsEmpty(); }
    static CString GetResultName(int result);
    static CString GetMessageName(int phase);

    // The pieces of a reply, for the tests of the parsing.
    // "é" and the other listed characters in UTF-8 become their Windows-1252 byte.
    static CString RepairFullName(const CString& text);
    // The whole number after "PROTOCOL "; 0 when there is none.
    static int ParseProtocol(const CString& reply);

private:
    std::shared_ptr<skype_import::TRun> m_run;
    HANDLE m_thread = nullptr;
};
