// The splash on its own thread: shown centred and shaped by its picture, text
// lines over it, hidden by its own timer even while the test's (GUI) thread
// is busy, on a click, and ended by the holder while hidden; the progress
// protocol; a missing picture does not hold start-up.
#include "controls/ControlsRes.h"
#include "controls/SplashWindow.h"
#include "controls/tests/FakeUiTimers.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <commctrl.h>
#include <functional>
#include <string>

namespace {

// Polls every 10 ms, because the splash changes on its own thread and a result may come after the
// call that asked for it. The condition is tested before the clock, so one that already holds
// returns without sleeping. The wait sleeps and pumps no messages, so this thread stays as idle as
// a busy one.
bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ::Sleep(10);
    }
    return true;
}

// The zeroed buffer gives an empty string if the call fails; a text longer than 199 characters
// comes back cut.
std::string TextOf(HWND window)
{
    char text[200] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

TEST(SplashWindowTest, ShowsCentredAndShapedWithItsTextLines)
{
    CSplashScreen splash;
    splash.AddText(20, 190, "Version 4.2.17 (test build)");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(splash.ShowFromResource(IDB_SPLASH, -1, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The handle is read straight after the call, so the window must exist by the time
    // ShowFromResource returns, though it may not be visible yet.
    const HWND h = splash.GetWindow();
    ASSERT_NE(nullptr, h);
    EXPECT_NE(::GetCurrentThreadId(), ::GetWindowThreadProcessId(h, nullptr)) << "a thread of its own";
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(h) != FALSE; }));

    RECT r;
    ::GetWindowRect(h, &r);
    EXPECT_EQ(360, r.right - r.left);
    EXPECT_EQ(220, r.bottom - r.top);
    // Both centres are halved as integers, so an odd screen size can put them one pixel apart.
    EXPECT_LE(abs((r.left + r.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2), 1);
    EXPECT_LE(abs((r.top + r.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2), 1);
    EXPECT_NE(nullptr, ::GetWindow(h, GW_OWNER)) << "owned by the invisible window: no taskbar button";

    // the magenta corners are cut out of the shape
    const HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into a region that must already exist, hence the empty one above; ERROR
    // would mean the window has no shape. Points count from the window's corner, so 359, 219 is
    // the last pixel of 360 by 220.
    ASSERT_NE(ERROR, ::GetWindowRgn(h, region));
    EXPECT_FALSE(::PtInRegion(region, 0, 0));
    EXPECT_FALSE(::PtInRegion(region, 359, 219));
    EXPECT_TRUE(::PtInRegion(region, 180, 110));
    EXPECT_TRUE(::PtInRegion(region, 22, 0)) << "the top edge between the rounded corners";
    ::DeleteObject(region);

    ::SendMessageA(h, WM_NULL, 0, 0);
    ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // The sent WM_NULL returns only once the splash's thread has answered, and RDW_UPDATENOW
    // paints before returning, so the capture finds a finished picture.
    const std::string capture = testing_gui::CaptureClient(h, "splash_window");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/splash_window.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

TEST(SplashWindowTest, HidesItselfAfterItsTimeWhileTheGuiThreadIsBusy)
{
    CSplashScreen splash;
    // Uses the real clock: 600 ms to hide against 1200 ms of sleep leaves 600 ms to spare.
    ASSERT_TRUE(splash.ShowFromResource(IDB_SPLASH, 600, false));
    const HWND h = splash.GetWindow();
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(h) != FALSE; }));
    ::Sleep(1200); // busy: no message of this thread is handled meanwhile
    EXPECT_FALSE(::IsWindowVisible(h));
    EXPECT_TRUE(::IsWindow(h)) << "hidden, not ended: the holder ends it";
}

