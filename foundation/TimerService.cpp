/*
 * One thread sleeps until the earliest due time among the timers of several owners, then calls
 * that timer's owner, whose call-back fetches its expired timers one by one. A timer is stored in
 * m_timers under its identity and, unless suspended, also in m_schedule by due time. Both copies
 * must agree, because the schedule key is rebuilt from the stored timer. m_tableLock guards the
 * tables, m_lock the clock and the armed wake time, m_eventLock the wake signal; m_tableLock is
 * taken before either of the others, and those two are not held together.
 */
#include "foundation/TimerService.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// The thread wakes this long after a due time, so that timers due close
// together are taken in one call-back.
constexpr uint32_t kSlackMs = 16;

uint32_t SystemTicks(void*)
{
    using namespace std::chrono;
    // Cut to 32 bits, the count wraps about every 49.7 days; GetTimeLocked carries the time across
    // the wrap.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

CTimerService::CTimerService() : m_tickSource(SystemTicks)
{
    // Takes the starting point, so the first reading adds only the time since construction.
    m_lastTick = m_tickSource(m_tickContext);
}

CTimerService::~CTimerService()
{
    Stop();
}

void CTimerService::SetTickSource(TickSource source, void* context)
{
    std::scoped_lock guard(m_lock);
    m_tickSource = source ? source : SystemTicks;
    m_tickContext = context;
    // Restarting the difference from the new source's own count keeps the elapsed time from
    // jumping at the change.
    m_lastTick = m_tickSource(m_tickContext);
}

CTimerService::TimerKey CTimerService::MakeKey(uintptr_t client, uintptr_t id, uintptr_t param1,
                                               uintptr_t param2, uintptr_t param3)
{
    TimerKey key{};
    const uint64_t values[] = {client, id, param1, param2, param3};
    for (int i = 0; i < 5; ++i) {
        // High half first, so that comparing word by word orders the keys as the numbers
        // themselves. The client leads, which KillAll needs to find its timers side by side.
        key.w[2 * i] = uint32_t(values[i] >> 32);
        key.w[2 * i + 1] = uint32_t(values[i]);
    }
    return key;
}

CTimerService::ScheduleKey CTimerService::MakeScheduleKey(const TTimer& timer)
{
    // The sequence number separates timers due in the same millisecond and puts the one scheduled
    // earlier first.
    return ScheduleKey{{uint32_t(timer.due >> 32), uint32_t(timer.due), timer.sequence}};
}

void CTimerService::Start(Callback callback, uintptr_t userValue)
{
    if (m_started)
        return;
    m_callback = callback;
    m_userValue = userValue;
    // Drops the owner's timers left from before; timers of attached clients stay and are picked up
    // by ThreadLoop.
    KillAll(0);
    {
        std::scoped_lock guard(m_eventLock);
        // Without this reset the flag left by an earlier Stop would end the new thread at its
        // first wake-up. Losing a pending signal does no harm, as the thread reads the schedule
        // before it first waits.
        m_stop = false;
        m_signalled = false;
    }
    m_thread = std::thread(&CTimerService::ThreadLoop, this);
    m_started = true;
}

// Must not be called from a call-back, since the thread would then join itself.
void CTimerService::Stop()
{
    if (!m_started)
        return;
    {
        std::scoped_lock guard(m_eventLock);
        // Set before Wake, because the thread looks at the flag only after a signalled wake-up.
        m_stop = true;
    }
    Wake();
    m_thread.join();
    m_started = false;
}

uint64_t CTimerService::GetTimeLocked()
{
    const uint32_t tick = m_tickSource(m_tickContext);
    // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x00000010 gives 32. A step back
    // from 1000 to 900 gives 0xFFFFFF9C, which is not added, so the elapsed time does not
    // decrease.
    const uint32_t delta = tick - m_lastTick;
    if (delta < 0x80000000u) // a larger step is the tick count going backwards
        m_elapsed += delta;
    m_lastTick = tick;
    return m_elapsed;
}

uint64_t CTimerService::GetTime()
{
    std::scoped_lock guard(m_lock);
    return GetTimeLocked();
}

bool CTimerService::Earliest(uint64_t& due)
{
    ScheduleKey key{};
    TTimer timer;
    if (!m_schedule.GetFirst(key, timer))
        return false;
    due = timer.due;
    return true;
}

// The timer must not be in the schedule when this is called, or its old entry would remain under
// the former due time. Clearing the suspended mark means that Restart also revives a suspended
// timer, with its full interval.
void CTimerService::Schedule(TTimer& timer, uint64_t due)
{
    timer.due = due;
    timer.sequence = m_nextSequence++;
    timer.suspended = false;
    m_schedule.Insert(MakeScheduleKey(timer), timer);
    m_timers.Insert(MakeKey(timer.client, timer.id, timer.param1, timer.param2, timer.param3), timer);
}

void CTimerService::Unschedule(const TTimer& timer)
{
    // A suspended timer has no schedule entry, and its due field holds a remaining time, from
    // which no valid key could be built.
    if (!timer.suspended)
        m_schedule.Remove(MakeScheduleKey(timer));
}

// Called with m_tableLock held, after a change to the schedule; the caller passes the earliest due
// time it read before that change. The thread is disturbed only if the earliest time differs: with
// a timer due at 500, adding one for 800 wakes nobody, adding one for 300 does.
void CTimerService::Rearm(bool hadEarliest, uint64_t earliestBefore, bool wake)
{
    uint64_t earliest = 0;
    const bool hasEarliest = Earliest(earliest);
    if (hasEarliest == hadEarliest && (!hasEarliest || earliest == earliestBefore))
        return; // the thread's wake-up stands
    {
        std::scoped_lock guard(m_lock);
        m_armed = hasEarliest;
        m_wakeTime = earliest;
    }
    if (wake)
        Wake();
}

void CTimerService::Set(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3,
                        uint32_t milliseconds, bool periodic)
{
    std::scoped_lock tables(m_tableLock);
    uint64_t before = 0;
    const bool hadEarliest = Earliest(before);
    TTimer timer{};
    // Setting a timer that exists replaces it; its old schedule entry has to go first, while the
    // old due time is still known.
    if (m_timers.Lookup(MakeKey(client, id, param1, param2, param3), timer))
        Unschedule(timer);
    timer = TTimer{client, id, param1, param2, param3, milliseconds, periodic, false, 0, 0};
    Schedule(timer, GetTime() + milliseconds);
    Rearm(hadEarliest, before, true);
}

bool CTimerService::Kill(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    std::scoped_lock tables(m_tableLock);
    const TimerKey key = MakeKey(client, id, param1, param2, param3);
    TTimer timer;
    if (!m_timers.Lookup(key, timer))
        return false;
    uint64_t before = 0;
    const bool hadEarliest = Earliest(before);
    Unschedule(timer);
    m_timers.Remove(key);
    Rearm(hadEarliest, before, true);
    return true;
}

void CTimerService::Restart(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2,
                            uintptr_t param3)
{
    std::scoped_lock tables(m_tableLock);
    TTimer timer;
    if (!m_timers.Lookup(MakeKey(client, id, param1, param2, param3), timer))
        return;
    uint64_t before = 0;
    const bool hadEarliest = Earliest(before);
    Unschedule(timer);
    Schedule(timer, GetTime() + timer.interval);
    Rearm(hadEarliest, before, true);
}

void CTimerService::Suspend(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2,
                            uintptr_t param3)
{
    std::scoped_lock tables(m_tableLock);
    const TimerKey key = MakeKey(client, id, param1, param2, param3);
    TTimer timer;
    if (!m_timers.Lookup(key, timer) || timer.suspended)
        return;
    uint64_t before = 0;
    const bool hadEarliest = Earliest(before);
    m_schedule.Remove(MakeScheduleKey(timer));
    const uint64_t now = GetTime();
    // From here until Resume, due means the time left: due 5000 suspended at 4200 keeps 800, and
    // resuming at 9000 makes it due at 9800. An overdue timer keeps 0 and is due at once on
    // resuming.
    timer.due = timer.due > now ? timer.due - now : 0;
    timer.suspended = true;
    m_timers.SetAt(key, timer);
    Rearm(hadEarliest, before, true);
}

void CTimerService::Resume(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2,
                           uintptr_t param3)
{
    std::scoped_lock tables(m_tableLock);
    TTimer timer;
    if (!m_timers.Lookup(MakeKey(client, id, param1, param2, param3), timer) || !timer.suspended)
        return;
    uint64_t before = 0;
    const bool hadEarliest = Earliest(before);
    Schedule(timer, GetTime() + timer.due);
    Rearm(hadEarliest, before, true);
}

bool CTimerService::IsSet(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2,
                          uintptr_t param3)
{
    std::scoped_lock tables(m_tableLock);
    TTimer timer;
    return m_timers.Lookup(MakeKey(client, id, param1, param2, param3), timer);
}

void CTimerService::KillAll(uintptr_t client)
{
    std::scoped_lock tables(m_tableLock);
    uint64_t before = 0;
    const bool hadEarliest = Earliest(before);
    // A client's timers lie together in key order, its tag first.
    TimerKey key = MakeKey(client, 0, 0, 0, 0);
    TTimer timer;
    bool any = false;
    // Each pass removes the timer it found, so searching again from the key finds the next one.
    // The client test ends the loop at the first timer of another owner.
    for (bool found = m_timers.LookupGE(key, timer); found && timer.client == client;
         found = m_timers.LookupGE(key, timer)) {
        Unschedule(timer);
        m_timers.Remove(key);
        any = true;
    }
    if (any)
        Rearm(hadEarliest, before, true);
}

void CTimerService::SetTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3,
                             uint32_t milliseconds, bool periodic)
{
    // Client 0 stands for the owner of the service itself, whose call-back is the one given to
    // Start.
    Set(0, id, param1, param2, param3, milliseconds, periodic);
}

