// The busy bar: the travelling block's path in each direction and the filling
// row stepped directly; the progress fill; the worker stepping on a clock of
// the test's own, one worker only; the private messages; a capture.
#include "controls/BusyProgressCtrl.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives the starting position and the one after each step, so the result has steps + 1 entries.
std::vector<int> Path(CLumBusyProgressCtrl& bar, int steps)
{
    std::vector<int> out{bar.GetPos()};
    for (int i = 0; i < steps; ++i) {
        bar.Step();
        out.push_back(bar.GetPos());
    }
    return out;
}

// Counts from one end to the other with both included, upwards or downwards: Range(18, 0) gives 19
// values, and equal ends give one.
std::vector<int> Range(int from, int to)
{
    std::vector<int> out;
    for (int v = from; from <= to ? v <= to : v >= to; v += from <= to ? 1 : -1)
        out.push_back(v);
    return out;
}

// Puts the pieces of an expected path one after another.
std::vector<int> Join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(BusyBarStepTest, TheBlockTurnsOrWrapsAtTheEndsOfTheRow)
{
    struct TCase
    {
        int direction;
        int steps;
        std::vector<int> expected;
    };
    // Turning shows the end block once (18, 19, 18), while wrapping goes from 19 to 0. The
    // backward path starts at 20, one past the last block, so its first step lands on 19. Lengths
    // are steps + 1: 20 + 19 + 2 = 41 entries for 40 steps.
    const TCase cases[] = {
        {CLumBusyProgressCtrl::kBackAndForth, 40, Join({Range(0, 19), Range(18, 0), Range(1, 2)})},
        {CLumBusyProgressCtrl::kForwardWrap, 41, Join({Range(0, 19), Range(0, 19), Range(0, 1)})},
        {CLumBusyProgressCtrl::kBackwardWrap, 41, Join({{20}, Range(19, 0), Range(19, 0), {19}})},
    };
    for (const TCase& c : cases) {
        CLumBusyProgressCtrl bar(20, 0);
        bar.SetDirection(c.direction);
        // Comes after SetDirection, because the starting position depends on the direction: 0
        // forwards, 20 backwards. No window is needed for stepping.
        bar.Reset();
        EXPECT_EQ(c.expected, Path(bar, c.steps)) << "direction " << c.direction;
    }

    // the filling row counts steps: 4 blocks of 5 steps wrap after 20
    CLumBusyProgressCtrl filling(4, 0);
    filling.SetDirection(CLumBusyProgressCtrl::kForwardWrap);
    filling.SetBusyStyle(CLumBusyProgressCtrl::kFilling);
    EXPECT_EQ(Join({Range(0, 19), Range(0, 1)}), Path(filling, 21));

    // modes: 3 is no mode; progress steps forwards from 0
    CLumBusyProgressCtrl bar(10, 0);
    bar.SetMode(3);
    // The unknown value is ignored and the bar stays in the mode it had.
    EXPECT_EQ(CLumBusyProgressCtrl::kBusy, bar.GetMode());
    bar.SetMode(CLumBusyProgressCtrl::kProgress);
    bar.SetBusyStyle(CLumBusyProgressCtrl::kFilling); // busy mode only
    bar.Reset();
    EXPECT_EQ(Range(0, 3), Path(bar, 3));
}

TEST(BusyBarStepTest, ProgressFillsWholeBlocksAndAShareOfTheNext)
{
    struct TCase
    {
        int count;
        double fraction;
        int lastFull;
        double remainder;
    };
    // The fraction times the count gives the filled blocks: 0.35 of 10 is 3.5, so the last full
    // index is 2 and half of the next is filled. An index of -1 means no full block, as in 0.1 of
    // 4, which is 0.4 of the first.
    const TCase cases[] = {
        {10, 0.35, 2, 0.5}, {10, 0.0, -1, 0.0}, {10, 1.0, 9, 0.0}, {20, 0.5, 9, 0.0}, {4, 0.1, -1, 0.4},
    };
    for (const TCase& c : cases) {
        const busybar::TFill f = busybar::Fill(c.count, c.fraction);
        EXPECT_EQ(c.lastFull, f.lastFull) << c.count << " " << c.fraction;
        EXPECT_NEAR(c.remainder, f.remainder, 1e-9);
    }
    EXPECT_EQ(CRect(0, 0, 9, 12), busybar::Block(0, 1, 9.5, 12.0));
    // Blocks are 9.5 wide with 1 between them, so block 2 starts at 2 x 10.5 = 21 and ends at
    // 30.5, cut to 30. Rounding each block before adding would move it to 20.
    EXPECT_EQ(CRect(21, 0, 30, 12), busybar::Block(2, 1, 9.5, 12.0)) << "accumulated, then truncated";
}

