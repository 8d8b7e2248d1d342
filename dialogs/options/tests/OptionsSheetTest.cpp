/*
 * Drives the real options sheet and its pages against fake host objects. Some tests create the
 * sheet modeless and call or click it directly. The OK test runs it modally and works from a
 * window watch callback, because DoModal does not return until the dialog ends. A thread hook
 * records which pages receive the apply message, and the host's profile map shows which page is
 * remembered between openings.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsSheet.h"
#include "dialogs/options/tests/OptionsDoubles.h"
#include "testing/gui/GuiHarness.h"

using namespace options_test;

namespace {

// Which windows got the apply message, in order (a hook on this thread's sent messages).
std::vector<HWND>* g_applied = nullptr;
// WH_CALLWNDPROC runs before the target window handles a sent message, so the recorded order is
// the order of sending. Posted messages do not pass through here. The call must go on to the next
// hook whatever was recorded.
LRESULT CALLBACK RecordApply(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && g_applied && sent->message == COptionsPage::kApply)
        g_applied->push_back(sent->hwnd);
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Records for as long as it lives. The hook procedure can reach its target only through the global
// g_applied, so two recorders must not be alive at the same time.
class ApplyRecorder
{
public:
    ApplyRecorder()
    {
        // The target is set before the hook is installed and cleared after it is removed, so the
        // hook never writes to a vector that is gone.
        g_applied = &applied;
        m_hook = ::SetWindowsHookExA(WH_CALLWNDPROC, RecordApply, nullptr, ::GetCurrentThreadId());
    }
    ~ApplyRecorder()
    {
        ::UnhookWindowsHookEx(m_hook);
        g_applied = nullptr;
    }
    std::vector<HWND> applied;

private:
    HHOOK m_hook;
};

// The centre is in the list's client coordinates, which is what Click is given along with the list
// window.
POINT RowCentre(COptionsSheetV2& sheet, int row)
{
    CRect rect;
    sheet.List().GetItemRect(row, &rect, LVIR_BOUNDS);
    return {rect.CenterPoint().x, rect.CenterPoint().y};
}

// Gives the row of the one visible page, -1 when none is visible and -2 when two are.
// IsWindowVisible also looks at the parents, so the sheet itself must be shown first or the answer
// is -1.
int VisiblePage(COptionsSheetV2& sheet)
{
    int shown = -1;
    for (int row = 0; row < COptionsSheetV2::kPages; ++row)
        if (sheet.PageAt(row)->IsWindowVisible()) {
            if (shown != -1)
                return -2; // two at once
            shown = row;
        }
    return shown;
}

} // namespace

class OptionsSheetTest : public ::testing::Test
{
protected:
    // MFC normally frees its temporary window objects in idle processing, which these tests do not
    // reach, so they are dropped here.
    void TearDown() override { CWnd::DeleteTempMaps(); }
    // A failed ASSERT in here leaves only this helper; the calling test goes on.
    void Open(COptionsSheetV2& sheet)
    {
        ASSERT_TRUE(sheet.Create(IDD_OPTIONS));
        sheet.SetWindowPos(nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        sheet.ShowWindow(SW_SHOW);
    }
    FakeHost m_host;
    FakeOwner m_owner;
    FakeSystem m_system;
};

TEST_F(OptionsSheetTest, OpensOnThePageUsedLastAndRemembersTheOneSelectedAtClose)
{
    // A requested page wins over the stored one, so "5" with 3 opens 3. A request out of range
    // gives page 0 and does not fall back to the stored page: "2" with 99 opens 0, not 2.
    struct Row
    {
        const char* stored; // null: nothing stored
        int pageToOpen;
        int shown;
    } rows[] = {{nullptr, -1, 0}, {"5", -1, 5}, {"-1", -1, 0}, {"8", -1, 0}, {"5", 3, 3}, {"2", 99, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.stored ? row.stored : "none") << " / " << row.pageToOpen);
        // The previous row left "7" behind when its sheet closed, so the profile is emptied to let
        // the "nothing stored" case be real.
        m_host.profile.clear();
        if (row.stored)
            m_host.profile["Settings/LastOptionPage"] = row.stored;
        COptionsSheetV2 sheet(nullptr, m_host);
        sheet.m_pageToOpen = row.pageToOpen;
        Open(sheet);
        EXPECT_EQ(row.shown, VisiblePage(sheet));
        EXPECT_EQ(row.shown, sheet.SelectedRow());
        // Row 7 differs from every page opened above, so the "7" read after closing can come only
        // from this selection.
        sheet.SelectPage(7);
        EXPECT_EQ(7, VisiblePage(sheet));
        sheet.DestroyWindow();
        EXPECT_EQ("7", m_host.profile["Settings/LastOptionPage"]);
    }
}

TEST_F(OptionsSheetTest, PagesAreBorderlessChildrenBesideTheListWithTheirNamesAndPictures)
{
    COptionsSheetV2 sheet(nullptr, m_host);
    Open(sheet);
    EXPECT_EQ("Brivora - Options", testing_gui::WindowText(sheet.m_hWnd));
    const char* names[] = {"General", "Privacy",    "Notifications", "Sound Devices",
                           "Hotkeys", "Connection", "Advanced",      "Call Settings"};
    CRect list;
    sheet.List().GetWindowRect(&list);
    for (int row = 0; row < COptionsSheetV2::kPages; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(names[row], std::string(sheet.List().GetItemText(row, 0)));
        EXPECT_TRUE(sheet.List().HasImage(row));
        HWND page = sheet.PageAt(row)->m_hWnd;
        // The pages are dialogs of their own placed inside the sheet, so the frame, caption and
        // popup styles have to be gone, in the normal and in the extended style.
        const LONG_PTR style = ::GetWindowLongPtrA(page, GWL_STYLE);
        EXPECT_TRUE(style & WS_CHILD);
        EXPECT_FALSE(style & (WS_POPUP | WS_CAPTION | WS_BORDER | WS_SYSMENU | DS_MODALFRAME));
        EXPECT_FALSE(::GetWindowLongPtrA(page, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
        CRect rect;
        ::GetWindowRect(page, &rect);
        EXPECT_EQ(list.right + 10, rect.left);
        EXPECT_EQ(list.top, rect.top);
        EXPECT_EQ(list.bottom, rect.bottom);
    }
    CRect last, client;
    sheet.List().GetItemRect(COptionsSheetV2::kPages - 1, &last, LVIR_BOUNDS);
    sheet.List().GetClientRect(&client);
    EXPECT_LE(last.bottom, client.bottom) << "every row is visible";
    sheet.DestroyWindow();
}

TEST_F(OptionsSheetTest, AClickOnARowShowsItsPageAndAClickBelowTheRowsKeepsIt)
{
    COptionsSheetV2 sheet(nullptr, m_host);
    Open(sheet);
    // The last row clicked is 7, and the clicks below the rows rely on that page being the one to
    // keep.
    for (int row : {4, 1, 7}) {
        testing_gui::Click(sheet.List().m_hWnd, RowCentre(sheet, row));
        testing_gui::PumpUntil([&] { return VisiblePage(sheet) == row; }, 3000);
        EXPECT_EQ(row, VisiblePage(sheet));
    }
    CRect last, client;
    sheet.List().GetItemRect(COptionsSheetV2::kPages - 1, &last, LVIR_BOUNDS);
    sheet.List().GetClientRect(&client);
    // The clicks need empty list area under the last row; without it they would land on a row and
    // prove nothing.
    ASSERT_LT(last.bottom + 4, client.bottom) << "room below the rows";
    testing_gui::Click(sheet.List().m_hWnd, {client.Width() / 2, (last.bottom + client.bottom) / 2});
    testing_gui::Click(sheet.List().m_hWnd, {client.Width() / 2, client.bottom - 2});
    // No change is expected, so there is nothing to wait for. Pumping the queue gives a wrong page
    // switch the chance to happen before the check.
    testing_gui::PumpPending();
    EXPECT_EQ(7, VisiblePage(sheet));
    EXPECT_EQ(7, sheet.SelectedRow());
    sheet.DestroyWindow();
}

TEST_F(OptionsSheetTest, OkIsRefusedOutsideOneToTenElseEveryPageAppliesInRowOrder)
{
    struct Row
    {
        const char* count;
        bool accepted;
    } rows[] = {{"0", false}, {"11", false}, {"", false}, {"1", true}, {"10", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        COptionsSheetV2 sheet(nullptr, m_host);
        // Starting on page 0 means that the Advanced page can be visible after OK only because the
        // refusal switched to it.
        sheet.m_pageToOpen = 0;
        ApplyRecorder recorder;
        std::string popup;
        int shownAfterOk = -1;
        std::vector<HWND> pages;
        // The callback runs while DoModal is waiting. The page handles are collected here because
        // the windows exist only while the dialog is open.
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            for (int i = 0; i < COptionsSheetV2::kPages; ++i)
                pages.push_back(sheet.PageAt(i)->m_hWnd);
            ::SetDlgItemTextA(sheet.m_advanced.m_hWnd, IDC_ADVANCED_MOST_USED_COUNT, row.count);
            testing_gui::ClickCentre(::GetDlgItem(h, IDOK));
            if (row.accepted)
                return; // the dialog is ending
            // A refused OK leaves the dialog open, so the text, the page and the focus are read
            // now, and Cancel then ends DoModal.
            testing_gui::PumpUntil([&] { return ::IsWindowVisible(sheet.Info().m_hWnd) != FALSE; }, 3000);
            popup = std::string(sheet.Info().GetText());
            shownAfterOk = VisiblePage(sheet);
            EXPECT_EQ(::GetDlgItem(sheet.m_advanced.m_hWnd, IDC_ADVANCED_MOST_USED_COUNT), ::GetFocus());
            testing_gui::ClickCentre(::GetDlgItem(h, IDCANCEL));
        });
        const INT_PTR result = sheet.DoModal();
        if (row.accepted) {
            EXPECT_EQ(IDOK, result);
            EXPECT_EQ(pages, recorder.applied) << "each page once, in row order";
            // The window is gone by now, but the value was copied into the page object when it
            // applied.
            EXPECT_EQ(std::stoi(row.count), sheet.m_advanced.m_maxMostUsedItems);
        } else {
            EXPECT_EQ(IDCANCEL, result);
            EXPECT_TRUE(recorder.applied.empty()) << "no page applies";
            EXPECT_EQ("Please enter a value between 1 and 10", popup);
            EXPECT_EQ(int(COptionsSheetV2::kAdvanced), shownAfterOk);
            // The refusal selected row 6, and closing with Cancel still stores the selected row.
            EXPECT_EQ("6", m_host.profile["Settings/LastOptionPage"]);
        }
    }
}
