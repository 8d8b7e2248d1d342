// The main window's tool tips, power and session end, balance and banner, echo test, further commands.
#include "mainwnd/TalvaneDlg.h"

#include <commctrl.h>

#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/LanguageList.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/TranslateDlg.h"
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
#include "kernel/UserFiles.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/SystemRules.h"
#include "panes/StartPageRules.h"
#include "skin/SkinButton.h"
#include "signalling/SignalingTexts.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>

namespace {

constexpr UINT_PTR kTimerAutoAway = 6;
constexpr UINT_PTR kTimerAccountPage = 48;
constexpr UINT_PTR kTimerVoicemail = 52;
constexpr UINT kAccountPageRequestType = 33;
constexpr UINT kAccountPageAnswerType = 132;
constexpr UINT kVerificationAnswerType = 131;
constexpr int32_t kAccountPageTimeoutMs = 5000;
constexpr UINT kAccountPageTimerMs = 7000;
// The longest the end of the Windows session waits for the ordered shut-down:
// the system ends the process soon after the answer.
constexpr DWORD kSessionEndWaitMs = 4000;

bool IsSystemStatusCommand(UINT id)
{
    return id >= ID_STATUS_ONLINE && id <= ID_STATUS_APPEAR_OFFLINE;
}

uint32_t HelpPage(UINT id)
{
    switch (id) {
    case ID_SYS_HELP:
        return 2;
    case ID_SYS_FAQ:
        return 3;
    case ID_SYS_FEEDBACK:
        return 4;
    case ID_SYS_FORGOT_PASSWORD:
        return 6;
    case ID_SYS_WHATS_NEW:
        return 5;
    default:
        return 0;
    }
}

int KernelActiveCalls()
{
    CKernel& kernel = CKernel::GetInstance();
    return kernel.IsStarted() ? kernel.GetActiveCalls(nullptr) : 0;
}

// What the suspend question asks of the program.
class CSuspendNoteOwner final : public ISystemNoteOwner
{
public:
    CString LoadText(UINT id) override { return LoadTranslatedText(id); }
    CString ProductName() override { return GetProductName(); }
    int GetActiveCalls() override { return KernelActiveCalls(); }
    CString ProductVersionText() override { return CString(); }
    CString SpecialBuildText() override { return CString(); }
};

// The wizard's fixed-line code comes from the window, which keeps it.
class CWindowCodeOwner final : public IVerifyCodeOwner
{
public:
    explicit CWindowCodeOwner(CTalvaneDlg& window) : m_window(window) {}
    CString ComputeVerificationCode(const char* userName, const char* number, int digits) override
    {
        return m_window.ComputeVerificationCode(userName, number, digits);
    }

private:
    CTalvaneDlg& m_window;
};

} // namespace

// --- the area's hooks

