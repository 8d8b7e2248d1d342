/*
 * Checks the signal-processing building blocks in groups: percentile window, correlation and FFT,
 * buffers and conversions, noise, allocation failure and the one-shot timer. Expected values are
 * either worked out by hand, recomputed the slow way beside the block under test or, off Windows,
 * read from the dsp_test reference helpers. Random inputs use fixed seeds, so a failure can be
 * repeated. Each test builds its own objects, but the allocation-failure switch lies outside them
 * and has to be put back by the test that sets it. The timer's id check runs everywhere, the real
 * timer only on Windows.
 */
#include "dsp/DspArray.h"
#include "dsp/IppBuffer.h"
#include "dsp/IppFastCorrelation.h"
#include "dsp/IppFft.h"
#include "dsp/MMTimer.h"
#include "dsp/NoiseGen.h"
#include "dsp/PercentileWindow.h"
#include "dsp/SampleConvert.h"
#include "dsp/tests/Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

std::vector<float> RandomSignal(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) {
        v = dist(random);
    }
    return x;
}

// ---- percentile window ------------------------------------------------------

TEST(PercentileWindow, FreshWindowReadsTheDefault)
{
    // All 200 slots hold the default, so sigma is 0 and the widened ends are 20000 as well.
    CPercentileWindow w;
    ASSERT_TRUE(w.Init(200, 0.005f));
    EXPECT_FLOAT_EQ(w.Percentile(), 20000.0f);
    // Without Init the length is 0, and Percentile returns the default before it touches the
    // unallocated arrays.
    CPercentileWindow unallocated;
    EXPECT_FLOAT_EQ(unallocated.Percentile(), 20000.0f);
}

TEST(PercentileWindow, KeepsTheNewestValuesFirstAcrossTheSlide)
{
    CPercentileWindow w;
    ASSERT_TRUE(w.Init(200, 0.005f));
    // One push more than the window holds. The start index falls from 200 to 0 over the first 200
    // pushes; the 201st finds it at 0, moves the newest 199 values to the top half and writes 201
    // at index 200. After that a slide comes every 201 pushes, so the longer run below crosses it
    // at 402, 603 and 804.
    for (int v = 1; v <= 201; ++v) {
        w.Push(float(v));
    }
    EXPECT_EQ(w.Count(), 200);
    for (int i = 0; i < 200; ++i) {
        ASSERT_FLOAT_EQ(w.At(i), float(201 - i)) << i;
    }
    // Many more pushes wrap the buffer several times.
    for (int v = 202; v <= 1000; ++v) {
        w.Push(float(v));
    }
    for (int i = 0; i < 200; ++i) {
        ASSERT_FLOAT_EQ(w.At(i), float(1000 - i)) << i;
    }
}

// The read-out: sorted window widened by 2 sigma at both ends, interpolated.
TEST(PercentileWindow, ReadOutInterpolatesInTheWidenedWindow)
{
    struct Case
    {
        float q;
        std::vector<float> values;
    };
    // The first case has sigma 1.29, so the widened window is 0, 1, 2, 3, 4, 6.58; p = 5 * 0.5 =
    // 2.5 reads halfway between 2 and 3, giving 2.5. The second has p = 6 * 0.995 = 5.97 and reads
    // above the largest value, about 80.7. With q = 1, p is 0 and the low end itself is read: 7 -
    // 2 - 2 * 2 = 1. The last has p = 3.75 and gives 100 + 0.75 * 300 = 325.
    const Case cases[] = {
        {0.5f, {1, 2, 3, 4}},
        {0.005f, {10, 20, 30, 40, 50}},
        {1.0f, {5, 7, 9}},
        {0.25f, {100, 100, 100, 400}},
    };
    for (const Case& c : cases) {
        const int n = int(c.values.size());
        CPercentileWindow w;
        ASSERT_TRUE(w.Init(n, c.q));
        // Exactly n pushes, so no default value is left to disturb the expected result.
        for (float v : c.values) {
            w.Push(v);
        }
        std::vector<double> sorted(c.values.begin(), c.values.end());
        std::sort(sorted.begin(), sorted.end());
        double mean = 0, sq = 0;
        for (double v : sorted) {
            mean += v / n;
        }
        for (double v : sorted) {
            sq += (v - mean) * (v - mean);
        }
        // Dividing by n - 1 means that every case above needs at least two values.
        const double sigma = std::sqrt(sq / (n - 1));
        sorted.insert(sorted.begin(), std::max(sorted.front() - 2 * sigma, 0.0));
        sorted.push_back(sorted.back() + 2 * sigma);
        const double p = (n + 1) * (1.0 - c.q);
        const int i = int(p);
        const double expected = sorted[i] + (sorted[i + 1] - sorted[i]) * (p - i);
        // The tolerance is relative for large results but never drops below 1e-3.
        EXPECT_NEAR(w.Percentile(), expected, 1e-3 * std::max(1.0, expected)) << "q " << c.q;
    }
}

