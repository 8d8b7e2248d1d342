// The main window's system area: its hooks, tool tips, the presence, password, sort and help
// commands, and the further menu commands and small helpers.
#include "mainwnd/TalvaneDlg.h"

#include <commctrl.h>

#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/LanguageList.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/TranslateDlg.h"
#include "app/UsageReport.h"
#include "controls/HistoryCombo.h"
#include "controls/HtmlDraw.h"
#include "controls/MessageBoxMemory.h"
#include "dialogs/account/AccountPageDlg.h"
#include "dialogs/account/ChangePasswordDlg.h"
#include "dialogs/account/DisplayPictureDlg.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/account/VerifyWizard.h"
#include "dialogs/options/SystemNoteDlgs.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "kernel/IApplicationShell.h"
#include "kernel/Kernel.h"
#include "kernel/KernelEventPayload.h"
#include "kernel/UserFiles.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/SystemRules.h"
#include "panes/StartPageRules.h"
#include "skin/SkinButton.h"
#include "signalling/SignalingTexts.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>

using namespace main_ids;

namespace {

bool IsSystemStatusCommand(UINT id)
{
    return id >= ID_STATUS_ONLINE && id <= ID_STATUS_APPEAR_OFFLINE;
}

uint32_t HelpPage(UINT id)
{
    switch (id) {
    case IDM_HELP_HELP:
        return 2;
    case IDM_HELP_FAQ:
        return 3;
    case IDM_HELP_FEEDBACK:
        return 4;
    case IDM_HELP_FORGOT_PASSWORD:
        return 6;
    case IDM_HELP_WHATS_NEW:
        return 5;
    default:
        return 0;
    }
}

} // namespace

// --- the area's hooks

bool CTalvaneDlg::SystemCommand(UINT id, UINT notify)
{
    if (notify != 0)
        return false;
    switch (id) {
    case ID_MAIN_EXIT:
        RequestExit(8, "The user exited the client", true);
        return true;
    case IDM_VIEW_SORT_STATUS:
        OnSortContacts(1);
        return true;
    case IDM_VIEW_SORT_ALPHA:
        OnSortContacts(2);
        return true;
    case IDM_HELP_HELP:
    case IDM_HELP_FAQ:
    case IDM_HELP_FEEDBACK:
    case IDM_HELP_FORGOT_PASSWORD:
    case IDM_HELP_WHATS_NEW:
        OnHelpPage(id);
        return true;
    case IDM_TEST_ELEVATION:
        ShowElevationState();
        return true;
    case IDM_TEST_RESTART_ELEVATED:
        if (RestartClient(true, true, nullptr, nullptr, false))
            RequestExit(6, "", false);
        return true;
    case IDM_TOOLS_EDIT_LANGUAGE:
        OnEditLanguageFile();
        return true;
    case IDM_VIEW_DASHBOARD:
        if (m_systemHooks.openDashboard && !(m_systemHooks.dashboardOpen && m_systemHooks.dashboardOpen()))
            m_systemHooks.openDashboard();
        return true;
    case IDM_TOOLS_CLEAR_HISTORY:
        ConfirmClearHistory();
        return true;
    case IDM_TOOLS_DISPLAY_PICTURE:
        ChangeDisplayPicture();
        return true;
    default:
        return false;
    }
}

bool CTalvaneDlg::AccountCommand(UINT id, UINT notify)
{
    if (notify != 0)
        return false;
    if (IsSystemStatusCommand(id)) {
        OnChangeStatus(id);
        return true;
    }
    switch (id) {
    case ID_MAIN_LOGON:
        OnLogon();
        return true;
    case ID_MAIN_LOGOFF:
        OnLogoff();
        return true;
    case IDM_FILE_PROFILE:
        EditProfile();
        return true;
    case IDM_FILE_CHANGE_PASSWORD:
        OnChangePassword();
        return true;
    case IDM_FILE_LOGON_OTHER:
        OnLogonAsAnotherUser();
        return true;
    case IDM_FILE_LOGON_NEW:
        OnLogonAsNewUser();
        return true;
    case IDM_HELP_GETTING_STARTED:
        RunGettingStarted(0);
        return true;
    case ID_MAIN_ACCOUNT_PAGE:
        RequestAccountPage();
        return true;
    case IDM_HELP_VERIFICATION_CODE:
        PostMessage(kVerificationRequestMessage, 4, 3);
        return true;
    case IDC_MAIN_BUY:
        if (m_systemHooks.openBuyPage)
            m_systemHooks.openBuyPage();
        return true;
    default:
        return false;
    }
}

