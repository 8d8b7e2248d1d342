#include "dsp/IppIir.h"

#include "dsp/SampleConvert.h"

bool CIppIir::Init(const float* taps, int order)
{
    Release();
    if (!taps || order < 1 || taps[order + 1] == 0.0f || !m_b.Alloc(order + 1) || !m_a.Alloc(order + 1) ||
        !m_state.Alloc(order)) {
        Release();
        return false;
    }
    m_order = order;
    SetTaps(taps);
    return true;
}

void CIppIir::Release()
{
    m_b.Free();
    m_a.Free();
    m_state.Free();
    m_order = 0;
}

bool CIppIir::SetTaps(const float* taps)
{
    if (!IsInit() || taps[m_order + 1] == 0.0f) {
        return false;
    }
    const float a0 = taps[m_order + 1];
    for (int k = 0; k <= m_order; ++k) {
        m_b[k] = taps[k] / a0;
        m_a[k] = taps[m_order + 1 + k] / a0;
    }
    return true;
}

void CIppIir::SetDelayLine(const float* delayLine)
{
    for (int k = 0; k < m_order; ++k) {
        m_state[k] = delayLine ? delayLine[k] : 0.0f;
    }
}

void CIppIir::GetDelayLine(float* delayLine) const
{
    for (int k = 0; k < m_order; ++k) {
        delayLine[k] = m_state[k];
    }
}

void CIppIir::ClearDelayLine()
{
    m_state.Zero();
}

float CIppIir::FilterOne(float in)
{
    if (!IsInit()) {
        return in;
    }
    float* s = m_state.data();
    const float y = m_b[0] * in + s[0];
    for (int k = 1; k < m_order; ++k) {
        s[k - 1] = s[k] + m_b[k] * in - m_a[k] * y;
    }
    s[m_order - 1] = m_b[m_order] * in - m_a[m_order] * y;
    return y;
}

void CIppIir::Filter(float* samples, int count)
{
    if (!IsInit()) {
        return;
    }
    if (m_order == 1) {
        // The DC filter's case, kept out of the general loop.
        const float b0 = m_b[0], b1 = m_b[1], a1 = m_a[1];
        float s = m_state[0];
        for (int i = 0; i < count; ++i) {
            const float x = samples[i];
            const float y = b0 * x + s;
            s = b1 * x - a1 * y;
            samples[i] = y;
        }
        m_state[0] = s;
        return;
    }
    for (int i = 0; i < count; ++i) {
        samples[i] = FilterOne(samples[i]);
    }
}

bool CIppIir16::Init(const float* taps, int order)
{
    Release();
    if (!taps || order < 1 || taps[order + 1] == 0.0f || !m_b.Alloc(order + 1) || !m_a.Alloc(order + 1) ||
        !m_state.Alloc(order)) {
        Release();
        return false;
    }
    m_order = order;
    const double a0 = taps[order + 1];
    for (int k = 0; k <= order; ++k) {
        m_b[k] = taps[k] / a0;
        m_a[k] = taps[order + 1 + k] / a0;
    }
    return true;
}

void CIppIir16::Release()
{
    m_b.Free();
    m_a.Free();
    m_state.Free();
    m_order = 0;
}

void CIppIir16::Filter(int16_t* samples, int count)
{
    if (m_order == 0) {
        return;
    }
    double* s = m_state.data();
    for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        const double y = m_b[0] * x + s[0];
        for (int k = 1; k < m_order; ++k) {
            s[k - 1] = s[k] + m_b[k] * x - m_a[k] * y;
        }
        s[m_order - 1] = m_b[m_order] * x - m_a[m_order] * y;
        samples[i] = RoundToInt16(y);
    }
}

void CIppIir16::GetDelayLine(float* delayLine) const
{
    for (int k = 0; k < m_order; ++k) {
        delayLine[k] = static_cast<float>(m_state[k]);
    }
}
