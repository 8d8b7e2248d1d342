// The window's side of updates: the one-shot version check, the live update
// (after an elevated restart when the token is a limited one) and Restart.
#include "mainwnd/TalvaneDlg.h"

#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/LiveUpdateDlg.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/VersionCheck.h"
#include "controls/BalloonHelp.h"
#include "controls/TrayIconPosition.h"
#include "foundation/ProductInfo.h"
#include "foundation/WindowsVersion.h"
#include "mainwnd/MainWindowRes.h"

using namespace main_ids;

namespace {

// Returns the raw TOKEN_ELEVATION_TYPE of this process: 1 is default, 2 full, 3 limited. A token
// that cannot be opened or read gives 0, which StartLiveUpdate treats like any value other than 3,
// so a failure here leads to the update in place and not to an elevated restart.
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

// Turns a Windows error number into text short enough to stand inside another sentence.
// FORMAT_MESSAGE_IGNORE_INSERTS is needed because no insert arguments are passed, and some system
// texts contain %1. A number without a text, or a text too long for the buffer, gives "unknown".
CString SystemErrorName(DWORD code)
{
    char text[256] = {};
    if (!::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                          sizeof(text), nullptr))
        return "unknown";
    CString name = text;
    // System texts end in a line break, which would split the sentence OnRestart builds around the
    // name.
    name.TrimRight();
    return name;
}

} // namespace

// True means the command was taken here, false leaves it to the window's other handlers. A menu
// choice and a button's BN_CLICKED both arrive with notify 0; other notifications from the same
// control are turned away.
bool CTalvaneDlg::UpdatesCommand(UINT id, UINT notify)
{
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

void CTalvaneDlg::UpdatesTimer(UINT_PTR id)
{
    if (id != kTimerBalloonAgain)
        return;
    // A window timer repeats until it is killed, so it is stopped before the balloon is shown,
    // else the balloon would be asked for every five seconds. The message then takes the same path
    // as one from the update check, through UpdatesMessage to OnUpdateAvailable.
    KillTimer(kTimerBalloonAgain);
    SendMessage(kUpdateFoundMessage);
}

// When this returns true, result holds the answer to the message; when it returns false, result is
// left untouched.
bool CTalvaneDlg::UpdatesMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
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
            // Set only when a visible balloon was closed just above, so a display change without a
            // balloon does not bring one up. OnUpdateAvailable looks up the icon's place afresh
            // when the timer fires.
            SetTimer(kTimerBalloonAgain, 5000, nullptr);
        }
        result = 1;
        return true;
    case kVersionCheckMessage:
        OnVersionCheckResult(lParam);
        result = 0;
        return true;
    case WM_DESTROY:
        // the check's thread ends before the window it reports to
        if (m_updateCheck)
            m_updateCheck->Stop();
        // False although the check was stopped: other parts of the window must still see
        // WM_DESTROY.
        return false;
    default:
        return false;
    }
}

// Runs the check in a thread and keeps the user behind a modal busy box until OnVersionCheckResult
// closes it. Connected calls block the check from the start.
void CTalvaneDlg::OnCheckVersion()
{
    if (m_commandHooks.connectedCalls && m_commandHooks.connectedCalls() > 0) {
        ::MessageBoxA(m_hWnd, LoadTranslatedText(IDS_UPDATE_BLOCKED_BY_CALLS), "", 0);
        return;
    }
    // The thread's handle also serves as the mark of a running check. It stays set until
    // OnVersionCheckResult clears it, so a second command in the meantime does nothing.
    if (m_versionCheckThread)
        return;
    auto start = m_commandHooks.startVersionCheck
                     ? m_commandHooks.startVersionCheck
                     : [](HWND window, UINT message, unsigned kind, const CString& userName) {
                           return StartVersionCheckThread(window, message, kind, userName);
                       };
    m_versionCheckThread =
        start(m_hWnd, kVersionCheckMessage, 2, LoggedOn() ? m_settings.userName : CString());
    if (!m_versionCheckThread)
        return;
    // the result's handler closes the busy box
    CBusyDlg busy(this);
    // The pointer leads to a dialog on this stack frame, so it is set only around ShowModal. A
    // result that arrives after the box is gone finds null and leaves it alone.
    m_versionBusy = &busy;
    // The text goes through "%s" so that a percent sign in a translation is not read as a format.
    busy.ShowModal("%s", LoadTranslatedText(IDS_CHECKING_FOR_UPDATES).GetString());
    m_versionBusy = nullptr;
}

