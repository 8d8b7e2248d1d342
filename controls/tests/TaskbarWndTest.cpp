// The tray notices on real windows, their timers on a clock of the test's
// own: the stack of slots, the slide in, the display period (held under the
// cursor), the slide out, keep-in-corner, buttons to the owner, a body click
// that marks the message read and opens the lower text's first link through
// the outside-link check; a capture of a shown notice.
#include "controls/TaskbarWnd.h"
#include "controls/WindowFade.h"
#include "controls/tests/FakeUiTimers.h"
#include "foundation/ExternalLink.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A renderer with one link in the upper right corner of what it draws (the
// lower right for a text drawn at the bottom), that records every link it was
// asked to open.
struct TLinkLog
{
    // Kept outside the renderer because a notice gets its renderers from the factory and the test
    // has no pointer to them. It counts over all of them.
    int opened = 0;
} g_links;

// Hits are tested against the box left by the last real drawing, so before the first paint no
// point hits. That is why the tests that click a link call UpdateWindow first.
class CLinkText : public IHtmlText
{
public:
    void DrawHtml(CDC* pDC, const CString& text, CRect& rect, UINT flags) override
    {
        // A measuring call leaves both the rectangle and the remembered link as they were; only a
        // drawing call says where the link is.
        if (flags & DT_CALCRECT)
            return;
        // The box is 30 by 12. With a rectangle from 10 to 190 both ways, the upper link covers x
        // 160 to 189 and y 10 to 21, the lower one y 178 to 189; the clicks at 185, 15 and 185,
        // 185 fall into them.
        m_link = flags & DT_BOTTOM ? CRect(rect.right - 30, rect.bottom - 12, rect.right, rect.bottom)
                                   : CRect(rect.right - 30, rect.top, rect.right, rect.top + 12);
        ::DrawTextA(pDC->m_hDC, text, text.GetLength(), &rect,
                    (flags & DT_BOTTOM ? DT_BOTTOM | DT_SINGLELINE : 0) | DT_WORDBREAK | DT_NOPREFIX);
    }
    // There is a single link, so its index is 0, and -1 stands for a miss.
    int FindLinkAt(CPoint point) override { return m_link.PtInRect(point) ? 0 : -1; }
    bool SetFont(HFONT) override { return true; }
    // A hit is reported whether or not the link is to be opened; only a call with open set is
    // counted.
    bool HitTestLink(CPoint point, bool open) override
    {
        if (!m_link.PtInRect(point))
            return false;
        if (open)
            ++g_links.opened;
        return true;
    }
    bool OnSetCursor(CPoint point) override { return m_link.PtInRect(point) != FALSE; }

private:
    CRect m_link;
};

std::unique_ptr<IHtmlText> MakeLinkText()
{
    return std::make_unique<CLinkText>();
}

// Counts the three calls a body click makes to the parent, so a test can tell a missing call from
// a repeated one.
class CParentDouble : public ITaskbarWndParent
{
public:
    int marked = 0, updated = 0, newest = 0;
    void MarkLastShownMessageRead() override { ++marked; }
    void UpdateLastShownHistoryEntry() override { ++updated; }
    void ShowNewestHistoryEntry() override { ++newest; }
};

// What the outside-link check let through to the shell.
std::vector<std::string> g_opened;
// Takes the place of the shell, so no test starts a browser. Only links the check has accepted
// arrive here, and true reports them as opened.
bool RecordOpened(const char* link, int)
{
    g_opened.emplace_back(link);
    return true;
}

std::vector<HWND> g_faded;
// Takes the place of the real fade and leaves the window untouched, so the hiding seen after Hide
// is the notice's own doing. A fade in these tests has to last 1500 ms and start opaque.
void RecordFade(HWND window, UINT ms, BYTE alpha)
{
    EXPECT_EQ(1500u, ms);
    EXPECT_EQ(255, alpha);
    g_faded.push_back(window);
}

