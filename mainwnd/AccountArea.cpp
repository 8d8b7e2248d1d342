/*
 * Runs the account side of the main window: balance and banner, presence, password change, the
 * account page, caller-ID verification and the echo test call. Commands, timers, window messages
 * and kernel events arrive through the On... methods, and effects on panes, dialogs and kernel go
 * out mostly through hooks and optional links that are tested before use. Figures from a
 * signalling message are kept in members, from which CopyAccountFigures fills the state the panes
 * read. The account page and verification requests are answered later by window message; a stored
 * transaction number ties a reply to its request, and other replies are dropped.
 */
#include "mainwnd/AccountArea.h"

#include "app/LanguageFile.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "controls/HistoryCombo.h"
#include "controls/Labels.h"
#include "controls/HtmlDraw.h"
#include "dialogs/account/AccountPageDlg.h"
#include "dialogs/account/VerifyWizard.h"
#include "foundation/ProductInfo.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelEventPayload.h"
#include "kernel/UserFiles.h"
#include "kernel/WebConfigValues.h"
#include "mainwnd/CallAmounts.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PaneHosts.h"
#include "mainwnd/SystemRules.h"
#include "mainwnd/TrayIcon.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgSms.h"
#include "panes/ChildDlgStart.h"
#include "panes/HistoryPanesRes.h"
#include "panes/StartPageRules.h"
#include "signalling/SignalingTexts.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinButton.h"
#include "skin/SkinDialog.h"
#include "skin/SkinStatic.h"

#include <memory>

using namespace main_ids;

namespace {

constexpr UINT kAccountPageRequestType = 33;
constexpr UINT kAccountPageAnswerType = 132;
constexpr UINT kVerificationAnswerType = 131;
constexpr int32_t kAccountPageTimeoutMs = 5000;
// Lies 2000 ms beyond kAccountPageTimeoutMs, so the kernel's time-out is due before this timer
// fires.
constexpr UINT kAccountPageTimerMs = 7000;
constexpr int32_t kVerificationRelayTimeoutMs = 120000;
constexpr int32_t kVerificationNeededCause = 55;
constexpr int kNoCreditPageKind = 7;
// the start pane's notice whose link, once followed, sets "LowBalance"
constexpr int kLowBalanceAction = 1;

bool IsStatusCommand(UINT id)
{
    // Relies on the status ids being consecutive. OnChangeStatus depends on their order as well
    // when it computes a status from an id.
    return id >= ID_STATUS_ONLINE && id <= ID_STATUS_APPEAR_OFFLINE;
}

// The start pane's clock from the service's date and time element.
TServerTime ServerTimeOf(const TDateTime& time)
{
    TServerTime server;
    server.year = time.date.year;
    server.month = time.date.month;
    server.day = time.date.day;
    server.hour = time.time.hour;
    server.minute = time.time.minute;
    server.second = time.time.second;
    return server;
}

// One empty slot is enough for false. OnVerificationRequest uses the answer to drop offers when
// there is no room for another number.
bool AllSlotsFilled(const CContactRecord& own)
{
    for (const CString& number : own.m_numbers)
        if (number.IsEmpty())
            return false;
    return true;
}

} // namespace

// The wizard's fixed-line code is the area's: the relay compares the answer with it.
class CAccountArea::CCodeOwner final : public IVerifyCodeOwner
{
public:
    explicit CCodeOwner(CAccountArea& area) : m_area(area) {}
    CString ComputeVerificationCode(const char* userName, const char* number, int digits) override
    {
        return m_area.ComputeVerificationCode(userName, number, digits);
    }

private:
    // The area holds this object in m_codeOwner, so the reference stays valid for the object's
    // whole life.
    CAccountArea& m_area;
};

CAccountArea::CAccountArea(IMainSite& site, IKernel& kernel, TLinks links)
    : m_site(site), m_kernel(kernel), m_links(std::move(links))
{
    InstallDefaults();
}

// Defined here, where CCodeOwner is a complete type, because deleting what m_codeOwner holds needs
// the full definition.
CAccountArea::~CAccountArea() = default;