void CTalvaneDlg::SystemTimer(UINT_PTR id)
{
    if (id == kUsageReportTimerId) {
        SendUsageReportIfDue();
        return;
    }
    // shut-down steps that wait for the contacts library or the kernel's log-off
    OnExitTimer(id);
}

bool CTalvaneDlg::SystemMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_NOTIFY:
        return SystemToolTipNeedText(reinterpret_cast<NMHDR*>(lParam));
    case WM_INITMENUPOPUP:
        // the commands area set the menu's items before
        UpdateSystemMenu(reinterpret_cast<HMENU>(wParam));
        UpdateOutlookMenu(reinterpret_cast<HMENU>(wParam));
        return false;
    case WM_QUERYENDSESSION:
        result = OnQueryEndSession();
        return true;
    case WM_ENDSESSION:
        OnEndSession(BOOL(wParam));
        result = 0;
        return true;
    case WM_POWER:
        result = OnPower(wParam, lParam);
        return true;
    case WM_POWERBROADCAST:
        result = OnPowerBroadcast(wParam, lParam);
        return true;
    case WM_SETTINGCHANGE: {
        result = CSkinDialog::WindowProc(message, wParam, lParam);
        CString line;
        line.Format("WM_SETTINGCHANGE uFlags=%d %s", int(wParam),
                    lParam ? reinterpret_cast<const char*>(lParam) : "");
        SystemTrace(line);
        return true;
    }
    case WM_ACTIVATEAPP:
        result = CSkinDialog::WindowProc(message, wParam, lParam);
        if (!wParam && m_systemHooks.closeContactInfo)
            m_systemHooks.closeContactInfo();
        return true;
    case WM_HELP:
        OnHelpPage(IDM_HELP_HELP);
        result = TRUE;
        return true;
    default:
        return false;
    }
}

