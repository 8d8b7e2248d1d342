#pragma once
// One-shot multimedia timer of the voice engine. Its expiry operation
// (OnExpiry, the first virtual operation) runs on the platform's timer thread,
// at most once per Start: an expiry is acted on only while its id is the
// timer's current one, and the id is cleared before the call, so an expiry of
// a timer already stopped or restarted is dropped.
//
// Start and Stop are Windows-only (timeSetEvent); the dispatch is portable so
// that the rule can be tested anywhere.
#include <cstdint>
#include <mutex>

class CMMTimer
{
public:
    CMMTimer() = default;
    CMMTimer(const CMMTimer&) = delete;
    CMMTimer& operator=(const CMMTimer&) = delete;
    virtual ~CMMTimer();

    virtual void OnExpiry() = 0;

#ifdef _WIN32
    // Arms the timer delayMs from now, replacing a running one.
    bool Start(uint32_t delayMs);
    void Stop();
#endif

    // The timer thread's entry: acts on the expiry of timer `id`.
    void Dispatch(uint32_t id);

protected:
    // For Start and the tests: makes `id` the current timer.
    void SetCurrentId(uint32_t id);
    uint32_t CurrentId();

private:
    std::mutex m_lock;
    uint32_t m_id = 0; // 0: none running
};
