// The image controls on real windows: the picture stretched and grey while
// disabled, the click that reaches the parent as a command, the hand cursor,
// the captured parent background, a failed load; captures of both controls.
#include "controls/GdiImage.h"
#include "controls/GdiImageCtrl.h"
#include "controls/tests/ControlsTestRes.h"
#include "framework/Dc.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Fixture(const char* name)
{
    return testing_support::WindowsPath(
        testing_support::SourcePath(std::string("controls/tests/fixtures/") + name));
}

constexpr UINT kImageId = 77;
constexpr COLORREF kParentColour = RGB(40, 170, 90);

// Parent for the controls under test. It keeps the raw parameters of the commands its children
// send and paints one known colour, so a test can tell the parent's background from anything a
// control draws.
class CHostWnd : public CWnd
{
public:
    std::vector<std::pair<WPARAM, LPARAM>> m_commands;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        m_commands.emplace_back(wParam, lParam);
        // TRUE marks the command as handled, so it goes no further than this record.
        return TRUE;
    }
    afx_msg BOOL OnEraseBkgnd(CDC* pDC)
    {
        CRect r;
        GetClientRect(&r);
        pDC->FillSolidRect(&r, kParentColour);
        // The host's window class is registered without a brush, so this fill is its whole
        // background; TRUE tells Windows that erasing is done.
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHostWnd, CWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

COLORREF PixelOf(HWND window, int x, int y)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    testing_gui::PumpPending();
    // The DC covers the client area, so x and y count from inside the control's border, not from
    // its window corner.
    const HDC dc = ::GetDC(window);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return c;
}

bool IsGrey(COLORREF c)
{
    // Neighbouring channels may differ by 2 to absorb rounding. Black and white also pass, so a
    // caller that needs a real grey tone must rule them out itself.
    return abs(GetRValue(c) - GetGValue(c)) <= 2 && abs(GetGValue(c) - GetBValue(c)) <= 2;
}

void ExpectMatchesReference(const std::string& capture, const char* reference)
{
    // A failed ASSERT returns from this helper only; the test that called it carries on with its
    // next line.
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, std::string("controls/tests/references/") + reference, 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

class GdiImageCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW)), "Pictures",
                                  WS_POPUP | WS_VISIBLE, 120, 120, 260, 120, nullptr, nullptr));
        host.UpdateWindow();
        ASSERT_TRUE(image.Create(CGdiImageCtrl::kClassName, "", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                 CRect(10, 10, 130, 70), &host, kImageId));
        ASSERT_TRUE(image.LoadFromFile(Fixture("photo.png").c_str()));
        testing_gui::PumpPending();
    }
    void TearDown() override
    {
        // Destroying the host destroys the image control's window with it, while both C++ objects
        // are still alive.
        host.DestroyWindow();
        CWnd::DeleteTempMaps();
    }
    CHostWnd host;
    CGdiImageCtrl image;
};

TEST_F(GdiImageCtrlTest, TheStretchedPictureTurnsGreyWhileDisabled)
{
    // photo.png is red on the left and blue on the right, stretched inside the edge
    EXPECT_EQ(RGB(255, 0, 0), PixelOf(image.m_hWnd, 20, 30));
    // The control is 120 wide and red meets blue near its middle, so x = 20 and x = 100 lie well
    // inside the two halves.
    EXPECT_EQ(RGB(0, 0, 255), PixelOf(image.m_hWnd, 100, 30));
    const std::string colour = testing_gui::CaptureClient(host.m_hWnd, "image_ctrl");

    image.EnableImage(false);
    EXPECT_FALSE(image.IsWindowEnabled());
    EXPECT_EQ(0, image.EnableImage(false)) << "already disabled";
    const COLORREF grey = PixelOf(image.m_hWnd, 20, 30);
    // Black would pass IsGrey, so it is excluded: an area left black must not count as a grey
    // picture.
    EXPECT_TRUE(IsGrey(grey) && grey != RGB(0, 0, 0)) << std::hex << grey;
    const std::string disabled = testing_gui::CaptureClient(host.m_hWnd, "image_ctrl_disabled");

    image.EnableImage(true);
    EXPECT_EQ(RGB(255, 0, 0), PixelOf(image.m_hWnd, 20, 30)) << "colour again";
    // Both captures were taken earlier, each in its own state, so the control being enabled again
    // does not affect them.
    ExpectMatchesReference(colour, "image_ctrl.png");
    ExpectMatchesReference(disabled, "image_ctrl_disabled.png");
}