// The read-out keeps agreeing with the sorted window over long runs of
// pushes, repeated values, slides and a reset.
TEST(PercentileWindow, ReadOutFollowsTheWindowOverManyPushes)
{
    std::mt19937 random(7);
    // Length 1 takes the branch where sigma is 0, 7 slides often, and 200 is long enough for most
    // slots to hold repeated values.
    for (int n : {1, 7, 200}) {
        CPercentileWindow w;
        ASSERT_TRUE(w.Init(n, 0.005f));
        for (int step = 0; step < 3000; ++step) {
            if (step == 1500) {
                // Puts the defaults back in the middle of the run. The expected value is built
                // from At, so it takes in the mix of defaults and new values during the next n
                // pushes.
                w.Reset();
            }
            // Few distinct values, so that equal ones meet in the window.
            w.Push(float(random() % 40) * 500.0f);
            std::vector<double> sorted;
            for (int i = 0; i < n; ++i) {
                sorted.push_back(w.At(i));
            }
            std::sort(sorted.begin(), sorted.end());
            double mean = 0, sq = 0;
            for (double v : sorted) {
                mean += v / n;
            }
            for (double v : sorted) {
                sq += (v - mean) * (v - mean);
            }
            const double sigma = n > 1 ? std::sqrt(sq / (n - 1)) : 0.0;
            sorted.insert(sorted.begin(), std::max(sorted.front() - 2 * sigma, 0.0));
            sorted.push_back(sorted.back() + 2 * sigma);
            const double p = (n + 1) * (1.0 - 0.005);
            // Same limit as in Percentile: the widened window has n + 2 entries, so i may be at
            // most n for i + 1 to exist.
            const int i = std::min(int(p), n);
            const double expected = sorted[i] + (sorted[i + 1] - sorted[i]) * (p - i);
            ASSERT_NEAR(w.Percentile(), expected, 1e-3 * std::max(1.0, expected)) << n << " at " << step;
        }
    }
}

TEST(PercentileWindow, DefaultValuesTakePartUntilTheWindowIsFull)
{
    CPercentileWindow w;
    ASSERT_TRUE(w.Init(4, 0.5f, 100.0f));
    w.Push(0.0f);
    // window 0, 100, 100, 100: the median lies between the defaults
    EXPECT_GT(w.Percentile(), 50.0f);
    w.Reset();
    // Count tells only how many values were pushed; the window stays full of defaults, so At(0)
    // can be read straight after a reset.
    EXPECT_EQ(w.Count(), 0);
    EXPECT_FLOAT_EQ(w.At(0), 100.0f);
}

// ---- correlation and FFT ------------------------------------------------------

TEST(IppFastCorrelation, UnitImpulseHasUnitLagZeroOnly)
{
    for (int n : {1, 3, 160, 200}) {
        CIppFastCorrelation c;
        ASSERT_TRUE(c.Init(n));
        // At least 2n points keep the wrapped-around lags of a circular correlation out of lags
        // 0..n-1.
        EXPECT_GE(c.FftLength(), 2 * n);
        // The output starts at -1 so that a lag left unwritten fails the check for 0.
        std::vector<float> x(n, 0.0f), out(n, -1.0f);
        x[0] = 1.0f;
        c.Auto(x.data(), out.data());
        EXPECT_NEAR(out[0], 1.0f, 1e-6f);
        for (int lag = 1; lag < n; ++lag) {
            ASSERT_NEAR(out[lag], 0.0f, 1e-6f) << "n " << n << " lag " << lag;
        }
    }
}

