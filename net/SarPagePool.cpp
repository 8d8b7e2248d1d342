/*
 * Hands out and takes back blocks of whole pages, with one pool per page count. The pools lie by
 * value in a table, so Alloc, Free and SetSpareSegments change a copy and write it back. A caller
 * keeps the page count from Alloc and gives it to Free, which finds the pool by it. One lock
 * guards the table and the page counter.
 */
#include "net/SarPagePool.h"

uint8_t* CSarPagePool::Alloc(uint32_t size, uint32_t& length, uint32_t& pages)
{
    length = 0;
    pages = 0;
    if (size > kMaxSize)
        return nullptr;
    const uint32_t count = PagesFor(size);
    std::scoped_lock guard(m_lock);
    TPool entry{};
    if (!m_pools.Lookup(count, entry)) {
        entry = TPool{};
        if (!entry.pool.Init(count * kPageSize, false, true))
            return nullptr;
        entry.pool.SetSpareSegments(m_spareSegments);
        entry.keeper = entry.pool.Alloc();
        if (entry.keeper == nullptr)
            return nullptr;
        // Outside the table nothing could reach this pool again, so its memory goes back at once.
        if (m_pools.Insert(count, entry) == 0) {
            entry.pool.FreeAll();
            return nullptr;
        }
    }
    auto* block = static_cast<uint8_t*>(entry.pool.Alloc());
    if (block == nullptr)
        return nullptr;
    m_pools.Insert(count, entry); // overwrites: the pool's state moved on
    m_pagesInUse += count;
    pages = count;
    return block;
}

void CSarPagePool::Free(void* block, uint32_t pages)
{
    if (block == nullptr)
        return;
    std::scoped_lock guard(m_lock);
    TPool entry{};
    if (!m_pools.Lookup(pages, entry))
        return;
    entry.pool.Free(block);
    m_pools.Insert(pages, entry);
    m_pagesInUse -= pages;
}

uint32_t CSarPagePool::GetPagesInUse()
{
    std::scoped_lock guard(m_lock);
    return m_pagesInUse;
}

void CSarPagePool::SetSpareSegments(uint32_t count)
{
    std::scoped_lock guard(m_lock);
    m_spareSegments = count;
    CMemDbsDwordType pages = 0;
    TPool entry{};
    // Covers the pools that exist already; later ones take m_spareSegments when Alloc makes them.
    for (bool more = m_pools.GetFirst(pages, entry); more; more = m_pools.LookupNext(pages, entry)) {
        entry.pool.SetSpareSegments(count);
        m_pools.SetAt(pages, entry);
    }
}

void CSarPagePool::Clear()
{
    std::scoped_lock guard(m_lock);
    CMemDbsDwordType count = 0;
    TPool entry{};
    while (m_pools.GetFirst(count, entry)) {
        entry.pool.FreeAll();
        m_pools.Remove(count);
    }
    m_pagesInUse = 0;
}
