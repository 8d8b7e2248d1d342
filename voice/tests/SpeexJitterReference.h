#pragma once
// speexdsp's jitter buffer fed an arrival trace, as the reference our buffer is
// measured against (host only: the library is a Debian package). It is asked
// for a frame every frame time of the trace's clock, as its interface expects;
// it conceals nothing itself, so a frame it cannot give is one the caller
// would have to fill. Its delay is arrival to hand-over; the device buffer
// behind it comes on top.
#include "voice/tests/JitterSim.h"

#include <speex/speex_jitter.h>

#include <map>
#include <vector>

namespace jitter_sim {

struct TReferenceResult
{
    double meanDelayMs = 0;
    double missingShare = 0; // frames asked for after the start that it did not have
};

// marginMs: extra buffering asked of it, to compare at a longer delay.
inline TReferenceResult RunSpeexReference(const TTrace& trace, const std::vector<int16_t>& signal,
                                          int marginMs = 0)
{
    const int frameSamples = trace.rate * trace.frameMs / 1000;
    JitterBuffer* jb = jitter_buffer_init(frameSamples);
    spx_int32_t margin = spx_int32_t(marginMs * trace.rate / 1000);
    jitter_buffer_ctl(jb, JITTER_BUFFER_SET_MARGIN, &margin);
    std::vector<int16_t> frame(size_t(frameSamples), 0);
    std::vector<int16_t> out(static_cast<size_t>(frameSamples), 0);
    std::map<uint32_t, int> arrivalOf;
    size_t next = 0;
    double delaySum = 0;
    int real = 0, missing = 0;
    bool started = false;
    const int first = trace.arrivals.front().arrivalMs;
    const int end = trace.arrivals.back().arrivalMs;
    for (int tick = first; tick <= end; tick += trace.frameMs) {
        while (next < trace.arrivals.size() && trace.arrivals[next].arrivalMs <= tick) {
            const TTraceArrival& a = trace.arrivals[next++];
            const size_t from = size_t(a.frame) * size_t(frameSamples);
            for (int i = 0; i < frameSamples; ++i)
                frame[size_t(i)] = from + size_t(i) < signal.size() ? signal[from + size_t(i)] : 0;
            JitterBufferPacket p{};
            p.data = reinterpret_cast<char*>(frame.data());
            p.len = uint32_t(2 * frameSamples);
            p.timestamp = uint32_t(a.frame) * uint32_t(frameSamples);
            p.span = uint32_t(frameSamples);
            p.sequence = a.sequence;
            arrivalOf[p.timestamp] = a.arrivalMs;
            jitter_buffer_put(jb, &p);
        }
        JitterBufferPacket got{};
        got.data = reinterpret_cast<char*>(out.data());
        got.len = uint32_t(2 * frameSamples);
        spx_int32_t offset = 0;
        if (jitter_buffer_get(jb, &got, frameSamples, &offset) == JITTER_BUFFER_OK) {
            started = true;
            ++real;
            const auto it = arrivalOf.find(got.timestamp);
            if (it != arrivalOf.end())
                delaySum += tick - it->second;
        } else if (started) {
            ++missing;
        }
        jitter_buffer_tick(jb);
    }
    jitter_buffer_destroy(jb);
    TReferenceResult r;
    r.meanDelayMs = real ? delaySum / real : 0;
    r.missingShare = real + missing ? double(missing) / (real + missing) : 0;
    return r;
}

} // namespace jitter_sim