void CTalvaneDlg::AccountFiguresKernelEvent(const CKernelEventPayload& event)
{
    const CVoipSignalingMessageV2* message = event.Message();
    switch (event.Code()) {
    case KernelEvent::LoggedOn: { // the reply carries the account's figures
        // a verification relay of an earlier log-on waits for nothing now
        m_verificationTransaction = 0;
        m_verificationDone = false;
        m_verificationText.Empty();
        m_verificationWaiting = nullptr;
        CString user = m_settings.userName;
        if (message && message->IsPresent(EIe::UserInfoV2) && !message->m_UserInfoV2.userName.IsEmpty())
            user = message->m_UserInfoV2.userName;
        if (message)
            TakeOwnProfile(*message, true);
        const int language = GetActiveLanguageFile().GetLanguageCode16();
        ShowBanner(user, &language, nullptr, nullptr, nullptr, nullptr);
        UpdateAddCreditsLink(user);
        if (message && message->IsPresent(EIe::BalanceV4))
            UpdateBalanceDisplay(message);
        break;
    }
    case KernelEvent::OwnProfile:
        if (message)
            TakeOwnProfile(*message, false);
        UpdateTitle();
        break;
    case KernelEvent::CallRefused:
        OnCallRefused(message);
        break;
    case KernelEvent::LoggedOff:
        m_ownProfile.Reset();
        m_freeDaysShown = m_voucherShown = m_balanceShown = m_bonusShown = false;
        UpdateBalanceDisplay(nullptr);
        ShowBanner(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        UpdateAddCreditsLink(nullptr);
        break;
    case KernelEvent::Balance:
        UpdateBalanceDisplay(message);
        break;
    default:
        break;
    }
}

void CTalvaneDlg::InitSystemArea()
{
    InstallSystemDefaults();
    // every control of the window asks the window for its tip when it is shown
    m_toolTips = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd,
                                   nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!m_toolTips)
        return;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        TTTOOLINFOA tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = m_hWnd;
        tool.uId = reinterpret_cast<UINT_PTR>(child);
        tool.lpszText = LPSTR_TEXTCALLBACKA;
        ::SendMessageA(m_toolTips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void CTalvaneDlg::TakeOwnProfile(const CVoipSignalingMessageV2& message, bool logon)
{
    if (logon)
        m_ownProfile.Reset();
    if (message.IsPresent(EIe::UserInfoV2))
        CContactRecord::FromMessage(message, &m_ownProfile);
    if (logon)
        m_ownProfile.m_contactType = 1;
    // one flag for each of the five own numbers: the service verified it
    if (message.IsPresent(EIe::VerificationInfoV1)) {
        const IEVerificationInfoV1& marks = message.m_VerificationInfoV1;
        const bool verified[] = {marks.flag1, marks.flag2, marks.flag3, marks.flag4, marks.flag5};
        for (int i = 0; i < CContactRecord::kNumbers; ++i)
            m_ownProfile.m_verified[i] = verified[i];
    }
}

void CTalvaneDlg::SystemTrace(const char* line)
{
    if (m_systemHooks.trace)
        m_systemHooks.trace(line);
    else
        GetApplicationShell().Trace(line);
}

bool CTalvaneDlg::SystemLoggedOn()
{
    if (m_systemHooks.isLoggedOn)
        return m_systemHooks.isLoggedOn();
    // a window without a kernel follows the log-on it was shown
    CKernel& kernel = CKernel::GetInstance();
    return kernel.IsStarted() ? kernel.IsLoggedOn() : IsOnline();
}

// --- presence, password, sort and help commands

void CTalvaneDlg::OnChangeStatus(UINT id)
{
    auto apiStatus = [this](int status) {
        if (m_systemHooks.apiUserStatus)
            m_systemHooks.apiUserStatus(status);
    };
    auto request = [this](int status) {
        if (m_requestPresence)
            m_requestPresence(status);
    };
    switch (id) {
    case ID_STATUS_ONLINE:
        if (SystemLoggedOn()) {
            request(3);
            SetTimer(kTimerAutoAway, 1000, nullptr);
        } else {
            OnLogon();
        }
        apiStatus(3);
        return;
    case ID_STATUS_CANCEL_LOGON:
    case ID_STATUS_OFFLINE:
        OnLogoff();
        KillTimer(kTimerAutoAway);
        apiStatus(2);
        return;
    default: {
        const int status = int(id - ID_STATUS_AWAY) + 4;
        // a presence means nothing to a client that is not logged on
        if (SystemLoggedOn())
            request(status);
        KillTimer(kTimerAutoAway);
        apiStatus(status);
        return;
    }
    }
}

void CTalvaneDlg::OnChangePassword()
{
    if (!SystemLoggedOn()) {
        AppMessageBox(m_hWnd, LoadTranslatedText(IDS_NOT_LOGGED_ON), nullptr, 0);
        return;
    }
    for (;;) {
        CString entered;
        bool confirmed = false;
        if (m_systemHooks.changePassword) {
            confirmed = m_systemHooks.changePassword(entered);
        } else {
            CKernelAccountLink kernel(CKernel::GetInstance(), nullptr);
            CMainAccountShell shell;
            CMainAccountOwner owner(*this);
            CChangePasswordDlg dialog(this, TAccountLinks{&kernel, &shell, &owner});
            confirmed = dialog.DoModal() == IDOK;
            entered = dialog.m_newPassword;
            SecureZeroMemory(dialog.m_newPassword.GetBuffer(), dialog.m_newPassword.GetLength());
            dialog.m_newPassword.ReleaseBuffer(0);
        }
        if (!confirmed)
            return;
        EncipherPasswordForStorage(entered);
        CString held;
        const bool readable = m_password.DecipherTo(held) && !held.IsEmpty();
        SecureZeroMemory(held.GetBuffer(), held.GetLength());
        held.ReleaseBuffer(0);
        if (readable) {
            SaveSettings();
            return;
        }
        AppMessageBox(m_hWnd, LoadTranslatedText(441), nullptr, MB_ICONINFORMATION);
    }
}

void CTalvaneDlg::OnSortContacts(int method)
{
    if (m_settings.sortMethod == method)
        return;
    m_settings.sortMethod = method;
    if (m_systemHooks.relayContactList)
        m_systemHooks.relayContactList();
    SaveSettings();
}

void CTalvaneDlg::OnHelpPage(UINT id)
{
    const uint32_t page = HelpPage(id);
    if (page == 0)
        return;
    const CString address = GetSiteUrl(page);
    if (m_systemHooks.openUrl)
        m_systemHooks.openUrl(address);
    else
        OpenExternalLink(address);
}

void CTalvaneDlg::UpdateSystemMenu(HMENU menu)
{
    if (!menu)
        return;
    const bool loggedOn = SystemLoggedOn();
    const bool pending = m_systemHooks.isLogonPending ? m_systemHooks.isLogonPending()
                                                      : CKernel::GetInstance().IsStarted() &&
                                                            CKernel::GetInstance().IsLogonInProgress();
    auto set = [menu](UINT id, bool enabled, bool radio) {
        if (::GetMenuState(menu, id, MF_BYCOMMAND) == UINT(-1))
            return;
        ::EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
        if (radio)
            ::CheckMenuRadioItem(menu, id, id, id, MF_BYCOMMAND);
        else
            ::CheckMenuItem(menu, id, MF_BYCOMMAND | MF_UNCHECKED);
    };
    set(ID_STATUS_ONLINE, true, loggedOn && m_ownStatus == 3);
    set(ID_STATUS_CANCEL_LOGON, pending, false);
    set(ID_STATUS_OFFLINE, loggedOn, false);
    for (UINT id = ID_STATUS_AWAY; id <= ID_STATUS_APPEAR_OFFLINE; ++id)
        set(id, loggedOn, loggedOn && m_ownStatus == int(id - ID_STATUS_AWAY) + 4);
    if (::GetMenuState(menu, IDM_VIEW_DASHBOARD, MF_BYCOMMAND) != UINT(-1))
        ::CheckMenuItem(
            menu, IDM_VIEW_DASHBOARD,
            MF_BYCOMMAND |
                (m_systemHooks.dashboardOpen && m_systemHooks.dashboardOpen() ? MF_CHECKED : MF_UNCHECKED));
    if (::GetMenuState(menu, IDM_TOOLS_EDIT_LANGUAGE, MF_BYCOMMAND) != UINT(-1))
        ::CheckMenuItem(menu, IDM_TOOLS_EDIT_LANGUAGE,
                        MF_BYCOMMAND | (TranslationEditorShown() ? MF_CHECKED : MF_UNCHECKED));
    set(IDM_VIEW_SORT_STATUS, loggedOn, loggedOn && m_settings.sortMethod == 1);
    set(IDM_VIEW_SORT_ALPHA, loggedOn, loggedOn && m_settings.sortMethod == 2);
    for (UINT id : {UINT(IDM_FILE_CHANGE_PASSWORD), 32931u, 32930u, 32785u, 32951u, 32955u, 32959u, 33108u,
                    33106u, 33153u, 32945u})
        set(id, loggedOn, false);
}

// --- tool tips

CString CTalvaneDlg::ToolTipText(UINT control)
{
    if (control == IDC_MAIN_VOLUME)
        return VolumeToolTipText();
    if (control == IDC_MAIN_OFFHOOK && !m_callButtonHint.IsEmpty()) {
        CWnd* button = GetDlgItem(IDC_MAIN_OFFHOOK);
        if (button && button->IsWindowEnabled())
            return m_callButtonHint;
    }
    const UINT text = ToolTipTextId(control);
    return text != 0 ? LoadTranslatedText(text) : CString();
}

bool CTalvaneDlg::SystemToolTipNeedText(NMHDR* header)
{
    if (!header || (header->code != TTN_NEEDTEXTA && header->code != TTN_NEEDTEXTW))
        return false;
    UINT_PTR control = header->idFrom;
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
    if ((info->uFlags & TTF_IDISHWND) != 0)
        control = UINT_PTR(::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom)));
    m_toolTipText = ToolTipText(UINT(control));
    // the text stays in the window until the next request
    if (header->code == TTN_NEEDTEXTA) {
        info->lpszText = const_cast<char*>(m_toolTipText.GetString());
    } else {
        const int length = MultiByteToWideChar(CP_ACP, 0, m_toolTipText, -1, nullptr, 0);
        m_toolTipWide.assign(size_t(length > 0 ? length : 1), L'\0');
        if (length > 0)
            MultiByteToWideChar(CP_ACP, 0, m_toolTipText, -1, m_toolTipWide.data(), length);
        reinterpret_cast<NMTTDISPINFOW*>(header)->lpszText = m_toolTipWide.data();
    }
    return true;
}

