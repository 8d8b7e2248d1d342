#include "foundation/TimerService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// The tick count the service reads, moved by the test.
struct FakeTicks
{
    std::atomic<uint32_t> now{1000};
    static uint32_t Read(void* self) { return static_cast<FakeTicks*>(self)->now.load(); }
};

using Key = std::tuple<uintptr_t, uintptr_t, uintptr_t, uintptr_t>;

std::vector<Key> Expired(CTimerService& service)
{
    std::vector<Key> keys;
    uintptr_t id, p1, p2, p3;
    while (service.GetExpiredTimer(id, p1, p2, p3))
        keys.emplace_back(id, p1, p2, p3);
    return keys;
}

// A service on the fake clock whose thread calls a call-back that does nothing,
// so the test alone takes the timers.
class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_service.SetTickSource(FakeTicks::Read, &m_ticks);
        m_service.Start([](uintptr_t) {}, 0);
    }
    void Advance(uint32_t ms) { m_ticks.now += ms; }

    FakeTicks m_ticks;
    CTimerService m_service;
};

} // namespace

TEST_F(TimerTest, EqualDueTimesComeOutInTheOrderSet)
{
    const uintptr_t pointer = uintptr_t(0x7FF123456789ull); // keys may hold pointers
    m_service.SetTimer(1, pointer, 0, 0, 100, false);
    m_service.SetTimer(2, 0, 0, 0, 100, false);
    m_service.SetTimer(3, 0, 0, 0, 50, false);
    m_service.SetTimer(1, pointer, 0, 1, 100, false); // differs only in the last parameter
    Advance(99);
    EXPECT_EQ(Expired(m_service), (std::vector<Key>{{3, 0, 0, 0}}));
    Advance(1);
    EXPECT_EQ(Expired(m_service), (std::vector<Key>{{1, pointer, 0, 0}, {2, 0, 0, 0}, {1, pointer, 0, 1}}));
    EXPECT_FALSE(m_service.IsTimerSet(1, pointer, 0, 0)); // one-shot timers are gone
}

TEST_F(TimerTest, PeriodicTimerCatchesUpOncePerMissedPeriod)
{
    m_service.SetTimer(7, 0, 0, 0, 1000, true);
    Advance(4500);
    EXPECT_EQ(Expired(m_service).size(), 4u); // due at 1000, 2000, 3000 and 4000
    Advance(499);
    EXPECT_TRUE(Expired(m_service).empty());
    Advance(1);
    EXPECT_EQ(Expired(m_service).size(), 1u);
    EXPECT_TRUE(m_service.IsTimerSet(7, 0, 0, 0));
}

TEST_F(TimerTest, SettingAgainMovesTheTimerAndTakesTheNewFlag)
{
    m_service.SetTimer(1, 2, 3, 4, 1000, true);
    Advance(500);
    m_service.SetTimer(1, 2, 3, 4, 1000, false); // now due at 1500, one-shot
    Advance(999);
    EXPECT_TRUE(Expired(m_service).empty());
    Advance(1);
    EXPECT_EQ(Expired(m_service).size(), 1u);
    Advance(5000);
    EXPECT_TRUE(Expired(m_service).empty());
    EXPECT_FALSE(m_service.KillTimer(1, 2, 3, 4));

    m_service.SetTimer(9, 0, 0, 0, 300, false);
    Advance(200);
    m_service.RestartTimer(9, 0, 0, 0); // its stored 300 ms from now
    Advance(299);
    EXPECT_TRUE(Expired(m_service).empty());
    Advance(1);
    EXPECT_EQ(Expired(m_service).size(), 1u);
    m_service.RestartTimer(9, 0, 0, 0); // absent: nothing
    EXPECT_FALSE(m_service.IsTimerSet(9, 0, 0, 0));
}

