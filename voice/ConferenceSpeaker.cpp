#include "voice/ConferenceSpeaker.h"

#include <algorithm>
#include <cstring>
#include <new>

bool CSpeaker_conference::Init(int frameBytes)
{
    std::scoped_lock lock(m_ring);
    if (frameBytes <= 0)
        return false;
    try {
        m_buffer.assign(size_t(frameBytes) * kFrames, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_readPos = m_filled = 0;
    m_totalRead = 0;
    m_ready = true;
    return true;
}

void CSpeaker_conference::Release()
{
    std::scoped_lock lock(m_ring);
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

int CSpeaker_conference::Write(const uint8_t* pcm, int bytes)
{
    std::scoped_lock lock(m_ring);
    if (!m_ready || bytes <= 0)
        return 0;
    const size_t size = m_buffer.size();
    const size_t n = std::min(size_t(bytes), size - m_filled);
    size_t at = (m_readPos + m_filled) % size;
    for (size_t done = 0; done < n;) {
        const size_t piece = std::min(n - done, size - at);
        std::memcpy(m_buffer.data() + at, pcm + done, piece);
        done += piece;
        at = (at + piece) % size;
    }
    m_filled += n;
    return int(n);
}

bool CSpeaker_conference::ReadForMix(int16_t* out, int bytes)
{
    std::scoped_lock lock(m_ring);
    if (!m_ready || bytes <= 0 || size_t(bytes) > m_filled)
        return false;
    const size_t size = m_buffer.size();
    auto* dst = reinterpret_cast<uint8_t*>(out);
    for (size_t done = 0; done < size_t(bytes);) {
        const size_t piece = std::min(size_t(bytes) - done, size - m_readPos);
        std::memcpy(dst + done, m_buffer.data() + m_readPos, piece);
        done += piece;
        m_readPos = (m_readPos + piece) % size;
    }
    m_filled -= size_t(bytes);
    m_totalRead += uint64_t(bytes);
    return true;
}
