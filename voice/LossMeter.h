#pragma once
// Quality level of the received stream, 0 (bad) to 4 (good), or -1 when
// nothing has arrived for 2.5 s: the share of lost packets over periods of
// at least 2 s, capped by the delay the buffer adds. Arrivals come from the
// receiving thread, losses from the jitter buffer's thread and queries from
// the owner's: m_lock guards everything.
#include "voice/Stopwatch.h"

#include <mutex>

class CLossMeter
{
public:
    static constexpr int kSilentMs = 2500;
    static constexpr int kPeriodMs = 2000;

    explicit CLossMeter(IMsCounter* counter = nullptr) : m_sinceArrival(counter), m_period(counter) {}

    void Reset();
    void Arrived();
    void Lost(int count);
    void SetDelayMs(int ms);
    int Query();

private:
    std::mutex m_lock;
    CStopwatch m_sinceArrival;
    CStopwatch m_period;
    int m_level = -1;
    int m_delayMs = 0;
    int m_lost = 0;
};
