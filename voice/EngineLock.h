#pragma once
// The owner's lock as the engine's threads take it.
//
// The owner of an engine (a call, the conference, the audio test) hands the
// engine its lock; an engine thread holds it for each piece of work it does
// for the owner, so that the owner's state and the speaker are never touched
// by owner and engine at once. A thread must still end when it is stopped by
// someone who holds that lock, so its wait for the lock also watches its stop
// request: whoever sets the request then calls WakeWaiters.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class IEngineLock
{
public:
    virtual ~IEngineLock() = default;
    // Waits without limit: true with the lock held, false (not held) once
    // `stop` is set.
    virtual bool LockUnlessStopped(const std::atomic<bool>& stop) = 0;
    virtual void Unlock() = 0;
    // Makes every waiter in LockUnlessStopped look at its stop request again.
    virtual void WakeWaiters() = 0;
};

// A re-entrant lock of that kind, for owners and tests. The owner takes it
// with std::scoped_lock (lock/unlock/try_lock); m_state guards the holder and
// the depth.
class CEngineLock final : public IEngineLock
{
public:
    void lock();
    void unlock();
    bool try_lock();

    bool LockUnlessStopped(const std::atomic<bool>& stop) override;
    void Unlock() override { unlock(); }
    void WakeWaiters() override;

private:
    std::mutex m_state;
    std::condition_variable m_released;
    std::thread::id m_holder;
    int m_depth = 0;
};
