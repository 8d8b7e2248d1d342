// The main window's system area: tool tips, the presence, password and help
// commands, the end of the Windows session and the power messages, the
// balance with its low-balance notice and banner, the account page, the
// caller-ID verification offers and replies, and the echo test call.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "app/LanguageList.h"
#include "app/ProgramHelpers.h"
#include "panes/StartPageRules.h"
#include "controls/HistoryCombo.h"
#include "controls/MessageBoxMemory.h"
#include "foundation/ProductInfo.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MainMenuBar.h"
#include "mainwnd/TalvaneDlg.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinDialog.h"
#include "testing/gui/GuiHarness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

class NoPrompt : public IMainLogonPrompt
{
public:
    bool RunLogonDialog(CWnd*, int, CString&, CString&) override { return false; }
};

class SystemWindow : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\System" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    NoPrompt m_prompt;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_traces;
    bool m_loggedOn = false;
    bool m_logonPending = false;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 40);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        SetMainLogonPrompt(&m_prompt);
    }
    void TearDown() override
    {
        SetMainLogonPrompt(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
    }

    void Note(const std::string& what) { m_calls.push_back(what); }

    // Every way out of the window records itself in order.
    void Hook(CTalvaneDlg& window)
    {
        auto& hooks = window.SystemHooks();
        hooks.trace = [this](const char* line) { m_traces.emplace_back(line); };
        hooks.isLoggedOn = [this] { return m_loggedOn; };
        hooks.isLogonPending = [this] { return m_logonPending; };
        hooks.openUrl = [this](const char* url) { Note(std::string("open ") + url); };
        hooks.apiUserStatus = [this](int status) { Note("api " + std::to_string(status)); };
        window.SetPresenceRequester([this](int status) { Note("presence " + std::to_string(status)); });
        window.SetLogonRequester([this](const char* user, CString&) { Note(std::string("logon ") + user); });
        window.SetLogoffRequester(
            [this](int32_t code, const char* text) { Note("logoff " + std::to_string(code) + " " + text); });
        auto& exit = window.ExitHooks();
        exit.kernelIdle = [] { return true; };
        exit.saveUserSettings = [this] { Note("save"); };
        exit.shutdownKernel = [this](int32_t code, const char*) { Note("shutdown " + std::to_string(code)); };
        exit.startWatchdog = [](DWORD) {};
        exit.quit = [this] { Note("quit"); };
        exit.unloadContactsLibrary = [](bool) { return true; };
        exit.countUsage = [this](unsigned counter) { Note("count " + std::to_string(counter)); };
    }

    bool Traced(const std::string& line) const
    {
        for (const std::string& t : m_traces)
            if (t == line)
                return true;
        return false;
    }

    static CVoipSignalingMessageV2* Balance(int64_t amount, const char* currency)
    {
        auto* m = new CVoipSignalingMessageV2;
        m->m_BalanceV4.amount = amount;
        m->m_BalanceV4.currency = currency;
        m->m_BalanceV4.balanceKind = 'N';
        m->SetPresent(EIe::BalanceV4);
        return m;
    }
};

// the same fixture for each group of the area's window tests
using SystemPower = SystemWindow;
using SystemAccount = SystemWindow;
using SystemHelpers = SystemWindow;

// --- tool tips

TEST_F(SystemWindow, ToolTipsComeFromTheTableAndTheCallButtonsHint)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    EXPECT_EQ(std::string("Show the Phone-to-phone page"), window.ToolTipText(1053).GetString());
    EXPECT_EQ(std::string("Microphone Volume"), window.ToolTipText(1294).GetString());
    EXPECT_EQ(std::string(""), window.ToolTipText(1021).GetString()) << "an unlisted control";
    EXPECT_EQ(std::string(""), window.ToolTipText(1293).GetString()) << "no mixer names from Vista on";

    // the call button shows its hint only while it can be pressed
    window.SetCallButtonHint("Call alice");
    CWnd* call = window.GetDlgItem(IDC_MAIN_OFFHOOK);
    ASSERT_NE(nullptr, call);
    call->EnableWindow(TRUE);
    EXPECT_EQ(std::string("Call alice"), window.ToolTipText(IDC_MAIN_OFFHOOK).GetString());
    call->EnableWindow(FALSE);
    EXPECT_EQ(std::string("Connect"), window.ToolTipText(IDC_MAIN_OFFHOOK).GetString());

    // the tool-tip control asks the window by the tool's window; the text stays
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = nullptr;
    info.hdr.code = TTN_NEEDTEXTA;
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(window.GetDlgItem(IDC_MAIN_SHOW_SMS)->m_hWnd);
    info.uFlags = TTF_IDISHWND;
    window.SendMessage(WM_NOTIFY, 0, LPARAM(&info));
    ASSERT_NE(nullptr, info.lpszText);
    EXPECT_STREQ("Show the SMS page", info.lpszText);
    info.hdr.idFrom = 4711;
    info.uFlags = 0;
    window.SendMessage(WM_NOTIFY, 0, LPARAM(&info));
    EXPECT_STREQ("", info.lpszText);
    window.DestroyWindow();
}

