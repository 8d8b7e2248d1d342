/*
 * Answers the main window's system messages, its usage-report timer and its small commands;
 * OnCommand and OnMessage return true when they took the item, and false leaves it to the caller.
 * The window, its settings and the exit are reached through the site, call and log-on state
 * through the kernel interface, and the rest through two sets of callables, the links and the
 * hooks. The constructor fills part of the hooks, and the owner can add or replace them through
 * Hooks(). Create needs the window and its controls to exist and reads some hooks at once, so
 * those must be in place before it runs.
 */
#include "mainwnd/SystemArea.h"

#include <commctrl.h>

#include "app/CommandLine.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/ShellServices.h"
#include "app/TranslateDlg.h"
#include "app/UsageReport.h"
#include "controls/MessageBoxMemory.h"
#include "dialogs/account/FileVersionST.h"
#include "dialogs/options/SystemNoteDlgs.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "kernel/IApplicationShell.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PaneHosts.h"
#include "mainwnd/SystemRules.h"
#include "mainwnd/VersionNote.h"
#include "panes/Dashboard.h"
#include "skin/SkinDialog.h"

using namespace main_ids;

namespace {

// The longest the end of the Windows session waits for the ordered shut-down:
// the system ends the process soon after the answer.
constexpr DWORD kSessionEndWaitMs = 4000;

// Gives the page number that OnHelpPage turns into an address; 0 means the command has no page.
// The numbers do not follow the order of the commands: "forgot password" is 6 and "what's new" is
// 5.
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

// The site and the kernel are kept as references and must outlive the area. The hooks capture
// this, which is one reason the class must not be copied. listedCalls, relayContactList,
// clearHistory and closeContactInfo stay empty here, so their callers test them first.
CSystemArea::CSystemArea(IMainSite& site, IKernel& kernel, TLinks links)
    : m_site(site), m_kernel(kernel), m_links(std::move(links))
{
    m_hooks.trace = [](const char* line) { GetApplicationShell().Trace(line); };
    // Started is asked first, so a kernel that is not running counts as no log-on, and in the next
    // hook as no calls.
    m_hooks.isLogonPending = [this] { return m_kernel.Started() && m_kernel.LogonInProgress(); };
    m_hooks.kernelActiveCalls = [this] { return m_kernel.Started() ? m_kernel.ActiveCalls() : 0; };
    // The version note made here lives just for the question. Any answer except
    // BROADCAST_QUERY_DENY lets Windows suspend.
    m_hooks.allowSuspend = [this] {
        CVersionNote owner(&m_site.Window(), CString(), m_hooks.kernelActiveCalls);
        return AnswerSuspendQuery(&m_site.Window(), owner) != BROADCAST_QUERY_DENY;
    };
    m_hooks.specialBuild = [] { return CFileVersionST::GetInstance().GetSpecialBuildText(); };
    m_hooks.openUrl = [](const char* address) { OpenExternalLink(address); };
    m_hooks.dashboardOpen = [this] {
        // The object outlives its window, so a non-null pointer alone does not mean that the
        // dashboard is open.
        return m_dashboard && m_dashboard->m_hWnd && ::IsWindow(m_dashboard->m_hWnd);
    };
    m_hooks.openDashboard = [this] {
        // The hosts are asked for when the dashboard opens, not at construction. The dashboard is
        // built on the hosts of its first opening and keeps them for later ones; without hosts
        // nothing opens.
        CMainPaneHosts* hosts = m_links.paneHosts ? m_links.paneHosts() : nullptr;
        if (!hosts)
            return;
        // one object for the run: closing ends only its window, and the next
        // opening shows the mode the user left it in
        if (!m_dashboard)
            m_dashboard = std::make_shared<CDashboard>(*hosts, hosts->Sessions(), &m_site.Window());
        // After a failed Create the object stays, and the next command tries again with it.
        if (m_dashboard->Create(&m_site.Window()))
            m_dashboard->ShowWindow(SW_SHOW);
    };
}

// Defined here because the header just declares the classes behind the unique_ptr members;
// deleting them needs the full types.
CSystemArea::~CSystemArea() = default;

// True means the command belongs here, not that it had an effect: an empty hook or a "No" from the
// user still returns true.
bool CSystemArea::OnCommand(UINT id, UINT notify)
{
    // A menu choice arrives with code 0; other codes are left to the caller.
    if (notify != 0)
        return false;
    switch (id) {
    case ID_MAIN_EXIT:
        m_site.RequestExit(8, "The user exited the client", true);
        return true;
    case IDM_VIEW_SORT_STATUS:
        // The number is what settings.sortMethod stores and what UpdateMenu compares for its radio
        // mark: 1 by status, 2 alphabetical.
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
        // This client leaves after RestartClient has reported success; otherwise it keeps running.
        if (RestartClient(true, true, nullptr, nullptr, false))
            m_site.RequestExit(6, "", false);
        return true;
    case IDM_TOOLS_EDIT_LANGUAGE:
        OnEditLanguageFile();
        return true;
    case IDM_VIEW_DASHBOARD:
        // A missing dashboardOpen hook counts as closed. With the dashboard already open the
        // command does nothing, so it is no toggle.
        if (m_hooks.openDashboard && !(m_hooks.dashboardOpen && m_hooks.dashboardOpen()))
            m_hooks.openDashboard();
        return true;
    case IDM_TOOLS_CLEAR_HISTORY:
        ConfirmClearHistory();
        return true;
    case IDM_TOOLS_DISPLAY_PICTURE:
        if (m_links.changeDisplayPicture)
            m_links.changeDisplayPicture();
        return true;
    default:
        return false;
    }
}

void CSystemArea::OnTimer(UINT_PTR id)
{
    // Create starts this timer; a tick is just an occasion, and SendUsageReportIfDue decides
    // whether to send.
    if (id == kUsageReportTimerId)
        SendUsageReportIfDue();
}

// When this returns true, result is the answer to the message. Tool-tip requests are the
// exception: they leave result untouched, as their answer travels in the notification's own
// structure.
bool CSystemArea::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_NOTIFY:
        return ToolTipNeedText(reinterpret_cast<NMHDR*>(lParam));
    case WM_INITMENUPOPUP:
        // the commands area set the menu's items before
        UpdateMenu(reinterpret_cast<HMENU>(wParam));
        // False, although the menu was updated, so that the caller's further handling of the
        // message still runs.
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
        // The dialog's own handling comes first and supplies the result; the trace and the passing
        // on to the child windows follow.
        result = DefaultProc(message, wParam, lParam);
        CString line;
        // lParam may be null in this message, and the line then ends after the number.
        line.Format("WM_SETTINGCHANGE uFlags=%d %s", int(wParam),
                    lParam ? reinterpret_cast<const char*>(lParam) : "");
        Trace(line);
        // Windows tells only top-level windows; the lists inside the panes
        // read the wheel's lines from it
        m_site.Window().SendMessageToDescendants(message, wParam, lParam, TRUE, TRUE);
        return true;
    }
    case WM_ACTIVATEAPP:
        result = DefaultProc(message, wParam, lParam);
        // wParam is zero when this program loses the activation, so coming back to the front
        // closes nothing.
        if (!wParam && m_hooks.closeContactInfo)
            m_hooks.closeContactInfo();
        return true;
    case WM_HELP:
        OnHelpPage(IDM_HELP_HELP);
        result = TRUE;
        return true;
    default:
        return false;
    }
}

