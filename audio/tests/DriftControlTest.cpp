// The clock-drift control on a simulated device pair (drift, jitter, jumps),
// the factor history, and the drift estimator against its reference.
#include "audio/DriftEstimator.h"
#include "audio/ResamplingControl.h"
#include "audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace audio_test;

namespace {

constexpr int kN = 160; // frame length: T = 40 bytes (newer Windows), 160 (older)

// A device pair frame by frame: the owner's read position advances by the
// factor it reads at, the device's by its own clock, reported with a
// uniform jitter and an offset the test sets.
class Rig : public IResamplingHost
{
public:
    explicit Rig(int n = kN, double drift = 0.0, double jitterMs = 0.0, uint32_t seed = 7)
        : control(*this), m_n(n), m_drift(drift), m_jitterSamples(jitterMs * n / 20.0), m_random(seed)
    {
        control.SetNewerWindows(true);
    }

    CResamplingControl control;
    int32_t jump = 0;           // added to the device's position
    uint64_t deviceBase = 4000; // bytes at frame 0
    double estimate = 0.0;      // the drift estimator's figure (0: the factor in use)
    double granularityMs = 0.0; // the device reports its position in steps of this
    // A stream that starts slowly: from frame slowFrom for slowFrames frames
    // the device advances at slowRate of its clock, then at full speed again,
    // the samples it fell behind never made up.
    int slowFrom = 0, slowFrames = 0;
    double slowRate = 1.0;
    std::vector<std::string> calls;

    // One frame; returns the control's result.
    uint32_t Frame()
    {
        m_frame += 1;
        m_read += m_n * control.GetFactor();
        const uint32_t at = Position();
        const uint32_t result = control.Step(at, estimate != 0.0 ? estimate : control.GetFactor(), m_frame);
        if (result != at) {
            m_read += double(int32_t(result - at)) / 2.0;
        }
        return result;
    }
    // Frames until the next check (a multiple of 250); its result.
    uint32_t ToNextCheck()
    {
        uint32_t result = 0;
        do {
            result = Frame();
        } while (control.Frames() % CResamplingControl::kCheckFrames != 0);
        return result;
    }
    // The owner loses its place by this many bytes (the device runs on).
    void Slip(int32_t bytes) { m_read -= bytes / 2.0; }
    uint32_t Position() const { return uint32_t(deviceBase + 2 * uint64_t(std::floor(m_read + 1e-9))); }
    double TrueFactor() const { return 1.0 + m_drift; }

