// The decorations: LED colours and flashing (from another thread too), the
// window shake on a clock of the test's own, title flags, the note window's
// close box, the fader's steps and self-deletion; captures of LED styles,
// title bands and the note window.
#include "controls/Decorations.h"
#include "controls/WindowFade.h"
#include "controls/WindowFader.h"
#include "controls/tests/FakeUiTimers.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Checks small window decorations by calling them directly, by driving real windows on a fake
// timer clock and by comparing captured pictures with stored PNG references. A plain test covers
// the pure calculations. The others share a fixture whose visible host window and clock are made
// afresh for every test. A test creates controls on or for the host, changes them, advances the
// clock or pumps messages, then reads state back. Work that arrives as a message needs pumping
// before it can be checked, and painting must be flushed before a capture.
void ExpectMatchesReference(HWND window, const char* name, bool client = true)
{
    const std::string capture =
        client ? testing_gui::CaptureClient(window, name) : testing_gui::CaptureWindow(window, name);
    // A failed ASSERT here leaves just this helper, so the calling test runs on after the picture
    // check.
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, std::string("controls/tests/references/") + name + ".png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

TEST(DecorationRulesTest, BrightenAndTitleFlags)
{
    struct TBright
    {
        COLORREF in;
        int brightness, contrast;
        COLORREF out;
    };
    // The expected values fit an offset of brightness * 255 / 200, cut to a whole number: 65 adds
    // 82 and 60 adds 76. Results stop at 255, so a red of 250 does not wrap round. Brightness 0
    // with contrast 100 returns the colour unchanged.
    const TBright bright[] = {
        {RGB(250, 0, 0), 65, 100, RGB(255, 82, 82)},
        {RGB(0, 0, 0), 60, 100, RGB(76, 76, 76)},
        {RGB(10, 200, 255), 0, 100, RGB(10, 200, 255)},
        {RGB(227, 127, 27), 0, 50, RGB(177, 127, 77)},   // halved about the middle
        {RGB(137, 127, 117), 0, 200, RGB(207, 127, 47)}, // doubled cubed: x8 about the middle
    };
    for (const TBright& b : bright)
        EXPECT_EQ(b.out, CLedCtrl::Brighten(b.in, b.brightness, b.contrast))
            << b.brightness << " " << b.contrast;

    struct TFlags
    {
        DWORD style;
        const char* text;
        UINT flags;
    };
    // SS_CENTERIMAGE adds no flag of its own, and the tab in the last text is what brings
    // DT_EXPANDTABS. The ellipsis styles share bits: SS_WORDELLIPSIS is SS_ENDELLIPSIS and
    // SS_PATHELLIPSIS together, so they must be compared as a masked value. Testing single bits
    // would add the end and path flags to the last row.
    const TFlags flags[] = {
        {SS_LEFT, "a", DT_SINGLELINE},
        {SS_CENTER | SS_CENTERIMAGE, "a", DT_SINGLELINE | DT_CENTER},
        {SS_RIGHT | SS_NOPREFIX, "a", DT_SINGLELINE | DT_RIGHT | DT_NOPREFIX},
        {SS_ENDELLIPSIS, "a", DT_SINGLELINE | DT_WORD_ELLIPSIS | DT_END_ELLIPSIS},
        {SS_PATHELLIPSIS, "a", DT_SINGLELINE | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS},
        {SS_WORDELLIPSIS, "a\tb", DT_SINGLELINE | DT_WORD_ELLIPSIS | DT_EXPANDTABS},
    };
    for (const TFlags& f : flags)
        EXPECT_EQ(f.flags, decorations::TitleTextFlags(f.style, f.text)) << f.style;

    // A fade from 255 in steps of 5 takes 51 ticks: 1500 / 51 gives 29 and 500 / 51 gives 9, both
    // rounded down. An alpha of 4 is less than one step, yet must give the full 500 and not divide
    // by zero.
    EXPECT_EQ(29u, CFaderWnd::StepInterval(1500, 255));
    EXPECT_EQ(9u, CFaderWnd::StepInterval(500, 255));
    EXPECT_EQ(500u, CFaderWnd::StepInterval(500, 4));
}

class DecorationsTest : public ::testing::Test
{
protected:
    // If the host cannot be created, the ASSERT ends SetUp and the test body is skipped, but
    // TearDown still runs; hence its null check. The pointer is parked at 5,5, clear of the host
    // at 200,200, so that hovering cannot alter a picture.
    void SetUp() override
    {
        ASSERT_TRUE(host.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)),
            "Decorations", WS_POPUP | WS_VISIBLE, 200, 200, 300, 120, nullptr, nullptr));
        ::SetCursorPos(5, 5);
        testing_gui::PumpPending();
    }
    void TearDown() override
    {
        if (host.m_hWnd != nullptr)
            host.DestroyWindow();
        CWnd::DeleteTempMaps();
    }
    // Makes a plain system STATIC on the host for the control classes to subclass. For a child
    // window the menu argument carries the control id. The font is a stock object, so nobody has
    // to delete it, and the host takes the window down with it.
    HWND Static(const char* text, DWORD style, const CRect& r, UINT id)
    {
        HWND wnd = ::CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                     r.Width(), r.Height(), host.m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        ::SendMessage(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        return wnd;
    }
    // Declared before the host, so it is constructed first and destroyed last.
    CFakeUiTimers clock;
    CWnd host;
};