TEST(IppFastCorrelation, SixteenBitAndPartialInputsMatchFloat)
{
    const int n = 80;
    CIppFastCorrelation c;
    ASSERT_TRUE(c.Init(n));
    std::vector<int16_t> pcm(n);
    std::vector<float> f(n);
    for (int i = 0; i < n; ++i) {
        // Spreads the samples over -10000..9999, which fits 16 bits without wrapping.
        pcm[i] = int16_t((i * 977) % 20000 - 10000);
        // The 16-bit overload has to apply this same 1/32768 scale for the two results to match.
        f[i] = pcm[i] / 32768.0f;
    }
    std::vector<float> a(n), b(n), p(n), q(n);
    c.Auto(pcm.data(), a.data());
    c.Auto(f.data(), b.data());
    for (int i = 0; i < n; ++i) {
        ASSERT_FLOAT_EQ(a[i], b[i]);
    }
    std::vector<float> head(f.begin(), f.begin() + 30);
    // Auto reads n samples, so the 30 real ones are padded with zeros. AutoPartial gets the full
    // signal instead and must ignore everything from sample 30 on.
    head.resize(n, 0.0f);
    c.AutoPartial(f.data(), 30, p.data());
    c.Auto(head.data(), q.data());
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(p[i], q[i], 1e-5f);
    }
}

TEST(IppFft, ScalingFlagsAndRoundTrip)
{
    CIppFft fft;
    // Order 8 is a 256-point transform fed with 200 samples, the rest being zeros. Only the
    // inverse divides by 256, so a round trip has gain 1.
    ASSERT_TRUE(fft.Init(8, 200, kFftNoDiv, kFftDivInvByN));
    const std::vector<float> x = RandomSignal(200, 7);
    std::vector<Complex32> spectrum(256);
    std::vector<float> back(200);
    fft.Forward(x.data(), spectrum.data());
    fft.Inverse(spectrum.data(), back.data());
    for (int i = 0; i < 200; ++i) {
        ASSERT_NEAR(back[i], x[i], 1e-5f);
    }
    // The half-spectrum path gives the same values.
    std::vector<Complex32> half(129);
    // Real input has a symmetric spectrum, so bins 0..128 (129 values) carry all of it.
    fft.ForwardHalf(x.data(), half.data());
    for (int k = 0; k <= 128; ++k) {
        ASSERT_NEAR(std::abs(half[k] - spectrum[k]), 0.0f, 1e-4f);
    }
    fft.InverseHalf(half.data(), back.data());
    for (int i = 0; i < 200; ++i) {
        ASSERT_NEAR(back[i], x[i], 1e-5f);
    }
    // Forward divided by L: bin 0 is the mean over L.
    CIppFft scaled;
    ASSERT_TRUE(scaled.Init(8, 200, kFftDivFwdByN, kFftNoDiv));
    scaled.Forward(x.data(), spectrum.data());
    double sum = 0;
    for (float v : x) {
        sum += v;
    }
    EXPECT_NEAR(spectrum[0].real(), sum / 256, 1e-5);
    // 16-bit input is divided by 32768.
    std::vector<int16_t> pcm(200, 16384);
    fft.Forward16(pcm.data(), spectrum.data());
    // 16384 / 32768 = 0.5, and bin 0 of the undivided transform is the sum: 200 * 0.5 = 100.
    EXPECT_NEAR(spectrum[0].real(), 100.0f, 1e-3f);
}

TEST(IppFft, RefusesBadSizes)
{
    CIppFft fft;
    // Each refused call breaks one rule: order 0, 17 samples for 2^4 = 16 points, no samples at
    // all, and 7 as a scaling flag. The last call shows that order 1 with a full input of 2
    // samples is accepted.
    EXPECT_FALSE(fft.Init(0, 1, 0, 0));
    EXPECT_FALSE(fft.Init(4, 17, 0, 0));
    EXPECT_FALSE(fft.Init(4, 0, 0, 0));
    EXPECT_FALSE(fft.Init(4, 16, 7, 0));
    EXPECT_TRUE(fft.Init(1, 2, 0, 0));
}

#ifndef _WIN32
TEST(IppFft, AgreesWithNumpy)
{
    for (int order : {5, 8, 10}) {
        const int L = 1 << order;
        // Leaves about a fifth of the transform to zero padding: 26 samples of 32, 205 of 256, 820
        // of 1024.
        const int n = L - L / 5;
        const std::vector<float> x = RandomSignal(n, 100 + order);
        dsp_test::TempFile file;
        dsp_test::WriteFloats(file, x);
        const auto expected = dsp_test::ComplexReference("rfft " + file.Path() + " " + std::to_string(L));
        ASSERT_EQ(int(expected.size()), L);
        CIppFft fft;
        ASSERT_TRUE(fft.Init(order, n, kFftNoDiv, kFftNoDiv));
        std::vector<Complex32> spectrum(L);
        fft.Forward(x.data(), spectrum.data());
        for (int k = 0; k < L; ++k) {
            // The bins of a random signal grow with the square root of its length, and so does the
            // allowed error.
            ASSERT_NEAR(spectrum[k].real(), expected[k].real(), 1e-4 * std::sqrt(double(n))) << k;
            ASSERT_NEAR(spectrum[k].imag(), expected[k].imag(), 1e-4 * std::sqrt(double(n))) << k;
        }
    }
}

