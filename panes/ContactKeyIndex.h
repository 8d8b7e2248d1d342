#pragma once
// CContactKeyIndex: the contact list's items by a hash of their key, chained
// through the items themselves (T::keyHash, T::keyNext). Adding a key takes
// no block of its own, so the log-on fill of thousands allocates nothing but
// the bucket array, and an item leaves by the hash it was added under even
// if its key has changed since. Several items may share a hash or a key; the
// caller tells them apart, and may tell which was added first. Not
// thread-safe.
#include <cstddef>
#include <cstdint>
#include <vector>

template <class T> class CContactKeyIndex
{
public:
    CContactKeyIndex() = default;
    // the links live in the items: two indexes cannot share them
    CContactKeyIndex(const CContactKeyIndex&) = delete;
    CContactKeyIndex& operator=(const CContactKeyIndex&) = delete;

    // The item must not be in the index already.
    void Add(std::uint32_t hash, T* item)
    {
        if (m_count + 1 > m_buckets.size())
            Grow();
        item->keyHash = hash;
        T*& head = m_buckets[hash & Mask()];
        item->keyNext = head;
        head = item;
        ++m_count;
    }

    // false when the item is not in the index
    bool Remove(T* item)
    {
        if (m_buckets.empty())
            return false;
        for (T** link = &m_buckets[item->keyHash & Mask()]; *link; link = &(*link)->keyNext) {
            if (*link == item) {
                *link = item->keyNext;
                item->keyNext = nullptr;
                --m_count;
                return true;
            }
        }
        return false;
    }

    // Calls `visit` with each item added under `hash`, newest first.
    template <class F> void ForEach(std::uint32_t hash, F visit) const
    {
        if (m_buckets.empty())
            return;
        for (T* item = m_buckets[hash & Mask()]; item; item = item->keyNext)
            if (item->keyHash == hash)
                visit(item);
    }

    // Forgets every item; the caller is about to delete them.
    void Clear()
    {
        m_buckets.clear();
        m_count = 0;
    }

    std::size_t size() const { return m_count; }

private:
    std::size_t Mask() const { return m_buckets.size() - 1; }

    // Doubles the buckets, at most one item to a bucket on average. A
    // bucket's items go to two new ones in their order, newest first.
    void Grow()
    {
        std::vector<T*> old(m_buckets.empty() ? 32 : m_buckets.size() * 2);
        old.swap(m_buckets);
        for (T* item : old) {
            T* oldest = nullptr; // the chain reversed: pushed in front from the oldest, it keeps its order
            while (item) {
                T* next = item->keyNext;
                item->keyNext = oldest;
                oldest = item;
                item = next;
            }
            while (oldest) {
                T* next = oldest->keyNext;
                T*& head = m_buckets[oldest->keyHash & Mask()];
                oldest->keyNext = head;
                head = oldest;
                oldest = next;
            }
        }
    }

    std::vector<T*> m_buckets; // a power of two in size, or none
    std::size_t m_count = 0;
};
