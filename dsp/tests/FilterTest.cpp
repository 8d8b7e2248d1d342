/*
 * Checks the recursive and FIR filters, the denormal guard, the Levinson-Durbin recursion and the
 * Goertzel detector against results obtained another way. The recursive filters are compared with
 * DirectIir, which evaluates the same taps in double, or with the float cascade when the samples
 * are 16-bit. Signals come from seeded generators, so a failure repeats exactly. Several tests cut
 * one signal into blocks, or hand a delay line to a second filter, to show that no state is lost
 * between calls. Outside Windows, two tests also write their samples to a temporary file and take
 * the expected values from dsp_test::Reference.
 */
#include "dsp/FlushDenormals.h"
#include "dsp/Goertzel.h"
#include "dsp/IppFir.h"
#include "dsp/IppIir.h"
#include "dsp/IppIirBiquad.h"
#include "dsp/LevinsonDurbin.h"
#include "dsp/tests/Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Uniform noise in the range -amplitude to amplitude; the same seed gives the same signal again.
std::vector<float> RandomSignal(int n, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float& v : x) {
        v = dist(random);
    }
    return x;
}

// A 4th-order low-pass (scipy.signal.butter(4, 0.2)), as b0..b4 a0..a4 and as
// two sections.
const float kButterTaps[] = {0.00482434f, 0.01929737f,  0.02894606f, 0.01929737f,  0.00482434f,
                             1.0f,        -2.36951301f, 2.31398841f, -1.05466541f, 0.18737949f};
// Each section is b0 b1 b2 a0 a1 a2. The whole gain sits in the first section, and the a1 values
// add up to the a1 of the direct form: -1.04859958 - 1.32091343 = -2.36951301.
const float kButterSos[] = {0.00482434f, 0.00964869f, 0.00482434f, 1.0f, -1.04859958f, 0.29614036f,
                            1.0f,        2.0f,        1.0f,        1.0f, -1.32091343f, 0.63273879f};

// Direct evaluation of the difference equation, in double.
std::vector<double> DirectIir(const float* taps, int order, const std::vector<float>& x)
{
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        double acc = 0;
        for (int k = 0; k <= order; ++k) {
            // Samples before the start count as zero, so terms reaching back past index 0 are left
            // out.
            if (n >= size_t(k)) {
                acc += taps[k] * double(x[n - k]);
                if (k > 0) {
                    // The a taps follow the order + 1 b taps, so a[k] is at order + 1 + k; for
                    // order 4, a1 is taps[6]. a0 is not part of the feedback sum and only divides
                    // the result.
                    acc -= taps[order + 1 + k] * y[n - k];
                }
            }
        }
        y[n] = acc / taps[order + 1];
    }
    return y;
}

TEST(IppIir, MatchesTheDifferenceEquationAcrossBlocks)
{
    const std::vector<float> x = RandomSignal(1000, 3);
    const std::vector<double> expected = DirectIir(kButterTaps, 4, x);
    CIppIir iir;
    ASSERT_TRUE(iir.Init(kButterTaps, 4));
    std::vector<float> y = x;
    // Filtering is in place. The signal is split as 300 samples here, 699 in the second filter and
    // the last one through FilterOne, which together must equal one pass over 1000.
    iir.Filter(y.data(), 300);
    // Carry the state through the delay line into a second filter.
    float delay[4];
    iir.GetDelayLine(delay);
    CIppIir second;
    ASSERT_TRUE(second.Init(kButterTaps, 4));
    // Init comes first and the saved state after it; without this state the output would restart
    // from silence at sample 300.
    second.SetDelayLine(delay);
    second.Filter(y.data() + 300, 699);
    y[999] = second.FilterOne(y[999]);
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(y[i], expected[i], 1e-5) << i;
    }
    // With the state cleared, a zero input has nothing left to ring, so the output is zero.
    iir.ClearDelayLine();
    EXPECT_FLOAT_EQ(iir.FilterOne(0.0f), 0.0f);
}

