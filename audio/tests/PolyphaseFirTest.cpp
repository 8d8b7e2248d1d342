// The play-out interpolator's filter bank, read back through its own dot
// products: the phases laid side by side form one long low-pass at Phases()
// times the input rate, whose response is measured directly.
#include "audio/PolyphaseFir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

// Tap m of phase p, in input units: the product with a unit impulse at m.
double Tap(const CPolyphaseFir& fir, int p, int m)
{
    std::vector<int16_t> x(std::size_t(fir.Taps()) + 8, 0);
    x[std::size_t(m)] = 1;
    return fir.OnPhase(x.data(), p) * fir.Scale();
}

// Phase p holds the filter at times p / Phases + Taps / 2 - 1 - m: in the
// long filter, tap (Taps - 1 - m) * Phases + p.
std::vector<double> LongFilter(const CPolyphaseFir& fir)
{
    const int taps = fir.Taps(), phases = fir.Phases();
    std::vector<double> h(std::size_t(taps) * phases);
    for (int p = 0; p < phases; ++p) {
        for (int m = 0; m < taps; ++m) {
            h[std::size_t(taps - 1 - m) * phases + p] = Tap(fir, p, m);
        }
    }
    return h;
}

double GainDb(const std::vector<double>& h, double hz, double rate, int phases)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const std::complex<double> turn = std::polar(1.0, -w);
    std::complex<double> z = 1.0, sum = 0.0;
    for (double v : h) {
        sum += v * z;
        z *= turn;
    }
    return 20.0 * std::log10(std::abs(sum) / phases);
}

// The play-out designs (to 90 % of the band's half, or 95 % towards a slower
// device; the 11025 Hz family's with a phase for each of its 441 positions)
// and the echo reference's (straddling the half): flat in the pass band,
// 59.5 dB down from the stop band's start up to the fastest device's rate
// (the images of every slower one lie below it); the fixed-point taps
// included.
TEST(PolyphaseFir, PassBandFlatAndStopBandSixtyDecibelsDown)
{
    struct Design
    {
        int input;
        double pass, stop;
        int phases = CPolyphaseFir::kPhases;
    };
    const Design designs[] = {{16000, 7200, 8000},       {16000, 5237, 5512.5},    {16000, 7600, 8400},
                              {8000, 3600, 4000},        {16000, 7200, 8000, 441}, {8000, 3600, 4000, 441},
                              {16000, 5237, 5512.5, 441}};
    for (const Design d : designs) {
        SCOPED_TRACE(std::to_string(d.input) + " to " + std::to_string(d.stop) + ", " +
                     std::to_string(d.phases) + " phases");
        CPolyphaseFir fir;
        ASSERT_TRUE(fir.Init(d.input, d.pass, d.stop, d.phases));
        ASSERT_EQ(fir.Taps() % 8, 0);
        ASSERT_EQ(fir.Phases(), d.phases);
        const std::vector<double> h = LongFilter(fir);
        const double rate = double(d.input) * d.phases;
        double passLow = 0, passHigh = -100, stop = -1000;
        for (double hz = 0; hz <= d.pass; hz += d.pass / 200) {
            const double g = GainDb(h, hz, rate, d.phases);
            passLow = std::min(passLow, g);
            passHigh = std::max(passHigh, g);
        }
        for (double hz = d.stop; hz <= 48000.0; hz += 20.0) {
            stop = std::max(stop, GainDb(h, hz, rate, d.phases));
        }
        EXPECT_GT(passLow, -0.02);
        EXPECT_LT(passHigh, 0.02);
        EXPECT_LT(stop, -59.5);
        RecordProperty("stop_db_" + std::to_string(d.input) + "_" + std::to_string(int(d.stop)),
                       std::to_string(stop));
    }
}

// The value between phases is the line between the neighbouring phases'
// values; the last row is the first one sample on, so the stream is
// continuous across whole samples; a position on a phase takes that phase.
TEST(PolyphaseFir, PhasesJoinAndPositionsBetweenThemInterpolate)
{
    CPolyphaseFir fir;
    ASSERT_TRUE(fir.Init(16000, 7200, 8000));
    const int taps = fir.Taps();
    std::vector<int16_t> x(std::size_t(taps) + 16);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = int16_t(std::lround(20000.0 * std::sin(0.9 * double(i)) + 5000.0 * std::cos(2.3 * double(i))));
    }
    const int phases = CPolyphaseFir::kPhases;
    for (int m = 1; m < taps; ++m) {
        ASSERT_DOUBLE_EQ(Tap(fir, phases, m), Tap(fir, 0, m - 1)) << m;
    }
    EXPECT_EQ(fir.At(x.data(), 1.0 / 3.0), fir.OnPhase(x.data(), phases / 3) * fir.Scale());
    EXPECT_EQ(fir.At(x.data(), 0.0), fir.OnPhase(x.data(), 0) * fir.Scale());
    const double a = fir.OnPhase(x.data(), 10) * fir.Scale(), b = fir.OnPhase(x.data(), 11) * fir.Scale();
    EXPECT_NEAR(fir.At(x.data(), 10.25 / phases), a + 0.25 * (b - a), 1e-9);
    EXPECT_EQ(fir.OnPhase(x.data(), phases), fir.OnPhase(x.data() + 1, 0));
    EXPECT_EQ(fir.At(x.data(), 1.0 - 1e-12), fir.At(x.data() + 1, 0.0));
}

