// The information pop-up on real windows with its timers on a clock of the
// test's own and the real cursor: unrolling in ten steps, the same text
// again, the delayed show at a control, the cursor watch, stay open, hover
// mode, the fade on hiding; a capture of the opened pop-up.
#include "controls/InfoWnd.h"
#include "controls/WindowFade.h"
#include "controls/tests/FakeUiTimers.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TFade
{
    HWND window;
    UINT ms;
    BYTE alpha;
};
// The fade function is a plain function pointer that cannot carry state, so its calls are
// collected in a global, emptied in each SetUp.
std::vector<TFade> g_fades;
// Stands in for the real fade and only notes the call; no time passes and the window is left as it
// is.
void RecordFade(HWND window, UINT ms, BYTE alpha)
{
    g_fades.push_back({window, ms, alpha});
}

// The edit control's id in the owner, by which ShowAtControl finds it.
constexpr UINT kFieldId = 5;
const char kLongText[] =
    "The number must start with the country code, for example +44 for the United Kingdom or "
    "+49 for Germany, followed by the area code and the number without spaces.";

class InfoWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetWindowFadeFunction(&RecordFade);
        g_fades.clear();
        ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW)), "Owner",
                                   WS_POPUP | WS_VISIBLE, 300, 300, 220, 120, nullptr, nullptr));
        // For a child window the menu argument carries the control's id, hence the casts.
        field =
            ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 150, 22, owner.m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFieldId)), nullptr, nullptr);
        testing_gui::PumpPending();
        ::SetCursorPos(10, 10); // far from everything
    }
    void TearDown() override
    {
        // The pop-up goes before its owner, and the recorder is removed only when both are gone.
        // The handle is null when a test built no window or has destroyed it.
        if (info.m_hWnd != nullptr)
            info.DestroyWindow();
        owner.DestroyWindow();
        SetWindowFadeFunction(nullptr);
        CWnd::DeleteTempMaps();
    }
    int Height()
    {
        RECT r;
        ::GetWindowRect(info.m_hWnd, &r);
        return r.bottom - r.top;
    }

    CFakeUiTimers clock;
    CWnd owner;
    HWND field = nullptr;
    CInfoWnd info;
};

TEST_F(InfoWndTest, ALongTextWrapsAndUnrollsInTenSteps)
{
    ASSERT_TRUE(info.Create(&owner));
    // Keeps the pop-up open although the cursor is at (10, 10), away from the owner.
    info.SetFlag(true);
    info.ShowAtPoint(400, 200, 0, "%s", kLongText);
    ASSERT_TRUE(info.IsWindowVisible());
    const CSize full = info.GetFullSize();
    EXPECT_LE(full.cx, CInfoWnd::kWrapWidth + 4 * GetSystemMetrics(SM_CXBORDER));
    EXPECT_GT(full.cy, 3 * 12) << "several lines";
    // The window is already visible, but with no height until the first unroll tick.
    EXPECT_EQ(0, Height());
    EXPECT_EQ(25u, clock.Period(info.m_hWnd, CInfoWnd::kUnroll));
    // Each height is worked out from the step number and cut, not added up. A full height of 65
    // would give 6, 13, 19 and so on; adding a cut 6 each time would fall behind. The tenth tick
    // sets the full height and ends the timer.
    for (int step = 1; step < 10; ++step) {
        clock.Advance(25);
        EXPECT_EQ(static_cast<int>(step * (full.cy / 10.0)), Height()) << "step " << step;
    }
    clock.Advance(25);
    EXPECT_EQ(full.cy, Height());
    EXPECT_FALSE(clock.IsSet(info.m_hWnd, CInfoWnd::kUnroll));
    RECT r;
    ::GetWindowRect(info.m_hWnd, &r);
    EXPECT_EQ(400, r.left);
    EXPECT_EQ(200, r.top);

    const std::string capture = testing_gui::CaptureWindow(info.m_hWnd, "info_wnd");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/info_wnd.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // the same text again: nothing; another text: repainted in the same size
    info.ShowAtPoint(400, 200, 0, "%s", kLongText);
    EXPECT_FALSE(clock.IsSet(info.m_hWnd, CInfoWnd::kUnroll));
    // One short line needs less room, yet the open window keeps its height and does not unroll
    // again.
    info.ShowAtPoint(400, 200, 0, "Short");
    EXPECT_FALSE(clock.IsSet(info.m_hWnd, CInfoWnd::kUnroll));
    EXPECT_EQ(full.cy, Height());
    EXPECT_EQ("Short", std::string(info.GetText()));
}

