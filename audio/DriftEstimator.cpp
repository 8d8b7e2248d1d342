/*
 * Joins each frame to the tail of the one before, forms slope-times-error products, then walks
 * them sample by sample to move the caller's factor. The tails, smoothed powers and last gain
 * carry over, so frames must arrive in order. Until Init succeeds, Process leaves the factor
 * untouched.
 */
#include "audio/DriftEstimator.h"

#include <cstring>

#include "audio/AudioLog.h"

bool CDriftEstimator::Init(CQuvBase* log, int frameLength)
{
    Release();
    const std::size_t n = frameLength > 0 ? std::size_t(frameLength) : 0;
    if (n == 0 || !m_echo.Alloc(n + 2) || !m_error.Alloc(n + 1) || !m_slope.Alloc(n) || !m_product.Alloc(n) ||
        !m_gains.Alloc(n + 1)) {
        AudioLog(log, 3, "CDriftEstimator::Init - Not enough memory");
        Release();
        return false;
    }
    m_n = frameLength;
    Reset();
    return true;
}

void CDriftEstimator::Release()
{
    m_echo.Free();
    m_error.Free();
    m_slope.Free();
    m_product.Free();
    m_gains.Free();
    m_n = 0;
}

void CDriftEstimator::Reset()
{
    if (m_n == 0) {
        return;
    }
    m_echo.Zero();
    m_error.Zero();
    m_slope.Zero();
    m_product.Zero();
    for (int i = 0; i <= m_n; ++i) {
        m_gains[i] = kInitialGain;
    }
    m_errorPower = 0.0f;
    m_slopePower = 0.0f;
}

void CDriftEstimator::Process(const float* error, const float* echo, double& factor)
{
    const int n = m_n;
    if (n == 0) {
        return;
    }
    float* y = m_echo.data();
    float* e = m_error.data();
    y[0] = y[n];
    y[1] = y[n + 1];
    std::memcpy(y + 2, echo, sizeof(float) * n);
    e[0] = e[n];
    std::memcpy(e + 1, error, sizeof(float) * n);

    float* d = m_slope.data();
    float* g = m_product.data();
    for (int i = 0; i < n; ++i) {
        // The slope is echo[i] - echo[i-2], centred on echo[i-1], and e[i] is error[i-1], so both
        // factors belong to the same instant.
        d[i] = y[i + 2] - y[i];
        g[i] = d[i] * e[i];
    }
    float* p = m_gains.data();
    p[0] = p[n];
    double r = factor;
    for (int i = 0; i < n; ++i) {
        // The floor keeps the smoothed slope power above zero, so the division below stays defined
        // on silence right after Reset.
        const float d2 = d[i] * d[i] > kMinSlopePower ? d[i] * d[i] : kMinSlopePower;
        const float e2 = e[i] * e[i];
        m_errorPower = kSmoothing * e2 + (1.0f - kSmoothing) * m_errorPower;
        m_slopePower = kSmoothing * d2 + (1.0f - kSmoothing) * m_slopePower;
        const float k = p[i] / (p[i] * m_slopePower + m_errorPower);
        const float a = m_slopePower * k * kAdaptation;
        // p * slopePower cannot exceed the denominator, so a is at most about 0.001 and the gain
        // glides from 0.2 towards 0.001 without overshooting.
        p[i + 1] = (1.0f - a) * p[i] + a * kFloorTarget;
        r += double(kOutputGain) * double(k) * double(g[i]);
    }
    factor = r;
}
