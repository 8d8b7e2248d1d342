// The clock-drift control: its state table on an injected play position, the
// factor history, and the drift estimator against its reference.
#include "audio/DriftEstimator.h"
#include "audio/ResamplingControl.h"
#include "audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace audio_test;

namespace {

constexpr int kN = 160;                // frame length: T = 40 bytes (newer Windows), 160 (older)
constexpr uint32_t kPosition = 100000; // where the control believes the stream is

class ScriptedControl : public CResamplingControl
{
public:
    int32_t jump = 0;    // device position minus kPosition at the next check
    bool ratios = false; // both clock ratios measured
    double render = 1.0005;
    double capture = 1.0;
    std::vector<std::string> calls;

protected:
    uint32_t GetPlayoutPosition(uint64_t) override { return uint32_t(int64_t(kPosition) + jump); }
    bool GetCaptureRatio(double& r) override
    {
        r = capture;
        return ratios;
    }
    bool GetRenderRatio(double& r) override
    {
        r = render;
        return ratios;
    }
    void MoveEchoPath(int32_t d, bool reset) override
    {
        calls.push_back("move " + std::to_string(d) + (reset ? " reset" : ""));
    }
    void ResetEcho() override { calls.push_back("reset echo"); }
    void StoreDrift(double factor, uint32_t frames) override
    {
        calls.push_back("store " + std::to_string(factor) + " " + std::to_string(frames));
    }
};

// Steps frames until the next check (a multiple of 250) and returns its result.
uint32_t ToNextCheck(ScriptedControl& c, double estimate = 1.0)
{
    uint32_t result = kPosition;
    do {
        result = c.Step(kPosition, estimate, 1);
    } while (c.Frames() % CResamplingControl::kCheckFrames != 0);
    return result;
}

TEST(ResamplingControl, StartTakesTheStoredRecord)
{
    struct Row
    {
        double factor;
        uint32_t frames;
        int state;
        double factorAfter;
        uint32_t n;
    };
    const Row rows[] = {
        {0.0, 5000, CResamplingControl::eStartNoHistory, 1.0, 0},
        {1.03, 100, CResamplingControl::eStartNormal, 1.0, 100},
        {1.03, 3000, CResamplingControl::eStartNormal, 1.0, 3000},
        {0.9, 4000, CResamplingControl::eProbingNormal, 1.0, 4000},
        {1.0, 6001, CResamplingControl::eRunningNormal, 1.0, 6001},
        {1.01, 100, CResamplingControl::eStartResampling, 1.01, 100},
        {0.99, 6000, CResamplingControl::eProbingResampling, 0.99, 6000},
        {1.025, 9000, CResamplingControl::eRunningResampling, 1.025, 9000},
    };
    for (const Row& row : rows) {
        ScriptedControl c;
        c.Start(nullptr, kN, row.factor, row.frames);
        EXPECT_EQ(c.State(), row.state) << row.factor << " " << row.frames;
        EXPECT_EQ(c.GetFactor(), row.factorAfter);
        EXPECT_EQ(c.Frames(), row.n);
        if (row.factor != 0.0) {
            EXPECT_EQ(c.Moves(), CResamplingControl::kMoveCounterStart);
        }
    }
}

TEST(ResamplingControl, ThresholdIsAQuarterFrameOnNewerWindows)
{
    ScriptedControl c;
    c.SetNewerWindows(false);
    c.Start(nullptr, kN, 0.0, 0);
    EXPECT_EQ(c.Threshold(), uint32_t(kN));
    c.SetNewerWindows(true);
    c.Start(nullptr, kN, 0.0, 0);
    EXPECT_EQ(c.Threshold(), uint32_t(kN / 4));
}

TEST(ResamplingControl, FirstRunMovesThenTakesTheClockRatios)
{
    LogCapture log;
    ScriptedControl c;
    c.Start(nullptr, kN, 0.0, 0);
    EXPECT_EQ(c.Step(0, 1.0, 1), 0u) << "position 0 is not processed";
    EXPECT_EQ(c.Frames(), 0u);
    c.jump = 60;
    for (int check = 1; check <= 6; ++check) {
        EXPECT_EQ(ToNextCheck(c), kPosition + 60) << "a far check returns the device's position";
        EXPECT_EQ(c.Frames(), uint32_t(250 * check));
        EXPECT_EQ(c.State(), CResamplingControl::eStartNoHistory);
        EXPECT_EQ(log.lines().back().text, "Diff = 60 State:Start_NoHistory (moved)");
        EXPECT_EQ(log.lines().back().severity, 0);
    }
    EXPECT_EQ(c.calls, std::vector<std::string>(6, "move 60"));
    // Past 1500 frames the devices' ratios set the factor.
    c.calls.clear();
    c.ratios = true;
    ToNextCheck(c);
    EXPECT_EQ(c.State(), CResamplingControl::eStartResampling);
    EXPECT_DOUBLE_EQ(c.GetFactor(), 1.0005);
    EXPECT_EQ(c.calls, std::vector<std::string>{"reset echo"});
    EXPECT_EQ(log.lines().back().text, "Diff = 60 State:Start_Resampling (resampling)");
    // Resampling: the factor follows the drift estimate frame by frame.
    c.jump = 10;
    EXPECT_EQ(ToNextCheck(c, 1.0004), kPosition) << "a near check keeps the position";
    EXPECT_DOUBLE_EQ(c.GetFactor(), 1.0004);
    EXPECT_EQ(c.History().Count(), 200);
    EXPECT_EQ(log.lines().back().text, "Diff = 10 State:Start_Resampling");
    EXPECT_EQ(c.Mark(), 2000u);
}

TEST(ResamplingControl, WithoutRatiosTheControlMovesOn)
{
    ScriptedControl c;
    c.Start(nullptr, kN, 0.0, 0);
    c.jump = -41;
    for (int i = 0; i < 7; ++i) {
        ToNextCheck(c);
    }
    EXPECT_EQ(c.State(), CResamplingControl::eStartNormal);
    EXPECT_EQ(c.calls.size(), 7u);
    EXPECT_EQ(c.calls.back(), "move -41");
    // A quiet device keeps the state until the frame count moves it on.
    c.jump = 40;
    while (c.Frames() < 3250) {
        ToNextCheck(c);
    }
    EXPECT_EQ(c.State(), CResamplingControl::eProbingNormal);
    EXPECT_EQ(c.calls.size(), 7u) << "40 bytes is not beyond the threshold";
    // Probing without ratios: a far check still goes to resampling, with the
    // drift estimator reset by the move.
    c.jump = 50;
    ToNextCheck(c);
    EXPECT_EQ(c.State(), CResamplingControl::eProbingResampling);
    EXPECT_EQ(c.calls.back(), "move 50 reset");
    EXPECT_EQ(c.Frames(), 3000u);
    EXPECT_EQ(c.Mark(), 3000u);
}

TEST(ResamplingControl, ProbingResamplingCorrectsTheFactorAndMovesOrResets)
{
    LogCapture log;
    struct Row
    {
        int32_t jump;
        const char* text;
        const char* call;
    };
    const Row rows[] = {{120, "Diff = 120 State:Probing_Resampling (Freq-reset)", "reset echo"},
                        {60, "Diff = 60 State:Probing_Resampling (Freq-move)", "move 60 reset"}};
    for (const Row& row : rows) {
        ScriptedControl c;
        c.Start(nullptr, kN, 1.001, 4000); // n = m = 4000
        c.jump = 10;
        ToNextCheck(c, 1.001); // near: the mark stays
        c.jump = row.jump;
        ToNextCheck(c, 1.001); // span 500 frames
        EXPECT_EQ(log.lines().back().text, row.text);
        EXPECT_EQ(c.calls.back(), row.call);
        EXPECT_EQ(c.Frames(), 3000u);
        EXPECT_EQ(c.Mark(), 3000u);
        const double delta = std::min(double(row.jump >> 1) / (2.0 * kN * 500.0), 0.00025);
        EXPECT_NEAR(c.GetFactor(), 1.001 + delta, 1e-12) << row.jump;
    }
    // The correction is limited to 0.00025 and the factor to 1.025.
    ScriptedControl c;
    c.Start(nullptr, kN, 1.0249, 5999);
    c.jump = 2000000;
    c.Step(kPosition, 1.0249, 1);
    EXPECT_DOUBLE_EQ(c.GetFactor(), 1.025);
}

TEST(ResamplingControl, SevenNetFarChecksWhileRunningRestart)
{
    LogCapture log;
    ScriptedControl c;
    c.Start(nullptr, kN, 1.0, 7000);
    ASSERT_EQ(c.State(), CResamplingControl::eRunningNormal);
    c.jump = 100;
    for (int i = 0; i < 6; ++i) {
        ToNextCheck(c);
        EXPECT_EQ(c.State(), CResamplingControl::eRunningNormal) << i;
    }
    EXPECT_EQ(c.Moves(), 3);
    EXPECT_EQ(c.calls.size(), 6u);
    ToNextCheck(c);
    EXPECT_EQ(c.State(), CResamplingControl::eStartNoHistory);
    EXPECT_EQ(c.Frames(), 0u);
    EXPECT_EQ(c.calls.size(), 6u) << "the restart does not move";
    EXPECT_EQ(log.lines().back().text, "Diff = 100 State:Start_NoHistory (moved)");

    // A near check takes a move back (down to -3).
    ScriptedControl d;
    d.Start(nullptr, kN, 1.0, 7000);
    d.jump = 100;
    ToNextCheck(d);
    ToNextCheck(d);
    EXPECT_EQ(d.Moves(), -1);
    d.jump = 0;
    for (int i = 0; i < 4; ++i) {
        ToNextCheck(d);
    }
    EXPECT_EQ(d.Moves(), -3);
}

TEST(ResamplingControl, RunningResamplingStopsWhenTheFactorSitsAtOne)
{
    ScriptedControl c;
    c.Start(nullptr, kN, 1.0003, 7100);
    ASSERT_EQ(c.State(), CResamplingControl::eRunningResampling);
    c.jump = 70; // within 2T in this state
    ToNextCheck(c, 1.0000001);
    EXPECT_EQ(c.State(), CResamplingControl::eRunningResampling) << "fewer than 200 factors held";
    ToNextCheck(c, 1.0000001);
    EXPECT_EQ(c.State(), CResamplingControl::eRunningNormal);
    EXPECT_EQ(c.GetFactor(), 1.0);
}

TEST(ResamplingControl, SaveStoresFactorAndCountOnce)
{
    ScriptedControl c;
    c.Save();
    EXPECT_TRUE(c.calls.empty()) << "not started";
    c.Start(nullptr, kN, 1.002, 100);
    c.Step(kPosition, 1.002, 1);
    c.Save();
    c.Save();
    EXPECT_EQ(c.calls, std::vector<std::string>{"store 1.002000 101"});
    c.Start(nullptr, kN, 0.0, 0);
    c.Start(nullptr, kN, 0.0, 0);
    EXPECT_EQ(c.calls.back(), "store 1.000000 0") << "a start saves the run before";
}

TEST(FactorHistory, NeedsResamplingUnlessTwoHundredFactorsSitAtOne)
{
    struct Row
    {
        int count;
        double base;
        double wobble; // alternately added and subtracted
        bool needs;
    };
    const Row rows[] = {{199, 1.0, 0.0, true},       {200, 1.0, 0.0, false},
                        {200, 1.0, 0.00005, true},   {200, 1.0, 0.00003, false},
                        {200, 0.999989, 0.0, true},  {200, 0.999991, 0.0, false},
                        {200, 1.0000011, 0.0, true}, {200, 1.0000009, 0.0, false},
                        {250, 1.0, 0.0, false},      {0, 1.0, 0.0, true}};
    for (const Row& row : rows) {
        CFactorHistory h;
        for (int i = 0; i < 300; ++i) {
            h.Push(5.0); // older values leave
        }
        h.Clear();
        for (int i = 0; i < row.count; ++i) {
            h.Push(row.base + (i % 2 ? row.wobble : -row.wobble));
        }
        EXPECT_EQ(h.NeedsResampling(), row.needs) << row.count << " " << row.base << " " << row.wobble;
    }
    EXPECT_STREQ(CResamplingControl::StateName(9), "unknown state");
}

// echo_reference.py drift: N = 8, three frames.
TEST(DriftEstimator, MatchesTheIndependentReference)
{
    const double kFactors[3] = {1.00002659813924, 1.00003414178948, 1.0000379490011};
    CDriftEstimator d;
    ASSERT_TRUE(d.Init(nullptr, 8));
    double r = 1.0;
    float e[8], y[8];
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 8; ++i) {
            const int t = f * 8 + i;
            y[i] = float(0.3 * std::sin(0.9 * t));
            e[i] = float(0.05 * std::cos(0.9 * t) + 0.01 * std::sin(0.3 * t));
        }
        d.Process(e, y, r);
        EXPECT_NEAR(r, kFactors[f], 2e-9) << "frame " << f;
    }
    d.Reset();
    r = 1.0;
    d.Process(e, y, r);
    EXPECT_NE(r, 1.0);
}

// An echo that runs ahead of its estimate pulls the factor up, one that lags
// pulls it down.
TEST(DriftEstimator, FollowsTheDirectionOfTheDrift)
{
    for (double lead : {0.3, -0.3}) {
        CDriftEstimator d;
        ASSERT_TRUE(d.Init(nullptr, 160));
        double r = 1.0;
        std::vector<float> e(160), y(160);
        for (int f = 0; f < 50; ++f) {
            for (int i = 0; i < 160; ++i) {
                const double t = f * 160 + i;
                y[i] = float(0.2 * std::sin(0.05 * t) + 0.1 * std::sin(0.31 * t));
                const double ahead = 0.2 * std::sin(0.05 * (t + lead)) + 0.1 * std::sin(0.31 * (t + lead));
                e[i] = float(ahead) - y[i];
            }
            d.Process(e.data(), y.data(), r);
        }
        EXPECT_EQ(r > 1.0, lead > 0) << lead;
    }
}

} // namespace
