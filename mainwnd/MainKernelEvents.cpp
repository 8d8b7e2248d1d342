// The main window's log-on and log-off, the kernel's events with the status
// they show, and the notices that follow the end of a session.
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/MainAreaShared.h"
#include "mainwnd/ApiArea.h"

#include <commctrl.h>
#include <mmsystem.h>
#include <windowsx.h>

#include "app/AppMessages.h"
#include "dialogs/account/AboutDlg.h"
#include "app/CommandLine.h"
#include "app/ProblemReport.h"
#include "app/Registration.h"
#include "app/ShellServices.h"
#include "calls/LiveConference.h"
#include "foundation/FileVersion.h"
#include "foundation/ProductInfo.h"
#include "controls/Indicators.h"
#include "kernel/ConnectionPolicy.h"
#include "kernel/Kernel.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/LogonFailure.h"
#include "app/ProgramHelpers.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/TrayIcon.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ContactsPaneTexts.h"
#include "panes/PresenceLook.h"
#include "skin/SkinButton.h"
#include "skin/SkinManager.h"
#include "skin/SkinResources.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinShell.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace main_area;
using namespace main_ids;

// Logs on with the kept user name and password, or asks for them through PromptForLogon when
// either is empty. With both at hand but no m_logon hook set, nothing happens.
void CTalvaneDlg::OnLogon()
{
    CString password;
    m_password.DecipherTo(password);
    if (m_settings.userName.IsEmpty() || password.IsEmpty()) {
        PromptForLogon();
    } else if (m_logon) {
        m_logon(m_settings.userName, password);
    }
    // The deciphered password is overwritten in this string's buffer, since freeing a string does
    // not erase its characters. ReleaseBuffer(0) then closes the GetBuffer call and leaves the
    // string empty.
    SecureZeroMemory(password.GetBuffer(), password.GetLength());
    password.ReleaseBuffer(0);
}

void CTalvaneDlg::OnLogoff()
{
    if (!ConfirmLogoff())
        return;
    // A missing AutoLogon entry reads as 0, so by default a log-off also forgets the password and
    // the next log-on has to ask for it. This comes after the confirmation, so a declined log-off
    // changes nothing.
    if (m_profile.GetInt("Accounts", "AutoLogon", 0) == 0)
        ClearStoredPassword();
    if (m_logoff)
        m_logoff(1, "Manual logoff from the popupmenu");
}

void CTalvaneDlg::PromptForLogon()
{
    IMainLogonPrompt* prompt = GetMainLogonPrompt();
    CString userName = m_settings.userName, entered;
    // the dialog logs on and keeps the "Accounts" section by itself; the
    // window holds what was entered for the next log-on of this run
    if (prompt && prompt->RunLogonDialog(this, 0, userName, entered)) {
        m_settings.userName = userName;
        // Stored only when the dialog was accepted; after a cancel the earlier name and password
        // stay as they were.
        EncipherPasswordForStorage(entered);
        SaveSettings();
    }
    // Runs on both paths, because the dialog may have filled in the text even when it was
    // cancelled.
    SecureZeroMemory(entered.GetBuffer(), entered.GetLength());
    entered.ReleaseBuffer(0);
}

// Decides how the first log-on begins: command-line values first, then the wizard if there is
// still no user name, then either the prompt or a direct log-on.
LRESULT CTalvaneDlg::OnStartLogon(WPARAM, LPARAM)
{
    // an account given on the command line takes the kept one's place
    CString given;
    // An option that is given but empty does not displace the kept value.
    if (GetCommandLineOptionValue("Username", given) && !given.IsEmpty())
        m_settings.userName = given;
    if (GetCommandLineOptionValue("Password", given) && !given.IsEmpty())
        EncipherPasswordForStorage(given);
    SecureZeroMemory(given.GetBuffer(), given.GetLength());
    given.ReleaseBuffer(0);
    // without a user name the getting-started wizard has the first word
    if (m_settings.userName.IsEmpty()) {
        ClearStoredPassword();
        RunGettingStarted(1);
        return 0;
    }
    CString password;
    m_password.DecipherTo(password);
    // The high bit of GetKeyState tells that Shift is held down, which lets the user reach the
    // prompt although a password is stored. This branch is tested before "donotlogon", so that
    // option holds back only the direct log-on, not the prompt.
    if (password.IsEmpty() || (GetKeyState(VK_SHIFT) & 0x8000) != 0) {
        PromptForLogon();
    } else if (!HasOption("donotlogon") && m_logon) {
        m_logon(m_settings.userName, password);
    }
    SecureZeroMemory(password.GetBuffer(), password.GetLength());
    password.ReleaseBuffer(0);
    return 0;
}