// Must run when the window has its controls: a child created later gets no tip from this loop.
void CSystemArea::Create()
{
    HWND window = m_site.Window().m_hWnd;
    m_site.Window().SetTimer(kUsageReportTimerId, kUsageReportTimerMs, nullptr);
    // every control of the window asks the window for its tip when it is shown
    m_toolTips = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window,
                                   nullptr, GetModuleHandleA(nullptr), nullptr);
    // Without a tool-tip window the area works on without tips; SetCallButtonHint checks the
    // handle for the same reason.
    if (m_toolTips) {
        // Walks the direct children of the window; controls inside a child window are not reached.
        for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            TTTOOLINFOA tool{};
            tool.cbSize = sizeof(tool);
            // uId holds the child's handle instead of a number, and TTF_SUBCLASS lets the tip
            // control watch that child's mouse messages itself, so the window has to relay none.
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = window;
            tool.uId = reinterpret_cast<UINT_PTR>(child);
            // With the callback value no text is stored: each request comes to the window as
            // TTN_NEEDTEXT and ends in ToolTipNeedText, so a tip can change with the state.
            tool.lpszText = LPSTR_TEXTCALLBACKA;
            ::SendMessageA(m_toolTips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
    // An existing note is kept. Make may give null for an ordinary build, which VersionNote passes
    // on.
    if (!m_versionNote)
        m_versionNote =
            CVersionNote::Make(&m_site.Window(), m_hooks.specialBuild ? m_hooks.specialBuild() : CString(),
                               m_hooks.kernelActiveCalls);
}

CTestVersionDlg* CSystemArea::VersionNote()
{
    return m_versionNote ? &m_versionNote->Dialog() : nullptr;
}

LRESULT CSystemArea::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Without the link the answer is 0, which OnQueryEndSession hands on as FALSE.
    return m_links.defaultProc ? m_links.defaultProc(message, wParam, lParam) : 0;
}

