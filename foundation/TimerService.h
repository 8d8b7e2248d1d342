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
// Further owners share the service's one thread and clock through a
// CTimerClient each: a key space and a call-back of their own, so that a
// process needs one timer thread, not one per owner. The thread calls the
// owner of the earliest due timer.
//
// Locks, in the order they are taken: an owner's own lock (held around its
// calls, its call-back's included); the table lock, which guards every
// owner's timers; the clock lock; the wake event's lock. The service holds
// none of its locks while it calls an owner back. Stop waits for the thread,
// and CTimerClient::Detach for a running call-back of its owner: neither is
// called while holding a lock that call-back takes, and Stop never from a
// call-back. A service outlives its clients. Portable.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tables/MemDbs.h"
#include "tables/MemDbsKey.h"

class CTimerClient;

class CTimerService
{
public:
    using Callback = void (*)(uintptr_t userValue);
    // Millisecond tick count that wraps at 2^32, as the system's tick count.
    using TickSource = uint32_t (*)(void* context);

    struct TTimer
    {
        uintptr_t client; // the CTimerClient, 0 for the service's own owner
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

    // Ignored when started. Removes the owner's timers (those of clients stay):
    // the owner sets its timers after.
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

    // The service clock: milliseconds since construction. A tick count that
    // goes backwards does not move it.
    uint64_t GetTime();

    // Test seam: the tick source read by the clock (default: a monotonic system
    // clock). Set before Start.
    void SetTickSource(TickSource source, void* context);

private:
    friend class CTimerClient;
    using ScheduleKey = CMemDbsMWData<3>; // due high, due low, sequence
    using TimerKey = CMemDbsMWData<10>;   // client, id, parameters: two words each

    static TimerKey MakeKey(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2,
                            uintptr_t param3);
    static ScheduleKey MakeScheduleKey(const TTimer& timer);
    // The operations, for the owner (client 0) and the clients; the table
    // lock is held around each.
    void Set(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3,
             uint32_t milliseconds, bool periodic);
    bool Kill(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    void Restart(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    void Suspend(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    void Resume(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    bool IsSet(uintptr_t client, uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    void KillAll(uintptr_t client);
    bool TakeExpired(uintptr_t client, uintptr_t& id, uintptr_t& param1, uintptr_t& param2,
                     uintptr_t& param3);
    // Ends a client's part: its timers go, and a call-back of it that runs
    // on the thread has returned (unless this is that call-back).
    void Detach(uintptr_t client);

    bool Earliest(uint64_t& due);
    void Schedule(TTimer& timer, uint64_t due);
    void Unschedule(const TTimer& timer);
    // Moves the thread's wake-up to the new earliest due time when it changed.
    void Rearm(bool hadEarliest, uint64_t earliestBefore, bool wake);
    uint64_t GetTimeLocked();
    void ThreadLoop();
    // The owner of the earliest timer when it is due: its call-back.
    void CallDueOwner();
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
    CMemDbs<CMemDbsMW<10>, TTimer> m_timers{1};

    // The table lock guards both tables, the sequence and the running
    // client; m_lock the clock and the wake-up state; m_eventLock the wake
    // event and the stop flag. None is held across the call-back.
    std::mutex m_tableLock;
    std::condition_variable m_callbackDone;
    uintptr_t m_running = 0; // the client whose call-back runs, 0 none
    bool m_inCallback = false;
    std::thread::id m_threadId;
    std::mutex m_lock;
    bool m_armed = false;
    uint64_t m_wakeTime = 0;
    std::mutex m_eventLock; // the auto-reset wake event
    std::condition_variable m_event;
    bool m_signalled = false;
    bool m_stop = false;
    std::thread m_thread;
};

// A further owner of a service's timers: the same operations as the
// service's own, on keys of its own, with a call-back of its own that the
// service's thread calls when one of its timers falls due. Without a service
// (before Attach, after Detach) it has no timers: setting does nothing.
class CTimerClient
{
public:
    using Callback = CTimerService::Callback;

    CTimerClient() = default;
    CTimerClient(const CTimerClient&) = delete;
    CTimerClient& operator=(const CTimerClient&) = delete;
    ~CTimerClient() { Detach(); }

    // Timers set before the service starts wait for its thread.
    void Attach(CTimerService& service, Callback callback, uintptr_t userValue);
    // Kills the client's timers and waits until a call-back of it that runs
    // has returned: never with a lock the call-back takes, except from the
    // call-back itself (which then does not wait).
    void Detach();
    bool IsAttached() const { return m_service != nullptr; }
    CTimerService* GetService() const { return m_service; }

    void SetTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3, uint32_t milliseconds,
                  bool periodic);
    bool KillTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    void RestartTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    void SuspendTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    void ResumeTimer(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    bool IsTimerSet(uintptr_t id, uintptr_t param1, uintptr_t param2, uintptr_t param3);
    void KillAllTimers();
    // The client's earliest timer that is due, as CTimerService::GetExpiredTimer.
    bool GetExpiredTimer(uintptr_t& id, uintptr_t& param1, uintptr_t& param2, uintptr_t& param3);

private:
    friend class CTimerService;
    uintptr_t Tag() const { return reinterpret_cast<uintptr_t>(this); }

    CTimerService* m_service = nullptr;
    Callback m_callback = nullptr;
    uintptr_t m_userValue = 0;
};
