// The ordered shut-down of the main window.
#include "mainwnd/ExitArea.h"

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "controls/MessageBoxMemory.h"
#include "framework/PendingSaves.h"
#include "kernel/IApplicationShell.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "skin/SkinDialog.h"

using namespace main_ids;

namespace {

void TraceLine(const char* text)
{
    GetApplicationShell().Trace(text);
}

} // namespace

CExitArea::CExitArea(IMainSite& site, IKernel& kernel, TLinks links)
    : m_site(site), m_kernel(kernel), m_links(std::move(links))
{
}

CExitArea::~CExitArea() = default;

// Asks if wanted, records why the program ends and starts step 1. Cancelling returns before
// anything is changed, so a later request begins afresh.
void CExitArea::RequestExit(int32_t reason, const char* text, bool ask)
{
    // one shut-down at a time: running the steps again would log off and shut
    // the kernel down twice; the running one's watchdog bounds it already
    if (m_exitStep >= 1) {
        TraceLine("ExitApplication already running");
        return;
    }
    CString question = LoadTranslatedText(IDS_EXIT_QUESTION);
    // The kernel decides whether calls are mentioned, while the number shown comes from the
    // active-calls link.
    if (m_kernel.ConnectedCalls() > 0) {
        CString calls;
        calls.Format(LoadTranslatedText(IDS_EXIT_CALLS_IN_PROGRESS),
                     m_links.activeCallCount ? m_links.activeCallCount() : 0);
        question = calls + question;
    }
    if (ask) {
        const int answer = ShowMessageBoxMemory(m_site.Window().m_hWnd, "Exit", question, "Exit application",
                                                MB_OKCANCEL | MB_ICONQUESTION | kMbDontAskAgain);
        // The pressed button is in the low 16 bits of the answer, so the rest is masked off before
        // comparing.
        if ((answer & 0xFFFF) != IDOK)
            return;
    }
    m_exitStep = 0;
    m_exitReason = reason;
    // The text is copied because steps 4 and 6 may run from a timer, long after the caller's
    // pointer has gone.
    m_exitText = text ? text : "";
    if (m_hooks.countUsage)
        m_hooks.countUsage(ask ? 1u : 3u); // ManStops, AutoStops
    // Armed before the first step, so the time limit covers all of them.
    if (m_hooks.startWatchdog)
        m_hooks.startWatchdog(kExitWatchdogMs);
    ++m_exitStep;
    ExitApplication(m_exitStep);
}

// Runs steps from the given one until one has to wait or step 7 is done. If nothing waits, a
// single call goes from 1 to 7; otherwise the loop ends with a timer armed, and OnTimer calls in
// again with the following step.
void CExitArea::ExitApplication(int step)
{
    CSkinDialog& window = m_site.Window();
    // steps that complete at once go straight on; a waiting step arms its timer
    for (bool next = true; next;) {
        next = false;
        CString line;
        line.Format("ExitApplication step %d", step);
        TraceLine(line);
        switch (step) {
        case 1:
            if (window.m_hWnd)
                ::SetMenu(window.m_hWnd, nullptr);
            if (m_links.hideSkinControls)
                m_links.hideSkinControls();
            if (m_links.hidePanes)
                m_links.hidePanes();
            next = true;
            break;
        case 2:
            if (m_links.stopWanTest)
                m_links.stopWanTest();
            next = true;
            break;
        case 3:
            m_dastrelUnloadTries = 0;
            m_dastrel.Stop();
            // The first try is made at once without force, and a missing hook counts as unloaded.
            // The timer is needed just when the library refuses.
            if (!m_hooks.unloadContactsLibrary || m_hooks.unloadContactsLibrary(false))
                next = true;
            else
                window.SetTimer(kTimerExitUnload, kExitPollMs, nullptr);
            break;
        case 4:
            if (m_links.logoff)
                m_links.logoff(m_exitReason, m_exitText);
            // a log-off without a call to end leaves the kernel idle at once
            if (!m_hooks.kernelIdle || m_hooks.kernelIdle())
                next = true;
            else
                window.SetTimer(kTimerExitLogoff, kExitPollMs, nullptr);
            break;
        case 5:
            if (m_hooks.saveUserSettings)
                m_hooks.saveUserSettings();
            next = true;
            break;
        case 6:
            if (m_hooks.shutdownKernel)
                m_hooks.shutdownKernel(m_exitReason, m_exitText);
            if (m_links.shutdownSocketEngine)
                m_links.shutdownSocketEngine();
            TellUnsaved();
            next = true;
            break;
        case 7:
            // The place is saved while the window still exists; its destruction comes last in this
            // step.
            if (m_links.saveWindowPlace)
                m_links.saveWindowPlace();
            if (m_links.removeTrayIcon)
                m_links.removeTrayIcon();
            if (m_hooks.quit)
                m_hooks.quit();
            if (m_links.destroyPanes)
                m_links.destroyPanes();
            if (window.m_hWnd)
                window.DestroyWindow();
            break;
        default:
            break;
        }
        // The handle is checked after each step because step 7 destroys the window.
        if (window.m_hWnd)
            window.Invalidate(TRUE);
        if (next)
            step = ++m_exitStep;
    }
}

