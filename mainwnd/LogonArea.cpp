// The main window's log-on and log-off, the kernel's events with the status
// they show, the notices that follow the end of a session, and the wizard's
// view of the log-on while it runs.
#include "mainwnd/LogonArea.h"

#include "app/AppMessages.h"
#include "app/CommandLine.h"
#include "app/ProblemReport.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/StartupSteps.h"
#include "dialogs/account/RelogonDlg.h"
#include "foundation/ProductInfo.h"
#include "kernel/ConnectionPolicy.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/LogonFailure.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainAreaShared.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinDialog.h"

using namespace main_area;
using namespace main_ids;

namespace {

// the account dialogs' texts of a field left empty
constexpr UINT kTextBothMissing = 439;
constexpr UINT kTextNameMissing = 440;
constexpr UINT kTextPasswordMissing = 441;
// as long as the kernel waits for the current user name's lock
constexpr uint32_t kUserNameWaitMs = 100;

// Overwrites the characters first and sets the length to 0 afterwards. In the other order
// GetLength would be 0 and nothing would be wiped. SecureZeroMemory is used because the compiler
// may not drop it as a dead store.
void Forget(CString& secret)
{
    SecureZeroMemory(secret.GetBuffer(), secret.GetLength());
    secret.ReleaseBuffer(0);
}

} // namespace

CLogonArea::CLogonArea(IMainSite& site, IKernel& kernel, TLinks links)
    : m_site(site), m_kernel(kernel), m_links(std::move(links))
{
    // Log-on, log-off and process end go through function members that call the kernel by default.
    // Their callers test for an empty one, which turns the step into nothing.
    m_logon = [this](const char* userName, CString& password) { m_kernel.Logon(userName, password); };
    m_logoff = [this](int32_t code, const char* text) { m_kernel.Logoff(code, text); };
    m_fatalExit = [this](bool restart) { m_kernel.EndProcess(restart); };
}

CLogonArea::~CLogonArea()
{
    // The notice's window goes while the area's members still exist.
    DestroyLogonNotice();
}

// Hands out a copy of the stored password, empty when there is no link or nothing is kept. Callers
// treat empty as "ask the user" or "don't log on", and wipe their copy when done.
CString CLogonArea::StoredPassword()
{
    CString password;
    if (m_links.storedPassword)
        m_links.storedPassword(password);
    return password;
}

void CLogonArea::SetLogon(ELogon logon, UINT offText)
{
    if (m_links.setLogon)
        m_links.setLogon(logon, offText);
}

void CLogonArea::CountUsage(unsigned counter)
{
    if (m_links.countUsage)
        m_links.countUsage(counter);
}

void CLogonArea::RequestLogon(const char* userName, CString& password)
{
    LogonWith(userName, password);
}

// The common way to the kernel's log-on for stored or given credentials; the free trial is raised
// before the request goes out. PromptForLogon doesn't pass through here, since its dialog logs on
// by itself.
void CLogonArea::LogonWith(const char* userName, CString& password)
{
    if (!m_logon)
        return;
    if (m_links.raiseFreeTrial)
        m_links.raiseFreeTrial();
    m_logon(userName, password);
}

void CLogonArea::RequestLogoff(int32_t reason, const char* text)
{
    if (m_logoff)
        m_logoff(reason, text);
}

// Logs on with the kept credentials or does nothing. Unlike OnLogon it never opens a dialog when
// the name or password is missing.
void CLogonArea::LogonAgain()
{
    CString password = StoredPassword();
    if (!m_site.Settings().userName.IsEmpty() && !password.IsEmpty())
        LogonWith(m_site.Settings().userName, password);
    SecureZeroMemory(password.GetBuffer(), password.GetLength());
    password.ReleaseBuffer(0);
}

// An empty start function counts as success. On failure the caption carries both codes, and false
// tells the caller that the start must not go on.
bool CLogonArea::StartSocketEngine()
{
    int result = 0, systemError = 0;
    if (m_startSockets && !m_startSockets(result, systemError)) {
        CString caption;
        caption.Format("Critical socket error %u,%d", unsigned(result), systemError);
        FatalStartFailure(LoadTranslatedText(IDS_CORE_ENGINE_FAILED), caption);
        return false;
    }
    return true;
}

