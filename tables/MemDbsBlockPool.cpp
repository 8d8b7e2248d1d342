#include "tables/MemDbsBlockPool.h"

#include "tables/SegmentMemory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMDBS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MEMDBS_ASAN 1
#endif

#ifdef MEMDBS_ASAN
#include <sanitizer/asan_interface.h>
// Blocks that are free or never used are poisoned, so the sanitizer build
// catches a record used after its table gave it back.
#define MEMDBS_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MEMDBS_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define MEMDBS_POISON(p, n) ((void)(p), (void)(n))
#define MEMDBS_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

struct CMemDbsBlockPool::TSegment
{
    void* pPrevBlock; // free block just before this segment's run, or null
    void* pNextRun;   // first free block after this segment's run, or null
    TSegment* pNewer;
    TSegment* pOlder;
    std::uint16_t nUse; // blocks of this segment handed out
};

namespace {

constexpr std::uintptr_t kSegmentMask = ~(std::uintptr_t{MemDbsSegments::kGranularity} - 1);

template <class T> T RoundUp(T value, T unit)
{
    return (value + unit - 1) / unit * unit;
}

void*& Link(void* block)
{
    return *static_cast<void**>(block);
}

} // namespace

bool CMemDbsBlockPool::Init(std::uint32_t blockSize, bool lock, bool roundTo8)
{
    if (!MemDbsSegments::CheckGeometry()) {
        return false;
    }
    if (blockSize < sizeof(void*)) {
        blockSize = sizeof(void*);
    }
    if (roundTo8) {
        blockSize = RoundUp<std::uint32_t>(blockSize, 8);
    }
    // Blocks start on an aligned boundary after the header whether or not the
    // caller asked for rounding: the records of a table hold pointers and
    // 64-bit values, which must not sit at odd addresses.
    m_nHeaderSize = static_cast<std::uint32_t>(RoundUp(sizeof(TSegment), kBlockAlign));
    m_nBlockSize = blockSize;
    const std::uint64_t granule = MemDbsSegments::kGranularity;
    const std::uint64_t n = (granule - m_nHeaderSize) / blockSize;
    m_nBlocksPerSegment = n < 2 ? 1 : n;
    m_nSegmentSize = static_cast<std::uint32_t>(
        RoundUp<std::uint64_t>(m_nHeaderSize + m_nBlocksPerSegment * blockSize, MemDbsSegments::kPageSize));
    m_bLock = lock;
    m_pNewest = nullptr;
    m_pFreeHead = nullptr;
    m_pCarve = nullptr;
    m_nRemaining = 0;
    m_nReserved = 0;
    m_nFreeBlocks = 0;
    m_nUsedBlocks = 0;
    m_pSpare = nullptr;
    m_nSpares = 0;
    m_nMaxSpares = 0;
    return true;
}

void* CMemDbsBlockPool::Alloc()
{
    if (m_pFreeHead != nullptr) {
        void* block = m_pFreeHead;
        auto* segment = reinterpret_cast<TSegment*>(reinterpret_cast<std::uintptr_t>(block) & kSegmentMask);
        void* next = Link(block);
        if (next == segment->pNextRun) {
            // The last free block of its segment: the next run comes first now.
            if (next != nullptr) {
                auto* nextSegment =
                    reinterpret_cast<TSegment*>(reinterpret_cast<std::uintptr_t>(next) & kSegmentMask);
                nextSegment->pPrevBlock = nullptr;
            }
            segment->pNextRun = nullptr;
        }
        m_pFreeHead = next;
        ++segment->nUse;
        --m_nFreeBlocks;
        ++m_nUsedBlocks;
        MEMDBS_UNPOISON(block, m_nBlockSize);
        return block;
    }
    if (m_nRemaining != 0) {
        void* block = m_pCarve;
        ++m_pNewest->nUse;
        if (--m_nRemaining != 0) {
            m_pCarve += m_nBlockSize;
        }
        ++m_nUsedBlocks;
        MEMDBS_UNPOISON(block, m_nBlockSize);
        return block;
    }
    if (m_nBlocksPerSegment == 0) {
        return nullptr; // never set up, or Init refused the system
    }
    void* memory;
    if (m_pSpare != nullptr) {
        memory = m_pSpare;
        m_pSpare = m_pSpare->pOlder;
        --m_nSpares;
        m_nReserved -= m_nSegmentSize; // counted again below
        MEMDBS_UNPOISON(memory, m_nSegmentSize);
    } else {
        memory = MemDbsSegments::Reserve(m_nSegmentSize);
        if (memory == nullptr) {
            return nullptr;
        }
        if (m_bLock) {
            MemDbsSegments::Lock(memory, m_nSegmentSize);
        }
    }
    auto* segment = static_cast<TSegment*>(memory);
    segment->pPrevBlock = nullptr;
    segment->pNextRun = nullptr;
    segment->pNewer = nullptr;
    segment->pOlder = m_pNewest;
    segment->nUse = 1;
    if (m_pNewest != nullptr) {
        m_pNewest->pNewer = segment;
    }
    m_pNewest = segment;
    m_nReserved += m_nSegmentSize;
    char* first = static_cast<char*>(memory) + m_nHeaderSize;
    MEMDBS_POISON(first + m_nBlockSize, m_nSegmentSize - m_nHeaderSize - m_nBlockSize);
    m_nRemaining = m_nBlocksPerSegment - 1;
    m_pCarve = m_nRemaining != 0 ? first + m_nBlockSize : nullptr;
    ++m_nUsedBlocks;
    return first;
}

