// The indicators: gauge, graph and quality geometry as tables; the needle's
// animation on a clock of the test's own; the status bar placing its quality
// control; the quality tool tip under the real pointer; captures of each.
#include "controls/Indicators.h"
#include "controls/ControlsRes.h"
#include "controls/InfoWnd.h"
#include "controls/WindowFade.h"
#include "controls/tests/FakeUiTimers.h"
#include "foundation/ProductInfo.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace indicators;

// Names the capture and its reference alike, so "graph_ctrl" is compared with graph_ctrl.png in
// the references directory. The ASSERT lines return from this helper only; the calling test goes
// on with its next statement after a failed capture.
void ExpectMatchesReference(HWND window, const char* name)
{
    const std::string capture = testing_gui::CaptureClient(window, name);
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, std::string("controls/tests/references/") + name + ".png", 3.0);
    // Checked before the pixel count, because a count of 0 proves nothing when no comparison took
    // place.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

// RDW_UPDATENOW has the window and its children painted before the call returns; the pump then
// handles whatever the painting left in the queue. Captures are taken after this.
void PaintNow(HWND window)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    testing_gui::PumpPending();
}

TEST(IndicatorGeometryTest, TheNeedleSweepsTwoHundredSeventyDegreesFromLowerLeftToLowerRight)
{
    // The angle is -225 + 270 * (value - minimum) / (maximum - minimum). For 75 on 0..300 that is
    // -225 + 67.5 = -157.5. Y grows downwards on the screen, so -90 points straight up.
    struct TCase
    {
        double value, minimum, maximum;
        double degrees;
        CPoint tip;
    };
    // a 100 x 100 dial filling the client: centre (50, 50), outer length 0.8 x 50
    const TCase cases[] = {
        {0, 0, 300, -225, CPoint(22, 78)},  {150, 0, 300, -90, CPoint(50, 10)},
        {300, 0, 300, 45, CPoint(78, 78)},  {75, 0, 300, -157.5, CPoint(14, 35)},
        {30, 30, 30, -225, CPoint(22, 78)}, // an empty scale stays at its start
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(c.degrees, NeedleAngleDegrees(c.value, c.minimum, c.maximum));
        // With length 40, the tip for -157.5 degrees lies at offsets -36.96 and -15.3. The
        // expected points have these cut towards zero before the centre is added: 50 - 36 = 14 and
        // 50 - 15 = 35. Rounding them instead would give 13 for x.
        const TNeedle n =
            GaugeNeedle(CRect(0, 0, 100, 100), CSize(100, 100), TGaugeShape{}, c.value, c.minimum, c.maximum);
        EXPECT_EQ(c.tip.x, n.tip.x);
        EXPECT_EQ(c.tip.y, n.tip.y);
        EXPECT_EQ(CPoint(50, 50).x, n.base.x);
        EXPECT_EQ(3, n.penWidth) << "a thirtieth of the smaller side";
    }

    // a dial centred in a wide client: lengths follow the smaller side, the
    // centre the dial; an inner length moves the base out along the needle
    TGaugeShape shape;
    shape.outer = 0.6;
    shape.inner = 0.2;
    shape.width = 2.0;
    // 150 of 300 points straight up, so x stays at the dial's centre, 100. Half the smaller side
    // is 50: the tip is 0.6 * 50 = 30 above the centre (y 20), the base 0.2 * 50 = 10 above it (y
    // 40). Width 2 doubles the pen from 3 to 6.
    const TNeedle n = GaugeNeedle(CRect(50, 0, 150, 100), CSize(200, 100), shape, 150, 0, 300);
    EXPECT_EQ(100, n.tip.x);
    EXPECT_EQ(20, n.tip.y);
    EXPECT_EQ(100, n.base.x);
    EXPECT_EQ(40, n.base.y);
    EXPECT_EQ(6, n.penWidth);
}