// The kernel starts before DNS, and a kernel failure ends the start before DNS is tried. Both
// failures go through FatalStartFailure, so the user sees one message at most.
bool CLogonArea::StartKernel()
{
    int32_t stage = 0, code = 0;
    if (m_startKernel && !m_startKernel(stage, code)) {
        CString caption;
        caption.Format("Critical error %d,%d", int(stage), int(code));
        FatalStartFailure(LoadTranslatedText(IDS_CORE_ENGINE_FAILED), caption);
        return false;
    }
    if (m_startDns && !m_startDns()) {
        FatalStartFailure("DnsQuery init failed", "CDnsQuery");
        return false;
    }
    return true;
}

// Yes asks for a restart, No for a plain exit; either way the process is then ended through
// m_fatalExit.
void CLogonArea::FatalStartFailure(const char* text, const char* caption)
{
    const bool restart =
        ::MessageBoxA(m_site.Window().m_hWnd, text, caption, MB_YESNO | MB_ICONSTOP) == IDYES;
    if (m_fatalExit)
        m_fatalExit(restart);
}

void CLogonArea::CreateLogonNotice(UINT message)
{
    CSkinDialog& window = m_site.Window();
    // The notice is set up only if Create succeeded. OnKernelEvent tests its m_hWnd before showing
    // or hiding it, so the area also works without a notice.
    if (m_logonNotice.Create(&window, window.m_hWnd, message)) {
        m_logonNotice.DisableAutoHide();
        m_logonNotice.SetCenterText(true);
        m_logonNotice.SetCloseBox(true);
    }
}

void CLogonArea::DestroyLogonNotice()
{
    if (m_logonNotice.m_hWnd)
        m_logonNotice.DestroyWindow();
}

void CLogonArea::OnLogon()
{
    CMainSettings& settings = m_site.Settings();
    CString password = StoredPassword();
    // Both parts are needed for a direct log-on; if either is missing, the user is asked.
    if (settings.userName.IsEmpty() || password.IsEmpty()) {
        PromptForLogon();
    } else {
        LogonWith(settings.userName, password);
    }
    SecureZeroMemory(password.GetBuffer(), password.GetLength());
    password.ReleaseBuffer(0);
}

void CLogonArea::OnLogoff()
{
    // A refusal here leaves everything as it was, the stored password included.
    if (m_links.confirmLogoff && !m_links.confirmLogoff())
        return;
    // With AutoLogon set the password stays, so the next OnLogon goes through without a dialog.
    // With 0, the next one has to ask.
    if (m_site.Profile().GetInt("Accounts", "AutoLogon", 0) == 0 && m_links.clearPassword)
        m_links.clearPassword();
    if (m_logoff)
        m_logoff(1, "Manual logoff from the popupmenu");
}

void CLogonArea::PromptForLogon(bool atStart)
{
    IMainLogonPrompt* prompt = GetMainLogonPrompt();
    CMainSettings& settings = m_site.Settings();
    // The dialog works on copies, so cancelling it leaves the name in the settings and the kept
    // password as they were.
    CString userName = settings.userName, entered;
    // the dialog logs on and keeps the "Accounts" section by itself; the
    // window holds what was entered for the next log-on of this run
    const bool ok =
        prompt && (atStart ? prompt->RunPresetLogonDialog(&m_site.Window(), true, userName, entered)
                           : prompt->RunLogonDialog(&m_site.Window(), 0, userName, entered));
    if (ok) {
        settings.userName = userName;
        if (m_links.keepPassword)
            m_links.keepPassword(entered);
        m_site.SaveSettings();
    }
    SecureZeroMemory(entered.GetBuffer(), entered.GetLength());
    entered.ReleaseBuffer(0);
}

