// The whole jitter buffer on recorded arrival traces (tests/traces/*.trace):
// jittered, lossy, reordered, bursty and wrapping streams of a steady tone
// played into a WAVE file on simulated time, measured for gaps, clicks,
// added delay and the share of concealed frames, and checked that no buffer
// overflowed on the way.
#include "voice/tests/JitterSim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace jitter_sim;

namespace {

constexpr double kToneHz = 200.0;
constexpr double kToneAmplitude = 6000.0;

std::string TracePath(const std::string& name)
{
    return std::string(BRIVORA_SOURCE_DIR) + "/voice/tests/traces/" + name + ".trace";
}

class JitterTrace : public ::testing::TestWithParam<const char*>
{
};

} // namespace

TEST_P(JitterTrace, PlaysWithinItsLimits)
{
    TTrace trace;
    ASSERT_TRUE(LoadTrace(TracePath(GetParam()), trace)) << GetParam();
    const int frameSamples = trace.rate * trace.frameMs / 1000;
    const std::vector<int16_t> tone = Tone(trace.rate, kToneHz, kToneAmplitude, 600 * frameSamples);
    const TSimResult r = RunTrace(trace, tone);
    ASSERT_FALSE(r.played.empty());

    // BRIVORA_JITTER_WAVE_DIR keeps the play-outs for listening.
    std::string folder = ::testing::TempDir();
    if (const char* keep = std::getenv("BRIVORA_JITTER_WAVE_DIR"))
        folder = keep;
    EXPECT_TRUE(WriteWave(folder + "/jitter-" + trace.name + ".wav", r.played, trace.rate));

    std::printf("%-14s gaps %6.1f ms  max step %5d  delay %6.1f ms  concealed %5.3f  late %d lost %d "
                "expand %d compress %d\n",
                trace.name.c_str(), r.gapMs, r.maxStep, r.meanDelayMs, r.concealedShare, r.stats.latePackets,
                r.stats.lostPackets, r.stats.expansions, r.stats.compressions);

    EXPECT_LE(r.gapMs, trace.expect["gap_ms"]) << trace.name;
    EXPECT_LE(r.maxStep, trace.expect["max_step"]) << trace.name;
    EXPECT_LE(r.meanDelayMs, trace.expect["delay_ms"]) << trace.name;
    EXPECT_LE(r.concealedShare, trace.expect["concealed"]) << trace.name;
    // Nothing overflowed: the concealment's output buffer and the speaker.
    EXPECT_EQ(r.concealmentDropped, 0u) << trace.name;
    EXPECT_EQ(r.speakerOverflow, 0u) << trace.name;
    EXPECT_LT(r.maxBufferedMs, 1000.0) << trace.name;
    // Every frame sent was heard or concealed: the play-out kept time.
    const double playedMs = double(r.played.size()) * 1000.0 / trace.rate;
    EXPECT_GT(playedMs, trace.arrivals.back().arrivalMs - 200.0) << trace.name;
}

INSTANTIATE_TEST_SUITE_P(Traces, JitterTrace,
                         ::testing::Values("clean", "jitter40", "jitter40_16k", "loss5", "reordered",
                                           "bursty", "wrap", "jitter20_overtake", "outage", "skew_fast",
                                           "skew_slow"));