// --- further commands and helpers

void CTalvaneDlg::ShowElevationState()
{
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    HANDLE token = nullptr;
    const char* text = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
        !GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &size)) {
        text = "Failed";
    } else {
        switch (type) {
        case TokenElevationTypeDefault:
            text = "No split token";
            break;
        case TokenElevationTypeFull:
            text = "Split token running elevated";
            break;
        case TokenElevationTypeLimited:
            text = "Split token not running elevated";
            break;
        default:
            break;
        }
    }
    if (token)
        CloseHandle(token);
    if (text)
        AppMessageBox(m_hWnd, text, nullptr, 0);
}

void CTalvaneDlg::ArmVoicemailTimer()
{
    SetTimer(kTimerVoicemail, 1000, nullptr);
}

bool CTalvaneDlg::ConfirmClearHistory()
{
    const int answer = ShowMessageBoxMemory(
        m_hWnd, "ClearHistory", LoadTranslatedText(IDS_SYS_CLEAR_HISTORY_QUESTION),
        LoadTranslatedText(IDS_SYS_CLEAR_HISTORY_CAPTION), MB_YESNO | MB_ICONQUESTION | kMbDontAskAgain);
    if ((answer & 0xFFFF) != IDYES)
        return false;
    if (m_systemHooks.clearHistory)
        m_systemHooks.clearHistory(true);
    return true;
}

