// The balloon on real windows with its timers on a clock of the test's own:
// its place by the tray corner kept on the screen, the fade in and out in
// steps (and without fading when the system has it off), a real click on a
// link that keeps it open and one elsewhere that closes it and notifies the
// parent once, one key press closing two balloons and removing the hook,
// and a capture of the shown balloon.
#include "controls/BalloonHelp.h"
#include "controls/tests/FakeUiTimers.h"
#include "foundation/ExternalLink.h"
#include "framework/Dc.h"
#include "testing/gui/GuiHarness.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Filled by RecordOpen, which has to be a plain function and so cannot keep its record in the
// fixture. SetUp empties it, because it outlives each test.
std::vector<std::string> g_opened;
// Stands in for the real opener while a test runs, so a clicked link leaves its address in
// g_opened and no browser starts.
bool RecordOpen(const char* link, int)
{
    g_opened.push_back(link);
    return true;
}
// Answers for the system's fade setting. With it a balloon goes through the 25 ms steps that the
// fading test counts.
bool FadeOn()
{
    return true;
}
// The fixture's usual answer: the first 25 ms tick takes a balloon straight to alpha 255, and the
// first tick after a close removes it.
bool FadeOff()
{
    return false;
}

// Launch hands this message to the balloon together with the parent, and CParent counts its
// arrivals.
constexpr UINT kNotify = WM_APP + 1;

// The window that the balloons notify. It counts kNotify and keeps the last wParam, then passes
// the message on to CWnd, so counting changes nothing in its handling.
class CParent : public CWnd
{
public:
    int notified = 0;
    WPARAM lastWParam = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kNotify) {
            ++notified;
            lastWParam = wParam;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

const char kContent[] = "Version 5.2 of Brivora is ready.<BR>See what changed: "
                        "<A HREF=http://www.example.com/changes>change log</A>";

class BalloonHelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_opened.clear();
        SetExternalLinkOpener(&RecordOpen);
        // Installed before any launch, so that one Advance(25) is enough to show or remove a
        // balloon. The fading test puts FadeOn in its place for itself.
        CBalloonHelp::SetFadeQuery(&FadeOff);
        ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW)), "Parent",
                                    WS_POPUP | WS_VISIBLE, 20, 20, 120, 60, nullptr, nullptr));
        ::SetCursorPos(1, 1);
        RECT desk;
        ::GetWindowRect(::GetDesktopWindow(), &desk);
        // Kept for the placement test, which works out its anchor and its limits from the real
        // screen and so does not depend on one resolution.
        desktop = desk;
    }
    void TearDown() override
    {
        // A test may already have closed some of these balloons, hence the IsWindow check. The
        // rest go before their parent is destroyed.
        for (HWND w : launched)
            if (::IsWindow(w))
                ::DestroyWindow(w);
        parent.DestroyWindow();
        // The query and the opener are global. Both are reset here, so that a later test does not
        // run with this fixture's functions.
        CBalloonHelp::SetFadeQuery(nullptr);
        SetExternalLinkOpener(nullptr);
        CWnd::DeleteTempMaps();
    }
    // Launches a balloon with this fixture's parent and kNotify, remembers its window for TearDown
    // and handles the messages already waiting. The result may be null, so callers assert on it
    // before they use it. A timeout of 0 is the default.
    HWND Launch(unsigned options, CPoint anchor, const char* content = kContent, unsigned timeout = 0)
    {
        const HWND w = CBalloonHelp::LaunchBalloon("New version available", content, anchor, IDI_INFORMATION,
                                                   options, &parent, "", timeout, kNotify);
        if (w != nullptr)
            launched.push_back(w);
        testing_gui::PumpPending();
        return w;
    }
    // Finds the object behind a balloon's window in the permanent map. A balloon may delete itself
    // on closing, so use the pointer only while IsWindow still holds for the handle.
    static CBalloonHelp* Of(HWND w) { return static_cast<CBalloonHelp*>(CWnd::FromHandlePermanent(w)); }
    // A member, so it is in place before SetUp and before the first balloon sets a timer. Time
    // then moves only through Advance.
    CFakeUiTimers clock;
    CParent parent;
    CRect desktop;
    std::vector<HWND> launched;
};

