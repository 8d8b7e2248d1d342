#include "voice/MilliClock.h"

// Platform halves (MilliClockWin.cpp / MilliClockHost.cpp).
IMsCounter& PlatformMsCounter();
bool RaiseTimerPeriod(uint32_t& period);
void RestoreTimerPeriod(uint32_t period);

IMsCounter& SystemMsCounter()
{
    return PlatformMsCounter();
}

CMilliClock::CMilliClock(IMsCounter* counter) : m_counter(counter ? counter : &SystemMsCounter())
{
    if (!counter)
        m_periodRaised = RaiseTimerPeriod(m_minPeriod);
    m_last = m_counter->ReadMs();
}

void CMilliClock::Release()
{
    if (m_periodRaised)
        RestoreTimerPeriod(m_minPeriod);
    m_periodRaised = false;
}

uint64_t CMilliClock::Now()
{
    constexpr uint32_t kHalf = 0x80000000u;
    const uint32_t raw = m_counter->ReadMs();
    // Only a fall from the upper half into the lower one is a wrap; a small
    // step back is not (the counter never runs backwards).
    if (raw < m_last && m_last > kHalf && raw < kHalf)
        m_offset += uint64_t(1) << 32;
    m_last = raw;
    return m_offset + raw;
}