bool CTimerService::KillTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    return Kill(0, id, param1, param2, param3);
}

void CTimerService::RestartTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    Restart(0, id, param1, param2, param3);
}

void CTimerService::SuspendTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    Suspend(0, id, param1, param2, param3);
}

void CTimerService::ResumeTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    Resume(0, id, param1, param2, param3);
}

bool CTimerService::IsTimerSet(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    return IsSet(0, id, param1, param2, param3);
}

void CTimerService::KillAllTimers()
{
    KillAll(0);
}

bool CTimerService::GetExpiredTimer(uintptr_t& id, uintptr_t& param1, uintptr_t& param2, uintptr_t& param3)
{
    return TakeExpired(0, id, param1, param2, param3);
}

// A call-back learns only its user value, so it is expected to call this until it returns false.
// Timers left due bring another call-back at once, because the wake time stays in the past.
bool CTimerService::TakeExpired(uintptr_t client, uintptr_t& id, uintptr_t& param1, uintptr_t& param2,
                                uintptr_t& param3)
{
    std::scoped_lock tables(m_tableLock);
    const uint64_t now = GetTime();
    // The owner's earliest due timer: the due part of the schedule is short.
    ScheduleKey key{};
    TTimer timer;
    bool found = m_schedule.GetFirst(key, timer);
    // Steps over due timers of other owners, which stay for their own call-backs, and stops at the
    // first timer not yet due.
    while (found && timer.due <= now && timer.client != client)
        found = m_schedule.LookupNext(key, timer);
    if (!found || timer.due > now)
        return false;
    id = timer.id;
    param1 = timer.param1;
    param2 = timer.param2;
    param3 = timer.param3;
    m_schedule.Remove(key);
    const TimerKey timerKey = MakeKey(timer.client, timer.id, timer.param1, timer.param2, timer.param3);
    if (timer.periodic) {
        // Keeps the period free of drift and delivers missed periods one by one: with interval 100
        // and due 1000, calls at 1350 return the timer for 1000, 1100, 1200 and 1300, leaving it
        // due at 1400.
        timer.due += timer.interval; // from the last due time, not from now
        m_schedule.Insert(MakeScheduleKey(timer), timer);
        m_timers.SetAt(timerKey, timer);
    } else {
        m_timers.Remove(timerKey);
    }
    // The thread reads the new wake-up when the call-back returns.
    uint64_t earliest = 0;
    const bool any = Earliest(earliest);
    std::scoped_lock guard(m_lock);
    m_armed = any;
    m_wakeTime = earliest;
    return true;
}