TEST_F(InfoWndTest, ADelayedHintAppearsBelowItsControlAndStaysOpenUntilAClick)
{
    ASSERT_TRUE(info.Create(&owner));
    info.SetFlag(true);
    info.ShowAtControl(kFieldId, 100, "Enter %s.", "a phone number");
    EXPECT_FALSE(info.IsWindowVisible());
    EXPECT_EQ(100u, clock.Period(info.m_hWnd, CInfoWnd::kDelayedShow));
    // Stops one millisecond short of the delay, so that both sides of the limit are checked.
    clock.Advance(99);
    EXPECT_FALSE(info.IsWindowVisible());
    clock.Advance(1);
    ASSERT_TRUE(info.IsWindowVisible());
    RECT control, r;
    ::GetWindowRect(field, &control);
    ::GetWindowRect(info.m_hWnd, &r);
    EXPECT_EQ(control.left, r.left);
    EXPECT_EQ(control.bottom, r.top);
    EXPECT_FALSE(clock.IsSet(info.m_hWnd, CInfoWnd::kCursorWatch)) << "stay open: no watch";
    clock.Advance(1000);
    EXPECT_TRUE(info.IsWindowVisible()) << "the cursor is elsewhere, the hint stays";

    info.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3)); // no link there
    EXPECT_FALSE(info.IsWindowVisible());
    // The recorder hides nothing, so the pop-up has hidden itself besides asking for one fade of
    // 500 ms from alpha 255.
    ASSERT_EQ(1u, g_fades.size());
    EXPECT_EQ(info.m_hWnd, g_fades[0].window);
    EXPECT_EQ(500u, g_fades[0].ms);
    EXPECT_EQ(255, g_fades[0].alpha);
}

TEST_F(InfoWndTest, WithoutStayOpenItClosesWhenTheCursorLeavesTheOwner)
{
    ASSERT_TRUE(info.Create(&owner));
    RECT o;
    ::GetWindowRect(owner.m_hWnd, &o);
    ::SetCursorPos(o.left + 180, o.top + 80); // over the owner itself
    // The cursor is over the free part of the 220 x 120 owner, to the right of the field, which
    // ends at 160. The pop-up opens below the owner and so does not lie under the cursor.
    info.ShowAtPoint(o.left, o.bottom, 100, "Over the owner");
    clock.Advance(100);
    ASSERT_TRUE(info.IsWindowVisible()) << "the delayed show finds the cursor over the owner";
    clock.Advance(500);
    EXPECT_TRUE(info.IsWindowVisible());
    ::SetCursorPos(10, 10);
    clock.Advance(100);
    EXPECT_FALSE(info.IsWindowVisible());
    EXPECT_EQ(1u, g_fades.size());
    // The tick that hides the pop-up is not yet required to end the watch; the one after it is.
    clock.Advance(100);
    EXPECT_FALSE(clock.IsSet(info.m_hWnd, CInfoWnd::kCursorWatch)) << "the watch ends once hidden";

    // a delayed show that finds the cursor elsewhere shows nothing
    info.ShowAtPoint(o.left, o.bottom, 100, "Elsewhere");
    // The cursor is still at (10, 10) from the step before.
    clock.Advance(100);
    EXPECT_FALSE(info.IsWindowVisible());
}

TEST_F(InfoWndTest, HoverModeOpensOnlyAfterTheCursorRestedAndGoesWhenItMoves)
{
    ASSERT_TRUE(info.CreateHover(&owner, 40, "Call quality: good"));
    // The delay of 40 is raised to 100, and the watch runs at half of that.
    EXPECT_EQ(50u, clock.Period(info.m_hWnd, CInfoWnd::kHoverWatch)) << "the delay is at least 100 ms";
    RECT o;
    ::GetWindowRect(owner.m_hWnd, &o);
    const POINT rest{o.left + 190, o.top + 90};

    // moved on before the delay was over: nothing
    ::SetCursorPos(rest.x, rest.y);
    // The first watch tick starts the check for the place where the cursor is now. The cursor then
    // moves 5 pixels, so the check that follows finds it elsewhere and opens nothing.
    clock.Advance(50);
    EXPECT_TRUE(clock.IsSet(info.m_hWnd, CInfoWnd::kHoverCheck));
    ::SetCursorPos(rest.x - 5, rest.y);
    clock.Advance(100);
    EXPECT_FALSE(info.IsWindowVisible());

    // rested for the delay: shown at the cursor
    clock.Advance(50);
    clock.Advance(100);
    ASSERT_TRUE(info.IsWindowVisible());
    RECT r;
    ::GetWindowRect(info.m_hWnd, &r);
    // The pop-up's corner is the resting place itself, not the first one, which the cursor had
    // left.
    EXPECT_EQ(rest.x - 5, r.left);
    EXPECT_EQ(rest.y, r.top);
    clock.Advance(500);
    EXPECT_TRUE(info.IsWindowVisible()) << "held while the cursor stays";

    ::SetCursorPos(rest.x - 20, rest.y);
    clock.Advance(50);
    EXPECT_FALSE(info.IsWindowVisible());
    EXPECT_TRUE(clock.IsSet(info.m_hWnd, CInfoWnd::kHoverWatch)) << "watching again";
}

TEST_F(InfoWndTest, WithoutAWindowShowsDoNothingAndDestructionForgetsTheOwner)
{
    // The object exists but its window does not; the call must neither fail nor create one.
    info.ShowAtPoint(10, 10, 0, "nothing");
    EXPECT_EQ(nullptr, info.m_hWnd);
    ASSERT_TRUE(info.Create(&owner));
    const HWND first = info.m_hWnd;
    // A second Create reports success and leaves the existing window alone, as the unchanged
    // handle shows.
    EXPECT_TRUE(info.Create(&owner)) << "exists already";
    EXPECT_EQ(first, info.m_hWnd);
    info.DestroyWindow();
    ASSERT_TRUE(info.Create(&owner)) << "built again after its destruction";
    // With a delay of 0 the pop-up is shown at once, even though the cursor is not over the owner.
    info.ShowAtControl(kFieldId, 0, "again");
    EXPECT_TRUE(info.IsWindowVisible());
}

} // namespace