TEST(IppFastCorrelation, AgreesWithNumpy)
{
    for (int n : {37, 160, 320}) {
        // Different seeds make x and y unrelated, so swapped arguments to Cross would show up as
        // wrong lags.
        const std::vector<float> x = RandomSignal(n, 1 + n), y = RandomSignal(n, 2 + n);
        dsp_test::TempFile fx, fy;
        dsp_test::WriteFloats(fx, x);
        dsp_test::WriteFloats(fy, y);
        const auto cross = dsp_test::Reference("xcorr " + fx.Path() + " " + fy.Path());
        const auto autoc = dsp_test::Reference("xcorr " + fx.Path() + " " + fx.Path());
        ASSERT_EQ(int(cross.size()), n);
        CIppFastCorrelation c;
        ASSERT_TRUE(c.Init(n));
        std::vector<float> out(n);
        c.Cross(x.data(), y.data(), out.data());
        for (int lag = 0; lag < n; ++lag) {
            // A lag sums up to n products of values within +-1, so the tolerance scales with n:
            // 0.032 for n = 160.
            ASSERT_NEAR(out[lag], cross[lag], 2e-4 * n) << "n " << n << " lag " << lag;
        }
        c.Auto(x.data(), out.data());
        for (int lag = 0; lag < n; ++lag) {
            ASSERT_NEAR(out[lag], autoc[lag], 2e-4 * n) << "n " << n << " lag " << lag;
        }
    }
}
#endif

// ---- buffers and conversions ---------------------------------------------------

TEST(IppBuffer, AccumulateSaturates)
{
    CIppBuffer fixed;
    ASSERT_TRUE(fixed.Alloc(4));
    // The sums are 40000, -40000, 32768 and -5: two far outside 16 bits, one just past the top,
    // where plain arithmetic would wrap to -32768, and one that must pass unchanged.
    const int16_t base[4] = {10000, -10000, 32767, 0};
    const int16_t add[4] = {30000, -30000, 1, -5};
    fixed.Load(base);
    fixed.Accumulate(add);
    EXPECT_EQ(fixed.Data()[0], 32767);
    EXPECT_EQ(fixed.Data()[1], -32768);
    EXPECT_EQ(fixed.Data()[2], 32767);
    EXPECT_EQ(fixed.Data()[3], -5);

    CIppGrowableBuffer growable;
    ASSERT_TRUE(growable.Set(base, 2));
    ASSERT_TRUE(growable.Set(base, 4)); // grows
    EXPECT_EQ(growable.Capacity(), 4);
    ASSERT_TRUE(growable.Set(add, 1)); // keeps its capacity
    EXPECT_EQ(growable.Capacity(), 4);
    // Adds only the one sample in use: 30000 + 30000 saturates to 32767.
    growable.Accumulate(add);
    EXPECT_EQ(growable.Data()[0], 32767);
    EXPECT_EQ(growable.Size(), 1);
}

TEST(SampleConvert, FloatToSixteenBitsSaturatesAndRounds)
{
    // The sixth value scales to 0.6, which rounds to 1 where truncation would give 0; the seventh
    // scales to about -32766.98 and must round to -32767 without saturating.
    const float in[] = {1.0f, -1.0f, 2.0f, -2.0f, 0.5f, 1.0f / 65536.0f * 1.2f, -0.999969f, NAN};
    int16_t out[8];
    FloatToInt16(in, out, 8);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[3], -32768);
    EXPECT_EQ(out[4], 16384);
    EXPECT_EQ(out[5], 1);
    EXPECT_EQ(out[6], -32767);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(TruncToInt16(-1.9), -1);
    EXPECT_EQ(TruncToInt16(40000.0), 32767);
    EXPECT_EQ(RoundToInt16(-40000.0), -32768);
}

// ---- noise -------------------------------------------------------------------

