/*
 * Connects two processes through a pair of shared pools, each holding one message at a time. A
 * side's mutex is held from Open to Close and so shows that the side is occupied, its presence
 * event announces it, and its dataSent and dataRead events pass the message slot back and forth.
 * Send writes straight into the own pool when the slot is free and queues otherwise; the worker in
 * Run empties the queue, reads the other pool and makes the call-backs. m_lock guards the state,
 * handles and queue, and is not held during a call-back or a wait in Run. Close must park the
 * worker before the handles it waits on are closed.
 */
#include "app/InterProcessCom.h"

#include <cstring>

namespace {

// How long Close waits for the worker to let go of the channel's handles.
constexpr DWORD kParkWaitMs = 5000;

// Creates the mutex or opens the one that exists under this name. It is not owned yet; the caller
// has to wait for it.
HANDLE Mutex(const CString& name)
{
    return CreateMutexA(nullptr, FALSE, name);
}

// The starting state counts only for the process that creates the event; a later one gets the
// event as it stands.
HANDLE Event(const CString& name, bool manual, bool signalled)
{
    return CreateEventA(nullptr, manual, signalled, name);
}

// Nulling the handle makes a second call do nothing.
void CloseIf(HANDLE& handle)
{
    if (handle)
        CloseHandle(handle);
    handle = nullptr;
}

} // namespace

CInterProcessCom::CInterProcessCom()
{
    // Both events must exist before the thread starts, since Run uses them at once. The wake event
    // resets itself after one wait; the parked event stays set until Close resets it.
    m_wake.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    m_parked.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    m_worker = std::thread([this] { Run(); });
}

// Belongs on the thread that called Open, because only that thread can release the side's mutex.
// It can't run in a call-back, where the worker would have to join itself.
CInterProcessCom::~CInterProcessCom()
{
    Close();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    SetEvent(m_wake.Get());
    m_worker.join();
}

int CInterProcessCom::GetState() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_state;
}

// The named mutex makes creating the pool and writing its size one step, so a second process can't
// read the size word too early. The extra 8 bytes hold the size and the message length: a pool of
// 1000 takes 1008.
bool CInterProcessCom::OpenPool(const CString& name, uint32_t& poolSize, TSide& side)
{
    const CUniqueHandle creation(Mutex(name + "mtx"));
    if (!creation)
        return false;
    WaitForSingleObject(creation.Get(), INFINITE);
    side.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, poolSize + 8, name);
    // The error code must be read right after the creation, before another call replaces it.
    const bool existed = side.mapping && GetLastError() == ERROR_ALREADY_EXISTS;
    bool ok = false;
    if (side.mapping) {
        if (existed) {
            // The creator's size holds; map just the size word first to learn it.
            if (auto* head =
                    static_cast<uint32_t*>(MapViewOfFile(side.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4))) {
                poolSize = *head;
                UnmapViewOfFile(head);
            }
        }
        side.pool =
            static_cast<uint8_t*>(MapViewOfFile(side.mapping, FILE_MAP_ALL_ACCESS, 0, 0, poolSize + 8));
        if (side.pool && !existed) {
            // Only the creator fills the header; a process that joins must leave a waiting message
            // alone.
            std::memcpy(side.pool, &poolSize, 4);
            std::memset(side.pool + 4, 0, poolSize + 4);
        }
        ok = side.pool != nullptr;
    }
    ReleaseMutex(creation.Get());
    return ok;
}

