// The dashboard: figures and the voice-activity graph from scripted
// statistics on the test's clock, where the dials draw their figures and
// needles and the graph its tick marks, the switch between the two modes (by
// the real right mouse button and the keyboard in the menu), closing and
// opening again; captures of both modes.
#include "controls/tests/FakeUiTimers.h"
#include "kernel/KernelTexts.h"
#include "panes/CallPanesRes.h"
#include "panes/Dashboard.h"
#include "panes/tests/CallSessionsDouble.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/WindowPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace callpanes_test;

namespace {

class DashboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTranslatedTextLoader(&LoadFromResources);
        ::SetCursorPos(1000, 740);
        ASSERT_TRUE(dashboard.Create(nullptr));
        dashboard.SetWindowPos(nullptr, 80, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        dashboard.ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        dashboard.DestroyWindow();
        SetTranslatedTextLoader(nullptr);
        CWnd::DeleteTempMaps();
    }
    std::string Caption(CWnd& w) { return testing_gui::WindowText(w.m_hWnd); }
    std::string Edit(UINT id) { return testing_gui::WindowText(dashboard.Expert().GetDlgItem(id)->m_hWnd); }
    CSpeedMeterCtrl& Meter(int i) { return dashboard.Expert().m_meters[i]; }
    CSize ClientSize(CWnd& w)
    {
        CRect r;
        w.GetClientRect(&r);
        return r.Size();
    }
    TScriptedSession& Call(int slot)
    {
        TScriptedSession& s = sessions.slots[slot];
        s.connected = true;
        s.hasFigures = true;
        s.figures.speakerBuffer = 450;
        s.figures.lossRate = 1.5;
        s.figures.lostPackets = 12;
        s.figures.silencePeriods = 3;
        s.figures.deviceFrequency = 44100.0;
        s.figures.shortDelay = 18;
        s.figures.longDelay = 42;
        s.figures.receiveRate = 31;
        return s;
    }

    CFakeUiTimers clock;
    CScriptedSessions sessions;
    CRecordingHost host;
    CDashboard dashboard{host, sessions};
};

TEST_F(DashboardTest, WithoutACallEveryFigureIsEmpty)
{
    EXPECT_TRUE(dashboard.IsStandardMode());
    EXPECT_EQ("Audio delay", Caption(dashboard));
    EXPECT_EQ(ClientSize(dashboard.Compact()), ClientSize(dashboard));
    EXPECT_EQ(250u, clock.Period(dashboard.m_hWnd, CDashboard::kFiguresTimer));
    EXPECT_EQ(500u, clock.Period(dashboard.m_hWnd, CDashboard::kGraphTimer));
    clock.Advance(500);
    EXPECT_STREQ("- -", dashboard.Compact().m_meter.GetText());
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ("- -", Meter(i).GetText()) << i;
        EXPECT_EQ(0, Meter(i).GetValue()) << i;
    }
    for (UINT id : {IDC_LOST_PACKETS, IDC_SILENCE_PERIODS, IDC_DEVICE_FREQUENCY})
        EXPECT_EQ("", Edit(id));
    EXPECT_TRUE(dashboard.Expert().m_graph.GetPoints().empty());
}

TEST_F(DashboardTest, FiguresOfTheConnectedCall)
{
    TScriptedSession& call = Call(4);
    clock.Advance(250);
    EXPECT_STREQ("450", dashboard.Compact().m_meter.GetText()) << "the caption tells the figure";
    EXPECT_STREQ("450", Meter(2).GetText());
    EXPECT_STREQ("1.50", Meter(4).GetText());
    EXPECT_STREQ("18", Meter(0).GetText());
    EXPECT_STREQ("42", Meter(1).GetText());
    EXPECT_STREQ("31", Meter(3).GetText());
    EXPECT_EQ("12", Edit(IDC_LOST_PACKETS));
    EXPECT_EQ("3", Edit(IDC_SILENCE_PERIODS));
    EXPECT_EQ("44100.00", Edit(IDC_DEVICE_FREQUENCY));
    clock.Advance(1000);
    EXPECT_EQ(300, dashboard.Compact().m_meter.GetValue()) << "the needle stops at the end of the scale";

    // the delay dials move once in four ticks, over a second; the rest every tick
    call.figures.speakerBuffer = 120;
    call.figures.shortDelay = 7;
    clock.Advance(750);
    EXPECT_STREQ("450", dashboard.Compact().m_meter.GetText());
    EXPECT_STREQ("7", Meter(0).GetText());
    EXPECT_EQ(7, Meter(0).GetValue());
    clock.Advance(250);
    EXPECT_STREQ("120", dashboard.Compact().m_meter.GetText());
    EXPECT_EQ(9u, dashboard.GetTickCounter());

    // statistics that cannot be had leave the figures; a call that ends clears them
    call.hasFigures = false;
    clock.Advance(250);
    EXPECT_STREQ("7", Meter(0).GetText());
    EXPECT_EQ(9u, dashboard.GetTickCounter());
    call.connected = false;
    clock.Advance(250);
    EXPECT_STREQ("- -", Meter(0).GetText());
    EXPECT_EQ(0u, dashboard.GetTickCounter());
    TScriptedSession& next = Call(6);
    next.figures.speakerBuffer = 80;
    clock.Advance(250);
    EXPECT_STREQ("80", dashboard.Compact().m_meter.GetText()) << "the next call's first delay shows at once";
}