// Fills m_hooks and m_echoHooks with the working versions. Hooks not set here, such as isLoggedOn,
// sendAccountPageRequest, cancelRequest and openUrl, are optional, and their callers take the
// direct path without them. The lambdas capture this, so they must not be called after the area is
// gone. They look a pane up at each call and test its window, so a pane that does not exist yet is
// simply skipped.
void CAccountArea::InstallDefaults()
{
    THooks& h = m_hooks;
    h.showAccountPage = [this](const CString& userName, const CString& text) {
        CChildDlgStart* start = m_links.startPane ? m_links.startPane() : nullptr;
        if (start && start->m_hWnd)
            // the low-balance notice: its kind records the episode, so it shows once
            start->ShowAccountPage(userName, text, kLowBalanceAction);
    };
    h.updateStartBalance = [this](const TDateTime* serverTime) {
        CChildDlgStart* start = m_links.startPane ? m_links.startPane() : nullptr;
        if (!start || !start->m_hWnd)
            return;
        // the pane reads the account's figures through its host
        if (CMainPaneHosts* hosts = m_links.paneHosts ? m_links.paneHosts() : nullptr)
            CopyAccountFigures(hosts->AccountState());
        // Null when the message had no date and time element, or when the balance was cleared.
        if (serverTime) {
            const TServerTime server = ServerTimeOf(*serverTime);
            start->UpdateBalance(true, &server);
        } else {
            start->UpdateBalance(true, nullptr);
        }
    };
    h.applySmsLimit = [this](bool limit) {
        CChildDlgSms* sms = m_links.smsPane ? m_links.smsPane() : nullptr;
        if (sms && sms->m_hWnd)
            sms->ApplyTextLimit(limit);
    };
    h.lowBalanceCents = [this] { return m_kernel.LowBalanceCents(); };
    h.ownNumberVerified = [this] {
        // Needed only as the output argument; the answer is whether GetFirstNumber finds a number.
        CString number;
        return m_links.ownProfile && m_links.ownProfile().GetFirstNumber(&number);
    };
    h.ownNumberSlotsFull = [this] { return m_links.ownProfile && AllSlotsFilled(m_links.ownProfile()); };
    // the start pane opens the account page logged on, as its own link does
    h.openBuyPage = [this] {
        CChildDlgStart* start = m_links.startPane ? m_links.startPane() : nullptr;
        if (start && start->m_hWnd)
            start->SendMessage(WM_HYPERLINK_CLICKED, IDC_HP_START_BUY, 0);
    };
    h.runAccountPage = [this](const CString& text, int kind) {
        CAccountPageDlg page(m_links.accountKernel ? m_links.accountKernel() : nullptr,
                             m_site.Settings().userName);
        page.ShowModal(&m_site.Window(), text, kind);
    };
    h.changePassword = [this](CString& entered) {
        return m_kernel.RunChangePassword(m_site.Window(), entered);
    };
    h.runVerifyWizard = [this](int kind, int value, const CString& number) {
        m_kernel.RunVerifyWizard(kind, value, number);
    };
    // The tick count in started is taken once, when the hook is installed, and goes into each
    // later calculation. False tells OnAutoAway that no idle time is known, and it then leaves the
    // presence alone.
    h.idleClock = [started = uint32_t(GetTickCount())](uint32_t& idleMs) {
        LASTINPUTINFO last{};
        last.cbSize = sizeof(last);
        if (!GetLastInputInfo(&last))
            return false;
        idleMs = IdleMilliseconds(GetTickCount(), last.dwTime, started);
        return true;
    };
    h.requestPresence = [this](int status) { m_kernel.RequestPresence(status); };

    TEchoCallHooks& e = m_echoHooks;
    e.start = [this](const TEchoCallRequest& request, int32_t& slot, CString& error) {
        const int32_t sourceTag = m_links.ownProfile ? int32_t(m_links.ownProfile().m_country) : 0;
        // The kernel gets a factory and not a finished call, so it decides when the call is made.
        // The join flag is copied out of the request, and the conference link is set up on the new
        // call before the kernel receives it. Null means that no call could be made.
        auto makeCall = [this, join = request.joinConference]() -> CCall* {
            CCall* call = m_links.makeCall ? m_links.makeCall(4) : nullptr;
            if (call && join && m_links.joinConferenceWhenConnected)
                m_links.joinConferenceWhenConnected(*call);
            return call;
        };
        return m_kernel.StartEchoCall(request, makeCall, sourceTag, slot, error);
    };
    e.allowCustomCallerId = [] { return TWebConfigValues{}.allowCustomCallerId != 0; };
    e.conferenceCalls = [this] { return m_links.conferenceCalls ? m_links.conferenceCalls() : 0; };
    e.started = [this](int32_t slot) {
        if (!m_kernel.Started())
            return;
        // The call is named first, so that the row is refreshed from a call that already has its
        // name.
        m_kernel.NameEchoCall(slot);
        CChildDlgActiveCalls* calls = m_links.activeCallsPane ? m_links.activeCallsPane() : nullptr;
        if (calls && calls->m_hWnd)
            calls->RefreshCall(slot);
    };
    // Returns a copy of the ids, so that holding calls while walking through them does not depend
    // on the pane's list staying the same. Negative ids are left out.
    e.listedSlots = [this] {
        std::vector<int32_t> slots;
        if (CChildDlgActiveCalls* calls = m_links.activeCallsPane ? m_links.activeCallsPane() : nullptr)
            for (int i = 0; i < calls->GetCallCount(); ++i)
                if (const int id = calls->GetCallIdAt(i); id >= 0)
                    slots.push_back(id);
        return slots;
    };
    e.hold = [this](int32_t slot) {
        if (m_kernel.Started())
            m_kernel.HoldCall(slot);
    };
}

