// The skinned list: colour pairs below the last row, multi-line cells with
// the third line as a link, the disclaimer link, and the locked header.
#include "skin/SkinDialog.h"
#include "skin/SkinList.h"
#include "skin/tests/SkinTestRes.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Two private messages, distinct so that the target can tell a click on a line from one on the
// disclaimer.
constexpr UINT kLineMessage = WM_APP + 40;
constexpr UINT kDisclaimerMessage = WM_APP + 41;

// The window that the list tells about link clicks. It notes the message and its wParam, which
// carries the row, and then passes each message on to CWnd.
class CLinkTarget : public CWnd
{
public:
    std::vector<std::pair<UINT, WPARAM>> received;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kLineMessage || message == kDisclaimerMessage)
            received.emplace_back(message, wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Shows a real dialog whose skin is read from a file in the temp folder. The list is bound to its
// skin id before the skin loads, and the rows go in once the skin controls exist, so each test
// starts with three rows on the screen.
struct ListDialog
{
    CSkinDialog dialog{IDD_SKIN_BUTTONS, false};
    CSkinListCtrl* list = nullptr;
    CLinkTarget target;
    ListDialog()
    {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        const std::string folder =
            std::string(base) + "brivora-skinl-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder.c_str(), nullptr);
        FILE* file = std::fopen((folder + "\\skin.xml").c_str(), "wb");
        EXPECT_TRUE(file);
        std::fputs(R"(<Skin version="2"><View id="Test" width="320" height="260" bkColor="#f3f6f9">
            <List id="recent" left="10" top="10" width="W-20" height="H-20" bkcolor1="#ffffff" bkcolor2="#e8eef4"
              textcolor1="#1f2933" textcolor2="#1f2933" selectedbkcolor="#0e7c86" selectedtextcolor="#ffffff"
              itemheight="48" fontname="DejaVu Sans" fontsize="12"/></View></Skin>)",
                   file);
        std::fclose(file);
        EXPECT_TRUE(dialog.Create(IDD_SKIN_BUTTONS, nullptr));
        dialog.SetViewId("Test");
        // Hides other controls of the dialog template, which would otherwise show up in the
        // captured picture.
        for (UINT id : {IDC_PLAIN, IDC_STRETCH, IDC_MOVER, IDC_CENTRED, IDC_RELATIVE, IDC_FIXED, IDC_LATCHED,
                        IDC_START_LINK})
            dialog.GetDlgItem(id)->ShowWindow(SW_HIDE);
        EXPECT_NE(nullptr, dialog.BindSkinControl(kSkinList, "recent", IDC_LIST));
        list = static_cast<CSkinListCtrl*>(dialog.GetSkinControl("recent"));
        list->InsertColumn(0, "Entry", LVCFMT_LEFT, 100);
        EXPECT_TRUE(dialog.LoadSkinFromFolder(folder.c_str()));
        dialog.CreateSkinControls();
        EXPECT_TRUE(
            target.CreateEx(0, AfxRegisterWndClass(0), "Target", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr));
        list->SetLinkNotify(&target, kLineMessage, kDisclaimerMessage);
        list->InsertItem(0, "Anna Berg\r\n+49 30 555123\r\nOnline");
        list->InsertItem(1, "Jonas Lind\r\n+46 8 1234567\r\nAway");
        list->InsertItem(2, "Voicemail");
        // Row 2 is marked as well, although it has a single line; the last check of the first test
        // needs that mark to show that it has no effect there.
        list->ShowDisclaimer(1);
        list->ShowDisclaimer(2);
        dialog.SetWindowPos(nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        dialog.ShowWindow(SW_SHOW);
        testing_gui::BringToFront(dialog.m_hWnd);
        dialog.UpdateWindow();
        testing_gui::PumpPending();
    }
    // Both windows go while the C++ objects behind them are still whole, since the members end
    // after this body.
    ~ListDialog()
    {
        target.DestroyWindow();
        dialog.DestroyWindow();
    }
    // Gives a point in the list's client coordinates. In a row 48 pixels high it lies 24 + 12 = 36
    // pixels below the row's top.
    CPoint ThirdLineOf(int item)
    {
        CRect row;
        list->GetItemRect(item, &row, LVIR_BOUNDS);
        // three lines centred in the row: the third is in its lower part
        return CPoint(row.left + 14, row.top + row.Height() / 2 + 12);
    }
};

TEST(SkinListTest, RowsLinesAndLinks)
{
    ListDialog d;
    EXPECT_EQ(48, d.list->GetItemHeight());
    EXPECT_TRUE(d.list->Header().IsLocked());
    EXPECT_EQ(RGB(255, 255, 255), d.list->RowBackground(0));
    EXPECT_EQ(RGB(0xe8, 0xee, 0xf4), d.list->RowBackground(1));
    EXPECT_EQ(RGB(255, 255, 255), d.list->RowBackground(4)) << "the pairs go on below the last row";
    const std::string capture = testing_gui::CaptureClient(d.dialog.m_hWnd, "skin_list");
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "skin/tests/references/skin_list.png", 3.0);
    // Without a finished comparison the pixel count says nothing, so the test stops here.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // the third line of row 0 is a link
    int item = -1;
    const CPoint link = d.ThirdLineOf(0);
    EXPECT_EQ(1, d.list->HitLink(link, &item));
    EXPECT_EQ(0, item);
    testing_gui::Click(d.list->m_hWnd, link);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !d.target.received.empty(); }));
    EXPECT_EQ((std::pair<UINT, WPARAM>(kLineMessage, 0)), d.target.received[0]);

    // with Shift held the same click sends nothing
    d.target.received.clear();
    INPUT shift[2] = {};
    shift[0].type = shift[1].type = INPUT_KEYBOARD;
    shift[0].ki.wVk = shift[1].ki.wVk = VK_SHIFT;
    shift[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // Press and release are sent apart so that the click falls between them.
    SendInput(1, &shift[0], sizeof(INPUT));
    // 20 pixels to the side is far enough from the first click that Windows, with its usual
    // settings, does not join the two into a double click.
    testing_gui::Click(d.list->m_hWnd, CPoint(link.x + 20, link.y));
    // The condition stays false, so this waits the full 300 ms and gives an unwanted message time
    // to arrive.
    testing_gui::PumpUntil([] { return false; }, 300);
    // Without the release Shift would stay down for the tests that follow.
    SendInput(1, &shift[1], sizeof(INPUT));
    testing_gui::PumpPending();
    EXPECT_TRUE(d.target.received.empty());

    // a single-line cell shows no disclaimer, whatever its record says
    EXPECT_EQ(0, d.list->HitLink(d.ThirdLineOf(2), &item));
}

TEST(SkinListTest, TheLockedHeaderRefusesTracking)
{
    ListDialog d;
    NMHEADERA notify{};
    notify.hdr.hwndFrom = d.list->Header().m_hWnd;
    notify.hdr.idFrom = 0;
    LRESULT result = 0;
    for (UINT code : {static_cast<UINT>(HDN_BEGINTRACKA), static_cast<UINT>(HDN_BEGINTRACKW),
                      static_cast<UINT>(HDN_DIVIDERDBLCLICKA), static_cast<UINT>(HDN_DIVIDERDBLCLICKW)}) {
        notify.hdr.code = code;
        // Cleared on each pass, so the 1 below comes from this code and not from the one before.
        result = 0;
        // The notification goes straight to the header's own handler, in its ANSI and its wide
        // form. For the begin-track codes a result of 1 tells the header control not to start the
        // drag.
        EXPECT_TRUE(d.list->Header().OnChildNotify(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify), &result));
        EXPECT_EQ(1, result);
    }
    d.list->Header().SetLocked(false);
    notify.hdr.code = HDN_BEGINTRACKA;
    result = 0;
    d.list->Header().OnChildNotify(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify), &result);
    EXPECT_EQ(0, result);
}

} // namespace