TEST_F(SystemWindow, AHoveredButtonShowsItsTip)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    CWnd* tab = window.GetDlgItem(IDC_MAIN_SHOW_CONTACTS);
    ASSERT_TRUE(tab && tab->IsWindowVisible());
    ASSERT_TRUE(testing_gui::BringToFront(window.m_hWnd));
    CRect r;
    tab->GetClientRect(&r);
    testing_gui::MoveMouse(tab->m_hWnd, POINT{r.Width() / 2 - 1, r.Height() / 2 - 1});
    testing_gui::MoveMouse(tab->m_hWnd, POINT{r.Width() / 2, r.Height() / 2});
    HWND tip = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            tip = ::FindWindowA(TOOLTIPS_CLASSA, nullptr);
            while (tip && !(::IsWindowVisible(tip) && ::GetWindow(tip, GW_OWNER) == window.m_hWnd))
                tip = ::FindWindowExA(nullptr, tip, TOOLTIPS_CLASSA, nullptr);
            return tip != nullptr;
        },
        5000));
    EXPECT_EQ("Show your contacts", testing_gui::WindowText(tip));
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(tip, "main_window_tool_tip");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_window_tool_tip.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    window.DestroyWindow();
}

// --- commands

TEST_F(SystemWindow, PresenceCommandsAndTheOutsideProgramsStatus)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    window.Settings().userName = "carol";
    ASSERT_TRUE(window.EncipherPasswordForStorage("pw1234"));

    // logged off, Online is the log-on
    window.SendMessage(WM_COMMAND, ID_STATUS_ONLINE);
    EXPECT_EQ((std::vector<std::string>{"logon carol", "api 3"}), m_calls);
    m_calls.clear();

    m_loggedOn = true;
    for (UINT id :
         {ID_STATUS_ONLINE, ID_STATUS_AWAY, ID_STATUS_BUSY, ID_STATUS_APPEAR_OFFLINE, ID_STATUS_OFFLINE})
        window.SendMessage(WM_COMMAND, id);
    EXPECT_EQ((std::vector<std::string>{"presence 3", "api 3", "presence 4", "api 4", "presence 6", "api 6",
                                        "presence 7", "api 7", "logoff 1 Manual logoff from the popupmenu",
                                        "api 2"}),
              m_calls);

    // the menus show the choices that apply
    window.SetOwnStatus(6);
    HMENU menu = window.BuildStatusMenu();
    ASSERT_NE(nullptr, menu);
    window.SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_NE(0u, ::GetMenuState(menu, ID_STATUS_BUSY, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(0u, ::GetMenuState(menu, ID_STATUS_AWAY, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(0u, ::GetMenuState(menu, ID_STATUS_AWAY, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_NE(0u, ::GetMenuState(menu, ID_STATUS_CANCEL_LOGON, MF_BYCOMMAND) & MF_GRAYED);
    m_loggedOn = false;
    m_logonPending = true;
    window.SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_NE(0u, ::GetMenuState(menu, ID_STATUS_AWAY, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(0u, ::GetMenuState(menu, ID_STATUS_BUSY, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(0u, ::GetMenuState(menu, ID_STATUS_CANCEL_LOGON, MF_BYCOMMAND) & MF_GRAYED);
    ::DestroyMenu(menu);
    window.DestroyWindow();
}

TEST_F(SystemWindow, ANewPasswordThatIsEmptyOpensTheDialogAgain)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    window.Settings().userName = "dave";
    std::vector<std::string> offered = {"", "n3wpass"};
    size_t runs = 0;
    window.SystemHooks().changePassword = [&](CString& password) {
        if (runs >= offered.size())
            return false;
        password = offered[runs++].c_str();
        return true;
    };

    // logged off: only the reason
    std::string box;
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            testing_gui::PumpUntil([h] { return ::GetDlgItem(h, 0xFFFF) != nullptr; }, 2000);
            box = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
            ::PostMessageA(h, WM_COMMAND, IDOK, 0);
        });
        window.SendMessage(WM_COMMAND, ID_SYS_CHANGE_PASSWORD);
    }
    EXPECT_EQ("The client is not logged on", box);
    EXPECT_EQ(0u, runs);

    m_loggedOn = true;
    box.clear();
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            testing_gui::PumpUntil([h] { return ::GetDlgItem(h, 0xFFFF) != nullptr; }, 2000);
            box = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
            ::PostMessageA(h, WM_COMMAND, IDOK, 0);
        });
        window.SendMessage(WM_COMMAND, ID_SYS_CHANGE_PASSWORD);
    }
    EXPECT_EQ("The password is mandatory and should be at least 4 characters long", box);
    EXPECT_EQ(2u, runs) << "the dialog came back after the empty password";
    EXPECT_EQ(std::string("n3wpass"), window.DecipherStoredPassword().GetString());
    window.DestroyWindow();
}

TEST_F(SystemWindow, HelpPagesAndTheSortOrder)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    for (UINT id : {ID_SYS_HELP, ID_SYS_FAQ, ID_SYS_FEEDBACK, ID_SYS_FORGOT_PASSWORD, ID_SYS_WHATS_NEW})
        window.SendMessage(WM_COMMAND, id);
    // F1 is the help page too
    HELPINFO help{};
    help.cbSize = sizeof(help);
    EXPECT_EQ(TRUE, window.SendMessage(WM_HELP, 0, LPARAM(&help)));
    std::vector<std::string> expected;
    for (uint32_t page : {2u, 3u, 4u, 6u, 5u, 2u})
        expected.push_back(std::string("open ") + GetSiteUrl(page).GetString());
    EXPECT_EQ(expected, m_calls);

    // a new sort order is relaid and kept; the same one changes nothing
    int relaid = 0;
    window.SystemHooks().relayContactList = [&] { ++relaid; };
    window.SendMessage(WM_COMMAND, ID_SYS_SORT_ALPHABETICAL);
    window.SendMessage(WM_COMMAND, ID_SYS_SORT_ALPHABETICAL);
    EXPECT_EQ(1, relaid);
    EXPECT_EQ(2, m_profile.GetInt("Settings", "SortMethod", 0));
    window.DestroyWindow();
}

// --- the end of the session and power

TEST_F(SystemPower, TheEndOfTheSessionRunsTheShutdownWithoutAQuestion)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    // a call changes nothing: the system asks once and the session ends
    window.SystemHooks().listedCalls = [] { return 1; };
    EXPECT_EQ(TRUE, window.SendMessage(WM_QUERYENDSESSION, 0, 0));
    EXPECT_TRUE(Traced("OnQueryEndSession (TRUE)"));

    // another program refused: the program goes on
    window.SendMessage(WM_ENDSESSION, FALSE, 0);
    EXPECT_TRUE(Traced("OnEndSession (FALSE)"));
    EXPECT_EQ(-1, window.ExitStep());
    EXPECT_TRUE(m_calls.empty());

    // the end: every step has run when the answer goes back, the settings kept
    window.SendMessage(WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(Traced("OnEndSession (TRUE)"));
    EXPECT_EQ((std::vector<std::string>{"count 3", "logoff 7 The session for this windows user was ended",
                                        "save", "shutdown 7", "quit"}),
              m_calls);
    EXPECT_EQ(nullptr, window.m_hWnd);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
        << "the quit goes to the program's loop only from the quit hook";
}

TEST_F(SystemPower, PowerRequestsAndBroadcasts)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    int listed = 1;
    window.SystemHooks().listedCalls = [&] { return listed; };
    EXPECT_EQ(-1, window.SendMessage(WM_POWER, 1, 0));
    listed = 0;
    EXPECT_EQ(1, window.SendMessage(WM_POWER, 1, 0));
    EXPECT_EQ(0, window.SendMessage(WM_POWER, 2, 0));
    EXPECT_TRUE(Traced("WM_POWER"));

    // a query to suspend asks only while calls run
    int active = 0, asked = 0;
    bool allow = false;
    window.SystemHooks().kernelActiveCalls = [&] { return active; };
    window.SystemHooks().allowSuspend = [&] {
        ++asked;
        return allow;
    };
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 0, 0));
    EXPECT_EQ(0, asked);
    active = 1;
    EXPECT_EQ(BROADCAST_QUERY_DENY, window.SendMessage(WM_POWERBROADCAST, 0, 0));
    allow = true;
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 0, 0));
    EXPECT_EQ(2, asked);
    EXPECT_TRUE(Traced("POWEREVENT PBT_APMQUERYSUSPEND 0()"));

    // suspended: logged off; back: the SMS limit and a log-on when none runs
    window.Settings().userName = "erin";
    ASSERT_TRUE(window.EncipherPasswordForStorage("pw5678"));
    std::vector<bool> limits;
    window.SystemHooks().applySmsLimit = [&](bool limit) { limits.push_back(limit); };
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 4, 0));
    m_logonPending = true;
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 7, 0));
    m_logonPending = false;
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 8, 0)) << "standby: nothing";
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 18, 1));
    EXPECT_EQ((std::vector<std::string>{"logoff 11 Windows was suspended, either automatic or manual.",
                                        "logon erin"}),
              m_calls);
    EXPECT_EQ((std::vector<bool>{true, true}), limits);
    EXPECT_TRUE(window.SmsLimit());
    EXPECT_TRUE(Traced("POWEREVENT PBT_APMRESUMEAUTOMATIC 18(+PBTF_APMRESUMEFROMFAILURE )"));
    window.DestroyWindow();
}