TEST(SplashWindowTest, TheAutoHideTimeIsKeptToTheMillisecond)
{
    // Made before the splash, so it is there when the timer is set and outlives the window that
    // uses it.
    CFakeUiTimers clock;
    CSplashScreen splash;
    ASSERT_TRUE(splash.ShowFromResource(IDB_SPLASH, 2500, false));
    const HWND h = splash.GetWindow();
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(h) != FALSE; }));
    EXPECT_EQ(2500u, clock.Period(h, CSplashWnd::kAutoHideTimer));
    // 2499 ms must leave the window up and the next one, the 2500th, must hide it and stop the
    // timer.
    clock.Advance(2499);
    EXPECT_TRUE(::IsWindowVisible(h));
    clock.Advance(1);
    EXPECT_FALSE(::IsWindowVisible(h));
    EXPECT_FALSE(clock.IsSet(h, CSplashWnd::kAutoHideTimer));
}

TEST(SplashWindowTest, AClickHidesItWhenAskedAndTheHolderEndsTheHiddenThread)
{
    HANDLE thread = nullptr;
    auto start = std::chrono::steady_clock::now();
    {
        CSplashScreen splash;
        ASSERT_TRUE(splash.ShowFromResource(IDB_SPLASH, -1, true));
        const HWND h = splash.GetWindow();
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(h) != FALSE; }));
        ::SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
        // The sent click returns after it is handled, so no wait is needed here; Show and Hide
        // below are waited for.
        EXPECT_FALSE(::IsWindowVisible(h));
        splash.Show();
        EXPECT_TRUE(WaitUntil([&] { return ::IsWindowVisible(h) != FALSE; }));
        splash.Hide();
        EXPECT_TRUE(WaitUntil([&] { return !::IsWindowVisible(h); }));
        // A handle of the test's own keeps the thread object open to waiting after the splash has
        // gone.
        ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), splash.GetThread()->m_hThread,
                                      ::GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0));
        // Restarted here so that only the splash's destructor is timed.
        start = std::chrono::steady_clock::now();
    }
    // A zero timeout does not wait: the thread must have ended before the destructor returned.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread, 0)) << "ended with the holder";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ::CloseHandle(thread);
}

TEST(SplashWindowTest, AMissingPictureGivesAnEmptyWindowAndDoesNotHoldStartUp)
{
    CSplashScreen splash;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(splash.ShowFromResource(9999, -1, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    RECT r;
    ::GetWindowRect(splash.GetWindow(), &r);
    EXPECT_EQ(0, r.right - r.left);
    EXPECT_EQ(0, r.bottom - r.top);
}

TEST(SplashWindowTest, TheProgressProtocolMovesAndFillsTheControls)
{
    CSplashScreen splash;
    ASSERT_TRUE(splash.ShowFromResource(IDB_SPLASH, -1, false));
    const HWND h = splash.GetWindow();
    // The three controls exist from the start, hidden, and are found by their ids.
    const HWND progress = ::GetDlgItem(h, 1000), status = ::GetDlgItem(h, 1001), box = ::GetDlgItem(h, 1002);
    ASSERT_TRUE(progress && status && box);
    EXPECT_FALSE(::IsWindowVisible(progress));
    EXPECT_FALSE(::IsWindowVisible(status));

    splash.SetProgressLayout(20, 150, 200, 4, 0);
    EXPECT_TRUE(::IsWindowVisible(progress));
    EXPECT_TRUE(::IsWindowVisible(status));
    splash.SetStatusText("Loading contacts");
    splash.SetStatusText("");
    EXPECT_EQ("Loading contacts", TextOf(status)) << "an empty text only steps";
    // Two calls of SetStatusText give position 2: the empty one counts as a step too.
    EXPECT_EQ(2, ::SendMessageA(progress, PBM_GETPOS, 0, 0));
    RECT p;
    ::GetWindowRect(progress, &p);
    ::MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&p), 2);
    // In the splash's client coordinates the bar stands a little inside the layout's point: 20 + 2
    // across and 150 + 15 down.
    EXPECT_EQ(22, p.left);
    EXPECT_EQ(165, p.top);

    splash.GetThread()->SetProgressPos(3);
    EXPECT_EQ(3, ::SendMessageA(progress, PBM_GETPOS, 0, 0));
    splash.SetTextBox(RECT{20, 20, 200, 40}, "Welcome back");
    EXPECT_EQ("Welcome back", TextOf(box));
}

} // namespace
