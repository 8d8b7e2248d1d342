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
    m_estimate = m_window.Length() > 0 ? int32_t(m_window.Percentile()) : kInitialUs;
    m_filtered = kInitialUs;
}

void CDelayEstimate::Update(int32_t deltaUs)
{
    if (m_window.Length() == 0)
        return;
    if (m_rapid) {
        if (deltaUs <= m_saved) {
            m_rapid = false;
            m_estimate = m_saved;
        }
        return;
    }
    if (int64_t(deltaUs) > int64_t(m_estimate) + kStallUs) {
        m_saved = m_estimate;
        m_rapid = true;
        return;
    }
    m_window.Push(float(deltaUs));
    m_estimate = int32_t(m_window.Percentile());
    if (m_estimate > kCeilingUs)
        return;
    if (m_filtered < m_estimate)
        m_filtered = m_estimate;
    else
        m_filtered -= (m_filtered - m_estimate) / kFallDivisor;
}