// The window of a second process that Windows' end of the session reaches:
// it writes what happened to the file the first process named.
TEST(SystemSessionChild, RunsUntilTheSessionEnds)
{
    const char* logPath = std::getenv("BRIVORA_SESSION_LOG");
    if (!logPath)
        GTEST_SKIP() << "run by SystemSessionEnd";
    static std::ofstream log(logPath, std::ios::app);
    auto write = [](const std::string& line) {
        log << line << std::endl;
        log.flush();
    };
    const std::string key =
        "Software\\BrivoraMainTests\\SessionChild" + std::to_string(GetCurrentProcessId());
    CMainProfile profile(HKEY_CURRENT_USER, key.c_str());
    profile.WriteInt("Advanced", "OtherAssociate", 0);
    static NoPrompt prompt;
    SetMainLogonPrompt(&prompt);
    static CTalvaneDlg window(profile);
    ASSERT_TRUE(window.CreateMainWindow());
    window.SystemHooks().trace = [write](const char* line) { write(line); };
    window.SetLogoffRequester(
        [write](int32_t code, const char* text) { write("logoff " + std::to_string(code) + " " + text); });
    auto& exit = window.ExitHooks();
    exit.kernelIdle = [] { return true; };
    exit.saveUserSettings = [write] { write("save"); };
    exit.shutdownKernel = [write](int32_t code, const char*) { write("shutdown " + std::to_string(code)); };
    exit.startWatchdog = [](DWORD) {};
    exit.quit = [write] {
        write("quit");
        PostQuitMessage(0);
    };
    exit.unloadContactsLibrary = [](bool) { return true; };
    write("ready");
    MSG msg;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 60000) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        if (msg.message == WM_QUIT)
            break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    write("loop ended");
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// Wine's end of the session reaches every program of the session: it runs alone.
TEST(SystemSessionEnd, WindowsEndingTheSessionEndsTheProgramInOrder)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string logPath =
        std::string(temp) + "brivora_session_" + std::to_string(GetCurrentProcessId()) + ".log";
    DeleteFileA(logPath.c_str());
    SetEnvironmentVariableA("BRIVORA_SESSION_LOG", logPath.c_str());
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" --gtest_filter=SystemSessionChild.*";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &child));
    SetEnvironmentVariableA("BRIVORA_SESSION_LOG", nullptr);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Contains(ReadLines(logPath), "ready"); }, 30000));

    // Wine's own end of the session: the query, then the end, to every program
    std::string end = "wineboot.exe --end-session";
    PROCESS_INFORMATION boot{};
    STARTUPINFOA bootStartup{};
    bootStartup.cb = sizeof(bootStartup);
    ASSERT_TRUE(CreateProcessA(nullptr, end.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &bootStartup, &boot));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(boot.hProcess, 30000));
    CloseHandle(boot.hThread);
    CloseHandle(boot.hProcess);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.hProcess, 30000));
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    const std::vector<std::string> lines = ReadLines(logPath);
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    // the shut-down ran to its end before the system ended the process (Wine's
    // end of the session ends it as soon as the window has answered)
    const std::vector<std::string> expected = {"OnQueryEndSession (TRUE)",
                                               "OnEndSession (TRUE)",
                                               "logoff 7 The session for this windows user was ended",
                                               "save",
                                               "shutdown 7",
                                               "quit"};
    size_t at = 0;
    for (const std::string& line : lines)
        if (at < expected.size() && line == expected[at])
            ++at;
    EXPECT_EQ(expected.size(), at) << all;
    DeleteFileA(logPath.c_str());
}