TEST(IndicatorGeometryTest, TextBoxQualityPlaceAndGraphScale)
{
    // The four fractions are of the dial's own size and are added to its corner: 0.384341 * 100
    // gives 38 and 0.7544448 * 100 gives 75, placed from (50, 10) and not from the client's
    // origin.
    EXPECT_EQ(CRect(50 + 38, 10 + 75, 50 + 62, 10 + 86),
              GaugeTextBox(CRect(50, 10, 150, 110), 0.384341, 0.7544448, 0.62, 0.86));

    struct TQuality
    {
        int partRight, height;
        CRect expected;
    };
    // The control keeps 2 pixels from the part's left and right edges, 4 from the top and 2 from
    // the bottom: part edge 120 and height 22 give right 118 and bottom 20.
    for (const TQuality& q :
         {TQuality{120, 22, CRect(2, 4, 118, 20)}, TQuality{60, 30, CRect(2, 4, 58, 28)}}) {
        const CRect r = QualityRect(q.partRight, q.height);
        EXPECT_EQ(q.expected, r);
    }
    EXPECT_EQ(16, QualityRect(120, 22).Height());

    // x 0..1000, y -10000..10000 in a 220 x 220 inner area: plot 10..210
    const TGraphScale s(CRect(0, 0, 220, 220), 0, 1000, -10000, 10000);
    // The plot lies 10 pixels inside the 220 wide area on each side, so 1000 units cover 200
    // pixels and x 1000 lands on 10 + 200. Y runs the other way: the maximum is at the top, 10,
    // and the minimum at the bottom, 210.
    EXPECT_EQ(10, s.X(0)) << "the y axis at the plot's left edge";
    EXPECT_EQ(210, s.X(1000));
    EXPECT_EQ(110, s.Y(0)) << "the x axis across the middle";
    EXPECT_EQ(10, s.Y(10000));
    EXPECT_EQ(210, s.Y(-10000));
    // Minimum equals maximum on both axes here, a span that cannot be divided by. Even values
    // outside the range, such as 100 and -100, must land on the edge.
    const TGraphScale empty(CRect(0, 0, 220, 220), 5, 5, 3, 3);
    EXPECT_EQ(10, empty.X(100)) << "an empty range maps onto the edge";
    EXPECT_EQ(10, empty.Y(-100));

    // The values start at 0 and run up to, but not onto, the maximum, then start at 0 again and
    // run down towards the minimum. So -2..2 with step 1 holds 0 twice, while 0..1000 has no
    // downward run at all. A step of 0 or less would never reach an end and gives an empty list.
    struct TTicks
    {
        double minimum, maximum, step;
        std::vector<double> expected;
    };
    const TTicks ticks[] = {
        {0, 1000, 250, {0, 250, 500, 750}},
        {-2, 2, 1, {0, 1, 0, -1}},
        {-10, 10, 0, {}},
        {-10, 10, -1, {}},
    };
    for (const TTicks& t : ticks)
        EXPECT_EQ(t.expected, TickValues(t.minimum, t.maximum, t.step));
}

// Gives each test a visible host window for its control and puts the pointer at (5, 5), outside
// the host at (120, 120), so that no control starts out hovered.
class IndicatorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fade function is set for the whole process; clearing it keeps another test's
        // recorder out of these tests.
        SetWindowFadeFunction(nullptr);
        ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW)), "Host",
                                  WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 120, 120, 320, 200, nullptr,
                                  nullptr));
        ::SetCursorPos(5, 5);
        testing_gui::PumpPending();
    }
    void TearDown() override
    {
        // Destroying the host also destroys the child controls still on it, before the fixture's
        // members are destructed.
        host.DestroyWindow();
        CWnd::DeleteTempMaps();
    }
    // Declared before the host, and so destructed after it and after the controls in the derived
    // fixtures: windows that still stop timers on their way out find the clock in place.
    CFakeUiTimers clock;
    CWnd host;
};

class SpeedMeterCtrlTest : public IndicatorWindowTest
{
protected:
    void SetUp() override
    {
        IndicatorWindowTest::SetUp();
        // The base SetUp has to run first, since the meter is created as a child of the host.
        ASSERT_TRUE(meter.Create(CSpeedMeterCtrl::kClassName, "", WS_CHILD | WS_VISIBLE,
                                 CRect(10, 10, 160, 160), &host, 7));
        meter.SetScaleRange(0, 300);
    }
    CSpeedMeterCtrl meter;
};

TEST_F(SpeedMeterCtrlTest, TheNeedleMovesInEqualStepsAndEndsExactlyOnTheValue)
{
    // 250 / 20 is 12.5, cut to 12 whole steps.
    meter.SetAnimation(20, 250); // 12 steps
    meter.SetValue(100);
    const double step = 100.0 / 12;
    EXPECT_DOUBLE_EQ(step, meter.GetStep());
    EXPECT_DOUBLE_EQ(step, meter.GetValue()) << "the first step at once";
    EXPECT_EQ(20u, clock.Period(meter.m_hWnd, CSpeedMeterCtrl::kAnimationTimer));
    // SetValue has already taken step 1, so this starts at 2. Eleven ticks bring the sum of the
    // steps to about 100; the tolerance allows for the rounding of each addition.
    for (int tick = 2; tick <= 12; ++tick) {
        clock.Advance(20);
        EXPECT_NEAR(step * tick, meter.GetValue(), 1e-9) << tick;
    }
    // Twelve added steps need not make exactly 100.0, so the timer is still needed: one more tick
    // puts the exact value in place of the sum and ends the timer.
    EXPECT_TRUE(clock.IsSet(meter.m_hWnd, CSpeedMeterCtrl::kAnimationTimer));
    clock.Advance(20);
    EXPECT_EQ(100.0, meter.GetValue()) << "exactly";
    EXPECT_FALSE(clock.IsSet(meter.m_hWnd, CSpeedMeterCtrl::kAnimationTimer));

    // downwards the same way
    meter.SetValue(40);
    EXPECT_DOUBLE_EQ(-60.0 / 12, meter.GetStep());
    // After the first step at once, eleven ticks and a closing one would do; the thirteenth is to
    // spare and must not move the needle past 40.
    clock.Advance(20 * 13);
    EXPECT_EQ(40.0, meter.GetValue());
}

