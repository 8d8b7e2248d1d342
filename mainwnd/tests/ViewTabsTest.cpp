// The main window's views: chosen by the tab buttons (a real click), only
// while logged on, wrapping round beyond the seven, cycled over the visible
// tabs (also with the keys while a pane's list has them), the dial pad
// starting from an empty info box, a view's list taking the keys unless a
// contact dialog is in front, the start view after a log-on whether the
// window is on the screen or not; closing the window leaves it in the tray,
// the maximise button toggles; the start brings the window to the front
// unless it is minimized.
#include <gtest/gtest.h>

#include "dialogs/contacts/SearchDlg.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/ShellWithSwitches.h"
#include "panes/ActiveCallListCtrl.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ContactListCtrl.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinShell.h"
#include "testing/gui/DialogLoop.h"
#include "testing/gui/GuiHarness.h"

#include <atomic>
#include <string>
#include <thread>

namespace {

class MainViewTabs : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Tabs" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }

    static bool Visible(CTalvaneDlg& window, int id)
    {
        CWnd* item = window.GetDlgItem(id);
        return item && item->IsWindowVisible();
    }
};

TEST_F(MainViewTabs, ViewsAreChosenOnlyWhileLoggedOn)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.SelectViewTab(IDC_MAIN_SHOW_DIALPAD);
    EXPECT_FALSE(window.PaneShown()) << "logged off";

    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    EXPECT_EQ(IDC_MAIN_SHOW_START, window.CurrentViewTab());
    EXPECT_TRUE(window.PaneShown());

    // a real click on the contacts tab
    CWnd* contacts = window.GetDlgItem(IDC_MAIN_SHOW_CONTACTS);
    ASSERT_TRUE(contacts && contacts->IsWindowVisible());
    testing_gui::ClickCentre(contacts->m_hWnd);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return window.CurrentViewTab() == IDC_MAIN_SHOW_CONTACTS; }));

    // the dial pad starts from an empty number
    CWnd* combo = window.GetDlgItem(IDC_MAIN_INFOCOMBO);
    ASSERT_NE(nullptr, combo);
    HWND edit = ::GetWindow(combo->m_hWnd, GW_CHILD);
    ASSERT_NE(nullptr, edit);
    ::SetWindowTextA(edit, "0049301234");
    window.SelectViewTab(IDC_MAIN_SHOW_DIALPAD);
    EXPECT_EQ(IDC_MAIN_SHOW_DIALPAD, window.CurrentViewTab());
    EXPECT_EQ("", testing_gui::WindowText(edit));

    // beyond the seven the choice wraps round
    window.SelectViewTab(IDC_MAIN_SHOW_ACTIVECALLS + 1);
    EXPECT_EQ(IDC_MAIN_SHOW_START, window.CurrentViewTab());
    window.SelectViewTab(IDC_MAIN_SHOW_START - 1);
    EXPECT_EQ(IDC_MAIN_SHOW_ACTIVECALLS, window.CurrentViewTab());

    // cycling skips the tabs the skin hides
    window.SelectViewTab(IDC_MAIN_SHOW_START);
    window.SelectPreviousViewTab();
    const int last =
        Visible(window, IDC_MAIN_SHOW_ACTIVECALLS) ? IDC_MAIN_SHOW_ACTIVECALLS : IDC_MAIN_SHOW_CALLLIST;
    EXPECT_EQ(last, window.CurrentViewTab());
    window.SelectNextViewTab();
    EXPECT_EQ(IDC_MAIN_SHOW_START, window.CurrentViewTab());
    window.SelectNextViewTab();
    EXPECT_EQ(IDC_MAIN_SHOW_CONTACTS, window.CurrentViewTab());

    // the same with real keys, as the program's message loop hands them to the window
    auto pumpThroughWindow = [&window](unsigned ms) {
        const DWORD end = GetTickCount() + ms;
        MSG msg;
        while (GetTickCount() < end) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                if (!window.PreTranslateMessage(&msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            Sleep(10);
        }
    };
    ASSERT_TRUE(testing_gui::BringToFront(window.m_hWnd));
    testing_gui::PressKey(VK_TAB, false, true);
    pumpThroughWindow(500);
    EXPECT_EQ(IDC_MAIN_SHOW_DIALPAD, window.CurrentViewTab());
    testing_gui::PressKey(VK_TAB, true, true);
    pumpThroughWindow(500);
    EXPECT_EQ(IDC_MAIN_SHOW_CONTACTS, window.CurrentViewTab());

    // logging off hides the panes; the view is kept for the next choice
    window.SendMessage(main_ids::kKernelEventMessage, 4, 0);
    EXPECT_FALSE(window.PaneShown());
    EXPECT_EQ(IDC_MAIN_SHOW_CONTACTS, window.CurrentViewTab());
    window.DestroyWindow();
}

