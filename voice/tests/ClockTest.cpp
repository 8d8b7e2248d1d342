// The 64-bit millisecond clock over a wrapping 32-bit counter, the
// stopwatch, and the owner's lock that engine threads wait on.
#include "voice/EngineLock.h"
#include "voice/MilliClock.h"
#include "voice/Stopwatch.h"
#include "voice/tests/JitterSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using jitter_sim::CFakeCounter;

TEST(MilliClock, CountsWrapsOfTheCounter)
{
    struct Case
    {
        const char* title;
        std::vector<uint32_t> raw; // readings after the one at construction
        uint64_t last;
    };
    const Case cases[] = {
        {"a wrap from the top", {4294967040u, 256}, (uint64_t(1) << 32) + 256},
        {"two readings after one wrap count it once", {4294967040u, 256, 300}, (uint64_t(1) << 32) + 300},
        {"a fall inside the lower half is no wrap", {1000, 900}, 900},
        {"a fall inside the upper half is no wrap", {4000000000u, 3000000000u}, 3000000000u},
        {"two wraps", {4294967000u, 5, 4294967000u, 7}, (uint64_t(2) << 32) + 7},
        {"steady", {10, 20, 30}, 30},
    };
    for (const Case& c : cases) {
        CFakeCounter counter(0);
        CMilliClock clock(&counter);
        uint64_t now = 0;
        for (uint32_t raw : c.raw) {
            counter.Set(raw);
            now = clock.Now();
        }
        EXPECT_EQ(now, c.last) << c.title;
        EXPECT_EQ(clock.Now100ns(), c.last * 10000) << c.title;
    }
}

TEST(MilliClock, SystemClockRunsForward)
{
    CMilliClock clock;
    const uint64_t a = clock.Now();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint64_t b = a;
    while (b == a && std::chrono::steady_clock::now() < until)
        b = clock.Now();
    EXPECT_GT(b, a);
    clock.Release();
    clock.Release(); // twice is harmless
}

TEST(Stopwatch, MeasuresAndRestarts)
{
    CFakeCounter counter(4294967000u);
    CStopwatch watch(&counter);
    counter.Advance(500); // across the counter's wrap
    EXPECT_EQ(watch.ElapsedMs(), 500u);
    EXPECT_EQ(watch.ElapsedUs(), 500000u);
    EXPECT_EQ(watch.ElapsedUsAndRestart(), 500000);
    EXPECT_EQ(watch.ElapsedUsAndRestart(), 0) << "twice in a row: nothing elapsed";
    counter.Advance(20);
    const uint64_t restartedAt = watch.Restart();
    counter.Advance(7);
    EXPECT_EQ(watch.ElapsedMs(), 7u);
    EXPECT_EQ(restartedAt, uint64_t(4294967000u) + 520u) << "the wrap counted";
}

TEST(EngineLock, ReentrantAndWaitsUnlessStopped)
{
    CEngineLock lock;
    std::atomic<bool> stop{false};
    {
        std::scoped_lock outer(lock);
        std::scoped_lock inner(lock); // the owner may take it twice
        // Another thread waits while the owner holds it, and gives up when stopped.
        auto waiter = std::async(std::launch::async, [&] {
            EXPECT_FALSE(lock.try_lock());
            return lock.LockUnlessStopped(stop);
        });
        EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        stop = true;
        lock.WakeWaiters();
        EXPECT_FALSE(waiter.get());
    }
    // Free again: a waiter gets it at once, and the owner waits for its release.
    stop = false;
    auto holder = std::async(std::launch::async, [&] {
        const bool got = lock.LockUnlessStopped(stop);
        lock.Unlock();
        return got;
    });
    EXPECT_TRUE(holder.get());
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
    lock.unlock(); // not held: ignored
}
