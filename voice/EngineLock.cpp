/*
 * Builds a re-entrant lock from a holder and a depth, both guarded by the briefly held m_state.
 * The lock is taken while the depth is above zero, so each successful lock needs its own unlock.
 */
#include "voice/EngineLock.h"

void CEngineLock::lock()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock state(m_state);
    m_released.wait(state, [&] { return m_depth == 0 || m_holder == self; });
    m_holder = self;
    ++m_depth;
}

void CEngineLock::unlock()
{
    {
        std::scoped_lock state(m_state);
        if (m_depth == 0 || m_holder != std::this_thread::get_id())
            return; // not ours to give back
        if (--m_depth > 0)
            return;
        m_holder = std::thread::id();
    }
    // All waiters are woken, since a single one might find itself stopped and leave without
    // passing the wake-up on.
    m_released.notify_all();
}

bool CEngineLock::try_lock()
{
    const auto self = std::this_thread::get_id();
    std::scoped_lock state(m_state);
    if (m_depth != 0 && m_holder != self)
        return false;
    m_holder = self;
    ++m_depth;
    return true;
}

bool CEngineLock::LockUnlessStopped(const std::atomic<bool>& stop)
{
    const auto self = std::this_thread::get_id();
    std::unique_lock state(m_state);
    m_released.wait(state, [&] { return stop.load() || m_depth == 0 || m_holder == self; });
    // A stop request wins even when the lock is free or already ours; the depth is then unchanged,
    // so the caller must not unlock.
    if (stop.load())
        return false;
    m_holder = self;
    ++m_depth;
    return true;
}

void CEngineLock::WakeWaiters()
{
    // Taking the state lock orders this wake-up after a waiter's look at its
    // stop request, so none is missed.
    {
        std::scoped_lock state(m_state);
    }
    m_released.notify_all();
}
