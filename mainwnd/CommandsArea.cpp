// The main window's menus: the commands, their states, the creation of the
// menu bar, the account commands and the speaker button.
#include "mainwnd/CommandsArea.h"

#include <dbt.h>

#include "app/AppMessages.h"
#include "app/LanguageFile.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "framework/CmdTarget.h"
#include "kernel/IApplicationShell.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainMenuBar.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "skin/SkinButton.h"
#include "skin/SkinDialog.h"

using namespace main_ids;

namespace {

bool MenuHolds(HMENU menu, HMENU popup)
{
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i)
        if (HMENU sub = ::GetSubMenu(menu, i); sub && (sub == popup || MenuHolds(sub, popup)))
            return true;
    return false;
}

void Forget(CString& secret)
{
    SecureZeroMemory(secret.GetBuffer(), secret.GetLength());
    secret.ReleaseBuffer(0);
}

} // namespace

CCommandsArea::CCommandsArea(IMainSite& site, IKernel& kernel, TLinks links)
    : m_site(site), m_kernel(kernel), m_links(std::move(links)), m_languages(site)
{
}

CCommandsArea::~CCommandsArea() = default;

bool CCommandsArea::OnCommand(UINT id, UINT notify)
{
    if (id == IDC_MAIN_INFOCOMBO && (notify == CBN_EDITCHANGE || notify == CBN_SELCHANGE)) {
        // only typing tells the programs; the window's own writes do not
        if (notify == CBN_EDITCHANGE && m_links.notifyApiDialText)
            m_links.notifyApiDialText(GetInfoComboText());
        // the price of what is typed is asked for again
        m_chargeInfoPending = true;
        return false;
    }
    // menu items and button clicks both come with code 0
    if (notify != 0)
        return false;
    if (id >= IDM_LANGUAGE_ENGLISH && id <= IDM_LANGUAGE_LAST) {
        m_languages.Select(id);
        return true;
    }
    switch (id) {
    case IDC_MAIN_SPEAKER:
        OnSpeakerButton();
        return true;
    case IDM_LANGUAGE_LOAD:
        m_languages.LoadCustomFile();
        return true;
    case ID_MAIN_OPTIONS:
    case IDM_TOOLS_OPTIONS:
    case IDC_MAIN_OPTIONS:
        ShowOptions(-1);
        return true;
    case IDM_HELP_BANDWIDTH:
        OnBandwidthTest();
        return true;
    case IDM_HELP_AUDIO_WIZARD:
        OnAudioWizard();
        return true;
    case ID_MAIN_SELECT_SKIN:
    case ID_MAIN_REACTIVATE_SKIN:
        return SkinChoiceCommand(id);
    default:
        return false;
    }
}

void CCommandsArea::OnTimer(UINT_PTR id)
{
    if (id != kTimerHandOver)
        return;
    m_site.Window().KillTimer(kTimerHandOver);
    HandOverCommandLine();
}

bool CCommandsArea::OnMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/, LRESULT& result)
{
    CSkinDialog& window = m_site.Window();
    const TApplicationMessages& registered = GetApplicationMessages();
    if (message != 0 && message == registered.protocol) {
        OnRegisteredCallto();
        result = 0;
        return true;
    }
    if (message != 0 && message == registered.protocolV2) {
        OnRegisteredVoipto();
        result = 0;
        return true;
    }
    if (message != 0 && message == registered.audioDeviceChange) {
        OnAudioDevicesChanged();
        result = 0;
        return true;
    }
    switch (message) {
    case WM_DEVICECHANGE:
        // not every system broadcasts the multimedia library's own message
        if (wParam == DBT_DEVNODES_CHANGED)
            OnAudioDevicesChanged();
        result = TRUE;
        return true;
    case WM_INITMENUPOPUP: {
        HMENU popup = reinterpret_cast<HMENU>(wParam);
        HMENU bar = ::GetMenu(window.m_hWnd);
        UpdateMenuPopup(window, popup, bar && MenuHolds(bar, popup) ? bar : popup);
        // the system area sets its own items of the same pop-up after this pass
        return false;
    }
    case WM_SYSCOMMAND:
        // the About item the window put into its system menu
        if ((wParam & 0xFFF0) == (ID_MAIN_ABOUT & 0xFFF0) && wParam == ID_MAIN_ABOUT) {
            window.SendMessage(WM_COMMAND, ID_MAIN_ABOUT);
            result = 0;
            return true;
        }
        return false;
    default:
        return false;
    }
}

void CCommandsArea::OnKernelEvent(const CKernelEventPayload& event)
{
    // logged on: a call or SMS given on the command line can go now
    if (event.Code() == KernelEvent::LoggedOn)
        m_site.Window().SetTimer(kTimerHandOver, 500, nullptr);
    // the next log-on may price other numbers: the box's is asked for again
    if (event.Code() == KernelEvent::LoggedOff)
        m_chargeInfoPending = true;
}