// Repeats the preset dialog until it is cancelled, the window is gone, or both a user name and a
// password are there. Settings are saved only in the last case.
void CLogonArea::PromptAfterRefusal()
{
    IMainLogonPrompt* prompt = GetMainLogonPrompt();
    if (!prompt)
        return;
    CMainSettings& settings = m_site.Settings();
    for (;;) {
        // Read afresh in each round, so the dialog opens with what the user entered the last time.
        CString userName = settings.userName, entered = StoredPassword();
        const bool ok = prompt->RunPresetLogonDialog(&m_site.Window(), false, userName, entered);
        if (ok) {
            settings.userName = userName;
            if (m_links.keepPassword)
                m_links.keepPassword(entered);
        }
        Forget(entered);
        // The window can be destroyed while the modal dialog runs its message loop, so it is
        // tested before another box is opened on it.
        if (!ok || !m_site.Window().m_hWnd)
            return;
        // The entered text is already wiped, so the password is read back from the store just to
        // learn whether there is one.
        CString kept = StoredPassword();
        const bool noPassword = kept.IsEmpty();
        Forget(kept);
        // A name without a password gives 441, a password without a name 440, neither of them 439.
        // With both present the result is 0, which ends the loop.
        const UINT refusal = userName.IsEmpty() && noPassword ? kTextBothMissing
                             : userName.IsEmpty()             ? kTextNameMissing
                             : noPassword                     ? kTextPasswordMissing
                                                              : 0U;
        if (refusal == 0) {
            m_site.SaveSettings();
            return;
        }
        AppMessageBox(m_site.Window().m_hWnd, LoadTranslatedText(refusal), nullptr, MB_ICONINFORMATION);
    }
}

// Shows or hides the three credit elements of the skin by the web configuration, then has the
// window lay them out again.
void CLogonArea::ShowCreditDisplays()
{
    const TWebConfigValues config = m_links.webConfig ? m_links.webConfig() : TWebConfigValues{};
    const struct
    {
        const char* element;
        bool shown;
    } displays[] = {{"credits", config.showCredits},
                    {"freedays", config.showFreeDays},
                    {"buycredit", config.showBuyButton}};
    CSkinDialog& window = m_site.Window();
    for (const auto& display : displays) {
        CSkinElement* element = nullptr;
        // A skin may lack an element, or its window may not exist yet; it is skipped and the
        // others are still handled.
        if (!window.FindSkinElement(display.element, &element) || !element || !element->window ||
            !element->window->m_hWnd)
            continue;
        // The configuration can't force an element into view: the skin must define it and it must
        // not be marked to stay hidden.
        const bool shown = display.shown && element->defined && !element->keepHidden;
        element->window->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    }
    // Comes after the loop, when the visibility of all three is settled.
    window.LayoutCredits();
}

// Decides how the program's first log-on goes: the wizard without a user name, the dialog without
// a password, otherwise a direct log-on. The command line is read first because it can supply both
// values.
void CLogonArea::OnStartLogon()
{
    CMainSettings& settings = m_site.Settings();
    // an account given on the command line takes the kept one's place
    TakeCommandLineUserName(settings.userName);
    CString given;
    // A given password replaces the kept one and is picked up again by StoredPassword further
    // down, so this has to come before that call.
    if (GetCommandLineOptionValue("Password", given) && !given.IsEmpty() && m_links.keepPassword)
        m_links.keepPassword(given);
    SecureZeroMemory(given.GetBuffer(), given.GetLength());
    given.ReleaseBuffer(0);
    // without a user name the getting-started wizard has the first word
    if (settings.userName.IsEmpty()) {
        // A password without a user name belongs to no account, so it is dropped before the wizard
        // starts.
        if (m_links.clearPassword)
            m_links.clearPassword();
        RunGettingStarted(1);
        return;
    }
    CString password = StoredPassword();
    // The high bit of GetKeyState tells that the key is down: holding Shift brings up the dialog
    // even when a password is stored.
    if (password.IsEmpty() || (GetKeyState(VK_SHIFT) & 0x8000) != 0) {
        HideSplashForDialog();
        // also when started minimized: the log-on leads to the window. A window
        // the start has already brought forward is not raised a second time, so
        // that a program started beside another takes its keyboard only once.
        const HWND window = m_site.Window().m_hWnd;
        if (window && (::IsIconic(window) || !::IsWindowVisible(window)))
            m_site.BringToFront();
        PromptForLogon(true);
    } else if (!HasOption("donotlogon")) {
        // The option holds back just this direct log-on; the dialog and the wizard above appear
        // regardless of it.
        LogonWith(settings.userName, password);
    }
    SecureZeroMemory(password.GetBuffer(), password.GetLength());
    password.ReleaseBuffer(0);
}

