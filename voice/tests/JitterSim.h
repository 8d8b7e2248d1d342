#pragma once
// Test and benchmark support: the jitter buffer run on simulated time. A
// clock moved by hand, a speaker that plays its buffer in real time of that
// clock (recording what it plays, with the gaps when it runs dry), arrival
// traces read from data files, and a driver that puts each packet at its
// arrival time and runs the sequencer whenever a packet waits or its wait
// runs out, exactly as the buffer's thread would.
#include "voice/JitterBuffer.h"
#include "voice/JitterBufferPlayout.h"
#include "voice/MilliClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace jitter_sim {

class CFakeCounter final : public IMsCounter
{
public:
    explicit CFakeCounter(uint32_t start = 1000) : m_now(start) {}
    uint32_t ReadMs() override { return m_now.load(); }
    void Set(uint32_t ms) { m_now = ms; }
    void Advance(uint32_t ms) { m_now += ms; }

private:
    std::atomic<uint32_t> m_now;
};

// Plays rate samples per simulated second from its buffer once the first
// write came. What it plays is kept (silence where it ran dry); writes beyond
// its capacity are dropped and counted.
class CSimSpeaker final : public CJitterBufferPlayout
{
public:
    CSimSpeaker(IMsCounter& clock, int rate, int capacityMs = 3000)
        : m_clock(clock), m_rate(rate), m_capacity(size_t(rate) * capacityMs / 1000)
    {
    }

    int GetBufferedBytes() override
    {
        Drain();
        ++m_reads;
        return int(2 * m_buffer.size());
    }
    int Write(const uint8_t* pcm, int bytes) override
    {
        Drain();
        if (!m_started) {
            m_started = true;
            m_last = m_clock.ReadMs();
        }
        const int n = bytes / 2;
        for (int i = 0; i < n; ++i) {
            if (m_buffer.size() >= m_capacity) {
                ++m_overflowSamples;
                continue;
            }
            int16_t s;
            std::memcpy(&s, pcm + 2 * i, 2);
            m_buffer.push_back(s);
        }
        m_maxBuffered = std::max(m_maxBuffered, m_buffer.size());
        m_written += uint64_t(n);
        return bytes;
    }

    // Plays up to the clock's present.
    void Drain()
    {
        const uint32_t now = m_clock.ReadMs();
        if (!m_started) {
            m_last = now;
            return;
        }
        m_due += double(uint32_t(now - m_last)) * m_rate / 1000.0;
        m_last = now;
        while (m_due >= 1.0) {
            m_due -= 1.0;
            if (!m_buffer.empty()) {
                m_played.push_back(m_buffer.front());
                m_gap.push_back(0);
                m_buffer.pop_front();
            } else {
                m_played.push_back(0);
                m_gap.push_back(1);
                ++m_gapSamples;
            }
        }
    }

    const std::vector<int16_t>& Played() const { return m_played; }
    const std::vector<uint8_t>& GapMask() const { return m_gap; }
    uint64_t GapSamples() const { return m_gapSamples; }
    uint64_t OverflowSamples() const { return m_overflowSamples; }
    size_t MaxBufferedSamples() const { return m_maxBuffered; }
    uint64_t WrittenSamples() const { return m_written; }
    int Rate() const { return m_rate; }

private:
    IMsCounter& m_clock;
    int m_rate;
    size_t m_capacity;
    bool m_started = false;
    uint32_t m_last = 0;
    double m_due = 0.0;
    std::deque<int16_t> m_buffer;
    std::vector<int16_t> m_played;
    std::vector<uint8_t> m_gap;
    uint64_t m_gapSamples = 0;
    uint64_t m_overflowSamples = 0;
    size_t m_maxBuffered = 0;
    uint64_t m_written = 0;
    long m_reads = 0;
};

// One packet of a trace: its number, the index of the frame it carries in
// the sent signal, and when it arrives (ms after the first frame was sent).
struct TTraceArrival
{
    uint16_t sequence;
    int frame;
    int arrivalMs;
};

struct TTrace
{
    std::string name;
    int rate = 8000;
    int frameMs = 20;
    std::vector<TTraceArrival> arrivals;  // in arrival order
    std::map<std::string, double> expect; // limit name -> value
};

// A trace file: "rate R", "frame MS", "expect NAME VALUE" and "p SEQ FRAME
// ARRIVAL" lines; '#' starts a comment.
inline bool LoadTrace(const std::string& path, TTrace& trace)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word))
            continue;
        if (word == "rate") {
            words >> trace.rate;
        } else if (word == "frame") {
            words >> trace.frameMs;
        } else if (word == "name") {
            words >> trace.name;
        } else if (word == "expect") {
            std::string key;
            double value;
            if (words >> key >> value)
                trace.expect[key] = value;
        } else if (word == "p") {
            unsigned seq;
            TTraceArrival a;
            if (words >> seq >> a.frame >> a.arrivalMs) {
                a.sequence = uint16_t(seq);
                trace.arrivals.push_back(a);
            }
        }
    }
    std::stable_sort(
        trace.arrivals.begin(), trace.arrivals.end(),
        [](const TTraceArrival& a, const TTraceArrival& b) { return a.arrivalMs < b.arrivalMs; });
    return !trace.arrivals.empty();
}