bool CInterProcessCom::Open(const char* name, uint32_t& poolSize, Callback callback, void* user)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A side mutex in m_own is the mark of an open channel.
    if (m_own.sideMutex)
        return false;
    const CString base(name);
    TSide a, b;
    // poolSize goes in and out: the size found for pool A is the one asked for with pool B.
    if (!OpenPool(base + " memory pool A", poolSize, a) || !OpenPool(base + " memory pool B", poolSize, b)) {
        // Handing the half-made sides to the members lets CloseHandles release whatever was
        // created.
        m_own = a;
        m_other = b;
        CloseHandles();
        return false;
    }
    m_poolSize = poolSize;
    m_guardA = Mutex(base + " open close protector A");
    m_guardB = Mutex(base + " open close protector B");
    a.sideMutex = Mutex(base + " mtx A");
    b.sideMutex = Mutex(base + " mtx B");
    a.presence = Event(base + " evt A", true, false);
    b.presence = Event(base + " evt B", true, false);
    a.dataSent = Event(base + " data sent A", false, false);
    b.dataSent = Event(base + " data sent B", false, false);
    // Set from the start, because an empty slot counts as read; the first Send can write at once.
    a.dataRead = Event(base + " data read A", false, true);
    b.dataRead = Event(base + " data read B", false, true);
    m_callback = callback;
    m_user = user;

    // With both guards held, no other process can take or announce a side in between.
    HANDLE guards[] = {m_guardA, m_guardB};
    WaitForMultipleObjects(2, guards, TRUE, INFINITE);
    // Doesn't wait: a mutex in use means the side is taken. An abandoned one counts as free, as
    // its holder ended without releasing it. A thread can take its own mutex again, which is why a
    // thread may hold one side only.
    auto take = [](HANDLE mutex) {
        const DWORD r = WaitForSingleObject(mutex, 0);
        return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    };
    bool taken = true;
    if (take(a.sideMutex)) {
        m_own = a;
        m_other = b;
    } else if (take(b.sideMutex)) {
        m_own = b;
        m_other = a;
    } else {
        taken = false;
        m_own = a;
        m_other = b;
    }
    if (taken) {
        SetEvent(m_own.presence);
        // Starts at 1 even if the other side is there already; its presence event stays set, so
        // the worker moves on to 2 at once.
        m_state = 1;
    }
    ReleaseMutex(m_guardA);
    ReleaseMutex(m_guardB);
    if (!taken) {
        CloseHandles();
        return false;
    }
    // Until now the worker waited on the wake event alone.
    SetEvent(m_wake.Get());
    return true;
}

// The caller holds m_lock, has used up the other side's dataRead signal and has checked the
// length. The event comes last, since the reader may start as soon as it is set.
void CInterProcessCom::WriteOwn(const void* data, uint32_t length)
{
    std::memcpy(m_own.pool + 4, &length, 4);
    std::memcpy(m_own.pool + 8, data, length);
    SetEvent(m_own.dataSent);
}

bool CInterProcessCom::Send(const void* data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_state < 2 || length > m_poolSize)
        return false;
    // A successful wait uses up the signal and so claims the slot. With messages queued the direct
    // way is closed, or this one would overtake them.
    if (m_queue.empty() && WaitForSingleObject(m_other.dataRead, 0) == WAIT_OBJECT_0) {
        WriteOwn(data, length);
        return true;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_queue.emplace_back(bytes, bytes + length);
    // State 3 makes the worker wait for dataRead as well; the wake-up lets it build its handle
    // list anew.
    m_state = 3;
    SetEvent(m_wake.Get());
    return true;
}

void CInterProcessCom::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_own.sideMutex)
            return;
        // The side goes first: the other worker learns of it from the mutex.
        ResetEvent(m_own.presence);
        ReleaseMutex(m_own.sideMutex);
        m_state = 0;
        // Reset under the lock after the state is 0. The worker sets it under the same lock, so a
        // signal seen below is from after this point.
        ResetEvent(m_parked.Get());
    }
    SetEvent(m_wake.Get());
    WaitForSingleObject(m_parked.Get(), kParkWaitMs);
    std::lock_guard<std::mutex> lock(m_lock);
    // Passing through both guards waits out an Open that another process has under way.
    HANDLE guards[] = {m_guardA, m_guardB};
    WaitForMultipleObjects(2, guards, TRUE, INFINITE);
    ReleaseMutex(m_guardA);
    ReleaseMutex(m_guardB);
    m_queue.clear();
    CloseHandles();
}

