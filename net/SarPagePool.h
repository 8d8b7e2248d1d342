#pragma once
// Buffers of the reliable message layer, in whole 4096-byte pages: one block
// pool per page count, made the first time that size is asked for. The sender
// and the receiver each keep one. Takes its own lock on every call. Portable.
#include <cstdint>
#include <mutex>

#include "tables/MemDbs.h"
#include "tables/MemDbsBlockPool.h"
#include "tables/MemDbsKey.h"

class CSarPagePool
{
public:
    static constexpr uint32_t kPageSize = 4096;
    // Larger requests are refused: nothing the layer carries comes near it, and
    // the page arithmetic stays far from overflow.
    static constexpr uint32_t kMaxSize = 64u << 20;

    CSarPagePool() = default;
    CSarPagePool(const CSarPagePool&) = delete;
    CSarPagePool& operator=(const CSarPagePool&) = delete;
    ~CSarPagePool() { Clear(); }

    // The pages a block for that many bytes takes.
    static constexpr uint32_t PagesFor(uint32_t size) { return size / kPageSize + 1; }
    // A block of PagesFor(size) pages; length is set to 0 and pages to the
    // page count. Null when there is no memory (or the size is refused).
    uint8_t* Alloc(uint32_t size, uint32_t& length, uint32_t& pages);
    void Free(void* block, uint32_t pages);
    uint32_t GetPagesInUse();
    // Frees every block pool, blocks still handed out included.
    void Clear();
    // Each size's block pool keeps up to this many emptied 64 KB segments
    // instead of giving them back (0, the default: none).
    void SetSpareSegments(uint32_t count);

private:
    // Held by value in the table, written back after every change.
    struct TPool
    {
        CMemDbsBlockPool pool;
        // Never handed out: it keeps the pool's first segment, so that a busy
        // connection does not take a segment from the system and give it back
        // for every packet.
        void* keeper;
    };

    std::mutex m_lock;
    CMemDbs<CMemDbsDWORD, TPool> m_pools;
    uint32_t m_pagesInUse = 0;
    uint32_t m_spareSegments = 0;
};

// Node and record pools for one of the layer's tables, each keeping one block
// so that a table that empties and fills again with every message keeps its
// segments. Declared before the table it serves, so it outlives it.
class CSarTableMemory
{
public:
    CSarTableMemory() = default;
    CSarTableMemory(const CSarTableMemory&) = delete;
    CSarTableMemory& operator=(const CSarTableMemory&) = delete;
    ~CSarTableMemory()
    {
        if (m_attached) {
            m_nodes.FreeAll();
            m_records.FreeAll();
        }
    }

    // On an empty table; without memory the table keeps its own pools.
    template <class TABLE> void Attach(TABLE& table)
    {
        if (!m_nodes.Init(TABLE::GetNodeSize(), false, true) ||
            !m_records.Init(table.GetRecordSize(), false, true))
            return;
        if (m_nodes.Alloc() == nullptr || m_records.Alloc() == nullptr) {
            m_nodes.FreeAll();
            m_records.FreeAll();
            return;
        }
        m_attached = table.SetSharedPools(&m_nodes, &m_records);
        if (!m_attached) {
            m_nodes.FreeAll();
            m_records.FreeAll();
        }
    }

private:
    CMemDbsBlockPool m_nodes;
    CMemDbsBlockPool m_records;
    bool m_attached = false;
};
