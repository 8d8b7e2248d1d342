/*
 * Drives a comfort noise generator on a simulated clock and checks when it learns a model, how the
 * noise it plays compares with the background it heard, and how its set-up fails. Synthetic
 * backgrounds with a known power and spectrum are cut into 160-sample frames and passed to Learn()
 * 20 ms apart, and the result is read back through NextSample() or Table(). The clock has to reach
 * 10 s before learning starts, so many tests begin there. Seeds are fixed for both the input and
 * the generator, which keeps the tolerances repeatable.
 */
#include "audio/ComfortNoise.h"
#include "audio/tests/AudioTestSupport.h"
#include "dsp/DspArray.h"
#include "dsp/IppFft.h"

#include <gtest/gtest.h>

#include <random>

using namespace audio_test;

namespace {

// The generator takes Read as a plain function pointer and the clock's address as its context.
// Time stands still unless a test changes ms, so the clock must outlive the generator that holds
// its address.
struct FakeClock
{
    uint64_t ms = 0;
    static uint64_t Read(void* self) { return static_cast<FakeClock*>(self)->ms; }
};

// Noise shaped by x[t] = e[t] + c1 x[t-1] + c2 x[t-2], scaled to the given power.
std::vector<float> Coloured(int count, double power, double c1, double c2, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> e(0.0, 1.0);
    // The recursion starts from two zeros, so the first 1000 samples are a run-in that is left out
    // of both the power and the output.
    std::vector<double> x(count + 1000);
    for (size_t t = 2; t < x.size(); ++t) {
        x[t] = e(random) + c1 * x[t - 1] + c2 * x[t - 2];
    }
    double p = 0;
    for (size_t t = 1000; t < x.size(); ++t) {
        p += x[t] * x[t];
    }
    p /= count;
    std::vector<float> out(count);
    for (int t = 0; t < count; ++t) {
        // p is the mean square of the kept samples, so this factor gives the output the mean
        // square `power` apart from rounding: 1e-6 is -60 dB against a full scale of 1.0.
        out[t] = float(x[t + 1000] * std::sqrt(power / p));
    }
    return out;
}

// Feeds frames 20 ms apart on the fake clock.
void Feed(CComfortNoise& cn, FakeClock& clock, const std::vector<float>& x, int n, int frames, int from = 0)
{
    for (int f = 0; f < frames; ++f) {
        // The input is reused in whole frames: 8000 samples with n = 160 are 50 frames, so frame
        // 50 is frame 0 again. x must hold at least one frame, or the modulo divides by zero. The
        // clock moves after Learn(), so the first frame is seen at the current time.
        cn.Learn(x.data() + size_t(n) * ((from + f) % (int(x.size()) / n)));
        clock.ms += 20;
    }
}

// Feeds frames until a model is applied, for at most maxSeconds of the fake
// clock: a batch that does not confirm the reference waits 10 s for the next.
bool LearnUntilModel(CComfortNoise& cn, FakeClock& clock, const std::vector<float>& x, int n,
                     int maxSeconds = 600)
{
    // The limit counts simulated time, not frames: 600 s at 20 ms a frame is at most 30000 frames.
    const uint64_t end = clock.ms + 1000ull * maxSeconds;
    for (int f = 0; clock.ms < end && !cn.HasModel(); ++f) {
        Feed(cn, clock, x, n, 1, f);
    }
    return cn.HasModel();
}

// Power in `bands` equal bands of 0..rate/2, from averaged 256-point spectra.
std::vector<double> BandPowers(const float* x, int count, int bands)
{
    CIppFft fft;
    EXPECT_TRUE(fft.Init(8, 256, kFftNoDiv, kFftNoDiv));
    std::vector<Complex32> s(256);
    std::vector<double> p(bands, 0.0);
    for (int at = 0; at + 256 <= count; at += 256) {
        fft.Forward(x + at, s.data());
        for (int k = 1; k < 128; ++k) {
            // Bins 1 to 127 are shared out by integer division: with 8 bands, bins 1 to 15 go to
            // band 0 and 16 to 31 to band 1. Bin 0, the constant part, is left out. These are sums
            // over the blocks, so inputs of different length compare only after dividing by their
            // totals.
            p[k * bands / 128] += std::norm(s[k]);
        }
    }
    return p;
}

TEST(ComfortNoise, NothingForTheFirstTenSeconds)
{
    FakeClock clock;
    CComfortNoise cn(&FakeClock::Read, &clock);
    cn.SetSeed(1);
    ASSERT_TRUE(cn.Init(nullptr, 160));
    const std::vector<float> x = Coloured(160 * 50, 1e-6, 0.5, 0.0, 1);
    clock.ms = 9999;
    Feed(cn, clock, x, 160, 0);
    for (int f = 0; f < 100; ++f) {
        // Learn() is called directly because Feed() would move the clock to 10019 after one frame
        // and end the wait.
        cn.Learn(x.data() + 160 * (f % 50)); // the clock stands just short of 10 s
    }
    EXPECT_FALSE(cn.HasModel());
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(cn.NextSample(), 0.0f) << "silence before any model";
    }
    clock.ms = 10000;
    LogCapture log;
    // Twenty frames are needed, ten for the reference and ten to confirm it. Nineteen stop one
    // short, and the next call goes on with frame 19.
    Feed(cn, clock, x, 160, 19);
    EXPECT_FALSE(cn.HasModel()) << "a reference batch, then a confirming batch";
    Feed(cn, clock, x, 160, 1, 19);
    EXPECT_TRUE(cn.HasModel());
    EXPECT_TRUE(log.Has("New comfort noise filter applied"));
}