// --- balance, banner and the account page

class RecordingBanner : public ISkinBrowserView
{
public:
    explicit RecordingBanner(CWnd* parent, UINT id, std::vector<std::string>* addresses)
        : m_addresses(addresses)
    {
        m_window.Create("STATIC", "", WS_CHILD, CRect(0, 0, 10, 10), parent, id);
    }
    CWnd* Window() override { return &m_window; }
    void SetSilent(bool) override {}
    void ShowBanner(const char* address) override { m_addresses->push_back(address); }
    void RefreshLayout() override {}

private:
    CWnd m_window;
    std::vector<std::string>* m_addresses;
};

TEST_F(SystemAccount, TheBalanceShowsItsCreditAndWarnsOncePerLowEpisode)
{
    std::vector<std::string> banners;
    SetSkinBrowserFactory([&](CWnd* parent, UINT id) -> ISkinBrowserView* {
        return new RecordingBanner(parent, id, &banners);
    });
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    SetSkinBrowserFactory(nullptr);
    Hook(window);
    window.Settings().userName = "alice";
    std::vector<std::string> pages;
    window.SystemHooks().showAccountPage = [&](const CString& user, const CString& text) {
        pages.push_back(std::string(user) + ": " + text.GetString());
    };
    int startUpdates = 0;
    window.SystemHooks().updateStartBalance = [&](const TDateTime*) { ++startUpdates; };
    std::vector<bool> limits;
    window.SystemHooks().applySmsLimit = [&](bool limit) { limits.push_back(limit); };
    window.SystemHooks().lowBalanceCents = [] { return 25; };
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    banners.clear();

    // 12.34 in the user's currency form
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 18, LPARAM(Balance(-1234000, "EUR")));
    CString amount;
    ASSERT_TRUE(FormatCurrency("EUR", "12.34", amount, -1));
    EXPECT_EQ(std::string("Credits: ") + amount.GetString(),
              testing_gui::WindowText(window.GetDlgItem(IDC_MAIN_CREDITS)->m_hWnd));
    EXPECT_TRUE(window.BalanceShown());
    EXPECT_EQ(std::string("EUR"), GetCurrencyCode().GetString());
    EXPECT_EQ((std::vector<bool>{false}), limits) << "credit lifts the SMS limit";
    ASSERT_EQ(1u, banners.size());
    EXPECT_NE(std::string::npos, banners[0].find("/banner/banner.aspx?username=alice&language="))
        << banners[0];
    EXPECT_NE(std::string::npos, banners[0].find("&curcy=EUR&balance=-1234000&condition=N")) << banners[0];
    EXPECT_TRUE(pages.empty());

    // 0.20 under 25 cents: the notice, again while the user has not followed it
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 18, LPARAM(Balance(-20000, "EUR")));
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 18, LPARAM(Balance(-20000, "EUR")));
    const std::string notice = "alice: You have almost run out of credits, click on the following link to "
                               "activate your accountpage.";
    EXPECT_EQ((std::vector<std::string>{notice, notice}), pages);
    // followed: no more until the credit was back
    m_profile.WriteInt("alice\\AutoLogon", "LowBalance", 1);
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 18, LPARAM(Balance(-20000, "EUR")));
    EXPECT_EQ(2u, pages.size());
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 18, LPARAM(Balance(-25000, "EUR")));
    EXPECT_EQ(0, m_profile.GetInt("alice\\AutoLogon", "LowBalance", -1));
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 18, LPARAM(Balance(-20000, "EUR")));
    EXPECT_EQ(3u, pages.size());

    // no credit: no notice, and the SMS limit stays as it was
    window.SendMessage(WM_POWERBROADCAST, 7, 0);
    limits.clear();
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 18, LPARAM(Balance(0, "EUR")));
    EXPECT_EQ(3u, pages.size());
    EXPECT_EQ((std::vector<bool>{true}), limits);
    // an answer without a balance leaves the text and clears only the flag
    const std::string shown = testing_gui::WindowText(window.GetDlgItem(IDC_MAIN_CREDITS)->m_hWnd);
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 18, LPARAM(new CVoipSignalingMessageV2));
    EXPECT_FALSE(window.BalanceShown());
    EXPECT_EQ(shown, testing_gui::WindowText(window.GetDlgItem(IDC_MAIN_CREDITS)->m_hWnd));

    // logged off: the display is cleared and the banner asks without a user
    banners.clear();
    const int before = startUpdates;
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 3, 0);
    EXPECT_EQ(before + 1, startUpdates);
    ASSERT_EQ(1u, banners.size());
    EXPECT_NE(std::string::npos, banners[0].find("/banner/banner.aspx?language=0")) << banners[0];
    window.DestroyWindow();
}

