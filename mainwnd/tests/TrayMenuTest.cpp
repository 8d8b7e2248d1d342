// The notification-area icon and the menus of the main window: the tray menu
// as the user sees it (shown by the icon's right click and captured), the
// window's own context menu, the icon coming back when the shell restarts,
// the presence commands, the start of the kernel and of the name service, and
// a failed start that ends the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include "foundation/ProductInfo.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/ProgramLink.h"
#include "mainwnd/TalvaneDlg.h"
#include "net/DnsQuery.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/DialogLoop.h"
#include "testing/gui/GuiHarness.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

class MainTrayMenu : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Tray" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};

    void SetUp() override { m_profile.WriteInt("Advanced", "OtherAssociate", 0); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }
};

// "text=id" per item; a separator is "-", a pop-up "text>".
std::vector<std::string> Items(HMENU menu)
{
    std::vector<std::string> items;
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        char text[128] = {};
        GetMenuStringA(menu, UINT(i), text, sizeof(text), MF_BYPOSITION);
        if (GetSubMenu(menu, i))
            items.push_back(std::string(text) + ">");
        else if (GetMenuItemID(menu, i) == 0)
            items.push_back("-");
        else
            items.push_back(std::string(text) + "=" + std::to_string(GetMenuItemID(menu, i)));
    }
    return items;
}

TEST_F(MainTrayMenu, TheMenusOfferWhatTheUserMayDo)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    HMENU tray = window.Tray().BuildTrayMenu();
    ASSERT_NE(nullptr, tray);
    const std::string show = "Show " + std::string(GetProductName().GetString());
    EXPECT_EQ((std::vector<std::string>{"Go to My accountpage=33198", "Change Status>", "Options...=32774",
                                        "Exit=32772", show + "=32775"}),
              Items(tray));
    EXPECT_EQ(UINT(ID_MAIN_SHOW), GetMenuDefaultItem(tray, FALSE, 0));
    EXPECT_EQ(7, GetMenuItemCount(GetSubMenu(tray, 1)));
    DestroyMenu(tray);

    HMENU own = window.Tray().BuildContextMenu();
    ASSERT_NE(nullptr, own);
    EXPECT_EQ((std::vector<std::string>{"Options...=32774", "About=32784", "Exit=32772"}), Items(own));
    DestroyMenu(own);
    window.DestroyWindow();
}

// The shell lost the icon behind the window's back: every change of the
// picture it refuses is tried again 5000 ms later until it takes it.
TEST_F(MainTrayMenu, APictureTheShellRefusesIsTriedAgain)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    ASSERT_TRUE(window.Tray().HasTrayIcon());
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = window.m_hWnd;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &data));
    window.Tray().SetTrayStatus(3);
    const HICON refused = window.Tray().TrayIconPicture();
    // the retry composes the picture again and, refused again, waits once more
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return window.Tray().TrayIconPicture() != refused; }, 8000));
    EXPECT_TRUE(::KillTimer(window.m_hWnd, main_ids::kTimerTrayStatusRetry));
    // a shell that has the icon takes the change: nothing waits
    window.Tray().RemoveTrayIcon();
    ASSERT_TRUE(window.Tray().AddTrayIcon(false));
    window.Tray().SetTrayStatus(3);
    EXPECT_FALSE(::KillTimer(window.m_hWnd, main_ids::kTimerTrayStatusRetry));
    window.DestroyWindow();
}

TEST_F(MainTrayMenu, ARightClickOnTheIconShowsTheTrayMenu)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    ASSERT_TRUE(window.Tray().HasTrayIcon());
    ::SetCursorPos(300, 200);
    std::string capture;
    {
        testing_gui::WindowWatch menu("#32768", [&](HWND h) {
            ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            capture = testing_gui::CaptureWindow(h, "main_tray_menu");
            ::EndMenu();
        });
        window.SendMessage(main_ids::kTrayMessage, 0, WM_RBUTTONUP);
        EXPECT_TRUE(menu.Fired());
    }
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_tray_menu.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // a double click on the icon brings the hidden window back, without the menu
    window.MinimizeAndHide();
    {
        testing_gui::WindowWatch menu("#32768", [](HWND) { ::EndMenu(); });
        window.SendMessage(main_ids::kTrayMessage, 0, WM_LBUTTONDOWN);
        window.SendMessage(main_ids::kTrayMessage, 0, WM_LBUTTONDBLCLK);
        testing_gui::PumpUntil([] { return false; }, GetDoubleClickTime() + 400);
        EXPECT_FALSE(menu.Fired());
    }
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_FALSE(window.IsIconic());

    // the shell restarted: the icon comes back
    window.Tray().RemoveTrayIcon();
    EXPECT_FALSE(window.Tray().HasTrayIcon());
    ::PostMessageA(HWND_BROADCAST, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return window.Tray().HasTrayIcon(); }, 3000));
    window.DestroyWindow();
}

