#pragma once
// The last packets the sequencer accepted, for look-ahead and concealment: a
// ring in which a new one replaces the oldest once kSize are held.
// Remembers the slot of the last successful lookup (the packet concealment
// repeats when neither of the two latest numbers is at hand). One slot more
// than the ring is the spare the next packet is read into, so that keeping
// it copies nothing. Used only by the jitter buffer's thread (Clear also
// under its state lock).
#include "voice/JitterPacket.h"

class CPacketHistory
{
public:
    static constexpr int kSize = 11;

    void Clear();
    // Where the next packet may be read to; Store of it then keeps it in place.
    CJitterPacket& Spare() { return m_slots[m_spare]; }
    void Store(const CJitterPacket& packet);
    // The stored packet with that number, or null.
    const CJitterPacket* Find(uint16_t sequence);
    // The packet in the slot of the last successful Find, or null.
    const CJitterPacket* LastFound() const;
    int Count() const { return m_count; }

private:
    CJitterPacket m_slots[kSize + 1];
    int m_ring[kSize] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; // slot of each ring place
    int m_spare = kSize;
    int m_count = 0;
    int m_next = 0;       // the ring place the next packet takes
    int m_lastFound = -1; // a slot
};
