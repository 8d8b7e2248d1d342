#pragma once
// CExitArea: the main window's ordered shut-down. Every way out of the
// program comes through RequestExit: it may ask the user (a remembered "Exit"
// answer counts), arms the exit watchdog and runs the exit steps 1..7; steps
// that wait for the contacts library or the kernel's log-off look again on
// the window's timers. Once the kernel is down, what a disk still refuses is
// told (Retry tries again) before the program ends without it. The area holds the contacts library's loader,
// which the Outlook group uses while the program runs and the third step unloads. GUI thread only.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "contacts/DastrelLoader.h"
#include "framework/String.h"

class IMainSite;

class CExitArea
{
public:
    // What the question reads of the kernel.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        // The calls a running kernel holds connected; none while it does not run.
        virtual int ConnectedCalls() = 0;
    };
    // What the shut-down does outside the window; the program's are the
    // kernel's and the process's, tests put their own in.
    struct THooks
    {
        std::function<bool()> kernelIdle;
        std::function<void()> saveUserSettings;
        std::function<void(int32_t, const char*)> shutdownKernel;
        std::function<void(DWORD ms)> startWatchdog;
        std::function<void()> quit;
        // False while the library refuses to go (its worker still busy).
        std::function<bool(bool force)> unloadContactsLibrary;
        // The usage counters (stops, log-ons) the service's statistics report.
        std::function<void(unsigned counter)> countUsage;
        // What the stores could not write so far, written once more: the
        // files of what still waits (RetryUnsavedFiles in the program).
        std::function<std::vector<CString>()> unsavedFiles;
        // The watchdog's time stands still while the user is asked (true)
        // and begins anew after the answer (false).
        std::function<void(bool hold)> holdWatchdog;
    };
    // What the steps ask of the other areas, in the order the steps ask it.
    struct TLinks
    {
        // the calls the question names: those the active-calls pane lists
        std::function<int()> activeCallCount;
        // step 1: the skin's logged-on controls go, every pane is hidden
        std::function<void()> hideSkinControls;
        std::function<void()> hidePanes;
        // step 2
        std::function<void()> stopWanTest;
        // step 4: the log-off (the window's requester)
        std::function<void(int32_t reason, const char* text)> logoff;
        // step 6, after the kernel: the window's TCP engine
        std::function<void()> shutdownSocketEngine;
        // step 7: the window's place kept, the tray icon gone; after the quit
        // hook the panes' windows are destroyed
        std::function<void()> saveWindowPlace;
        std::function<void()> removeTrayIcon;
        std::function<void()> destroyPanes;
    };

    static constexpr DWORD kExitWatchdogMs = 15000;
    // The steps that wait look again this often, so the exit goes on as soon
    // as the library or the kernel is done rather than a whole second later;
    // the library gets as long as before before it is forced.
    static constexpr UINT kExitPollMs = 50;
    static constexpr int kExitUnloadTries = 60;

    CExitArea(IMainSite& site, IKernel& kernel, TLinks links);
    ~CExitArea();
    CExitArea(const CExitArea&) = delete;
    CExitArea& operator=(const CExitArea&) = delete;

    THooks& Hooks() { return m_hooks; }
    CDastrelLoader& Dastrel() { return m_dastrel; }

    void RequestExit(int32_t reason, const char* text, bool ask);
    // The program's stores write what waits once more (framework/PendingSaves.h);
    // the files that still refuse it.
    static std::vector<CString> RetryUnsavedFiles();
    void ExitApplication(int step);
    // -1 until a shut-down starts, then the step it has reached.
    int ExitStep() const { return m_exitStep; }
    // The waiting steps' timers (kTimerExitUnload, kTimerExitLogoff).
    void OnTimer(UINT_PTR id);

private:
    // What a disk still refuses is lost with the program: the user is told
    // and may free the disk and try again as often as needed.
    void TellUnsaved();

    IMainSite& m_site;
    IKernel& m_kernel;
    TLinks m_links;
    THooks m_hooks;
    int m_exitStep = -1;
    int32_t m_exitReason = 0;
    CString m_exitText;
    int m_dastrelUnloadTries = 0;
    CDastrelLoader m_dastrel;
};