// The desktop without the taskbar; its bottom right corner is where the stack of notices begins.
RECT WorkArea()
{
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

int Top(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    return r.top;
}

class TaskbarWndTest : public ::testing::Test
{
protected:
    // The doubles go in before a test body makes its first notice. The recorders are shared by the
    // whole file, so they are emptied here, or one test would see another's links and fades.
    void SetUp() override
    {
        SetHtmlTextFactory(&MakeLinkText);
        SetWindowFadeFunction(&RecordFade);
        SetExternalLinkOpener(&RecordOpened);
        CTaskbarWnd::SetClassBackground(nullptr, RGB(232, 244, 246));
        g_faded.clear();
        g_opened.clear();
        g_links = {};
        // Far from the corner where notices stand, since one under the cursor is held and would
        // not leave.
        SetCursorPos(5, 5);
    }
    void TearDown() override
    {
        // The replacements are taken out again so that code run after this fixture does not call
        // into its doubles.
        SetHtmlTextFactory(nullptr);
        SetWindowFadeFunction(nullptr);
        SetExternalLinkOpener(nullptr);
        // Drops the temporary window objects that FromHandle makes; a program does this when its
        // message loop is idle, and no such loop runs here.
        CWnd::DeleteTempMaps();
    }
    // A member, so it is in place before SetUp runs and is destroyed after the notices, which are
    // locals of the test bodies.
    CFakeUiTimers clock;
};

TEST_F(TaskbarWndTest, ShownNoticesStandInSlotsAndANewOneTakesTheFreedSlot)
{
    const RECT work = WorkArea();
    CTaskbarWnd a, b, c, d;
    for (CTaskbarWnd* w : {&a, &b, &c, &d}) {
        ASSERT_TRUE(w->Create(nullptr));
        w->DisableAutoHide();
    }
    a.ShowText("Anna is online");
    b.ShowText("Missed call from Ben");
    c.ShowText("New text message");
    // 21 ticks of 25 ms, 525 ms in all, are enough for a whole slide.
    clock.Advance(25 * 21);
    EXPECT_EQ(0, a.GetSlot());
    EXPECT_EQ(1, b.GetSlot());
    EXPECT_EQ(2, c.GetSlot());
    // The top of slot n is 200 * (n + 1) above the bottom of the work area: 200, 400 and 600 for
    // slots 0, 1 and 2.
    EXPECT_EQ(work.bottom - 200, Top(a.m_hWnd));
    EXPECT_EQ(work.bottom - 400, Top(b.m_hWnd));
    EXPECT_EQ(work.bottom - 600, Top(c.m_hWnd));
    RECT r;
    GetWindowRect(a.m_hWnd, &r);
    EXPECT_EQ(work.right, r.right);
    EXPECT_EQ(200, r.right - r.left);

    // The result tells whether the notice has deleted itself, so after false the object may still
    // be used, as the next lines do.
    EXPECT_FALSE(b.Hide()) << "a long-lived notice lives on";
    EXPECT_FALSE(b.IsWindowVisible());
    EXPECT_EQ(-1, b.GetSlot());
    // Showing three notices made no fade call; hiding b made the only one.
    EXPECT_EQ(std::vector<HWND>{b.m_hWnd}, g_faded);
    d.ShowText("Conference starts");
    // Slots 0 and 2 are still taken, so d fills the gap at 1 instead of going on top at 3.
    EXPECT_EQ(1, d.GetSlot()) << "the lowest free slot";
    clock.Advance(25 * 21);
    EXPECT_EQ(work.bottom - 400, Top(d.m_hWnd));
}

TEST_F(TaskbarWndTest, KeepInCornerTakesASlotButStaysInTheCorner)
{
    const RECT work = WorkArea();
    CTaskbarWnd a, b;
    ASSERT_TRUE(a.Create(nullptr));
    ASSERT_TRUE(b.Create(nullptr));
    // Set before the text is shown, as the place is worked out for that showing.
    b.SetKeepInCorner(true);
    a.ShowText("first");
    b.ShowText("second");
    clock.Advance(25 * 21);
    EXPECT_EQ(1, b.GetSlot());
    EXPECT_EQ(work.bottom - 200, Top(a.m_hWnd));
    // Slot 1 would normally put it 400 above the bottom. It still counts as taken, so the stack
    // goes on above it.
    EXPECT_EQ(work.bottom - 200, Top(b.m_hWnd)) << "one over the other";
}

TEST_F(TaskbarWndTest, ItSlidesInStaysFiveAndAHalfSecondsAndSlidesOut)
{
    const RECT work = WorkArea();
    CTaskbarWnd w;
    ASSERT_TRUE(w.Create(nullptr));
    w.ShowText("Missed call from Anna");
    // The start is measured from the whole screen's height and not the work area's, so the notice
    // comes up from behind a taskbar at the bottom.
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), Top(w.m_hWnd)) << "starts just below the screen";
    EXPECT_EQ(25u, clock.Period(w.m_hWnd, CTaskbarWnd::kSlideIn));
    std::vector<int> alphas;
    // Steps one tick at a time to record the opacity after each. The limit of 30 ends the loop if
    // the timer were left running.
    while (clock.IsSet(w.m_hWnd, CTaskbarWnd::kSlideIn)) {
        clock.Advance(25);
        alphas.push_back(w.GetAlpha());
        ASSERT_LT(alphas.size(), 30u);
    }
    EXPECT_GE(alphas.size(), 20u);
    EXPECT_LE(alphas.size(), 21u);
    // Equal neighbours count as sorted, so the opacity may pause between ticks but must not fall.
    EXPECT_TRUE(std::is_sorted(alphas.begin(), alphas.end())) << "fading in as it rises";
    EXPECT_EQ(255, alphas.back());
    EXPECT_EQ(work.bottom - 200, Top(w.m_hWnd));

    // Taken while the notice stands still, since it is gone by the end of the test. The comparison
    // waits until then so that a differing picture does not cut the timing checks short. The
    // test's clock does not move during the capture.
    const std::string capture = testing_gui::CaptureWindow(w.m_hWnd, "taskbar_wnd");

    // The display time is counted in ticks of 500 ms: after ten, 5000 ms, it still stands, and the
    // eleventh, at 5500 ms, starts the slide out.
    EXPECT_EQ(500u, clock.Period(w.m_hWnd, CTaskbarWnd::kDisplay));
    clock.Advance(500 * 10);
    EXPECT_FALSE(clock.IsSet(w.m_hWnd, CTaskbarWnd::kSlideOut)) << "ten ticks: still displayed";
    clock.Advance(500);
    EXPECT_TRUE(clock.IsSet(w.m_hWnd, CTaskbarWnd::kSlideOut)) << "the eleventh tick";
    // The slide out needs no more than the 21 ticks of the slide in; at its end the slot is free
    // and the timer stopped.
    clock.Advance(25 * 21);
    EXPECT_FALSE(w.IsWindowVisible());
    EXPECT_EQ(-1, w.GetSlot());
    EXPECT_FALSE(clock.IsSet(w.m_hWnd, CTaskbarWnd::kSlideOut));

    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/taskbar_wnd.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

