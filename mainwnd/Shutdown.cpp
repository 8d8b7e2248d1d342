// The ordered shut-down of the main window.
#include "mainwnd/TalvaneDlg.h"

#include "app/ShellServices.h"
#include "app/TalvaneApp.h"
#include "controls/MessageBoxMemory.h"
#include "kernel/IApplicationShell.h"
#include "kernel/Kernel.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/WanTestArea.h"

using namespace main_ids;

namespace {

// The watchdog touches no object: whatever state the steps are in, the
// process ends.
DWORD WINAPI ExitWatchdogThreadProc(LPVOID milliseconds)
{
    // The wait comes packed in the thread's pointer argument, so there is no memory to free and
    // nothing shared with the code that started the thread.
    Sleep(DWORD(reinterpret_cast<UINT_PTR>(milliseconds)));
    // TerminateProcess runs no destructors and no DLL detach code, so a step that hangs or holds a
    // lock cannot hold this up.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

void TraceLine(const char* text)
{
    GetApplicationShell().Trace(text);
}

} // namespace

// RequestExit, ExitApplication and OnExitTimer test each hook before calling it. In the steps an
// empty hook counts as done: without kernelIdle the kernel is taken as idle, without
// unloadContactsLibrary the library as unloaded.
void CTalvaneDlg::InstallProgramExitHooks()
{
    m_exitHooks.kernelIdle = [] { return CKernel::GetInstance().IsIdle(); };
    m_exitHooks.saveUserSettings = [] { CKernel::GetInstance().GetUserSettings().SetDefaults(); };
    m_exitHooks.shutdownKernel = [](int32_t code, const char* text) {
        CKernel::GetInstance().Shutdown(CKernel::TReason{code, text});
    };
    m_exitHooks.startWatchdog = [](DWORD ms) {
        // Closing the handle does not end the thread, which sleeps on by itself.
        if (HANDLE thread = CreateThread(nullptr, 0, ExitWatchdogThreadProc,
                                         reinterpret_cast<LPVOID>(UINT_PTR(ms)), 0, nullptr))
            CloseHandle(thread);
    };
    m_exitHooks.quit = [] { PostQuitMessage(0); };
    m_exitHooks.unloadContactsLibrary = [this](bool force) {
        int error = 0;
        return m_dastrel.Unload(&error, force, 0);
    };
    m_exitHooks.countUsage = [](unsigned counter) {
        if (CTalvaneApp* app = TryGetTalvaneApp())
            app->GetUsageStatistics().Increment(counter);
    };
}

// Starts the shut-down at step 1; later steps may run from OnExitTimer, after this call has
// returned. With ask set, any answer but OK returns before anything is changed.
void CTalvaneDlg::RequestExit(int32_t reason, const char* text, bool ask)
{
    // one shut-down at a time: running the steps again would log off and shut
    // the kernel down twice; the running one's watchdog bounds it already
    if (m_exitStep >= 1) {
        TraceLine("ExitApplication already running");
        return;
    }
    CString question = LoadTranslatedText(IDS_EXIT_QUESTION);
    // The kernel is asked for its calls only once it has started; connected calls put their own
    // text before the question.
    if (CKernel::GetInstance().IsStarted() && CKernel::GetInstance().CountConnectedCalls() > 0) {
        CString calls;
        calls.Format(LoadTranslatedText(IDS_EXIT_CALLS_IN_PROGRESS), ActiveCallCount());
        question = calls + question;
    }
    if (ask) {
        const int answer = ShowMessageBoxMemory(m_hWnd, "Exit", question, "Exit application",
                                                MB_OKCANCEL | MB_ICONQUESTION | kMbDontAskAgain);
        if ((answer & 0xFFFF) != IDOK)
            return;
    }
    m_exitStep = 0;
    // Steps 4 and 6 need the reason and the text, possibly after a timer's wait, so both are kept
    // in members; a null text becomes an empty one.
    m_exitReason = reason;
    m_exitText = text ? text : "";
    if (m_exitHooks.countUsage)
        m_exitHooks.countUsage(ask ? 1u : 3u); // ManStops, AutoStops
    // Started before step 1, so that its time also covers the waits between the steps.
    if (m_exitHooks.startWatchdog)
        m_exitHooks.startWatchdog(kExitWatchdogMs);
    ++m_exitStep;
    ExitApplication(m_exitStep);
}

// Runs from the given step until one leaves next false, which means a wait or the end. A waiting
// step leaves m_exitStep on itself: when step 3 waits, it stays 3 until OnExitTimer sets 4 and
// enters here again.
void CTalvaneDlg::ExitApplication(int step)
{
    // steps that complete at once go straight on; a waiting step arms its timer
    for (bool next = true; next;) {
        next = false;
        CString line;
        line.Format("ExitApplication step %d", step);
        TraceLine(line);
        switch (step) {
        case 1:
            if (m_hWnd)
                ::SetMenu(m_hWnd, nullptr);
            HideSkinControls();
            SelectViewTab(0);
            next = true;
            break;
        case 2:
            m_wanTest->StopThread();
            next = true;
            break;
        case 3:
            m_dastrelUnloadTries = 0;
            m_dastrel.Stop();
            if (!m_exitHooks.unloadContactsLibrary || m_exitHooks.unloadContactsLibrary(false))
                next = true;
            else
                SetTimer(kTimerExitUnload, kExitPollMs, nullptr);
            break;
        case 4:
            m_logonArea->RequestLogoff(m_exitReason, m_exitText);
            // a log-off without a call to end leaves the kernel idle at once
            if (!m_exitHooks.kernelIdle || m_exitHooks.kernelIdle())
                next = true;
            else
                SetTimer(kTimerExitLogoff, kExitPollMs, nullptr);
            break;
        case 5:
            if (m_exitHooks.saveUserSettings)
                m_exitHooks.saveUserSettings();
            next = true;
            break;
        // The kernel is shut down only now because the log-off and the settings step before it
        // still use it.
        case 6:
            if (m_exitHooks.shutdownKernel)
                m_exitHooks.shutdownKernel(m_exitReason, m_exitText);
            next = true;
            break;
        case 7:
            // The position is saved while the window still exists. Since next stays false,
            // m_exitStep stays 7 and a later RequestExit turns back at its first check.
            SaveMainWindowPosition();
            m_tray->RemoveTrayIcon();
            if (m_exitHooks.quit)
                m_exitHooks.quit();
            for (auto& pane : m_panes)
                if (pane->m_hWnd)
                    pane->DestroyWindow();
            if (m_hWnd)
                DestroyWindow();
            break;
        default:
            break;
        }
        if (m_hWnd)
            Invalidate(TRUE);
        if (next)
            step = ++m_exitStep;
    }
}

void CTalvaneDlg::OnExitTimer(UINT_PTR id)
{
    if (id == kTimerExitUnload) {
        bool unloaded = false;
        // The first try, in step 3, is not counted. Were the limit 3, three ticks could fail here
        // and the fourth would force the unload, going on whatever its result.
        if (m_dastrelUnloadTries < kExitUnloadTries) {
            unloaded = m_exitHooks.unloadContactsLibrary && m_exitHooks.unloadContactsLibrary(false);
            if (!unloaded) {
                ++m_dastrelUnloadTries;
                return;
            }
        } else if (m_exitHooks.unloadContactsLibrary) {
            m_exitHooks.unloadContactsLibrary(true);
        }
        // The timer is stopped before the next step runs, or a further tick would enter step 4
        // again.
        KillTimer(kTimerExitUnload);
        m_exitStep = 4;
        ExitApplication(m_exitStep);
    } else if (id == kTimerExitLogoff) {
        // This wait has no limit of its own; the watchdog bounds it.
        if (m_exitHooks.kernelIdle && !m_exitHooks.kernelIdle())
            return;
        KillTimer(kTimerExitLogoff);
        m_exitStep = 5;
        ExitApplication(m_exitStep);
    }
}