// The sent signal: a steady tone, easy to check for clicks and pitch.
inline std::vector<int16_t> Tone(int rate, double hz, double amplitude, int samples)
{
    std::vector<int16_t> x(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        x[size_t(i)] =
            int16_t(std::lround(amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * i / rate)));
    return x;
}

struct TSimResult
{
    std::vector<int16_t> played;
    std::vector<uint8_t> gapMask;
    double gapMs = 0;          // the speaker ran dry (after the first write)
    int maxStep = 0;           // largest sample-to-sample step away from gaps
    double meanDelayMs = 0;    // arrival to start of play-out, over played packets
    double concealedShare = 0; // decisions that played no received packet
    // Frames of the sent span whose own audio was never played (lost, late or
    // skipped): one per missing frame, as a frame-clocked buffer counts them.
    double missingShare = 0;
    int decisions[size_t(PlayAction::Count)] = {};
    int drops[5] = {};
    uint64_t concealmentDropped = 0;
    uint64_t speakerOverflow = 0;
    double maxBufferedMs = 0;
    TJitterStatistics stats{};
    // Added delay of each packet played (as meanDelayMs counts it), with the
    // time it was played, ms after the first frame was sent.
    std::vector<std::pair<double, double>> delays;
};

class CDecisionLog final : public IJitterObserver
{
public:
    explicit CDecisionLog(IMsCounter& clock) : m_clock(clock) {}
    void OnJitterEvent(const TJitterEvent& e) override
    {
        events.push_back(e);
        times.push_back(m_clock.ReadMs());
    }
    std::vector<TJitterEvent> events;
    std::vector<uint32_t> times;

private:
    IMsCounter& m_clock;
};

// What a shared-mode output device needs buffered (two 10 ms periods): the
// speaker's minimum the traces are played with.
constexpr int kDeviceMinimumMs = 20;

