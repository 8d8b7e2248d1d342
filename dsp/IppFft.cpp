/*
 * Wraps three kissfft plans, a real forward, a real inverse and a complex inverse, behind a fixed
 * length and scaling. Init leads to InitLength, which builds the plans and work arrays; the
 * transforms return at once until that has succeeded. Forward calls fill m_timeIn and go through
 * RealForward, while inverse calls collect kissfft's output in a member array before scaling the
 * first m_used values into the caller's.
 */
#include "dsp/IppFft.h"

#include <cmath>
#include <cstring>

#include <kissfft/kiss_fft.h>
#include <kissfft/kiss_fftr.h>

// The casts between the two complex types below rely on both being a pair of floats, real part
// first.
static_assert(sizeof(kiss_fft_cpx) == sizeof(Complex32), "kissfft's complex must match std::complex<float>");

bool CIppFft::Init(int order, int n, int realFlags, int complexFlags)
{
    if (order < 1 || order > 16) {
        Release();
        return false;
    }
    return InitLength(1 << order, n, realFlags, complexFlags);
}

bool CIppFft::InitLength(int length, int n, int realFlags, int complexFlags)
{
    // Releasing before the checks means that a rejected call also leaves the instance
    // uninitialised, rather than with its former setup.
    Release();
    if (length < 2 || length > (1 << 16) || length % 2 != 0) {
        return false;
    }
    if (n < 1 || n > length || realFlags < 0 || realFlags > 3 || complexFlags < 0 || complexFlags > 3) {
        return false;
    }
    m_real = kiss_fftr_alloc(length, 0, nullptr, nullptr);
    m_realInv = kiss_fftr_alloc(length, 1, nullptr, nullptr);
    m_complexInv = kiss_fft_alloc(length, 1, nullptr, nullptr);
    if (!m_real || !m_realInv || !m_complexInv || !m_timeIn.Alloc(length) || !m_timeOut.Alloc(length + 2) ||
        !m_work.Alloc(length) || !m_workOut.Alloc(length)) {
        Release();
        return false;
    }
    m_order = 0;
    // A length of 640 ends the loop at order 10, and since 1024 differs from 640 the order becomes
    // 0.
    while ((1 << m_order) < length) {
        ++m_order;
    }
    if ((1 << m_order) != length) {
        m_order = 0;
    }
    // A nonzero length is what IsInit tests, so it is set only once every allocation has
    // succeeded.
    m_length = length;
    m_used = n;
    m_realFlags = realFlags;
    m_complexFlags = complexFlags;
    return true;
}

void CIppFft::Release()
{
    if (m_real) {
        kiss_fftr_free(m_real);
    }
    if (m_realInv) {
        kiss_fftr_free(m_realInv);
    }
    if (m_complexInv) {
        kiss_fft_free(m_complexInv);
    }
    m_real = m_realInv = nullptr;
    m_complexInv = nullptr;
    m_timeIn.Free();
    m_timeOut.Free();
    m_work.Free();
    m_workOut.Free();
    m_order = m_length = m_used = 0;
}

// kissfft scales neither direction, so a forward and inverse pair multiplies by L unless the flags
// divide it out. With kFftDivBySqrtN and L = 256 each direction gets 1/16.
float CIppFft::ForwardScale() const
{
    switch (m_realFlags) {
    case kFftDivFwdByN:
        return 1.0f / float(m_length);
    case kFftDivBySqrtN:
        return 1.0f / std::sqrt(float(m_length));
    default:
        return 1.0f;
    }
}

float CIppFft::InverseScale(int flags) const
{
    switch (flags) {
    case kFftDivInvByN:
        return 1.0f / float(m_length);
    case kFftDivBySqrtN:
        return 1.0f / std::sqrt(float(m_length));
    default:
        return 1.0f;
    }
}

void CIppFft::RealForward(Complex32* half)
{
    kiss_fftr(m_real, m_timeIn.data(), reinterpret_cast<kiss_fft_cpx*>(half));
    const float scale = ForwardScale();
    if (scale != 1.0f) {
        for (int i = 0; i <= m_length / 2; ++i) {
            half[i] *= scale;
        }
    }
}

void CIppFft::Forward16(const int16_t* samples, Complex32* spectrum)
{
    if (!IsInit()) {
        return;
    }
    float* in = m_timeIn.data();
    for (int i = 0; i < m_used; ++i) {
        in[i] = float(samples[i]) * (1.0f / 32768.0f);
    }
    std::memset(in + m_used, 0, sizeof(float) * (m_length - m_used));
    RealForward(spectrum);
    // Bins above L/2 mirror the lower ones: for L = 8, bins 5, 6 and 7 are the conjugates of 3, 2
    // and 1. The caller's array therefore needs room for L values.
    for (int i = m_length / 2 + 1; i < m_length; ++i) {
        spectrum[i] = std::conj(spectrum[m_length - i]);
    }
}

void CIppFft::Forward(const float* samples, Complex32* spectrum)
{
    if (!IsInit()) {
        return;
    }
    std::memcpy(m_timeIn.data(), samples, sizeof(float) * m_used);
    std::memset(m_timeIn.data() + m_used, 0, sizeof(float) * (m_length - m_used));
    RealForward(spectrum);
    for (int i = m_length / 2 + 1; i < m_length; ++i) {
        spectrum[i] = std::conj(spectrum[m_length - i]);
    }
}

void CIppFft::ForwardHalf(const float* samples, Complex32* half)
{
    if (!IsInit()) {
        return;
    }
    std::memcpy(m_timeIn.data(), samples, sizeof(float) * m_used);
    std::memset(m_timeIn.data() + m_used, 0, sizeof(float) * (m_length - m_used));
    RealForward(half);
}

void CIppFft::Inverse(const Complex32* spectrum, float* samples)
{
    if (!IsInit()) {
        return;
    }
    kiss_fft(m_complexInv, reinterpret_cast<const kiss_fft_cpx*>(spectrum),
             reinterpret_cast<kiss_fft_cpx*>(m_workOut.data()));
    const float scale = InverseScale(m_complexFlags);
    for (int i = 0; i < m_used; ++i) {
        // Dropping the imaginary parts loses nothing but rounding noise when the spectrum is
        // conjugate-symmetric.
        samples[i] = m_workOut[i].real() * scale;
    }
}

void CIppFft::InverseHalf(const Complex32* half, float* samples)
{
    if (!IsInit()) {
        return;
    }
    // kissfft's real inverse reads the imaginary parts of the end bins; they
    // are zero for a real signal and must not leak in.
    Complex32* work = m_work.data();
    // The copy lets the end bins be cleared without touching the caller's spectrum.
    std::memcpy(work, half, sizeof(Complex32) * (m_length / 2 + 1));
    work[0].imag(0.0f);
    work[m_length / 2].imag(0.0f);
    kiss_fftri(m_realInv, reinterpret_cast<const kiss_fft_cpx*>(work), m_timeOut.data());
    const float scale = InverseScale(m_complexFlags);
    for (int i = 0; i < m_used; ++i) {
        samples[i] = m_timeOut[i] * scale;
    }
}