void CSystemArea::Trace(const char* line)
{
    if (m_hooks.trace)
        m_hooks.trace(line);
}

bool CSystemArea::LoggedOn()
{
    return m_links.loggedOn && m_links.loggedOn();
}

bool CSystemArea::LogonPending()
{
    return m_hooks.isLogonPending && m_hooks.isLogonPending();
}

// --- the end of the Windows session and power

BOOL CSystemArea::OnQueryEndSession()
{
    // the session may end also during a call: the system asks once
    const BOOL answer = BOOL(DefaultProc(WM_QUERYENDSESSION, 0, 0));
    CString line;
    line.Format("OnQueryEndSession (%s)", answer ? "TRUE" : "FALSE");
    Trace(line);
    // Nothing is shut down yet, because another program may still refuse; WM_ENDSESSION brings the
    // outcome.
    return answer;
}

void CSystemArea::OnEndSession(BOOL ending)
{
    CSkinDialog& window = m_site.Window();
    DefaultProc(WM_ENDSESSION, WPARAM(ending), 0);
    CString line;
    line.Format("OnEndSession (%s)", ending ? "TRUE" : "FALSE");
    Trace(line);
    // FALSE says that the session goes on after all, so the client stays as it is.
    if (!ending)
        return;
    m_site.RequestExit(7, "The session for this windows user was ended", false);
    // The process ends soon after this answer: the steps that wait on timers
    // (the log-off, the settings) run here, within a bound.
    auto exitStep = [this] { return m_links.exitStep ? m_links.exitStep() : -1; };
    // The unsigned difference of two tick counts stays right when the counter wraps: from
    // 0xFFFFFFF0 to 0x10 it gives 32 ms.
    const DWORD start = GetTickCount();
    bool quit = false;
    // Waits while the shut-down is at steps 1 to 6. A step of -1 (not begun, or no link), a step
    // from 7 on, a destroyed window or the time limit ends the wait.
    while (window.m_hWnd && exitStep() >= 1 && exitStep() < 7 && GetTickCount() - start < kSessionEndWaitMs) {
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Sleeps 50 ms at most, so the step and the time limit are looked at again even when
            // no message comes.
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

LRESULT CSystemArea::OnPower(WPARAM event, LPARAM /*data*/)
{
    Trace("WM_POWER");
    // Counts the calls the pane lists, whereas OnPowerBroadcast counts the kernel's. Without the
    // hook the count is 0 and a suspend request is granted.
    return AnswerOldPowerMessage(event, m_hooks.listedCalls ? m_hooks.listedCalls() : 0);
}

LRESULT CSystemArea::OnPowerBroadcast(WPARAM event, LPARAM data)
{
    Trace(FormatPowerTrace(event, data));
    switch (DecidePowerAction(event)) {
    case EPowerAction::AskSuspend: {
        // The user is asked just when calls are running; with none, or with no hook to count them,
        // Windows may suspend at once.
        const int calls = m_hooks.kernelActiveCalls ? m_hooks.kernelActiveCalls() : 0;
        if (calls <= 0)
            return TRUE;
        // A missing question hook means consent, even during calls.
        const bool allow = !m_hooks.allowSuspend || m_hooks.allowSuspend();
        return allow ? TRUE : BROADCAST_QUERY_DENY;
    }
    case EPowerAction::Logoff:
        if (m_links.logoff)
            m_links.logoff(11, "Windows was suspended, either automatic or manual.");
        return TRUE;
    case EPowerAction::Resume:
        // The kernel hears of the wake-up before a new log-on starts, so that it can tell the
        // connection lost during sleep from a server time-out.
        m_kernel.ResumedFromStandby();
        if (m_links.restoreSmsLimit)
            m_links.restoreSmsLimit();
        // Windows can send more than one resume event for one wake-up, for example 18 and then 7.
        // The second finds the log-on pending or done and stops here.
        if (LogonPending() || LoggedOn())
            return TRUE;
        if (m_links.logonAgain)
            m_links.logonAgain();
        return TRUE;
    case EPowerAction::None:
    default:
        return TRUE;
    }
}

// --- sort and help commands, the menu's states

void CSystemArea::OnSortContacts(int method)
{
    CMainSettings& settings = m_site.Settings();
    // Choosing the current order again neither rebuilds the list nor writes the settings.
    if (settings.sortMethod == method)
        return;
    // Set before the relay, so that a list rebuilt by the hook can already read the new order.
    settings.sortMethod = method;
    if (m_hooks.relayContactList)
        m_hooks.relayContactList();
    m_site.SaveSettings();
}

void CSystemArea::OnHelpPage(UINT id)
{
    const uint32_t page = HelpPage(id);
    // GetSiteUrl is not asked for a command without a page.
    if (page == 0)
        return;
    const CString address = GetSiteUrl(page);
    if (m_hooks.openUrl)
        m_hooks.openUrl(address);
}

// Runs for whichever popup is about to open, so an item may be missing from the menu at hand and
// is looked up before it is changed.
void CSystemArea::UpdateMenu(HMENU menu)
{
    if (!menu)
        return;
    const bool loggedOn = LoggedOn();
    const bool pending = LogonPending();
    // Without the link the own presence counts as 2, offline.
    const int ownStatus = m_links.ownStatus ? m_links.ownStatus() : 2;
    const int sortMethod = m_site.Settings().sortMethod;
    auto set = [menu](UINT id, bool enabled, bool radio) {
        // GetMenuState gives -1 for an item that this popup does not hold.
        if (::GetMenuState(menu, id, MF_BYCOMMAND) == UINT(-1))
            return;
        ::EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
        // The range is the one item, so this draws the bullet without clearing its neighbours;
        // they lose theirs through their own call of set.
        if (radio)
            ::CheckMenuRadioItem(menu, id, id, id, MF_BYCOMMAND);
        else
            ::CheckMenuItem(menu, id, MF_BYCOMMAND | MF_UNCHECKED);
    };
    set(ID_STATUS_ONLINE, true, loggedOn && ownStatus == 3);
    set(ID_STATUS_CANCEL_LOGON, pending, false);
    set(ID_STATUS_OFFLINE, loggedOn, false);
    // Relies on consecutive ids in the order of the presence values: ID_STATUS_AWAY stands for 4,
    // the next id for 5.
    for (UINT id = ID_STATUS_AWAY; id <= ID_STATUS_APPEAR_OFFLINE; ++id)
        set(id, loggedOn, loggedOn && ownStatus == int(id - ID_STATUS_AWAY) + 4);
    // This item and the translation editor's get just a check mark; whether they are enabled is
    // left as it was.
    if (::GetMenuState(menu, IDM_VIEW_DASHBOARD, MF_BYCOMMAND) != UINT(-1))
        ::CheckMenuItem(menu, IDM_VIEW_DASHBOARD,
                        MF_BYCOMMAND |
                            (m_hooks.dashboardOpen && m_hooks.dashboardOpen() ? MF_CHECKED : MF_UNCHECKED));
    if (::GetMenuState(menu, IDM_TOOLS_EDIT_LANGUAGE, MF_BYCOMMAND) != UINT(-1))
        ::CheckMenuItem(menu, IDM_TOOLS_EDIT_LANGUAGE,
                        MF_BYCOMMAND | (TranslationEditorShown() ? MF_CHECKED : MF_UNCHECKED));
    set(IDM_VIEW_SORT_STATUS, loggedOn, loggedOn && sortMethod == 1);
    set(IDM_VIEW_SORT_ALPHA, loggedOn, loggedOn && sortMethod == 2);
    // These need a log-on; set also takes any check mark off them.
    for (UINT id : {UINT(IDM_FILE_CHANGE_PASSWORD), 32931u, 32930u, 32785u, 32951u, 32955u, 32959u, 33108u,
                    33106u, 33153u, 32945u})
        set(id, loggedOn, false);
}

// --- tool tips

CString CSystemArea::ToolTipText(UINT control)
{
    if (control == IDC_MAIN_VOLUME)
        return m_links.volumeTipText ? m_links.volumeTipText() : CString();
    // The hint holds while the Call button is enabled. For a disabled button, or with an empty
    // hint, the table's text is used.
    if (control == IDC_MAIN_OFFHOOK && !m_callButtonHint.IsEmpty()) {
        CWnd* button = m_site.Window().GetDlgItem(IDC_MAIN_OFFHOOK);
        if (button && button->IsWindowEnabled())
            return m_callButtonHint;
    }
    const UINT text = ToolTipTextId(control);
    // A control missing from the table gets an empty tip.
    return text != 0 ? LoadTranslatedText(text) : CString();
}

void CSystemArea::SetCallButtonHint(const CString& hint)
{
    m_callButtonHint = hint;
    // an open tip keeps the text it asked for: off and on, it asks again
    if (m_toolTips) {
        ::SendMessageA(m_toolTips, TTM_ACTIVATE, FALSE, 0);
        ::SendMessageA(m_toolTips, TTM_ACTIVATE, TRUE, 0);
    }
}

bool CSystemArea::ToolTipNeedText(NMHDR* header)
{
    // Other notifications return false and stay with the caller; requests in ANSI and in wide
    // characters are both answered.
    if (!header || (header->code != TTN_NEEDTEXTA && header->code != TTN_NEEDTEXTW))
        return false;
    UINT_PTR control = header->idFrom;
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
    if ((info->uFlags & TTF_IDISHWND) != 0)
        control = UINT_PTR(::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom)));
    m_toolTipText = ToolTipText(UINT(control));
    // the text stays in the area until the next request
    if (header->code == TTN_NEEDTEXTA) {
        info->lpszText = const_cast<char*>(m_toolTipText.GetString());
    } else {
        // With -1 as the input length the result counts the closing zero: "Call" gives 5.
        const int length = MultiByteToWideChar(CP_ACP, 0, m_toolTipText, -1, nullptr, 0);
        // At least one character is kept, so a failed conversion still yields a valid empty
        // string.
        m_toolTipWide.assign(size_t(length > 0 ? length : 1), L'\0');
        if (length > 0)
            MultiByteToWideChar(CP_ACP, 0, m_toolTipText, -1, m_toolTipWide.data(), length);
        reinterpret_cast<NMTTDISPINFOW*>(header)->lpszText = m_toolTipWide.data();
    }
    return true;
}