TEST_F(MainViewTabs, ClosingLeavesTheProgramInTheTrayAndMaximiseToggles)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_MAXIMIZE, BN_CLICKED));
    EXPECT_TRUE(window.IsZoomed());
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_MAXIMIZE, BN_CLICKED));
    EXPECT_FALSE(window.IsZoomed());

    window.SendMessage(WM_CLOSE);
    EXPECT_TRUE(::IsWindow(window.m_hWnd));
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_TRUE(window.Tray().HasTrayIcon());
    window.SendMessage(WM_COMMAND, ID_MAIN_SHOW);
    EXPECT_TRUE(window.IsWindowVisible()) << "the tray menu's Show";
    window.DestroyWindow();
}

// A window of another input queue holds the foreground, as another program's would.
class ForegroundHolder
{
public:
    ForegroundHolder()
    {
        m_thread = std::thread([this] {
            m_window = ::CreateWindowExA(0, "STATIC", "Other program", WS_POPUP | WS_VISIBLE | WS_BORDER, 420,
                                         60, 200, 120, nullptr, nullptr, nullptr, nullptr);
            m_threadId = ::GetCurrentThreadId();
            m_ready = true;
            MSG msg;
            while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
                if (msg.message == WM_APP)
                    ::SetForegroundWindow(m_window);
                ::DispatchMessageA(&msg);
            }
            ::DestroyWindow(m_window);
        });
        while (!m_ready)
            std::this_thread::yield();
    }
    ~ForegroundHolder()
    {
        ::PostThreadMessageA(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    bool TakeForeground()
    {
        ::PostThreadMessageA(m_threadId, WM_APP, 0, 0);
        return testing_gui::PumpUntil([&] { return ::GetForegroundWindow() == m_window; }, 3000);
    }
    HWND Window() const { return m_window; }

private:
    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    HWND m_window = nullptr;
    DWORD m_threadId = 0;
};

// Brought to the front from the tray, the window takes the foreground from
// another program's window, and the keys go to the list of the view shown.
TEST_F(MainViewTabs, BroughtToTheFrontItTakesTheForegroundAndTheListTheKeys)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    ForegroundHolder other;
    const struct
    {
        int tab;
        HWND list;
    } views[] = {{IDC_MAIN_SHOW_CONTACTS, window.ContactsPane()->List().m_hWnd},
                 {IDC_MAIN_SHOW_CALLLIST, window.HistoryPane()->List().m_hWnd}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.tab);
        window.SelectViewTab(view.tab);
        window.MinimizeAndHide();
        ASSERT_TRUE(other.TakeForeground());
        window.SendMessage(WM_COMMAND, ID_MAIN_SHOW);
        EXPECT_TRUE(window.IsWindowVisible() && !window.IsIconic());
        EXPECT_EQ(window.m_hWnd, ::GetForegroundWindow());
        EXPECT_EQ(view.list, ::GetFocus());
        EXPECT_EQ(0, ::GetWindowLongA(window.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) << "not kept above all";
    }
    window.DestroyWindow();
}

// A view that comes up gives its list the keys, unless the user is busy in
// one of the window's contact dialogs: the dialog keeps them, as when a call
// brings the active calls up while the user types a search.
TEST_F(MainViewTabs, AViewTakesTheKeysUnlessAContactDialogIsInFront)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    const struct
    {
        int tab;
        HWND list;
    } views[] = {{IDC_MAIN_SHOW_CONTACTS, window.ContactsPane()->List().m_hWnd},
                 {IDC_MAIN_SHOW_CALLLIST, window.HistoryPane()->List().m_hWnd},
                 {IDC_MAIN_SHOW_ACTIVECALLS, window.ActiveCallsPane()->GetList()->m_hWnd}};
    for (const bool searching : {false, true}) {
        HWND front = window.m_hWnd;
        if (searching) {
            window.Contacts().OpenSearchDialog(CString());
            ASSERT_NE(nullptr, window.Contacts().SearchDialog());
            front = window.Contacts().SearchDialog()->m_hWnd;
        }
        for (const auto& view : views) {
            SCOPED_TRACE(std::to_string(view.tab) + (searching ? " searching" : ""));
            window.SelectViewTab(IDC_MAIN_SHOW_DIALPAD);
            ASSERT_TRUE(testing_gui::BringToFront(front));
            ::SetFocus(front);
            window.SelectViewTab(view.tab);
            testing_gui::PumpPending();
            EXPECT_EQ(front, ::GetForegroundWindow());
            if (searching)
                EXPECT_TRUE(::GetFocus() == front || ::IsChild(front, ::GetFocus()));
            else
                EXPECT_EQ(view.list, ::GetFocus());
        }
    }
    window.DestroyWindow();
}

