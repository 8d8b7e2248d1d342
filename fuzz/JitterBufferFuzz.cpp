// Frames a peer may send, as the jitter buffer meets them: arbitrary sequence
// numbers, sizes and arrival times on a clock of the fuzzer's own, with the
// sequencer run whenever a frame waits or its wait runs out. The first byte
// picks the rate and the stream's frame size; then each 5-byte record is one
// arrival (sequence number, length, time since the previous one) or, by its
// top bits, a restart or a new minimum buffer. ASan catches any write past a
// buffer; after each input the concealment's output and the speaker are
// checked to have stayed within their bounds. The speaker plays by the clock
// and only counts what it holds: an input plays many seconds of audio, and
// keeping every sample would cost more than the buffer under test. One
// buffer serves every input, set up again by Init as for a new call: its
// packet queue of some hundred kilobytes is made once.
#include "voice/JitterBuffer.h"
#include "voice/JitterBufferPlayout.h"
#include "voice/tests/JitterSim.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

class CCountingSpeaker final : public CJitterBufferPlayout
{
public:
    CCountingSpeaker(jitter_sim::CFakeCounter& clock, int rate, int capacityMs)
        : m_clock(clock), m_rate(rate), m_capacity(int64_t(rate) * capacityMs / 1000)
    {
    }
    int GetBufferedBytes() override
    {
        Drain();
        return int(2 * m_buffered);
    }
    int Write(const uint8_t*, int bytes) override
    {
        Drain();
        if (!m_started) {
            m_started = true;
            m_last = m_clock.ReadMs();
        }
        if (bytes < 0)
            std::abort();
        m_buffered = std::min<int64_t>(m_capacity, m_buffered + bytes / 2);
        return bytes;
    }

private:
    void Drain()
    {
        const uint32_t now = m_clock.ReadMs();
        if (m_started) {
            m_due += int64_t(uint32_t(now - m_last)) * m_rate;
            m_buffered = std::max<int64_t>(0, m_buffered - m_due / 1000);
            m_due %= 1000;
        }
        m_last = now;
    }

    jitter_sim::CFakeCounter& m_clock;
    int m_rate;
    int64_t m_capacity;
    bool m_started = false;
    uint32_t m_last = 0;
    int64_t m_due = 0; // thousandths of a sample
    int64_t m_buffered = 0;
};

struct TStream
{
    int rate;
    int frameBytes;
};
constexpr TStream kStreams[] = {{8000, 320},  {8000, 480},  {16000, 640},
                                {16000, 960}, {22050, 882}, {8000, 1920}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const TStream stream = kStreams[data[0] % (sizeof kStreams / sizeof kStreams[0])];
    static jitter_sim::CFakeCounter clock;
    static CJitterBuffer jb(&clock);
    clock.Set(0xFFFFF000u - 1000u * (data[0] >> 4)); // near the counter's wrap now and then
    CCountingSpeaker speaker(clock, stream.rate, 2000);
    jb.SetManualStepping(true);
    if (!jb.Init(nullptr, nullptr, &speaker, 0, stream.rate, 16, stream.frameBytes, 65, 12))
        std::abort();

    std::vector<uint8_t> pcm(2100);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t(i * 37 + 11);
    // Time in 64 bits here; the counter the buffer reads wraps.
    uint64_t now = clock.ReadMs();
    auto setNow = [&](uint64_t t) {
        now = t;
        clock.Set(uint32_t(t));
    };
    int32_t limit = jb.BeginWait();
    uint64_t waitStart = now;
    auto step = [&] {
        jb.RunOnce(0);
        limit = jb.BeginWait();
        waitStart = now;
    };
    for (size_t at = 1; at + 5 <= size; at += 5) {
        const uint8_t* r = data + at;
        const uint16_t seq = uint16_t(r[0] | (r[1] << 8));
        const int lengthCode = r[2] | ((r[3] & 0x0F) << 8);
        const uint32_t afterMs = r[4];
        // Time passes; every wait that runs out meanwhile is a time-out step.
        const uint64_t until = now + afterMs;
        while (limit >= 0 && waitStart + CJitterBuffer::WaitMsFor(limit) <= until) {
            setNow(waitStart + CJitterBuffer::WaitMsFor(limit));
            step();
        }
        setNow(until);
        switch (r[3] >> 6) {
        case 3:
            jb.Restart();
            break;
        case 2:
            // Mostly sensible sizes, sometimes any 32-bit value: the bound must hold for all.
            jb.SetMinimumBuffer((r[3] & 0x20) ? int(uint32_t(r[0]) | uint32_t(r[1]) << 8 |
                                                    uint32_t(r[2]) << 16 | uint32_t(r[4]) << 24)
                                              : lengthCode & 0x1FF);
            break;
        default: {
            // Mostly the stream's own size, sometimes any length up to past a record.
            const int length = (r[3] & 0x30) ? lengthCode % 2100 : stream.frameBytes;
            if (jb.Put(pcm.data(), length, seq, lengthCode) == CJitterBuffer::PutQueued && !(r[3] & 0x20))
                step();
            break;
        }
        }
    }
    // What is still queued is taken, and the play-out runs on for a while.
    for (int i = 0; i < 4; ++i)
        step();
    const uint64_t end = now + 3000;
    while (limit >= 0 && waitStart + CJitterBuffer::WaitMsFor(limit) <= end) {
        setNow(waitStart + CJitterBuffer::WaitMsFor(limit));
        step();
    }
    if (jb.Concealment().PendingSamples() > CConcealment::kOutputSamples)
        std::abort();
    const TJitterStatistics s = jb.GetStatistics();
    if (s.packetsReceived < 0 || s.lostPackets < 0 || s.quality < -1 || s.quality > 4)
        std::abort();
    jb.Stop();
    return 0;
}