TEST(ComfortNoise, DigitalSilenceRestartsTheWait)
{
    FakeClock clock{10000};
    CComfortNoise cn(&FakeClock::Read, &clock);
    cn.SetSeed(2);
    ASSERT_TRUE(cn.Init(nullptr, 160));
    const std::vector<float> zeros(160 * 10, 0.0f);
    Feed(cn, clock, zeros, 160, 10);
    const std::vector<float> x = Coloured(160 * 500, 1e-6, 0.5, 0.0, 2);
    // The last zero frame was learned at 10180 ms. These 100 frames would be ample for a model had
    // the wait not restarted; they end at 12200, and the 8000 ms added below lead to 20200, just
    // past the new 10 s.
    Feed(cn, clock, x, 160, 100); // 2 s: still waiting
    EXPECT_FALSE(cn.HasModel());
    clock.ms += 8000;
    EXPECT_TRUE(LearnUntilModel(cn, clock, x, 160));
}

TEST(ComfortNoise, LevelAndShapeFollowAColouredBackground)
{
    struct Case
    {
        const char* title;
        double c1, c2;
    };
    // With c1 = 0.9 the gain is 1 / (1 - 0.9) = 10 at 0 Hz and 1 / 1.9, about 0.53, at half the
    // sample rate. A c1 of -0.7 tilts the other way, with about 0.59 and 3.3.
    for (const Case& c :
         {Case{"low-pass", 0.9, 0.0}, Case{"resonant", 1.2, -0.7}, Case{"high-pass", -0.7, 0.0}}) {
        SCOPED_TRACE(c.title);
        FakeClock clock{10000};
        CComfortNoise cn(&FakeClock::Read, &clock);
        cn.SetSeed(3);
        ASSERT_TRUE(cn.Init(nullptr, 160));
        const double power = 1e-6; // -60 dB, below the cap
        const std::vector<float> x = Coloured(160 * 500, power, c.c1, c.c2, 3);
        ASSERT_TRUE(LearnUntilModel(cn, clock, x, 160));
        std::vector<float> y(CComfortNoise::kTableSize);
        for (float& v : y) {
            v = cn.NextSample();
        }
        double py = 0;
        for (float v : y) {
            py += double(v) * v;
        }
        py /= y.size();
        EXPECT_NEAR(10 * std::log10(py / power), 0.0, 1.0) << "level";
        const auto bx = BandPowers(x.data(), int(x.size()), 8), by = BandPowers(y.data(), int(y.size()), 8);
        double sx = 0, sy = 0;
        for (int b = 0; b < 8; ++b) {
            sx += bx[b];
            sy += by[b];
        }
        for (int b = 0; b < 8; ++b) {
            // Each side is divided by its own total, so this compares shape alone; the level was
            // checked above.
            EXPECT_NEAR(10 * std::log10((by[b] / sy) / (bx[b] / sx)), 0.0, 2.0) << "band " << b;
        }
    }
}

TEST(ComfortNoise, LoudBackgroundIsPlayedAtTheCap)
{
    FakeClock clock{10000};
    CComfortNoise cn(&FakeClock::Read, &clock);
    cn.SetSeed(4);
    ASSERT_TRUE(cn.Init(nullptr, 160));
    const std::vector<float> x = Coloured(160 * 500, 1e-2, 0.3, 0.0, 4); // -20 dB
    ASSERT_TRUE(LearnUntilModel(cn, clock, x, 160));
    const float* t = cn.Table();
    double head = 0, whole = 0;
    for (int i = 0; i < CComfortNoise::kTableSize; ++i) {
        whole += double(t[i]) * t[i];
        if (i < CComfortNoise::kLevelSpan) {
            head += double(t[i]) * t[i];
        }
    }
    // The cap of 3.1622e-6 is -55 dB, far below the -20 dB input. The first kLevelSpan entries
    // must meet it almost exactly, while the whole table is random noise and gets 0.5 dB of room.
    EXPECT_NEAR(head / CComfortNoise::kLevelSpan, 3.1622e-6 + 1e-8, 1e-9);
    EXPECT_NEAR(10 * std::log10(whole / CComfortNoise::kTableSize / 3.1622e-6), 0.0, 0.5);
}