// Control+Tab and Control+Shift+Tab switch views also while the list of a
// pane has the keys, as it has after the window comes from the tray: the
// pane is a dialog of its own and sees its keys before the window does.
TEST_F(MainViewTabs, ControlTabSwitchesViewsFromInsideAPane)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    ASSERT_TRUE(testing_gui::BringToFront(window.m_hWnd));
    const struct
    {
        int from;
        CWnd* pane;
        bool shift;
        int to;
    } rows[] = {{IDC_MAIN_SHOW_CONTACTS, window.ContactsPane(), false, IDC_MAIN_SHOW_DIALPAD},
                {IDC_MAIN_SHOW_CALLLIST, window.HistoryPane(), true, IDC_MAIN_SHOW_SMS}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.from);
        ASSERT_TRUE(Visible(window, row.to));
        window.SelectViewTab(row.from);
        window.SendMessage(WM_COMMAND, ID_MAIN_SHOW); // the tray menu's Show
        ASSERT_TRUE(::IsChild(row.pane->m_hWnd, ::GetFocus()));
        testing_gui::PressKey(VK_TAB, row.shift, true);
        EXPECT_TRUE(testing_gui::PumpThroughDialogs([&] { return window.CurrentViewTab() == row.to; }, 2000));
    }
    window.DestroyWindow();
}

using mainwnd_test::ShellWithSwitches;

// The end of the start brings the window to the front of another program's
// window, with the keys in it, unless the program was started minimized (as
// Windows starts it with the session): it then waits unseen in the tray. A
// log-on opens the start view also while the window is not on the screen
// (started minimized, or closed to the tray before a reconnect).
TEST_F(MainViewTabs, TheStartBringsTheWindowForwardUnlessMinimized)
{
    ShellWithSwitches shell;
    ISkinShell* before = GetSkinShell();
    SetSkinShell(&shell);
    ForegroundHolder other;
    // over the place the window opens at
    ::SetWindowPos(other.Window(), nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const struct
    {
        const char* switches;
        bool closedToTray;
        bool minimized;
    } rows[] = {{"nosplash", false, false}, {"nosplash", true, false}, {"nosplash minimized", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.switches) + (row.closedToTray ? ", closed to the tray" : ""));
        shell.switches = row.switches;
        ASSERT_TRUE(other.TakeForeground());
        CTalvaneDlg window(m_profile);
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        testing_gui::PumpUntil([&] { return ::GetForegroundWindow() == window.m_hWnd; }, 1500);
        if (row.minimized) {
            // Wine may call a hidden window the foreground; the user sees nothing come up
            EXPECT_FALSE(window.IsWindowVisible());
        } else {
            EXPECT_TRUE(window.IsWindowVisible() && !window.IsIconic());
            EXPECT_EQ(window.m_hWnd, ::GetForegroundWindow());
            const HWND focus = ::GetFocus();
            EXPECT_TRUE(focus == window.m_hWnd || ::IsChild(window.m_hWnd, focus))
                << "the keys reach the window";
            // where the two windows overlap, the user sees ours
            RECT ours{}, theirs{}, both{};
            window.GetWindowRect(&ours);
            ::GetWindowRect(other.Window(), &theirs);
            ASSERT_TRUE(::IntersectRect(&both, &ours, &theirs));
            const POINT middle{(both.left + both.right) / 2, (both.top + both.bottom) / 2};
            EXPECT_EQ(window.m_hWnd, ::GetAncestor(::WindowFromPoint(middle), GA_ROOT));
        }
        if (row.closedToTray)
            window.MinimizeAndHide();
        window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
        EXPECT_EQ(IDC_MAIN_SHOW_START, window.CurrentViewTab());
        window.DestroyWindow();
    }
    SetSkinShell(before);
}

} // namespace
