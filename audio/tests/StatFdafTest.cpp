// The frequency-domain adaptive filter: against an independent reference of
// the algorithm (audio/tests/echo_reference.py fdaf), its edge cases, a
// learned echo path, and the impulse-response copy read from another thread.
#include "audio/StatFdaf.h"
#include "audio/tests/AudioTestSupport.h"
#include "dsp/DspArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

using namespace audio_test;

namespace {

// A sum of two tones, never larger than 0.8, computed from the sample index alone, so any block
// can be generated on its own. The expected tables below hold for exactly this input.
double TestReference(int t)
{
    return 0.5 * std::sin(0.7 * t) + 0.3 * std::sin(2.3 * t + 1.0);
}

// Echoes at delays 2, 3 and 5, plus a weak tone that the echo path does not explain. At t = 0 all
// three taps look before the start and the sine is zero, so the result is 0.
double TestMicrophone(int t)
{
    auto x = [](int u) { return u >= 0 ? TestReference(u) : 0.0; };
    return 0.8 * x(t - 2) - 0.3 * x(t - 3) + 0.1 * x(t - 5) + 0.01 * std::sin(1.1 * t);
}

// echo_reference.py fdaf: P = 16, N = 4, adaptation in every block but block 5.
const double kOutput[32] = {
    -0.0398945296, -0.0111630614, 0.0531270485, 0.0384275091, 0.0964237724,  0.459155133,   -0.196355409,
    0.0318247475,  0.091753238,   -0.439660034, 0.125041002,  -0.0111062902, -0.205948148,  0.368530933,
    -0.0874065419, -0.0376466901, 0.2735567,    -0.308121995, 0.0479111279,  0.0756435754,  -0.302061933,
    0.246741873,   0.00379581302, -0.106817736, 0.326999239,  -0.187347203,  -0.0559316986, 0.154174896,
    -0.288136688,  0.147919325,   0.116276788,  -0.196459762};
// Block 0 gives zeros because its echo is estimated while the weights are still zero. The output
// is not simply microphone minus this echo: sample 0 has microphone 0 and echo 0 but an output of
// -0.0399, so each table checks something the other does not.
const double kEcho[32] = {0,
                          0,
                          0,
                          0,
                          0.0210726376,
                          0.0123331627,
                          -0.0335665646,
                          -0.124387725,
                          -0.0684459556,
                          -0.050328149,
                          0.0015616112,
                          0.11998176,
                          0.107882077,
                          0.124860827,
                          0.0748464138,
                          -0.0789387442,
                          -0.1346693,
                          -0.194417221,
                          -0.164879766,
                          0.0236996193,
                          0.103291676,
                          0.212833484,
                          0.240293836,
                          0.0542009495,
                          -0.0414271077,
                          -0.171549971,
                          -0.265017262,
                          -0.121195823,
                          -0.0561140861,
                          0.0852884786,
                          0.248596714,
                          0.166452271};
// The P / 2 = 8 taps after 32 samples are still far from the real path: tap 2 holds 0.197 where
// the microphone uses 0.8. The table pins down the arithmetic of the updates, not how well the
// filter converges.
const double kResponse[8] = {0.124365682,  0.097447421,  0.197324285,   0.0509251902,
                             0.0188965203, 0.0209789023, -0.0519708549, -0.0343850829};

TEST(StatFdaf, MatchesTheIndependentReference)
{
    CStatFdaf f;
    ASSERT_TRUE(f.Init(nullptr, 8000, 4, 16));
    float x[4], d[4], e[4];
    for (int b = 0; b < 8; ++b) {
        for (int i = 0; i < 4; ++i) {
            x[i] = float(TestReference(b * 4 + i));
            d[i] = float(TestMicrophone(b * 4 + i));
        }
        const float* echo = nullptr;
        // Only block 5 runs with adaptation off, so the result must be false there while output
        // and echo are still produced. The echo comes back as a pointer to memory the test does
        // not own, so it is read before the next call.
        const bool changed = f.Process(x, d, e, b != 5, &echo);
        EXPECT_EQ(changed, b != 5) << "block " << b;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(e[i], kOutput[b * 4 + i], 2e-6) << "block " << b << " sample " << i;
            EXPECT_NEAR(echo[i], kEcho[b * 4 + i], 2e-6) << "block " << b << " sample " << i;
        }
    }
    float ir[8];
    ASSERT_EQ(f.GetImpulseResponse(ir, 8), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(ir[i], kResponse[i], 2e-6) << i;
    }
}

