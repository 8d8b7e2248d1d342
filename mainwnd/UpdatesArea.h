#pragma once
// CUpdatesArea: the main window's version checks and live updates. The
// periodic check runs from the window's creation to its end and announces a
// found update with a balloon at the tray icon; "Check Version" runs a
// one-shot check (refused during calls) whose result may start the live
// update; every live update of the running program goes through
// StartLiveUpdate; "Restart" starts the program again. GUI thread only.
#include <windows.h>

#include <functional>
#include <memory>

#include "framework/String.h"

class CAutoUpdateCheck;
class CBusyDlg;
class IMainSite;

class CUpdatesArea
{
public:
    // What the area does outside the window; the program's unless a test puts its own in.
    struct THooks
    {
        // The one-shot version check on its own thread; null when it did not start.
        std::function<HANDLE(HWND window, UINT message, unsigned kind, const CString& userName)>
            startVersionCheck;
        // The live-update dialog; its end code, and whether a restart is due.
        std::function<INT_PTR(unsigned kind, const CString& userName, bool& restartNeeded)> runLiveUpdate;
        // The program started again (elevated, with an extra switch); true when the shell took it,
        // else the shell's answer in `refusal`.
        std::function<bool(bool elevated, const char* extraSwitch, HINSTANCE* refusal)> restartClient;
        // The process token's elevation type (3: a limited administrator's), 0 unknown.
        std::function<int()> elevationType;
        std::function<void(int32_t reason, const char* text)> requestExit;
        // Where the tray icon is on the screen; false when it cannot be found.
        std::function<bool(POINT& point)> trayIconPoint;
        // The periodic update check's first wait (a minute in the program).
        DWORD updateCheckFirstWaitMs = 60000;
    };
    // What the area asks of the other areas: whether the active-calls pane
    // lists a call (an update, which may restart the program, waits for the
    // calls to end) and the languages, reloaded when an update brought only
    // language files.
    struct TLinks
    {
        std::function<bool()> callsListed;
        std::function<void()> languageFilesChanged;
    };

    CUpdatesArea(IMainSite& site, TLinks links);
    ~CUpdatesArea();
    CUpdatesArea(const CUpdatesArea&) = delete;
    CUpdatesArea& operator=(const CUpdatesArea&) = delete;

    THooks& Hooks() { return m_hooks; }

    bool OnCommand(UINT id, UINT notify);
    void OnTimer(UINT_PTR id);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // The periodic check, from the window's creation (found updates come
    // back as kUpdateFoundMessage, the balloon's cue).
    void StartUpdateCheck();
    bool UpdateCheckRunning() const;
    void OnCheckVersion();
    // The one-shot check for the user (empty: none logged on), with the busy
    // box while it runs; nothing while one runs already.
    void StartVersionCheck(const CString& userName);
    bool VersionCheckRunning() const { return m_versionCheckThread != nullptr; }
    void StartLiveUpdate(const char* reason, unsigned kind, const CString& userName);
    void OnRestart();
    // Posted once the window is up: the live update a restart asked for.
    void OnStartLiveUpdate();
    // The periodic check found an update: a balloon at the tray icon (one at
    // a time, none with "noballoon"); a click on it starts the live update.
    void OnUpdateAvailable();
    HWND UpdateBalloon() const { return m_updateBalloon; }

private:
    void OnVersionCheckResult(LPARAM payload);
    void OnBalloonClick(WPARAM button);
    CString LoggedOnUser();

    IMainSite& m_site;
    TLinks m_links;
    THooks m_hooks;
    HWND m_updateBalloon = nullptr;
    std::shared_ptr<CAutoUpdateCheck> m_updateCheck;
    HANDLE m_versionCheckThread = nullptr;
    CBusyDlg* m_versionBusy = nullptr;
};
