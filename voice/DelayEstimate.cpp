/*
 * Turns packets' relative delays into a lateness estimate. Update passes each one through
 * PushRelative, which finds the window's least in a ring of rising values, then feeds the
 * difference to the percentile window and moves the filtered value, unless a stall is being waited
 * out.
 */
#include "voice/DelayEstimate.h"

bool CDelayEstimate::Init()
{
    if (!m_window.Init(kWindow, kShareAbove, float(kInitialUs)))
        return false;
    Reset();
    return true;
}

void CDelayEstimate::Release()
{
    m_window.Release();
}

void CDelayEstimate::Reset()
{
    m_rapid = false;
    m_window.Reset();
    m_estimate = kInitialUs;
    m_filtered = kInitialUs;
    m_saved = kInitialUs;
    ForgetRelative();
    m_arrivals = 0;
}

void CDelayEstimate::ForgetRelative()
{
    m_minHead = m_minCount = 0;
    m_count = 0;
    m_least = 0;
}

void CDelayEstimate::PushRelative(int64_t relativeMs)
{
    // Values the new one undercuts can never be the least again.
    while (m_minCount > 0 && m_minValue[(m_minHead + m_minCount - 1) % kWindow] >= relativeMs)
        --m_minCount;
    // Each call adds one entry, so at most one can expire: at arrival 200 the entry of arrival 0
    // goes, which also keeps the ring within its 200 places.
    if (m_minCount > 0 && m_minArrival[m_minHead] <= m_arrivals - kWindow) {
        m_minHead = (m_minHead + 1) % kWindow;
        --m_minCount;
    }
    const int at = (m_minHead + m_minCount) % kWindow;
    m_minValue[at] = relativeMs;
    m_minArrival[at] = m_arrivals;
    ++m_minCount;
    ++m_arrivals;
    if (m_count < kWindow)
        ++m_count;
    m_least = m_minValue[m_minHead];
}

void CDelayEstimate::Update(int64_t relativeMs)
{
    if (m_window.Length() == 0)
        return;
    PushRelative(relativeMs);
    const int64_t lateUs = (relativeMs - m_least) * 1000;
    const int32_t late = lateUs > kCeilingUs ? kCeilingUs + 1 : int32_t(lateUs);
    if (m_rapid) {
        if (late <= m_saved) {
            m_rapid = false;
            m_estimate = m_saved;
        }
        return;
    }
    if (int64_t(late) > int64_t(m_estimate) + kStallUs) {
        m_saved = m_estimate;
        m_rapid = true;
        return;
    }
    m_window.Push(float(late));
    m_estimate = int32_t(m_window.Percentile());
    if (m_estimate > kCeilingUs)
        return;
    // The fall is rounded up so that it really reaches the estimate: from 1000 towards 0 the step
    // is (1000 + 127) / 128 = 8, and a gap of 1 still closes by 1.
    if (m_filtered < m_estimate)
        m_filtered = m_estimate;
    else
        m_filtered -= (m_filtered - m_estimate + kFallDivisor - 1) / kFallDivisor;
}