// Either button on the presence icon of the status bar opens the presence menu.
TEST_F(MainTrayMenu, AClickOnThePresenceIconOpensThePresenceMenu)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    const std::vector<std::string> presenceItems{
        "Online=32819",        "Cancel Logon=32820", "Offline=32821",       "Away=32822",
        "Not Available=32823", "Busy=32824",         "Appear Offline=32825"};
    HMENU presence = window.Tray().BuildStatusMenu();
    ASSERT_NE(nullptr, presence);
    EXPECT_EQ(presenceItems, Items(presence));
    DestroyMenu(presence);

    HWND bar = ::FindWindowExA(window.m_hWnd, nullptr, STATUSCLASSNAMEA, nullptr);
    ASSERT_NE(nullptr, bar);
    RECT part{};
    ASSERT_TRUE(::SendMessageA(bar, SB_GETRECT, 1, LPARAM(&part)));
    const POINT icon{(part.left + part.right) / 2, (part.top + part.bottom) / 2};
    // the window's own menu would follow a right click it let through
    static int contextMenus = 0;
    contextMenus = 0;
    const HHOOK hook = ::SetWindowsHookExA(
        WH_CALLWNDPROC,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (code == HC_ACTION && reinterpret_cast<const CWPSTRUCT*>(lParam)->message == WM_CONTEXTMENU)
                ++contextMenus;
            return ::CallNextHookEx(nullptr, code, wParam, lParam);
        },
        nullptr, ::GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    const struct
    {
        const char* button;
        void (*click)(HWND, POINT);
    } clicks[] = {{"left", &testing_gui::Click}, {"right", &testing_gui::RightClick}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.button);
        std::vector<std::string> shown;
        std::string capture;
        testing_gui::WindowWatch menu("#32768", [&](HWND h) {
            shown = Items(reinterpret_cast<HMENU>(::SendMessageA(h, MN_GETHMENU, 0, 0)));
            // each presence with the picture the status bar shows for it
            ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            capture = testing_gui::CaptureWindow(h, std::string("main_presence_menu_") + click.button);
            ::EndMenu();
        });
        // a real click, through the window's own message filter as the program's loop runs it
        click.click(bar, icon);
        testing_gui::PumpThroughDialogs([] { return false; }, 2000);
        EXPECT_EQ(presenceItems, shown);
        EXPECT_EQ(0, contextMenus) << "the presence menu alone";
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, "mainwnd/tests/references/main_presence_menu.png", 3.0);
        EXPECT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    }
    ::UnhookWindowsHookEx(hook);
    window.DestroyWindow();
}

TEST_F(MainTrayMenu, PresenceCommandsGoToTheKernelOnlyWhileLoggedOn)
{
    CTalvaneDlg window(m_profile);
    std::vector<int> asked;
    int logons = 0;
    std::vector<int> logoffs;
    window.SetPresenceRequester([&](int status) { asked.push_back(status); });
    window.Logon().SetLogonRequester([&](const char*, CString&) { ++logons; });
    window.Logon().SetLogoffRequester([&](int32_t code, const char*) { logoffs.push_back(code); });
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.Settings().userName = "carol";
    ASSERT_TRUE(window.EncipherPasswordForStorage("pw1234"));

    window.SendMessage(WM_COMMAND, ID_STATUS_AWAY);
    EXPECT_TRUE(asked.empty()) << "logged off: nothing to tell the service";
    window.SendMessage(WM_COMMAND, ID_STATUS_ONLINE);
    EXPECT_EQ(1, logons) << "logged off, Online logs on";

    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    for (UINT id : {ID_STATUS_ONLINE, ID_STATUS_AWAY, ID_STATUS_NOT_AVAILABLE, ID_STATUS_BUSY,
                    ID_STATUS_APPEAR_OFFLINE})
        window.SendMessage(WM_COMMAND, id);
    EXPECT_EQ((std::vector<int>{3, 4, 5, 6, 7}), asked);

    // the status bar's text names the presence the service confirms
    HWND bar = ::FindWindowExA(window.m_hWnd, nullptr, STATUSCLASSNAMEA, nullptr);
    ASSERT_NE(nullptr, bar);
    auto text = [bar] {
        char buffer[128] = {};
        ::SendMessageA(bar, SB_GETTEXTA, 2, LPARAM(buffer));
        return std::string(buffer);
    };
    for (const auto& [status, shown] : {std::pair<int, const char*>{4, "Away"},
                                        {5, "Not available"},
                                        {6, "Busy"},
                                        {7, "Appear offline"},
                                        {3, "The client is logged on"}}) {
        window.SendMessage(main_ids::kKernelEventMessage, 8, status);
        EXPECT_EQ(shown, text()) << status;
    }
    window.SendMessage(WM_COMMAND, ID_STATUS_OFFLINE);
    EXPECT_EQ((std::vector<int>{1}), logoffs);
    EXPECT_EQ(1, logons);
    window.DestroyWindow();
}

