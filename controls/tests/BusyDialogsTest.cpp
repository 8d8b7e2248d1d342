// The busy dialog ended by a worker's Finish on a clock of the test's own, its
// Abort button, the error report and the folder browser, driven from a second
// thread while each runs modally on the test's thread.
#include "controls/BusyDialogs.h"
#include "controls/ControlsRes.h"
#include "controls/tests/FakeUiTimers.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

// Asks get every 10 ms until it gives something other than null or false, and returns that. After
// the timeout it returns an empty T, so a caller who needs the value must check it. Used from the
// second thread, where sleeping does not hold up the dialog.
template <typename T> T WaitFor(const std::function<T()>& get, unsigned timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (T value = get())
            return value;
        ::Sleep(10);
    }
    return T{};
}

// Reads a control's text from the driver thread. The text is fetched by a message to the dialog's
// thread, which must be handling messages, and is cut at 399 characters.
std::string ItemText(HWND box, int id)
{
    char text[400] = {};
    ::GetDlgItemTextA(box, id, text, sizeof text);
    return text;
}

class CTestBusyDlg : public CBusyDlg
{
public:
    // Atomic, because the dialog's thread writes it while the driver thread polls it.
    std::atomic<HWND> m_window{nullptr};

protected:
    BOOL OnInitDialog() override
    {
        const BOOL result = CBusyDlg::OnInitDialog();
        // Published after the base class has set the dialog up, so whoever sees the handle also
        // finds the controls ready. The dialog may not be visible yet, which the drivers wait for
        // separately.
        m_window = m_hWnd;
        return result;
    }
};

// Shows the first frame still, so that a capture does not depend on the
// animation's own clock.
void HoldFirstFrame(HWND dlg)
{
    // Stopping comes first, then frames 0 to 0 are played once, which leaves the animation
    // standing on its first frame.
    const HWND animation = ::GetDlgItem(dlg, IDC_BUSY_ANIMATION);
    ::SendMessageA(animation, ACM_STOP, 0, 0);
    ::SendMessageA(animation, ACM_PLAY, 1, MAKELPARAM(0, 0));
}