// --- the routes

bool CAccountArea::OnCommand(UINT id, UINT notify)
{
    // Menu commands and button clicks carry code 0; other notifications are left to the caller.
    if (notify != 0)
        return false;
    if (IsStatusCommand(id)) {
        OnChangeStatus(id);
        return true;
    }
    // Returns true even when the link is not set: the command belongs to this area and must not be
    // offered to another handler.
    auto run = [](const std::function<void()>& link) {
        if (link)
            link();
        return true;
    };
    switch (id) {
    case ID_MAIN_LOGON:
        return run(m_links.logon);
    case ID_MAIN_LOGOFF:
        return run(m_links.logoff);
    case IDM_FILE_PROFILE:
    case IDC_MAIN_PROFILE:
        return run(m_links.editProfile);
    case IDM_FILE_CHANGE_PASSWORD:
        OnChangePassword();
        return true;
    case IDM_FILE_LOGON_OTHER:
        return run(m_links.logonAsAnotherUser);
    case IDM_FILE_LOGON_NEW:
        return run(m_links.logonAsNewUser);
    case IDM_HELP_GETTING_STARTED:
        if (m_links.runGettingStarted)
            m_links.runGettingStarted(0);
        return true;
    case ID_MAIN_ACCOUNT_PAGE:
        RequestAccountPage();
        return true;
    case IDM_HELP_VERIFICATION_CODE:
        // Posted and not called, so the command handler has returned before the wizard opens.
        m_site.Window().PostMessage(kVerificationRequestMessage, 4, 3);
        return true;
    case IDC_MAIN_BUY:
        if (m_hooks.openBuyPage)
            m_hooks.openBuyPage();
        return true;
    default:
        return false;
    }
}

void CAccountArea::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerAutoAway:
        OnAutoAway();
        break;
    case kTimerAccountPage:
        // the reply or the kernel's own time-out ends the request
        m_site.Window().KillTimer(kTimerAccountPage);
        break;
    default:
        break;
    }
}

// True means that the message was handled and result is set. On false, result keeps the caller's
// value.
bool CAccountArea::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case kAccountPageReplyMessage:
        result = OnAccountPageReply(wParam, lParam);
        return true;
    case kVerificationReplyMessage:
        result = OnVerificationReply(wParam, lParam);
        return true;
    case kVerificationRequestMessage:
        result = OnVerificationRequest(wParam, lParam);
        return true;
    case kLogonNoticeMessage:
        if (m_links.logonNoticeClicked)
            m_links.logonNoticeClicked(wParam);
        result = 0;
        return true;
    case kStartLogonMessage:
        if (m_links.startLogon)
            m_links.startLogon();
        result = 0;
        return true;
    default:
        return false;
    }
}

void CAccountArea::OnKernelEvent(const CKernelEventPayload& event)
{
    // the account's figures and the service's refusals first, then what the log-on shows
    FiguresKernelEvent(event);
    if (m_links.logonEvent)
        m_links.logonEvent(event);
}

