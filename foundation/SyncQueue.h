#pragma once
// First-in-first-out hand-over of records between threads.
//
// Records are copied by value into slots allocated once by Init; records beyond
// the capacity go to an unbounded overflow list, so a producer is never refused
// for fullness; only a memory shortage for the overflow refuses one, with its
// own result. Any number of producers, one waiting consumer at a time. Stop
// wakes the waiting consumer and refuses further records, while the records
// already queued can still be taken. The queue owns its copies, never what a
// record points to.
//
// Portable: the lock and the consumer's wake-up are standard-library objects.
// One lock, m_mutex, guards all state but the initialised flag, which is
// atomic and set once by Init before the queue is shared. Init's noLocking is
// accepted and the lock is taken all the same: every queue of the program
// locks, and an uncontended lock costs less than a second way through the code.
// Put wakes a waiting consumer after letting the lock go, so that the consumer
// does not wake only to sleep again on the lock (two switches more per record
// where the threads share a core); the queue must outlive every Put under way,
// as any object its threads share.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

// Result codes of Put, Get, Stop and Clear.
enum : int
{
    SYNCQ_DONE = 0,
    SYNCQ_EMPTY = 1, // nothing came within the wait
    SYNCQ_STOPPED = 2,
    SYNCQ_LOCK_FAILED = 3, // the lock failed, or a record announced by a wake-up was gone
    SYNCQ_NOT_INIT = 4,
    SYNCQ_NO_MEMORY = 5, // Put: no memory for an overflow record; it is not queued
};

// Wait without limit (the value of the system's INFINITE).
inline constexpr uint32_t SYNCQ_INFINITE = 0xFFFFFFFFu;