TEST(NoiseGen, UniformInRangeAndReproducibleBySeed)
{
    CNoiseGen a, b;
    ASSERT_TRUE(a.Init(1234));
    ASSERT_TRUE(b.Init(1234));
    std::vector<float> x(50000), y(50000);
    a.Generate(x.data(), int(x.size()));
    b.Generate(y.data(), int(y.size()));
    EXPECT_EQ(x, y);
    double mean = 0, power = 0;
    for (float v : x) {
        ASSERT_GE(v, -0.04f);
        ASSERT_LT(v, 0.04f);
        mean += v;
        power += double(v) * v;
    }
    mean /= x.size();
    power /= x.size();
    // The standard error of the mean over 50000 samples is about 1e-4, so the limit leaves a
    // margin of nearly five.
    EXPECT_NEAR(mean, 0.0, 5e-4);
    EXPECT_NEAR(power, 0.04 * 0.04 / 3.0, 2e-5); // variance of a uniform law
    // Successive values are uncorrelated.
    double lag1 = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        lag1 += double(x[i]) * x[i - 1];
    }
    // Dividing by the power makes this a correlation coefficient, whose chance spread here is
    // about 0.0045.
    EXPECT_LT(std::fabs(lag1 / x.size() / power), 0.02);
}

// ---- life cycle ----------------------------------------------------------------

struct AllocationGuard
{
    // Runs on every way out of the test, including the early return of a failed ASSERT, so later
    // tests do not inherit a failing allocator.
    ~AllocationGuard() { DspFailAllocation(-1); }
};

TEST(DspLifeCycle, InitFailsCleanlyAtEveryAllocationAndCanBeRepeated)
{
    AllocationGuard guard;
    // Moves the failure one allocation further each round. Init may succeed once skip passes its
    // last allocation, so ok is not asserted, only the state after a failure.
    for (int skip = 0; skip < 6; ++skip) {
        DspFailAllocation(skip);
        CIppFastCorrelation c;
        const bool ok = c.Init(64);
        // Switched off before the second Init, which must succeed on the very same object.
        DspFailAllocation(-1);
        if (!ok) {
            EXPECT_FALSE(c.IsInit());
        }
        ASSERT_TRUE(c.Init(64));
        std::vector<float> x(64, 0.0f), out(64);
        x[0] = 1;
        c.Auto(x.data(), out.data());
        EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    }
    CPercentileWindow w;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(w.Init(10, 0.1f));
        w.Release();
        // A second Release on an already empty window must do no harm, and the next round
        // initialises it again.
        w.Release();
    }
    DspFailAllocation(0);
    EXPECT_FALSE(w.Init(10, 0.1f));
    // The failed Init leaves length 0, so the read-out falls back to the default.
    EXPECT_FLOAT_EQ(w.Percentile(), 20000.0f);
}

// ---- multimedia timer dispatch ----------------------------------------------------

class CountingTimer : public CMMTimer
{
public:
    void OnExpiry() override { ++expiries; }
    // Opens the protected SetCurrentId, so the id rule can be tested without a real timer.
    void Arm(uint32_t id) { SetCurrentId(id); }
    int expiries = 0;
};

TEST(MMTimer, ActsOnlyOnTheCurrentTimerAndOnlyOnce)
{
    CountingTimer t;
    t.Dispatch(5); // nothing running
    EXPECT_EQ(t.expiries, 0);
    t.Arm(7);
    t.Dispatch(6); // an older timer's late expiry
    EXPECT_EQ(t.expiries, 0);
    // The match resets the current id to 0 before OnExpiry runs, which is why the repeat below is
    // dropped.
    t.Dispatch(7);
    EXPECT_EQ(t.expiries, 1);
    t.Dispatch(7); // the same expiry again
    EXPECT_EQ(t.expiries, 1);
}

#ifdef _WIN32
class EventTimer : public CMMTimer
{
public:
    // Stops the timer while OnExpiry and fired still exist; the base destructor runs only after
    // this class's part is gone.
    ~EventTimer() override { Stop(); }
    void OnExpiry() override { fired.store(fired.load() + 1); }
    // Atomic because the timer thread writes it while the test thread polls.
    std::atomic<int> fired{0};
};

TEST(MMTimer, RealTimerFiresOnceAndAStoppedOneNever)
{
    EventTimer t;
    ASSERT_TRUE(t.Start(5));
    // One limit for both waits, so a timer that does not fire fails the test instead of hanging
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (t.fired.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(t.fired.load(), 1);
    ASSERT_TRUE(t.Start(200));
    t.Stop();
    EventTimer witness; // a later timer that does fire shows enough time passed
    ASSERT_TRUE(witness.Start(400));
    while (witness.fired.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(witness.fired.load(), 1);
    // Still 1 from the first Start: the witness was armed later and for 400 ms, so the stopped 200
    // ms timer would have expired by now.
    EXPECT_EQ(t.fired.load(), 1);
}
#endif

} // namespace