void CTalvaneDlg::ShowLoggedOff(UINT statusText)
{
    // the reason goes to the status bar; the banner asks for a click
    SetLogon(ELogon::LoggedOff, statusText);
    SelectViewTab(0);
    SetWindowText(GetProductName() + " - " + LoadTranslatedText(IDS_NOT_LOGGED_ON));
}

// Registers three listeners on the same presence state: one for the tray icon, one for the status
// and offline texts, one for the log-on controls. All draw on DisplayOf, so the three parts of the
// window agree.
void CTalvaneDlg::ListenToPresence()
{
    // each listener waits for the window: its timers and controls need it
    m_presence.Listen([this](const TPresenceState& state) {
        if (!m_hWnd)
            return;
        const TPresenceDisplay shown = DisplayOf(state);
        m_tray->SetBlink(shown.blink);
        m_tray->ShowStatus(shown.icon);
    });
    m_presence.Listen([this](const TPresenceState& state) {
        if (!m_hWnd)
            return;
        const TPresenceDisplay shown = DisplayOf(state);
        CString text = shown.text ? LoadTranslatedText(shown.text) : CString();
        // A presence name replaces the text only if a look exists for the icon; otherwise the text
        // chosen above stays.
        if (const TPresenceLook* look = shown.presenceName ? FindPresenceLook(shown.icon) : nullptr)
            text = ContactsPaneText(look->nameId);
        m_tray->SetStatusBarText(text);
        // A state without a banner of its own gets two lines: not logged on, and the invitation to
        // click.
        SetOfflineText(shown.banner ? LoadTranslatedText(shown.banner)
                                    : LoadTranslatedText(IDS_NOT_LOGGED_ON) + "\r\n" +
                                          LoadTranslatedText(IDS_CLICK_TO_LOGON));
    });
    m_presence.Listen([this](const TPresenceState& state) {
        if (!m_hWnd)
            return;
        if (DisplayOf(state).logonControls)
            ShowSkinControls();
        else
            HideSkinControls();
    });
}