// Runs the trace through a jitter buffer whose speaker needs deviceMs; `tail`
// ms of play-out after the last arrival.
inline TSimResult RunTrace(const TTrace& trace, const std::vector<int16_t>& signal, int tailMs = 500,
                           int deviceMs = kDeviceMinimumMs)
{
    const int rate = trace.rate;
    const int frameSamples = rate * trace.frameMs / 1000;
    const uint32_t start = 1000;
    CFakeCounter clock(start);
    CSimSpeaker speaker(clock, rate);
    CDecisionLog log(clock);
    CJitterBuffer jb(&clock);
    jb.SetManualStepping(true);
    jb.SetObserver(&log);
    TSimResult r;
    if (!jb.Init(nullptr, nullptr, &speaker, 0, rate, 16, 2 * frameSamples, 65, 12))
        return r;
    jb.SetMinimumBuffer(deviceMs);

    std::map<uint16_t, int> arrivalOf; // latest arrival of each number
    size_t next = 0;
    int32_t limit = jb.BeginWait();
    uint32_t waitStart = clock.ReadMs();
    const uint32_t end = start + uint32_t(trace.arrivals.back().arrivalMs + tailMs);
    while (clock.ReadMs() < end) {
        const uint64_t deadline =
            limit < 0 ? UINT64_MAX : uint64_t(waitStart) + CJitterBuffer::WaitMsFor(limit);
        const uint64_t arrival =
            next < trace.arrivals.size() ? start + uint64_t(trace.arrivals[next].arrivalMs) : UINT64_MAX;
        if (arrival == UINT64_MAX && deadline == UINT64_MAX)
            break;
        if (arrival <= deadline) {
            clock.Set(uint32_t(std::max<uint64_t>(arrival, clock.ReadMs())));
            int queued = 0;
            while (next < trace.arrivals.size() &&
                   start + uint64_t(trace.arrivals[next].arrivalMs) <= clock.ReadMs()) {
                const TTraceArrival& a = trace.arrivals[next++];
                std::vector<int16_t> frame(size_t(frameSamples), 0);
                const size_t from = size_t(a.frame) * size_t(frameSamples);
                for (int i = 0; i < frameSamples && from + size_t(i) < signal.size(); ++i)
                    frame[size_t(i)] = signal[from + size_t(i)];
                arrivalOf[a.sequence] = int(clock.ReadMs());
                if (jb.Put(reinterpret_cast<const uint8_t*>(frame.data()), 2 * frameSamples, a.sequence,
                           frameSamples) == CJitterBuffer::PutQueued)
                    ++queued;
            }
            for (int i = 0; i < queued; ++i) {
                jb.RunOnce(0);
                limit = jb.BeginWait();
                waitStart = clock.ReadMs();
            }
        } else {
            clock.Set(uint32_t(deadline));
            jb.RunOnce(0);
            limit = jb.BeginWait();
            waitStart = clock.ReadMs();
        }
    }
    clock.Set(std::max(end, clock.ReadMs()));
    speaker.Drain();

    double delaySum = 0;
    int delayCount = 0, concealed = 0, real = 0;
    std::map<uint16_t, bool> heard;
    const double bytesPerMs = 2.0 * rate / 1000.0;
    for (size_t i = 0; i < log.events.size(); ++i) {
        const TJitterEvent& e = log.events[i];
        if (e.kind != TJitterEvent::Decision) {
            ++r.drops[e.kind];
            continue;
        }
        // A decision on n plays packet n - 1 (stretched when n is missing).
        switch (e.action) {
        case PlayAction::PlayX:
        case PlayAction::StretchX:
        case PlayAction::ExpandX:
        case PlayAction::ConcealStretchX:
        case PlayAction::ConcealHalfX:
            heard[uint16_t(e.sequence - 1)] = true;
            break;
        default:
            break;
        }
        // The stream's own decisions: the silence after its end is no concealment.
        if (log.times[i] > start + uint32_t(trace.arrivals.back().arrivalMs))
            continue;
        ++r.decisions[size_t(e.action)];
        switch (e.action) {
        case PlayAction::PlayX:
        case PlayAction::StretchX:
        case PlayAction::ExpandX: {
            ++real;
            const auto it = arrivalOf.find(uint16_t(e.sequence - 1));
            if (it != arrivalOf.end()) {
                const double delay = double(log.times[i]) + e.speakerBytes / bytesPerMs - it->second;
                delaySum += delay;
                ++delayCount;
                r.delays.emplace_back(double(log.times[i]) - start, delay);
            }
            break;
        }
        case PlayAction::ConcealStretchX:
        case PlayAction::ConcealHalfX:
            ++concealed;
            break;
        case PlayAction::RepeatY:
        case PlayAction::RepeatLast:
        case PlayAction::Silence:
            ++concealed;
            break;
        default:
            break;
        }
    }
    r.meanDelayMs = delayCount ? delaySum / delayCount : 0;
    r.concealedShare = real + concealed ? double(concealed) / (real + concealed) : 0;
    // The sent span runs from the first to the last frame that arrived.
    int firstFrame = trace.arrivals.front().frame, lastFrame = firstFrame;
    for (const TTraceArrival& a : trace.arrivals) {
        firstFrame = std::min(firstFrame, a.frame);
        lastFrame = std::max(lastFrame, a.frame);
    }
    int heardInSpan = 0;
    for (const TTraceArrival& a : trace.arrivals)
        heardInSpan += heard.count(a.sequence) ? 1 : 0;
    r.missingShare = 1.0 - double(heardInSpan) / double(lastFrame - firstFrame + 1);
    r.played = speaker.Played();
    r.gapMask = speaker.GapMask();
    // Gaps count from the first sound on; the priming silence is no gap.
    size_t first = 0;
    while (first < r.played.size() && r.gapMask[first])
        ++first;
    uint64_t gaps = 0;
    for (size_t i = first; i < r.played.size(); ++i)
        gaps += r.gapMask[i];
    r.gapMs = double(gaps) * 1000.0 / rate;
    for (size_t i = first + 1; i < r.played.size(); ++i)
        if (!r.gapMask[i] && !r.gapMask[i - 1])
            r.maxStep = std::max(r.maxStep, std::abs(int(r.played[i]) - int(r.played[i - 1])));
    r.concealmentDropped = jb.ConcealmentDroppedSamples();
    r.speakerOverflow = speaker.OverflowSamples();
    r.maxBufferedMs = double(speaker.MaxBufferedSamples()) * 1000.0 / rate;
    r.stats = jb.GetStatistics();
    jb.Stop();
    return r;
}

// A mono 16-bit WAVE file.
inline bool WriteWave(const std::string& path, const std::vector<int16_t>& pcm, int rate)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    auto le32 = [&](uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto le16 = [&](uint16_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    const uint32_t data = uint32_t(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    le32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    le32(16);
    le16(1);
    le16(1);
    le32(uint32_t(rate));
    le32(uint32_t(rate) * 2);
    le16(2);
    le16(16);
    std::fwrite("data", 1, 4, f);
    le32(data);
    for (int16_t s : pcm)
        le16(uint16_t(s));
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

} // namespace jitter_sim