bool CTalvaneDlg::SystemCommand(UINT id, UINT notify)
{
    if (notify != 0)
        return false;
    if (IsSystemStatusCommand(id)) {
        OnChangeStatus(id);
        return true;
    }
    switch (id) {
    case ID_SYS_CHANGE_PASSWORD:
        OnChangePassword();
        return true;
    case ID_SYS_SORT_BY_STATUS:
        OnSortContacts(1);
        return true;
    case ID_SYS_SORT_ALPHABETICAL:
        OnSortContacts(2);
        return true;
    case ID_SYS_HELP:
    case ID_SYS_FAQ:
    case ID_SYS_FEEDBACK:
    case ID_SYS_FORGOT_PASSWORD:
    case ID_SYS_WHATS_NEW:
        OnHelpPage(id);
        return true;
    case ID_MAIN_ACCOUNT_PAGE:
        RequestAccountPage();
        return true;
    case ID_SYS_VERIFICATION_CODE:
        PostMessage(kVerificationRequestMessage, 4, 3);
        return true;
    case ID_SYS_FILE_CLOSE:
        MinimizeAndHide();
        return true;
    case ID_SYS_GET_ELEVATION:
        ShowElevationState();
        return true;
    case ID_SYS_RESTART_ELEVATED:
        if (RestartClient(true, true, nullptr, nullptr, false))
            RequestExit(6, "", false);
        return true;
    case ID_SYS_END_ALL_CALLS:
        EndTrayCalls(-1);
        return true;
    case ID_SYS_ADD_CONTACT:
        // the Add Contact button's own command
        if (CWnd* button = GetDlgItem(IDC_MAIN_ADDCONTACT))
            SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_ADDCONTACT, BN_CLICKED), LPARAM(button->m_hWnd));
        return true;
    case ID_SYS_EDIT_LANGUAGE:
        OnEditLanguageFile();
        return true;
    case ID_SYS_DASHBOARD:
        if (m_systemHooks.openDashboard && !(m_systemHooks.dashboardOpen && m_systemHooks.dashboardOpen()))
            m_systemHooks.openDashboard();
        return true;
    case ID_SYS_CLEAR_HISTORY:
        ConfirmClearHistory();
        return true;
    case ID_SYS_DISPLAY_PICTURE:
        ChangeDisplayPicture();
        return true;
    case IDC_MAIN_SIZE:
        ToggleWindowSize();
        return true;
    case IDC_MAIN_BUY:
        if (m_systemHooks.openBuyPage)
            m_systemHooks.openBuyPage();
        return true;
    // commands that do nothing: debugging items the menus no longer show
    case ID_SYS_NOTHING_32812:
    case ID_SYS_TEST_TIMER:
    case ID_SYS_CRASH:
    case ID_SYS_TEST_1:
    case 32928:
    case 32929:
    case 32933:
    case 32937:
    case 32941:
    case 32964:
    case 33161:
    case 33181:
    case 33194:
        return true;
    default:
        break;
    }
    if (id >= ID_SYS_END_CALL_FIRST && id <= ID_SYS_END_CALL_LAST) {
        EndTrayCalls(int(id - ID_SYS_END_CALL_FIRST));
        return true;
    }
    return false;
}

bool CTalvaneDlg::SystemTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerAccountPage:
        // the reply or the kernel's own time-out ends the request
        KillTimer(kTimerAccountPage);
        return true;
    default:
        return false;
    }
}

bool CTalvaneDlg::SystemMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_NOTIFY:
        return SystemToolTipNeedText(reinterpret_cast<NMHDR*>(lParam));
    case WM_INITMENUPOPUP:
        // the other areas set their own items of the same menu
        UpdateSystemMenu(reinterpret_cast<HMENU>(wParam));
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
        OnHelpPage(ID_SYS_HELP);
        result = TRUE;
        return true;
    case kAccountPageReplyMessage:
        result = OnAccountPageReply(wParam, lParam);
        return true;
    case kVerificationReplyMessage:
        result = OnVerificationReply(wParam, lParam);
        return true;
    case kVerificationRequestMessage:
        result = OnVerificationRequest(wParam, lParam);
        return true;
    default:
        return false;
    }
}