TEST_F(TimerTest, SuspendKeepsTheRemainingTime)
{
    m_service.SetTimer(5, 0, 0, 0, 4000, false);
    m_service.SuspendTimer(5, 0, 0, 0);
    m_service.SuspendTimer(5, 0, 0, 0); // a second suspension changes nothing
    Advance(10000);
    EXPECT_TRUE(m_service.IsTimerSet(5, 0, 0, 0));
    EXPECT_TRUE(Expired(m_service).empty());
    m_service.ResumeTimer(5, 0, 0, 0);
    m_service.ResumeTimer(5, 0, 0, 0); // running: keeps its due time
    Advance(3999);
    EXPECT_TRUE(Expired(m_service).empty());
    Advance(1);
    EXPECT_EQ(Expired(m_service).size(), 1u);

    m_service.SetTimer(6, 0, 0, 0, 100, false);
    Advance(150);
    m_service.SuspendTimer(6, 0, 0, 0); // already due: nothing remains
    m_service.ResumeTimer(6, 0, 0, 0);
    EXPECT_EQ(Expired(m_service).size(), 1u);
}

TEST_F(TimerTest, ClockIgnoresATickCountThatStepsBack)
{
    const uint64_t start = m_service.GetTime();
    Advance(500);
    EXPECT_EQ(m_service.GetTime(), start + 500);
    m_ticks.now -= 200; // backwards: the clock stays
    EXPECT_EQ(m_service.GetTime(), start + 500);
    Advance(100);
    EXPECT_EQ(m_service.GetTime(), start + 600);
    m_ticks.now = 0xFFFFFF00u;
    m_service.GetTime();
    const uint64_t beforeWrap = m_service.GetTime();
    m_ticks.now = 0x100u; // the 49.7-day wrap moves it on by 0x200
    EXPECT_EQ(m_service.GetTime(), beforeWrap + 0x200);
}

TEST_F(TimerTest, KillAllEmptiesBothTables)
{
    m_service.SetTimer(1, 0, 0, 0, 10, false);
    m_service.SetTimer(2, 0, 0, 0, 10, true);
    m_service.SuspendTimer(2, 0, 0, 0);
    m_service.KillAllTimers();
    EXPECT_FALSE(m_service.IsTimerSet(1, 0, 0, 0));
    EXPECT_FALSE(m_service.IsTimerSet(2, 0, 0, 0));
    Advance(1000);
    EXPECT_TRUE(Expired(m_service).empty());
}

