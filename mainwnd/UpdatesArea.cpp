/*
 * Leads the user from a version check to a live update and, where needed, to a restart. The
 * periodic check reports through kUpdateFoundMessage, which shows a balloon whose click starts the
 * update; the manual check runs on a thread and answers with kVersionCheckMessage. Both end in
 * StartLiveUpdate, as does the update asked for on the command line. Work outside the window goes
 * through m_hooks, and the open thread handle marks a manual check as running.
 */
#include "mainwnd/UpdatesArea.h"

#include "app/CommandLine.h"
#include "app/LiveUpdateDlg.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/StartupSteps.h"
#include "app/VersionCheck.h"
#include "controls/BalloonHelp.h"
#include "controls/BusyDialogs.h"
#include "controls/TrayIconPosition.h"
#include "foundation/ProductInfo.h"
#include "foundation/WindowsVersion.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "skin/SkinDialog.h"

using namespace main_ids;

namespace {

// Windows numbers the elevation types from 1, which leaves 0 free for a token that could not be
// opened or read.
int TokenElevationTypeOfProcess()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    const bool read = ::GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &size) != FALSE;
    ::CloseHandle(token);
    return read ? int(type) : 0;
}

CString SystemErrorName(DWORD code)
{
    char text[256] = {};
    if (!::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                          sizeof(text), nullptr))
        return "unknown";
    CString name = text;
    // System messages end in a line break, which would split the sentence the name is put into.
    name.TrimRight();
    return name;
}

} // namespace

// Fills the hooks with the program's own actions. Several lambdas hold references to the site or
// its window, so both must outlive this object; a replacement set through Hooks() takes effect at
// the next call.
CUpdatesArea::CUpdatesArea(IMainSite& site, TLinks links) : m_site(site), m_links(std::move(links))
{
    CSkinDialog& window = site.Window();
    m_hooks.startVersionCheck = [](HWND target, UINT message, unsigned kind, const CString& userName) {
        return StartVersionCheckThread(target, message, kind, userName);
    };
    m_hooks.runLiveUpdate = [&window](unsigned kind, const CString& userName, bool& restartNeeded) {
        CLiveUpdateDlg dialog(true, kind, userName, &window);
        const INT_PTR end = dialog.DoModal();
        // Read after DoModal has returned, while the dialog object still exists.
        restartNeeded = dialog.m_restartNeeded;
        return end;
    };
    m_hooks.restartClient = [](bool elevated, const char* extra, HINSTANCE* refusal) {
        return RestartClient(true, elevated, extra, refusal, false);
    };
    m_hooks.elevationType = [] { return IsVistaOrLater() ? TokenElevationTypeOfProcess() : 0; };
    m_hooks.requestExit = [&site](int32_t reason, const char* text) {
        site.RequestExit(reason, text, false);
    };
    m_hooks.trayIconPoint = [&window](POINT& anchor) {
        CTrayIconPosition position;
        position.SetIconId(window.m_hWnd, 100);
        return position.GetIconPosition(anchor) == 1;
    };
}

CUpdatesArea::~CUpdatesArea() = default;

bool CUpdatesArea::OnCommand(UINT id, UINT notify)
{
    // Menu picks and button clicks arrive with 0 here; other notifications are left to the caller.
    if (notify != 0)
        return false;
    switch (id) {
    case IDC_MAIN_LIVEUPDATE:
    case IDM_HELP_CHECK_UPDATE:
        OnCheckVersion();
        return true;
    case ID_MAIN_RESTART:
        OnRestart();
        return true;
    default:
        return false;
    }
}

void CUpdatesArea::OnTimer(UINT_PTR id)
{
    if (id != kTimerBalloonAgain)
        return;
    // The timer serves as a single delay; the message then brings the balloon back by the same
    // path as a newly found update.
    m_site.Window().KillTimer(kTimerBalloonAgain);
    m_site.Window().SendMessage(kUpdateFoundMessage);
}

