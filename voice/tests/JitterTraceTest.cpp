// The whole jitter buffer on recorded arrival traces (tests/traces/*.trace):
// jittered (evenly, normally and heavy-tailed), lossy, reordered, bursty and
// wrapping streams of a steady tone played into a WAVE file on simulated
// time, measured for gaps, clicks, added delay and the share of concealed
// frames, and checked that no buffer overflowed on the way.
#include "voice/tests/JitterSim.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A delay spike: the network holds the packets for a while and then hands
// them over together. Once the last held one is in, the buffer drains what
// piled up: within recover_s it is back within recover_ms of the delay it had
// settled to before the spike, and it loses no more frames than it must.
TEST_P(JitterTrace, DrainsADelaySpike)
{
    TTrace trace;
    ASSERT_TRUE(LoadTrace(TracePath(GetParam()), trace)) << GetParam();
    if (!trace.expect.count("spike_ms"))
        GTEST_SKIP() << "no spike";
    const int frameSamples = trace.rate * trace.frameMs / 1000;
    const TSimResult r = RunTrace(trace, Tone(trace.rate, kToneHz, kToneAmplitude, 600 * frameSamples));
    const double spike = trace.expect["spike_ms"], released = spike + trace.expect["held_ms"];
    double settled = 0;
    int before = 0;
    for (const auto& [t, delay] : r.delays)
        if (t >= spike - 2000 && t < spike) {
            settled += delay;
            ++before;
        }
    ASSERT_GT(before, 50);
    settled /= before;
    // The last time the delay stood beyond the margin, and the largest it reached.
    double lastAbove = released, peak = 0;
    for (const auto& [t, delay] : r.delays) {
        if (t < spike)
            continue;
        peak = std::max(peak, delay);
        if (delay > settled + trace.expect["recover_ms"])
            lastAbove = std::max(lastAbove, t);
    }
    const double recoverS = (lastAbove - released) / 1000.0;
    std::printf("%-14s settled %5.1f ms, peak %6.1f ms, back within %.0f ms %.2f s after the release; frames "
                "never heard %.3f, dropped %d\n",
                trace.name.c_str(), settled, peak, trace.expect["recover_ms"], recoverS, r.missingShare,
                r.drops[TJitterEvent::DroppedBurst]);
    EXPECT_LE(recoverS, trace.expect["recover_s"]) << trace.name;
    EXPECT_LE(r.missingShare, trace.expect["missing"]) << trace.name;
}

INSTANTIATE_TEST_SUITE_P(Traces, JitterTrace,
                         ::testing::Values("clean", "jitter40", "jitter40_16k", "loss5", "reordered",
                                           "bursty", "wrap", "jitter20_overtake", "pareto", "outage",
                                           "skew_fast", "skew_slow", "spike300", "spike1s", "spike300_16k"));