TEST_F(TaskbarWndTest, TheCursorHoldsItAndStopsItLeaving)
{
    CTaskbarWnd w;
    ASSERT_TRUE(w.Create(nullptr));
    w.ShowText("Hold me");
    clock.Advance(25 * 21);
    RECT r;
    GetWindowRect(w.m_hWnd, &r);
    SetCursorPos(r.left + 20, r.top + 20);
    // 30 ticks make 15 seconds, well beyond the 5.5 of an undisturbed notice.
    clock.Advance(500 * 30);
    EXPECT_FALSE(clock.IsSet(w.m_hWnd, CTaskbarWnd::kSlideOut)) << "held under the cursor";
    SetCursorPos(5, 5);
    // One tick after the cursor has left is enough, so the time spent under it has counted and the
    // notice does not get a fresh period.
    clock.Advance(500);
    ASSERT_TRUE(clock.IsSet(w.m_hWnd, CTaskbarWnd::kSlideOut));
    clock.Advance(25 * 5);
    const int leaving = Top(w.m_hWnd);
    // Screen coordinates grow downwards, so a larger top means it has begun to sink.
    EXPECT_GT(leaving, r.top);
    // Read again because the window has moved since the first rectangle; a point taken from the
    // old one could lie above it.
    GetWindowRect(w.m_hWnd, &r);
    SetCursorPos(r.left + 20, r.top + 20); // caught while leaving
    clock.Advance(25 * 10);
    // Ten ticks under the cursor neither lower it further nor bring it back up.
    EXPECT_EQ(leaving, Top(w.m_hWnd));
    EXPECT_EQ(255, w.GetAlpha()) << "opaque while held";
    SetCursorPos(5, 5);
    // The slide goes on from where it was caught, and 30 ticks are more than a full one takes.
    clock.Advance(25 * 30);
    EXPECT_FALSE(w.IsWindowVisible());
}