TEST_F(DashboardTest, TheVoiceActivityGraph)
{
    TScriptedSession& call = Call(2);
    call.vad = {0.1f, -0.2f, 0.05f};
    clock.Advance(500);
    const auto& points = dashboard.Expert().m_graph.GetPoints();
    ASSERT_EQ(3u, points.size());
    EXPECT_DOUBLE_EQ(1, points[1].x);
    EXPECT_NEAR(-10000, points[1].y, 1e-3);
    call.vad.clear();
    clock.Advance(500);
    EXPECT_EQ(3u, dashboard.Expert().m_graph.GetPoints().size()) << "no values: the graph keeps its points";
    call.vad.assign(3000, 0.01f);
    clock.Advance(500);
    EXPECT_EQ(2048u, dashboard.Expert().m_graph.GetPoints().size()) << "at most 2048 values";
    call.connected = false;
    clock.Advance(500);
    EXPECT_TRUE(dashboard.Expert().m_graph.GetPoints().empty());
}

// What a dial and the graph show, read from their pixels.
namespace look {

testing_gui::TPixels Painted(CWnd& w)
{
    w.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    testing_gui::PumpPending();
    return testing_gui::ClientPixels(w.m_hWnd);
}

// The dial picture fitted into the client area: a centred square.
CRect Dial(const testing_gui::TPixels& p)
{
    const int side = std::min(p.width, p.height);
    return CRect(CPoint((p.width - side) / 2, (p.height - side) / 2), CSize(side, side));
}

// The middle of what changed between two pictures (the figure's ink).
CPoint MiddleOfChange(const testing_gui::TPixels& a, const testing_gui::TPixels& b)
{
    CRect ink(a.width, a.height, -1, -1);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y))
                ink = CRect(std::min<int>(ink.left, x), std::min<int>(ink.top, y),
                            std::max<int>(ink.right, x + 1), std::max<int>(ink.bottom, y + 1));
    return ink.CenterPoint();
}

// The figure of a dial: where its box's middle lies, and where its ink does.
void ExpectFigureInBox(CSpeedMeterCtrl& meter, double left, double top, double right, double bottom)
{
    const CString figure = meter.GetText();
    const testing_gui::TPixels with = Painted(meter);
    meter.SetText("");
    const testing_gui::TPixels without = Painted(meter);
    meter.SetText(figure);
    const CRect dial = Dial(with);
    const CPoint box((int(dial.Width() * left) + int(dial.Width() * right)) / 2 + dial.left,
                     (int(dial.Height() * top) + int(dial.Height() * bottom)) / 2 + dial.top);
    const CPoint ink = MiddleOfChange(with, without);
    EXPECT_NEAR(box.x, ink.x, 3) << "dial " << dial.Width() << " wide";
    EXPECT_NEAR(box.y, ink.y, 3) << "dial " << dial.Height() << " high";
}

// A needle pointing straight up: its drawn length against 0.6 of half the
// client's smaller side, its round ends adding the pen's width.
void ExpectNeedleOfSixTenths(CSpeedMeterCtrl& meter)
{
    const testing_gui::TPixels p = Painted(meter);
    int top = p.height, bottom = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.At(x, y) == RGB(176, 12, 19)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, 0) << "no needle";
    const int smaller = std::min(p.width, p.height);
    const int outer = int((smaller / 2) * 0.6), pen = smaller / 30;
    EXPECT_NEAR(outer + pen, bottom - top + 1, 2) << "a needle " << bottom - top + 1 << " long";
}

// The black pixels of one row or one column inside the graph's edge.
int BlackInRow(const testing_gui::TPixels& p, int y)
{
    int n = 0;
    for (int x = 3; x < p.width - 3; ++x)
        n += p.At(x, y) == RGB(0, 0, 0);
    return n;
}
int BlackInColumn(const testing_gui::TPixels& p, int x)
{
    int n = 0;
    for (int y = 3; y < p.height - 3; ++y)
        n += p.At(x, y) == RGB(0, 0, 0);
    return n;
}

} // namespace look