TEST(StatFdaf, WithoutAdaptationTheWeightsStayZero)
{
    CStatFdaf f;
    ASSERT_TRUE(f.Init(nullptr, 8000, 160, 2048));
    std::vector<float> x(160), d(160), e(160);
    for (int b = 0; b < 20; ++b) {
        for (int i = 0; i < 160; ++i) {
            x[i] = float(TestReference(b * 160 + i));
            d[i] = float(TestMicrophone(b * 160 + i));
        }
        const float* echo = nullptr;
        EXPECT_FALSE(f.Process(x.data(), d.data(), e.data(), false, &echo));
        for (int i = 0; i < 160; ++i) {
            // Exact equality is right here: with zero weights every product is zero, and no
            // rounding can creep in.
            ASSERT_EQ(echo[i], 0.0f);
        }
    }
    // Filled with ones so that an entry the copy skips fails the zero check. The request for 5000
    // taps relies on the copy stopping at P / 2 = 1024, which is all this vector holds.
    std::vector<float> ir(1024, 1.0f);
    ASSERT_EQ(f.GetImpulseResponse(ir.data(), 5000), 1024) << "half the filter length at 8000 Hz";
    for (float v : ir) {
        ASSERT_EQ(v, 0.0f);
    }
}

// White noise through a short path: the filter finds the path.
struct Learned
{
    // Kept with the results because the shift and threading tests go on working with the learned
    // weights.
    CStatFdaf f;
    std::vector<float> response;
    double erleDb = 0;
};

// Results go through a parameter because ASSERT macros need a function returning void; a failed
// one leaves this function, not the calling test. The seed is fixed, so equal arguments give equal
// runs.
void Learn(Learned& l, int p, int n, const std::vector<std::pair<int, float>>& path, int blocks)
{
    ASSERT_TRUE(l.f.Init(nullptr, 8000, n, p));
    std::mt19937 rng(7);
    std::normal_distribution<float> g(0.0f, 0.1f);
    // The 1024 samples in front of block 0 let x[i - tap] reach back from the first sample, so a
    // tap may be at most 1024.
    std::vector<float> stream(std::size_t(blocks) * n + 1024, 0.0f);
    for (float& s : stream) {
        s = g(rng);
    }
    std::vector<float> d(n), e(n);
    double mic = 0, out = 0;
    for (int b = 0; b < blocks; ++b) {
        const float* x = stream.data() + 1024 + std::size_t(b) * n;
        for (int i = 0; i < n; ++i) {
            float v = 0;
            for (auto [tap, gain] : path) {
                v += gain * x[i - tap];
            }
            d[i] = v;
        }
        l.f.Process(x, d.data(), e.data(), true);
        // Only the last 20 blocks count, so the ERLE describes the settled filter and not the
        // learning before it.
        if (b >= blocks - 20) {
            for (int i = 0; i < n; ++i) {
                mic += double(d[i]) * d[i];
                out += double(e[i]) * e[i];
            }
        }
    }
    l.response.assign(std::size_t(p / 2), 0.0f);
    l.f.GetImpulseResponse(l.response.data(), p / 2);
    // The tiny term avoids a division by zero if the error vanishes altogether. An ERLE of 30 dB
    // means the error keeps a thousandth of the microphone energy.
    l.erleDb = 10 * std::log10(mic / (out + 1e-30));
}

TEST(StatFdaf, LearnsAnEchoPathFromNoise)
{
    Learned l;
    Learn(l, 2048, 160, {{3, 0.5f}, {40, -0.25f}, {300, 0.1f}}, 300);
    EXPECT_NEAR(l.response[3], 0.5f, 0.02f);
    EXPECT_NEAR(l.response[40], -0.25f, 0.02f);
    EXPECT_NEAR(l.response[300], 0.1f, 0.02f);
    EXPECT_GT(l.erleDb, 30.0);
}