TEST(IppIir, NormalisesByA0AndRefusesZeroA0)
{
    // DC blocker y = x - x1 + 0.9 y1 given with a0 = 2.
    const float taps[] = {2.0f, -2.0f, 2.0f, -1.8f};
    CIppIir iir;
    // Dividing by a0 = 2 gives b = 1, -1 and a1 = -0.9. A constant input of 1 then yields 1, 1 - 1
    // + 0.9 = 0.9, and 0.9 * 0.9 = 0.81.
    ASSERT_TRUE(iir.Init(taps, 1));
    float x[3] = {1.0f, 1.0f, 1.0f};
    iir.Filter(x, 3);
    EXPECT_NEAR(x[0], 1.0f, 1e-6f);
    EXPECT_NEAR(x[1], 0.9f, 1e-6f);
    EXPECT_NEAR(x[2], 0.81f, 1e-6f);
    // Here a0 is the third value, 0. The filter was usable before, so this also shows that a
    // refused Init leaves it uninitialised.
    const float bad[] = {1.0f, 0.0f, 0.0f, 0.5f};
    EXPECT_FALSE(iir.Init(bad, 1));
    EXPECT_FALSE(iir.IsInit());
}

TEST(IppIir16, RoundsAndSaturates)
{
    const float gain[] = {3.0f, 0.0f, 1.0f, 0.0f}; // y = 3x
    CIppIir16 iir;
    ASSERT_TRUE(iir.Init(gain, 1));
    // Tripled, the middle values are -60000 and 60000, which must stop at the 16-bit limits and
    // not wrap. The last sample shows that the one after a saturated sample is unaffected.
    int16_t x[4] = {100, -20000, 20000, 1};
    iir.Filter(x, 4);
    EXPECT_EQ(x[0], 300);
    EXPECT_EQ(x[1], -32768);
    EXPECT_EQ(x[2], 32767);
    EXPECT_EQ(x[3], 3);
}

TEST(IppIirBiquad, SectionsMatchTheDirectForm)
{
    const std::vector<float> x = RandomSignal(800, 9);
    const std::vector<double> expected = DirectIir(kButterTaps, 4, x);
    CIppIirBiquad biquad;
    ASSERT_TRUE(biquad.Init(kButterSos, 2));
    std::vector<float> y = x;
    biquad.Filter(y.data(), 500);
    // Single samples continue from the state the block call left behind.
    for (int i = 500; i < 800; ++i) {
        y[i] = biquad.FilterOne(y[i]);
    }
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(y[i], expected[i], 1e-4) << i;
    }

    CIppIirBiquad16 b16;
    ASSERT_TRUE(b16.Init(kButterSos, 2));
    std::vector<int16_t> pcm(800);
    for (int i = 0; i < 800; ++i) {
        pcm[i] = int16_t(std::lround(x[i] * 16000.0f));
    }
    std::vector<float> scaled(800);
    for (int i = 0; i < 800; ++i) {
        // The reference gets the already rounded samples, so that input rounding does not count as
        // filter error.
        scaled[i] = pcm[i];
    }
    const std::vector<double> expected16 = DirectIir(kButterTaps, 4, scaled);
    b16.Filter(pcm.data(), 800);
    for (int i = 0; i < 800; ++i) {
        // Rounding the output to an integer costs up to 0.5; the other 0.01 is for float
        // arithmetic. The reference feeds back unrounded outputs, so rounding inside the recursion
        // could exceed this.
        ASSERT_NEAR(pcm[i], expected16[i], 0.51) << i;
    }
}

// Five sections take their own loops on 16-bit data: one for any taps, one for
// the elliptic shape (b0 = b2 in the biquads, a first-order fifth with b0 = b1).
TEST(IppIirBiquad16, FiveSectionLoopsMatchTheFloatCascade)
{
    const float symmetric[30] = {
        0.00482434f, 0.00964869f, 0.00482434f, 1.0f, -1.04859958f, 0.29614036f, //
        1.0f,        2.0f,        1.0f,        1.0f, -1.32091343f, 0.63273879f, //
        0.5f,        -0.3f,       0.5f,        1.0f, -0.5f,        0.4f,        //
        0.9f,        0.2f,        0.9f,        1.0f, 0.1f,         0.8f,        //
        0.3f,        0.3f,        0.0f,        1.0f, -0.4f,        0.0f,
    };
    float general[30];
    std::copy(symmetric, symmetric + 30, general);
    general[2] = 0.004f; // not symmetric any more
    general[26] = 0.1f;  // a true biquad last
    general[29] = 0.05f;
    // The cast gives both list elements the type const float*; the list's type could not be
    // deduced from const float* and float*.
    for (const float* taps : {symmetric, static_cast<const float*>(general)}) {
        CIppIirBiquad reference;
        CIppIirBiquad16 b16;
        ASSERT_TRUE(reference.Init(taps, 5));
        ASSERT_TRUE(b16.Init(taps, 5));
        const std::vector<float> x = RandomSignal(3000, 17, 3000.0f);
        std::vector<int16_t> pcm(x.size());
        std::vector<float> y(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            pcm[i] = int16_t(std::lround(x[i]));
            // Both filters start from the same rounded samples.
            y[i] = pcm[i];
        }
        reference.Filter(y.data(), int(y.size()));
        b16.Filter(pcm.data(), 1000); // in two blocks: the state carries
        b16.Filter(pcm.data() + 1000, 2000);
        for (size_t i = 0; i < x.size(); ++i) {
            // The float cascade has no 16-bit limit, so its output is clamped to the range the
            // other filter can return.
            ASSERT_NEAR(pcm[i], std::clamp(y[i], -32768.0f, 32767.0f), 0.6f) << i;
        }
    }
}