// The common end of a session for the window: status, first view and title. The caller picks the
// text for the status bar.
void CLogonArea::ShowLoggedOff(UINT statusText)
{
    // the reason goes to the status bar; the banner asks for a click
    SetLogon(ELogon::LoggedOff, statusText);
    if (m_links.selectViewTab)
        m_links.selectViewTab(0);
    m_site.Window().SetWindowText(GetProductName() + " - " + LoadTranslatedText(IDS_NOT_LOGGED_ON));
}

// Turns each kernel event into the window's state. Message and text may be null, so the cases test
// them before use. Some cases open modal boxes or dialogs whose message loops can bring further
// events in here before the first call returns.
void CLogonArea::OnKernelEvent(const CKernelEventPayload& event)
{
    // Recorded first, since a case below may stay in a modal box for a long time.
    RecordWizardEvent(event.Code());
    const CVoipSignalingMessageV2* message = event.Message();
    const CString* text = event.Text();
    CSkinDialog& window = m_site.Window();
    switch (event.Code()) {
    case KernelEvent::Connecting:
        SetLogon(ELogon::Connecting);
        break;
    case KernelEvent::LoggedOn:
        // the reply carries the own record afresh
        if (message && m_links.takeOwnProfile)
            m_links.takeOwnProfile(*message, true);
        CountUsage(4); // LogonOk
        SetLogon(ELogon::LoggedOn);
        ShowCreditDisplays();
        if (m_links.selectViewTab)
            m_links.selectViewTab(IDC_MAIN_SHOW_START);
        if (message && message->IsPresent(EIe::UserInfoV2)) {
            const CString name = message->m_UserInfoV2.userName;
            // An empty name in the reply must not replace the one the user logged on with.
            if (!name.IsEmpty()) {
                m_site.Settings().userName = name;
                // the kernel named the user as the header did; the service's record spells him
                TrySetCurrentUserName(name, kUserNameWaitMs);
            }
        }
        if (message)
            KeepRegisteredNumber(*message);
        UpdateTitle();
        // Fires once a second during the session; the LoggedOff case stops it.
        window.SetTimer(kTimerAutoAway, 1000, nullptr);
        if (m_links.resumeTellAFriend)
            m_links.resumeTellAFriend();
        AfterLogon();
        break;
    case KernelEvent::LoggingOn:
        // A new attempt makes an earlier notice, such as the one about a log-on elsewhere, out of
        // date.
        if (m_logonNotice.m_hWnd)
            m_logonNotice.Hide();
        SetLogon(ELogon::LoggingOn);
        break;
    case KernelEvent::OwnProfile:
        if (message && m_links.takeOwnProfile)
            m_links.takeOwnProfile(*message, false);
        UpdateTitle();
        break;
    case KernelEvent::LoggedOff: {
        if (m_links.resetOwnProfile)
            m_links.resetOwnProfile();
        window.KillTimer(kTimerAutoAway);
        // The statistics belong to the session that ended.
        m_serverStatsPresent = false;
        BroadcastLoggedOff();
        const intptr_t reason = event.Number();
        // Only the two failure ids are accepted as a text. Any other reason shows the plain "not
        // logged on", so an unrelated number is never looked up as a text id.
        ShowLoggedOff(reason == IDS_ADDRESS_FAILURE || reason == IDS_CONNECTION_FAILURE ? UINT(reason)
                                                                                        : IDS_NOT_LOGGED_ON);
        break;
    }
    case KernelEvent::LoggingOff:
        m_serverStatsPresent = false;
        SetLogon(ELogon::LoggingOff);
        if (m_links.selectViewTab)
            m_links.selectViewTab(0);
        break;
    case KernelEvent::OwnStatus:
        // Status 2 is announced to other programs as the end of the session, and then still passed
        // on like any other status.
        if (event.Number() == 2)
            BroadcastLoggedOff();
        if (m_links.setOwnStatus)
            m_links.setOwnStatus(int(event.Number()));
        break;
    case KernelEvent::LoggedOnElsewhere: {
        ShowLoggedOff(IDS_NOT_LOGGED_ON);
        if (m_links.raiseFreeTrial)
            m_links.raiseFreeTrial();
        CString notice;
        // The notice stays until it is clicked, closed or hidden by the next log-on, because
        // auto-hide is off. OnLogonNoticeClicked handles the click.
        notice.Format(LoadTranslatedText(IDS_LOGGED_ON_ELSEWHERE), GetProductName().GetString());
        if (m_logonNotice.m_hWnd)
            m_logonNotice.ShowText(notice);
        break;
    }
    case KernelEvent::LogonRefused:
        CountUsage(5); // LogonFail
        OnLogonRefused(message);
        break;
    case KernelEvent::NatOk:
        ShowStatusText(IDS_MAIN_LOGGED_ON);
        break;
    case KernelEvent::ServerStatistics:
        TakeServerStatistics(message);
        break;
    case KernelEvent::ReconnectScheduled:
        OnReconnectScheduled(uint32_t(event.Number()));
        break;
    case KernelEvent::SendingLogon:
        // The kernel is logging on by itself, so the countdown has no more use. The pointer is
        // cleared before EndDialog, so nothing reaches the closing dialog through it.
        if (CRelogonDlg* open = m_countdown) {
            m_countdown = nullptr;
            open->EndDialog(1);
        }
        break;
    case KernelEvent::ServerNotice:
        if (text && !text->IsEmpty()) {
            // Brought forward first, so that the box doesn't open over a minimized or hidden
            // window.
            m_site.BringToFront();
            AppMessageBox(window.m_hWnd, *text, nullptr, 0);
        }
        break;
    default:
        break;
    }
}