TEST_F(MainTrayMenu, AStartThatCannotGoOnEndsTheProgramAfterItsBox)
{
    struct Row
    {
        const char* failing;
        bool socketsStart;
        bool kernelStarts;
        const char* caption;
        const char* text;
    } rows[] = {
        {"TCP engine", false, true, "Critical socket error 2,10091",
         "Unable to start the core engine, the application cannot continue.\r\n"
         "Do you want to restart the application?"},
        {"kernel", true, false, "Critical error 3,87",
         "Unable to start the core engine, the application cannot continue.\r\n"
         "Do you want to restart the application?"},
        {"name service", true, true, "CDnsQuery", "DnsQuery init failed"},
    };
    for (const Row& row : rows) {
        for (bool restart : {false, true}) {
            SCOPED_TRACE(std::string(row.failing) + (restart ? ", restart" : ""));
            CTalvaneDlg window(m_profile);
            // the engine's start as Winsock refuses it: WSASYSNOTREADY
            window.Logon().SetSocketEngineStarter([&row](int& result, int& systemError) {
                result = 2;
                systemError = 10091;
                return row.socketsStart;
            });
            int kernelStarts = 0;
            window.Logon().SetKernelStarter([&row, &kernelStarts](int32_t& stage, int32_t& code) {
                ++kernelStarts;
                stage = 3;
                code = 87;
                return row.kernelStarts;
            });
            int dnsStarts = 0;
            window.Logon().SetDnsStarter([&dnsStarts] {
                ++dnsStarts;
                return false;
            });
            std::vector<bool> exits;
            window.Logon().SetFatalExit([&](bool again) { exits.push_back(again); });
            std::string caption, text;
            testing_gui::WindowWatch box("#32770", [&](HWND h) {
                // the box may show before its texts are set
                testing_gui::PumpUntil([h] { return !testing_gui::WindowText(h).empty(); }, 3000);
                caption = testing_gui::WindowText(h);
                text = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
                ::PostMessageA(h, WM_COMMAND, restart ? IDYES : IDNO, 0);
            });
            window.CreateMainWindow();
            EXPECT_EQ(row.caption, caption);
            EXPECT_EQ(row.text, text);
            EXPECT_EQ(std::vector<bool>{restart}, exits);
            // no kernel without the engine, no name service without a kernel
            EXPECT_EQ(row.socketsStart ? 1 : 0, kernelStarts);
            EXPECT_EQ(row.socketsStart && row.kernelStarts ? 1 : 0, dnsStarts);
            if (window.m_hWnd)
                window.DestroyWindow();
        }
    }
}

// The program's start starts the process's name service once the kernel
// runs, with the kernel's settings: the bandwidth test's queries are taken.
TEST_F(MainTrayMenu, TheStartStartsTheNameServiceWithTheKernelsSettings)
{
    using Quv::Ng::Dns::CDnsQuery;
    CTalvaneDlg window(m_profile);
    window.Logon().SetKernelStarter([](int32_t&, int32_t&) { return true; });
    // the process's service keeps it to the end
    static CCriticalSection kernelLock;
    window.Logon().SetDnsStarter([] { return StartProgramDns(&kernelLock, nullptr); });
    CDnsQuery& dns = CDnsQuery::GetInstance();
    class CAnswers : public Quv::Ng::Dns::IDnsQuery
    {
    public:
        void OnFailed(uintptr_t, const char*, const uint32_t*) override { ++ended; }
        void OnAnswered(uintptr_t, const CStringArray&, const CStringArray&, const CStringArray&) override
        {
            ++ended;
        }
        std::atomic<int> ended{0};
    } answers;
    EXPECT_FALSE(
        dns.QueryHttpAsync("bandwidth.example", "127.0.0.1:9/dnsserver.aspx", CDnsQuery::eA, &answers, 1))
        << "taken before the start";
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    EXPECT_TRUE(dns.IsStarted());
    // the network tests will ask it for the kernel's settings
    Quv::Ng::Dns::TServiceDns settings;
    EXPECT_TRUE(dns.GetServiceDns(settings));
    // nothing listens there: the query ends, answered by the worker
    ASSERT_TRUE(
        dns.QueryHttpAsync("bandwidth.example", "127.0.0.1:9/dnsserver.aspx", CDnsQuery::eA, &answers, 1));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return answers.ended == 1; }, 30000));
    window.DestroyWindow();
    dns.Stop();
}

} // namespace
