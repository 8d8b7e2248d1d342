// The dial pad with real clicks and keys: each key plays and sends before it
// is appended, the keys build a number, the keyboard goes to the main
// window first, Enter and Esc never close the pane, and the keys' tooltips.
#include "panes/ChildDlgNumpad.h"
#include "panes/HistoryPanesRes.h"
#include "panes/tests/HistoryPanesHostDouble.h"
#include "panes/tests/PaneWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace history_panes_testing;

// The mapping functions are static, so they are checked here without creating a pane or a window.
TEST(NumpadKeysTest, EachButtonHasItsKeyAndTooltip)
{
    // Position in this string is the control id minus 1003, so id 1010 gives index 7 and the key
    // '7'. Star and hash follow the digits at 1013 and 1014.
    const std::string keys = "0123456789*#";
    for (UINT id = 1003; id <= 1014; ++id)
        EXPECT_EQ(keys[id - 1003], CChildDlgNumpad::KeyOfControl(id)) << id;
    EXPECT_EQ(0, CChildDlgNumpad::KeyOfControl(1002));
    EXPECT_EQ(0, CChildDlgNumpad::KeyOfControl(IDC_HP_NUMPAD_INFO));
    // Text ids do not run parallel to the control ids: 1003 has 214, while 1010 to 1014 go from
    // 263 to 267. An offset taken from one key cannot serve for all of them.
    EXPECT_EQ(214u, CChildDlgNumpad::ToolTipOfControl(1003));
    EXPECT_EQ(263u, CChildDlgNumpad::ToolTipOfControl(1010));
    EXPECT_EQ(267u, CChildDlgNumpad::ToolTipOfControl(1014));
    EXPECT_EQ(0u, CChildDlgNumpad::ToolTipOfControl(IDC_HP_NUMPAD_INFO));
}

class ChildDlgNumpadTest : public ::testing::Test
{
protected:
    // The host is attached before the window is created, so the pane has it from its first message
    // on. Real clicks and keys reach only what is on screen and in front, hence the last step.
    void SetUp() override
    {
        pad.SetHost(&host);
        ASSERT_TRUE(pad.Create(IDD_HP_NUMPAD, &frame.main));
        frame.Show(pad, "numpad");
        testing_gui::BringToFront(frame.main.m_hWnd);
    }
    void ClickKey(UINT id)
    {
        testing_gui::ClickCentre(pad.GetDlgItem(id)->m_hWnd);
        PumpTranslated(30);
    }

    // Members are destroyed in reverse order: the pad goes first, while the frame that holds its
    // parent window and the host it points to still exist.
    PanesHost host;
    SkinnedFrame frame;
    CChildDlgNumpad pad;
};

TEST_F(ChildDlgNumpadTest, ClickedKeysPlayAndSendBeforeTheyAreAppended)
{
    // 1003 comes last because it is the '0' key, so the number ends in 0.
    for (UINT id : {1004u, 1005u, 1006u, 1007u, 1008u, 1009u, 1010u, 1011u, 1012u, 1003u})
        ClickKey(id);
    EXPECT_EQ("1234567890", std::string(host.number.GetString()));
    ClickKey(1013);
    ClickKey(1014);
    // Twelve clicks with two log lines each, "press" and then "append". The size is asserted first
    // because the next check steps back six entries from the end.
    ASSERT_EQ(24u, host.log.size());
    EXPECT_EQ((std::vector<std::string>{"press 0", "append 0", "press *", "append *", "press #", "append #"}),
              std::vector<std::string>(host.log.end() - 6, host.log.end()));
    pad.SetFocus();
    ExpectMatchesReference(frame.main.m_hWnd, "numpad_pane");
}

TEST_F(ChildDlgNumpadTest, TheKeyboardGoesToTheMainWindowAndNeverClosesThePane)
{
    // The focus rests on the '4' key (1007 - 1003), a button that Space would normally press.
    pad.GetDlgItem(1007)->SetFocus();
    auto keyReaches = [&](size_t count) {
        return PumpTranslatedUntil([&] { return host.keys.size() >= count; });
    };
    testing_gui::TypeText("7");
    EXPECT_TRUE(keyReaches(1));
    testing_gui::PressKey(VK_RETURN);
    EXPECT_TRUE(keyReaches(2));
    testing_gui::PressKey(VK_ESCAPE);
    EXPECT_TRUE(keyReaches(3));
    // The waits above accept more keys than asked for, so the exact count shows that no key was
    // reported twice.
    ASSERT_EQ(3u, host.keys.size());
    EXPECT_EQ('7', host.keys[0]);
    EXPECT_EQ(VK_RETURN, host.keys[1]);
    EXPECT_EQ(VK_ESCAPE, host.keys[2]);
    EXPECT_TRUE(pad.IsWindowVisible()) << "Enter and Esc leave the pane open";
    EXPECT_TRUE(host.number.IsEmpty()) << "a key the main window leaves alone presses no button";

    host.consumeKeys = true;
    testing_gui::PressKey(VK_SPACE);
    // Nothing is expected to happen, so there is no condition to wait for and messages are simply
    // pumped for a while.
    PumpTranslated(100);
    EXPECT_TRUE(host.log.empty()) << "a consumed key never reaches the focused button";
}

// The tooltip text comes on request from the key's window.
TEST_F(ChildDlgNumpadTest, HoveringAKeyShowsItsTooltip)
{
    HWND key = pad.GetDlgItem(1010)->m_hWnd;
    testing_gui::MoveMouse(key, POINT{5, 5});
    testing_gui::MoveMouse(key, POINT{8, 8});
    std::string shown;
    PumpTranslatedUntil(
        [&] {
            if (!pad.ToolTip().IsWindowVisible())
                return false;
            // The text is copied while the tooltip is visible. If it never appears, the string
            // stays empty and the comparison below fails.
            shown = testing_gui::WindowText(pad.ToolTip().m_hWnd);
            return true;
        },
        4000);
    EXPECT_EQ("The '7' digit", shown);

    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = pad.ToolTip().m_hWnd;
    // With TTF_IDISHWND, idFrom carries a window handle instead of a control id. The structure
    // starts zeroed, so a null lpszText would fail the check: the pane has to supply an empty
    // string.
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(pad.GetDlgItem(IDC_HP_NUMPAD_INFO)->m_hWnd);
    info.hdr.code = TTN_NEEDTEXTA;
    info.uFlags = TTF_IDISHWND;
    pad.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ("", info.lpszText) << "the information text has none";
}

} // namespace