void CLogonArea::ShowStatusText(UINT id)
{
    const CString text = LoadTranslatedText(id);
    if (m_links.statusBarText)
        m_links.statusBarText(text);
    m_site.Window().SetOfflineText(text);
}

// Shows the window logged off, then turns the server's reply into a decision by
// DecideLogonFailure. That decision says whether the password is dropped, which text and caption
// appear, and whether the log-on dialog opens again.
void CLogonArea::OnLogonRefused(const CVoipSignalingMessageV2* message)
{
    ShowLoggedOff(IDS_NOT_LOGGED_ON);
    const bool hasResult = message && message->IsPresent(EIe::ResultV1);
    // Stays -1 when the reply has no interval or the interval can't be converted, so "no time
    // given" differs from a time of 0.
    int32_t lockoutMs = -1;
    if (hasResult && message->IsPresent(EIe::IntervalV1)) {
        int32_t ms = 0;
        if (ConnectionPolicy::IntervalToMs(message->m_IntervalV1.unit, message->m_IntervalV1.value, ms))
            lockoutMs = ms;
    }
    // Without a result the message may be null, so its fields are read only behind hasResult.
    const int32_t result = hasResult ? message->m_ResultV1.code : -1;
    const CString resultText = hasResult ? message->m_ResultV1.text : CString();
    const TLogonFailure failure = DecideLogonFailure(hasResult, result, resultText.IsEmpty(), lockoutMs);
    // Done before anything is shown, so it also holds when the wizard takes over the message.
    if (failure.clearPassword && m_links.clearPassword)
        m_links.clearPassword();
    CString shown;
    // Three forms: the server's own text put into ours, a text with a number of minutes, or a
    // plain text. Negative minutes mean that the text has no place for them; 0 is still shown.
    if (failure.textId == kTextLogonFailedWithInfo) {
        shown.Format(LoadTranslatedText(failure.textId), resultText.GetString());
    } else if (failure.minutes >= 0) {
        // the texts take the minutes as text
        CString minutes;
        minutes.Format("%d", failure.minutes);
        shown.Format(LoadTranslatedText(failure.textId), minutes.GetString());
    } else {
        shown = LoadTranslatedText(failure.textId);
    }
    CString caption;
    caption.Format("%s - (%d)", GetProductName().GetString(), int(failure.captionCode));
    // While the wizard runs, it gets the text to show itself, and neither the box nor the dialog
    // opens over it.
    if (WizardTakesLogonFailure(shown, caption, failure.style))
        return;
    // An outdated version can't be cured by other credentials, so the update offer replaces both
    // the box and the dialog.
    if (failure.textId == kTextVersionInvalid) {
        OfferVersionUpdate(shown);
        return;
    }
    CSkinDialog& window = m_site.Window();
    ::MessageBoxA(window.m_hWnd, shown, caption, failure.style);
    // The window is tested again because it can go away while the box is open.
    if (failure.reopenDialog && window.m_hWnd)
        PromptAfterRefusal();
}