TEST_F(SystemAccount, TheCreditIsShownInTheWindow)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    window.Settings().userName = "alice";
    auto* logon = new CVoipSignalingMessageV2;
    logon->m_UserInfoV2.userName = "alice";
    logon->SetPresent(EIe::UserInfoV2);
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 1, LPARAM(logon));
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 18, LPARAM(Balance(-1250000, "EUR")));
    CWnd* credits = window.GetDlgItem(IDC_MAIN_CREDITS);
    ASSERT_TRUE(credits && credits->IsWindowVisible());
    ASSERT_TRUE(testing_gui::BringToFront(window.m_hWnd));
    window.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(window.m_hWnd, "main_window_credit");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_window_credit.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    window.DestroyWindow();
}

TEST_F(SystemAccount, TheAccountPageIsAskedOnceAndOpensLoggedOn)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    window.Settings().userName = "alice";
    std::vector<std::string> guids;
    std::vector<uint16_t> cancelled;
    uint16_t next = 77;
    window.SystemHooks().sendAccountPageRequest = [&](const CString& guid, uint16_t& transaction) {
        guids.emplace_back(guid);
        transaction = next;
        return true;
    };
    window.SystemHooks().cancelRequest = [&](uint16_t transaction) { cancelled.push_back(transaction); };

    // twice quickly: one request
    window.SendMessage(WM_COMMAND, ID_MAIN_ACCOUNT_PAGE);
    window.SendMessage(WM_COMMAND, ID_MAIN_ACCOUNT_PAGE);
    ASSERT_EQ(1u, guids.size());
    EXPECT_TRUE(m_calls.empty());
    // a reply of another request is not this one's
    window.SendMessage(CTalvaneDlg::kAccountPageReplyMessage, MAKEWPARAM(0, 76), 0);
    auto* answer = new CVoipSignalingMessageV2;
    answer->m_Header.messageType = 132;
    answer->m_ResultV1.code = 1;
    answer->SetPresent(EIe::ResultV1);
    window.SendMessage(CTalvaneDlg::kAccountPageReplyMessage, MAKEWPARAM(0, 77), LPARAM(answer));
    EXPECT_EQ((std::vector<uint16_t>{77}), cancelled);
    const std::string address =
        std::string(GetAutoLogonUrl().GetString()) + "?username=alice&guid=" + guids[0] + "&actionid=4";
    EXPECT_EQ((std::vector<std::string>{"open " + address}), m_calls);

    // refused by the service: nothing opens
    m_calls.clear();
    next = 78;
    window.SendMessage(WM_COMMAND, ID_MAIN_ACCOUNT_PAGE);
    ASSERT_EQ(2u, guids.size());
    EXPECT_NE(guids[0], guids[1]) << "a fresh identifier each time";
    auto* refusal = new CVoipSignalingMessageV2;
    refusal->m_Header.messageType = 132;
    refusal->m_ResultV1.code = 2;
    refusal->SetPresent(EIe::ResultV1);
    window.SendMessage(CTalvaneDlg::kAccountPageReplyMessage, MAKEWPARAM(0, 78), LPARAM(refusal));
    EXPECT_TRUE(m_calls.empty());

    // no answer in time: the page opens without an identifier the service never took
    next = 79;
    window.SendMessage(WM_COMMAND, ID_MAIN_ACCOUNT_PAGE);
    window.SendMessage(CTalvaneDlg::kAccountPageReplyMessage, MAKEWPARAM(1, 79), 0);
    EXPECT_EQ((std::vector<std::string>{std::string("open ") + GetAutoLogonUrl().GetString()}), m_calls);
    EXPECT_EQ((std::vector<uint16_t>{77, 78, 79}), cancelled);
    window.DestroyWindow();
}

// --- caller-ID verification