// Removes the client's timers, then waits until its call-back is no longer running, so that the
// owner may go away afterwards. No new timer may be set for the client meanwhile.
void CTimerService::Detach(uintptr_t client)
{
    KillAll(client);
    std::unique_lock<std::mutex> tables(m_tableLock);
    // Waiting here would never end: m_inCallback is cleared only after this very call-back
    // returns.
    if (std::this_thread::get_id() == m_threadId)
        return; // the call-back detaches its own client
    m_callbackDone.wait(tables, [&] { return !m_inCallback || m_running != client; });
}

void CTimerService::CallDueOwner()
{
    Callback callback = nullptr;
    uintptr_t userValue = 0;
    {
        std::scoped_lock tables(m_tableLock);
        ScheduleKey key{};
        TTimer timer;
        // The timer is only looked at, not removed; TakeExpired removes or advances it from within
        // the call-back.
        if (!m_schedule.GetFirst(key, timer) || timer.due > GetTime())
            return;
        if (timer.client == 0) {
            callback = m_callback;
            userValue = m_userValue;
        } else {
            // The tag is the client object's address, so a client must detach before it is
            // destroyed.
            const auto* client = reinterpret_cast<const CTimerClient*>(timer.client);
            callback = client->m_callback;
            userValue = client->m_userValue;
        }
        // Set under the same lock as the look at the schedule. Detach therefore either removes the
        // timers before they are seen here, or finds the client marked as running and waits.
        m_running = timer.client;
        m_inCallback = true;
    }
    // Called with no lock held, so the call-back can set, kill and fetch timers.
    if (callback)
        callback(userValue);
    std::scoped_lock tables(m_tableLock);
    m_inCallback = false;
    m_running = 0;
    // Several threads may be waiting in Detach, each for its own client, so all must check again.
    m_callbackDone.notify_all();
}