bool CCommandsArea::UpdateItem(CCmdUI& item)
{
    if (item.m_nID == IDM_FILE_PROFILE) {
        item.Enable(m_site.ShowsLoggedOn());
        return true;
    }
    if (item.m_nID == IDM_FILE_LOGON_NEW && m_newAccountRegistered) {
        item.Enable(false);
        return true;
    }
    return m_languages.UpdateItem(item);
}

// --- creation

bool CCommandsArea::Create()
{
    InstallDefaults();
    m_lastCallButtonTick = m_hooks.tickCount();
    if (!m_hooks.connectedCalls)
        m_hooks.connectedCalls = [this] { return m_links.connectedCalls ? m_links.connectedCalls() : 0; };
    if (!m_hooks.changeAudioDevices)
        m_hooks.changeAudioDevices = [this](const char* input, const char* output) {
            m_kernel.ChangeAudioDevices(input, output);
        };
    m_languages.Load();

    HWND window = m_site.Window().m_hWnd;
    HMENU bar = LoadMainMenuBar(GetModuleHandleA(nullptr));
    if (!bar)
        return false;
    if (HMENU previous = ::GetMenu(window))
        ::DestroyMenu(previous);
    ::SetMenu(window, bar);
    if (HMENU system = ::GetSystemMenu(window, FALSE))
        ::InsertMenuA(system, 5, MF_BYPOSITION | MF_STRING, ID_MAIN_ABOUT, "About...");
    m_languages.FillMenu();
    m_languages.Apply();
    RegisterHotKeys();
    // found updates come back as kUpdateFoundMessage, the balloon's cue
    if (m_links.startUpdateCheck)
        m_links.startUpdateCheck();
    return true;
}

// --- account commands

bool CCommandsArea::ConfirmLogoff()
{
    if (!m_hooks.connectedCalls || m_hooks.connectedCalls() <= 0)
        return true;
    // the question names every call the pane lists, which the log-off ends too
    CString text;
    text.Format(LoadTranslatedText(IDS_LOGOFF_CALLS),
                m_links.activeCallCount ? m_links.activeCallCount() : 0);
    if (AppMessageBox(m_site.Window().m_hWnd, text, nullptr, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return false;
    GetApplicationShell().Trace("OnMainpopupLogoff");
    return true;
}

void CCommandsArea::OnLogonAsAnotherUser()
{
    IMainLogonPrompt* prompt = GetMainLogonPrompt();
    if (!prompt)
        return;
    CMainSettings& settings = m_site.Settings();
    for (;;) {
        // another user's name is typed afresh; Cancel leaves the one in use
        CString userName, entered;
        if (!prompt->RunLogonDialog(&m_site.Window(), 0, userName, entered))
            return;
        settings.userName = userName;
        const bool noPassword = !m_links.keepPassword(entered);
        Forget(entered);
        const UINT refusal = userName.IsEmpty() && noPassword ? 439U
                             : userName.IsEmpty()             ? 440U
                             : noPassword                     ? 441U
                                                              : 0U;
        if (refusal == 0) {
            m_site.SaveSettings();
            return;
        }
        AppMessageBox(m_site.Window().m_hWnd, LoadTranslatedText(refusal), nullptr, MB_ICONINFORMATION);
    }
}

void CCommandsArea::OnAccountRegistered()
{
    m_newAccountRegistered = true;
    if (HMENU bar = ::GetMenu(m_site.Window().m_hWnd))
        ::EnableMenuItem(bar, IDM_FILE_LOGON_NEW, MF_BYCOMMAND | MF_GRAYED);
}

void CCommandsArea::OnLogonAsNewUser()
{
    IMainLogonPrompt* prompt = GetMainLogonPrompt();
    if (!prompt)
        return;
    CString userName, entered;
    if (prompt->RunLogonDialog(&m_site.Window(), 1, userName, entered)) {
        m_site.Settings().userName = userName;
        m_links.keepPassword(entered);
        m_site.SaveSettings();
    }
    Forget(entered);
}

// --- speaker button

void CCommandsArea::OnSpeakerButton()
{
    m_speakerphone = !m_speakerphone;
    const CMainSettings& settings = m_site.Settings();
    const CString& input = m_speakerphone ? settings.inputSpeakerphone : settings.input;
    const CString& output = m_speakerphone ? settings.outputSpeakerphone : settings.output;
    // calls in progress move to the pair at once
    if (m_hooks.changeAudioDevices)
        m_hooks.changeAudioDevices(input, output);
    if (m_links.reportApiAudioDevices)
        m_links.reportApiAudioDevices();
    if (m_links.changeMixer)
        m_links.changeMixer(output);
    if (auto* button = dynamic_cast<CSkinButton2*>(m_site.Window().GetSkinControl("SpeakerPhone")))
        button->SetPressed(m_speakerphone);
}
