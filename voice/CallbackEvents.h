#pragma once
// Delivers the voice engine's events (a DTMF digit heard in the received
// audio, the capture path's sound-insertion events) to the engine's owner on a
// thread of its own, one at a time and with the owner's lock held. Engine
// threads only queue an event (Post never waits for the owner).
//
// Threads: Init, Stop and the destructor belong to the owner's thread; Post
// may come from any thread; the call-back runs on this class's thread while
// it holds the owner's lock. m_config guards the owner, call-back, lock and
// log values, which Init may replace; it is never held while waiting for the
// owner's lock or during a call-back. Stop may be called while the caller
// holds the owner's lock: the thread's wait for that lock also watches the
// stop request, and the events still queued are then dropped.
#include "foundation/SyncQueue.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CQuvBase;
class IEngineLock;

class CCallbackEvents
{
public:
    // (owner, event type, value) -> the owner's answer, which is not used.
    using Callback = int (*)(void* owner, int type, int value);

    static constexpr int kEventDtmf = 3;        // value: the digit's character
    static constexpr uint32_t kQueueItems = 10; // more wait in the queue's overflow list

    CCallbackEvents() = default;
    CCallbackEvents(const CCallbackEvents&) = delete;
    CCallbackEvents& operator=(const CCallbackEvents&) = delete;
    ~CCallbackEvents();

    // Every call replaces the four values; the first starts the thread.
    bool Init(CQuvBase* log, IEngineLock* ownerLock, void* owner, Callback callback);
    bool StartThread();
    // Queues the pair; false when it was refused (stopped, no memory).
    bool Post(int type, int value);
    // Ends the thread; events not yet delivered are lost.
    void Stop();

private:
    struct TEvent
    {
        int32_t type;
        int32_t value;
    };
    void Run();

    std::mutex m_config;
    CQuvBase* m_log = nullptr;
    IEngineLock* m_lock = nullptr;
    void* m_owner = nullptr;
    Callback m_callback = nullptr;

    bool m_started = false;
    std::atomic<bool> m_stop{false};
    CSyncQueue<TEvent> m_queue;
    std::thread m_thread;
};
