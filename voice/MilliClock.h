#pragma once
// 64-bit millisecond clock over the 32-bit multimedia counter: the counter
// wraps every 2^32 ms (about 49.7 days) and the clock counts the wraps. While
// a clock on the system counter exists, the system timer runs at the finest
// period the device allows.
//
// The counter is a seam: tests hand in their own and move time by hand.
// Not synchronised: each thread keeps its own clock.
#include <cstdint>

// A 32-bit millisecond counter that may wrap.
class IMsCounter
{
public:
    virtual ~IMsCounter() = default;
    virtual uint32_t ReadMs() = 0;
};

// timeGetTime on Windows, the monotonic clock elsewhere.
IMsCounter& SystemMsCounter();

class CMilliClock
{
public:
    // Null: the system counter (and the finer timer period while it lives).
    explicit CMilliClock(IMsCounter* counter = nullptr);
    CMilliClock(const CMilliClock&) = delete;
    CMilliClock& operator=(const CMilliClock&) = delete;
    ~CMilliClock() { Release(); }

    // Gives the timer period back; the clock still reads.
    void Release();

    uint64_t Now();
    uint64_t Now100ns() { return Now() * 10000; }

private:
    IMsCounter* m_counter;
    uint32_t m_last = 0;
    uint64_t m_offset = 0; // upper half: wraps seen
    uint32_t m_minPeriod = 0;
    bool m_periodRaised = false;
};