TEST_F(SystemAccount, AutomaticVerificationOffersStopAfterTheThird)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    window.Settings().userName = "frank";
    m_profile.WriteText("Click2Call\\frank", "Cli", "+31201234567");
    std::vector<std::string> wizards;
    window.SystemHooks().runVerifyWizard = [&](int kind, int value, const CString& number) {
        wizards.push_back(std::to_string(kind) + " " + std::to_string(value) + " " + number.GetString());
    };
    bool verified = false;
    window.SystemHooks().ownNumberVerified = [&] { return verified; };
    window.SystemHooks().ownNumberSlotsFull = [] { return false; };

    verified = true;
    window.SendMessage(CTalvaneDlg::kVerificationRequestMessage, 8, 2);
    EXPECT_TRUE(wizards.empty()) << "already verified";
    verified = false;
    window.SendMessage(CTalvaneDlg::kVerificationRequestMessage, 9, 2);
    window.SendMessage(CTalvaneDlg::kVerificationRequestMessage, 8, 2);
    window.SendMessage(CTalvaneDlg::kVerificationRequestMessage, 8, 2);
    window.SendMessage(CTalvaneDlg::kVerificationRequestMessage, 8, 2);
    EXPECT_EQ((std::vector<std::string>{"7 2 +31201234567", "7 2 ", "7 2 "}), wizards);
    EXPECT_EQ(3, m_profile.GetInt("Verification\\frank", "Count", 0));

    // the menu command offers it whatever the count
    window.SendMessage(WM_COMMAND, ID_SYS_VERIFICATION_CODE);
    testing_gui::PumpPending();
    ASSERT_EQ(4u, wizards.size());
    EXPECT_EQ("4 3 ", wizards.back());
    EXPECT_EQ(std::string("+31201234567"), window.GetClickToCallNumber().GetString());
    window.DestroyWindow();
}

TEST_F(SystemAccount, AVerificationReplyIsRelayedToTheWaitingWindow)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    static std::vector<std::pair<WPARAM, LPARAM>> heard;
    heard.clear();
    WNDCLASSA waitingClass{};
    waitingClass.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == CTalvaneDlg::kVerificationReplyMessage)
            heard.emplace_back(w, l);
        return DefWindowProcA(h, m, w, l);
    };
    waitingClass.hInstance = GetModuleHandleA(nullptr);
    waitingClass.lpszClassName = "BrivoraVerificationWaiter";
    RegisterClassA(&waitingClass);
    HWND waiting = CreateWindowA("BrivoraVerificationWaiter", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    std::vector<uint16_t> cancelled;
    window.SystemHooks().cancelRequest = [&](uint16_t transaction) { cancelled.push_back(transaction); };
    EXPECT_EQ(std::string("4403"), window.ComputeVerificationCode("alice", "+31201234567", 4).GetString());
    EXPECT_EQ(std::string("4403"), window.ExpectedVerificationCode().GetString());
    window.SetVerificationRelayTransaction(5, waiting);

    auto reply = [](int result, const char* code) {
        auto* m = new CVoipSignalingMessageV2;
        m->m_Header.messageType = 131;
        m->m_ResultV1.code = result;
        m->SetPresent(EIe::ResultV1);
        if (code) {
            m->m_VerificationCodeV1 = code;
            m->SetPresent(EIe::VerificationCodeV1);
        }
        return LPARAM(m);
    };
    // another transaction's reply is not ours
    window.SendMessage(CTalvaneDlg::kVerificationReplyMessage, MAKEWPARAM(0, 6), reply(1, "4403"));
    EXPECT_TRUE(heard.empty());
    // the code keyed in is not the one shown: nothing proved
    window.SendMessage(CTalvaneDlg::kVerificationReplyMessage, MAKEWPARAM(0, 5), reply(1, "1111"));
    EXPECT_TRUE(heard.empty());
    window.SendMessage(CTalvaneDlg::kVerificationReplyMessage, MAKEWPARAM(0, 5), reply(1, "4403"));
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{1, 0}}), heard);
    EXPECT_EQ((std::vector<uint16_t>{5, 5}), cancelled);
    // no answer in time
    heard.clear();
    window.SendMessage(CTalvaneDlg::kVerificationReplyMessage, MAKEWPARAM(1, 5), 0);
    testing_gui::PumpPending();
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{14, 0}}), heard);
    DestroyWindow(waiting);
    window.DestroyWindow();
}

// --- the echo test call

TEST_F(SystemAccount, TheEchoTestCallHoldsTheOtherCallsOutsideAConference)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    auto& echo = window.EchoCallHooks();
    int conference = 0;
    bool fail = false;
    std::vector<std::string> started;
    echo.conferenceCalls = [&] { return conference; };
    echo.allowCustomCallerId = [] { return true; };
    echo.callerIdForCalls = [] { return CString("+3120555"); };
    echo.start = [&](const CTalvaneDlg::TEchoCallRequest& request, int32_t& slot, CString& error) {
        started.push_back(std::string(request.userName) + " " + request.callerId.GetString() +
                          (request.joinConference ? " conference" : ""));
        if (fail) {
            error = "The destination is busy";
            return false;
        }
        slot = 4;
        return true;
    };
    echo.listedSlots = [] { return std::vector<int32_t>{2, 4, 9}; };
    echo.hold = [this](int32_t slot) { Note("hold " + std::to_string(slot)); };
    echo.showError = [this](const CString& title, const CString& text, bool popup) {
        Note(std::string(title) + text.GetString() + (popup ? " popup" : ""));
    };

    int32_t slot = -7;
    EXPECT_TRUE(window.StartEchoTestCall(false, &slot));
    EXPECT_EQ(4, slot);
    EXPECT_EQ((std::vector<std::string>{"count 7", "hold 2", "hold 9"}), m_calls);

    // in a conference the call joins it and nothing is held
    m_calls.clear();
    conference = 2;
    EXPECT_FALSE(window.StartEchoTestCall(false, nullptr));
    EXPECT_EQ((std::vector<std::string>{"count 7"}), m_calls);
    EXPECT_EQ((std::vector<std::string>{"ECHO123 +3120555", "ECHO123 +3120555 conference"}), started);

    // a call that cannot start is reported where the caller asked
    m_calls.clear();
    fail = true;
    conference = 0;
    EXPECT_FALSE(window.StartEchoTestCall(true, &slot));
    EXPECT_EQ(-1, slot);
    EXPECT_EQ(
        (std::vector<std::string>{"Error:Unable to start the call.\r\nError: The destination is busy popup"}),
        m_calls);
    window.DestroyWindow();
}

