/*
 * Post only queues an event; a single worker thread takes it off the queue and calls the owner,
 * under the owner's lock when one was given. Init stores the target and starts the worker, and
 * Stop ends the queue and joins it. The target fields have their own lock because Init can replace
 * them while the worker runs.
 */
#include "voice/CallbackEvents.h"

#include "voice/EngineLock.h"
#include "voice/EngineLog.h"

#include <system_error>

CCallbackEvents::~CCallbackEvents()
{
    if (m_started) {
        m_started = false;
        Stop();
    }
}

bool CCallbackEvents::Init(CQuvBase* log, IEngineLock* ownerLock, void* owner, Callback callback)
{
    {
        std::scoped_lock config(m_config);
        m_log = log;
        m_lock = ownerLock;
        m_owner = owner;
        m_callback = callback;
    }
    // A repeated Init while running only swaps the target and keeps the thread.
    if (!m_started)
        m_started = StartThread();
    return m_started;
}

bool CCallbackEvents::StartThread()
{
    if (m_thread.joinable())
        return true;
    if (!m_queue.Init(kQueueItems))
        return false;
    m_queue.Clear();
    m_stop = false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        std::scoped_lock config(m_config);
        EngineLog(m_log, 3, "CCallbackEvents::StartThread - Could not start thread [%s]", e.what());
        return false;
    }
    return true;
}

bool CCallbackEvents::Post(int type, int value)
{
    return m_queue.Put(TEvent{type, value}) == SYNCQ_DONE;
}

void CCallbackEvents::Stop()
{
    if (!m_thread.joinable())
        return;
    m_queue.Stop();
    m_stop = true;
    IEngineLock* lock;
    {
        std::scoped_lock config(m_config);
        lock = m_lock;
    }
    // Comes after the stop flag is set, so that a worker woken while waiting for the owner's lock
    // can see it and give up before the join.
    if (lock)
        lock->WakeWaiters();
    m_thread.join();
    m_started = false;
}

void CCallbackEvents::Run()
{
    TEvent event;
    while (m_queue.Get(event, SYNCQ_INFINITE) == SYNCQ_DONE) {
        IEngineLock* lock;
        void* owner;
        Callback callback;
        {
            // Copied out so that the call-back runs without m_config held.
            std::scoped_lock config(m_config);
            lock = m_lock;
            owner = m_owner;
            callback = m_callback;
        }
        if (lock) {
            if (!lock->LockUnlessStopped(m_stop))
                continue; // stopping: the event is dropped
            if (owner && callback)
                callback(owner, event.type, event.value);
            lock->Unlock();
        } else if (!m_stop && owner && callback) {
            callback(owner, event.type, event.value);
        }
    }
}