// --- further commands

void CSystemArea::ShowElevationState()
{
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    HANDLE token = nullptr;
    const char* text = nullptr;
    // The token is queried only once it is open; a failure of either call shows "Failed".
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
        // An unknown type leaves text null, and no box appears.
        default:
            break;
        }
    }
    // The token may be open although the query failed, so it is closed on both ways.
    if (token)
        CloseHandle(token);
    if (text)
        AppMessageBox(m_site.Window().m_hWnd, text, nullptr, 0);
}

bool CSystemArea::AskClearHistory()
{
    const int answer = ShowMessageBoxMemory(
        m_site.Window().m_hWnd, "ClearHistory", LoadTranslatedText(IDS_SYS_CLEAR_HISTORY_QUESTION),
        LoadTranslatedText(IDS_SYS_CLEAR_HISTORY_CAPTION), MB_YESNO | MB_ICONQUESTION | kMbDontAskAgain);
    // The button is in the low 16 bits; masking keeps anything set above them from hiding a Yes.
    return (answer & 0xFFFF) == IDYES;
}

// Returns the user's consent, also when no clearHistory hook is there to act on it.
bool CSystemArea::ConfirmClearHistory()
{
    if (!AskClearHistory())
        return false;
    if (m_hooks.clearHistory)
        m_hooks.clearHistory(true);
    return true;
}

// Makes the editor at first use and hands it the links once, at that moment. Callers that must not
// create it, such as RetranslateEditor and TranslationEditorShown, test the pointer instead.
CTranslateDlg& CSystemArea::TranslationEditor()
{
    if (!m_translateDlg) {
        m_translateDlg = std::make_unique<CTranslateDlg>(&m_site.Window());
        m_translateDlg->m_applyLanguage = m_links.activateTranslation;
        m_translateDlg->m_languageList = m_links.languageList;
    }
    return *m_translateDlg;
}

void CSystemArea::RetranslateEditor()
{
    if (m_translateDlg)
        m_translateDlg->Retranslate();
}

void CSystemArea::OnEditLanguageFile()
{
    TranslationEditor().ToggleVisible();
}

bool CSystemArea::TranslationEditorShown() const
{
    return m_translateDlg && m_translateDlg->IsShown();
}
