/*
 * Holds a party's decoded audio in a byte ring between its writer and the mixer. Write adds behind
 * the m_filled bytes that start at m_readPos, and ReadForMix takes from the front and fills any
 * shortage with silence. Log pointers are copied under the lock and used after it is released.
 */
#include "voice/ConferenceSpeaker.h"

#include "voice/EngineLog.h"

#include <algorithm>
#include <cstring>
#include <new>

bool CSpeaker_conference::Init(CQuvBase* log, int rate, int frameBytes)
{
    {
        std::scoped_lock lock(m_ring);
        if (frameBytes <= 0 || rate <= 0)
            return false;
        try {
            m_buffer.assign(size_t(frameBytes) * kFrames, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_log = log;
        m_readPos = m_filled = 0;
        m_totalRead = 0;
        m_ready = true;
    }
    // the base is taken at the first read
    m_readRate.Init(log, rate, 1);
    return true;
}

void CSpeaker_conference::Release()
{
    std::scoped_lock lock(m_ring);
    // Write and ReadForMix test this flag before computing a position modulo the buffer size,
    // which is 0 once the buffer is cleared.
    m_ready = false;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_readPos = m_filled = 0;
}

int CSpeaker_conference::GetBufferedBytes()
{
    std::scoped_lock lock(m_ring);
    return m_ready ? int(m_filled) : 0;
}

uint64_t CSpeaker_conference::BytesRead()
{
    std::scoped_lock lock(m_ring);
    return m_totalRead;
}

int CSpeaker_conference::Write(const uint8_t* pcm, int bytes)
{
    size_t n = 0;
    CQuvBase* log = nullptr;
    {
        std::scoped_lock lock(m_ring);
        if (!m_ready || bytes <= 0)
            return 0;
        const size_t size = m_buffer.size();
        n = std::min(size_t(bytes), size - m_filled);
        size_t at = (m_readPos + m_filled) % size;
        // At most two pieces: in a ring of 11520 bytes (18 frames of 640), 640 bytes written at
        // 11200 go as 320 to the end and 320 to the start.
        for (size_t done = 0; done < n;) {
            const size_t piece = std::min(n - done, size - at);
            std::memcpy(m_buffer.data() + at, pcm + done, piece);
            done += piece;
            at = (at + piece) % size;
        }
        m_filled += n;
        log = m_log;
    }
    if (n < size_t(bytes))
        EngineLog(log, kEngineLogPlain, "CSpeaker_buffer::WriteFrame - Data lost due to speakerbuffer full");
    return int(n);
}

bool CSpeaker_conference::ReadForMix(int16_t* out, int bytes)
{
    // Must stay ahead of the lock below: BytesRead takes m_ring itself, and a std::mutex cannot be
    // locked twice by one thread.
    m_readRate.Update(BytesRead());
    size_t missing = 0;
    CQuvBase* log = nullptr;
    {
        std::scoped_lock lock(m_ring);
        if (!m_ready || bytes <= 0)
            return false;
        const size_t size = m_buffer.size();
        const size_t taken = std::min(size_t(bytes), m_filled);
        auto* dst = reinterpret_cast<uint8_t*>(out);
        for (size_t done = 0; done < taken;) {
            const size_t piece = std::min(taken - done, size - m_readPos);
            std::memcpy(dst + done, m_buffer.data() + m_readPos, piece);
            done += piece;
            m_readPos = (m_readPos + piece) % size;
        }
        // If 640 bytes are asked for and 400 are held, the last 240 are zeroed and m_totalRead
        // still grows by 640.
        missing = size_t(bytes) - taken;
        std::memset(dst + taken, 0, missing);
        m_filled -= taken;
        // the silence counts as read: the mixer's pace, not the party's
        m_totalRead += uint64_t(bytes);
        log = m_log;
    }
    if (missing > 0)
        EngineLog(log, kEngineLogPlain, "Speaker_buffer::ReadFrame - Underrun %d octets", int(missing));
    return true;
}