// Takes ownership of the payload, so each posted result may be handled only once. While
// m_versionBusy is set, this runs inside OnCheckVersion's ShowModal, and the live update or
// message box below opens before that call has returned.
void CTalvaneDlg::OnVersionCheckResult(LPARAM payload)
{
    std::unique_ptr<CVersionCheckResult> result(reinterpret_cast<CVersionCheckResult*>(payload));
    if (m_versionBusy)
        m_versionBusy->Finish(1);
    if (m_versionCheckThread) {
        ::WaitForSingleObject(m_versionCheckThread, INFINITE);
        ::CloseHandle(m_versionCheckThread);
        // From here OnCheckVersion can start a new check.
        m_versionCheckThread = nullptr;
    }
    // Tested only now, so that a null payload still closes the busy box and gives back the
    // thread's handle.
    if (!result)
        return;
    if (result->ok && result->updateAvailable) {
        StartLiveUpdate("LiveUpdate manually invoked", 2, LoggedOn() ? m_settings.userName : CString());
    } else if (result->ok) {
        AppMessageBox(m_hWnd, LoadTranslatedText(IDS_NO_UPDATES), nullptr, 0);
    } else {
        CString text;
        text.Format(LoadTranslatedText(IDS_VERSION_SERVER_ERROR), result->errorText.GetString());
        AppMessageBox(m_hWnd, text, nullptr, 0);
    }
}

// There are two ways through. A limited token leads to an elevated restart that carries the update
// on its command line; otherwise the update dialog runs here, and its outcome decides between a
// restart and reloading the language files.
void CTalvaneDlg::StartLiveUpdate(const char* reason, unsigned kind, const CString& userName)
{
    auto restart = [this](bool elevated, const char* extra) {
        return m_commandHooks.restartClient ? m_commandHooks.restartClient(elevated, extra)
                                            : RestartClient(true, elevated, extra, nullptr, false);
    };
    auto exit = [this](int32_t code, const char* text) {
        if (m_commandHooks.requestExit)
            m_commandHooks.requestExit(code, text);
        else
            RequestExit(code, text, false);
    };
    // a limited administrator's token cannot replace the program's files:
    // the elevated start runs the update from its command line
    const int elevation = m_commandHooks.elevationType ? m_commandHooks.elevationType()
                          : IsVistaOrLater()           ? TokenElevationTypeOfProcess()
                                                       : 0;
    // 3 is TokenElevationTypeLimited. With kind 2 the new instance is started with
    // "DoLiveUpdate:2". If the elevated start is not accepted, for example because the user
    // declines the prompt, exit is not called and this instance goes on running.
    if (elevation == 3) {
        CString extra;
        extra.Format("DoLiveUpdate:%u", kind);
        if (restart(true, extra))
            exit(17, "LiveUpdate requested");
        return;
    }
    bool restartNeeded = false;
    INT_PTR end = IDCANCEL;
    if (m_commandHooks.runLiveUpdate) {
        end = m_commandHooks.runLiveUpdate(kind, userName, restartNeeded);
    } else {
        CLiveUpdateDlg dialog(true, kind, userName, this);
        end = dialog.DoModal();
        restartNeeded = dialog.m_restartNeeded;
    }
    if (end != IDOK)
        return;
    // The new instance is started first and this one exits only once that has been accepted. In
    // the other order a failed start would leave the user with no program running.
    if (restartNeeded) {
        if (restart(false, nullptr))
            exit(5, reason);
        else
            AppMessageBox(m_hWnd, LoadTranslatedText(IDS_UPDATE_NOT_COMPLETE), nullptr, 0);
        return;
    }
    // only language files changed: a newer one of the chosen language is loaded
    m_languages.EnumerateLanguageFiles(m_settings.customLanguageFile, m_languageFolder);
    // The menu is filled after the enumeration, so that it shows the languages the update brought.
    FillLanguageMenu();
    CLanguageFile& active = GetActiveLanguageFile();
    int version = 0;
    // The order of the tests matters, since Load comes last and replaces the active texts. With
    // version 12 loaded, a file of version 12 changes nothing, while version 13 is loaded and then
    // applied to the window.
    if (!m_settings.languageName.IsEmpty() &&
        m_languages.GetLanguageVersion(m_settings.languageName, version) &&
        version > active.m_languageVersion && active.Load(m_settings.languageName))
        ApplyLanguage();
}