template <typename T> class CSyncQueue
{
    static_assert(std::is_trivially_copyable_v<T>, "records are copied byte for byte");

public:
    CSyncQueue() = default;
    CSyncQueue(const CSyncQueue&) = delete;
    CSyncQueue& operator=(const CSyncQueue&) = delete;
    ~CSyncQueue()
    {
        FreeOverflow();
        delete[] m_slots;
        delete[] m_free.entries;
        delete[] m_queued.entries;
    }

    // On an initialised queue only clears the stop flag (the capacity and the
    // records stay). Otherwise allocates the slots and rings; false when that fails.
    bool Init(uint32_t capacity, bool noLocking = false)
    {
        (void)noLocking;
        if (m_initialised) {
            std::scoped_lock lock(m_mutex);
            m_stopped = false;
            return true;
        }
        if (capacity == 0)
            return false; // a ring of no entries could never hand out a slot
        T* slots = new (std::nothrow) T[capacity]();
        T** freeEntries = new (std::nothrow) T*[capacity]();
        T** queuedEntries = new (std::nothrow) T*[capacity]();
        if (!slots || !freeEntries || !queuedEntries) {
            delete[] slots;
            delete[] freeEntries;
            delete[] queuedEntries;
            return false;
        }
        m_slots = slots;
        m_capacity = capacity;
        m_free.Attach(freeEntries, capacity);
        m_queued.Attach(queuedEntries, capacity);
        m_initialised = true;
        Clear();
        return true;
    }

    int Put(const T& record)
    {
        if (!m_initialised)
            return SYNCQ_NOT_INIT;
        std::unique_lock lock(m_mutex);
        if (m_stopped)
            return SYNCQ_STOPPED;
        if (T* slot = m_free.Take()) {
            std::memcpy(static_cast<void*>(slot), &record, sizeof(T));
            m_queued.Put(slot);
        } else {
            Node* node = new (std::nothrow) Node{record, nullptr};
            if (!node)
                return SYNCQ_NO_MEMORY;
            if (m_overflowLast)
                m_overflowLast->next = node;
            else
                m_overflowFirst = node;
            m_overflowLast = node;
            ++m_overflowCount;
        }
        if (++m_count == 1 && m_readerWaiting) {
            m_signalled = true;
            lock.unlock();
            m_wake.notify_one();
        }
        return SYNCQ_DONE;
    }

    int Get(T& record, uint32_t waitMs)
    {
        if (!m_initialised)
            return SYNCQ_NOT_INIT;
        std::unique_lock lock(m_mutex); // the wait below releases it
        if (TakeOldest(record))
            return SYNCQ_DONE;
        if (m_stopped)
            return SYNCQ_STOPPED;
        if (waitMs == 0)
            return SYNCQ_EMPTY;

        m_readerWaiting = true;
        m_signalled = false;
        const bool woken = WaitForSignal(lock, waitMs);
        m_readerWaiting = false;
        if (!woken)
            return SYNCQ_EMPTY;
        if (TakeOldest(record))
            return SYNCQ_DONE;
        return m_stopped ? SYNCQ_STOPPED : SYNCQ_LOCK_FAILED;
    }

    int Stop()
    {
        if (!m_initialised)
            return SYNCQ_NOT_INIT;
        std::scoped_lock lock(m_mutex);
        m_stopped = true;
        m_signalled = true;
        m_wake.notify_one();
        return SYNCQ_DONE;
    }

    // Drops every record without handing it to anyone and clears the stop flag.
    int Clear()
    {
        if (!m_initialised)
            return SYNCQ_NOT_INIT;
        std::scoped_lock lock(m_mutex);
        m_stopped = false;
        m_free.Reset();
        m_queued.Reset();
        for (uint32_t i = 0; i < m_capacity; ++i)
            m_free.Put(&m_slots[i]);
        FreeOverflow();
        m_count = 0;
        return SYNCQ_DONE;
    }

    uint32_t GetCount()
    {
        if (!m_initialised)
            return 0;
        std::scoped_lock lock(m_mutex);
        return m_count;
    }

private:
    struct Node
    {
        T record;
        Node* next;
    };

    // Circular array of slot pointers. With both indexes equal the ring is
    // empty after a take and full after a put.
    struct Ring
    {
        T** entries = nullptr;
        uint32_t size = 0;
        uint32_t read = 0;
        uint32_t write = 0;
        bool lastWasTake = true;

        void Attach(T** e, uint32_t n)
        {
            entries = e;
            size = n;
            Reset();
        }
        void Reset()
        {
            read = write = 0;
            lastWasTake = true;
        }
        T* Take()
        {
            if (read == write && lastWasTake)
                return nullptr;
            T* slot = entries[read];
            if (++read == size)
                read = 0;
            lastWasTake = true;
            return slot;
        }
        bool Put(T* slot)
        {
            if (read == write && !lastWasTake)
                return false;
            entries[write] = slot;
            if (++write == size)
                write = 0;
            lastWasTake = false;
            return true;
        }
    };

    bool WaitForSignal(std::unique_lock<std::mutex>& lock, uint32_t waitMs)
    {
        bool woken;
        if (waitMs == SYNCQ_INFINITE) {
            m_wake.wait(lock, [this] { return m_signalled; });
            woken = true;
        } else {
            woken = m_wake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_signalled; });
        }
        m_signalled = false; // the wake-up resets itself
        return woken;
    }

    // Oldest record out of the slots; a freed slot at once takes the oldest
    // overflow record so that the overflow stays behind the slots in order.
    bool TakeOldest(T& record)
    {
        T* slot = m_queued.Take();
        if (!slot)
            return false;
        std::memcpy(static_cast<void*>(&record), slot, sizeof(T));
        m_free.Put(slot);
        if (Node* node = m_overflowFirst) {
            T* refill = m_free.Take();
            std::memcpy(static_cast<void*>(refill), &node->record, sizeof(T));
            m_queued.Put(refill);
            m_overflowFirst = node->next;
            if (!m_overflowFirst)
                m_overflowLast = nullptr;
            --m_overflowCount;
            delete node;
        }
        --m_count;
        return true;
    }

    void FreeOverflow()
    {
        while (Node* node = m_overflowFirst) {
            m_overflowFirst = node->next;
            delete node;
        }
        m_overflowLast = nullptr;
        m_overflowCount = 0;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_signalled = false;
    bool m_stopped = false;
    bool m_readerWaiting = false;
    uint32_t m_overflowCount = 0;
    Node* m_overflowFirst = nullptr;
    Node* m_overflowLast = nullptr;
    uint32_t m_count = 0;
    std::atomic<bool> m_initialised{false}; // read before the lock by every caller
    T* m_slots = nullptr;
    uint32_t m_capacity = 0;
    Ring m_free;
    Ring m_queued;
};
