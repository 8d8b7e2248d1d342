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
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

CTimerService::CTimerService() : m_tickSource(SystemTicks) {}

CTimerService::~CTimerService()
{
    Stop();
}

void CTimerService::SetTickSource(TickSource source, void* context)
{
    std::scoped_lock guard(m_lock);
    m_tickSource = source ? source : SystemTicks;
    m_tickContext = context;
    m_lastTick = m_tickSource(m_tickContext);
}

CTimerService::TimerKey CTimerService::MakeKey(uintptr_t id, uintptr_t param1, uintptr_t param2,
                                               uintptr_t param3)
{
    TimerKey key{};
    const uint64_t values[] = {id, param1, param2, param3};
    for (int i = 0; i < 4; ++i) {
        key.w[2 * i] = uint32_t(values[i] >> 32);
        key.w[2 * i + 1] = uint32_t(values[i]);
    }
    return key;
}

CTimerService::ScheduleKey CTimerService::MakeScheduleKey(const TTimer& timer)
{
    return ScheduleKey{{uint32_t(timer.due >> 32), uint32_t(timer.due), timer.sequence}};
}

void CTimerService::Start(Callback callback, uintptr_t userValue)
{
    if (m_started)
        return;
    m_callback = callback;
    m_userValue = userValue;
    m_schedule.RemoveAll();
    m_timers.RemoveAll();
    {
        std::scoped_lock guard(m_lock);
        m_lastTick = m_tickSource(m_tickContext);
        m_elapsed = 0;
        m_armed = false;
    }
    m_nextSequence = 0;
    {
        std::scoped_lock guard(m_eventLock);
        m_stop = false;
        m_signalled = false;
    }
    m_thread = std::thread(&CTimerService::ThreadLoop, this);
    m_started = true;
}

void CTimerService::Stop()
{
    if (!m_started)
        return;
    {
        std::scoped_lock guard(m_eventLock);
        m_stop = true;
    }
    Wake();
    m_thread.join();
    m_started = false;
}

uint64_t CTimerService::GetTimeLocked()
{
    const uint32_t tick = m_tickSource(m_tickContext);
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

void CTimerService::Schedule(TTimer& timer, uint64_t due)
{
    timer.due = due;
    timer.sequence = m_nextSequence++;
    timer.suspended = false;
    m_schedule.Insert(MakeScheduleKey(timer), timer);
    m_timers.Insert(MakeKey(timer.id, timer.param1, timer.param2, timer.param3), timer);
}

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

void CTimerService::SetTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3,
                             uint32_t milliseconds, bool periodic)
{
    uint64_t before = 0;
    const bool hadEarliest = Earliest(before);
    const TimerKey key = MakeKey(id, param1, param2, param3);
    TTimer timer{};
    if (m_timers.Lookup(key, timer) && !timer.suspended)
        m_schedule.Remove(MakeScheduleKey(timer));
    timer = TTimer{id, param1, param2, param3, milliseconds, periodic, false, 0, 0};
    Schedule(timer, GetTime() + milliseconds);
    Rearm(hadEarliest, before, true);
}

bool CTimerService::KillTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    const TimerKey key = MakeKey(id, param1, param2, param3);
    TTimer timer;
    if (!m_timers.Lookup(key, timer))
        return false;
    uint64_t before = 0;
    const bool hadEarliest = Earliest(before);
    if (!timer.suspended)
        m_schedule.Remove(MakeScheduleKey(timer));
    m_timers.Remove(key);
    Rearm(hadEarliest, before, true);
    return true;
}

void CTimerService::RestartTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    const TimerKey key = MakeKey(id, param1, param2, param3);
    TTimer timer;
    if (!m_timers.Lookup(key, timer))
        return;
    uint64_t before = 0;
    const bool hadEarliest = Earliest(before);
    if (!timer.suspended)
        m_schedule.Remove(MakeScheduleKey(timer));
    Schedule(timer, GetTime() + timer.interval);
    Rearm(hadEarliest, before, true);
}

void CTimerService::SuspendTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    const TimerKey key = MakeKey(id, param1, param2, param3);
    TTimer timer;
    if (!m_timers.Lookup(key, timer) || timer.suspended)
        return;
    uint64_t before = 0;
    const bool hadEarliest = Earliest(before);
    m_schedule.Remove(MakeScheduleKey(timer));
    const uint64_t now = GetTime();
    timer.due = timer.due > now ? timer.due - now : 0;
    timer.suspended = true;
    m_timers.SetAt(key, timer);
    Rearm(hadEarliest, before, true);
}

void CTimerService::ResumeTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    const TimerKey key = MakeKey(id, param1, param2, param3);
    TTimer timer;
    if (!m_timers.Lookup(key, timer) || !timer.suspended)
        return;
    uint64_t before = 0;
    const bool hadEarliest = Earliest(before);
    Schedule(timer, GetTime() + timer.due);
    Rearm(hadEarliest, before, true);
}

bool CTimerService::IsTimerSet(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3)
{
    TTimer timer;
    return m_timers.Lookup(MakeKey(id, param1, param2, param3), timer);
}

void CTimerService::KillAllTimers()
{
    if (m_timers.GetCount() == 0)
        return;
    {
        std::scoped_lock guard(m_lock);
        m_armed = false;
    }
    Wake();
    m_schedule.RemoveAll();
    m_timers.RemoveAll();
}

bool CTimerService::GetExpiredTimer(uintptr_t& id, uintptr_t& param1, uintptr_t& param2, uintptr_t& param3)
{
    ScheduleKey key{};
    TTimer timer;
    if (!m_schedule.GetFirst(key, timer))
        return false;
    if (GetTime() < timer.due)
        return false;
    id = timer.id;
    param1 = timer.param1;
    param2 = timer.param2;
    param3 = timer.param3;
    m_schedule.Remove(key);
    const TimerKey timerKey = MakeKey(timer.id, timer.param1, timer.param2, timer.param3);
    if (timer.periodic) {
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

void CTimerService::Wake()
{
    std::scoped_lock guard(m_eventLock);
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
    uint32_t wait = kInfinite;
    for (;;) {
        if (wait != kInfinite && wait != 0)
            wait = uint32_t(std::min<uint64_t>(uint64_t(wait) + kSlackMs, kInfinite - 1));
        if (WaitForWake(wait)) {
            std::scoped_lock guard(m_eventLock);
            if (m_stop)
                return;
        } else if (m_callback) {
            m_callback(m_userValue);
        }
        std::scoped_lock guard(m_lock);
        if (m_armed) {
            const uint64_t now = GetTimeLocked();
            wait = now >= m_wakeTime ? 0 : uint32_t(std::min<uint64_t>(m_wakeTime - now, kInfinite - 1));
        } else {
            wait = kInfinite;
        }
    }
}