TEST_F(DashboardTest, FiguresNeedlesAndTickMarksWhereTheyAreDrawn)
{
    // every needle straight up: the middle of each scale
    TScriptedSession& call = Call(4);
    call.figures.speakerBuffer = 150;
    call.figures.shortDelay = 15;
    call.figures.longDelay = 25;
    call.figures.receiveRate = 50;
    call.figures.lossRate = 2.5;
    clock.Advance(2000);
    CSpeedMeterCtrl& compact = dashboard.Compact().m_meter;
    ASSERT_STREQ("150", compact.GetText());
    // the speaker buffer's dials have a figure box of their own
    look::ExpectFigureInBox(compact, 0.384341, 0.7544448, 0.62, 0.86);
    look::ExpectNeedleOfSixTenths(compact);

    dashboard.SendMessage(WM_COMMAND, ID_DASHBOARD_EXPERT);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(testing::Message() << "meter " << i);
        if (i == 2)
            look::ExpectFigureInBox(Meter(i), 0.384341, 0.7544448, 0.62, 0.86);
        else
            look::ExpectFigureInBox(Meter(i), 0.386667, 0.76, 0.613333, 0.853333);
        look::ExpectNeedleOfSixTenths(Meter(i));
    }

    // The graph without points: its axes cross at (0, 0), at the left of the
    // 0 to 1000 range and in the middle of -10000 to 10000.
    const testing_gui::TPixels graph = look::Painted(dashboard.Expert().m_graph);
    int axisRow = 3, axisColumn = 3;
    for (int y = 3; y < graph.height - 3; ++y)
        if (look::BlackInRow(graph, y) > look::BlackInRow(graph, axisRow))
            axisRow = y;
    for (int x = 3; x < graph.width - 3; ++x)
        if (look::BlackInColumn(graph, x) > look::BlackInColumn(graph, axisColumn))
            axisColumn = x;
    // ticks every 100 along x (0 to 900, the one at 0 on the y axis), every
    // 1000 along y (-9000 to 9000, the one at 0 on the x axis), each across its axis
    EXPECT_EQ(10, look::BlackInRow(graph, axisRow - 1)) << "graph " << graph.width << " x " << graph.height;
    EXPECT_EQ(19, look::BlackInColumn(graph, axisColumn + 1))
        << "graph " << graph.width << " x " << graph.height;
}

TEST_F(DashboardTest, SwitchingModesClosingAndOpeningAgain)
{
    HMENU menu = dashboard.BuildMenu();
    ASSERT_NE(nullptr, menu);
    EXPECT_NE(UINT(-1), ::GetMenuState(menu, ID_DASHBOARD_EXPERT, MF_BYCOMMAND));
    EXPECT_EQ(UINT(-1), ::GetMenuState(menu, ID_DASHBOARD_STANDARD, MF_BYCOMMAND));
    ::DestroyMenu(menu);

    // the right button opens the menu; its one item switches to expert mode
    testing_gui::WindowWatch watch("#32768", [](HWND) {
        testing_gui::PressKey(VK_DOWN);
        testing_gui::PressKey(VK_RETURN);
    });
    testing_gui::BringToFront(dashboard.m_hWnd);
    POINT at{40, 40};
    ::ClientToScreen(dashboard.m_hWnd, &at);
    ::SetCursorPos(at.x, at.y);
    ::mouse_event(MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0);
    ::mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dashboard.IsStandardMode(); }));
    EXPECT_EQ("Dashboard (VoiceEngine version 3.05)", Caption(dashboard));
    EXPECT_EQ(ClientSize(dashboard.Expert()), ClientSize(dashboard)) << "resized to the expert page";
    EXPECT_FALSE(dashboard.Compact().IsWindowVisible());
    menu = dashboard.BuildMenu();
    EXPECT_EQ(UINT(-1), ::GetMenuState(menu, ID_DASHBOARD_EXPERT, MF_BYCOMMAND));
    EXPECT_NE(UINT(-1), ::GetMenuState(menu, ID_DASHBOARD_STANDARD, MF_BYCOMMAND));
    ::DestroyMenu(menu);

    // Enter and Esc leave it open; closing keeps the mode for the next window
    dashboard.SendMessage(WM_COMMAND, IDOK);
    dashboard.SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_TRUE(::IsWindow(dashboard.m_hWnd));
    dashboard.SendMessage(WM_CLOSE);
    EXPECT_EQ(nullptr, dashboard.m_hWnd);
    EXPECT_EQ("save Dashboard", host.log.back());
    ASSERT_TRUE(dashboard.Create(nullptr));
    EXPECT_FALSE(dashboard.IsStandardMode());
    EXPECT_EQ("Dashboard (VoiceEngine version 3.05)", Caption(dashboard));
    ::SetCursorPos(1000, 740);
}

TEST_F(DashboardTest, CapturesOfBothModes)
{
    Call(3).vad = {0.02f, 0.1f, -0.15f, 0.12f, -0.05f, 0.18f, -0.1f, 0.03f, 0.0f, -0.12f};
    clock.Advance(1500);
    dashboard.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    for (const char* name : {"dashboard_standard", "dashboard_expert"}) {
        testing_gui::PumpPending();
        const std::string path = testing_gui::CaptureWindow(dashboard.m_hWnd, name);
        ASSERT_FALSE(path.empty());
        const auto result = testing_gui::CompareWithReference(
            path, std::string("panes/tests/references/") + name + ".png", 3.0);
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << name << ": " << result.message;
        dashboard.SendMessage(WM_COMMAND, ID_DASHBOARD_EXPERT);
        dashboard.RedrawWindow(nullptr, nullptr,
                               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
}

} // namespace