// Settled past the fast adaptation, the filter meets a new echo path (it
// must learn it again within about two seconds), the same room moved (3 dB
// louder, a second direct path, still correlated 0.6 with the old path: the
// old estimate cancels part of it, so the error stays below the microphone),
// or a loud near end over the same path (it must not take that for a change).
TEST(StatFdaf, RelearnsAChangedPathButNotForANearEnd)
{
    constexpr int kN = 160, kSettle = 400, kAfter = 150; // 8 s, then 3 s
    const std::vector<std::pair<int, float>> before = {{3, 0.5f}, {40, -0.25f}, {300, 0.1f}};
    // Shares no tap with the old path. The old estimate therefore adds to the error instead of
    // reducing it: energy 0.3225 + 0.3025 = 0.625 against 0.3025 at the microphone.
    const std::vector<std::pair<int, float>> fresh = {{25, -0.45f}, {90, 0.3f}, {500, 0.1f}};
    // 0.85 = sqrt(2) * 0.6 of the old path, and as much new energy again.
    const std::vector<std::pair<int, float>> moved = {{3, 0.425f}, {40, -0.2125f}, {300, 0.085f},
                                                      {7, 0.55f},  {60, -0.3f},    {200, 0.15f}};
    // In the moved case the tap energy is 0.648 against 0.3225 before, which is the 3 dB. The old
    // estimate leaves 0.15 squared * 0.3225 + 0.415 = 0.422 of it, so a rule that waits for the
    // error to exceed the microphone would miss this change.
    for (const auto* path : {&fresh, &moved, &before}) {
        const bool changed = path != &before;
        SCOPED_TRACE(path == &fresh ? "new path" : path == &moved ? "moved path" : "near end");
        CStatFdaf f;
        ASSERT_TRUE(f.Init(nullptr, 8000, kN, 2048));
        // The same seed and an identical first 400 blocks bring all three cases to the same
        // settled filter, so later differences come from the event alone.
        std::mt19937 rng(3);
        std::normal_distribution<float> g(0.0f, 0.1f);
        std::vector<float> stream(std::size_t(kSettle + kAfter) * kN + 1024);
        for (float& v : stream) {
            v = g(rng);
        }
        std::vector<float> d(kN), e(kN);
        double echo = 0, out = 0;
        for (int b = 0; b < kSettle + kAfter; ++b) {
            const bool late = b >= kSettle;
            const float* x = stream.data() + 1024 + std::size_t(b) * kN;
            const auto& taps = late && changed ? *path : before;
            double blockEcho = 0;
            for (int i = 0; i < kN; ++i) {
                float v = 0;
                for (auto [tap, gain] : taps) {
                    v += gain * x[i - tap];
                }
                blockEcho += double(v) * v;
                // The near end has a deviation of 0.2, so its power is 0.04 against 0.01 * 0.3225
                // for the echo, about 11 dB louder.
                d[i] = v + (late && !changed ? 2.0f * g(rng) : 0.0f);
            }
            f.Process(x, d.data(), e.data(), true);
            // Measures the last 50 blocks, one second, and uses the echo alone as the numerator.
            // The near-end case is left out because its error rightly contains the near end.
            if (changed && b >= kSettle + kAfter - 50) {
                echo += blockEcho;
                for (float v : e) {
                    out += double(v) * v;
                }
            }
        }
        if (changed) {
            EXPECT_GE(f.PathChanges(), 1u);
            EXPECT_GT(10 * std::log10(echo / out), 20.0) << "ERLE 2 to 3 s after the change";
        } else {
            EXPECT_EQ(f.PathChanges(), 0u) << "a near end is not a path change";
            EXPECT_GE(f.AdaptationEvents(), CStatFdaf::kFastEvents);
        }
    }
}

// A first call under clock drift: the echo path slides (here by a sample
// every 1.6 s) while the filter is still learning it, so the error stays
// explained by the reference and well above what a matched estimate leaves.
// That is no change of path: restarting there only set the filter back.
TEST(StatFdaf, AFilterStillConvergingIsNotRestarted)
{
    constexpr int kN = 160, kBlocks = 500; // 10 s
    constexpr double kSlide = 1.0 / 80;    // samples per block
    CStatFdaf f;
    ASSERT_TRUE(f.Init(nullptr, 8000, kN, 2048));
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 0.1f);
    std::vector<float> stream(std::size_t(kBlocks) * kN + 1024);
    for (float& v : stream) {
        v = g(rng);
    }
    std::vector<float> d(kN), e(kN);
    const float* x0 = stream.data() + 1024;
    for (int b = 0; b < kBlocks; ++b) {
        const float* x = x0 + std::size_t(b) * kN;
        for (int i = 0; i < kN; ++i) {
            // Two taps whose delay grows by kSlide a block, interpolated.
            const double at = 3.0 + (b + double(i) / kN) * kSlide;
            // The delay is at least 3, so the cast rounds down. At b = 100, i = 80 it is 3 + 100.5
            // / 80 = 4.25625: whole is 4, and the older neighbour s[-1] gets the weight 0.25625.
            // Over the run the delay grows by 6.25 samples.
            const int whole = int(at);
            const float frac = float(at - whole);
            float v = 0;
            for (auto [offset, gain] : {std::pair{0, 0.5f}, std::pair{37, -0.25f}}) {
                const float* s = x + i - whole - offset;
                v += gain * ((1.0f - frac) * s[0] + frac * s[-1]);
            }
            d[i] = v;
        }
        f.Process(x, d.data(), e.data(), true);
    }
    // Shows that the filter got through its fast stage, so the zero below is not merely the result
    // of too little adaptation.
    EXPECT_GE(f.AdaptationEvents(), CStatFdaf::kFastEvents);
    EXPECT_EQ(f.PathChanges(), 0u);
}