// The thread on the real clock: a due timer calls the owner back, whose
// call-back takes the timers under its own lock.
TEST(TimerThread, CallsTheOwnerBackWhenTimersFallDue)
{
    struct Owner
    {
        std::mutex lock;
        CTimerService service;
        std::vector<uintptr_t> fired;
        int callbacks = 0;
        int emptyCallbacks = 0; // found no timer due

        static void OnTimer(uintptr_t self)
        {
            Owner& owner = *reinterpret_cast<Owner*>(self);
            std::scoped_lock guard(owner.lock);
            ++owner.callbacks;
            const size_t before = owner.fired.size();
            uintptr_t id, p1, p2, p3;
            while (owner.service.GetExpiredTimer(id, p1, p2, p3))
                owner.fired.push_back(id);
            if (owner.fired.size() == before)
                ++owner.emptyCallbacks;
        }
        size_t Fired()
        {
            std::scoped_lock guard(lock);
            return fired.size();
        }
    } owner;
    owner.service.Start(Owner::OnTimer, reinterpret_cast<uintptr_t>(&owner));

    auto waitFor = [&](size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (owner.Fired() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return owner.Fired();
    };
    {
        std::scoped_lock guard(owner.lock);
        owner.service.SetTimer(1, 0, 0, 0, 0, false); // due at once
    }
    EXPECT_EQ(waitFor(1), 1u);
    {
        std::scoped_lock guard(owner.lock);
        owner.service.SetTimer(2, 0, 0, 0, 30, false);
        owner.service.SetTimer(3, 0, 0, 0, 10, true);
    }
    EXPECT_GE(waitFor(5), 5u); // 2 once, 3 several times
    {
        std::scoped_lock guard(owner.lock);
        owner.service.KillTimer(3, 0, 0, 0); // the only running timer: the thread then sleeps
    }
    owner.service.Stop(); // returns at once: the thread sleeps without limit
    owner.service.Stop();
    EXPECT_EQ(owner.fired[0], 1u);
    EXPECT_NE(std::find(owner.fired.begin(), owner.fired.end(), 2u), owner.fired.end());
    // The thread wakes when a timer falls due and never polls: at most the
    // wake-up the kill overtook finds nothing due.
    EXPECT_LE(owner.emptyCallbacks, 1) << owner.callbacks << " call-backs";
}

// Owners that share one service: each takes only its own timers, on keys of
// its own; the service's owner clearing its timers leaves theirs.
TEST_F(TimerTest, ClientsKeepTheirOwnTimers)
{
    CTimerClient first, second;
    first.Attach(
        m_service, [](uintptr_t) {}, 0);
    second.Attach(
        m_service, [](uintptr_t) {}, 0);
    m_service.SetTimer(1, 0, 0, 0, 10, false);
    first.SetTimer(1, 0, 0, 0, 5, false); // the same key, another owner
    second.SetTimer(2, 0, 0, 0, 20, true);
    EXPECT_TRUE(first.IsTimerSet(1, 0, 0, 0));
    EXPECT_FALSE(second.IsTimerSet(1, 0, 0, 0));
    Advance(25);
    uintptr_t id, p1, p2, p3;
    ASSERT_TRUE(second.GetExpiredTimer(id, p1, p2, p3)); // not the earliest of all, but its own
    EXPECT_EQ(id, 2u);
    EXPECT_FALSE(second.GetExpiredTimer(id, p1, p2, p3));
    EXPECT_EQ(Expired(m_service), (std::vector<Key>{{1, 0, 0, 0}}));
    ASSERT_TRUE(first.GetExpiredTimer(id, p1, p2, p3));
    EXPECT_EQ(id, 1u);

    first.SetTimer(3, 0, 0, 0, 5, false);
    m_service.SetTimer(4, 0, 0, 0, 5, false);
    m_service.KillAllTimers();
    EXPECT_TRUE(first.IsTimerSet(3, 0, 0, 0));
    EXPECT_TRUE(second.IsTimerSet(2, 0, 0, 0));
    first.Detach(); // its timers go with it
    EXPECT_FALSE(first.IsTimerSet(3, 0, 0, 0));
    first.SetTimer(5, 0, 0, 0, 5, false); // without a service: nothing
    EXPECT_FALSE(first.IsTimerSet(5, 0, 0, 0));
    second.Detach();
}

// The one thread calls whichever owner's timer is due, timers set before the
// start included, and a client's Detach returns only after its running
// call-back has.
TEST(TimerThread, ServesItsClientsAndDetachWaitsForTheirCallBack)
{
    CTimerService service; // outlives its clients
    struct Client
    {
        std::mutex lock;
        CTimerClient timers;
        std::atomic<int> fired{0};
        std::atomic<bool> inside{false};
        std::atomic<int> slowMs{0};
        static void OnTimer(uintptr_t self)
        {
            Client& c = *reinterpret_cast<Client*>(self);
            c.inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.slowMs.load()));
            std::scoped_lock guard(c.lock);
            uintptr_t id, p1, p2, p3;
            while (c.timers.GetExpiredTimer(id, p1, p2, p3))
                ++c.fired;
            c.inside = false;
        }
    } a, b;
    a.timers.Attach(service, Client::OnTimer, reinterpret_cast<uintptr_t>(&a));
    b.timers.Attach(service, Client::OnTimer, reinterpret_cast<uintptr_t>(&b));
    {
        std::scoped_lock guard(a.lock);
        a.timers.SetTimer(1, 0, 0, 0, 0, false); // before the thread runs
    }
    service.Start([](uintptr_t) {}, 0);
    {
        std::scoped_lock guard(b.lock);
        b.timers.SetTimer(1, 0, 0, 0, 10, true);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((a.fired < 1 || b.fired < 3) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(a.fired.load(), 1);
    EXPECT_GE(b.fired.load(), 3);

    b.slowMs = 200;
    while (!b.inside && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(b.inside.load());
    b.timers.Detach();
    EXPECT_FALSE(b.inside.load());
    service.Stop();
}