std::vector<CString> CExitArea::RetryUnsavedFiles()
{
    std::vector<CString> files;
    // Zero means that nothing waits any more; otherwise the paths are read after the retry, so
    // files written by it are not listed.
    if (RetryPendingSaves() == 0)
        return files;
    for (const std::string& path : GetPendingSavePaths())
        files.emplace_back(path.c_str());
    return files;
}

void CExitArea::TellUnsaved()
{
    if (!m_hooks.unsavedFiles)
        return;
    // Retry needs no code of its own: the next turn calls the hook, which writes once more and
    // returns what is still left. The loop ends when that list is empty or the user gives up.
    for (;;) {
        const std::vector<CString> files = m_hooks.unsavedFiles();
        if (files.empty())
            return;
        CString list;
        for (const CString& file : files)
            list += (list.IsEmpty() ? "" : "\r\n") + file;
        CString text;
        text.Format(LoadTranslatedText(IDS_EXIT_UNSAVED), list.GetString());
        // The watchdog is held just while the box is open; otherwise a user who takes longer than
        // its 15 seconds would have the exit cut short.
        if (m_hooks.holdWatchdog)
            m_hooks.holdWatchdog(true);
        const int answer =
            AppMessageBox(m_site.Window().m_hWnd, text, nullptr, MB_RETRYCANCEL | MB_ICONWARNING);
        if (m_hooks.holdWatchdog)
            m_hooks.holdWatchdog(false);
        if (answer != IDRETRY) {
            TraceLine("ExitApplication: ended with entries that could not be saved");
            return;
        }
    }
}

// Looks again at what step 3 or 4 is waiting for and, once it is done, resumes with the step after
// it.
void CExitArea::OnTimer(UINT_PTR id)
{
    CSkinDialog& window = m_site.Window();
    if (id == kTimerExitUnload) {
        bool unloaded = false;
        // Sixty refused tries at 50 ms make about three seconds; the tick after them forces the
        // library out, and the exit goes on whatever that call returns.
        if (m_dastrelUnloadTries < kExitUnloadTries) {
            unloaded = m_hooks.unloadContactsLibrary && m_hooks.unloadContactsLibrary(false);
            if (!unloaded) {
                ++m_dastrelUnloadTries;
                return;
            }
        } else if (m_hooks.unloadContactsLibrary) {
            m_hooks.unloadContactsLibrary(true);
        }
        // The timer goes before the steps resume, because a message box in a later step lets timer
        // messages through and another tick would set the exit back to step 4.
        window.KillTimer(kTimerExitUnload);
        m_exitStep = 4;
        ExitApplication(m_exitStep);
    } else if (id == kTimerExitLogoff) {
        // No tries are counted here; a kernel that never becomes idle is left to the watchdog.
        if (m_hooks.kernelIdle && !m_hooks.kernelIdle())
            return;
        window.KillTimer(kTimerExitLogoff);
        m_exitStep = 5;
        ExitApplication(m_exitStep);
    }
}
