#include "audio/NoiseSuppressor.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr float kGamma15 = 0.886226925f;  // Gamma(1.5) = sqrt(pi) / 2
constexpr float kBesselLimit = 7.389056f; // e^2: above it the gain follows its asymptote

// exp(-v/2) ((1 + v) I0(v/2) + v I1(v/2)) for 0 <= v < e^2, with I0 and I1 by
// the polynomials of Abramowitz and Stegun 9.8.1 and 9.8.3 (|x| <= 3.75).
float BesselGain(float v)
{
    const float x = 0.5f * v;
    const float t = x / 3.75f;
    const float t2 = t * t;
    const float i0 =
        1.0f + t2 * (3.5156229f +
                     t2 * (3.0899424f +
                           t2 * (1.2067492f + t2 * (0.2659732f + t2 * (0.0360768f + t2 * 0.0045813f)))));
    const float i1 =
        x * (0.5f +
             t2 * (0.87890594f +
                   t2 * (0.51498869f +
                         t2 * (0.15084934f + t2 * (0.02658733f + t2 * (0.00301532f + t2 * 0.00032411f))))));
    return std::exp(-x) * ((1.0f + v) * i0 + v * i1);
}

float Gain(float v)
{
    if (v < kBesselLimit) {
        return BesselGain(v);
    }
    return std::exp(0.50447f * std::log(v) + 0.09379f);
}

} // namespace

bool CNoiseSuppressor::Init(CQuvBase*, int frameLength, int overlap, float beta, float alphaNoise,
                            float alphaDd)
{
    Release();
    if (frameLength < 2 || overlap < 0 || 2 * overlap > frameLength || frameLength > (1 << 15)) {
        return false;
    }
    int order = 0;
    while ((1 << order) < frameLength) {
        ++order;
    }
    m_n = frameLength;
    m_length = 1 << order;
    m_bins = m_length / 2 + 1;
    m_m = overlap;
    m_beta = beta;
    m_alphaNoise = alphaNoise;
    m_alphaDd = alphaDd;
    const std::size_t k = m_bins;
    if (!m_posteriori.Alloc(k) || !m_amplitude.Alloc(k) || !m_priori.Alloc(k) || !m_noise.Alloc(k) ||
        !m_noisePrev.Alloc(k) || !m_magnitude.Alloc(k) || !m_spectrum.Alloc(m_length + 1) ||
        !m_history.Alloc(std::size_t(m_n) + m_m) || !m_output.Alloc(std::size_t(m_n) + m_m) ||
        !m_window.Alloc(std::size_t(2) * m_m + 1) || !m_work.Alloc(m_n) ||
        !m_fft.Init(order, m_n, kFftNoDiv, kFftDivInvByN)) {
        Release();
        return false;
    }
    for (std::size_t i = 0; i < k; ++i) {
        m_posteriori[i] = kInitialPower;
        m_amplitude[i] = kInitialPower;
        m_noise[i] = kInitialPower;
        m_noisePrev[i] = kInitialPower;
    }
    for (int i = 0; i < 2 * m_m; ++i) {
        m_window[i] = float((1.0 - std::cos(2.0 * std::numbers::pi * (i + 1) / (2 * m_m + 1))) / 2.0);
    }
    m_first = true;
    m_init = true;
    return true;
}

void CNoiseSuppressor::Release()
{
    m_posteriori.Free();
    m_amplitude.Free();
    m_priori.Free();
    m_noise.Free();
    m_noisePrev.Free();
    m_magnitude.Free();
    m_spectrum.Free();
    m_history.Free();
    m_output.Free();
    m_window.Free();
    m_work.Free();
    m_fft.Release();
    m_init = false;
}

void CNoiseSuppressor::SpectralGain(float* work, bool updateNoise)
{
    Complex32* spectrum = m_spectrum.data();
    m_fft.ForwardHalf(work, spectrum);
    for (int k = 0; k < m_bins; ++k) {
        float re = spectrum[k].real();
        if (std::fabs(re) < kFloor) {
            re = kFloor;
            spectrum[k].real(re);
        }
        const float im = spectrum[k].imag();
        m_magnitude[k] = std::sqrt(re * re + im * im);
    }
    for (int k = 0; k < m_bins; ++k) {
        const float r = m_magnitude[k];
        const float r2 = r * r;
        if (updateNoise) {
            m_noisePrev[k] = m_noise[k];
            m_noise[k] = m_alphaNoise * m_noise[k] + (1.0f - m_alphaNoise) * r2;
        }
        const float g = r2 / m_noise[k];
        const float gamma = g > 1.0f ? g : 1.0f;
        float xi;
        if (m_first) {
            xi = g > 0.0f ? g : 0.0f;
        } else {
            xi = m_alphaDd * m_amplitude[k] * m_amplitude[k] / m_noisePrev[k];
            if (gamma > 1.0f) {
                xi += (1.0f - m_alphaDd) * (gamma - 1.0f);
            }
        }
        const float v = xi / (xi + 1.0f) * gamma;
        float a = kGamma15 * std::sqrt(v) / gamma * Gain(v) * r;
        if (m_beta > 0.0f) {
            a = m_beta * r + (1.0f - m_beta) * a;
        }
        m_posteriori[k] = gamma;
        m_priori[k] = xi;
        m_amplitude[k] = a;
        // A at the bin's own phase: the bin scaled by A / R (R is never 0 after the floor).
        spectrum[k] *= a / r;
    }
    m_first = false;
    m_fft.InverseHalf(spectrum, work);
}

void CNoiseSuppressor::Process(float* frame, bool updateNoise)
{
    if (!m_init) {
        return;
    }
    const int n = m_n, m = m_m;
    float* history = m_history.data();
    float* out = m_output.data();
    float* work = m_work.data();
    const float* w = m_window.data();
    // 1
    std::memmove(history, history + n, sizeof(float) * m);
    std::memcpy(history + m, frame, sizeof(float) * n);
    std::memmove(out, out + n, sizeof(float) * m);
    std::memset(out + m, 0, sizeof(float) * n);
    // 2: the frame shifted back by M, faded in and out at its ends.
    std::memcpy(work, history, sizeof(float) * n);
    SpectralGain(work, updateNoise);
    for (int i = 0; i < m; ++i) {
        work[i] *= w[i];
        work[n - m + i] *= w[m + i];
    }
    for (int i = 0; i < n; ++i) {
        out[i] += work[i];
    }
    // 3: the frame itself; only its last 2M samples, under the whole window,
    // join the output (the first half now, the second half next frame).
    std::memcpy(work, history + m, sizeof(float) * n);
    SpectralGain(work, updateNoise);
    for (int i = 0; i < 2 * m; ++i) {
        out[n - m + i] += work[n - 2 * m + i] * w[i];
    }
    // 4
    for (int i = 0; i < n; ++i) {
        const float v = out[i];
        frame[i] = v > kClip ? kClip : (v < -kClip ? -kClip : v);
    }
}