TEST_F(BalloonHelpTest, ByTheTrayItStandsAboveTheAnchorOnTheScreen)
{
    // Ten pixels inside the bottom right corner, too near the edges for a balloon centred on its
    // tip. The box has to move left while the tip stays on the anchor.
    const CPoint anchor(desktop.right - 10, desktop.bottom - 10);
    const HWND w = Launch(0x00A1, anchor);
    ASSERT_NE(nullptr, w);
    CBalloonHelp* b = Of(w);
    ASSERT_NE(nullptr, b);
    // Quadrant 2 is the lower right quarter of the screen, where the box stands above its anchor,
    // as the cases in BalloonShapeTest show.
    EXPECT_EQ(2, b->GetShape().quadrant);
    EXPECT_NE(0u, b->GetOptions() & CBalloonHelp::kDeleteThisOnClose);
    EXPECT_NE(0, ::GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT r;
    ::GetWindowRect(w, &r);
    EXPECT_GE(r.left, desktop.left);
    EXPECT_LE(r.right, desktop.right);
    EXPECT_LE(r.bottom, desktop.bottom);
    // the tip touches the anchor
    EXPECT_EQ(anchor.x, r.left + b->GetShape().stem[1].x);
    // stem[1] is the tip in window coordinates, so the window's origin plus the tip gives the
    // anchor on the screen.
    EXPECT_EQ(anchor.y, r.top + b->GetShape().stem[1].y);
    // the content wraps at half the screen's width
    EXPECT_LE(r.right - r.left, desktop.Width() / 2 + 16 + 2);

    // a long content wraps at half the screen
    const std::string longText(400, 'w');
    // The short word gives a place to break before 400 letters without a space, so the test covers
    // a run that is itself wider than the limit.
    const HWND wide = Launch(0x00A1, CPoint(100, 100), (std::string("word ") + longText).c_str());
    ASSERT_NE(nullptr, wide);
    ::GetWindowRect(wide, &r);
    // The width less its half rounds the half up: a screen 1025 wide gives 513 here, where a plain
    // division gives 512. The 16 matches the 8 pixels that BalloonShapeTest shows on each side of
    // the client area.
    EXPECT_LE(r.right - r.left, desktop.Width() - desktop.Width() / 2 + 16 + 2);
    EXPECT_GT(r.bottom - r.top, 100) << "several lines";
}

TEST_F(BalloonHelpTest, ShownBalloonLooksAsTheReference)
{
    const HWND w = Launch(0x00A1 | CBalloonHelp::kShowInnerShadow, CPoint(300, 100));
    ASSERT_NE(nullptr, w);
    // Fading is off, so this single tick brings the balloon to full alpha. A capture taken earlier
    // would show it half transparent or not at all.
    clock.Advance(25);
    EXPECT_EQ(255, Of(w)->GetAlpha());
    ::RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(w, "balloon_help");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/balloon_help.png", 3.0);
    // Checked before the pixel count, which means nothing when the comparison did not run.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // outside the outline the balloon is see-through, not black
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(w, &key, &alpha, &flags));
    EXPECT_NE(0u, flags & LWA_COLORKEY);
    EXPECT_EQ(255, alpha);
    RECT r;
    ::GetWindowRect(w, &r);
    // The window DC starts at the window's own top left corner, frame included. The screen
    // rectangle is therefore turned into a size, and the last pixel lies at width - 1 and height -
    // 1.
    const HDC dc = ::GetWindowDC(w);
    for (const POINT corner : {POINT{0, 0}, POINT{r.right - r.left - 1, r.bottom - r.top - 1}})
        EXPECT_EQ(key, ::GetPixel(dc, corner.x, corner.y)) << corner.x << "," << corner.y;
    ::ReleaseDC(w, dc);
}

