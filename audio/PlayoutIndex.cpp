/*
 * Places each write in a mirrored ring and remembers where it began, so that a reader can turn a
 * stream position into a buffer offset. A write goes Trim, Put for each buffer, then Advance: Put
 * uses the offsets that Advance will change, so the order matters.
 */
#include "audio/PlayoutIndex.h"

#include <cstring>

void CPlayoutIndex::Setup(int size, int history, int margin, int maxEntries)
{
    m_size = size;
    m_history = history;
    m_margin = margin;
    m_maxEntries = maxEntries;
    Reset();
}

void CPlayoutIndex::Reset()
{
    m_index.RemoveAll();
    m_w = 0;
    m_mirror = 0;
}

void CPlayoutIndex::Trim()
{
    while (m_index.GetCount() > m_maxEntries) {
        unsigned long long key = 0;
        uint32_t offset = 0;
        if (!m_index.GetFirst(key, offset)) {
            break;
        }
        m_index.Remove(key);
    }
}

void CPlayoutIndex::Put(uint8_t* buffer, const uint8_t* data, int n) const
{
    if (m_w + n < m_history) {
        std::memcpy(buffer + m_w, data, n);
        return;
    }
    // A write that crosses m_history mirrors only its tail: history 100, offset 90 and n 30 give k
    // = 20, the last 20 bytes.
    if (m_w < m_history) {
        const int k = m_w + n - m_history;
        std::memcpy(buffer + m_mirror, data + (n - k), k);
    } else {
        std::memcpy(buffer + m_mirror, data, n);
    }
    std::memcpy(buffer + m_w, data, n);
}

void CPlayoutIndex::Advance(int n, uint64_t positionBefore)
{
    m_index.Insert(positionBefore, uint32_t(m_w));
    if (m_w + n < m_history) {
        m_w += n;
        return;
    }
    m_mirror += m_w < m_history ? m_w + n - m_history : n;
    m_w += n;
    if (m_w > m_history + m_margin) {
        m_w = m_mirror;
        m_mirror = 0;
    }
}

bool CPlayoutIndex::FindFrom(uint64_t q, uint64_t& key, uint32_t& offset)
{
    unsigned long long k = q;
    if (!m_index.LookupGE(k, offset)) {
        return false;
    }
    key = k;
    return true;
}

uint64_t CPlayoutIndex::Widen(uint32_t position, uint64_t total)
{
    constexpr uint64_t kEpoch = uint64_t(1) << 32;
    uint64_t q = (total & ~(kEpoch - 1)) + (position & ~uint32_t(1));
    // With total 2^32 + 100, position 0xFFFFFFF0 first gives 2^33 - 16, which drops back to 2^32 -
    // 16.
    if (q >= kEpoch && q > total + (kEpoch >> 1)) {
        q -= kEpoch;
    }
    return q;
}
