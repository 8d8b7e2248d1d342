// The jitter buffer against speexdsp's on the same arrival traces (host only):
// no more frames go unheard than speexdsp leaves missing, at a delay above the
// speaker's minimum comparable to the delay speexdsp adds before hand-over.
#include "voice/tests/SpeexJitterReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace jitter_sim;

namespace {

// The speaker's minimum buffer the traces play with: the device's own
// latency, which speexdsp leaves to the device.
constexpr double kMinBufferMs = kDeviceMinimumMs;

struct TLimits
{
    const char* trace;
    double missingMargin; // ours at most speexdsp's share plus this (under one frame in 500)
    double delayMargin;   // ours above the minimum, at most speexdsp's delay plus this (ms)
    // Ours at most the share speexdsp leaves missing when asked for our delay, plus this.
    double sameDelayMargin = 0.001;
};

class JitterAgainstSpeex : public ::testing::TestWithParam<TLimits>
{
};

} // namespace

TEST_P(JitterAgainstSpeex, UnheardFramesAndDelay)
{
    const TLimits& limits = GetParam();
    TTrace trace;
    ASSERT_TRUE(
        LoadTrace(std::string(BRIVORA_SOURCE_DIR) + "/voice/tests/traces/" + limits.trace + ".trace", trace));
    const int frameSamples = trace.rate * trace.frameMs / 1000;
    const std::vector<int16_t> tone = Tone(trace.rate, 200.0, 6000.0, 600 * frameSamples);
    const TSimResult ours = RunTrace(trace, tone);
    const TReferenceResult speex = RunSpeexReference(trace, tone);
    std::printf(
        "%-18s unheard %5.1f %% (speexdsp %5.1f %%)  delay above minimum %6.1f ms (speexdsp %6.1f ms)\n",
        limits.trace, 100 * ours.missingShare, 100 * speex.missingShare, ours.meanDelayMs - kMinBufferMs,
        speex.meanDelayMs);
    EXPECT_LE(ours.missingShare, speex.missingShare + limits.missingMargin);
    EXPECT_LE(ours.meanDelayMs - kMinBufferMs, speex.meanDelayMs + limits.delayMargin);
    // Like for like: speexdsp given the extra delay ours has.
    const int extraMs = std::max(0, int(ours.meanDelayMs - kMinBufferMs - speex.meanDelayMs));
    const TReferenceResult slower = RunSpeexReference(trace, tone, extraMs);
    std::printf("%-18s speexdsp at %6.1f ms: missing %5.1f %%\n", limits.trace, slower.meanDelayMs,
                100 * slower.missingShare);
    EXPECT_LE(ours.missingShare, slower.missingShare + limits.sameDelayMargin);
}

// Delay margins as measured with a few ms to spare. The floor is the device's
// (20 ms): above it ours keeps the packet before the newest one (20 ms), its
// wake-up slack (5 ms) and what a 99.5 % quantile of the packets' lateness
// asks for, where speexdsp hands over at a delay that leaves 1 to 4 % of the
// frames missing on jittered paths; given our delay, speexdsp still misses
// more than ours on every trace. After a whole second held, speexdsp hands
// over half a second later than ours and still misses more.
INSTANTIATE_TEST_SUITE_P(Traces, JitterAgainstSpeex,
                         ::testing::Values(TLimits{"clean", 0.001, 42}, TLimits{"jitter40", 0.001, 35},
                                           TLimits{"jitter40_16k", 0.001, 30}, TLimits{"loss5", 0.001, 50},
                                           TLimits{"reordered", 0.001, 35}, TLimits{"bursty", 0.001, 45},
                                           TLimits{"wrap", 0.001, 28},
                                           TLimits{"jitter20_overtake", 0.001, 45},
                                           TLimits{"pareto", 0.001, 37}, TLimits{"outage", 0.001, 35},
                                           TLimits{"skew_fast", 0.001, 10}, TLimits{"skew_slow", 0.001, 30},
                                           TLimits{"spike300", 0.001, 30}, TLimits{"spike1s", 0.001, 0},
                                           TLimits{"spike300_16k", 0.001, 32}),
                         [](const ::testing::TestParamInfo<TLimits>& info) {
                             return std::string(info.param.trace);
                         });