TEST_F(DecorationsTest, TheLedFlashesForAWhileAndTakesRequestsFromOtherThreads)
{
    CLedCtrl led;
    ASSERT_TRUE(led.SubclassWindow(Static("", SS_LEFT, CRect(10, 10, 40, 40), 1403)));
    led.SetColor(RGB(255, 0, 0));
    // Asking for the colour already shown must not start a timer, whereas the Flash call below
    // does, because it switches to the brightened colour: pure red becomes RGB(255, 76, 76).
    led.FlashColor(RGB(255, 0, 0), 300);
    EXPECT_FALSE(clock.IsSet(led.m_hWnd, CLedCtrl::kFlashTimer)) << "the colour shown already";
    led.Flash(300);
    EXPECT_EQ(CLedCtrl::Brighten(RGB(255, 0, 0), 60, 100), led.GetColor());
    EXPECT_EQ(300u, clock.Period(led.m_hWnd, CLedCtrl::kFlashTimer));
    clock.Advance(300);
    EXPECT_EQ(RGB(255, 0, 0), led.GetColor());
    EXPECT_FALSE(clock.IsSet(led.m_hWnd, CLedCtrl::kFlashTimer));

    // The request has returned by the time join does, yet the colour must still be red: the change
    // waits for this thread to handle messages, which first happens in PumpUntil.
    std::thread other([&] { led.FlashColor(RGB(0, 0, 255), 200); });
    other.join();
    EXPECT_EQ(RGB(255, 0, 0), led.GetColor()) << "not changed on the other thread";
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return led.GetColor() == RGB(0, 0, 255); }));
    EXPECT_EQ(200u, clock.Period(led.m_hWnd, CLedCtrl::kFlashTimer));
    // The 200 ms have not run out on the fake clock, so the timer is still pending here. SetColor
    // has to cancel it, or a later tick could replace the green.
    led.SetColor(RGB(0, 255, 0));
    EXPECT_FALSE(clock.IsSet(led.m_hWnd, CLedCtrl::kFlashTimer)) << "a set colour ends the flash";
}

