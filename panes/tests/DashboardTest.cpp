// The dashboard: figures and the voice-activity graph from scripted
// statistics on the test's clock, the switch between the two modes (by the
// real right mouse button and the keyboard in the menu), closing and opening
// again; captures of both modes.
#include "controls/tests/FakeUiTimers.h"
#include "kernel/KernelTexts.h"
#include "panes/CallPanesRes.h"
#include "panes/Dashboard.h"
#include "panes/tests/CallSessionsDouble.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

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
