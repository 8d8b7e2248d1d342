// The engine's event thread: events reach the owner in order and with the
// owner's lock held, those posted while the owner holds its lock arrive once
// it is free, and the thread stops even while the caller holds the lock.
#include "voice/CallbackEvents.h"
#include "voice/EngineLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Owner
{
    CEngineLock* lock = nullptr;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> events;
    bool lockHeldEveryTime = true;

    static int Callback(void* self, int type, int value)
    {
        auto* o = static_cast<Owner*>(self);
        // Another thread cannot take the owner's lock during the call-back.
        const bool othersLockedOut = std::async(std::launch::async, [o] {
                                         if (o->lock->try_lock()) {
                                             o->lock->unlock();
                                             return false;
                                         }
                                         return true;
                                     }).get();
        std::scoped_lock guard(o->m);
        o->lockHeldEveryTime = o->lockHeldEveryTime && othersLockedOut;
        o->events.emplace_back(type, value);
        o->cv.notify_all();
        return 0;
    }

    bool WaitFor(size_t count)
    {
        std::unique_lock guard(m);
        return cv.wait_for(guard, std::chrono::seconds(10), [&] { return events.size() >= count; });
    }
};

} // namespace

TEST(CallbackEvents, DeliversInOrderWithTheOwnersLock)
{
    CEngineLock lock;
    Owner owner;
    owner.lock = &lock;
    CCallbackEvents events;
    ASSERT_TRUE(events.Init(nullptr, &lock, &owner, &Owner::Callback));
    EXPECT_TRUE(events.Post(CCallbackEvents::kEventDtmf, '5'));
    EXPECT_TRUE(events.Post(CCallbackEvents::kEventDtmf, '#'));
    ASSERT_TRUE(owner.WaitFor(2));
    std::scoped_lock guard(owner.m);
    EXPECT_EQ(owner.events, (std::vector<std::pair<int, int>>{{3, '5'}, {3, '#'}}));
    EXPECT_TRUE(owner.lockHeldEveryTime);
}

TEST(CallbackEvents, ElevenEventsWhileTheOwnerHoldsItsLock)
{
    CEngineLock lock;
    Owner owner;
    owner.lock = &lock;
    CCallbackEvents events;
    ASSERT_TRUE(events.Init(nullptr, &lock, &owner, &Owner::Callback));
    {
        std::scoped_lock held(lock);
        for (int i = 0; i < 11; ++i) // the eleventh waits in the overflow list
            ASSERT_TRUE(events.Post(100 + i, i));
        std::scoped_lock guard(owner.m);
        EXPECT_TRUE(owner.events.empty()) << "nothing can be delivered while the owner holds its lock";
    }
    ASSERT_TRUE(owner.WaitFor(11));
    std::scoped_lock guard(owner.m);
    ASSERT_EQ(owner.events.size(), 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(owner.events[size_t(i)], std::make_pair(100 + i, i));
}

TEST(CallbackEvents, StopsWhileTheCallerHoldsTheLock)
{
    CEngineLock lock;
    Owner owner;
    owner.lock = &lock;
    auto events = std::make_unique<CCallbackEvents>();
    ASSERT_TRUE(events->Init(nullptr, &lock, &owner, &Owner::Callback));
    {
        std::scoped_lock held(lock);
        for (int i = 0; i < 4; ++i)
            events->Post(1, i);
        events->Stop(); // must not wait for the lock this thread holds
        EXPECT_FALSE(events->Post(1, 99)) << "refused after the stop";
    }
    events.reset();
    std::scoped_lock guard(owner.m);
    EXPECT_TRUE(owner.events.empty()) << "events still queued at the stop are dropped";
}

TEST(CallbackEvents, DestroyedAfterDeliveringEndsTheThread)
{
    Owner owner;
    CEngineLock lock;
    owner.lock = &lock;
    {
        CCallbackEvents events;
        ASSERT_TRUE(events.Init(nullptr, &lock, &owner, &Owner::Callback));
        ASSERT_TRUE(events.Init(nullptr, &lock, &owner, &Owner::Callback))
            << "a second Init keeps the thread";
        events.Post(3, '1');
        ASSERT_TRUE(owner.WaitFor(1));
    }
    // Without an owner's lock the call-back runs all the same.
    CCallbackEvents unlocked;
    Owner plain;
    CEngineLock spare;
    plain.lock = &spare;
    ASSERT_TRUE(unlocked.Init(nullptr, nullptr, &plain, &Owner::Callback));
    unlocked.Post(3, '2');
    EXPECT_TRUE(plain.WaitFor(1));
}