bool CUpdatesArea::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case kUpdateFoundMessage:
        OnUpdateAvailable();
        result = 0;
        return true;
    case kBalloonClickMessage:
        OnBalloonClick(wParam);
        result = 0;
        return true;
    case WM_DISPLAYCHANGE:
        // the tray icon may have moved: the balloon comes back there
        if (m_updateBalloon && ::IsWindow(m_updateBalloon) && ::IsWindowVisible(m_updateBalloon)) {
            ::SendMessageA(m_updateBalloon, WM_CLOSE, 0, 0);
            // The five seconds let the display change settle before the tray icon's position is
            // asked for again.
            m_site.Window().SetTimer(kTimerBalloonAgain, 5000, nullptr);
        }
        result = 1;
        return true;
    case kVersionCheckMessage:
        OnVersionCheckResult(lParam);
        result = 0;
        return true;
    case kStartLiveUpdateMessage:
        OnStartLiveUpdate();
        result = 0;
        return true;
    case WM_DESTROY:
        // the check's thread ends before the window it reports to
        if (m_updateCheck)
            m_updateCheck->Stop();
        // Returned as not handled, so the window's own destruction goes on.
        return false;
    default:
        return false;
    }
}

void CUpdatesArea::OnStartLiveUpdate()
{
    // the elevated start the update asked for skips the log-on: the user
    // is the one the window last logged on
    unsigned kind = 0;
    if (GetStartLiveUpdateKind(kind))
        StartLiveUpdate("Called by parameter", kind, m_site.Settings().userName);
}

CString CUpdatesArea::LoggedOnUser()
{
    return m_site.ShowsLoggedOn() ? m_site.Settings().userName : CString();
}

void CUpdatesArea::OnCheckVersion()
{
    CSkinDialog& window = m_site.Window();
    // An unset link counts as no calls.
    if (m_links.callsListed && m_links.callsListed()) {
        ::MessageBoxA(window.m_hWnd, LoadTranslatedText(IDS_UPDATE_BLOCKED_BY_CALLS), "", 0);
        return;
    }
    StartVersionCheck(LoggedOnUser());
}

// Starts the check and holds the user at a modal busy box until the result arrives. A second
// request returns at once while the thread handle is still held, and a thread that fails to start
// shows no box.
void CUpdatesArea::StartVersionCheck(const CString& userName)
{
    CSkinDialog& window = m_site.Window();
    if (m_versionCheckThread)
        return;
    m_versionCheckThread = m_hooks.startVersionCheck(window.m_hWnd, kVersionCheckMessage, 2, userName);
    if (!m_versionCheckThread)
        return;
    // the result's handler closes the busy box
    CBusyDlg busy(&window);
    m_versionBusy = &busy;
    busy.ShowModal("%s", LoadTranslatedText(IDS_CHECKING_FOR_UPDATES).GetString());
    // The box lives on this function's stack, so the pointer must not outlast it;
    // OnVersionCheckResult tests it before use.
    m_versionBusy = nullptr;
}

void CUpdatesArea::OnVersionCheckResult(LPARAM payload)
{
    // Takes ownership of the payload first, so that it is freed on every way out.
    std::unique_ptr<CVersionCheckResult> result(reinterpret_cast<CVersionCheckResult*>(payload));
    if (m_versionBusy)
        m_versionBusy->Finish(1);
    // The thread must post its result rather than send it: a sender would wait for this handler
    // while the handler waits for the thread. Clearing the handle lets the next check start, and
    // it happens before any dialog below opens.
    if (m_versionCheckThread) {
        ::WaitForSingleObject(m_versionCheckThread, INFINITE);
        ::CloseHandle(m_versionCheckThread);
        m_versionCheckThread = nullptr;
    }
    if (!result)
        return;
    const HWND window = m_site.Window().m_hWnd;
    if (result->ok && result->updateAvailable) {
        StartLiveUpdate("LiveUpdate manually invoked", 2, LoggedOnUser());
    } else if (result->ok) {
        AppMessageBox(window, LoadTranslatedText(IDS_NO_UPDATES), nullptr, 0);
    } else {
        CString text;
        text.Format(LoadTranslatedText(IDS_VERSION_SERVER_ERROR), result->errorText.GetString());
        AppMessageBox(window, text, nullptr, 0);
    }
}