bool CTalvaneDlg::SystemKernelEvent(int code, const CVoipSignalingMessageV2* message, const CString* /*text*/)
{
    switch (code) {
    case 1: { // logged on: the reply carries the account's figures; the window goes on with the rest
        // a verification relay of an earlier log-on waits for nothing now
        m_verificationTransaction = 0;
        m_verificationDone = false;
        m_verificationText.Empty();
        m_verificationWaiting = nullptr;
        CString user = m_settings.userName;
        if (message && message->IsPresent(EIe::UserInfoV2) && !message->m_UserInfoV2.userName.IsEmpty())
            user = message->m_UserInfoV2.userName;
        const int language = GetActiveLanguageFile().GetLanguageCode16();
        ShowBanner(user, &language, nullptr, nullptr, nullptr, nullptr);
        if (message && message->IsPresent(EIe::BalanceV4))
            UpdateBalanceDisplay(message);
        return false;
    }
    case 3: // logged off
        m_freeDaysShown = m_voucherShown = m_balanceShown = m_bonusShown = false;
        UpdateBalanceDisplay(nullptr);
        ShowBanner(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        return false;
    case 18: // balance answer
        UpdateBalanceDisplay(message);
        return true;
    default:
        return false;
    }
}

void CTalvaneDlg::InitSystemArea()
{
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
    if (::GetMenuState(menu, ID_SYS_DASHBOARD, MF_BYCOMMAND) != UINT(-1))
        ::CheckMenuItem(
            menu, ID_SYS_DASHBOARD,
            MF_BYCOMMAND |
                (m_systemHooks.dashboardOpen && m_systemHooks.dashboardOpen() ? MF_CHECKED : MF_UNCHECKED));
    if (::GetMenuState(menu, ID_SYS_EDIT_LANGUAGE, MF_BYCOMMAND) != UINT(-1))
        ::CheckMenuItem(menu, ID_SYS_EDIT_LANGUAGE,
                        MF_BYCOMMAND | (TranslationEditorShown() ? MF_CHECKED : MF_UNCHECKED));
    set(ID_SYS_SORT_BY_STATUS, loggedOn, loggedOn && m_settings.sortMethod == 1);
    set(ID_SYS_SORT_ALPHABETICAL, loggedOn, loggedOn && m_settings.sortMethod == 2);
    for (UINT id : {UINT(ID_SYS_CHANGE_PASSWORD), 32931u, 32930u, 32785u, 32951u, 32955u, 32959u, 33108u,
                    33106u, 33153u, 32945u})
        set(id, loggedOn, false);
}

// --- tool tips

CString CTalvaneDlg::ToolTipText(UINT control)
{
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

// --- the end of the Windows session and power

BOOL CTalvaneDlg::OnQueryEndSession()
{
    // the session may end also during a call: the system asks once
    const BOOL answer = BOOL(CSkinDialog::WindowProc(WM_QUERYENDSESSION, 0, 0));
    CString line;
    line.Format("OnQueryEndSession (%s)", answer ? "TRUE" : "FALSE");
    SystemTrace(line);
    return answer;
}

void CTalvaneDlg::OnEndSession(BOOL ending)
{
    CSkinDialog::WindowProc(WM_ENDSESSION, WPARAM(ending), 0);
    CString line;
    line.Format("OnEndSession (%s)", ending ? "TRUE" : "FALSE");
    SystemTrace(line);
    if (!ending)
        return;
    RequestExit(7, "The session for this windows user was ended", false);
    // The process ends soon after this answer: the steps that wait on timers
    // (the log-off, the settings) run here, within a bound.
    const DWORD start = GetTickCount();
    bool quit = false;
    while (m_hWnd && m_exitStep >= 1 && m_exitStep < 7 && GetTickCount() - start < kSessionEndWaitMs) {
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        if (msg.message == WM_QUIT) {
            quit = true;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // the loop of the program sees the end it was told of
    if (quit)
        PostQuitMessage(0);
}

LRESULT CTalvaneDlg::OnPower(WPARAM event, LPARAM /*data*/)
{
    SystemTrace("WM_POWER");
    return AnswerOldPowerMessage(event,
                                 m_systemHooks.listedCalls ? m_systemHooks.listedCalls() : ActiveCallCount());
}

LRESULT CTalvaneDlg::OnPowerBroadcast(WPARAM event, LPARAM data)
{
    SystemTrace(FormatPowerTrace(event, data));
    switch (DecidePowerAction(event)) {
    case EPowerAction::AskSuspend: {
        const int calls = m_systemHooks.kernelActiveCalls ? m_systemHooks.kernelActiveCalls()
                          : CKernel::GetInstance().IsStarted()
                              ? CKernel::GetInstance().GetActiveCalls(nullptr)
                              : 0;
        if (calls <= 0)
            return TRUE;
        bool allow = true;
        if (m_systemHooks.allowSuspend) {
            allow = m_systemHooks.allowSuspend();
        } else {
            CSuspendNoteOwner owner;
            CSuspendRequestDlg question(this, owner);
            allow = question.DoModal() != IDNO;
        }
        return allow ? TRUE : BROADCAST_QUERY_DENY;
    }
    case EPowerAction::Logoff:
        if (m_logoff)
            m_logoff(11, "Windows was suspended, either automatic or manual.");
        return TRUE;
    case EPowerAction::Resume: {
        m_smsLimit = true;
        if (m_systemHooks.applySmsLimit)
            m_systemHooks.applySmsLimit(true);
        const bool pending = m_systemHooks.isLogonPending ? m_systemHooks.isLogonPending()
                                                          : CKernel::GetInstance().IsStarted() &&
                                                                CKernel::GetInstance().IsLogonInProgress();
        if (pending || SystemLoggedOn())
            return TRUE;
        CString password;
        m_password.DecipherTo(password);
        if (!m_settings.userName.IsEmpty() && !password.IsEmpty() && m_logon)
            m_logon(m_settings.userName, password);
        SecureZeroMemory(password.GetBuffer(), password.GetLength());
        password.ReleaseBuffer(0);
        return TRUE;
    }
    case EPowerAction::None:
    default:
        return TRUE;
    }
}

// --- balance, banner and the account page

void CTalvaneDlg::UpdateBalanceDisplay(const CVoipSignalingMessageV2* message)
{
    if (!message) {
        m_balanceShown = false;
        if (m_systemHooks.updateStartBalance)
            m_systemHooks.updateStartBalance(nullptr);
        return;
    }
    m_freeDaysShown = message->IsPresent(EIe::FreeDaysExpirationInfoV1);
    if (m_freeDaysShown)
        m_freeDaysInfo = message->m_FreeDaysExpirationInfoV1;
    m_voucherShown = message->IsPresent(EIe::VoucherExpirationInfoV1);
    if (m_voucherShown)
        m_voucherInfo = message->m_VoucherExpirationInfoV1;
    m_bonusShown = message->IsPresent(EIe::BonusV2);
    if (m_bonusShown)
        m_bonus = message->m_BonusV2;
    m_userProperties = message->IsPresent(EIe::OruUserPropertiesV1) && message->m_OruUserPropertiesV1 ? 1 : 0;

    if (message->IsPresent(EIe::BalanceV4)) {
        const IEBalanceV4& balance = message->m_BalanceV4;
        const int64_t credit = -balance.amount;
        const CString plain = FormatBalanceAmount(balance, true);
        CString amount;
        if (!FormatCurrency(balance.currency, plain, amount, -1))
            amount = plain;
        CString text;
        text.Format(LoadTranslatedText(IDS_SYS_CREDITS), amount.GetString());
        m_credits.SetWindowText(text);
        CSkinElement* element = nullptr;
        if (credit > 0 && FindSkinElement("credits", &element) && element && element->defined &&
            !element->keepHidden)
            m_credits.ShowWindow(SW_SHOW);
        LayoutCredits();
        m_balanceShown = true;
        m_balance = balance;
        SetCurrencyCode(balance.currency);
        if (credit > 0)
            m_smsLimit = false;
        if (m_systemHooks.applySmsLimit)
            m_systemHooks.applySmsLimit(m_smsLimit);

        const int32_t threshold = m_systemHooks.lowBalanceCents ? m_systemHooks.lowBalanceCents() : 0;
        const CString section = m_settings.userName + "\\AutoLogon";
        switch (DecideLowBalance(credit, threshold, m_freeDaysShown, m_voucherShown)) {
        case ELowBalance::Show:
            if (m_profile.GetInt(section, "LowBalance", 0) == 0 && m_systemHooks.showAccountPage)
                m_systemHooks.showAccountPage(m_settings.userName, LoadTranslatedText(IDS_SYS_LOW_BALANCE));
            break;
        case ELowBalance::Reset: {
            int shown = 0;
            if (m_profile.QueryInt(section, "LowBalance", shown) && shown != 0)
                m_profile.WriteInt(section, "LowBalance", 0);
            break;
        }
        case ELowBalance::Nothing:
            break;
        }
        const int language = GetActiveLanguageFile().GetLanguageCode16();
        const char condition[2] = {char(balance.balanceKind), 0};
        ShowBanner(m_settings.userName, &language, balance.currency, &balance.amount, condition, nullptr);
    } else {
        m_balanceShown = false;
    }
    if (m_systemHooks.updateStartBalance)
        m_systemHooks.updateStartBalance(message->IsPresent(EIe::DateTimeV1) ? &message->m_DateTimeV1
                                                                             : nullptr);
}

void CTalvaneDlg::ShowBanner(const char* userName, const int* language, const char* currency,
                             const int64_t* amount, const char* condition, const char* number)
{
    if (m_exitStep != -1)
        return;
    TBannerValues values;
    values.userName = userName ? userName : "";
    values.language = language ? *language : 0;
    values.currency = currency ? currency : "";
    values.hasBalance = amount != nullptr;
    values.amount = amount ? *amount : 0;
    values.condition = condition ? condition[0] : 0;
    values.number = number ? number : "";
    m_bannerAddress = GetClientServiceUrl() + "/banner/banner.aspx?" + BuildBannerQuery(values);
    // the skin may place the banner in the window or in one of its panes
    CSkinElement* element = nullptr;
    auto isBanner = [](CSkinElement* e) { return e && e->kind == kSkinBrowser && e->browser; };
    if (!FindSkinElement("banner", &element) || !isBanner(element)) {
        element = nullptr;
        for (auto& pane : m_panes) {
            CSkinElement* found = nullptr;
            if (pane->m_hWnd && pane->FindSkinElement("banner", &found) && isBanner(found)) {
                element = found;
                break;
            }
        }
    }
    if (!element)
        return;
    element->browser->RefreshLayout();
    if (element->window && element->window->m_hWnd)
        element->window->ShowWindow(SW_HIDE);
    element->browser->ShowBanner(m_bannerAddress);
}

bool CTalvaneDlg::RequestAccountPage()
{
    if (m_settings.userName.IsEmpty() || m_accountPageRequestPending || !CreateGuidString(m_accountPageGuid))
        return false;
    m_accountPageRequestPending = true;
    bool sent = false;
    if (m_systemHooks.sendAccountPageRequest) {
        sent = m_systemHooks.sendAccountPageRequest(m_accountPageGuid, m_accountPageTransaction);
    } else if (CKernel::GetInstance().IsStarted()) {
        CVoipSignalingMessageV2 request;
        request.m_Header.messageType = kAccountPageRequestType;
        request.m_GuidV1 = m_accountPageGuid;
        request.SetPresent(EIe::GuidV1);
        sent = CKernel::GetInstance().SendRequest(m_hWnd, kAccountPageReplyMessage, &m_accountPageTransaction,
                                                  request, kAccountPageTimeoutMs, 1);
    }
    if (!sent) {
        // nothing was asked: the page opens as it is
        m_accountPageRequestPending = false;
        m_accountPageGuid.Empty();
        OpenAccountPage();
        return false;
    }
    SetTimer(kTimerAccountPage, kAccountPageTimerMs, nullptr);
    return true;
}

LRESULT CTalvaneDlg::OnAccountPageReply(WPARAM wParam, LPARAM reply)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(reply));
    if (!m_accountPageRequestPending || HIWORD(wParam) != m_accountPageTransaction)
        return 0;
    m_accountPageRequestPending = false;
    auto cancel = [this] {
        if (m_systemHooks.cancelRequest)
            m_systemHooks.cancelRequest(m_accountPageTransaction);
        else if (CKernel::GetInstance().IsStarted())
            CKernel::GetInstance().CancelRequest(m_accountPageTransaction);
    };
    switch (LOWORD(wParam)) {
    case 1:
        KillTimer(kTimerAccountPage);
        cancel();
        m_accountPageTransaction = 0;
        // the service never registered this GUID: the page asks for the log-on itself
        m_accountPageGuid.Empty();
        OpenAccountPage();
        break;
    case 0:
        if (answer && answer->m_Header.messageType == kAccountPageAnswerType) {
            cancel();
            if (answer->IsPresent(EIe::ResultV1) && answer->m_ResultV1.code == 1) {
                KillTimer(kTimerAccountPage);
                OpenAccountPage();
            }
        }
        break;
    default:
        break;
    }
    return 0;
}

void CTalvaneDlg::OpenAccountPage()
{
    CString address = GetAutoLogonUrl();
    if (!m_settings.userName.IsEmpty() && !m_accountPageGuid.IsEmpty())
        address = AccountPageLogonAddress(address, m_settings.userName, m_accountPageGuid);
    if (m_systemHooks.openUrl)
        m_systemHooks.openUrl(address);
    else
        CHtmlDraw::OpenLink(address);
}

// --- caller-ID verification

CString CTalvaneDlg::ComputeVerificationCode(const char* first, const char* second, int digits)
{
    m_expectedVerificationCode = MakeVerificationCode(first, second, digits);
    return m_expectedVerificationCode;
}

CString CTalvaneDlg::GetClickToCallNumber()
{
    return m_profile.GetText("Click2Call\\" + m_settings.userName, "Cli", "");
}

LRESULT CTalvaneDlg::OnVerificationRequest(WPARAM kindValue, LPARAM valueValue)
{
    int kind = LOWORD(kindValue);
    const int value = LOWORD(valueValue);
    CString number;
    if (kind == 8 || kind == 9) {
        // offers after a call: only to whom they can help, and three times at most
        if ((m_systemHooks.ownNumberVerified && m_systemHooks.ownNumberVerified()) ||
            (m_systemHooks.ownNumberSlotsFull && m_systemHooks.ownNumberSlotsFull()))
            return 0;
        const CString section = "Verification\\" + m_settings.userName;
        const int count = m_profile.GetInt(section, "Count", 0);
        if (count >= 3)
            return 0;
        m_profile.WriteInt(section, "Count", count + 1);
        if (kind == 9)
            number = GetClickToCallNumber();
        kind = 7;
    }
    if (m_systemHooks.runVerifyWizard) {
        m_systemHooks.runVerifyWizard(kind, value, number);
        return 0;
    }
    CKernelVerifyLink services(CKernel::GetInstance(), nullptr);
    CMainAccountShell shell;
    CWindowCodeOwner codeOwner(*this);
    RunVerifyWizard(&services, &shell, this, kind, &codeOwner, nullptr, number, value, false);
    return 0;
}

void CTalvaneDlg::SetVerificationRelayTransaction(uint16_t transaction, HWND waiting)
{
    m_verificationTransaction = transaction;
    m_verificationWaiting = waiting;
    m_verificationDone = false;
}

bool CTalvaneDlg::StartVerificationRelay(HWND waiting, const CString& text, CVoipSignalingMessageV2& request)
{
    m_verificationWaiting = waiting;
    m_verificationText = text;
    m_verificationDone = false;
    return CKernel::GetInstance().IsStarted() &&
           CKernel::GetInstance().SendRequest(m_hWnd, kVerificationReplyMessage, &m_verificationTransaction,
                                              request, 120000, 1);
}

LRESULT CTalvaneDlg::OnVerificationReply(WPARAM wParam, LPARAM reply)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(reply));
    if (m_verificationTransaction == 0 || HIWORD(wParam) != m_verificationTransaction)
        return 0;
    if (LOWORD(wParam) == 1) {
        if (m_verificationWaiting)
            ::PostMessageA(m_verificationWaiting, kVerificationReplyMessage, 14, 0);
        return 0;
    }
    if (LOWORD(wParam) != 0 || !answer || answer->m_Header.messageType != kVerificationAnswerType)
        return 0;
    const bool hasResult = answer->IsPresent(EIe::ResultV1);
    const TVerificationStep step = DecideVerificationReply(
        hasResult ? answer->m_ResultV1.code : 0, hasResult ? answer->m_ResultV1.value : 0,
        answer->IsPresent(EIe::EndCauseV1), answer->m_EndCauseV1.cause,
        answer->IsPresent(EIe::VerificationCodeV1) ? answer->m_VerificationCodeV1 : CString(),
        m_expectedVerificationCode);
    if (step.cancel) {
        if (m_systemHooks.cancelRequest)
            m_systemHooks.cancelRequest(m_verificationTransaction);
        else if (CKernel::GetInstance().IsStarted())
            CKernel::GetInstance().CancelRequest(m_verificationTransaction);
    }
    if (step.done)
        m_verificationDone = true;
    if (step.notify && m_verificationWaiting)
        ::SendMessageA(m_verificationWaiting, kVerificationReplyMessage, step.wParam, step.lParam);
    return 0;
}