TEST_F(BalloonHelpTest, FadesInStepsThenTimesOutAndFadesAway)
{
    CBalloonHelp::SetFadeQuery(&FadeOn);
    const HWND w = Launch(0, CPoint(300, 300), kContent, 1000);
    ASSERT_NE(nullptr, w);
    CBalloonHelp* b = Of(w);
    EXPECT_EQ(5, b->GetAlpha());
    EXPECT_EQ(25u, clock.Period(w, CBalloonHelp::kFadeInTimer));
    // The alpha starts at 5 and gains 25 a tick: 30 after the first and 5 + 250 = 255 after the
    // tenth.
    for (int step = 1; step <= 10; ++step) {
        clock.Advance(25);
        EXPECT_EQ(5 + 25 * step, b->GetAlpha()) << step;
    }
    // Full alpha is reached, but the fade-in is still running. The next tick finds nothing left to
    // add, stops the fade-in timer and starts the timeout, so the 1000 ms count from there.
    EXPECT_FALSE(clock.IsSet(w, CBalloonHelp::kTimeoutTimer));
    clock.Advance(25);
    EXPECT_EQ(255, b->GetAlpha());
    EXPECT_FALSE(clock.IsSet(w, CBalloonHelp::kFadeInTimer));
    EXPECT_EQ(1000u, clock.Period(w, CBalloonHelp::kTimeoutTimer));
    clock.Advance(1000);
    // The timeout itself takes the first step out, from 255 to 250, without waiting for another 25
    // ms.
    EXPECT_EQ(250, b->GetAlpha());
    for (int step = 1; step <= 10; ++step) {
        clock.Advance(25);
        // An assertion, because b must not be read once the window is gone. After the tenth step
        // the alpha is 250 - 250 = 0 and the window still exists; the tick after that destroys it.
        ASSERT_TRUE(::IsWindow(w)) << step;
        EXPECT_EQ(250 - 25 * step, b->GetAlpha());
    }
    clock.Advance(25);
    EXPECT_FALSE(::IsWindow(w));

    // fading off in the system: full at the first step, gone at the first step out
    CBalloonHelp::SetFadeQuery(&FadeOff);
    const HWND plain = Launch(0, CPoint(300, 300));
    clock.Advance(25);
    EXPECT_EQ(255, Of(plain)->GetAlpha());
    ::SendMessageA(plain, WM_CLOSE, 0, 0);
    // WM_CLOSE starts the way out but does not destroy the window at once, even with fading off.
    // That takes the next tick.
    ASSERT_TRUE(::IsWindow(plain));
    clock.Advance(25);
    EXPECT_FALSE(::IsWindow(plain));
}

TEST_F(BalloonHelpTest, ALinkClickKeepsItAndAClickElsewhereClosesAndNotifiesOnce)
{
    const HWND w = Launch(0x00A1, CPoint(300, 100));
    ASSERT_NE(nullptr, w);
    clock.Advance(25);
    CBalloonHelp* b = Of(w);
    CRect link;
    // The place of the link depends on the fonts, so it is taken from the renderer's laid-out
    // parts. If several parts match, the last one is clicked.
    for (const THtmlPart& p : b->GetContentRenderer().GetParts())
        if (p.link && p.visible)
            link = p.rect;
    ASSERT_FALSE(link.IsRectEmpty());
    testing_gui::Click(w, link.CenterPoint());
    // The click is real input and arrives through the message queue, so the test pumps until the
    // opener has run, for three seconds at most.
    ASSERT_TRUE(testing_gui::PumpUntil([] { return !g_opened.empty(); }, 3000));
    EXPECT_EQ((std::vector<std::string>{"http://www.example.com/changes"}), g_opened);
    // Had the click started a close, this tick would finish it. Without the tick a balloon about
    // to close would still pass the next check.
    clock.Advance(25);
    EXPECT_TRUE(::IsWindow(w)) << "a link keeps the balloon";
    EXPECT_EQ(0, parent.notified);

    CRect client;
    ::GetClientRect(w, &client);
    // Two pixels inside the bottom left corner of the client area, away from the link.
    testing_gui::Click(w, CPoint(client.left + 2, client.bottom - 2));
    ASSERT_TRUE(testing_gui::PumpUntil([this] { return parent.notified > 0; }, 3000));
    clock.Advance(25);
    testing_gui::PumpPending();
    EXPECT_FALSE(::IsWindow(w));
    EXPECT_EQ(1, parent.notified);
    // The notification carries the mouse message that closed the balloon. The count is read after
    // the pump, so a second notification still in the queue would show.
    EXPECT_EQ(static_cast<WPARAM>(WM_LBUTTONUP), parent.lastWParam);
}