TEST_F(DecorationsTest, LedStylesAndTitleBandsMatchTheirReference)
{
    // The first LED keeps its default look as the baseline; the others vary the style, or the
    // shadow and text. They are 36 pixels wide at a pitch of 44, so the last ends at 220, inside
    // the 300 pixel host.
    CLedCtrl leds[5];
    const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 0, 255), RGB(0, 120, 255),
                                RGB(255, 160, 0)};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(
            leds[i].SubclassWindow(Static("", SS_LEFT, CRect(8 + i * 44, 6, 44 + i * 44, 42), 10 + i)));
        leds[i].SetColor(colours[i]);
    }
    leds[1].SetStyle(1);
    leds[2].SetStyle(2);
    leds[3].SetStyle(3);
    leds[4].SetShadow(false);
    leds[4].SetText("busy");

    CGradientTitle left, centred;
    ASSERT_TRUE(left.SubclassWindow(Static("General settings", SS_LEFT, CRect(8, 50, 292, 72), 20)));
    ASSERT_TRUE(
        centred.SubclassWindow(Static("Profile", SS_CENTER | SS_CENTERIMAGE, CRect(8, 80, 292, 110), 21)));

    ::RedrawWindow(host.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    testing_gui::PumpPending();
    ExpectMatchesReference(host.m_hWnd, "decorations");
}

TEST_F(DecorationsTest, AShakeEndsWhereItStartedAndAMaximisedWindowStaysPut)
{
    CNudger nudger(&host);
    RECT start;
    host.GetWindowRect(&start);
    nudger.Nudge(7);
    EXPECT_EQ(50u, clock.Period(nudger.GetTimerWindow(), CNudger::kShakeTimer));
    // The shake makes kMoves displaced moves, one per 50 ms tick, with neither axis further than 7
    // from the start. The timer is still set after the loop, because one more tick is needed to
    // put the window back and stop.
    for (int i = 0; i < CNudger::kMoves; ++i) {
        clock.Advance(50);
        RECT r;
        host.GetWindowRect(&r);
        EXPECT_LE(std::abs(r.left - start.left), 7);
        EXPECT_LE(std::abs(r.top - start.top), 7);
        EXPECT_EQ(start.right - start.left, r.right - r.left) << "moved, not sized";
    }
    EXPECT_TRUE(clock.IsSet(nudger.GetTimerWindow(), CNudger::kShakeTimer));
    clock.Advance(50);
    RECT end;
    host.GetWindowRect(&end);
    EXPECT_EQ(start.left, end.left);
    EXPECT_EQ(start.top, end.top);
    EXPECT_FALSE(clock.IsSet(nudger.GetTimerWindow(), CNudger::kShakeTimer));

    nudger.Nudge(0);
    EXPECT_FALSE(clock.IsSet(nudger.GetTimerWindow(), CNudger::kShakeTimer)) << "no amplitude, no shake";
    // A maximised window must refuse the shake altogether, which shows as no timer being started.
    host.ShowWindow(SW_MAXIMIZE);
    nudger.Nudge(7);
    EXPECT_FALSE(clock.IsSet(nudger.GetTimerWindow(), CNudger::kShakeTimer));
    host.ShowWindow(SW_RESTORE);
}

TEST_F(DecorationsTest, TheNoteWindowOpensAtThePointerAndItsCloseBoxDestroysIt)
{
    CMessageViewer viewer;
    ::SetCursorPos(240, 260);
    testing_gui::PumpPending();
    viewer.Show("Message from Anna", "See you at eight at the station, the usual place.");
    ASSERT_NE(nullptr, viewer.m_hWnd);
    ASSERT_TRUE(viewer.IsWindowVisible());
    RECT r;
    viewer.GetWindowRect(&r);
    EXPECT_EQ(240, r.left);
    EXPECT_EQ(260, r.top);
    EXPECT_EQ(CMessageViewer::kWidth, r.right - r.left);
    EXPECT_NE(0, viewer.GetExStyle() & WS_EX_TOPMOST);
    ::SetCursorPos(5, 5);
    // The pointer has just left the window; painting is flushed afterwards so the capture shows it
    // without hovering. The picture is of the whole window, not just its client area.
    viewer.UpdateWindow();
    testing_gui::PumpPending();
    ExpectMatchesReference(viewer.m_hWnd, "message_viewer", false);

    const CRect close = viewer.CloseBox();
    testing_gui::Click(viewer.m_hWnd, close.CenterPoint());
    // The close takes effect while messages are pumped. The viewer object outlives its window: its
    // handle goes back to null, and the next Show creates a new window at the new pointer
    // position.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return viewer.m_hWnd == nullptr; }));

    ::SetCursorPos(300, 300);
    viewer.Show("Again", "created anew");
    ASSERT_NE(nullptr, viewer.m_hWnd);
    viewer.GetWindowRect(&r);
    EXPECT_EQ(300, r.left);
    viewer.DestroyWindow();
    ::SetCursorPos(5, 5);
}