// An ASSERT in here leaves only this helper, not the test that calls it, so the tests call it as
// their last step.
void ExpectMatchesReference(const std::string& capture, const char* reference)
{
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, std::string("controls/tests/references/") + reference, 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

TEST(BusyDlgTest, AFinishBeforeTheStartEndsItAtTheFirstTickAndNothingElseCloses)
{
    // Made before the dialog, so that the dialog's timer runs on this clock and the driver decides
    // when a tick comes.
    CFakeUiTimers clock;
    CTestBusyDlg dlg;
    // The result is set while no window exists yet. The dialog has to keep it and act on it at its
    // first tick.
    dlg.Finish(42);
    bool abortHidden = false, survived = false, earlyEnd = true;
    std::string text;
    // ShowModal holds the test's thread until the dialog ends, so everything done to the open
    // dialog comes from this one.
    std::thread driver([&] {
        const HWND h = WaitFor<HWND>([&] { return dlg.m_window.load(); });
        ASSERT_NE(nullptr, h);
        WaitFor<bool>([&] { return ::IsWindowVisible(h) != FALSE; });
        text = ItemText(h, IDC_BUSY_TEXT);
        abortHidden = !::IsWindowVisible(::GetDlgItem(h, IDC_BUSY_ABORT));
        ::SendMessageA(h, WM_COMMAND, IDOK, 0);
        ::SendMessageA(h, WM_COMMAND, IDCANCEL, 0);
        ::SendMessageA(h, WM_CLOSE, 0, 0);
        ::SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        // The commands above were sent, not posted, so the dialog has already handled all four
        // when this is read.
        survived = ::IsWindow(h) && ::IsWindowVisible(h);
        // The tick comes at 250 ms: after 249 the dialog must still be visible, and one more
        // millisecond ends it.
        clock.Advance(249);
        earlyEnd = !::IsWindowVisible(h);
        clock.Advance(1);
    });
    const int result = dlg.ShowModal("Importing %d contacts...", 12);
    driver.join();
    EXPECT_EQ(42, result);
    EXPECT_EQ("Importing 12 contacts...", text);
    EXPECT_TRUE(abortHidden);
    EXPECT_TRUE(survived) << "Enter, Escape and close commands do nothing";
    EXPECT_FALSE(earlyEnd);
}

int g_aborts = 0;
// Window procedure of the abort sink. It counts the agreed message and gives everything to the
// default procedure.
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 33)
        ++g_aborts;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(BusyDlgTest, AbortNotifiesOnceAndTheDialogWaitsForTheWork)
{
    CFakeUiTimers clock;
    WNDCLASSA wc{};
    wc.lpfnWndProc = &CountingProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "BusyAbortSink";
    ::RegisterClassA(&wc);
    // A message-only window: it is never shown and serves just to receive the abort notification.
    const HWND sink =
        ::CreateWindowA("BusyAbortSink", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    g_aborts = 0;
    CTestBusyDlg dlg;
    // The first busy test names no window to notify and finds the button hidden. Naming one is
    // what shows it.
    dlg.SetAbortNotification(sink, WM_APP + 33);
    bool greyed = false, stayed = false;
    std::string capture;
    int abortsSeen = 0;
    std::thread driver([&] {
        const HWND h = WaitFor<HWND>([&] { return dlg.m_window.load(); });
        ASSERT_NE(nullptr, h);
        const HWND abort = ::GetDlgItem(h, IDC_BUSY_ABORT);
        WaitFor<bool>([&] { return ::IsWindowVisible(h) != FALSE; });
        EXPECT_TRUE(::IsWindowVisible(abort));
        HoldFirstFrame(h);
        // Taken before the click, since the reference shows the button still enabled.
        capture = testing_gui::CaptureWindow(h, "busy_dialog");
        ::SendMessageA(abort, BM_CLICK, 0, 0);
        greyed = !::IsWindowEnabled(abort);
        ::SendMessageA(h, WM_COMMAND, IDC_BUSY_ABORT, reinterpret_cast<LPARAM>(abort)); // once only
        // Four times the 250 ms tick with no Finish called: an abort alone must not end the
        // dialog.
        clock.Advance(1000);
        stayed = ::IsWindowVisible(h) != FALSE;
        // The sink belongs to the test's thread and may not have had its message yet, so 0 and 1
        // are both accepted here. The exact count is checked after the pump.
        abortsSeen = g_aborts;
        ::PostMessageA(h, CBusyDlg::kEndMessage, 0, 0);
    });
    const int result = dlg.ShowModal("Backing up your contacts");
    driver.join();
    testing_gui::PumpPending();
    ::DestroyWindow(sink);
    // The end message was posted with zero parameters and no Finish came before it, and the result
    // is then IDOK.
    EXPECT_EQ(IDOK, result);
    EXPECT_TRUE(greyed);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(1, g_aborts);
    EXPECT_LE(abortsSeen, 1);
    ExpectMatchesReference(capture, "busy_dialog.png");
}

TEST(BusyDlgTest, AWorkerThreadFinishesItOnTheRealClock)
{
    CTestBusyDlg dlg;
    std::thread worker([&] {
        WaitFor<HWND>([&] { return dlg.m_window.load(); });
        ::Sleep(50);
        // Called from the worker thread with the dialog open. No test clock exists here, so the
        // dialog's real timer has to notice the result.
        dlg.Finish(IDCANCEL);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IDCANCEL, dlg.ShowModal("Asking the service"));
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(ErrorDlgTest, TheDetailsFollowInBracketsAfterABlankLine)
{
    std::string text, capture;
    std::thread driver([&] {
        // ShowErrorWithDetails gives no access to its window, so the driver looks for a dialog,
        // class #32770, with the expected title.
        const HWND h = WaitFor<HWND>([] { return ::FindWindowA("#32770", "Error report"); });
        ASSERT_NE(nullptr, h);
        WaitFor<bool>([&] { return ::IsWindowVisible(h) != FALSE; });
        text = ItemText(h, IDC_ERROR_TEXT);
        ::SendMessageA(::GetDlgItem(h, IDC_ERROR_TEXT), EM_SETSEL, 0, 0);
        ::SendMessageA(h, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(h, IDOK)), TRUE);
        capture = testing_gui::CaptureWindow(h, "error_dialog");
        ::PostMessageA(h, WM_COMMAND, IDOK, 0);
    });
    ShowErrorWithDetails("The contacts could not be saved.", "disk full");
    driver.join();
    // The message, an empty line made of two CR LF pairs, then the details in brackets.
    EXPECT_EQ("The contacts could not be saved.\r\n\r\n[disk full]", text);
    ExpectMatchesReference(capture, "error_dialog.png");
}

// Publishes the browser's window when it opens, so that the driver thread can act on it while
// SelectFolder blocks.
class CTestBrowser : public CBrowseForFolderWrapper
{
public:
    explicit CTestBrowser(LPCSTR initial) : CBrowseForFolderWrapper(nullptr, 0) { SetInitialFolder(initial); }
    std::atomic<HWND> m_open{nullptr};

protected:
    void OnInit() override
    {
        CBrowseForFolderWrapper::OnInit();
        // Read after the base OnInit, so the initial folder has had its turn before the driver
        // starts.
        m_open = GetBrowserWindow();
    }
};

TEST(BrowseForFolderTest, AFileSystemFolderIsChosenAndAVirtualOneIsNot)
{
    struct Case
    {
        const char* initial;
        bool chosen;
        const char* path;
    };
    // A real folder must be accepted and give its path. The second case selects the root in the
    // tree, and OK on it must count as nothing chosen and leave the path empty.
    for (const Case c : {Case{"C:\\windows", true, "C:\\windows"}, Case{"", false, ""}}) {
        SCOPED_TRACE(c.initial);
        CTestBrowser browser(c.initial);
        browser.SetTitle("Choose a skin folder");
        LPITEMIDLIST drives = nullptr;
        ASSERT_TRUE(SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives)));
        std::thread driver([&] {
            const HWND h = WaitFor<HWND>([&] { return browser.m_open.load(); });
            ASSERT_NE(nullptr, h);
            if (!c.chosen) { // the computer itself, the tree's root: a folder without a path
                const HWND tree = ::FindWindowExA(h, nullptr, "SysTreeView32", nullptr);
                ASSERT_NE(nullptr, tree);
                // The driver selects the root itself, so the case does not depend on what the
                // browser selects for an empty initial folder.
                const LPARAM root = ::SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
                ::SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, root);
            }
            ::PostMessageA(h, WM_COMMAND, IDOK, 0);
        });
        const bool chosen = browser.SelectFolder();
        driver.join();
        ::CoTaskMemFree(drives);
        EXPECT_EQ(c.chosen, chosen);
        // Letter case is ignored, because the shell may return the folder's name in its own
        // spelling.
        EXPECT_STRCASEEQ(c.path, browser.GetSelectedFolder());
        EXPECT_EQ(nullptr, browser.GetBrowserWindow()) << "forgotten after the browser closed";
        EXPECT_EQ("Choose a skin folder", std::string(browser.GetTitle()));
    }
}

} // namespace