TEST(ComfortNoise, NextSampleStartsAtEntryOneAndWraps)
{
    FakeClock clock{10000};
    CComfortNoise cn(&FakeClock::Read, &clock);
    cn.SetSeed(5);
    ASSERT_TRUE(cn.Init(nullptr, 160));
    ASSERT_TRUE(LearnUntilModel(cn, clock, Coloured(160 * 500, 1e-6, 0.2, 0.0, 5), 160));
    const float* t = cn.Table();
    for (int i = 1; i < CComfortNoise::kTableSize; ++i) {
        ASSERT_EQ(cn.NextSample(), t[i]) << i;
    }
    EXPECT_EQ(cn.NextSample(), t[0]);
    EXPECT_EQ(cn.NextSample(), t[1]);
}

TEST(ComfortNoise, ModelIsKeptUntilABatchConfirmsTheFirstOne)
{
    FakeClock clock{10000};
    CComfortNoise cn(&FakeClock::Read, &clock);
    cn.SetSeed(6);
    ASSERT_TRUE(cn.Init(nullptr, 160));
    const std::vector<float> flat = Coloured(160 * 50, 1e-6, 0.0, 0.0, 6);
    const std::vector<float> coloured = Coloured(160 * 50, 1e-6, 1.5, -0.8, 7);
    Feed(cn, clock, flat, 160, 10);     // the reference: flat
    Feed(cn, clock, coloured, 160, 10); // far from it: refused, and the batch waits 10 s
    EXPECT_FALSE(cn.HasModel());
    Feed(cn, clock, flat, 160, 50); // within the 10 s: ignored
    EXPECT_FALSE(cn.HasModel());
    // The refused batch ended at 10400 ms and the ignored frames at 11400, so this step to 21400
    // passes the 10 s wait.
    clock.ms += 10000;
    ASSERT_TRUE(LearnUntilModel(cn, clock, flat, 160));
    EXPECT_NEAR(cn.Coefficients()[1], 0.0f, 0.1f);
}

TEST(ComfortNoise, SameSeedSameTable)
{
    std::vector<float> tables[2];
    for (int run = 0; run < 2; ++run) {
        FakeClock clock{10000};
        CComfortNoise cn(&FakeClock::Read, &clock);
        cn.SetSeed(99);
        ASSERT_TRUE(cn.Init(nullptr, 160));
        EXPECT_TRUE(LearnUntilModel(cn, clock, Coloured(160 * 500, 1e-6, 0.5, 0.0, 8), 160));
        // The table is copied because the generator ends with each run.
        tables[run].assign(cn.Table(), cn.Table() + CComfortNoise::kTableSize);
    }
    EXPECT_EQ(tables[0], tables[1]);
}

TEST(ComfortNoise, InitFailuresAndTheirTraces)
{
    struct Case
    {
        int skip; // allocations that succeed before the failing one
        const char* trace;
        int severity;
    };
    const Case cases[] = {
        {0, nullptr, 0},                                                   // the table
        {2, "Could not init CIppFastCorrelation", 3},                      // the correlation
        {9, "Failed to initialize the IIR filter for noise estimation", 1} // the synthesis filter
    };
    for (const Case& c : cases) {
        LogCapture log;
        FakeClock clock{10000};
        CComfortNoise cn(&FakeClock::Read, &clock);
        // The skip counts follow the order of allocations inside Init(), so adding or moving one
        // there shifts these numbers.
        DspFailAllocation(c.skip);
        EXPECT_FALSE(cn.Init(nullptr, 160));
        // Ends the forced failure; otherwise it could reach the second Init() below, which must
        // succeed on the same object.
        DspFailAllocation(-1);
        if (c.trace) {
            ASSERT_EQ(log.lines().size(), 1u) << c.skip;
            EXPECT_EQ(log.lines()[0].text, c.trace);
            EXPECT_EQ(log.lines()[0].severity, c.severity);
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
        EXPECT_EQ(cn.NextSample(), 0.0f);
        EXPECT_TRUE(cn.Init(nullptr, 160));
    }
}

} // namespace