// A link clicked opens just that link and keeps the notice.
TEST_F(TaskbarWndTest, ALinkClickOnlyOpensTheLink)
{
    CParentDouble parent;
    CTaskbarWnd w;
    ASSERT_TRUE(w.Create(nullptr));
    w.SetParentServices(&parent);
    w.DisableAutoHide();
    w.Show("Text message from Anna", "see http://example.org/x");
    clock.Advance(25 * 21);
    // Paints now, so that both renderers know where their links are before the clicks.
    w.UpdateWindow();
    for (const LPARAM link : {MAKELPARAM(200 - 10 - 5, 10 + 5), MAKELPARAM(200 - 10 - 5, 200 - 10 - 5)})
        w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, link);
    EXPECT_EQ(2, g_links.opened) << "the upper text's link, then the lower's";
    EXPECT_TRUE(w.IsWindowVisible());
    EXPECT_EQ(0, parent.marked);
    // The clicked links were opened by the renderers, which only count them; the notice itself
    // sent nothing through the outside-link check.
    EXPECT_TRUE(g_opened.empty());
}

// A click on the body (either button) hides the notice, marks its message
// read, tells the next, and opens the first link of the lower text, through
// the outside-link check, unless a link of that text was clicked already.
TEST_F(TaskbarWndTest, ABodyClickMarksReadAndOpensTheLowerTextsFirstLink)
{
    // One address is quoted and one is not. Wherever a link opens by a body click it must be the
    // first, and not both.
    constexpr const char* kTwoLinks = "Read it <a href=\"http://example.org/a\">here</a> or "
                                      "<a href=https://example.org/b>there</a>";
    // Says on which text a link is clicked before the body is: on none, on the one still showing,
    // or on one that another text has since replaced.
    enum class Clicked
    {
        None,
        ThisText,
        EarlierText
    };
    const struct
    {
        const char* what;
        const char* lower;
        Clicked linkClicked;
        UINT button;
        // What must get past the check; empty where nothing may open, as for the link to a
        // program, which the check refuses.
        std::vector<std::string> opened;
    } rows[] = {
        {"the left button", kTwoLinks, Clicked::None, WM_LBUTTONDOWN, {"http://example.org/a"}},
        {"the right button", kTwoLinks, Clicked::None, WM_RBUTTONDOWN, {"http://example.org/a"}},
        {"a link of the text clicked before", kTwoLinks, Clicked::ThisText, WM_LBUTTONDOWN, {}},
        {"a link of an earlier text clicked",
         kTwoLinks,
         Clicked::EarlierText,
         WM_LBUTTONDOWN,
         {"http://example.org/a"}},
        {"a text without links", "You have 2 missed calls", Clicked::None, WM_LBUTTONDOWN, {}},
        {"a link to a program",
         "<a href=\"file:///C:/windows/notepad.exe\">notes</a>",
         Clicked::None,
         WM_RBUTTONDOWN,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        g_opened.clear();
        // A new parent and a new notice for each row, so counts and clicked links do not carry
        // over.
        CParentDouble parent;
        CTaskbarWnd w;
        ASSERT_TRUE(w.Create(nullptr));
        w.SetParentServices(&parent);
        w.DisableAutoHide();
        w.Show("Text message from Anna", row.lower);
        clock.Advance(25 * 21);
        w.UpdateWindow();
        if (row.linkClicked != Clicked::None)
            w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200 - 10 - 5, 200 - 10 - 5));
        // A new text forgets the earlier click, so the body click opens its first link again.
        if (row.linkClicked == Clicked::EarlierText)
            w.Show("Another message from Anna", row.lower);
        // The point 60, 100 lies left of both link boxes, which begin at x 160, so it counts as
        // the body.
        w.SendMessage(row.button, row.button == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON,
                      MAKELPARAM(60, 100));
        EXPECT_FALSE(w.IsWindowVisible());
        EXPECT_EQ(row.opened, g_opened);
        // The message is marked read once in every row, also where no link opens.
        EXPECT_EQ(1, parent.marked);
        EXPECT_EQ(1, parent.updated);
        EXPECT_EQ(1, parent.newest);
    }
}

