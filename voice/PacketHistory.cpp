#include "voice/PacketHistory.h"

void CPacketHistory::Clear()
{
    m_count = 0;
    m_next = 0;
    m_lastFound = -1;
}

void CPacketHistory::Store(const CJitterPacket& packet)
{
    m_slots[m_next] = packet;
    m_next = (m_next + 1) % kSize;
    if (m_count < kSize)
        ++m_count;
}

const CJitterPacket* CPacketHistory::Find(uint16_t sequence)
{
    // Newest first: after a restart of the numbering an older packet may
    // carry the same number.
    for (int i = 1; i <= m_count; ++i) {
        const int slot = (m_next - i + kSize) % kSize;
        if (m_slots[slot].sequence == sequence) {
            m_lastFound = slot;
            return &m_slots[slot];
        }
    }
    return nullptr;
}

const CJitterPacket* CPacketHistory::LastFound() const
{
    return m_lastFound >= 0 && m_lastFound < m_count ? &m_slots[m_lastFound] : nullptr;
}
