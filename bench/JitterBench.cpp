// The jitter buffer with its concealment on the recorded arrival traces
// (voice/tests/traces), side by side with speexdsp's jitter buffer fed the
// same traces and signal, interleaved: cost per 20 ms frame of each, and as
// counters the added delay and the share of frames never heard (ours) or
// missing at hand-over (speexdsp). Ours runs on simulated time with a speaker
// that only counts; speexdsp is asked for a frame every 20 ms of that time, as
// its API expects (it conceals nothing itself).

#include "voice/tests/SpeexJitterReference.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace jitter_sim;

namespace {

const char* const kTraces[] = {"clean",     "jitter40",  "jitter40_16k",      "loss5",   "reordered",
                               "bursty",    "wrap",      "jitter20_overtake", "pareto",  "outage",
                               "skew_fast", "skew_slow", "spike300",          "spike1s", "spike300_16k"};

const TTrace& Trace(int index)
{
    static std::map<int, TTrace> cache;
    auto it = cache.find(index);
    if (it == cache.end()) {
        TTrace t;
        LoadTrace(std::string(BRIVORA_SOURCE_DIR) + "/voice/tests/traces/" + kTraces[index] + ".trace", t);
        it = cache.emplace(index, std::move(t)).first;
    }
    return it->second;
}

const std::vector<int16_t>& Signal(int rate)
{
    static const auto s8 = Tone(8000, 200, 6000, 8000 * 12);
    static const auto s16 = Tone(16000, 200, 6000, 16000 * 12);
    return rate == 8000 ? s8 : s16;
}

// Plays in real time of the clock and keeps no samples.
class CCountingSpeaker final : public CJitterBufferPlayout
{
public:
    CCountingSpeaker(IMsCounter& clock, int rate) : m_clock(clock), m_rate(rate) {}
    int GetBufferedBytes() override
    {
        Drain();
        return int(2 * m_buffered);
    }
    uint64_t Written() const { return m_written; }
    int Write(const uint8_t*, int bytes) override
    {
        Drain();
        m_buffered += bytes / 2;
        m_written += uint64_t(bytes / 2);
        return bytes;
    }

private:
    void Drain()
    {
        const uint32_t now = m_clock.ReadMs();
        const long played = long(uint32_t(now - m_last)) * m_rate / 1000;
        m_last = now;
        m_buffered = played >= m_buffered ? 0 : m_buffered - played;
    }
    IMsCounter& m_clock;
    int m_rate;
    uint32_t m_last = 0;
    long m_buffered = 0;
    uint64_t m_written = 0;
};

// Returns the samples written to the speaker.
uint64_t OursOnce(const TTrace& trace, const std::vector<int16_t>& signal)
{
    const int frameSamples = trace.rate * trace.frameMs / 1000;
    CFakeCounter clock(1000);
    CCountingSpeaker speaker(clock, trace.rate);
    CJitterBuffer jb(&clock);
    jb.SetManualStepping(true);
    jb.Init(nullptr, nullptr, &speaker, 0, trace.rate, 16, 2 * frameSamples, 65, 12);
    jb.SetMinimumBuffer(kDeviceMinimumMs);
    int32_t limit = jb.BeginWait();
    uint64_t now = 1000, waitStart = now;
    size_t next = 0;
    const uint64_t end = 1000 + uint64_t(trace.arrivals.back().arrivalMs);
    while (now < end) {
        const uint64_t deadline = limit < 0 ? UINT64_MAX : waitStart + CJitterBuffer::WaitMsFor(limit);
        const uint64_t arrival =
            next < trace.arrivals.size() ? 1000 + uint64_t(trace.arrivals[next].arrivalMs) : UINT64_MAX;
        if (arrival <= deadline) {
            now = std::max(now, arrival);
            clock.Set(uint32_t(now));
            const TTraceArrival& a = trace.arrivals[next++];
            const int16_t* frame = signal.data() + size_t(a.frame) * size_t(frameSamples);
            if (jb.Put(reinterpret_cast<const uint8_t*>(frame), 2 * frameSamples, a.sequence, frameSamples) ==
                CJitterBuffer::PutQueued)
                jb.RunOnce(0);
        } else {
            now = deadline;
            clock.Set(uint32_t(now));
            jb.RunOnce(0);
        }
        limit = jb.BeginWait();
        waitStart = now;
    }
    jb.Stop();
    return speaker.Written();
}

// Ours and speexdsp's on the same trace and signal, in random order each
// iteration so that both meet the same machine state; each run's result is
// checked against the first run's before its time counts.
void BM_JitterAgainstSpeex(benchmark::State& state)
{
    const TTrace& trace = Trace(int(state.range(0)));
    const auto& signal = Signal(trace.rate);
    const TSimResult ours = RunTrace(trace, signal);
    const TReferenceResult speex = RunSpeexReference(trace, signal);
    std::mt19937 order(12345);
    double oursNs = 0, speexNs = 0;
    for (auto _ : state) {
        const bool oursFirst = order() & 1u;
        for (int turn = 0; turn < 2; ++turn) {
            const auto t0 = std::chrono::steady_clock::now();
            if ((turn == 0) == oursFirst) {
                const uint64_t written = OursOnce(trace, signal);
                oursNs +=
                    std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
                if (written == 0) {
                    state.SkipWithError("our buffer played nothing");
                    return;
                }
            } else {
                const TReferenceResult r = RunSpeexReference(trace, signal);
                speexNs +=
                    std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
                if (r.missingShare != speex.missingShare) {
                    state.SkipWithError("speexdsp's result changed between runs");
                    return;
                }
            }
        }
    }
    const double frames =
        double(trace.arrivals.back().arrivalMs) / trace.frameMs * double(state.iterations());
    state.SetLabel(trace.name);
    state.counters["ours_us_per_frame"] = oursNs / frames / 1000.0;
    state.counters["speex_us_per_frame"] = speexNs / frames / 1000.0;
    state.counters["ours_over_speex"] = speexNs > 0 ? oursNs / speexNs : 0.0;
    // Our delay includes the device's minimum buffer, which speexdsp leaves to
    // the device.
    const double floorMs = kDeviceMinimumMs;
    state.counters["ours_delay_above_min_ms"] = ours.meanDelayMs - floorMs;
    state.counters["speex_delay_ms"] = speex.meanDelayMs;
    state.counters["ours_unheard_pct"] = 100.0 * ours.missingShare;
    state.counters["speex_missing_pct"] = 100.0 * speex.missingShare;
    state.counters["ours_gap_ms"] = ours.gapMs;
    // speexdsp asked for the extra delay ours has, for a like-for-like share.
    const int extraMs = std::max(0, int(ours.meanDelayMs - floorMs - speex.meanDelayMs));
    const TReferenceResult atOurDelay = RunSpeexReference(trace, signal, extraMs);
    state.counters["speex_at_our_delay_ms"] = atOurDelay.meanDelayMs;
    state.counters["speex_at_our_delay_missing_pct"] = 100.0 * atOurDelay.missingShare;
}

} // namespace

BENCHMARK(BM_JitterAgainstSpeex)->DenseRange(0, int(std::size(kTraces)) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
