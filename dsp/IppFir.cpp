/*
 * Convolves a sample stream with float taps, keeping recent inputs in a ring that lasts from block
 * to block. m_pos walks backwards, so reading forwards from it meets the samples from newest to
 * oldest, in tap order. Before Init, filtering passes samples through.
 */
#include "dsp/IppFir.h"

#include <cmath>
#include <cstring>

namespace {
constexpr float kTiny = 1.0e-6f;

float RaiseTiny(float v)
{
    // Zero is raised too: 0.0 becomes 1.0e-6 and -0.0 becomes -1.0e-6.
    if (std::fabs(v) < kTiny) {
        return std::signbit(v) ? -kTiny : kTiny;
    }
    return v;
}
} // namespace

bool CIppFir::Init(const float* taps, int tapsCount, const float* delayLine)
{
    Release();
    if (!taps || tapsCount < 1 || !m_taps.Alloc(tapsCount) || !m_history.Alloc(tapsCount)) {
        Release();
        return false;
    }
    // SetTaps and SetDelayLine do nothing while m_count is 0, so it is set first.
    m_count = tapsCount;
    SetTaps(taps);
    if (delayLine) {
        SetDelayLine(delayLine);
    }
    return true;
}

void CIppFir::Release()
{
    m_taps.Free();
    m_history.Free();
    m_count = 0;
    m_pos = 0;
}

float CIppFir::FilterOne(float in)
{
    if (m_count == 0) {
        return in;
    }
    // With four taps and m_pos 0, the new sample overwrites the oldest in slot 3, and the sum
    // reads slots 3, 0, 1, 2.
    m_pos = m_pos == 0 ? m_count - 1 : m_pos - 1;
    m_history[m_pos] = RaiseTiny(in);
    float acc = 0.0f;
    int h = m_pos;
    for (int k = 0; k < m_count; ++k) {
        acc += m_taps[k] * m_history[h];
        h = h + 1 == m_count ? 0 : h + 1;
    }
    return acc;
}

void CIppFir::Filter(const float* in, float* out, int count)
{
    for (int i = 0; i < count; ++i) {
        out[i] = FilterOne(in[i]);
    }
}

void CIppFir::GetTaps(float* taps) const
{
    if (m_count) {
        std::memcpy(taps, m_taps.data(), sizeof(float) * m_count);
    }
}

void CIppFir::SetTaps(const float* taps)
{
    if (m_count) {
        std::memcpy(m_taps.data(), taps, sizeof(float) * m_count);
    }
}

void CIppFir::GetDelayLine(float* delayLine) const
{
    // delay line[j] = x[n - 1 - j]: the samples the next input will meet.
    for (int j = 0; j + 1 < m_count; ++j) {
        delayLine[j] = m_history[(m_pos + j) % m_count];
    }
}

void CIppFir::SetDelayLine(const float* delayLine)
{
    if (m_count == 0) {
        return;
    }
    m_history.Zero();
    m_pos = 0;
    // The last slot gets no value here: the next input steps back from slot 0 and overwrites it
    // before it is read.
    for (int j = 0; j + 1 < m_count; ++j) {
        m_history[j] = delayLine[j];
    }
}

void CIppFir::ClearDelayLine()
{
    m_history.Zero();
    m_pos = 0;
}
