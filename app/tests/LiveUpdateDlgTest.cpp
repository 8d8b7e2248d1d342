/*
 * Runs the update dialog against a local web server double and checks both what it shows and what
 * it does on disk. DoModal blocks the test, so a window watch set up beforehand drives the dialog
 * from its callback and stores what it sees in locals, which are checked once DoModal has
 * returned. The updates land in the test program's own folder, so the tests remove their files
 * there and reset the web side's address at the end.
 */
#include "app/LiveUpdateDlg.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/AppRes.h"
#include "app/ProblemReport.h"
#include "app/SystemHelpers.h"
#include "app/tests/WebSideDouble.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

namespace {

// The row travels in the message and the column in the item. The buffer starts zeroed, so a row
// that does not exist reads as empty and polling a cell early does no harm.
std::string Cell(HWND list, int row, int column)
{
    char buffer[256] = {};
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = sizeof(buffer);
    SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// Binary mode keeps "\r\n" as it is, which the expected contents include. A missing file reads as
// empty.
std::string Read(const CString& path)
{
    std::ifstream in(path.GetString(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace

TEST(LiveUpdateDialog, ListsTheFilesAndUpdatesThem)
{
    const std::string files = testing_support::SourcePath("app/tests/fixtures/update");
    CWebSideDouble web;
    ASSERT_TRUE(web.Start({"--files", files, "--version-reply", files + "/reply.txt"})) << web.Log();
    // Has to be set before the dialog runs, since its check asks this address.
    SetWebSideAddress(web.Address().c_str());
    const CString folder = GetExecutableDirectory();
    for (const char* name : {"extra.txt", "extra.txt.old", "bundle.dat", "bundle.dat.old"})
        DeleteFileA(folder + name);

    CLiveUpdateDlg dialog(false, 2, "");
    std::string status, first, capture;
    // "#32770" is the system's window class for dialogs.
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        // The list is read only after the check has ended. If the wait runs out, the status stored
        // next shows where the dialog stood.
        testing_gui::PumpUntil(
            [&] {
                return testing_gui::WindowText(GetDlgItem(h, IDC_LU_STATUS)) == "There are updates available";
            },
            20000);
        status = testing_gui::WindowText(GetDlgItem(h, IDC_LU_STATUS));
        HWND list = GetDlgItem(h, IDC_LU_LIST);
        first = Cell(list, 0, 0) + "|" + Cell(list, 0, 1) + "|" + Cell(list, 0, 2) + "|" + Cell(list, 0, 3) +
                "/" + Cell(list, 1, 0);
        testing_gui::BringToFront(h);
        testing_gui::PumpPending();
        capture =
            testing_gui::CaptureClient(h, "live_update_dialog"); // the caption's focus state is not ours
        // Posted, not sent, so the callback can return before the update starts and the dialog
        // closes.
        PostMessageA(h, WM_COMMAND, IDC_LU_UPDATE, 0);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK); // program files changed: it ends at once for the restart
    EXPECT_TRUE(watch.Fired());
    EXPECT_EQ(status, "There are updates available");
    // Four columns of the first row, then the second row's name. The second column is empty, and
    // the file's 23 bytes show as 0 kB.
    EXPECT_EQ(first, "extra.txt||1.0.0.1|0 kB/bundle.dat");
    EXPECT_TRUE(dialog.m_finished);
    EXPECT_TRUE(dialog.m_restartNeeded);
    EXPECT_EQ(Read(folder + "extra.txt"), "twenty-three bytes ....");
    EXPECT_EQ(Read(folder + "bundle.dat"), "bundled content\r\n");
    for (const char* name : {"extra.txt", "extra.txt.old", "bundle.dat", "bundle.dat.old"})
        DeleteFileA(folder + name);
    // Reset before the picture is checked, because a failed ASSERT there would leave the test
    // early.
    SetWebSideAddress("");

    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "app/tests/references/live_update_dialog.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(result.differentPixels, 0) << result.message;
}

// The check's list names a removal by the file's version, as any other row;
// the removal itself then reads "deleted".
TEST(LiveUpdateDialog, ARemovalIsListedByItsVersionAndEndsDeleted)
{
    // a file the web side, a host program, reads too
    const std::string replyPath = "/tmp/brivora-removal-reply-" + std::to_string(GetCurrentProcessId());
    // One file under two names: the web side gets the host's path, this test writes and deletes by
    // the Windows one.
    const std::string windowsReply = testing_support::WindowsPath(replyPath);
    {
        // The block closes the stream, so the reply is completely written before the web side is
        // started.
        std::ofstream reply(windowsReply, std::ios::binary);
        // The DELETE line carries no version, which is why the row is expected as "stale.txt|"
        // with nothing after the bar.
        reply << "DIRECTORY=files\r\nDELETE=stale.txt\r\n";
    }
    const std::string files = testing_support::SourcePath("app/tests/fixtures/update");
    CWebSideDouble web;
    ASSERT_TRUE(web.Start({"--files", files, "--version-reply", replyPath})) << web.Log();
    SetWebSideAddress(web.Address().c_str());
    const CString folder = GetExecutableDirectory();
    {
        // Closed at the end of its block too, so that no open handle stands in the way of the
        // removal.
        std::ofstream stale((folder + "stale.txt").GetString(), std::ios::binary);
        stale << "old";
    }

    CLiveUpdateDlg dialog(false, 2, "");
    std::string listed, done, status;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        HWND list = GetDlgItem(h, IDC_LU_LIST);
        testing_gui::PumpUntil([&] { return IsWindowEnabled(GetDlgItem(h, IDC_LU_UPDATE)) != FALSE; }, 20000);
        listed = Cell(list, 0, 0) + "|" + Cell(list, 0, 1);
        status = testing_gui::WindowText(GetDlgItem(h, IDC_LU_STATUS));
        PostMessageA(h, WM_COMMAND, IDC_LU_UPDATE, 0);
        // Here the callback stays and pumps messages, so the posted update runs during this wait
        // and the cell can be read while the dialog still exists.
        testing_gui::PumpUntil([&] { return Cell(list, 0, 3) == "deleted"; }, 20000);
        done = Cell(list, 0, 3);
    });
    dialog.DoModal();
    EXPECT_TRUE(watch.Fired());
    // The status is added to the message because a failed check would leave the list without this
    // row.
    EXPECT_EQ("stale.txt|", listed) << status;
    EXPECT_EQ("deleted", done);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder + "stale.txt"));
    DeleteFileA(folder + "stale.txt");
    // A removal can leave the old file under this name as a backup.
    DeleteFileA(folder + "stale.txt.old");
    DeleteFileA(windowsReply.c_str());
    SetWebSideAddress("");
}
