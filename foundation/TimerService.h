#pragma once
// Runs an owner's timers on a thread of its own.
//
// A member object of every class that needs timers. A timer is named by four
// values of the owner's choosing (a timer id and three parameters, which may
// hold pointers, so each is pointer-width). Due times are kept on the service's
// own 64-bit millisecond clock; when the earliest timer falls due the thread
// calls the owner's call-back, which pulls the due timers itself with
// GetExpiredTimer (the call-back is not told which timer fell due, and must
// tolerate finding none).
//
// The owner serialises every call on the service, the call-back's included,
// with a lock of its own: the service does not guard its tables. Stop waits for
// the thread, so it is never called from the call-back or while holding a lock
// the call-back takes. Portable.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tables/MemDbs.h"
#include "tables/MemDbsKey.h"

class CTimerService
{
public:
    using Callback = void (*)(uintptr_t userValue);
    // Millisecond tick count that wraps at 2^32, as the system's tick count.
    using TickSource = uint32_t (*)(void* context);

    struct TTimer
    {
        uintptr_t id;
        uintptr_t param1;
        uintptr_t param2;
        uintptr_t param3;
        uint32_t interval; // the period, or the delay of the last setting
        bool periodic;
        bool suspended;
        uint64_t due;      // running: due time on the service clock; suspended: remaining ms
        uint32_t sequence; // of its schedule entry
    };

    CTimerService();
    CTimerService(const CTimerService&) = delete;
    CTimerService& operator=(const CTimerService&) = delete;
    ~CTimerService();

    // Ignored when started. Empties both tables: owners set their timers after.
    void Start(Callback callback, uintptr_t userValue);
    // The tables keep their timers until the next start.
    void Stop();

    // Creates the timer or re-sets an existing one (running or suspended).
    void SetTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3, uint32_t milliseconds,
                  bool periodic);
    bool KillTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    // Due again after its stored interval, running.
    void RestartTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    // Keeps the remaining time; a suspended timer never falls due.
    void SuspendTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    // Due after the remaining time kept at the suspension. A running timer keeps its due time.
    void ResumeTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    bool IsTimerSet(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    void KillAllTimers();

    // The earliest timer when it is due: its key, and it is re-scheduled (a
    // periodic one by its interval from its last due time, so an owner that fell
    // behind gets one expiry per missed period) or removed.
    bool GetExpiredTimer(uintptr_t& id, uintptr_t& param1, uintptr_t& param2, uintptr_t& param3);

    // The service clock: milliseconds since Start. A tick count that goes
    // backwards does not move it.
    uint64_t GetTime();

    // Test seam: the tick source read by the clock (default: a monotonic system
    // clock). Set before Start.
    void SetTickSource(TickSource source, void* context);

private:
    using ScheduleKey = CMemDbsMWData<3>; // due high, due low, sequence
    using TimerKey = CMemDbsMWData<8>;    // id, parameters: two words each

    static TimerKey MakeKey(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    static ScheduleKey MakeScheduleKey(const TTimer& timer);
    bool Earliest(uint64_t& due);
    void Schedule(TTimer& timer, uint64_t due);
    // Moves the thread's wake-up to the new earliest due time when it changed.
    void Rearm(bool hadEarliest, uint64_t earliestBefore, bool wake);
    uint64_t GetTimeLocked();
    void ThreadLoop();
    void Wake();
    bool WaitForWake(uint32_t milliseconds);

    Callback m_callback = nullptr;
    uintptr_t m_userValue = 0;
    bool m_started = false;
    TickSource m_tickSource;
    void* m_tickContext = nullptr;
    uint32_t m_lastTick = 0;
    uint64_t m_elapsed = 0;
    uint32_t m_nextSequence = 0;
    CMemDbs<CMemDbsMW<3>, TTimer> m_schedule{1};
    CMemDbs<CMemDbsMW<8>, TTimer> m_timers{1};

    // Two locks, never held together: m_lock guards the clock and the wake-up
    // state, m_eventLock the wake event and the stop flag. Neither is held
    // across a table operation or the call-back.
    std::mutex m_lock;
    bool m_armed = false;
    uint64_t m_wakeTime = 0;
    std::mutex m_eventLock; // the auto-reset wake event
    std::condition_variable m_event;
    bool m_signalled = false;
    bool m_stop = false;
    std::thread m_thread;
};
