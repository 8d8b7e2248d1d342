#pragma once
// Fixed-size block allocator on 64 KB segments.
//
// Blocks are carved from segments that start on a 64 KB boundary, so a block
// finds its segment header by masking its address; Alloc and Free take constant
// time and a segment goes back to the system as soon as its last block returns.
// The free list threads through the first word of every free block and keeps
// the free blocks of one segment together as one run, so a whole segment's run
// can be cut out without walking the list.
//
// No lock: the owner serialises every call. Blocks must go back to the pool
// that handed them out. Construction and destruction do nothing: the owner calls
// Init before use and FreeAll (or returns every block) before the pool goes away.
//
// An owner that empties and refills a pool over and over may have it keep a few
// emptied segments (SetSpareSegments) instead of giving each back to the system
// and taking it again; they stay reserved, with every byte poisoned in the
// sanitizer build, until a new segment is needed or FreeAll.

#include <cstddef>
#include <cstdint>

class CMemDbsBlockPool
{
public:
    // Low 32 bits of the pool's counters, in bytes.
    struct TStats
    {
        std::uint32_t nReserved; // segment bytes held now
        std::uint32_t nUnused;   // never-used bytes left in the newest segment
        std::uint32_t nFree;     // bytes on the free list
        std::uint32_t nUsed;     // bytes handed out and not returned
    };

    // Every block starts on this boundary within its segment; blocks of a size
    // that is a multiple of an object's alignment therefore hold that object.
    static constexpr std::size_t kBlockAlign = 16;

    // False when the system's page size or allocation granularity do not fit
    // the pool's address arithmetic; the pool is then unusable.
    bool Init(std::uint32_t blockSize, bool lock, bool roundTo8);

    // A block of GetBlockSize() bytes, not cleared; null when no new segment
    // can be had, with the pool as it was.
    void* Alloc();

    // Returns the new number of blocks in use (low 32 bits).
    std::uint32_t Free(void* block);

    void GetStats(TStats& stats) const;

    // Releases every segment, whatever is still in use, spare ones too; the
    // pool stays set up.
    void FreeAll();

    // Up to `count` emptied segments stay reserved for reuse (0, the default:
    // each goes back at once). Lowering it releases the spares beyond it.
    void SetSpareSegments(std::uint32_t count);
    std::uint32_t GetSpareCount() const { return m_nSpares; }

    std::uint32_t GetBlockSize() const { return m_nBlockSize; }
    std::uint32_t GetHeaderSize() const { return m_nHeaderSize; }
    std::uint32_t GetSegmentSize() const { return m_nSegmentSize; }
    std::uint64_t GetBlocksPerSegment() const { return m_nBlocksPerSegment; }

private:
    struct TSegment;

    void ReleaseSegment(TSegment* segment);
    void TrimSpares(std::uint32_t keep);

    std::uint32_t m_nBlockSize = 0;
    std::uint32_t m_nHeaderSize = 0;
    std::uint32_t m_nSegmentSize = 0;
    bool m_bLock = false;
    TSegment* m_pNewest = nullptr;
    void* m_pFreeHead = nullptr;
    char* m_pCarve = nullptr;
    std::uint64_t m_nRemaining = 0;
    std::uint64_t m_nBlocksPerSegment = 0;
    std::uint64_t m_nReserved = 0;
    std::uint64_t m_nFreeBlocks = 0;
    std::uint64_t m_nUsedBlocks = 0;
    TSegment* m_pSpare = nullptr; // emptied segments kept, linked by their older-segment field
    std::uint32_t m_nSpares = 0;
    std::uint32_t m_nMaxSpares = 0;
};