struct TButtonReport
{
    // Filled while the owner handles the message: lParam only points to the button, so its fields
    // are copied out and the pointer is not kept.
    WPARAM identifier = 0;
    CString data;
    int value = 0;
    int count = 0;
} g_button;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 9) {
        const auto* button = reinterpret_cast<const CTaskbarWnd::TButton*>(lParam);
        g_button.identifier = wParam;
        g_button.data = button->data;
        g_button.value = button->value;
        ++g_button.count;
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(TaskbarWndTest, ButtonsReportToTheOwnerAndAFourthIsRefused)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = &OwnerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TaskbarOwner";
    RegisterClassA(&wc);
    // A message-only window: it is not shown and exists just to receive the report.
    const HWND owner =
        CreateWindowA("TaskbarOwner", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    g_button = {};

    CTaskbarWnd::TButton buttons[4];
    strcpy(buttons[0].caption, "A");
    buttons[0].identifier = 7;
    buttons[0].value = 1234;
    buttons[0].data = "Anna";
    strcpy(buttons[1].caption, "H");
    buttons[1].identifier = 8;

    CTaskbarWnd::TNewPopup four;
    // One more than the three allowed. The array really holds four, so only the count is at odds
    // with the rules.
    four.buttonCount = 4;
    four.buttons = buttons;
    four.text = "Call";
    // Counts this process's USER objects; a window made before the refusal and not ended would
    // raise the number.
    const int windowsBefore = static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
    // The inner handler checks the wording and throws on, so that the macro outside can check the
    // type.
    EXPECT_THROW(
        {
            try {
                CTaskbarWnd::ShowNew(four);
            } catch (const char* text) {
                EXPECT_STREQ("Too many buttons requested", text);
                throw;
            }
        },
        const char*);
    EXPECT_EQ(windowsBefore, static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)))
        << "no window left behind";

    CTaskbarWnd w;
    // Only the first two of the four are handed over, and before Create, so the window is made
    // with its buttons known.
    w.SetButtons(2, buttons);
    w.SetOwner(owner, WM_APP + 9);
    ASSERT_TRUE(w.Create(nullptr));
    w.ShowText("Incoming call from Anna");
    clock.Advance(25 * 21);
    const HWND answer = GetDlgItem(w.m_hWnd, CTaskbarWnd::kFirstButtonId);
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ("A", testing_gui::WindowText(answer));
    RECT br;
    GetWindowRect(answer, &br);
    RECT wr;
    GetWindowRect(w.m_hWnd, &wr);
    // The row is 70 wide in a window of 200, so it runs from 65 to 135.
    EXPECT_EQ(wr.left + 100 - 35, br.left) << "the row of two centred";
    EXPECT_EQ(wr.bottom - 10, br.bottom);
    // The click is handled before SendMessageA returns, and so is the notice's report to its
    // owner: the count is read without pumping.
    SendMessageA(answer, BM_CLICK, 0, 0);
    EXPECT_EQ(1, g_button.count);
    EXPECT_EQ(7u, g_button.identifier);
    EXPECT_EQ(1234, g_button.value);
    EXPECT_EQ("Anna", std::string(g_button.data));
    EXPECT_TRUE(w.IsWindowVisible()) << "the owner decides";
    DestroyWindow(owner);
}

