/*
 * Holds sound in a ring until a reader pulls it, keeps it for looking back, and separately
 * estimates a read rate. WriteFrame appends through Record, both ReadFrame forms consume through
 * Take, and GetLastSpeakerFrame finds sound by its position in the written stream. m_fill, the
 * bytes written but not yet read, ties the two sides together: a write that would push it beyond
 * the history is refused, and Take makes up a shortfall with zeros. CReadRateEstimator is given a
 * running total of bytes and keeps a smoothed rate in bytes per microsecond.
 */
#include "audio/SpeakerBuffer.h"

#include <cmath>
#include <cstring>

#include "audio/AudioLog.h"
#include "audio/SteadyMs.h"

bool CSpeaker_buffer::Init(CQuvBase* log, void* owner, SpeakerBufferWritten written, int rate, int historyMs,
                           int frameMs, int reserveMs, int extraMs)
{
    Release();
    m_log = log;
    m_owner = owner;
    m_callback = written;
    const int b = rate / 500;
    m_frame = frameMs * b;
    const int reserve = reserveMs * b;
    m_history = historyMs * b;
    m_size = b * (historyMs + extraMs + reserveMs);
    // The space beyond the history must hold the larger of the two: at 16000, a 20 ms frame and a
    // 60 ms reserve give 1920 bytes, not 640.
    const int margin = m_frame > reserve ? m_frame : reserve;
    if (m_frame <= 0 || m_history <= 0 || m_size < m_history + margin) {
        return false;
    }
    // One frame of slack beyond S, as the device speakers keep.
    if (!m_buffer.Alloc(std::size_t(m_size) + m_frame) || !m_silent.Alloc(m_frame) ||
        !m_zeros.Alloc(m_frame) || !m_scratch.Alloc(m_frame)) {
        AudioLogPlain(log, "CSpeaker_buffer::Init - Could not claim memory for speakerbuffer");
        Release();
        return false;
    }
    m_index.Setup(m_size, m_history, margin, historyMs / frameMs + 3);
    m_readOffset = 0;
    m_fill = 0;
    m_written = m_read = 0;
    m_init = true;
    return true;
}

void CSpeaker_buffer::Reset()
{
    m_index.Reset();
    m_readOffset = 0;
    m_fill = 0;
    m_written = m_read = 0;
}

void CSpeaker_buffer::Release()
{
    m_init = false;
    m_buffer.Free();
    m_silent.Free();
    m_scratch.Free();
    m_zeros.Free();
    Reset();
}

void CSpeaker_buffer::Record(const uint8_t* data, int n)
{
    const uint64_t before = m_written;
    m_index.Put(m_buffer.data(), data, n);
    m_written += uint64_t(n);
    m_fill += n;
    m_index.Advance(n, before);
}

void CSpeaker_buffer::WriteFrame(const uint8_t* data, int length)
{
    m_index.Trim();
    if (!m_init || length <= 0) {
        return;
    }
    // The whole frame is refused, because Take wraps at the history and more unread bytes than
    // that would overwrite each other.
    if (m_history < length + m_fill) {
        AudioLogPlain(m_log, "CSpeaker_buffer::WriteFrame - Data lost due to speakerbuffer full");
        return;
    }
    const int room = m_size - m_index.Write();
    const int n = length < room ? length : room;
    if (n > 0) {
        Record(data, n);
    }
    if (m_callback) {
        m_callback(m_owner, length);
    }
}

const uint8_t* CSpeaker_buffer::Take(int length)
{
    int missing = 0;
    if (m_fill < length) {
        missing = length - m_fill;
        if (!m_zeros.Grow(std::size_t(missing))) {
            return nullptr;
        }
        m_index.Trim();
        // The zeros are recorded like written sound, so m_fill reaches length and m_written counts
        // the silence that the reader was given.
        Record(m_zeros.data(), missing);
    }
    m_fill -= length;
    const uint8_t* out = m_buffer.data() + m_readOffset;
    // Reads wrap at the history, not at m_size. With a history of 96000, offset 95680 and length
    // 640, 320 bytes come from the end and 320 from the start, and the next read begins at 320. A
    // read ending exactly at 96000 needs no joining; the one after it takes all its bytes from the
    // start.
    if (m_readOffset + length > m_history) {
        if (!m_scratch.Grow(std::size_t(length))) {
            AudioLogPlain(m_log, "Speaker_buffer out of memory!");
            return nullptr;
        }
        const int first = m_history - m_readOffset;
        std::memcpy(m_scratch.data(), m_buffer.data() + m_readOffset, first);
        std::memcpy(m_scratch.data() + first, m_buffer.data(), length - first);
        m_readOffset = length - first;
        out = m_scratch.data();
    } else {
        m_readOffset += length;
    }
    m_read += uint64_t(length);
    if (missing > 0) {
        AudioLogPlain(m_log, "Speaker_buffer::ReadFrame - Underrun %d octets", missing);
    }
    return out;
}

