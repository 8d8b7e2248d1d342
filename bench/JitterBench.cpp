// The jitter buffer with its concealment on the recorded arrival traces
// (voice/tests/traces), side by side with speexdsp's jitter buffer fed the
// same traces: cost per 20 ms frame, and as counters the added delay (arrival
// to start of play-out, ms) and the share of frames concealed. Ours runs on
// simulated time with a speaker that only counts; speexdsp is asked for a
// frame every 20 ms of that time, as its API expects (it conceals nothing
// itself: a missing frame is the caller's to fill).

#include "voice/tests/JitterSim.h"

#include <benchmark/benchmark.h>

#include <speex/speex_jitter.h>

#include <map>
#include <string>
#include <vector>

using namespace jitter_sim;

namespace {

const char* const kTraces[] = {"clean", "jitter40", "jitter40_16k", "loss5", "reordered", "bursty", "wrap"};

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
    int Write(const uint8_t*, int bytes) override
    {
        Drain();
        m_buffered += bytes / 2;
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
};

void OursOnce(const TTrace& trace, const std::vector<int16_t>& signal)
{
    const int frameSamples = trace.rate * trace.frameMs / 1000;
    CFakeCounter clock(1000);
    CCountingSpeaker speaker(clock, trace.rate);
    CJitterBuffer jb(&clock);
    jb.SetManualStepping(true);
    jb.Init(nullptr, nullptr, &speaker, 0, trace.rate, 16, 2 * frameSamples, 65, 12);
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
}

struct TSpeexResult
{
    double meanDelayMs = 0;
    double concealedShare = 0;
};

TSpeexResult SpeexOnce(const TTrace& trace, const std::vector<int16_t>& signal)
{
    const int frameSamples = trace.rate * trace.frameMs / 1000;
    JitterBuffer* jb = jitter_buffer_init(frameSamples);
    std::vector<char> out(size_t(2 * frameSamples));
    std::map<uint32_t, int> arrivalOf;
    size_t next = 0;
    double delaySum = 0;
    int real = 0, concealed = 0;
    bool started = false;
    const int first = trace.arrivals.front().arrivalMs;
    const int end = trace.arrivals.back().arrivalMs;
    for (int tick = first; tick <= end; tick += trace.frameMs) {
        while (next < trace.arrivals.size() && trace.arrivals[next].arrivalMs <= tick) {
            const TTraceArrival& a = trace.arrivals[next++];
            JitterBufferPacket p{};
            p.data = const_cast<char*>(
                reinterpret_cast<const char*>(signal.data() + size_t(a.frame) * size_t(frameSamples)));
            p.len = uint32_t(2 * frameSamples);
            p.timestamp = uint32_t(a.frame) * uint32_t(frameSamples);
            p.span = uint32_t(frameSamples);
            p.sequence = a.sequence;
            arrivalOf[p.timestamp] = a.arrivalMs;
            jitter_buffer_put(jb, &p);
        }
        JitterBufferPacket got{};
        got.data = out.data();
        got.len = uint32_t(out.size());
        spx_int32_t offset = 0;
        const int r = jitter_buffer_get(jb, &got, frameSamples, &offset);
        if (r == JITTER_BUFFER_OK) {
            started = true;
            ++real;
            const auto it = arrivalOf.find(got.timestamp);
            if (it != arrivalOf.end())
                delaySum += tick - it->second;
        } else if (started) {
            ++concealed;
        }
        jitter_buffer_tick(jb);
    }
    jitter_buffer_destroy(jb);
    TSpeexResult result;
    result.meanDelayMs = real ? delaySum / real : 0;
    result.concealedShare = real + concealed ? double(concealed) / (real + concealed) : 0;
    return result;
}

void BM_JitterBuffer(benchmark::State& state)
{
    const TTrace& trace = Trace(int(state.range(0)));
    const auto& signal = Signal(trace.rate);
    for (auto _ : state)
        OursOnce(trace, signal);
    const TSimResult r = RunTrace(trace, signal);
    const double frames = double(trace.arrivals.back().arrivalMs) / trace.frameMs;
    state.SetLabel(trace.name);
    state.counters["ns_per_frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["delay_ms"] = r.meanDelayMs;
    // Our delay includes the speaker's minimum buffer (75 ms), which speexdsp
    // leaves to the device.
    state.counters["delay_above_min_ms"] = r.meanDelayMs - 75.0;
    state.counters["concealed_pct"] = 100.0 * r.concealedShare;
    state.counters["gap_ms"] = r.gapMs;
}

void BM_SpeexJitterBuffer(benchmark::State& state)
{
    const TTrace& trace = Trace(int(state.range(0)));
    const auto& signal = Signal(trace.rate);
    TSpeexResult r;
    for (auto _ : state)
        r = SpeexOnce(trace, signal);
    const double frames = double(trace.arrivals.back().arrivalMs) / trace.frameMs;
    state.SetLabel(trace.name);
    state.counters["ns_per_frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["delay_ms"] = r.meanDelayMs;
    state.counters["concealed_pct"] = 100.0 * r.concealedShare;
}

} // namespace

BENCHMARK(BM_JitterBuffer)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpeexJitterBuffer)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