// Keeps the reports in order of arrival: 0 for the body, 1 for the close box.
std::vector<WPARAM> g_v2;
LRESULT CALLBACK V2OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 10) {
        g_v2.push_back(wParam);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(TaskbarWndTest, TheSecondKindTakesNoSlotAndReportsBodyAndCloseBox)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = &V2OwnerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TaskbarV2Owner";
    RegisterClassA(&wc);
    const HWND owner =
        CreateWindowA("TaskbarV2Owner", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    g_v2.clear();
    const RECT work = WorkArea();

    // An ordinary notice fills slot 0, so one that joined the stack would stand 400 above the
    // bottom and not 200.
    CTaskbarWnd first;
    ASSERT_TRUE(first.Create(nullptr));
    first.DisableAutoHide();
    first.ShowText("holds slot 0");
    CTaskbarWndV2::SetClassBackground(nullptr, RGB(255, 247, 226)); // a look of its own
    CTaskbarWndV2 w;
    ASSERT_TRUE(w.Create(nullptr, owner, WM_APP + 10));
    w.DisableAutoHide();
    w.SetCenterText(true);
    w.SetCloseBox(true);
    w.ShowText("You have logged in to Brivora on another computer. Click here to log in again.");
    clock.Advance(25 * 21);
    EXPECT_EQ(-1, w.GetSlot());
    EXPECT_EQ(work.bottom - 200, Top(w.m_hWnd)) << "in the corner whatever the stack holds";
    w.UpdateWindow();
    const std::string capture = testing_gui::CaptureWindow(w.m_hWnd, "taskbar_wnd_v2");

    // Press and release both arrive at the same point, and the report is made while the notice
    // stays up.
    w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 120));
    w.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(60, 120));
    EXPECT_EQ(std::vector<WPARAM>{0}, g_v2) << "the body";
    EXPECT_TRUE(w.IsWindowVisible());

    // Seven pixels in from the margin of ten on both sides: the point 183, 17.
    const LPARAM box = MAKELPARAM(200 - 10 - 7, 10 + 7);
    // The pointer moves over the box before it is pressed, as a real one would.
    w.SendMessage(WM_MOUSEMOVE, 0, box);
    w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, box);
    w.SendMessage(WM_LBUTTONUP, 0, box);
    // The earlier body click is still in the list; the close box adds a single report and no
    // second 0.
    EXPECT_EQ((std::vector<WPARAM>{0, 1}), g_v2) << "the close box, after hiding";
    EXPECT_FALSE(w.IsWindowVisible());
    EXPECT_FALSE(w.Hide()) << "never deletes itself";
    DestroyWindow(owner);

    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/taskbar_wnd_v2.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

TEST_F(TaskbarWndTest, ASelfDeletingNoticeEndsItselfWhenItLeaves)
{
    CTaskbarWnd::TNewPopup popup;
    popup.text = "Ben is online";
    // The test keeps no pointer to this notice, which owns itself, and has to find its window
    // among those of the thread.
    CTaskbarWnd::ShowNew(popup);
    HWND shown = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            // A visible window that does not take activation is taken for the notice. Returning
            // FALSE ends the enumeration, so a later match cannot replace the first.
            if (IsWindowVisible(h) && (GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    ASSERT_NE(nullptr, shown);
    // A whole life in one step: 525 ms in, 5500 ms displayed and 525 ms out, 6550 ms in all.
    // Afterwards only the window handle may be asked about.
    clock.Advance(25 * 21 + 500 * 11 + 25 * 21);
    EXPECT_FALSE(IsWindow(shown)) << "destroyed and deleted";
}

} // namespace