TEST_F(DecorationsTest, TheGroupListKeepsOneSelectedRowAndScrollsByRows)
{
    CGroupListCtrl groups;
    ASSERT_TRUE(groups.Create(CGroupListCtrl::kClassName, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL,
                              CRect(10, 10, 200, 74), &host, 30));
    for (const char* name : {"Family", "Friends", "Work", "Club", "Neighbours", "School"})
        groups.AddItem(name);
    // Values belong to row indexes. With six rows, index 9 does not exist and reads as 0 instead
    // of failing.
    groups.SetValue(2, 77);
    EXPECT_EQ(77u, groups.GetValue(2));
    EXPECT_EQ(0u, groups.GetValue(9));
    groups.UpdateWindow();
    // Aims 5 pixels below the top of row 2. The sum holds only while the list is unscrolled, so
    // the clicks come before the scroll.
    testing_gui::Click(groups.m_hWnd, POINT{40, 2 * CGroupListCtrl::kRowHeight + 5});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return groups.IsSelected(2); }));
    testing_gui::Click(groups.m_hWnd, POINT{40, 1 * CGroupListCtrl::kRowHeight + 5});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return groups.IsSelected(1); }));
    EXPECT_FALSE(groups.IsSelected(2)) << "one row at a time";
    ::SetCursorPos(5, 5);
    groups.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    // The scroll position counts rows, not pixels. The picture is therefore taken at position 1,
    // with row 1 selected.
    EXPECT_EQ(1, groups.GetScrollPos(SB_VERT));
    ::RedrawWindow(host.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    testing_gui::PumpPending();
    ExpectMatchesReference(host.m_hWnd, "group_list");
}

TEST_F(DecorationsTest, AFaderStepsDownByFiveAndDeletesItself)
{
    ASSERT_EQ(0, CFaderWnd::LiveCount());
    // The fader owns itself and is deleted at the end of its fade, so the test must not delete it.
    // The window handle is saved because the pointer is dead after the last tick.
    auto* fader = new CFaderWnd(&host, 1500, 255);
    ASSERT_EQ(1, CFaderWnd::LiveCount());
    const HWND window = fader->m_hWnd;
    ASSERT_NE(nullptr, window);
    EXPECT_NE(0, ::GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(29u, clock.Period(window, CFaderWnd::kFadeTimer));
    // Fifty ticks take off 250 and leave 5. The 51st reaches 0, which destroys the window and the
    // object; from there on only the handle and LiveCount may be used.
    clock.Advance(29 * 50);
    EXPECT_EQ(5, fader->GetAlpha());
    clock.Advance(29);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(0, CFaderWnd::LiveCount()) << "deleted itself";

    // The same fade through the installed function: 51 ticks of 9 ms complete it. The function is
    // global state, so it is cleared at the end for the tests that follow.
    InstallWindowFader();
    FadeOutWindow(host.m_hWnd, 500, 255);
    EXPECT_EQ(1, CFaderWnd::LiveCount());
    clock.Advance(9 * 51);
    EXPECT_EQ(0, CFaderWnd::LiveCount());
    SetWindowFadeFunction(nullptr);
}

} // namespace