// --- further commands and helpers

TEST_F(SystemHelpers, ClearingTheHistoryAsksFirst)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    std::vector<bool> cleared;
    window.SystemHooks().clearHistory = [&](bool withRecordings) { cleared.push_back(withRecordings); };
    for (int answer : {IDNO, IDYES}) {
        std::string asked;
        testing_gui::WindowWatch box("#32770", [&](HWND h) {
            testing_gui::PumpUntil([h] { return ::GetDlgItem(h, kIdMessageStatic) != nullptr; }, 2000);
            asked = testing_gui::WindowText(::GetDlgItem(h, kIdMessageStatic));
            ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
        });
        window.SendMessage(WM_COMMAND, ID_SYS_CLEAR_HISTORY);
        EXPECT_EQ("Are you sure you want to clear the history ?", asked);
    }
    EXPECT_EQ((std::vector<bool>{true}), cleared) << "only Yes clears, recordings too";
    window.DestroyWindow();
}

TEST_F(SystemHelpers, ADisplayPictureOfFiftyKilobytesIsRefused)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder =
        std::string(temp) + "brivora_pictures_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    auto write = [&](const char* name, size_t bytes) {
        std::ofstream out(folder + "\\" + name + ".png", std::ios::binary);
        out << std::string(bytes, char(1));
    };
    write("small", 51199);
    write("large", 51200);

    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    m_loggedOn = true;
    CString chosen;
    auto& hooks = window.SystemHooks();
    hooks.displayPictureFolder = [&] { return CString(folder.c_str()); };
    hooks.chooseDisplayPicture = [&](CString& name) {
        name = chosen;
        return true;
    };
    hooks.storeDisplayPicture = [this](const CString& name) {
        Note(std::string("store ") + name.GetString());
    };
    hooks.sendPictureMark = [this](uint32_t sum) { Note("mark " + std::to_string(sum)); };

    chosen = "small";
    window.SendMessage(WM_COMMAND, ID_SYS_DISPLAY_PICTURE);
    EXPECT_EQ((std::vector<std::string>{"store small", "mark 51199"}), m_calls) << "the byte sum of the file";
    m_calls.clear();
    chosen = "large";
    std::string box;
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            testing_gui::PumpUntil([h] { return ::GetDlgItem(h, 0xFFFF) != nullptr; }, 2000);
            box = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
            ::PostMessageA(h, WM_COMMAND, IDOK, 0);
        });
        window.SendMessage(WM_COMMAND, ID_SYS_DISPLAY_PICTURE);
    }
    EXPECT_EQ(
        "The picture you selected is too big. Please select a displaypicture that is less than 50 kByte in "
        "size.",
        box);
    EXPECT_EQ((std::vector<std::string>{"mark 51200"}), m_calls) << "refused: the previous picture stays";
    window.DestroyWindow();
    DeleteFileA((folder + "\\small.png").c_str());
    DeleteFileA((folder + "\\large.png").c_str());
    RemoveDirectoryA(folder.c_str());
}

TEST_F(SystemHelpers, TheSizeButtonSwitchesBetweenTheSkinsWidths)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    CRect before;
    window.GetWindowRect(&before);
    // the built-in skin gives only widths: the height stays
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_SIZE, BN_CLICKED));
    CRect large;
    window.GetWindowRect(&large);
    EXPECT_EQ(460, large.Width());
    EXPECT_EQ(before.Height(), large.Height());
    EXPECT_EQ(before.TopLeft(), large.TopLeft()) << "resized where it is";
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_SIZE, BN_CLICKED));
    CRect small;
    window.GetWindowRect(&small);
    // down to the view's own smallest width
    EXPECT_EQ(std::max(300, before.Width()), small.Width());
    EXPECT_LT(small.Width(), large.Width());
    EXPECT_EQ(before.Height(), small.Height());
    window.DestroyWindow();
}

