/*
 * Turns readings of a device's byte position into a smoothed rate and its ratio to the nominal
 * one. Each reading enters a ring; once that is full, the span between its oldest entry and the
 * new one gives a raw rate, which passes two low-pass stages in series. Init must come first: it
 * sets the nominal rate and the filter states that Reset loads.
 */
#include "audio/RateEstimator.h"

namespace {

// Butterworth low-pass, order 2, cut-off 0.004 of Nyquist, as 32-bit floats.
constexpr float kB0 = 3.913020555e-05f;
constexpr float kB1 = 7.826041110e-05f;
constexpr float kB2 = 3.913020555e-05f;
constexpr float kA1 = -1.9822288752f;
constexpr float kA2 = 0.9823854566f;

} // namespace

float CPeriodFilter::Step(float x)
{
    const float y = kB0 * x + m_z1;
    // Needs m_z2 from the previous step, so it must run before the next line overwrites it.
    m_z1 = kB1 * x - kA1 * y + m_z2;
    m_z2 = kB2 * x - kA2 * y;
    return y;
}

void CRateEstimator::Init(int rate)
{
    // Bytes per 20 ms at two bytes a sample: 48000 / 25 = 1920.
    m_nominal = float(rate) / 25.0f;
    // The settled state for 48000 Hz (1920 bytes per 20 ms), scaled to the rate.
    double z1 = 1919.9249, z2 = -1886.105;
    double scale = 1.0;
    switch (rate) {
    case 44100:
        scale = 0.91875;
        break;
    case 96000:
        scale = 2.0;
        break;
    case 22050:
        scale = 0.459375;
        break;
    case 8000:
        scale = 1.0 / 6.0;
        break;
    case 16000:
        scale = 1.0 / 3.0;
        break;
    default:
        break;
    }
    m_startZ1 = float(z1 * scale);
    m_startZ2 = float(z2 * scale);
    m_ready = true;
    Reset();
}

void CRateEstimator::Reset()
{
    m_oldest = 1;
    m_write = 0;
    m_written = 0;
    m_lastPosition = 0;
    m_repeats = 0;
    m_estimates = 0;
    m_filtered = 0.0f;
    m_first.SetState(m_startZ1, m_startZ2);
    m_second.SetState(m_startZ1, m_startZ2);
}

void CRateEstimator::Add(uint64_t time, uint64_t position, float& raw, float& filtered)
{
    raw = filtered = 0.0f;
    if (position == 0 || m_repeats >= kRepeatsBeforeReset) {
        Reset();
        return;
    }
    if (position == m_lastPosition)
        ++m_repeats;
    m_lastPosition = position;
    m_ring[m_write] = {time, position};
    m_write = (m_write + 1) % kWindow;
    if (m_written < kWindow) {
        ++m_written;
        return;
    }
    // At the first estimate the new reading has just replaced slot 0, so the oldest one left is in
    // slot 1 and the span covers 99 intervals.
    const TEntry old = m_ring[m_oldest];
    m_oldest = (m_oldest + 1) % kWindow;
    // A clock that stood still or ran back gives no estimate.
    if (time <= old.time || position < old.position)
        return;
    raw = float(double(position - old.position) * 200000.0 / double(time - old.time));
    filtered = m_ready ? m_second.Step(m_first.Step(raw)) : raw;
    m_filtered = filtered;
    ++m_estimates;
}

bool CRateEstimator::GetRatio(double& ratio) const
{
    if (m_estimates < kEstimatesBeforeRatio || m_nominal <= 0.0f)
        return false;
    ratio = double(m_filtered) / double(m_nominal);
    return true;
}