// Compares magnitudes, so negative taps count too. The first of equal peaks wins, and an empty or
// all-zero response gives 0.
int PeakTap(const std::vector<float>& r)
{
    int best = 0;
    for (int i = 1; i < int(r.size()); ++i) {
        if (std::fabs(r[i]) > std::fabs(r[best])) {
            best = i;
        }
    }
    return best;
}

TEST(StatFdaf, ShiftsMoveTheResponseAndResetTheMisalignment)
{
    struct Row
    {
        int taps;
        bool result;
        int peak; // -1: reset
    };
    // A peak of -2 marks a shift that succeeds but carries the tap out of view: 40 + 1023 = 1063
    // lies beyond the 1024 published taps. At 1024 either way, half the block, the call returns
    // false and the filter starts afresh.
    const Row rows[] = {{1, true, 41},    {-5, true, 35},    {0, true, 40},
                        {1023, true, -2}, {1024, false, -1}, {-1024, false, -1}};
    for (const Row& row : rows) {
        Learned l;
        // Learned anew for each row, since a shift changes the filter and would alter the starting
        // point of the next row.
        Learn(l, 2048, 160, {{40, 0.5f}}, 120);
        ASSERT_EQ(PeakTap(l.response), 40);
        EXPECT_EQ(l.f.ShiftEchoPath(row.taps), row.result) << row.taps;
        std::vector<float> after(1024);
        l.f.GetImpulseResponse(after.data(), 1024);
        if (row.peak == -1) {
            for (float v : after) {
                ASSERT_EQ(v, 0.0f) << "a shift of half the block or more resets";
            }
            EXPECT_EQ(l.f.AdaptationEvents(), 0u);
        } else if (row.peak == -2) {
            EXPECT_LT(std::fabs(after[PeakTap(after)]), 0.05f) << "the path moved out of the response";
        } else {
            EXPECT_EQ(PeakTap(after), row.peak) << row.taps;
            EXPECT_NEAR(after[row.peak], l.response[40], 1e-4f);
        }
        // Covers all P / 2 + 1 = 1025 bins. Even a shift of 0 sets the misalignment back, while
        // the step is checked only for shifts that succeed.
        for (int i = 0; i < 1025; ++i) {
            ASSERT_EQ(l.f.Misalignment()[i], CStatFdaf::kInitialMisalignment);
            if (row.result) {
                ASSERT_EQ(l.f.Step()[i], 0.0f);
            }
        }
    }
}

// |W|^2 of the published response, by a plain DFT of P points.
std::vector<double> WeightPower(const std::vector<float>& response, int p)
{
    std::vector<double> w2(std::size_t(p / 2 + 1));
    for (int k = 0; k <= p / 2; ++k) {
        std::complex<double> s = 0;
        for (int t = 0; t < int(response.size()); ++t) {
            // The product starts with a double, so k * t / p is never an integer division. Bins 0
            // to p / 2 are enough because a real response has a mirrored spectrum.
            s += double(response[t]) * std::polar(1.0, -2 * std::numbers::pi * k * t / p);
        }
        w2[k] = std::norm(s);
    }
    return w2;
}