void CAccountArea::FiguresKernelEvent(const CKernelEventPayload& event)
{
    const CVoipSignalingMessageV2* message = event.Message();
    switch (event.Code()) {
    case KernelEvent::LoggedOn: { // the reply carries the account's figures
        // a verification relay of an earlier log-on waits for nothing now
        m_verificationTransaction = 0;
        m_verificationDone = false;
        m_verificationText.Empty();
        m_verificationWaiting = nullptr;
        CString user = m_site.Settings().userName;
        if (message && message->IsPresent(EIe::UserInfoV2) && !message->m_UserInfoV2.userName.IsEmpty())
            user = message->m_UserInfoV2.userName;
        const int language = GetActiveLanguageFile().GetLanguageCode16();
        // No balance is passed here, so the banner is asked for by name and language alone. If the
        // reply holds a balance, UpdateBalanceDisplay asks for it again with the figures.
        ShowBanner(user, &language, nullptr, nullptr, nullptr, nullptr);
        UpdateAddCreditsLink(user);
        // before the balance: a low-balance notice it brings stays the page's
        ShowStartAccountPage(user);
        if (message && message->IsPresent(EIe::BalanceV4))
            UpdateBalanceDisplay(message);
        break;
    }
    case KernelEvent::CallRefused:
        OnCallRefused(message);
        break;
    case KernelEvent::LoggedOff:
        // Cleared before UpdateBalanceDisplay(nullptr), which resets only m_balanceShown by itself
        // and then refreshes the start pane. That refresh copies the figures through
        // CopyAccountFigures, so flags cleared later would leave old free days, voucher or bonus
        // on show.
        m_freeDaysShown = m_voucherShown = m_balanceShown = m_bonusShown = false;
        UpdateBalanceDisplay(nullptr);
        ShowBanner(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        UpdateAddCreditsLink(nullptr);
        ShowStartAccountPage(CString());
        break;
    case KernelEvent::Balance:
        UpdateBalanceDisplay(message);
        break;
    default:
        break;
    }
}

// Asks in a fixed order: the hook if there is one, then the kernel once it has started, and before
// that the state the window shows.
bool CAccountArea::LoggedOn()
{
    if (m_hooks.isLoggedOn)
        return m_hooks.isLoggedOn();
    return m_kernel.Started() ? m_kernel.LoggedOn() : m_site.ShowsLoggedOn();
}

// --- presence and password

void CAccountArea::OnAutoAway()
{
    uint32_t idle = 0;
    if (!m_hooks.idleClock || !m_hooks.idleClock(idle))
        return;
    const CMainSettings& settings = m_site.Settings();
    // A result of 0 means that no change is due. Without an ownStatus link the status counts as 2,
    // the number OnChangeStatus reports for offline.
    const int asked = m_automaticAway.Tick(
        idle, m_links.callsListed && m_links.callsListed(), uint32_t(settings.awayMinutes),
        uint32_t(settings.notAvailableMinutes), m_links.ownStatus ? m_links.ownStatus() : 2);
    if (asked == 0)
        return;
    // the kernel reports the change back; the own status follows that report
    if (m_hooks.requestPresence)
        m_hooks.requestPresence(asked);
    if (m_hooks.apiUserStatus)
        m_hooks.apiUserStatus(asked);
}

// Turns a status command into a presence request and reports the number to the API hook: 3 for
// online, 2 for offline, 4 and up for the others. The idle timer is started only by choosing
// online while logged on. Another choice stops it, so that automatic away cannot replace a
// presence the user picked himself.
void CAccountArea::OnChangeStatus(UINT id)
{
    auto apiStatus = [this](int status) {
        if (m_hooks.apiUserStatus)
            m_hooks.apiUserStatus(status);
    };
    auto request = [this](int status) {
        if (m_hooks.requestPresence)
            m_hooks.requestPresence(status);
    };
    CWnd& window = m_site.Window();
    switch (id) {
    case ID_STATUS_ONLINE:
        if (LoggedOn()) {
            request(3);
            // Ticks once a second into OnAutoAway. Setting a timer with the same id again replaces
            // it, so choosing online twice leaves one timer running.
            window.SetTimer(kTimerAutoAway, 1000, nullptr);
        } else if (m_links.logon) {
            m_links.logon();
        }
        apiStatus(3);
        return;
    case ID_STATUS_CANCEL_LOGON:
    case ID_STATUS_OFFLINE:
        if (m_links.logoff)
            m_links.logoff();
        window.KillTimer(kTimerAutoAway);
        apiStatus(2);
        return;
    default: {
        // ID_STATUS_AWAY gives 4, the id after it 5, and so on. The ids therefore have to stay in
        // the order of the status numbers.
        const int status = int(id - ID_STATUS_AWAY) + 4;
        // a presence means nothing to a client that is not logged on
        if (LoggedOn())
            request(status);
        window.KillTimer(kTimerAutoAway);
        apiStatus(status);
        return;
    }
    }
}

void CAccountArea::OnChangePassword()
{
    const HWND owner = m_site.Window().m_hWnd;
    if (!LoggedOn()) {
        AppMessageBox(owner, LoadTranslatedText(IDS_NOT_LOGGED_ON), nullptr, 0);
        return;
    }
    // Runs until the dialog is cancelled or keepPassword accepts the entry. A refused entry brings
    // a message and then the dialog again; settings are saved only after an accepted one.
    for (;;) {
        CString entered;
        if (!m_hooks.changePassword || !m_hooks.changePassword(entered))
            return;
        const bool readable = m_links.keepPassword && m_links.keepPassword(entered);
        // Overwrites the plain text before the string is freed, since freeing does not clear
        // memory. SecureZeroMemory is used because a compiler may drop an ordinary memset on a
        // buffer that is not read again. ReleaseBuffer(0) then makes the string empty.
        SecureZeroMemory(entered.GetBuffer(), entered.GetLength());
        entered.ReleaseBuffer(0);
        if (readable) {
            if (m_links.storeChangedPassword)
                m_links.storeChangedPassword();
            m_site.SaveSettings();
            return;
        }
        AppMessageBox(owner, LoadTranslatedText(441), nullptr, MB_ICONINFORMATION);
    }
}

// Puts the limit back after UpdateBalanceDisplay has lifted it. That method lifts it for a credit
// above 0 but does not restore it when the credit is gone, so restoring takes this call.
void CAccountArea::RestoreSmsLimit()
{
    m_smsLimit = true;
    if (m_hooks.applySmsLimit)
        m_hooks.applySmsLimit(true);
}

// --- balance, banner and the account page

void CAccountArea::UpdateBalanceDisplay(const CVoipSignalingMessageV2* message)
{
    // A null message is how the log-off branch says that there is no balance any more. The start
    // pane is still told, so that it drops the old figure.
    if (!message) {
        m_balanceShown = false;
        if (m_hooks.updateStartBalance)
            m_hooks.updateStartBalance(nullptr);
        return;
    }
    // The flags follow this message alone: an element that is missing clears its flag, even if an
    // earlier message had it. The values are copied into members, so nothing refers to the message
    // after the return.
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
        // The service's amount is negative when the user has credit, so an amount of -250 is a
        // credit of 250. The turned sign serves only the tests in this method; m_balance and the
        // banner keep the amount as it came.
        const int64_t credit = -balance.amount;
        const CString plain = FormatBalanceAmount(balance, true);
        CString amount;
        // If the currency cannot be formatted, the plain number is shown and the text does not
        // lose its amount.
        if (!FormatCurrency(balance.currency, plain, amount, -1))
            amount = plain;
        CString text;
        text.Format(LoadTranslatedText(IDS_SYS_CREDITS), amount.GetString());
        CSkinDialog& window = m_site.Window();
        if (CWnd* credits = m_links.creditsText ? m_links.creditsText() : nullptr) {
            credits->SetWindowText(text);
            CSkinElement* element = nullptr;
            const bool allowed = !m_links.creditsAllowed || m_links.creditsAllowed();
            // The text is set in any case, but showing the control takes a credit above 0, the
            // creditsAllowed link's consent if it is set, and a skin that defines the element
            // without keeping it hidden.
            if (credit > 0 && allowed && window.FindSkinElement("credits", &element) && element &&
                element->defined && !element->keepHidden)
                credits->ShowWindow(SW_SHOW);
        }
        window.LayoutCredits();
        // Stored before updateStartBalance runs at the end, because the pane's figures are copied
        // from these members then.
        m_balanceShown = true;
        m_balance = balance;
        SetCurrencyCode(balance.currency);
        // the calls' prices from now on in the account's currency
        UseAccountCurrencyForCalls();
        if (credit > 0)
            m_smsLimit = false;
        if (m_hooks.applySmsLimit)
            m_hooks.applySmsLimit(m_smsLimit);

        const int32_t threshold = m_hooks.lowBalanceCents ? m_hooks.lowBalanceCents() : 0;
        const CString& userName = m_site.Settings().userName;
        CMainProfile& profile = m_site.Profile();
        // The mark is kept for each user, in a section such as "alice\AutoLogon", so one user's
        // notice does not silence another's.
        const CString section = userName + "\\AutoLogon";
        switch (DecideLowBalance(credit, threshold, m_freeDaysShown, m_voucherShown)) {
        case ELowBalance::Show:
            // The mark is only read here; it is set once the notice's link has been followed.
            // Until then a further low balance can bring the notice again.
            if (profile.GetInt(section, "LowBalance", 0) == 0 && m_hooks.showAccountPage)
                m_hooks.showAccountPage(userName, LoadTranslatedText(IDS_SYS_LOW_BALANCE));
            break;
        case ELowBalance::Reset: {
            int shown = 0;
            // Written only when a mark other than 0 is stored, so an ordinary balance update does
            // not touch the profile. Clearing it lets the next low balance show the notice again.
            if (profile.QueryInt(section, "LowBalance", shown) && shown != 0)
                profile.WriteInt(section, "LowBalance", 0);
            break;
        }
        case ELowBalance::Nothing:
            break;
        }
        const int language = GetActiveLanguageFile().GetLanguageCode16();
        // ShowBanner takes the condition as a string and reads its first character, so the single
        // byte gets a terminator.
        const char condition[2] = {char(balance.balanceKind), 0};
        ShowBanner(userName, &language, balance.currency, &balance.amount, condition, nullptr);
    } else {
        m_balanceShown = false;
    }
    // Runs with or without a balance in the message, because free days, voucher or bonus may have
    // changed as well.
    if (m_hooks.updateStartBalance)
        m_hooks.updateStartBalance(message->IsPresent(EIe::DateTimeV1) ? &message->m_DateTimeV1 : nullptr);
}