// --- the echo test call

bool CTalvaneDlg::StartEchoTestCall(bool popupErrors, int32_t* outSlot)
{
    int32_t localSlot = -1;
    int32_t& slot = outSlot ? *outSlot : localSlot;
    slot = -1;
    TEchoCallRequest request;
    request.userName = "ECHO123";
    request.popupErrors = popupErrors;
    request.language = GetActiveLanguageFile().GetLanguageCode16();
    if (m_echoHooks.allowCustomCallerId && m_echoHooks.allowCustomCallerId())
        request.callerId = m_echoHooks.callerIdForCalls
                               ? m_echoHooks.callerIdForCalls()
                               : CKernel::GetInstance().GetUserSettings().GetCallerIdForCalls();
    if (auto* combo = dynamic_cast<CHistoryCombo*>(GetSkinControl("infocombo")))
        combo->AddEntry("ECHO123");
    request.joinConference = m_echoHooks.conferenceCalls && m_echoHooks.conferenceCalls() > 1;
    CString error;
    const bool started = m_echoHooks.start && m_echoHooks.start(request, slot, error);
    if (!started) {
        slot = -1;
        CString text;
        text.Format("Unable to start the call.\r\nError: %s", error.GetString());
        if (m_echoHooks.showError)
            m_echoHooks.showError("Error:", text, popupErrors);
        else
            AppMessageBox(m_hWnd, text, nullptr, MB_ICONHAND);
        return false;
    }
    CountUsage(7);
    if (m_echoHooks.started)
        m_echoHooks.started(slot);
    if (request.joinConference)
        return false;
    if (m_echoHooks.listedSlots && m_echoHooks.hold)
        for (int32_t other : m_echoHooks.listedSlots())
            if (other != slot)
                m_echoHooks.hold(other);
    return true;
}