void CTalvaneDlg::OnRestart()
{
    HINSTANCE result = nullptr;
    const bool accepted = m_commandHooks.restartClient ? m_commandHooks.restartClient(false, nullptr)
                                                       : RestartClient(true, false, nullptr, &result, false);
    if (accepted) {
        if (m_commandHooks.requestExit)
            m_commandHooks.requestExit(6, "Client restart request by user");
        else
            RequestExit(6, "Client restart request by user", false);
        return;
    }
    // RestartClient reports its failure as a number in the HINSTANCE, and the cast by way of
    // uintptr_t gets it back out. On an English system a 2 reads "The system cannot find the file
    // specified. (2)". A restart refused by the hook leaves result null, so the code is 0.
    const DWORD code = DWORD(reinterpret_cast<uintptr_t>(result));
    CString text;
    text.Format("Unable to restart the client due to error %s (%u)", SystemErrorName(code).GetString(),
                unsigned(code));
    AppMessageBox(m_hWnd, text, nullptr, 0);
}

// Reached from the update check's message and from the balloon timer. It gives up without a word
// when balloons are switched off, when the tray icon cannot be located or when a balloon is
// already showing.
void CTalvaneDlg::OnUpdateAvailable()
{
    if (HasCommandLineOption("noballoon"))
        return;
    POINT anchor{};
    const bool found = m_commandHooks.trayIconPoint ? m_commandHooks.trayIconPoint(anchor) : [&] {
        CTrayIconPosition position;
        position.SetIconId(m_hWnd, 100);
        return position.GetIconPosition(anchor) == 1;
    }();
    if (!found)
        return;
    // one balloon at a time
    if (m_updateBalloon && ::IsWindow(m_updateBalloon) && ::IsWindowVisible(m_updateBalloon))
        return;
    // The system's link colour is written into the text as three decimal parts, so links follow
    // the user's colour scheme. A translation must keep the placeholders in this order: product
    // name, red, green, blue, address.
    const COLORREF link = ::GetSysColor(COLOR_HOTLIGHT);
    CString text;
    text.Format(LoadTranslatedText(IDS_NEW_VERSION_TEXT), GetProductName().GetString(),
                unsigned(GetRValue(link)), unsigned(GetGValue(link)), unsigned(GetBValue(link)),
                GetVersionServerUrl().GetString());
    // The handle is kept for the display change and for the one-balloon test. It can outlive its
    // window, which is why both places ask IsWindow first.
    m_updateBalloon =
        CBalloonHelp::LaunchBalloon(LoadTranslatedText(IDS_NEW_VERSION_TITLE), text, CPoint(anchor), nullptr,
                                    161, this, "", 86400000, kBalloonClickMessage);
}

// Only the release of the left button starts the update. Calls are counted again here because one
// may have begun since the balloon appeared.
void CTalvaneDlg::OnBalloonClick(WPARAM button)
{
    if (button != WM_LBUTTONUP)
        return;
    BringToFront();
    if (m_commandHooks.connectedCalls && m_commandHooks.connectedCalls() > 0) {
        ::MessageBoxA(m_hWnd, LoadTranslatedText(IDS_UPDATE_CALLS_IN_PROGRESS), "", MB_OK);
        return;
    }
    StartLiveUpdate("LiveUpdate invoked from popup-balloon", 3, LoggedOn() ? m_settings.userName : CString());
}

// The check object is made once and kept for later starts. Its first wait is set before Start, so
// that the run being started already has it.
void CTalvaneDlg::StartUpdateCheck()
{
    if (!m_updateCheck)
        m_updateCheck = std::make_shared<CAutoUpdateCheck>();
    m_updateCheck->m_firstWaitMs = m_commandHooks.updateCheckFirstWaitMs;
    m_updateCheck->Start(m_hWnd, kUpdateFoundMessage);
}

bool CTalvaneDlg::UpdateCheckRunning() const
{
    return m_updateCheck && m_updateCheck->IsRunning();
}
