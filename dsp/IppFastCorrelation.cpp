/*
 * Turns correlation into a product of spectra: the inputs are transformed, multiplied bin by bin
 * and transformed back. Init sizes the FFT and the work arrays, and the correlation calls do
 * nothing until it has succeeded. The 16-bit and partial variants prepare m_buffer and hand it to
 * the float Auto.
 */
#include "dsp/IppFastCorrelation.h"

#include <cstring>

bool CIppFastCorrelation::Init(int n)
{
    Release();
    if (n < 1 || n > (1 << 15)) {
        return false;
    }
    int order = 0;
    // n = 160 needs 320 points, so the order stops at 9, with length 512 and 257 bins. The largest
    // n, 32768, gives order 16, the highest that CIppFft::Init accepts.
    while ((1 << order) < 2 * n) {
        ++order;
    }
    const int length = 1 << order;
    if (!m_x.Alloc(length) || !m_y.Alloc(length + 1) || !m_buffer.Alloc(length) ||
        !m_fft.Init(order, n, kFftNoDiv, kFftDivInvByN)) {
        Release();
        return false;
    }
    m_n = n;
    m_length = length;
    m_bins = length / 2 + 1;
    return true;
}

void CIppFastCorrelation::Release()
{
    m_fft.Release();
    m_x.Free();
    m_y.Free();
    m_buffer.Free();
    m_n = m_length = m_bins = 0;
}

void CIppFastCorrelation::Auto(const float* x, float* out)
{
    if (!IsInit()) {
        return;
    }
    m_fft.ForwardHalf(x, m_x.data());
    for (int k = 0; k < m_bins; ++k) {
        m_x[k] = Complex32(std::norm(m_x[k]), 0.0f);
    }
    m_fft.InverseHalf(m_x.data(), out);
}

void CIppFastCorrelation::Auto(const int16_t* x, float* out)
{
    if (!IsInit()) {
        return;
    }
    for (int i = 0; i < m_n; ++i) {
        m_buffer[i] = float(x[i]) * (1.0f / 32768.0f);
    }
    Auto(m_buffer.data(), out);
}

void CIppFastCorrelation::AutoPartial(const float* x, int m, float* out)
{
    if (!IsInit()) {
        return;
    }
    if (m < 0) {
        m = 0;
    }
    if (m > m_n) {
        m = m_n;
    }
    std::memcpy(m_buffer.data(), x, sizeof(float) * m);
    std::memset(m_buffer.data() + m, 0, sizeof(float) * (m_n - m));
    Auto(m_buffer.data(), out);
}

void CIppFastCorrelation::Cross(const float* x, const float* y, float* out)
{
    if (!IsInit()) {
        return;
    }
    m_fft.ForwardHalf(x, m_x.data());
    m_fft.ForwardHalf(y, m_y.data());
    for (int k = 0; k < m_bins; ++k) {
        // Conjugating x puts the lag on y: an impulse at 2 in x and at 5 in y peaks at lag 3.
        m_y[k] = std::conj(m_x[k]) * m_y[k];
    }
    m_fft.InverseHalf(m_y.data(), out);
}
