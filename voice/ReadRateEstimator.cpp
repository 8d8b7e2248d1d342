/*
 * Averages the bytes read since a base point over the time since then, and folds each average into
 * a smoothed rate. Init must precede Update, which counts through the warm-up, then sets base and
 * stopwatch together in one call and measures in later ones. Clear stops it until the next Init.
 */
#include "voice/ReadRateEstimator.h"

#include "voice/EngineLog.h"

#include <cmath>

void CReadRateEstimator::Init(CQuvBase* log, int rate, int warmUp)
{
    m_log = log;
    m_frameBytes = rate / 25;
    // At 8000 Hz a 20 ms frame is 320 bytes, so the starting rate is 0.016 bytes per microsecond.
    m_estimate = double(m_frameBytes) / 20000.0;
    m_warmUp = warmUp;
    m_calls = 0;
    m_enabled = true;
}

void CReadRateEstimator::Clear()
{
    m_enabled = false;
    m_calls = 0;
}

void CReadRateEstimator::Update(uint64_t totalRead)
{
    if (!m_enabled)
        return;
    if (m_calls <= m_warmUp)
        ++m_calls;
    if (m_calls < m_warmUp)
        return;
    if (m_calls == m_warmUp) {
        m_watch.Restart();
        m_base = totalRead;
        return;
    }
    const uint64_t elapsed = m_watch.ElapsedUs();
    if (elapsed == 0) {
        m_estimate = 0.0;
        return;
    }
    const double measured = double(totalRead - m_base) / double(elapsed);
    const double deviation = std::fabs((m_estimate - measured) * double(elapsed));
    // more than three frames away from the smoothed rate: a jump, taken whole
    if (deviation > 3.0 * m_frameBytes) {
        m_estimate = measured;
        EngineLog(m_log, kEngineLogPlain, "Detected a jump in estimation (%d samples)", int(deviation));
    } else {
        m_estimate = kOldWeight * m_estimate + kNewWeight * measured;
    }
}