// Each pointer may be null and then counts as empty or 0. For the amount, hasBalance keeps "not
// known" apart from a real balance of 0. Of the condition only the first character is used.
void CAccountArea::ShowBanner(const char* userName, const int* language, const char* currency,
                              const int64_t* amount, const char* condition, const char* number)
{
    // With a step other than -1 neither the banner nor m_bannerAddress is touched.
    if (m_links.exitStep && m_links.exitStep() != -1)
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
    // An element named "banner" counts only if it is of the browser kind and has a browser
    // attached. A different element of that name in the window therefore does not end the search,
    // and the panes are tried next.
    if (!m_site.Window().FindSkinElement("banner", &element) || !isBanner(element)) {
        element = nullptr;
        for (CSkinDialog* pane : m_links.panes ? m_links.panes() : std::vector<CSkinDialog*>()) {
            CSkinElement* found = nullptr;
            if (pane && pane->m_hWnd && pane->FindSkinElement("banner", &found) && isBanner(found)) {
                element = found;
                break;
            }
        }
    }
    // A skin without a banner is no error; the address has been stored all the same.
    if (!element)
        return;
    element->browser->RefreshLayout();
    if (element->window && element->window->m_hWnd)
        element->window->ShowWindow(SW_HIDE);
    element->browser->ShowBanner(m_bannerAddress);
}