void CTalvaneDlg::ToggleWindowSize()
{
    auto* button = dynamic_cast<CSkinButton2*>(GetSkinControl("button.size"));
    CRect window;
    GetWindowRect(&window);
    const bool pressed = button && button->IsPressed();
    const int width = pressed ? m_smallWidth : m_largeWidth;
    const int height = pressed ? m_smallHeight : m_largeHeight;
    if (button)
        button->SetPressed(!pressed && !m_sizeAutoHide);
    // -1 keeps what the window has
    SetWindowPos(nullptr, 0, 0, width == -1 ? window.Width() : width, height == -1 ? window.Height() : height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    LayoutSkinControls();
}

void CTalvaneDlg::HideActiveCallsTab()
{
    if (!m_activeCallsAutoHide)
        return;
    if (CWnd* tab = GetSkinControl("show.activecalls"))
        tab->ShowWindow(SW_HIDE);
    if (m_currentViewTab == IDC_MAIN_SHOW_ACTIVECALLS)
        SelectViewTab(IDC_MAIN_SHOW_START);
}

void EndChildDialog(CDialog* dialog)
{
    if (dialog && dialog->m_hWnd && ::IsWindow(dialog->m_hWnd))
        dialog->EndDialog(IDCANCEL);
}

CTranslateDlg& CTalvaneDlg::TranslationEditor()
{
    if (!m_translateDlg)
        m_translateDlg = std::make_unique<CTranslateDlg>(this);
    return *m_translateDlg;
}

void CTalvaneDlg::OnEditLanguageFile()
{
    TranslationEditor().ToggleVisible();
}

bool CTalvaneDlg::TranslationEditorShown() const
{
    return m_translateDlg && m_translateDlg->IsShown();
}