    uint32_t GetPlayoutPosition(uint64_t) override
    {
        std::uniform_real_distribution<double> jitter(-m_jitterSamples, m_jitterSamples);
        double samples =
            double(m_frame) * m_n * (1.0 + m_drift) + (m_jitterSamples > 0 ? jitter(m_random) : 0);
        const double slow = std::clamp(double(m_frame) - slowFrom, 0.0, double(slowFrames));
        samples -= slow * m_n * (1.0 - slowRate);
        if (granularityMs > 0) {
            const double step = granularityMs * m_n / 20.0;
            samples = std::floor(samples / step) * step;
        }
        return uint32_t(deviceBase + 2 * uint64_t(std::floor(samples)) + int64_t(jump));
    }
    void MoveEchoPath(int32_t d, bool reset) override
    {
        calls.push_back("move " + std::to_string(d) + (reset ? " reset" : ""));
    }
    void StoreDrift(double factor, uint32_t frames) override
    {
        calls.push_back("store " + std::to_string(factor) + " " + std::to_string(frames));
    }

private:
    int m_n;
    double m_drift;
    double m_jitterSamples;
    std::mt19937 m_random;
    uint64_t m_frame = 0;
    double m_read = 0.0; // samples the owner has read
};

TEST(ResamplingControl, StartTakesTheStoredRecord)
{
    struct Row
    {
        double factor;
        uint32_t frames;
        EDriftState state;
        double factorAfter;
        uint32_t n;
    };
    const Row rows[] = {
        {0.0, 5000, EDriftState::StartNoHistory, 1.0, 0},
        {1.03, 100, EDriftState::StartNormal, 1.0, 100},
        {1.03, 3000, EDriftState::StartNormal, 1.0, 3000},
        {0.9, 4000, EDriftState::ProbingNormal, 1.0, 4000},
        {1.0, 6001, EDriftState::RunningNormal, 1.0, 6001},
        {1.01, 100, EDriftState::StartResampling, 1.01, 100},
        {0.99, 6000, EDriftState::ProbingResampling, 0.99, 6000},
        {1.025, 9000, EDriftState::RunningResampling, 1.025, 9000},
    };
    for (const Row& row : rows) {
        Rig r;
        r.control.Start(nullptr, kN, row.factor, row.frames);
        EXPECT_EQ(r.control.State(), row.state) << row.factor << " " << row.frames;
        EXPECT_EQ(r.control.GetFactor(), row.factorAfter);
        EXPECT_EQ(r.control.Frames(), row.n);
        if (row.factor != 0.0) {
            EXPECT_EQ(r.control.Moves(), CResamplingControl::kMoveCounterStart);
        }
    }
}

TEST(ResamplingControl, ThresholdIsAQuarterFrameOnNewerWindows)
{
    Rig r;
    r.control.SetNewerWindows(false);
    r.control.Start(nullptr, kN, 0.0, 0);
    EXPECT_EQ(r.control.Threshold(), uint32_t(kN));
    r.control.SetNewerWindows(true);
    r.control.Start(nullptr, kN, 0.0, 0);
    EXPECT_EQ(r.control.Threshold(), uint32_t(kN / 4));
}

// A first call with no device record learns the drift from the device's
// positions alone, as soon as they are sure, at both engine rates; the
// echo filter is never reset for it.
TEST(ResamplingControl, FirstCallLearnsTheDriftFromThePositions)
{
    struct Row
    {
        int n;
        double drift;
        double jitterMs;
        int latestFrame; // the factor is taken by then
        double ppm;      // ... and after some seconds it is this close
        double granularityMs = 0.0;
        uint32_t settleFrames = 500;
    };
    const Row rows[] = {
        {160, 0.0005, 0.5, 100, 20},
        {320, 0.0005, 0.5, 100, 20},
        {160, -0.001, 0.5, 80, 20},
        {320, 0.001, 0.5, 80, 20},
        {320, 0.0005, 2.0, 250, 50},
        {160, 0.02, 0.5, 60, 20},
        // A device that reports in 5 ms steps without jitter: the steps lie
        // on a slow sawtooth, which a short fit mistakes for a slope.
        {320, 0.001, 0.0, 300, 60, 5.0, 3000},
    };
    for (const Row& row : rows) {
        LogCapture log;
        Rig r(row.n, row.drift, row.jitterMs);
        r.granularityMs = row.granularityMs;
        r.control.Start(nullptr, row.n, 0.0, 0);
        int taken = -1;
        for (int f = 1; f <= 250 * 3 && taken < 0; ++f) {
            r.Frame();
            if (r.control.State() == EDriftState::StartResampling) {
                taken = f;
            }
        }
        const std::string label =
            std::to_string(row.n) + " " + std::to_string(row.drift) + " " + std::to_string(row.jitterMs);
        ASSERT_GT(taken, 0) << label;
        EXPECT_LE(taken, row.latestFrame) << label;
        bool traced = false;
        for (const LogLine& l : log.lines()) {
            traced |= l.text.find("State:Start_Resampling (resampling)") != std::string::npos;
        }
        EXPECT_TRUE(traced) << label;
        // The fit grows more precise.
        while (r.control.Frames() < row.settleFrames) {
            r.Frame();
        }
        EXPECT_NEAR((r.control.GetFactor() - r.TrueFactor()) * 1e6, 0.0, row.ppm) << label;
        for (const std::string& call : r.calls) {
            EXPECT_EQ(call.find("reset"), std::string::npos) << label << ": " << call;
        }
    }
}

// Devices that run together: the fit says so and the factor stays 1.0 for a
// long call, jitter or not.
TEST(ResamplingControl, DevicesThatRunTogetherAreLeftAlone)
{
    for (double jitterMs : {0.0, 0.5, 3.0}) {
        Rig r(320, 0.0, jitterMs, 11);
        r.control.Start(nullptr, 320, 0.0, 0);
        bool resampled = false;
        for (int f = 0; f < 50 * 600; ++f) {
            r.Frame();
            resampled |= r.control.GetFactor() != 1.0;
        }
        EXPECT_FALSE(resampled) << jitterMs;
        EXPECT_EQ(r.control.State(), EDriftState::RunningNormal) << jitterMs;
    }
    Rig quick(320, 0.0, 0.5);
    quick.control.Start(nullptr, 320, 0.0, 0);
    for (int f = 0; f < 250; ++f) {
        quick.Frame();
    }
    EXPECT_EQ(quick.control.State(), EDriftState::StartNormal) << "the fit ends the state without history";
}

// A render stream's position creeps up to speed after its start (Wine's, by
// 100 ms over its first half second): no clock runs that far off, and the
// positions after it show none. Taking the start for a drift had the
// reference read off the echo by 2.5 % of every second after it.
TEST(ResamplingControl, AStreamSettlingAtItsStartIsNoDrift)
{
    for (const double rate : {0.8, 0.9}) {
        Rig r(160, 0.0, 0.5);
        r.slowFrom = 20;
        r.slowFrames = 25;
        r.slowRate = rate;
        r.control.Start(nullptr, 160, 0.0, 0);
        double furthest = 0.0;
        for (int f = 0; f < 600; ++f) {
            r.Frame();
            furthest = std::max(furthest, std::fabs(r.control.GetFactor() - 1.0));
        }
        EXPECT_LT(furthest * 1e6, 100.0) << rate;
        EXPECT_NE(r.control.State(), EDriftState::StartResampling) << rate;
    }
}

// A stored factor that was wrong is mended from the positions.
TEST(ResamplingControl, AStoredFactorIsCorrected)
{
    Rig r(320, 0.001, 0.5);
    r.control.Start(nullptr, 320, 1.0003, 200);
    for (int f = 0; f < 250; ++f) {
        r.Frame();
    }
    EXPECT_EQ(r.control.State(), EDriftState::StartResampling);
    EXPECT_NEAR((r.control.GetFactor() - 1.001) * 1e6, 0.0, 40.0);
}

TEST(ResamplingControl, FarChecksMoveToTheDevicesPosition)
{
    LogCapture log;
    Rig r;
    r.control.Start(nullptr, kN, 0.0, 0);
    r.Slip(60); // beyond T = 40 bytes
    const uint32_t result = r.ToNextCheck();
    EXPECT_EQ(r.control.Frames(), 250u) << "the first check is at frame 250";
    EXPECT_EQ(result, r.Position()) << "the result is the device's position";
    EXPECT_EQ(r.calls, std::vector<std::string>{"move 60"});
    EXPECT_EQ(log.lines().back().text, "Diff = 60 State:Start_Normal (moved)");
    EXPECT_EQ(log.lines().back().severity, 0);
    r.Slip(20); // within T
    r.ToNextCheck();
    EXPECT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(log.lines().back().text, "Diff = 20 State:Start_Normal");
    EXPECT_EQ(r.control.GetFactor(), 1.0) << "a jump is not a drift";
}

TEST(ResamplingControl, PhasesFollowTheFrameCount)
{
    Rig r;
    r.control.Start(nullptr, kN, 1.0, 2900);
    r.ToNextCheck(); // 3000: not yet beyond
    EXPECT_EQ(r.control.State(), EDriftState::StartNormal);
    r.ToNextCheck();
    EXPECT_EQ(r.control.State(), EDriftState::ProbingNormal);
    while (r.control.Frames() <= CResamplingControl::kRunFrames) {
        r.ToNextCheck();
    }
    EXPECT_EQ(r.control.State(), EDriftState::RunningNormal);
    EXPECT_EQ(r.control.Moves(), CResamplingControl::kMoveCounterStart);
}

TEST(ResamplingControl, SevenNetFarChecksWhileRunningRestart)
{
    LogCapture log;
    Rig r;
    r.control.Start(nullptr, kN, 1.0, 7000);
    ASSERT_EQ(r.control.State(), EDriftState::RunningNormal);
    for (int i = 0; i < 6; ++i) {
        r.Slip(100);
        r.ToNextCheck();
        EXPECT_EQ(r.control.State(), EDriftState::RunningNormal) << i;
    }
    EXPECT_EQ(r.control.Moves(), 3);
    EXPECT_EQ(r.calls.size(), 6u);
    r.Slip(100);
    r.ToNextCheck();
    EXPECT_EQ(r.control.State(), EDriftState::StartNoHistory);
    EXPECT_EQ(r.control.Frames(), 0u);
    EXPECT_EQ(r.calls.size(), 6u) << "the restart does not move";
    EXPECT_EQ(log.lines().back().text, "Diff = 100 State:Start_NoHistory (moved)");

    // A near check takes a move back (down to -3).
    Rig d;
    d.control.Start(nullptr, kN, 1.0, 7000);
    d.Slip(100);
    d.ToNextCheck();
    d.Slip(100);
    d.ToNextCheck();
    EXPECT_EQ(d.control.Moves(), -1);
    for (int i = 0; i < 4; ++i) {
        d.ToNextCheck();
    }
    EXPECT_EQ(d.control.Moves(), -3);
}

TEST(ResamplingControl, ResamplingStopsWhenTheFactorSitsAtOne)
{
    Rig r;
    r.control.Start(nullptr, kN, 1.0003, 7100);
    ASSERT_EQ(r.control.State(), EDriftState::RunningResampling);
    // The drift estimator pulls the factor to 1.0 (the devices agree).
    r.estimate = 1.0000001;
    r.ToNextCheck();
    EXPECT_EQ(r.control.State(), EDriftState::RunningResampling) << "fewer than 200 factors held";
    r.ToNextCheck();
    EXPECT_EQ(r.control.State(), EDriftState::RunningNormal);
    EXPECT_EQ(r.control.GetFactor(), 1.0);
}

// A device whose position jumps (a glitch) does not bend the factor, and a
// position that wraps at 32 bits is followed across.
TEST(ResamplingControl, JumpsAndWrapsDoNotBendTheFactor)
{
    Rig r(320, 0.0005, 0.5);
    r.deviceBase = (uint64_t(1) << 32) - 200000; // wraps after about 300 frames
    r.control.Start(nullptr, 320, 0.0, 0);
    for (int f = 0; f < 400; ++f) {
        if (f == 150) {
            r.jump = 8000; // 250 ms at once
        }
        r.Frame();
    }
    EXPECT_EQ(r.control.State(), EDriftState::StartResampling);
    EXPECT_NEAR((r.control.GetFactor() - 1.0005) * 1e6, 0.0, 60.0);
}

TEST(ResamplingControl, SaveStoresFactorAndCountOnce)
{
    Rig r;
    r.control.Save();
    EXPECT_TRUE(r.calls.empty()) << "not started";
    r.control.Start(nullptr, kN, 1.002, 100);
    r.control.Step(1000, 1.002, 1);
    r.control.Save();
    r.control.Save();
    EXPECT_EQ(r.calls, std::vector<std::string>{"store 1.002000 101"});
    r.control.Start(nullptr, kN, 0.0, 0);
    r.control.Start(nullptr, kN, 0.0, 0);
    EXPECT_EQ(r.calls.back(), "store 1.000000 0") << "a start saves the run before";
    EXPECT_EQ(r.control.Step(0, 1.0, 1), 0u) << "position 0 is not processed";
    EXPECT_EQ(r.control.Frames(), 0u);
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
    EXPECT_STREQ(CResamplingControl::StateName(EDriftState::RunningResampling), "Running_Resampling");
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