void CAccountArea::ShowStartAccountPage(const CString& userName)
{
    // the start page's account link logs the user on to the site, once it knows him
    CChildDlgStart* start = m_links.startPane ? m_links.startPane() : nullptr;
    // Empty text and kind 0 ask for the plain link; the low-balance notice comes through the same
    // method with its text and kind 1. The name is empty after a log-off.
    if (start && start->m_hWnd)
        start->ShowAccountPage(userName, CString(), 0);
}

void CAccountArea::UpdateAddCreditsLink(const char* userName)
{
    // The cast gives null for a missing control as well as for one of another type, so a skin may
    // leave the link out.
    auto* link = dynamic_cast<CSkinHyperlink*>(m_site.Window().GetSkinControl("link.addcredits"));
    if (!link)
        return;
    CString address = GetWebsiteUrl() + "/myaccount/";
    // the name goes into a query: escaped, it cannot add parameters of its own
    if (userName && *userName)
        address += "?username=" + EscapeUrlValue(userName);
    link->SetURL(address);
}

// A hook, if set, takes the kernel's place entirely. With neither a hook nor a started kernel
// there is nothing to cancel.
void CAccountArea::CancelRequest(uint16_t transaction)
{
    if (m_hooks.cancelRequest)
        m_hooks.cancelRequest(transaction);
    else if (m_kernel.Started())
        m_kernel.CancelRequest(transaction);
}

// Sends the service a fresh GUID with which the page can open logged on. True means that a reply
// is awaited and OnAccountPageReply will go on from there. False means that no request was sent:
// either the page has been opened at once without the log-on, or nothing was done because the user
// name is empty, a request is still pending or no GUID could be made.
bool CAccountArea::RequestAccountPage()
{
    // The pending test has to come before CreateGuidString, which writes into m_accountPageGuid: a
    // reply still on its way needs the GUID that was sent.
    if (m_site.Settings().userName.IsEmpty() || m_accountPageRequestPending ||
        !CreateGuidString(m_accountPageGuid))
        return false;
    m_accountPageRequestPending = true;
    CSkinDialog& window = m_site.Window();
    bool sent = false;
    if (m_hooks.sendAccountPageRequest) {
        sent = m_hooks.sendAccountPageRequest(m_accountPageGuid, m_accountPageTransaction);
    } else if (m_kernel.Started()) {
        CVoipSignalingMessageV2 request;
        request.m_Header.messageType = kAccountPageRequestType;
        request.m_GuidV1 = m_accountPageGuid;
        request.SetPresent(EIe::GuidV1);
        sent = m_kernel.SendRequest(window.m_hWnd, kAccountPageReplyMessage, m_accountPageTransaction,
                                    request, kAccountPageTimeoutMs);
    }
    if (!sent) {
        // nothing was asked: the page opens as it is
        m_accountPageRequestPending = false;
        // An empty GUID makes OpenAccountPage use the address without log-on details.
        m_accountPageGuid.Empty();
        OpenAccountPage();
        return false;
    }
    window.SetTimer(kTimerAccountPage, kAccountPageTimerMs, nullptr);
    return true;
}

LRESULT CAccountArea::OnAccountPageReply(WPARAM wParam, LPARAM reply)
{
    // The message hands over ownership of the reply, so it is freed on each way out, the early
    // return for a stale transaction included.
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(reply));
    // The high word of wParam holds the transaction and the low word the outcome. A late reply to
    // an earlier request fails this test and changes nothing.
    if (!m_accountPageRequestPending || HIWORD(wParam) != m_accountPageTransaction)
        return 0;
    m_accountPageRequestPending = false;
    CWnd& window = m_site.Window();
    switch (LOWORD(wParam)) {
    // The request ended without an answer. The user still gets the page, only not logged on.
    case 1:
        window.KillTimer(kTimerAccountPage);
        CancelRequest(m_accountPageTransaction);
        m_accountPageTransaction = 0;
        // the service never registered this GUID: the page asks for the log-on itself
        m_accountPageGuid.Empty();
        OpenAccountPage();
        break;
    case 0:
        if (answer && answer->m_Header.messageType == kAccountPageAnswerType) {
            CancelRequest(m_accountPageTransaction);
            // Result 1 confirms the GUID, which is kept so that the page opens with it.
            if (answer->IsPresent(EIe::ResultV1) && answer->m_ResultV1.code == 1) {
                window.KillTimer(kTimerAccountPage);
                OpenAccountPage();
            }
        }
        break;
    default:
        break;
    }
    return 0;
}