void CTimerService::Wake()
{
    std::scoped_lock guard(m_eventLock);
    // The flag keeps a signal sent while the thread is busy, so its next wait returns at once.
    m_signalled = true;
    m_event.notify_one();
}

bool CTimerService::WaitForWake(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_eventLock);
    bool woken;
    if (milliseconds == kInfinite) {
        m_event.wait(lock, [this] { return m_signalled; });
        woken = true;
    } else {
        woken =
            m_event.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_signalled; });
    }
    m_signalled = false; // resets itself, as an auto-reset event
    return woken;
}

void CTimerService::ThreadLoop()
{
    {
        std::scoped_lock tables(m_tableLock);
        // Written under the lock with which Detach reads it.
        m_threadId = std::this_thread::get_id();
    }
    uint32_t wait = kInfinite;
    {
        // Timers of clients may be waiting from before the start.
        std::scoped_lock tables(m_tableLock);
        uint64_t earliest = 0;
        const bool any = Earliest(earliest);
        std::scoped_lock guard(m_lock);
        m_armed = any;
        m_wakeTime = earliest;
        if (any) {
            const uint64_t now = GetTimeLocked();
            // Capped one below kInfinite, so that a very distant due time is not mistaken for a
            // wait without limit.
            wait = now >= earliest ? 0 : uint32_t(std::min<uint64_t>(earliest - now, kInfinite - 1));
        }
    }
    for (;;) {
        // A timer due in 100 ms is awaited for 116, so another due at 110 is ready for the same
        // call-back. A wait of 0 means already overdue and gets no slack.
        if (wait != kInfinite && wait != 0)
            wait = uint32_t(std::min<uint64_t>(uint64_t(wait) + kSlackMs, kInfinite - 1));
        // A signal means a stop or a changed earliest time, so nobody is called and the wait is
        // computed anew. If a timer is already due, that wait is 0 and the next pass times out
        // into CallDueOwner.
        if (WaitForWake(wait)) {
            std::scoped_lock guard(m_eventLock);
            if (m_stop)
                break;
        } else {
            CallDueOwner();
        }
        std::scoped_lock guard(m_lock);
        // Read again after each pass, since a call-back or another thread may have moved the wake
        // time.
        if (m_armed) {
            const uint64_t now = GetTimeLocked();
            wait = now >= m_wakeTime ? 0 : uint32_t(std::min<uint64_t>(m_wakeTime - now, kInfinite - 1));
        } else {
            wait = kInfinite;
        }
    }
    std::scoped_lock tables(m_tableLock);
    // The system may give an ended thread's id to a new one, which Detach would then take for the
    // timer thread and not wait.
    m_threadId = std::thread::id();
}

// --- CTimerClient ---------------------------------------------------------------

void CTimerClient::Attach(CTimerService& service, Callback callback, uintptr_t userValue)
{
    // Ends the earlier attachment before its call-back and user value are overwritten.
    Detach();
    m_callback = callback;
    m_userValue = userValue;
    m_service = &service;
}

void CTimerClient::Detach()
{
    if (m_service == nullptr)
        return;
    // Needs the service pointer and may block until a running call-back returns, so the pointer is
    // cleared only afterwards.
    m_service->Detach(Tag());
    m_service = nullptr;
}

void CTimerClient::SetTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3,
                            uint32_t milliseconds, bool periodic)
{
    // Without a service the request is dropped silently; the methods that return a bool answer
    // false.
    if (m_service != nullptr)
        m_service->Set(Tag(), id, param1, param2, param3, milliseconds, periodic);
}

bool CTimerClient::KillTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    return m_service != nullptr && m_service->Kill(Tag(), id, param1, param2, param3);
}

void CTimerClient::RestartTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    if (m_service != nullptr)
        m_service->Restart(Tag(), id, param1, param2, param3);
}

void CTimerClient::SuspendTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    if (m_service != nullptr)
        m_service->Suspend(Tag(), id, param1, param2, param3);
}

void CTimerClient::ResumeTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    if (m_service != nullptr)
        m_service->Resume(Tag(), id, param1, param2, param3);
}

bool CTimerClient::IsTimerSet(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    return m_service != nullptr && m_service->IsSet(Tag(), id, param1, param2, param3);
}

void CTimerClient::KillAllTimers()
{
    if (m_service != nullptr)
        m_service->KillAll(Tag());
}

bool CTimerClient::GetExpiredTimer(uintptr_t& id, uintptr_t& param1, uintptr_t& param2, uintptr_t& param3)
{
    return m_service != nullptr && m_service->TakeExpired(Tag(), id, param1, param2, param3);
}