TEST(SystemLanguageMenu, TheLanguageFilesFollowEnglish)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder =
        std::string(temp) + "brivora_langs_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* language : {"Nederlands", "Deutsch"}) {
        std::ofstream out(folder + language + ".lang", std::ios::binary);
        out << "FILEVERSION=2\r\nLANGUAGE=" << language << "\r\nLANGVERSION=1\r\n";
    }
    CLanguageList languages;
    languages.EnumerateLanguageFiles("", folder.c_str());
    ASSERT_EQ(2, languages.GetCount());

    HMENU bar = CreateMenu();
    HMENU tools = CreatePopupMenu();
    HMENU select = CreatePopupMenu();
    AppendMenuA(select, MF_STRING, 33000, "English");
    AppendMenuA(select, MF_STRING, 33001, "Stale");
    AppendMenuA(tools, MF_STRING, 32774, "Options...");
    AppendMenuA(tools, MF_POPUP, UINT_PTR(select), "Select Language");
    // the bar's third pop-up is Tools
    AppendMenuA(bar, MF_POPUP, UINT_PTR(CreatePopupMenu()), "File");
    AppendMenuA(bar, MF_POPUP, UINT_PTR(CreatePopupMenu()), "View");
    AppendMenuA(bar, MF_POPUP, UINT_PTR(tools), "Tools");
    std::vector<CString> names;
    for (int i = 0; i < languages.GetCount(); ++i) {
        CString name;
        languages.GetName(i, name);
        names.push_back(name);
    }
    EXPECT_FALSE(FillLanguagePopup(CreateMenu(), names));
    ASSERT_TRUE(FillLanguagePopup(bar, names));
    ASSERT_EQ(3, GetMenuItemCount(select));
    EXPECT_EQ(33000u, GetMenuItemID(select, 0));
    EXPECT_EQ(33000u, GetMenuDefaultItem(select, FALSE, 0));
    for (int i = 0; i < 2; ++i) {
        char text[64] = {};
        GetMenuStringA(select, UINT(i + 1), text, sizeof(text), MF_BYPOSITION);
        CString name;
        languages.GetName(i, name);
        EXPECT_EQ(33001u + UINT(i), GetMenuItemID(select, i + 1));
        EXPECT_EQ(std::string(name), text);
    }
    DestroyMenu(bar);
    for (const char* language : {"Nederlands", "Deutsch"})
        DeleteFileA((folder + language + ".lang").c_str());
    RemoveDirectoryA(folder.c_str());
}

TEST_F(SystemAccount, TheStartPageReadsTheAccountsFigures)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    auto* answer = Balance(-500000, "USD");
    answer->m_FreeDaysExpirationInfoV1.value = 12;
    answer->SetPresent(EIe::FreeDaysExpirationInfoV1);
    answer->m_BonusV2.bonus2 = true;
    answer->SetPresent(EIe::BonusV2);
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 18, LPARAM(answer));
    TAccountState state;
    window.CopyAccountFigures(state);
    EXPECT_TRUE(state.hasBalance);
    EXPECT_EQ(-500000, state.accountValue);
    EXPECT_EQ(std::string("USD"), state.currency.GetString());
    EXPECT_TRUE(state.hasFreeDays);
    EXPECT_EQ(12, state.freeDaysLeft);
    EXPECT_FALSE(state.hasUnlimitedTime);
    EXPECT_TRUE(state.hasTrial);
    EXPECT_FALSE(state.trialFlags[0]);
    EXPECT_TRUE(state.trialFlags[1]);
    window.SendMessage(CTalvaneDlg::kKernelEventMessage, 3, 0);
    window.CopyAccountFigures(state);
    EXPECT_FALSE(state.hasBalance || state.hasFreeDays || state.hasTrial) << "logged off";
    window.DestroyWindow();
}

TEST_F(SystemHelpers, TheEditorAndDashboardFromTheMenuAndTheContactInfoClosedForAnotherProgram)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    Hook(window);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, ID_SYS_EDIT_LANGUAGE, "#Edit language file");
    // a few texts: the program's whole table takes long to list
    window.TranslationEditor().m_sourceTexts = {"Chat", "Connect"};
    window.SendMessage(WM_COMMAND, ID_SYS_EDIT_LANGUAGE);
    EXPECT_TRUE(window.TranslationEditorShown());
    window.SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_NE(0u, GetMenuState(menu, ID_SYS_EDIT_LANGUAGE, MF_BYCOMMAND) & MF_CHECKED);
    window.SendMessage(WM_COMMAND, ID_SYS_EDIT_LANGUAGE);
    testing_gui::PumpPending();
    EXPECT_FALSE(window.TranslationEditorShown());
    window.SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_EQ(0u, GetMenuState(menu, ID_SYS_EDIT_LANGUAGE, MF_BYCOMMAND) & MF_CHECKED);

    // the dashboard opens once and is checked while it is open
    AppendMenuA(menu, MF_STRING, ID_SYS_DASHBOARD, "Dashboard");
    int opened = 0;
    window.SystemHooks().openDashboard = [&] { ++opened; };
    window.SystemHooks().dashboardOpen = [&] { return opened > 0; };
    window.SendMessage(WM_COMMAND, ID_SYS_DASHBOARD);
    window.SendMessage(WM_COMMAND, ID_SYS_DASHBOARD);
    EXPECT_EQ(1, opened);
    window.SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_NE(0u, GetMenuState(menu, ID_SYS_DASHBOARD, MF_BYCOMMAND) & MF_CHECKED);
    DestroyMenu(menu);

    int closed = 0;
    window.SystemHooks().closeContactInfo = [&] { ++closed; };
    window.SendMessage(WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_EQ(0, closed);
    window.SendMessage(WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_EQ(1, closed);
    window.DestroyWindow();
}

} // namespace