TEST_F(BalloonHelpTest, TheCloseButtonClosesWithoutNotifyingAndMovingAwayClosesToo)
{
    const HWND w = Launch(0x00A1, CPoint(300, 100));
    ASSERT_NE(nullptr, w);
    clock.Advance(25);
    const CRect close = Of(w)->GetCloseRect();
    ASSERT_FALSE(close.IsRectEmpty());
    testing_gui::Click(w, close.CenterPoint());
    // The window cannot go while the test's clock stands still, so the started fade-out timer is
    // the sign that the click has arrived.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return clock.IsSet(w, CBalloonHelp::kFadeOutTimer); }, 3000));
    clock.Advance(25);
    testing_gui::PumpPending();
    EXPECT_FALSE(::IsWindow(w));
    EXPECT_EQ(0, parent.notified);

    // closing on mouse movement: within the tolerance it stays
    ::SetCursorPos(200, 200);
    // The cursor is placed before the launch so that the moves are known. The first goes 3 across
    // and 4 down, a distance of exactly 5 and still within the tolerance; the second ends 12
    // pixels to the right.
    const HWND moving = Launch(CBalloonHelp::kCloseOnMouseMove, CPoint(150, 150));
    ASSERT_NE(nullptr, moving);
    Of(moving)->SetMouseMoveTolerance(5);
    clock.Advance(25);
    ::SetCursorPos(203, 204);
    clock.Advance(100);
    EXPECT_TRUE(::IsWindow(moving));
    EXPECT_TRUE(clock.IsSet(moving, CBalloonHelp::kMouseTimer));
    ::SetCursorPos(212, 200);
    // The first advance lets the mouse timer notice the move, and the second gives the fade-out
    // its closing tick.
    clock.Advance(100);
    clock.Advance(25);
    testing_gui::PumpPending();
    EXPECT_FALSE(::IsWindow(moving));
}

TEST_F(BalloonHelpTest, IconsFromBitmapsAndListsAndAnEmptyIndex)
{
    const HWND w = Launch(0x00A1, CPoint(300, 100));
    ASSERT_NE(nullptr, w);
    CBalloonHelp* b = Of(w);
    RECT before;
    ::GetWindowRect(w, &before);
    CWindowDC screen(nullptr);
    // Made compatible with the screen, because a bitmap made for a fresh memory DC would have only
    // two colours.
    const HBITMAP big = ::CreateCompatibleBitmap(screen.m_hDC, 32, 32);
    b->SetIconFromBitmap(big, RGB(255, 0, 255));
    RECT wider;
    ::GetWindowRect(w, &wider);
    EXPECT_GT(wider.bottom - wider.top, before.bottom - before.top) << "a taller icon, a taller title";
    CImageList list;
    list.m_hImageList = ::ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 0);
    const HBITMAP small = ::CreateCompatibleBitmap(screen.m_hDC, 16, 16);
    ::ImageList_AddMasked(list.m_hImageList, small, RGB(255, 0, 255));
    b->SetIconFromImageList(&list, 0);
    RECT again;
    ::GetWindowRect(w, &again);
    // A 16-pixel icon brings the title back to the height it had at launch, so the height follows
    // the current icon and does not only grow.
    EXPECT_EQ(before.bottom - before.top, again.bottom - again.top);
    // The list holds one image, so index 5 names none. The balloon then has no icon and gets
    // narrower by the room it took.
    b->SetIconFromImageList(&list, 5);
    RECT none;
    ::GetWindowRect(w, &none);
    EXPECT_LT(none.right - none.left, again.right - again.left);
    ::DeleteObject(big);
    ::DeleteObject(small);
}

TEST_F(BalloonHelpTest, OneKeyClosesEveryKeyBalloonAndTheHookGoes)
{
    // The key press goes to the window in front, so without this it could end up in another
    // program.
    ASSERT_TRUE(testing_gui::BringToFront(parent.m_hWnd));
    const HWND first = Launch(CBalloonHelp::kCloseOnKeyDown, CPoint(200, 200));
    const HWND second = Launch(CBalloonHelp::kCloseOnKeyDown, CPoint(500, 400));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(2u, CBalloonHelp::KeyCloseCount());
    EXPECT_TRUE(CBalloonHelp::KeyHookInstalled());
    testing_gui::PressKey(VK_SHIFT);
    // The count falls to 0 once both balloons have seen the one key. Their windows stay until the
    // tick below.
    ASSERT_TRUE(testing_gui::PumpUntil([] { return CBalloonHelp::KeyCloseCount() == 0; }, 3000));
    testing_gui::PumpPending();
    clock.Advance(25);
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_FALSE(::IsWindow(second));
    EXPECT_FALSE(CBalloonHelp::KeyHookInstalled());
}

} // namespace
