// The main window's views: chosen by the tab buttons (a real click), only
// while logged on, wrapping round beyond the seven, cycled over the visible
// tabs, the dial pad starting from an empty info box; closing the window
// leaves it in the tray, the maximise button toggles.
#include <gtest/gtest.h>

#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <string>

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
    ASSERT_TRUE(window.CreateMainWindow());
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
    ASSERT_TRUE(window.CreateMainWindow());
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

} // namespace