void CAccountArea::OpenAccountPage()
{
    const CString& userName = m_site.Settings().userName;
    CString address = GetAutoLogonUrl();
    // The logged-on address needs both the name and the GUID; if either is empty, the plain
    // address is opened.
    if (!userName.IsEmpty() && !m_accountPageGuid.IsEmpty())
        address = AccountPageLogonAddress(address, userName, m_accountPageGuid);
    if (m_hooks.openUrl)
        m_hooks.openUrl(address);
    else
        CHtmlDraw::OpenLink(address);
}

void CAccountArea::OnCallRefused(const CVoipSignalingMessageV2* message)
{
    // A refusal without an end cause, or with a result other than 1, is not handled here. The
    // logonEvent link still receives the event afterwards from OnKernelEvent.
    if (!message || !message->IsPresent(EIe::EndCauseV1) || !message->IsPresent(EIe::ResultV1) ||
        message->m_ResultV1.code != 1)
        return;
    // the number the call needs is not verified yet: the wizard asks for it
    if (message->m_EndCauseV1.cause == kVerificationNeededCause) {
        // Posted, so that handling of the kernel's event is over before the wizard opens.
        // OnVerificationRequest gets it as kind 3 with value 3.
        m_site.Window().PostMessage(kVerificationRequestMessage, 3, 3);
        return;
    }
    if (m_hooks.runAccountPage)
        m_hooks.runAccountPage(LoadTranslatedText(IDS_SYS_NO_CREDIT), kNoCreditPageKind);
}

// A figure that is not shown is written as 0, false or an empty currency, because members such as
// m_bonus and m_voucherInfo keep their old contents when only their flag is cleared. The account
// value keeps the service's sign, so a negative number is credit.
void CAccountArea::CopyAccountFigures(TAccountState& state) const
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

// --- caller-ID verification

CString CAccountArea::ComputeVerificationCode(const char* first, const char* second, int digits)
{
    // Kept as well as returned, because OnVerificationReply passes it on for comparison with the
    // code in the answer. Each call replaces the code before it, so the one made last is the one
    // that counts.
    m_expectedVerificationCode = MakeVerificationCode(first, second, digits);
    return m_expectedVerificationCode;
}

// Made on first use and then kept, so callers get the same object each time. The reference is good
// for as long as the area exists.
IVerifyCodeOwner& CAccountArea::VerificationCodes()
{
    if (!m_codeOwner)
        m_codeOwner = std::make_unique<CCodeOwner>(*this);
    return *m_codeOwner;
}

CString CAccountArea::GetClickToCallNumber()
{
    return m_site.Profile().GetText("Click2Call\\" + m_site.Settings().userName, "Cli", "");
}

// Opens the verification wizard. Kinds 8 and 9 are offers, which may be dropped silently and reach
// the wizard as kind 7; only kind 9 brings the click-to-call number along. Other kinds, such as
// the 3 and 4 posted above, are passed on unchanged and are not counted.
LRESULT CAccountArea::OnVerificationRequest(WPARAM kindValue, LPARAM valueValue)
{
    int kind = LOWORD(kindValue);
    const int value = LOWORD(valueValue);
    CString number;
    if (kind == 8 || kind == 9) {
        // offers after a call: only to whom they can help, and three times at most
        if ((m_hooks.ownNumberVerified && m_hooks.ownNumberVerified()) ||
            (m_hooks.ownNumberSlotsFull && m_hooks.ownNumberSlotsFull()))
            return 0;
        CMainProfile& profile = m_site.Profile();
        const CString section = "Verification\\" + m_site.Settings().userName;
        const int count = profile.GetInt(section, "Count", 0);
        // Stored counts of 0, 1 and 2 let the offer through and become 1, 2 and 3. The fourth
        // offer finds 3 and is dropped.
        if (count >= 3)
            return 0;
        // Written before the wizard runs, so an offer the user cancels counts too.
        profile.WriteInt(section, "Count", count + 1);
        if (kind == 9)
            number = GetClickToCallNumber();
        kind = 7;
    }
    if (m_hooks.runVerifyWizard)
        m_hooks.runVerifyWizard(kind, value, number);
    return 0;
}

// Makes OnVerificationReply accept replies with this transaction and tell the given window about
// them. A transaction of 0 means that no relay is awaited.
void CAccountArea::SetVerificationRelayTransaction(uint16_t transaction, HWND waiting)
{
    m_verificationTransaction = transaction;
    m_verificationWaiting = waiting;
    m_verificationDone = false;
}

