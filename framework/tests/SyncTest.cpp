/*
 * Checks the lock wrappers over critical sections, mutexes and events by asking from a second
 * thread whether an object can be taken. The probe needs its own thread because a critical section
 * or mutex lets its owning thread in again, so a check on the test's own thread would prove
 * nothing. Each test takes or signals an object, probes it, then releases it and probes again.
 */
#include "framework/Sync.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// Whether another thread can take the object within `timeout` ms (and lets it go).
bool OtherThreadLocks(CSyncObject& object, DWORD timeout)
{
    bool locked = false;
    // The join comes before the result is read, so the plain bool needs no lock. It also blocks
    // the caller, so a probe of something the caller holds needs a finite timeout.
    std::thread([&] {
        locked = object.Lock(timeout);
        if (locked)
            object.Unlock();
    }).join();
    return locked;
}

TEST(SyncCriticalSection, ScopedLockAndTimeout)
{
    CCriticalSection cs;
    {
        CSingleLock lock(&cs, TRUE);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_TRUE(lock.Lock()); // already held: not taken twice
        EXPECT_FALSE(OtherThreadLocks(cs, 0));
        EXPECT_FALSE(OtherThreadLocks(cs, 30));
        // re-entrant on its own thread
        EXPECT_TRUE(cs.Lock(0));
        // Undoes the extra re-entrant take; without it the scope's single release would leave the
        // section held and the next probe would fail.
        cs.Unlock();
    }
    EXPECT_TRUE(OtherThreadLocks(cs, 0));

    CSingleLock lock(&cs);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(lock.Lock(INFINITE));
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(OtherThreadLocks(cs, 0));

    // A lock over no object accepts the request to lock at once and simply stays unlocked.
    CSingleLock none(nullptr, TRUE);
    EXPECT_FALSE(none.IsLocked());
}

TEST(SyncMutex, AbandonedMutexCountsAsOwned)
{
    CMutex mutex;
    // Windows marks a mutex abandoned when its owner thread ends, and the next wait reports that
    // with its own code, which Lock must count as success.
    std::thread([&] { EXPECT_TRUE(mutex.Lock(0)); }).join(); // ends without releasing
    CSingleLock lock(&mutex);
    EXPECT_TRUE(lock.Lock(1000));
    EXPECT_FALSE(OtherThreadLocks(mutex, 20));
    EXPECT_TRUE(lock.Unlock());
    EXPECT_TRUE(OtherThreadLocks(mutex, 0));
}

TEST(SyncMutex, NamedMutexIsSharedAndInitialOwnerHoldsIt)
{
    char name[64];
    // The process id in the name keeps test runs going on at the same time from sharing one mutex.
    wsprintfA(name, "BrivoraFrameworkTest%lu", GetCurrentProcessId());
    CMutex first(TRUE, name);
    CMutex second(FALSE, name);
    ASSERT_NE(nullptr, static_cast<HANDLE>(second));
    EXPECT_FALSE(OtherThreadLocks(second, 20));
    // Called on the thread that constructed the mutex as owner, since Windows lets nobody else
    // release it.
    first.Unlock();
    EXPECT_TRUE(OtherThreadLocks(second, 1000));
}

TEST(SyncEvent, AutoAndManualReset)
{
    CEvent autoReset;
    EXPECT_FALSE(autoReset.Lock(0));
    autoReset.SetEvent();
    EXPECT_TRUE(autoReset.Lock(0));
    EXPECT_FALSE(autoReset.Lock(0)); // one waiter took it

    CEvent manual(FALSE, TRUE);
    manual.SetEvent();
    EXPECT_TRUE(manual.Lock(0));
    EXPECT_TRUE(manual.Lock(0));
    manual.ResetEvent();
    EXPECT_FALSE(manual.Lock(0));

    CEvent initiallySet(TRUE, TRUE);
    EXPECT_TRUE(OtherThreadLocks(initiallySet, 0));

    // a waiting thread wakes when the event is set
    CEvent wake;
    bool woke = false;
    std::thread waiter([&] { woke = wake.Lock(5000); });
    Sleep(20);
    // The order of set and wait doesn't matter: an auto-reset event stays set until one wait takes
    // it.
    wake.SetEvent();
    waiter.join();
    EXPECT_TRUE(woke);
}

} // namespace

TEST(SyncCriticalSection, StandardScopedLock)
{
    CCriticalSection cs;
    {
        std::scoped_lock lock(cs);
        EXPECT_FALSE(OtherThreadLocks(cs, 0));
    }
    EXPECT_TRUE(OtherThreadLocks(cs, 0));
    EXPECT_TRUE(cs.try_lock());
    cs.unlock();
}