TEST_F(GdiImageCtrlTest, AClickReachesTheParentAsACommandWithoutAHandle)
{
    testing_gui::Click(image.m_hWnd, CPoint(30, 20));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !host.m_commands.empty(); }));
    ASSERT_EQ(1u, host.m_commands.size());
    // The low word is the control's id and the high word a notification code of 0, so the whole
    // value is simply 77.
    EXPECT_EQ(MAKEWPARAM(kImageId, 0), host.m_commands[0].first);
    // A standard control puts its window handle here. This one sends zero, so a parent can
    // recognise it by id only.
    EXPECT_EQ(0, host.m_commands[0].second);

    // Fails only if the message was handled and the hand is showing; either one alone is accepted
    // before SetHandCursor.
    EXPECT_FALSE(image.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(image.m_hWnd),
                                   MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)) &&
                 GetCursor() == LoadCursor(nullptr, IDC_HAND));
    image.SetHandCursor(true);
    // A nonzero result ends the handling of WM_SETCURSOR, so nothing later replaces the hand.
    EXPECT_TRUE(image.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(image.m_hWnd),
                                  MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(LoadCursor(nullptr, IDC_HAND), GetCursor());
}

TEST_F(GdiImageCtrlTest, AFailedLoadLeavesNoStalePictureEvenWhenDisabled)
{
    // SetUp has already loaded photo.png, so there is an old picture that could wrongly survive
    // the failed load.
    EXPECT_FALSE(image.LoadFromFile(Fixture("broken.png").c_str()));
    image.EnableImage(false);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), PixelOf(image.m_hWnd, 20, 30)) << "no grey copy of the old picture";
    image.EnableImage(true);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), PixelOf(image.m_hWnd, 20, 30));
}

TEST_F(GdiImageCtrlTest, ATransparentControlShowsTheParentUnderIt)
{
    image.Clear();
    image.SetTransparent(true);
    // With the picture cleared first, nothing covers the captured background at this point.
    EXPECT_EQ(kParentColour, PixelOf(image.m_hWnd, 20, 30));
    // a new picture is taken without a repaint, then shows over the background
    CGdiImage bands;
    ASSERT_TRUE(bands.LoadFromFile(Fixture("photo.png").c_str()));
    ASSERT_TRUE(image.SetImage(bands));
    RECT update;
    // PixelOf has just painted the control, so an update region found here could only come from
    // SetImage. The PixelOf below then forces the repaint that shows the picture.
    EXPECT_FALSE(::GetUpdateRect(image.m_hWnd, &update, FALSE)) << "no repaint asked";
    EXPECT_EQ(RGB(255, 0, 0), PixelOf(image.m_hWnd, 20, 30));
    EXPECT_FALSE(image.SetImage(CGdiImage())) << "an empty picture is refused";
}

TEST(GdiTextImageCtrlTest, TextIsDrawnOverTheFittedPictureAndThePaintEnds)
{
    CHostWnd host;
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW)), "Text picture",
                              WS_POPUP | WS_VISIBLE, 120, 260, 200, 80, nullptr, nullptr));
    CGdiTextImageCtrl text;
    // The control fills the host's 200 x 80 client area, so the capture of the host is a capture
    // of the control.
    ASSERT_TRUE(text.Create(CGdiTextImageCtrl::kClassName, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 80),
                            &host, 78));
    ASSERT_TRUE(text.LoadImage(IDR_PHOTO_PNG, "PNG"));
    text.SetTextRect(CRect(0, 50, 200, 80));
    text.SetText("Anna Berg");
    text.SetBold(true);
    text.SetFontHeight(-14);
    text.SetTextColor(RGB(255, 255, 255));
    text.UpdateWindow();
    testing_gui::PumpPending();
    RECT update;
    // A paint handler that left the region invalid would receive WM_PAINT again and again; an
    // empty region shows that it ended properly.
    EXPECT_FALSE(::GetUpdateRect(text.m_hWnd, &update, FALSE)) << "a paint validates";
    ExpectMatchesReference(testing_gui::CaptureClient(host.m_hWnd, "text_image_ctrl"), "text_image_ctrl.png");
    host.DestroyWindow();
}

} // namespace