TEST_F(SpeedMeterCtrlTest, ValuesAreClampedAndAnimationTimesShorterThanAPeriodStillArrive)
{
    meter.SetAnimation(20, 0);
    meter.SetValue(500);
    EXPECT_EQ(300.0, meter.GetValue()) << "at the maximum at once";
    meter.SetValue(-4);
    EXPECT_EQ(0.0, meter.GetValue());
    meter.SetValue(0);
    EXPECT_FALSE(clock.IsSet(meter.m_hWnd, CSpeedMeterCtrl::kAnimationTimer)) << "the shown value: nothing";

    // 5 / 20 is 0 in whole steps, which the distance could not be divided by. One step of 90 is
    // taken instead, and the next tick only finds the value reached and stops the timer.
    meter.SetAnimation(20, 5); // would be zero steps
    meter.SetValue(90);
    EXPECT_EQ(90.0, meter.GetValue()) << "one step covers it";
    clock.Advance(20);
    EXPECT_FALSE(clock.IsSet(meter.m_hWnd, CSpeedMeterCtrl::kAnimationTimer));
}

TEST_F(SpeedMeterCtrlTest, ADialWithItsValueTextAndNeedleMatchesItsReference)
{
    CFont font;
    // A negative height asks for the height of the characters, without the cell's internal
    // leading.
    font.CreateFont(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    ASSERT_TRUE(meter.LoadImage(IDR_DIAL_1, "PNG"));
    // No animation time: the capture must show the needle at its final angle, -225 + 270 * 200 /
    // 300 = -45, and not on its way.
    meter.SetAnimation(20, 0);
    meter.SetNeedleLength(0.6, 0);
    meter.SetTextBox(0.386667, 0.76, 0.613333, 0.853333, false);
    meter.SetFont(&font);
    meter.SetValue(200);
    meter.SetText("200 ms");
    EXPECT_EQ(std::string("200 ms"), std::string(meter.GetText()));
    PaintNow(meter.m_hWnd);
    ExpectMatchesReference(meter.m_hWnd, "speed_meter");
}

class GraphCtrlTest : public IndicatorWindowTest
{
};

TEST_F(GraphCtrlTest, AConnectedSeriesAndTheDisabledGraphMatchTheirReferences)
{
    CGraphCtrl graph;
    ASSERT_TRUE(
        graph.Create(CGraphCtrl::kClassName, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 180), &host, 8));
    graph.SetXRange(0, 1000);
    graph.SetYRange(-10000, 10000);
    graph.SetXStep(100);
    graph.SetYStep(1000);
    graph.SetConnectPoints(true);
    // The signs change several times, so the connecting lines cross the x axis in both directions.
    const double ys[] = {0, 4000, 6500, -2000, -8000, 1000, 9000, 3000, -500, 2500};
    // The points lie at x 50, 150 and so on up to 950, halfway between the multiples of the x
    // step. Only the last call passes true.
    for (int i = 0; i < 10; ++i)
        graph.AddPoint(i * 100.0 + 50, ys[i], i == 9);
    graph.SetMarkerRadius(3);
    ASSERT_EQ(10u, graph.GetPoints().size());
    PaintNow(graph.m_hWnd);
    ExpectMatchesReference(graph.m_hWnd, "graph_ctrl");

    // The points stay as they are, so the two references differ only by what disabling changes in
    // the drawing.
    graph.EnableWindow(FALSE);
    PaintNow(graph.m_hWnd);
    ExpectMatchesReference(graph.m_hWnd, "graph_ctrl_disabled");
    graph.ClearPoints();
    EXPECT_TRUE(graph.GetPoints().empty());
}