// --- further commands and helpers

void CTalvaneDlg::EndTrayCalls(int index)
{
    if (!CKernel::GetInstance().IsStarted())
        return;
    CKernel& kernel = CKernel::GetInstance();
    if (index >= 0) {
        if (size_t(index) < m_trayMenuCallIds.size())
            kernel.EndSession(m_trayMenuCallIds[size_t(index)], "End call from traypopup", 1, 8000);
        return;
    }
    std::vector<int> slots;
    kernel.GetActiveCalls(&slots);
    for (int slot : slots)
        kernel.EndSession(slot, "All calls ended by traypopup", 1, 8000);
}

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

void CTalvaneDlg::CopyAccountFigures(TAccountState& state) const
{
    state.hasFreeDays = m_freeDaysShown;
    state.freeDaysLeft = m_freeDaysShown ? m_freeDaysInfo.value : 0;
    state.hasBalance = m_balanceShown;
    state.accountValue = m_balanceShown ? m_balance.amount : 0;
    state.currency = m_balanceShown ? m_balance.currency : CString();
    state.hasUnlimitedTime = m_voucherShown;
    state.unlimitedSeconds = m_voucherShown ? m_voucherInfo.value : 0;
    state.hasTrial = m_bonusShown;
    state.trialFlags[0] = m_bonusShown && m_bonus.bonus1;
    state.trialFlags[1] = m_bonusShown && m_bonus.bonus2;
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

void CTalvaneDlg::ChangeDisplayPicture()
{
    // a second start while the dialog is open is ignored
    if (m_displayPictureBusy)
        return;
    m_displayPictureBusy = true;
    CString name = CKernel::GetInstance().GetUserSettings().GetMyDisplayPicture();
    CString folder = m_systemHooks.displayPictureFolder ? m_systemHooks.displayPictureFolder() : CString();
    bool chosen = false;
    if (m_systemHooks.chooseDisplayPicture) {
        chosen = m_systemHooks.chooseDisplayPicture(name);
    } else {
        if (folder.IsEmpty())
            GetApplicationShell().PrepareUserDataDirectory(folder, "\\My Display Pictures",
                                                           m_settings.userName);
        CMainAccountShell shell;
        CDisplayPictureDlg dialog(std::string(folder), &shell);
        dialog.m_selectedName = name;
        chosen = dialog.DoModal() == IDOK;
        name = dialog.m_selectedName;
    }
    if (chosen) {
        if (!SystemLoggedOn()) {
            AppMessageBox(
                m_hWnd,
                "Failed to change your picture.\r\nYou are not logged on anymore, please relogon first",
                nullptr, MB_ICONHAND);
        } else {
            const CString path = folder + "\\" + name + ".png";
            WIN32_FILE_ATTRIBUTE_DATA data{};
            if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
                AppMessageBox(
                    m_hWnd,
                    "Failed to change your displaypicture.\r\nThe file size could not be retrieved, "
                    "please select another picture.",
                    nullptr, MB_ICONHAND);
            } else {
                const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
                if (DisplayPictureTooBig(size)) {
                    CString text;
                    text.Format(
                        "The picture you selected is too big. Please select a displaypicture that is less "
                        "than %d kByte in size.",
                        int(kDisplayPictureLimitBytes / 1024));
                    AppMessageBox(m_hWnd, text, nullptr, MB_ICONHAND);
                } else if (m_systemHooks.storeDisplayPicture) {
                    m_systemHooks.storeDisplayPicture(name);
                }
                uint32_t sum = 0;
                if (ComputeFileByteSum(path, sum) && m_systemHooks.sendPictureMark)
                    m_systemHooks.sendPictureMark(sum);
            }
        }
    }
    m_displayPictureBusy = false;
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