TEST(IppFir, FiltersWithSignedInputAndCarriesTheDelayLine)
{
    const float taps[] = {0.5f, 0.25f, -0.125f};
    const std::vector<float> x = RandomSignal(64, 5);
    CIppFir fir;
    ASSERT_TRUE(fir.Init(taps, 3));
    std::vector<float> y(64);
    fir.Filter(x.data(), y.data(), 40);
    // Three taps look back over two earlier samples, so the delay line holds two values, the
    // newest first.
    float delay[2];
    fir.GetDelayLine(delay);
    EXPECT_FLOAT_EQ(delay[0], x[39]);
    EXPECT_FLOAT_EQ(delay[1], x[38]);
    CIppFir second;
    // Init takes the saved delay line directly, so sample 40 still sees samples 39 and 38.
    ASSERT_TRUE(second.Init(taps, 3, delay));
    second.Filter(x.data() + 40, y.data() + 40, 24);
    for (int n = 0; n < 64; ++n) {
        double e = 0;
        for (int k = 0; k < 3; ++k) {
            if (n >= k) {
                e += taps[k] * x[n - k];
            }
        }
        ASSERT_NEAR(y[n], e, 1e-6) << n;
    }
    // Tiny values are raised to 1e-6 keeping their sign; nothing else changes.
    fir.ClearDelayLine();
    // The first output is the first tap times the raised input: 0.5 * 1e-6.
    EXPECT_FLOAT_EQ(fir.FilterOne(1e-9f), 0.5e-6f);
    fir.ClearDelayLine();
    EXPECT_FLOAT_EQ(fir.FilterOne(-1e-9f), -0.5e-6f);
}

// Inside the guard a product below the normal range comes out zero and a
// subnormal operand counts as zero; the mode the thread had, flushing or
// not, is back after it.
TEST(FlushDenormals, FlushesInsideAndRestoresTheModeAfter)
{
    // volatile makes the products happen at run time, under the thread's current mode, and not
    // while compiling. 1e-30 * 1e-10 = 1e-40 lies below the smallest normal float, about 1.2e-38.
    volatile float tiny = 1e-30f, scale = 1e-10f;
    volatile float subnormal = 1e-40f;
    ASSERT_EQ(std::fpclassify(float(tiny * scale)), FP_SUBNORMAL);
#if defined(__x86_64__) || defined(__SSE2__)
    const unsigned before = _mm_getcsr();
    {
        const CFlushDenormals flush;
        EXPECT_EQ(float(tiny * scale), 0.0f);
        // The exact product would be about 1e-10, a normal number, so zero here can only come from
        // treating the operand as zero.
        EXPECT_EQ(float(subnormal * 1e30f), 0.0f);
        {
            const CFlushDenormals nested;
        }
        EXPECT_EQ(float(tiny * scale), 0.0f) << "a nested guard leaves the outer one's mode";
    }
    // Only the mode bits are compared, because the same register also collects exception flags
    // that the arithmetic above may have set.
    EXPECT_EQ(_mm_getcsr() & CFlushDenormals::kBits, before & CFlushDenormals::kBits);
#endif
    EXPECT_EQ(std::fpclassify(float(tiny * scale)), FP_SUBNORMAL);
}