// Needs m_lock. Everything is null afterwards, so Open can be called again.
void CInterProcessCom::CloseHandles()
{
    for (TSide* side : {&m_own, &m_other}) {
        if (side->pool)
            UnmapViewOfFile(side->pool);
        side->pool = nullptr;
        CloseIf(side->mapping);
        CloseIf(side->sideMutex);
        CloseIf(side->presence);
        CloseIf(side->dataSent);
        CloseIf(side->dataRead);
    }
    CloseIf(m_guardA);
    CloseIf(m_guardB);
}

// Each round copies the state and its handles under the lock, then waits without it, so Send and
// Close are not held up.
void CInterProcessCom::Run()
{
    for (;;) {
        int state;
        HANDLE handles[4];
        DWORD count = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stop)
                return;
            state = m_state;
            handles[count++] = m_wake.Get();
            if (state == 1) {
                handles[count++] = m_other.presence;
            } else if (state >= 2) {
                handles[count++] = m_other.sideMutex;
                handles[count++] = m_other.dataSent;
                if (state == 3)
                    handles[count++] = m_other.dataRead;
            }
            // From here on the wait covers the wake event alone, so Close may close the channel's
            // handles.
            if (state == 0)
                SetEvent(m_parked.Get());
        }
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (result == WAIT_FAILED)
            return;
        // An abandoned mutex is reported in its own number range; 0x81 and 1 both become index 1.
        // This is how a process that ended without Close is noticed.
        const DWORD index = result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count
                                ? result - WAIT_ABANDONED_0
                                : result - WAIT_OBJECT_0;
        if (index == 0 || index >= count)
            continue; // woken: read the state again
        std::unique_lock<std::mutex> lock(m_lock);
        const HANDLE signalled = handles[index];
        if (state == 1) {
            // The presence event isn't used up by a wait, so this result can be dropped.
            if (m_state != 1)
                continue;
            m_state = 2;
            // Unlocked first, so that the call-back may call Send.
            lock.unlock();
            if (m_callback)
                m_callback(m_user, OtherArrived, nullptr, 0);
            continue;
        }
        // The wait consumed what it returned (an auto-reset event, a mutex):
        // it is handled even when a send changed the state meanwhile.
        if (m_state < 2) {
            // The wait made this thread the mutex's owner; keeping it would leave the side
            // occupied.
            if (signalled == m_other.sideMutex)
                ReleaseMutex(signalled);
            continue;
        }
        if (signalled == m_other.sideMutex) {
            // The other side let go of its side (closed, or its process ended).
            ReleaseMutex(m_other.sideMutex);
            // A process that ended could not reset its own event, and a stale one would announce
            // an arrival at once.
            ResetEvent(m_other.presence);
            m_state = 1;
            m_queue.clear();
            lock.unlock();
            if (m_callback)
                m_callback(m_user, OtherLeft, nullptr, 0);
        } else if (signalled == m_other.dataSent) {
            uint32_t length = 0;
            std::memcpy(&length, m_other.pool + 4, 4);
            if (length > m_poolSize)
                length = m_poolSize; // a damaged pool is read no further than its size
            // Copied before dataRead is set, because the sender may overwrite the pool from then
            // on.
            std::vector<uint8_t> copy(m_other.pool + 8, m_other.pool + 8 + length);
            SetEvent(m_own.dataRead);
            lock.unlock();
            if (m_callback)
                m_callback(m_user, MessageArrived, copy.data(), length);
        } else if (signalled == m_other.dataRead) {
            if (m_queue.empty()) {
                SetEvent(m_other.dataRead); // not ours to use: the next send takes it
                m_state = 2;
                continue;
            }
            // One message for each read signal: with two queued, the first signal sends one and
            // keeps state 3, the second sends the other and returns to 2.
            WriteOwn(m_queue.front().data(), static_cast<uint32_t>(m_queue.front().size()));
            m_queue.pop_front();
            if (m_queue.empty())
                m_state = 2;
        }
    }
}
