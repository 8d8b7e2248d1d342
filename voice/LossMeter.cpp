/*
 * Gathers arrivals, losses and delay, and turns them into a level only when Query is called.
 * Arrived lifts the level from -1 to 0, where it stays until a query finds a full period to rate.
 * The delay cap shapes the answer, not the stored level.
 */
#include "voice/LossMeter.h"

#include <algorithm>

void CLossMeter::Reset()
{
    std::scoped_lock lock(m_lock);
    m_sinceArrival.Restart();
    m_period.Restart();
    m_level = -1;
    m_delayMs = 0;
    m_lost = 0;
}

void CLossMeter::Arrived()
{
    std::scoped_lock lock(m_lock);
    m_sinceArrival.Restart();
    if (m_level == -1)
        m_level = 0;
}

void CLossMeter::Lost(int count)
{
    std::scoped_lock lock(m_lock);
    m_lost += count;
}

void CLossMeter::SetDelayMs(int ms)
{
    std::scoped_lock lock(m_lock);
    m_delayMs = ms;
}

int CLossMeter::Query()
{
    std::scoped_lock lock(m_lock);
    if (m_level != -1 && m_sinceArrival.ElapsedMs() > kSilentMs)
        m_level = -1;
    const uint64_t periodMs = m_period.ElapsedMs();
    if (m_level >= 0 && periodMs > kPeriodMs) {
        // Scales the losses to a 2 s period: 5 lost in 4000 ms count as 2.5, which is level 2.
        const float x = float(m_lost) * kPeriodMs / float(periodMs);
        m_level = x < 1 ? 4 : x < 2 ? 3 : x < 3 ? 2 : x < 7 ? 1 : 0;
        m_period.Restart();
        m_lost = 0;
    }
    if (m_level < 0)
        return -1;
    const int d = m_delayMs;
    const int cap = d < 100 ? 4 : d < 200 ? 3 : d < 350 ? 2 : d < 500 ? 1 : 0;
    return std::min(m_level, cap);
}