class QualityCtrlTest : public IndicatorWindowTest
{
protected:
    void SetUp() override
    {
        IndicatorWindowTest::SetUp();
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), &host, 9));
        // Right edges of the parts; -1 lets the last one reach the bar's border.
        int parts[] = {90, 200, -1};
        bar.SetParts(3, parts);
        ASSERT_NE(nullptr, bar.GetQualityCtrl());
        // The raw handle is kept so that a test can still ask about the window after the bar and
        // its control are gone.
        quality = bar.GetQualityCtrl()->m_hWnd;
        ASSERT_NE(nullptr, quality);
    }
    // Turns the control's screen rectangle into the bar's client coordinates, the ones QualityRect
    // works in.
    CRect QualityInBar()
    {
        CRect r;
        ::GetWindowRect(quality, &r);
        bar.ScreenToClient(&r);
        return r;
    }
    CCustomStatusBarCtrl bar;
    HWND quality = nullptr;
};

TEST_F(QualityCtrlTest, TheStatusBarKeepsItsQualityControlInsideTheFirstPart)
{
    CRect client;
    bar.GetClientRect(&client);
    EXPECT_EQ(QualityRect(90, client.Height()), QualityInBar());
    EXPECT_EQ("QualityCtrl", testing_gui::WindowText(quality));
    // Without this style the bar's own painting would draw over the quality control.
    EXPECT_NE(0, bar.GetStyle() & WS_CLIPCHILDREN);

    // new parts alone move it: the window sets them once, after the bar got its size
    int parts[] = {140, 220, -1};
    bar.SetParts(3, parts);
    EXPECT_EQ(QualityRect(140, client.Height()), QualityInBar());
    host.SetWindowPos(nullptr, 0, 0, 360, 220, SWP_NOMOVE | SWP_NOZORDER);
    bar.SendMessage(WM_SIZE, 0, 0); // the parent's resize handler would forward it
    bar.GetClientRect(&client);
    EXPECT_EQ(QualityRect(140, client.Height()), QualityInBar());

    // The child goes with the bar. The getter must then return null, and repositioning must cope
    // with having no control.
    bar.DestroyWindow();
    EXPECT_EQ(nullptr, bar.GetQualityCtrl());
    EXPECT_FALSE(::IsWindow(quality));
    bar.RepositionQualityCtrl(); // nothing to move
}

TEST_F(QualityCtrlTest, OnlyAChangedLevelRepaintsAndTheToolTipFollowsThePointer)
{
    CQualityCtrl* ctrl = bar.GetQualityCtrl();
    // The UpdateWindow that follows empties the update region, so a region found later can only
    // come from the SetQuality call just before the check.
    ctrl->SetQuality(4);
    ::UpdateWindow(quality);
    ctrl->SetQuality(4);
    EXPECT_FALSE(::GetUpdateRect(quality, nullptr, FALSE)) << "the same level: no repaint";
    ctrl->SetQuality(2);
    EXPECT_TRUE(::GetUpdateRect(quality, nullptr, FALSE));
    ctrl->SetQuality(9);
    EXPECT_EQ(5, ctrl->GetQuality()) << "levels end at 5";
    // Back to 4 after the clamped 9, because the reference picture and the tool tip's text below
    // are those of level 4.
    ctrl->SetQuality(4);
    PaintNow(bar.m_hWnd);
    ExpectMatchesReference(bar.m_hWnd, "status_bar_quality");

    CRect r;
    ::GetClientRect(quality, &r);
    testing_gui::MoveMouse(quality, CPoint(r.Width() / 2, r.Height() / 2));
    // The real mouse message arrives in its own time, and the tip has no window before it is
    // handled; hence the wait here instead of a step of the clock.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ctrl->GetToolTip()->m_hWnd != nullptr; }));
    clock.Advance(250);
    CInfoWnd* tip = ctrl->GetToolTip();
    ASSERT_TRUE(tip->IsWindowVisible());
    const std::string text = tip->GetText().GetString();
    EXPECT_NE(std::string::npos, text.find("Your internet connection is good."));
    // The quotation mark that ends the link's address belongs to the pattern, so that quality=4
    // cannot match a longer number.
    const std::string link = std::string(GetWebsiteUrl().GetString()) + "/qualitycontrol/?quality=4\"";
    EXPECT_NE(std::string::npos, text.find(link)) << text;

    // The pointer has not moved: the tip that is already open must take the new level's text and
    // link.
    ctrl->SetQuality(1);
    clock.Advance(500);
    EXPECT_NE(std::string::npos, std::string(tip->GetText().GetString()).find("very poor")) << "replaced";
    EXPECT_NE(std::string::npos, std::string(tip->GetText().GetString()).find("quality=1\""));
    ::SetCursorPos(5, 5);
}

} // namespace