TEST(LevinsonDurbin, RecoversAnAutoregressiveModel)
{
    // x[t] = 1.3 x[t-1] - 0.6 x[t-2] + e: A(z) = 1 - 1.3 z^-1 + 0.6 z^-2.
    std::mt19937 random(11);
    // The noise has variance 1, which is the prediction error power expected from the recursion.
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> x(200000);
    for (size_t t = 2; t < x.size(); ++t) {
        x[t] = 1.3 * x[t - 1] - 0.6 * x[t - 2] + noise(random);
    }
    float r[3] = {};
    for (int lag = 0; lag < 3; ++lag) {
        double acc = 0;
        for (size_t t = lag; t < x.size(); ++t) {
            acc += x[t] * x[t - lag];
        }
        // Dividing by the length makes this a mean power, so the residual can be compared directly
        // with the noise variance.
        r[lag] = float(acc / x.size());
    }
    float a[3];
    const float residual = LevinsonDurbin(r, 2, a);
    EXPECT_FLOAT_EQ(a[0], 1.0f);
    EXPECT_NEAR(a[1], -1.3f, 0.02f);
    EXPECT_NEAR(a[2], 0.6f, 0.02f);
    EXPECT_NEAR(residual, 1.0f, 0.03f);

    // With no energy at lag 0 there is nothing to divide by; the expected answer is a zero
    // residual and the trivial predictor 1, 0.
    const float silent[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(LevinsonDurbin(silent, 2, a), 0.0f);
    EXPECT_FLOAT_EQ(a[0], 1.0f);
    EXPECT_FLOAT_EQ(a[1], 0.0f);
}

#ifndef _WIN32
TEST(LevinsonDurbin, AgreesWithScipyToeplitzSolve)
{
    // Autocorrelation of a coloured random signal, order 9 as the comfort noise uses.
    const std::vector<float> white = RandomSignal(4000, 21);
    std::vector<float> x(4000);
    for (size_t t = 0; t < x.size(); ++t) {
        // The conditions keep the first two samples from reading before the start of the vector.
        x[t] = white[t] + (t ? 0.7f * x[t - 1] : 0.0f) - (t > 1 ? 0.2f * x[t - 2] : 0.0f);
    }
    std::vector<float> r(10);
    for (int lag = 0; lag < 10; ++lag) {
        double acc = 0;
        for (size_t t = lag; t < x.size(); ++t) {
            acc += double(x[t]) * x[t - lag];
        }
        r[lag] = float(acc);
    }
    dsp_test::TempFile file;
    dsp_test::WriteFloats(file, r);
    const std::vector<double> expected = dsp_test::Reference("lpc " + file.Path());
    // Ten coefficients and then the residual. If the script produced nothing the list is empty,
    // and the test has to stop before indexing it.
    ASSERT_EQ(expected.size(), 11u);
    float a[10];
    const float residual = LevinsonDurbin(r.data(), 9, a);
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(a[k], expected[k], 1e-3) << k;
    }
    // These autocorrelations are sums, not means, so the residual grows with the signal length and
    // needs a relative tolerance.
    EXPECT_NEAR(residual, expected[10], 1e-3 * expected[10]);
}

TEST(Goertzel, AgreesWithNumpy)
{
    const std::vector<float> x = RandomSignal(205, 31);
    dsp_test::TempFile file;
    dsp_test::WriteFloats(file, x);
    for (double hz : {697.0, 1633.0}) {
        const double f = hz / 8000.0;
        // to_string keeps six decimals, which is enough here: 697 / 8000 = 0.087125 and 1633 /
        // 8000 = 0.204125.
        const auto expected = dsp_test::Reference("goertzel " + file.Path() + " " + std::to_string(f));
        ASSERT_EQ(expected.size(), 1u);
        float p1, p2;
        GoertzelPower2(x.data(), 205, float(f), 0.25f, p1, p2);
        // The tolerance is relative for powers above 1 and absolute below that.
        EXPECT_NEAR(p1, expected[0], 1e-3 * std::max(1.0, expected[0]));
    }
}
#endif

TEST(Goertzel, PureToneGivesItsAmplitudeSquared)
{
    // A tone on a bin: |X| = A n / 2.
    const int n = 200;
    std::vector<float> x(n);
    for (int t = 0; t < n; ++t) {
        x[t] = 0.5f * float(std::cos(2 * std::numbers::pi * 10 * t / n));
    }
    float on, off;
    // Frequencies are in cycles per sample. The tone makes 10 whole cycles in 200 samples and the
    // second probe 30, so the two are orthogonal and the second power vanishes. On the tone, |X| =
    // 0.5 * 200 / 2 = 50.
    GoertzelPower2(x.data(), n, 10.0f / n, 30.0f / n, on, off);
    EXPECT_NEAR(on, 50.0f * 50.0f, 1.0f);
    EXPECT_NEAR(off, 0.0f, 1e-3f);
}

} // namespace