// Window, text and flag are set before the request goes out, so that they are in place when the
// reply arrives. SendRequest supplies the transaction number by which OnVerificationReply knows
// the reply. False means that the kernel has not started or did not take the request, and then no
// reply should be waited for.
bool CAccountArea::StartVerificationRelay(HWND waiting, const CString& text, CVoipSignalingMessageV2& request)
{
    m_verificationWaiting = waiting;
    m_verificationText = text;
    m_verificationDone = false;
    return m_kernel.Started() &&
           m_kernel.SendRequest(m_site.Window().m_hWnd, kVerificationReplyMessage, m_verificationTransaction,
                                request, kVerificationRelayTimeoutMs);
}

LRESULT CAccountArea::OnVerificationReply(WPARAM wParam, LPARAM reply)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(reply));
    // The test for 0 is needed because 0 stands for no relay, as after a new log-on; without it a
    // reply with transaction 0 would match.
    if (m_verificationTransaction == 0 || HIWORD(wParam) != m_verificationTransaction)
        return 0;
    // The relay ended without an answer, and the 14 tells the waiting window so. It is posted, so
    // this handler does not wait for that window.
    if (LOWORD(wParam) == 1) {
        if (m_verificationWaiting)
            ::PostMessageA(m_verificationWaiting, kVerificationReplyMessage, 14, 0);
        return 0;
    }
    if (LOWORD(wParam) != 0 || !answer || answer->m_Header.messageType != kVerificationAnswerType)
        return 0;
    const bool hasResult = answer->IsPresent(EIe::ResultV1);
    // A missing result goes in as 0 and a missing code as empty text. The end cause is given
    // together with its own presence flag, so an absent cause can be told from a cause of 0.
    const TVerificationStep step = DecideVerificationReply(
        hasResult ? answer->m_ResultV1.code : 0, hasResult ? answer->m_ResultV1.value : 0,
        answer->IsPresent(EIe::EndCauseV1), answer->m_EndCauseV1.cause,
        answer->IsPresent(EIe::VerificationCodeV1) ? answer->m_VerificationCodeV1 : CString(),
        m_expectedVerificationCode);
    if (step.cancel)
        CancelRequest(m_verificationTransaction);
    // Set before the window is notified: SendMessage runs that window's handler at once, and a
    // handler that asks must see the new state.
    if (step.done)
        m_verificationDone = true;
    if (step.notify && m_verificationWaiting)
        ::SendMessageA(m_verificationWaiting, kVerificationReplyMessage, step.wParam, step.lParam);
    return 0;
}

// --- the echo test call

bool CAccountArea::StartEchoTestCall(bool popupErrors, int32_t* outSlot)
{
    int32_t localSlot = -1;
    // Refers to the caller's variable or to the local one, so the code below needs no null test.
    // It holds -1 until the start succeeds and is put back to -1 after a failure, whatever the
    // hook wrote.
    int32_t& slot = outSlot ? *outSlot : localSlot;
    slot = -1;
    TEchoCallRequest request;
    request.userName = "ECHO123";
    request.popupErrors = popupErrors;
    request.language = GetActiveLanguageFile().GetLanguageCode16();
    request.callerId = m_links.callerIdForCalls ? m_links.callerIdForCalls() : CString();
    if (auto* combo = dynamic_cast<CHistoryCombo*>(m_site.Window().GetSkinControl("infocombo")))
        combo->AddEntry("ECHO123");
    // Joining takes at least two conference calls. With a single one this stays false, and the
    // other listed calls are put on hold further down.
    request.joinConference = m_echoHooks.conferenceCalls && m_echoHooks.conferenceCalls() > 1;
    CString error;
    const bool started = m_echoHooks.start && m_echoHooks.start(request, slot, error);
    if (!started) {
        slot = -1;
        CString text;
        text.Format("Unable to start the call.\r\nError: %s", error.GetString());
        // The hook, if set, replaces the link, so the user is told of an error once and not twice.
        if (m_echoHooks.showError)
            m_echoHooks.showError("Error:", text, popupErrors);
        else if (m_links.reportCallError)
            m_links.reportCallError(text, popupErrors, MB_ICONHAND);
        return false;
    }
    // Counting and dial tones come after the failure return, so a start that failed is not
    // counted.
    if (m_links.countUsage)
        m_links.countUsage(7);
    if (m_links.countCall)
        m_links.countCall(request.userName);
    if (m_links.playDialTones)
        m_links.playDialTones();
    if (m_echoHooks.started)
        m_echoHooks.started(slot);
    // The call is running here too, although the result is false; a failed start shows in the slot
    // of -1. The calls it joins must not be put on hold, so the loop below is skipped.
    if (request.joinConference)
        return false;
    // Puts the other listed calls on hold. The new call may be in the list by now, so its own slot
    // is left out.
    if (m_echoHooks.listedSlots && m_echoHooks.hold)
        for (int32_t other : m_echoHooks.listedSlots())
            if (other != slot)
                m_echoHooks.hold(other);
    return true;
}