// Carries out the update in one of two ways. With a limited token it starts an elevated copy,
// passing for kind 2 the switch "DoLiveUpdate:2", and asks this one to exit. Otherwise the dialog
// runs here, and an end other than IDOK changes nothing further. The reason text is used only for
// the exit after an update that needs a restart.
void CUpdatesArea::StartLiveUpdate(const char* reason, unsigned kind, const CString& userName)
{
    // a limited administrator's token cannot replace the program's files:
    // the elevated start runs the update from its command line
    if (m_hooks.elevationType() == 3) {
        CString extra;
        extra.Format("DoLiveUpdate:%u", kind);
        // Exit is requested only once the shell has taken the new start; if it refuses, this
        // program stays open.
        if (m_hooks.restartClient(true, extra, nullptr))
            m_hooks.requestExit(17, "LiveUpdate requested");
        return;
    }
    bool restartNeeded = false;
    if (m_hooks.runLiveUpdate(kind, userName, restartNeeded) != IDOK)
        return;
    if (restartNeeded) {
        if (m_hooks.restartClient(false, nullptr, nullptr))
            m_hooks.requestExit(5, reason);
        else
            AppMessageBox(m_site.Window().m_hWnd, LoadTranslatedText(IDS_UPDATE_NOT_COMPLETE), nullptr, 0);
        return;
    }
    // only language files changed: a newer one of the chosen language is loaded
    if (m_links.languageFilesChanged)
        m_links.languageFilesChanged();
}

void CUpdatesArea::OnRestart()
{
    HINSTANCE result = nullptr;
    if (m_hooks.restartClient(false, nullptr, &result)) {
        m_hooks.requestExit(6, "Client restart request by user");
        return;
    }
    // On refusal the handle carries a small error number, not a module; an answer of 5 is looked
    // up as system error 5, access denied.
    const DWORD code = DWORD(reinterpret_cast<uintptr_t>(result));
    CString text;
    text.Format("Unable to restart the client due to error %s (%u)", SystemErrorName(code).GetString(),
                unsigned(code));
    AppMessageBox(m_site.Window().m_hWnd, text, nullptr, 0);
}

void CUpdatesArea::OnUpdateAvailable()
{
    if (HasCommandLineOption("noballoon"))
        return;
    POINT anchor{};
    if (!m_hooks.trayIconPoint(anchor))
        return;
    // one balloon at a time
    if (m_updateBalloon && ::IsWindow(m_updateBalloon) && ::IsWindowVisible(m_updateBalloon))
        return;
    const COLORREF link = ::GetSysColor(COLOR_HOTLIGHT);
    CString text;
    // A translation must keep the placeholders in this order: product name, red, green and blue of
    // the link colour, then the address.
    text.Format(LoadTranslatedText(IDS_NEW_VERSION_TEXT), GetProductName().GetString(),
                unsigned(GetRValue(link)), unsigned(GetGValue(link)), unsigned(GetBValue(link)),
                GetVersionServerUrl().GetString());
    m_updateBalloon =
        CBalloonHelp::LaunchBalloon(LoadTranslatedText(IDS_NEW_VERSION_TITLE), text, CPoint(anchor), nullptr,
                                    161, &m_site.Window(), "", 86400000, kBalloonClickMessage);
}

void CUpdatesArea::OnBalloonClick(WPARAM button)
{
    if (button != WM_LBUTTONUP)
        return;
    m_site.BringToFront();
    // Asked again at the click, because a call may have begun while the balloon was open.
    if (m_links.callsListed && m_links.callsListed()) {
        ::MessageBoxA(m_site.Window().m_hWnd, LoadTranslatedText(IDS_UPDATE_CALLS_IN_PROGRESS), "", MB_OK);
        return;
    }
    StartLiveUpdate("LiveUpdate invoked from popup-balloon", 3, LoggedOnUser());
}

void CUpdatesArea::StartUpdateCheck()
{
    if (!m_updateCheck)
        m_updateCheck = std::make_shared<CAutoUpdateCheck>();
    // Set before Start, so a test that shortens the wait has to change the hook before calling
    // this.
    m_updateCheck->m_firstWaitMs = m_hooks.updateCheckFirstWaitMs;
    m_updateCheck->Start(m_site.Window().m_hWnd, kUpdateFoundMessage);
}

bool CUpdatesArea::UpdateCheckRunning() const
{
    return m_updateCheck && m_updateCheck->IsRunning();
}