// A run of positions gives what At gives at each one (the run's vectors may
// be wider than At's: the integer sums agree to the bit), a step of whole
// phases included (up, down, from a position between samples, and held back
// by a wait); the positions stop where the window would leave the samples,
// or at last - wait.
TEST(PolyphaseFir, RunGivesAtsValuesAtEveryPosition)
{
    std::vector<int16_t> s(600);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = int16_t(std::lround(30000.0 * std::sin(0.37 * double(i)) * std::cos(0.011 * double(i))));
    }
    struct Case
    {
        int phases;
        double step;
        int rows; // what GridRows gives
        double wait;
        double start = 0.0; // past the first whole window
    };
    const Case cases[] = {
        {192, 1.0 / 3.0, 64, 0.0},
        {192, 16000.0 / 44100.0, 0, 0.0},
        {192, 0.25, 48, 0.0},
        {192, 1.0 / 6.0, 32, 0.0},
        {192, 1.0001, 0, 0.5},
        {192, 1.0, 192, 0.0},
        {192, 2.0, 384, 0.0},
        {192, 3.0, 576, 0.0},
        {441, 16000.0 / 44100.0, 160, 0.0},
        {441, 8000.0 / 44100.0, 80, 0.0},
        {441, 16000.0 / 11025.0, 640, 0.0},
        {441, 16000.0 / 44100.0, 160, 0.0, 100.0 / 441.0},
        {192, 1.0 / 3.0, 64, 0.5, 128.0 / 192.0},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(std::to_string(c.phases) + " phases, step " + std::to_string(c.step));
        CPolyphaseFir fir;
        ASSERT_TRUE(fir.Init(16000, 7200, 8000, c.phases));
        ASSERT_EQ(fir.GridRows(c.step), c.rows);
        const int half = fir.Taps() / 2;
        const int last = int(s.size()) - half;
        std::vector<double> values(std::size_t(double(s.size()) / c.step) + 8);
        double pos = half - 1 + c.start;
        const int made = fir.Run(s.data(), last, pos, c.step, c.rows, c.wait, false, values.data());
        ASSERT_GT(made, 100);
        double at = half - 1 + c.start;
        for (int k = 0; k < made; ++k, at += c.step) {
            const int i = int(at);
            ASSERT_NEAR(values[std::size_t(k)], fir.At(s.data() + i - half + 1, at - i), 1e-9) << k;
        }
        EXPECT_NEAR(pos, at, 1e-9);
        EXPECT_GE(pos + c.wait, double(last));
        EXPECT_LT(pos + c.wait - c.step, double(last));
        double quietPos = half - 1 + c.start;
        EXPECT_EQ(fir.Run(s.data(), last, quietPos, c.step, c.rows, c.wait, true, values.data()), made);
        EXPECT_EQ(quietPos, pos);
        EXPECT_EQ(values[0], 0.0);
    }
}

// Every pair of an engine rate and a device rate gets the phases that put its
// outputs on rows: the 11025 Hz family needs 441, the rest divide 192.
TEST(PolyphaseFir, PhasesForEachRatePair)
{
    for (const int engine : {8000, 16000}) {
        for (const int device : {8000, 16000, 32000, 48000}) {
            EXPECT_EQ(CPolyphaseFir::PhasesFor(engine, device), CPolyphaseFir::kPhases)
                << engine << " " << device;
        }
        for (const int device : {11025, 22050, 44100}) {
            EXPECT_EQ(CPolyphaseFir::PhasesFor(engine, device), 441) << engine << " " << device;
        }
    }
    EXPECT_EQ(CPolyphaseFir::PhasesFor(16000, 16001), CPolyphaseFir::kPhases); // too many: interpolated
    CPolyphaseFir fir;
    EXPECT_FALSE(fir.Init(16000, 7200, 8000, 0));
    EXPECT_FALSE(fir.Init(16000, 7200, 8000, CPolyphaseFir::kMostPhases + 1));
}

// The input that drives a phase hardest (full scale with the taps' signs)
// gives the exact sum: the fixed point leaves the 32-bit products room.
TEST(PolyphaseFir, WorstFullScaleInputDoesNotOverflow)
{
    for (const double stop : {8000.0, 4000.0}) {
        CPolyphaseFir fir;
        ASSERT_TRUE(fir.Init(16000, 0.9 * stop, stop));
        const int taps = fir.Taps();
        for (const int p : {0, CPolyphaseFir::kPhases / 2, CPolyphaseFir::kPhases}) {
            std::vector<int16_t> x(std::size_t(taps) + 8, 0);
            double exact = 0;
            for (int m = 0; m < taps; ++m) {
                const double t = Tap(fir, p, m);
                x[std::size_t(m)] = t < 0 ? int16_t(-32768) : int16_t(32767);
                exact += t * x[std::size_t(m)];
            }
            EXPECT_NEAR(fir.OnPhase(x.data(), p) * fir.Scale(), exact, 1e-6 * std::fabs(exact))
                << stop << " " << p;
            EXPECT_GT(exact, 32767.0) << "the overshoot a saturating writer then clips";
        }
    }
}

} // namespace