TEST(StatFdaf, MisalignmentGrowsSlowerAfter175Events)
{
    const int p = 64, n = 16;
    CStatFdaf f;
    ASSERT_TRUE(f.Init(nullptr, 8000, n, p));
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0.0f, 0.3f);
    std::vector<float> x(n), d(n), e(n), prevX;
    std::vector<float> response(p / 2);
    for (int b = 0; b < 180; ++b) {
        const unsigned events = f.AdaptationEvents();
        // Copied before Process, because the pointers show the live arrays that the call is about
        // to update. The response is read here too, so w2 belongs to the weights before the block.
        const std::vector<float> delta(f.Misalignment(), f.Misalignment() + p / 2 + 1);
        const std::vector<float> mu(f.Step(), f.Step() + p / 2 + 1);
        f.GetImpulseResponse(response.data(), p / 2);
        const std::vector<double> w2 = WeightPower(response, p);
        for (int i = 0; i < n; ++i) {
            x[i] = g(rng);
            d[i] = 0.5f * x[i];
        }
        f.Process(x.data(), d.data(), e.data(), true);
        if (events == 174 || events == 175) {
            const double growth = events < 175 ? 0.22 : 0.01;
            for (int k = 0; k <= p / 2; ++k) {
                // With delta 1, mu 0.5 and w2 0.25 this gives 0.5 + 0.055 = 0.555 at event 174,
                // but 0.5025 at event 175.
                const double expected = delta[k] * (1.0 - mu[k]) + growth * w2[k];
                ASSERT_NEAR(f.Misalignment()[k], expected, 1e-4 * (1.0 + expected)) << "bin " << k;
            }
        }
    }
    EXPECT_GT(f.AdaptationEvents(), 175u) << "every block adapts more than 20 of the 33 bins";
}

TEST(StatFdaf, InitFailuresAreTracedAndLeaveNothing)
{
    LogCapture log;
    for (int skip = 0; skip < 30; ++skip) {
        CStatFdaf f;
        DspFailAllocation(skip);
        const bool ok = f.Init(nullptr, 16000, 320, 4096);
        // Switched off before the checks and the next round, or later allocations would fail too.
        // The loop lets one more allocation through each time and stops at the first Init that
        // succeeds.
        DspFailAllocation(-1);
        if (ok) {
            EXPECT_GE(skip, 15) << "every buffer was asked for";
            break;
        }
        EXPECT_FALSE(f.IsInit());
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back().text, "CStatFdaf::Init - could not allocate memory");
        EXPECT_EQ(log.lines().back().severity, 3);
    }
    CStatFdaf bad;
    EXPECT_FALSE(bad.Init(nullptr, 8000, 160, 3000)) << "not a power of two";
    EXPECT_FALSE(bad.Init(nullptr, 8000, 1200, 2048)) << "frame longer than half the block";
}

// The capture thread publishes the response; another thread's copy is always
// one published response, never parts of two.
TEST(StatFdaf, ImpulseResponseCopiesAreWhole)
{
    // Nearly 400 random taps make the two shifted states differ almost everywhere in that range,
    // so a mixed copy is far from both. A single tap would differ in only two places.
    std::vector<std::pair<int, float>> path;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> gain(-0.2f, 0.2f);
    for (int tap = 10; tap < 400; ++tap) {
        path.push_back({tap, gain(rng)});
    }
    Learned l;
    Learn(l, 2048, 160, path, 200);
    // The two states the shifts below alternate between.
    std::vector<float> even(1024), odd(1024);
    // Both states are recorded after a shift, before the reader starts, so they can be compared
    // with what the loop below publishes.
    l.f.ShiftEchoPath(1);
    l.f.GetImpulseResponse(odd.data(), 1024);
    l.f.ShiftEchoPath(-1);
    l.f.GetImpulseResponse(even.data(), 1024);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, copies{0};
    std::thread reader([&] {
        std::vector<float> r(1024);
        while (!done) {
            l.f.GetImpulseResponse(r.data(), 1024);
            float toEven = 0, toOdd = 0;
            for (int i = 0; i < 1024; ++i) {
                toEven = std::max(toEven, std::fabs(r[i] - even[i]));
                toOdd = std::max(toOdd, std::fabs(r[i] - odd[i]));
            }
            // A whole copy is close to one of the two states. Only one that strays from both
            // counts as torn; the margin of 1e-3 absorbs rounding gathered over many shifts.
            torn += toEven > 1e-3f && toOdd > 1e-3f;
            ++copies;
        }
    });
    // Starts with +1 from the even state and then alternates, so the response never drifts away.
    // It ends after 5000 copies, or after 200000 shifts if the reader is slow.
    for (int i = 0; i < 200000 && copies < 5000; ++i) {
        l.f.ShiftEchoPath(i % 2 ? -1 : 1);
    }
    // Must come before the join, since the reader leaves its loop only when it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(copies, 0);
}

} // namespace
