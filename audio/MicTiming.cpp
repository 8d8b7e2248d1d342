/*
 * Checks a stored timing record before use and makes evenly spaced stamps out of jittering
 * call-back times. Start loads the record; Next then passes each interval through two period
 * filters in a row and steps the expected time on by the result. Start must come before the first
 * Next of a stream, as it clears the times of the last one.
 */
#include "audio/MicTiming.h"

TMicTiming SaneMicTiming(bool found, const TMicTiming& stored)
{
    TMicTiming t = found ? stored : TMicTiming{};
    // A found period is kept only from 15 to 25 ms; a new record's 0 is left to the wider check
    // below.
    if (found && (t.StepSize > 250000.0f || t.StepSize < 150000.0f))
        t.StepSize = 200000.0f;
    if (t.TimeLine1 == 0.0f || t.TimeLine2 == 0.0f) {
        t.TimeLine1 = CPeriodFilter::kSteadyZ1;
        t.TimeLine2 = CPeriodFilter::kSteadyZ2;
    }
    if (t.StepSize < 100000.0f || t.StepSize > 300000.0f)
        t.StepSize = 200000.0f;
    return t;
}

void CMicTimeStamps::Start(const TMicTiming& timing)
{
    m_period = timing.StepSize;
    m_first.SetState(timing.TimeLine1, timing.TimeLine2);
    m_second.SetState(timing.TimeLine1, timing.TimeLine2);
    m_expected = m_previous = 0;
    m_driftMs = 0;
}

CMicTimeStamps::TStamp CMicTimeStamps::Next(uint64_t t)
{
    TStamp out{0, false, m_previous, 0.0f, 0.0f};
    // Zero marks the first call, which has no interval to learn from.
    if (m_expected == 0) {
        m_expected = t;
    } else {
        float dif = float(int64_t(t - m_previous));
        out.interval = dif;
        out.ratio = dif / m_period;
        if (out.ratio > 6.0f) {
            // The current period stands in for the stall, while out.interval keeps the measured
            // value.
            out.outlier = true;
            dif = m_period;
        }
        m_period = m_second.Step(m_first.Step(dif));
    }
    m_previous = t;
    // The low 32 bits as a signed difference: stamps and call-back times
    // never lie 2^31 units (three and a half minutes) apart.
    m_driftMs += int64_t(int32_t(uint32_t(m_expected - t))) / 10000;
    // The differences add up over the calls: stamps steadily 3 ms off reach 51 at the 17th call
    // and start again from t.
    if (m_driftMs > 50 || m_driftMs < -50) {
        m_driftMs = 0;
        m_expected = t;
    }
    out.time = m_expected;
    m_expected += uint64_t(int64_t(m_period));
    return out;
}
