#include "voice/PacketHistory.h"

#include <cstring>

static_assert(CPacketHistory::kSize == 11, "the ring's first slots are listed");

void CPacketHistory::Clear()
{
    m_count = 0;
    m_next = 0;
    m_lastFound = -1;
}

void CPacketHistory::Store(const CJitterPacket& packet)
{
    int& place = m_ring[m_next];
    if (&packet == &m_slots[m_spare]) {
        // The spare becomes the newest; the slot it replaces becomes the
        // spare. A lookup's slot that is replaced points at what replaced it,
        // as if it had been written over.
        const int slot = m_spare;
        if (m_lastFound == place)
            m_lastFound = slot;
        m_spare = place;
        place = slot;
    } else {
        std::memcpy(static_cast<void*>(&m_slots[place]), &packet, packet.UsedBytes());
    }
    m_next = (m_next + 1) % kSize;
    if (m_count < kSize)
        ++m_count;
}

const CJitterPacket* CPacketHistory::Find(uint16_t sequence)
{
    // Newest first: after a restart of the numbering an older packet may
    // carry the same number.
    for (int i = 1; i <= m_count; ++i) {
        const int slot = m_ring[(m_next - i + kSize) % kSize];
        if (m_slots[slot].sequence == sequence) {
            m_lastFound = slot;
            return &m_slots[slot];
        }
    }
    return nullptr;
}

const CJitterPacket* CPacketHistory::LastFound() const
{
    return m_lastFound >= 0 ? &m_slots[m_lastFound] : nullptr;
}
