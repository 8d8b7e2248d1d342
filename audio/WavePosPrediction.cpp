/*
 * Turns readings of a 32-bit byte counter into a position for other instants. TakeSample widens
 * the counter to 64 bits through CountWrap and moves the anchor when it sees a change; Predict
 * extrapolates from that anchor. Reset comes before a device's first sample, or the old anchor and
 * wrap count would carry over.
 */
#include "audio/WavePosPrediction.h"

#include <algorithm>

#include "audio/AudioLog.h"

bool CountWrap(uint32_t last, uint32_t raw, uint64_t& wrap)
{
    // A wrap is a fall from the upper half of the range to the lower, so a drop from 5000 to 0
    // after a restart adds nothing.
    if (raw < last && raw < 0x80000000u && last > 0x80000000u) {
        wrap += uint64_t(1) << 32;
        return true;
    }
    return false;
}

void CWavePosPrediction::Reset(double deviceRate, CQuvBase* log)
{
    std::scoped_lock lock(m_lock);
    m_log = log;
    m_lastRaw = 0;
    m_wrap = 0;
    m_previousPoll = 0;
    m_lastDistinct = 0;
    m_anchorTime = m_anchorPosition = 0;
    m_anchored = false;
    // Two bytes per sample, 10000000 units per second: 48000 gives 0.0096, or 1920 bytes in 20 ms.
    m_bytesPer100ns = deviceRate / 5000000.0;
    m_rate.Init(int(deviceRate));
}

void CWavePosPrediction::TakeSample(uint64_t now, uint32_t raw)
{
    std::scoped_lock lock(m_lock);
    if (CountWrap(m_lastRaw, raw, m_wrap))
        AudioLogPlain(m_log, "CWavePosPrediction::TakeAPosition - Play pos has wrapped Sample=%u LastPos=%u",
                      raw, m_lastRaw);
    m_lastRaw = raw;
    const uint64_t p = raw + m_wrap;
    float rawRate = 0.0f, filtered = 0.0f;
    m_rate.Add(now, p, rawRate, filtered);
    if (p != m_lastDistinct && m_previousPoll != 0 && p != 0) {
        // Signed: the counter may have been restarted below the last value.
        const int64_t step = int64_t(p - m_lastDistinct);
        m_anchorPosition = uint64_t(int64_t(m_lastDistinct) + step / 2);
        m_anchorTime = m_previousPoll + (now - m_previousPoll) / 2;
        m_anchored = true;
        m_lastDistinct = p;
    }
    m_previousPoll = now;
}

uint64_t CWavePosPrediction::Predict(uint64_t written, uint64_t t)
{
    std::scoped_lock lock(m_lock);
    if (!m_anchored)
        return 0;
    // Signed, so t may lie before the anchor.
    const double ahead = (double(int64_t(t - m_anchorTime))) * m_bytesPer100ns;
    const int64_t predicted = int64_t(m_anchorPosition) + int64_t(ahead);
    if (predicted < 0)
        return 0;
    // Both limits are bytes; halving gives 16-bit samples.
    return std::min(written, uint64_t(predicted)) / 2;
}

bool CWavePosPrediction::GetRateRatio(double& ratio)
{
    std::scoped_lock lock(m_lock);
    return m_rate.GetRatio(ratio);
}

bool CWavePosPrediction::HasAnchor()
{
    std::scoped_lock lock(m_lock);
    return m_anchored;
}

uint64_t CWavePosPrediction::AnchorTime()
{
    std::scoped_lock lock(m_lock);
    return m_anchorTime;
}

uint64_t CWavePosPrediction::AnchorPosition()
{
    std::scoped_lock lock(m_lock);
    return m_anchorPosition;
}