void CLogonArea::OnReconnectScheduled(uint32_t delayMs)
{
    // Without this option the kernel's reconnect runs without a countdown.
    if (!HasOption("rd"))
        return;
    // A further delay reported while the dialog is open restarts its countdown, so dialogs don't
    // pile up.
    if (m_countdown) {
        m_countdown->StartCountdown(delayMs, m_kernel.ConnectAttempts());
        return;
    }
    // The dialog lives on this stack frame, so m_countdown may point to it only until this method
    // returns. DoModal keeps messages flowing, which lets later kernel events restart or end the
    // dialog through that pointer.
    CRelogonDlg dialog(&m_site.Window(), m_accountKernel);
    dialog.SetClosedCallback([this] { m_countdown = nullptr; });
    dialog.StartCountdown(delayMs, m_kernel.ConnectAttempts());
    m_countdown = &dialog;
    dialog.DoModal();
    // Covers an end that didn't run the callback. The comparison leaves the pointer alone if it no
    // longer names this dialog.
    if (m_countdown == &dialog)
        m_countdown = nullptr;
}

void CLogonArea::BroadcastLoggedOff()
{
    // programs that follow the client's session learn that it ended
    const UINT loggedOff = GetApplicationMessages().sessionLoggedOff;
    // An id of 0 is no usable message, so nothing is broadcast.
    if (loggedOff == 0)
        return;
    ::PostMessageA(HWND_BROADCAST, loggedOff, 0, 0);
    ::SendNotifyMessageA(HWND_BROADCAST, loggedOff, 0, 0);
}

void CLogonArea::OnLogonNoticeClicked(WPARAM closed)
{
    // a click on the notice's body logs on again; its close box only closes it
    if (closed != 0)
        return;
    CMainSettings& settings = m_site.Settings();
    CString password = StoredPassword();
    // As in OnLogon, the click logs on directly with complete credentials and otherwise opens the
    // dialog.
    if (!settings.userName.IsEmpty() && !password.IsEmpty())
        LogonWith(settings.userName, password);
    else
        PromptForLogon();
    SecureZeroMemory(password.GetBuffer(), password.GetLength());
    password.ReleaseBuffer(0);
}

// Runs the wizard, one at a time: a second request during the call is ignored. While the flag is
// set, RecordWizardEvent and WizardTakesLogonFailure collect what the wizard shows of the log-on.
void CLogonArea::RunGettingStarted(int startMode)
{
    if (!m_gettingStarted || m_wizardRunning)
        return;
    m_wizardRunning = true;
    m_gettingStarted(startMode);
    m_wizardRunning = false;
}

void CLogonArea::RecordWizardEvent(KernelEvent code)
{
    // The comparison relies on the order of the KernelEvent values: those up to LoggingOff count
    // as log-on progress, and LogonRefused is added by name. Other events leave the last code as
    // it was.
    if (m_wizardRunning && (int(code) <= int(KernelEvent::LoggingOff) || code == KernelEvent::LogonRefused))
        m_wizardLogon.lastCode = int(code);
}

bool CLogonArea::WizardTakesLogonFailure(const CString& text, const CString& caption, UINT style)
{
    // False lets OnLogonRefused go on to its own box; true means the failure is kept for the
    // wizard and nothing more is shown.
    if (!m_wizardRunning)
        return false;
    m_wizardLogon.text = text;
    m_wizardLogon.caption = caption;
    m_wizardLogon.style = style;
    return true;
}
