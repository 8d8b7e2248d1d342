#pragma once
// The buffer scheme shared by the speaker buffers: a ring of H bytes whose
// writes may run past H, every byte written at or beyond H also written at
// the front, so that any frame reads in one piece; and an index from the
// 64-bit stream position of each write to the offset where it begins (the
// last history / frame + 3 writes). The owner holds the byte buffers; this
// keeps the write and mirror offsets and the index. No lock: the owner's.
#include <cstdint>

#include "tables/MemDbs.h"
#include "tables/MemDbsInt64.h"

class CPlayoutIndex
{
public:
    // size S, history H, switch margin (W beyond H + margin returns to the
    // mirror), most index entries.
    void Setup(int size, int history, int margin, int maxEntries);
    void Reset();

    // Before a write: drops the oldest entries beyond the most.
    void Trim();
    // Copies n bytes into the buffer at the write offset (and the mirror).
    void Put(uint8_t* buffer, const uint8_t* data, int n) const;
    // After the Puts of one write: indexes it and moves the offsets on.
    void Advance(int n, uint64_t positionBefore);

    // The first write starting at or after q.
    bool FindFrom(uint64_t q, uint64_t& key, uint32_t& offset);

    // A 32-bit play position (lowest bit cleared) widened against the total
    // recorded: once the total has passed 2^32, a position that lies more
    // than 2^31 bytes above the total belongs to the previous epoch. True
    // positions lie within the history below the total or just beyond it.
    static uint64_t Widen(uint32_t position, uint64_t total);

    int Write() const { return m_w; }
    int Mirror() const { return m_mirror; }
    int Size() const { return m_size; }
    int History() const { return m_history; }
    int Entries() { return m_index.GetCount(); }

private:
    int m_size = 0;
    int m_history = 0;
    int m_margin = 0;
    int m_maxEntries = 0;
    int m_w = 0;
    int m_mirror = 0;
    CMemDbs<CMemDbsUInt64, uint32_t> m_index{1};
};