// Turns one kernel event into window state. The payload's message and text may be null, so each
// case checks them before reading them.
void CTalvaneDlg::LogonKernelEvent(const CKernelEventPayload& event)
{
    RecordWizardEvent(event.Code());
    const CVoipSignalingMessageV2* message = event.Message();
    const CString* text = event.Text();
    switch (event.Code()) {
    case KernelEvent::Connecting:
        SetLogon(ELogon::Connecting);
        break;
    case KernelEvent::LoggedOn:
        // the reply carries the own record afresh
        if (message)
            TakeOwnProfile(*message, true);
        // OnReconnectScheduled increments before it shows the number, so the first attempt after a
        // successful log-on is 1 again.
        m_reconnectAttempt = 0;
        CountUsage(4); // LogonOk
        SetLogon(ELogon::LoggedOn);
        SelectViewTab(IDC_MAIN_SHOW_START);
        // The name has to be taken before UpdateTitle, which falls back on m_settings.userName
        // when the own profile holds no name.
        if (message && message->IsPresent(EIe::UserInfoV2)) {
            const CString name = message->m_UserInfoV2.userName;
            if (!name.IsEmpty())
                m_settings.userName = name;
        }
        UpdateTitle();
        SetTimer(kTimerAutoAway, 1000, nullptr);
        m_imports->ResumeTellAFriend();
        // Adopting the caller id reads the number in m_ownProfile, so this must follow the taking
        // of the reply's record.
        AfterLogon();
        break;
    case KernelEvent::LoggingOn:
        if (m_logonNotice.m_hWnd)
            m_logonNotice.Hide();
        SetLogon(ELogon::LoggingOn);
        break;
    case KernelEvent::OwnProfile:
        if (message)
            TakeOwnProfile(*message, false);
        UpdateTitle();
        break;
    case KernelEvent::LoggedOff: {
        m_ownProfile.Reset();
        KillTimer(kTimerAutoAway);
        ForgetServerStatistics();
        BroadcastLoggedOff();
        // The event's number is used as a text id only for the two known failures; any other
        // value, such as 0, shows the plain not-logged-on text.
        const intptr_t reason = event.Number();
        ShowLoggedOff(reason == IDS_ADDRESS_FAILURE || reason == IDS_CONNECTION_FAILURE ? UINT(reason)
                                                                                        : IDS_NOT_LOGGED_ON);
        break;
    }
    case KernelEvent::LoggingOff:
        ForgetServerStatistics();
        SetLogon(ELogon::LoggingOff);
        SelectViewTab(0);
        break;
    case KernelEvent::OwnStatus:
        // Status 2 is the value MainKernelNotices.cpp names kStatusOffline, so going offline is
        // announced to other programs just like a log-off.
        if (event.Number() == 2)
            BroadcastLoggedOff();
        SetOwnStatus(int(event.Number()));
        break;
    case KernelEvent::LoggedOnElsewhere: {
        ShowLoggedOff(IDS_NOT_LOGGED_ON);
        CString notice;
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
        // The pointer is cleared before the dialog is told to close, so that nothing restarts a
        // countdown in a dialog on its way out. EndDialog makes the DoModal call in
        // OnReconnectScheduled return.
        if (CRelogonDlg* open = m_countdown) {
            m_countdown = nullptr;
            open->EndDialog(1);
        }
        break;
    case KernelEvent::ServerNotice:
        if (text && !text->IsEmpty()) {
            BringToFront();
            AppMessageBox(m_hWnd, *text, nullptr, 0);
        }
        break;
    default:
        break;
    }
}

void CTalvaneDlg::ShowStatusText(UINT id)
{
    const CString text = LoadTranslatedText(id);
    m_tray->SetStatusBarText(text);
    SetOfflineText(text);
}

void CTalvaneDlg::OnLogonRefused(const CVoipSignalingMessageV2* message)
{
    ShowLoggedOff(IDS_NOT_LOGGED_ON);
    const bool hasResult = message && message->IsPresent(EIe::ResultV1);
    // -1 stands for no known lockout time, and it stays so when the interval is absent or cannot
    // be converted.
    int32_t lockoutMs = -1;
    if (hasResult && message->IsPresent(EIe::IntervalV1)) {
        int32_t ms = 0;
        if (ConnectionPolicy::IntervalToMs(message->m_IntervalV1.unit, message->m_IntervalV1.value, ms))
            lockoutMs = ms;
    }
    const int32_t result = hasResult ? message->m_ResultV1.code : -1;
    const CString resultText = hasResult ? message->m_ResultV1.text : CString();
    const TLogonFailure failure = DecideLogonFailure(hasResult, result, resultText.IsEmpty(), lockoutMs);
    if (failure.clearPassword)
        ClearStoredPassword();
    CString shown;
    // The three branches match what each text expects: the service's own words, a number of
    // minutes, or nothing. Negative minutes mean that the text takes none.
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
    // Once the wizard takes the failure, no message box, update offer or prompt follows; the
    // password has already been cleared by then if the failure called for it.
    if (WizardTakesLogonFailure(shown, caption, failure.style))
        return;
    if (failure.textId == kTextVersionInvalid) {
        OfferVersionUpdate(shown);
        return;
    }
    ::MessageBoxA(m_hWnd, shown, caption, failure.style);
    // The message box runs its own message loop, so the window may be gone when it returns.
    if (failure.reopenDialog && m_hWnd)
        PromptForLogon();
}

void CTalvaneDlg::OnReconnectScheduled(uint32_t delayMs)
{
    // Counted even without the "rd" option, which governs only whether the countdown is shown.
    ++m_reconnectAttempt;
    if (!HasOption("rd"))
        return;
    // DoModal below keeps dispatching messages, so this method can be entered again while the
    // dialog is open. The open dialog then restarts with the new delay instead of a second one
    // appearing.
    if (m_countdown) {
        m_countdown->StartCountdown(delayMs, m_reconnectAttempt);
        return;
    }
    CRelogonDlg dialog(this, m_accountKernel);
    dialog.SetClosedCallback([this] { m_countdown = nullptr; });
    dialog.StartCountdown(delayMs, m_reconnectAttempt);
    // The dialog lives on this stack frame, so m_countdown may point to it only until DoModal has
    // returned. The closed callback, the SendingLogon event and the check below each clear it.
    m_countdown = &dialog;
    dialog.DoModal();
    if (m_countdown == &dialog)
        m_countdown = nullptr;
}

// Announces the end of the session in two ways: the posted message passes through a program's
// message loop, the sent one goes straight to its window procedure. SendNotifyMessage does not
// wait for windows of other threads, so a hung program cannot stall this one.
void CTalvaneDlg::BroadcastLoggedOff()
{
    // programs that follow the client's session learn that it ended
    const UINT loggedOff = GetApplicationMessages().sessionLoggedOff;
    // Zero is WM_NULL, which would tell the listeners nothing.
    if (loggedOff == 0)
        return;
    ::PostMessageA(HWND_BROADCAST, loggedOff, 0, 0);
    ::SendNotifyMessageA(HWND_BROADCAST, loggedOff, 0, 0);
}

LRESULT CTalvaneDlg::OnLogonNoticeClicked(WPARAM closed, LPARAM)
{
    // a click on the notice's body logs on again; its close box only closes it
    if (closed != 0)
        return 0;
    CString password;
    m_password.DecipherTo(password);
    // Unlike OnLogon, a missing m_logon hook also leads to the prompt here, so a click on the
    // notice is always answered.
    if (!m_settings.userName.IsEmpty() && !password.IsEmpty() && m_logon)
        m_logon(m_settings.userName, password);
    else
        PromptForLogon();
    SecureZeroMemory(password.GetBuffer(), password.GetLength());
    password.ReleaseBuffer(0);
    return 0;
}
