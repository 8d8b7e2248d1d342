#pragma once
// The last five packets the sequencer accepted, for look-ahead and
// concealment: a ring in which the sixth overwrites the oldest. Remembers the
// slot of the last successful lookup (the packet concealment repeats when
// neither of the two latest numbers is at hand). Used only by the jitter
// buffer's thread.
#include "voice/JitterPacket.h"

class CPacketHistory
{
public:
    static constexpr int kSize = 11;

    void Clear();
    void Store(const CJitterPacket& packet);
    // The stored packet with that number, or null.
    const CJitterPacket* Find(uint16_t sequence);
    // The packet in the slot of the last successful Find, or null.
    const CJitterPacket* LastFound() const;
    int Count() const { return m_count; }

private:
    CJitterPacket m_slots[kSize];
    int m_count = 0;
    int m_next = 0;
    int m_lastFound = -1;
};
