// The history combo box against the real profile store: loading without
// doubles, adding at the top with at most ten kept, nothing stored without a
// section; Delete in the open list and the pointer's hover driven with real
// input through the program's own message loop.
#include "controls/HistoryCombo.h"
#include "framework/WinApp.h"
#include "framework/WinThread.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kSection = "CallHistory\\anna";

// Each test gets a live combo box in a visible window and an empty profile section; the helpers
// read the list and the store separately, so a test can check that they agree.
class HistoryComboTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app.SetRegistryKey("BrivoraTests");
        // A null key removes the whole section. It is done here as well as in TearDown, so entries
        // left by a run that broke off can't leak into this one.
        app.WriteProfileString(kSection, nullptr, nullptr);
        ASSERT_TRUE(host.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)), "Dial",
            WS_POPUP | WS_VISIBLE, 200, 200, 260, 60, nullptr, nullptr));
        // For a drop-down combo box the height given here includes the opened list, so 200 leaves
        // room for the entries.
        ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | WS_VSCROLL | CBS_AUTOHSCROLL,
                                 CRect(10, 10, 250, 200), &host, 1));
        // an open list closes when its window is not the active one
        testing_gui::BringToFront(host.m_hWnd);
        ::SetCursorPos(5, 5);
    }
    void TearDown() override
    {
        combo.DestroyWindow();
        host.DestroyWindow();
        app.WriteProfileString(kSection, nullptr, nullptr);
        CWnd::DeleteTempMaps();
    }
    std::vector<std::string> Entries()
    {
        std::vector<std::string> out;
        for (int i = 0; i < combo.GetCount(); ++i) {
            CString text;
            combo.GetLBText(i, text);
            out.emplace_back(text.GetString());
        }
        return out;
    }
    std::string Stored(int i)
    {
        CString name;
        // Two digits with a leading zero, as in Call_00 and Call_09; this has to match the names
        // the combo box writes after the "Call_" prefix.
        name.Format("Call_%02d", i);
        return app.GetProfileString(kSection, name, "").GetString();
    }
    // The default of -1 tells a count that was never written from a stored 0.
    int StoredCount() { return static_cast<int>(app.GetProfileInt(kSection, "Count", -1)); }
    // The program's own loop: messages pass the windows' PreTranslateMessage first.
    void Loop(unsigned ms)
    {
        const DWORD end = ::GetTickCount() + ms;
        while (::GetTickCount() < end) {
            MSG msg;
            while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // A message taken here must not be dispatched as well, or it would be handled
                // twice.
                if (!AfxPreTranslateMessage(&msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageA(&msg);
                }
            }
            ::Sleep(5);
        }
    }

    CWinApp app{"ControlsTests"};
    CWnd host;
    CHistoryCombo combo;
};

TEST_F(HistoryComboTest, EntriesComeBackWithoutDoublesAndTheNewestGoesOnTop)
{
    app.WriteProfileInt(kSection, "Count", 4);
    app.WriteProfileString(kSection, "Call_00", "+4420");
    app.WriteProfileString(kSection, "Call_01", "anna");
    app.WriteProfileString(kSection, "Call_02", "ANNA");
    app.WriteProfileString(kSection, "Call_03", "+4930");
    combo.Load(kSection, "Call_");
    // "ANNA" equals "anna" when case is ignored, so the first spelling stays and the later one is
    // dropped.
    EXPECT_EQ((std::vector<std::string>{"+4420", "anna", "+4930"}), Entries());

    // Matches "anna" at index 1, which is removed before "Anna" goes in at the top, so the count
    // stays at 3.
    combo.AddEntry("Anna");
    EXPECT_EQ((std::vector<std::string>{"Anna", "+4420", "+4930"}), Entries()) << "moved up as now written";
    EXPECT_EQ(3, StoredCount());
    EXPECT_EQ("Anna", Stored(0));
    EXPECT_EQ(0, combo.GetCurSel());

    combo.AddEntry("Anna");
    EXPECT_EQ(3, combo.GetCount());
    combo.AddEntry("");
    EXPECT_EQ(3, combo.GetCount());

    // Nine more would make 12, so the two at the bottom, "+4420" and "+4930", drop out. "+1008" to
    // "+1000" take places 0 to 8 and "Anna" ends at 9.
    for (int i = 0; i < 9; ++i)
        combo.AddEntry(("+100" + std::to_string(i)).c_str());
    EXPECT_EQ(CHistoryCombo::kMaxEntries, combo.GetCount());
    EXPECT_EQ(10, StoredCount());
    EXPECT_EQ("+1008", Stored(0));
    EXPECT_EQ("Anna", Stored(9));
    EXPECT_EQ(-1, combo.FindEntry("+4930")) << "the oldest went out";
    EXPECT_EQ(9, combo.FindEntry("aNNA"));
}

TEST_F(HistoryComboTest, WithoutASectionNothingIsStored)
{
    combo.AddEntry("+4420");
    combo.AddEntry("+4930");
    EXPECT_EQ(2, combo.GetCount());
    // Load was never called, so the combo box has no section to write to and the default comes
    // back.
    EXPECT_EQ(-1, StoredCount());
    EXPECT_EQ("+4930", testing_gui::WindowText(combo.m_hWnd)) << "the newest shown";

    ::RedrawWindow(host.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(host.m_hWnd, "history_combo");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/history_combo.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

TEST_F(HistoryComboTest, DeleteInTheOpenListRemovesTheEntryAndTheStoredCount)
{
    // The section is empty, so this loads no entries; it tells the combo box where to store the
    // ones added next.
    combo.Load(kSection, "Call_");
    // Each entry goes on top, so adding in this order leaves the list as +1, +2, +3.
    for (const char* n : {"+3", "+2", "+1"})
        combo.AddEntry(n);
    // The Delete key pressed later goes to the window with the focus.
    combo.SetFocus();
    combo.ShowDropDown(TRUE);
    Loop(100);
    ASSERT_TRUE(combo.GetDroppedState());

    // the pointer over the second entry selects it
    CRect item;
    combo.GetDropDownList().GetItemRect(1, &item);
    // GetItemRect answers in the list's own coordinates, but MoveMouse is given the combo box, so
    // the point goes through the screen's coordinates to the combo box's.
    POINT at{item.left + 20, item.top + item.Height() / 2};
    ::ClientToScreen(combo.GetDropDownList().m_hWnd, &at);
    ::ScreenToClient(combo.m_hWnd, &at);
    testing_gui::MoveMouse(combo.m_hWnd, at);
    Loop(150);
    EXPECT_EQ(1, combo.GetCurSel());

    testing_gui::PressKey(VK_DELETE);
    Loop(150);
    // Hovering had selected index 1, so "+2" is the entry Delete removes.
    EXPECT_EQ((std::vector<std::string>{"+1", "+3"}), Entries());
    EXPECT_EQ(2, StoredCount());
    // Closes the list and moves the pointer off it while the windows still exist, with a short
    // loop to let the messages through before TearDown.
    combo.ShowDropDown(FALSE);
    ::SetCursorPos(5, 5);
    Loop(50);
}

} // namespace
