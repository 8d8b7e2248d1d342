/*
 * Measures time as the difference between the clock's current reading and a stored start, set at
 * construction and at each restart. Microsecond results are multiples of 1000.
 */
#pragma once
// Interval measurement on a millisecond clock of its own. One thread.
#include "voice/MilliClock.h"

#include <cstdint>

class CStopwatch
{
public:
    explicit CStopwatch(IMsCounter* counter = nullptr) : m_clock(counter) { m_start = m_clock.Now(); }

    uint64_t Restart() { return m_start = m_clock.Now(); }
    uint64_t ElapsedMs() { return m_clock.Now() - m_start; }
    uint64_t ElapsedUs() { return ElapsedMs() * 1000; }
    // One reading ends this interval and starts the next, so consecutive intervals leave no gap.
    int32_t ElapsedUsAndRestart()
    {
        const uint64_t now = m_clock.Now();
        const uint64_t us = (now - m_start) * 1000;
        m_start = now;
        return static_cast<int32_t>(us);
    }

private:
    CMilliClock m_clock;
    uint64_t m_start = 0;
};