// A clock of the test's own for the worker: each granted tick lets one sleep end.
class CTickSleeper
{
public:
    // Runs on the worker's thread in place of its real sleep. It returns after using up one
    // granted tick, or without one when the bar wants its worker to stop.
    void Sleep(const CLumBusyProgressCtrl& bar)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_threads.insert(std::this_thread::get_id());
        ++m_waiting;
        // A stop request does not signal m_cv, so the wait wakes every 5 ms to look at it. A plain
        // wait could hang the thread that stops the worker.
        while (m_granted == 0 && !bar.StopRequested())
            m_cv.wait_for(lock, std::chrono::milliseconds(5));
        // A stop can end the loop with no tick granted, and the count must not fall below zero.
        if (m_granted > 0)
            --m_granted;
        --m_waiting;
    }
    void Grant(int ticks)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_granted += ticks;
        m_cv.notify_all();
    }
    // True when no tick is left and one worker is waiting again. The step that belongs to the last
    // tick is then done, so GetPos can be read without racing the worker. Two waiting workers
    // would make it false.
    bool AllUsed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_granted == 0 && m_waiting == 1;
    }
    size_t Threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_granted = 0;
    int m_waiting = 0;
    // The ids of the threads that have slept here, which tell a new worker from the first one.
    std::set<std::thread::id> m_threads;
};

class BusyProgressCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)), "Busy",
            WS_POPUP | WS_VISIBLE, 160, 160, 240, 90, nullptr, nullptr));
        ::SetCursorPos(5, 5);
    }
    void TearDown() override
    {
        host.DestroyWindow();
        CWnd::DeleteTempMaps();
    }
    CWnd host;
};

TEST_F(BusyProgressCtrlTest, TheWorkerStepsOncePerTickAndASecondStartKeepsOneWorker)
{
    CLumBusyProgressCtrl bar(20, 0);
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 230, 22), &host, 5));
    CTickSleeper clock;
    // Set before Start, so that the worker's very first wait is already on this clock.
    bar.SetSleeper([&](int) { clock.Sleep(bar); });
    bar.Start();
    ASSERT_TRUE(bar.IsRunning());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return clock.AllUsed(); }));
    EXPECT_EQ(1, bar.GetPos()) << "a step, then the first wait";
    clock.Grant(3);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return clock.AllUsed(); }));
    // The step before the first wait and one for each of the three granted ticks: 1 + 3 = 4.
    EXPECT_EQ(4, bar.GetPos());

    // Starting again replaces the worker and keeps the position: the new one takes its own first
    // step from 4 to 5 and then waits.
    bar.Start();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return clock.AllUsed(); }));
    EXPECT_EQ(2u, clock.Threads()) << "the first worker ended before the second began";
    EXPECT_EQ(5, bar.GetPos());

    bar.SetMode(CLumBusyProgressCtrl::kProgress);
    EXPECT_FALSE(bar.IsRunning()) << "a mode change stops the worker";
    bar.Start();
    EXPECT_FALSE(bar.IsRunning()) << "progress mode has no worker";
}

TEST_F(BusyProgressCtrlTest, PrivateMessagesDriveItAndTheStatesMatchTheirReference)
{
    CLumBusyProgressCtrl single(20, 0), progress(10, 0), filling(10, 0);
    ASSERT_TRUE(single.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 230, 22), &host, 5));
    ASSERT_TRUE(progress.Create(WS_CHILD | WS_VISIBLE, CRect(10, 34, 230, 50), &host, 6));
    ASSERT_TRUE(filling.Create(WS_CHILD | WS_VISIBLE, CRect(10, 62, 230, 78), &host, 7));

    // From here on the bars are driven by messages alone and read back through their methods, so
    // both ways must reach the same state.
    single.SendMessage(CLumBusyProgressCtrl::WM_BUSY_SET_POS, 6);
    EXPECT_EQ(6, single.GetPos());
    single.SendMessage(CLumBusyProgressCtrl::WM_BUSY_STEP);
    EXPECT_EQ(7, single.GetPos());
    // The control is 220 wide. Taking 1 pixel of gap for each of the 20 blocks leaves 200, so a
    // block is 10 wide.
    EXPECT_DOUBLE_EQ((220.0 - 20) / 20, single.GetBlockWidth());

    progress.SendMessage(CLumBusyProgressCtrl::WM_BUSY_SET_MODE, CLumBusyProgressCtrl::kProgress);
    progress.SendMessage(CLumBusyProgressCtrl::WM_BUSY_SET_RANGE, 0, 100);
    // 35 of 0 to 100 is 3.5 of the 10 blocks, so the picture shows three full blocks and half of
    // the fourth.
    progress.SendMessage(CLumBusyProgressCtrl::WM_BUSY_SET_POS, 35);
    EXPECT_EQ(CLumBusyProgressCtrl::kProgress, progress.GetMode());

    // With 2 steps to a block, the 10 blocks have 20 positions, and 13 is one of them.
    filling.SendMessage(CLumBusyProgressCtrl::WM_BUSY_SET_STEPS_PER_BLOCK, 2);
    filling.SendMessage(CLumBusyProgressCtrl::WM_BUSY_SET_STYLE, CLumBusyProgressCtrl::kFilling);
    filling.SendMessage(CLumBusyProgressCtrl::WM_BUSY_SET_POS, 13); // 6.5 of 10 blocks
    filling.SendMessage(CLumBusyProgressCtrl::WM_BUSY_SET_HIGHLIGHT, RGB(120, 200, 120));
    filling.SendMessage(CLumBusyProgressCtrl::WM_BUSY_SET_HIGHLIGHT_EDGE, RGB(30, 110, 30));

    ::RedrawWindow(host.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(host.m_hWnd, "busy_progress");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/busy_progress.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

} // namespace