std::uint32_t CMemDbsBlockPool::Free(void* block)
{
    auto* segment = reinterpret_cast<TSegment*>(reinterpret_cast<std::uintptr_t>(block) & kSegmentMask);
    if (segment->nUse == 1) {
        ReleaseSegment(segment);
    } else {
        --segment->nUse;
        MEMDBS_POISON(block, m_nBlockSize);
        MEMDBS_UNPOISON(block, sizeof(void*));
        if (segment->pPrevBlock != nullptr) {
            // Front of this segment's run, right behind the block before the run.
            void* prev = segment->pPrevBlock;
            Link(block) = Link(prev);
            Link(prev) = block;
            auto* prevSegment =
                reinterpret_cast<TSegment*>(reinterpret_cast<std::uintptr_t>(prev) & kSegmentMask);
            prevSegment->pNextRun = block;
        } else {
            // Either the run is first in the list or the segment has none yet:
            // the block goes to the head either way.
            void* oldHead = m_pFreeHead;
            Link(block) = oldHead;
            m_pFreeHead = block;
            if (oldHead != nullptr && segment->pNextRun == nullptr) {
                auto* headSegment =
                    reinterpret_cast<TSegment*>(reinterpret_cast<std::uintptr_t>(oldHead) & kSegmentMask);
                if (headSegment != segment) {
                    segment->pNextRun = oldHead;
                    headSegment->pPrevBlock = block;
                }
            }
        }
        ++m_nFreeBlocks;
    }
    --m_nUsedBlocks;
    return static_cast<std::uint32_t>(m_nUsedBlocks);
}

void CMemDbsBlockPool::ReleaseSegment(TSegment* segment)
{
    // Cut the segment's run out of the free list.
    void* prev = segment->pPrevBlock;
    void* nextRun = segment->pNextRun;
    if (prev != nullptr) {
        Link(prev) = nextRun;
        auto* prevSegment =
            reinterpret_cast<TSegment*>(reinterpret_cast<std::uintptr_t>(prev) & kSegmentMask);
        prevSegment->pNextRun = nextRun;
    } else if (m_pFreeHead != nullptr && (reinterpret_cast<std::uintptr_t>(m_pFreeHead) & kSegmentMask) ==
                                             reinterpret_cast<std::uintptr_t>(segment)) {
        m_pFreeHead = nextRun;
    }
    if (nextRun != nullptr) {
        auto* nextSegment =
            reinterpret_cast<TSegment*>(reinterpret_cast<std::uintptr_t>(nextRun) & kSegmentMask);
        nextSegment->pPrevBlock = prev;
    }
    // Unlink it from the segment list.
    if (segment->pNewer != nullptr) {
        segment->pNewer->pOlder = segment->pOlder;
    }
    if (segment->pOlder != nullptr) {
        segment->pOlder->pNewer = segment->pNewer;
    }
    if (segment == m_pNewest) {
        m_pNewest = segment->pOlder;
        m_nFreeBlocks -= m_nBlocksPerSegment - m_nRemaining - 1;
        m_nRemaining = 0;
        m_pCarve = nullptr;
    } else {
        m_nFreeBlocks -= m_nBlocksPerSegment - 1;
    }
    if (m_nSpares < m_nMaxSpares) {
        segment->pOlder = m_pSpare;
        m_pSpare = segment;
        ++m_nSpares;
        // Only the link stays readable: a block used after its return is caught.
        MEMDBS_POISON(segment, m_nSegmentSize);
        MEMDBS_UNPOISON(&segment->pOlder, sizeof segment->pOlder);
        return;
    }
    MEMDBS_UNPOISON(segment, m_nSegmentSize);
    MemDbsSegments::Release(segment, m_nSegmentSize);
    m_nReserved -= m_nSegmentSize;
}

void CMemDbsBlockPool::SetSpareSegments(std::uint32_t count)
{
    m_nMaxSpares = count;
    TrimSpares(count);
}

void CMemDbsBlockPool::TrimSpares(std::uint32_t keep)
{
    while (m_nSpares > keep) {
        TSegment* segment = m_pSpare;
        m_pSpare = segment->pOlder;
        --m_nSpares;
        MEMDBS_UNPOISON(segment, m_nSegmentSize);
        MemDbsSegments::Release(segment, m_nSegmentSize);
        m_nReserved -= m_nSegmentSize;
    }
}

void CMemDbsBlockPool::GetStats(TStats& stats) const
{
    stats.nReserved = static_cast<std::uint32_t>(m_nReserved);
    stats.nUnused = static_cast<std::uint32_t>(m_nRemaining) * m_nBlockSize;
    stats.nFree = static_cast<std::uint32_t>(m_nFreeBlocks) * m_nBlockSize;
    stats.nUsed = static_cast<std::uint32_t>(m_nUsedBlocks) * m_nBlockSize;
}

void CMemDbsBlockPool::FreeAll()
{
    TrimSpares(0);
    TSegment* segment = m_pNewest;
    while (segment != nullptr) {
        TSegment* older = segment->pOlder;
        MEMDBS_UNPOISON(segment, m_nSegmentSize);
        MemDbsSegments::Release(segment, m_nSegmentSize);
        segment = older;
    }
    m_pNewest = nullptr;
    m_pFreeHead = nullptr;
    m_pCarve = nullptr;
    m_nRemaining = 0;
    m_nReserved = 0;
    m_nFreeBlocks = 0;
    m_nUsedBlocks = 0;
}