void CSpeaker_buffer::ReadFrame(uint8_t* destination, int length)
{
    if (!m_init || length <= 0) {
        return;
    }
    if (const uint8_t* p = Take(length)) {
        std::memcpy(destination, p, length);
    }
}

// Nothing is copied out: pointer leads into the ring or the scratch buffer, so the bytes must be
// used before later reads or writes replace them.
void CSpeaker_buffer::ReadFrame(const uint8_t*& pointer, int length)
{
    if (!m_init || length <= 0) {
        return;
    }
    if (const uint8_t* p = Take(length)) {
        pointer = p;
    }
}

const int16_t* CSpeaker_buffer::GetLastSpeakerFrame(uint32_t position)
{
    if (!m_init) {
        return m_silent.data();
    }
    uint64_t q = CPlayoutIndex::Widen(position, m_written);
    if (q > uint64_t(m_frame)) {
        q -= uint64_t(m_frame);
    }
    uint64_t key = 0;
    uint32_t offset = 0;
    if (!m_index.FindFrom(q, key, offset)) {
        return m_silent.data();
    }
    int o = int(offset);
    if (o + m_frame > m_size) {
        AudioLogPlain(
            m_log,
            "CSpeaker_buffer::GetLastSpeakerFrame - requested a playposition outside of the buffer [%u]",
            position);
        return m_silent.data();
    }
    if (o > m_history) {
        o -= m_history;
    }
    return o > 0 ? reinterpret_cast<const int16_t*>(m_buffer.data() + o) : m_silent.data();
}

CReadRateEstimator::CReadRateEstimator(Clock clock, void* context)
    : m_clock(clock ? clock : &SteadyMs), m_context(context)
{
}

void CReadRateEstimator::Init(CQuvBase* log, int rate, int warmUp)
{
    m_log = log;
    m_rate = rate;
    m_frameBytes = rate / 25;
    // The first guess is the nominal rate, 20 ms of sound over 20000 microseconds: 16000 gives 640
    // / 20000 = 0.032.
    m_estimate = double(m_frameBytes) / 20000.0;
    m_warmUp = warmUp;
    m_calls = 0;
    m_enabled = true;
}

void CReadRateEstimator::Clear()
{
    m_enabled = false;
    m_calls = 0;
}

void CReadRateEstimator::Update(uint64_t totalRead)
{
    if (!m_enabled) {
        return;
    }
    ++m_calls;
    if (m_calls < m_warmUp) {
        return;
    }
    // This call only marks the start, so bytes read during the warm-up do not count towards the
    // rate.
    if (m_calls == m_warmUp) {
        m_start = NowUs();
        m_base = totalRead;
        return;
    }
    m_calls = m_warmUp + 1; // counted no further: the steps below need no count
    const uint64_t elapsed = NowUs() - m_start;
    const double bytes = double(totalRead - m_base);
    if (elapsed == 0) {
        m_estimate = 0.0;
        return;
    }
    const double measured = bytes / double(elapsed);
    const double deviation = (m_estimate - measured) * double(elapsed);
    // The deviation is in bytes over the whole measured time. If 0.032 predicts 32000 bytes after
    // one second and 30000 were read, the gap of 2000 exceeds three frames (1920) and 0.030
    // replaces the estimate at once; smaller gaps are blended in.
    if (std::fabs(deviation) > 3.0 * m_frameBytes) {
        m_estimate = measured;
        AudioLogPlain(m_log, "Detected a jump in estimation (%d samples)", int(std::fabs(deviation)));
    } else {
        m_estimate = kOldWeight * m_estimate + kNewWeight * measured;
    }
}
