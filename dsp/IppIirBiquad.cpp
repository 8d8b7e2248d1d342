#include "dsp/IppIirBiquad.h"

#include <algorithm>
#include <cmath>

#include "dsp/SampleConvert.h"

namespace {

// Normalised (b0 b1 b2 a1 a2) of every section; false when an a0 is 0.
template <class T> bool LoadSections(const float* taps, int sections, T* coef)
{
    for (int s = 0; s < sections; ++s) {
        const float* t = taps + 6 * s;
        if (t[3] == 0.0f) {
            return false;
        }
        const T a0 = t[3];
        T* c = coef + 5 * s;
        c[0] = t[0] / a0;
        c[1] = t[1] / a0;
        c[2] = t[2] / a0;
        c[3] = t[4] / a0;
        c[4] = t[5] / a0;
    }
    return true;
}

// Transposed direct form II, one section.
template <class T> inline T Section(const T* c, T* s, T x)
{
    const T y = c[0] * x + s[0];
    s[0] = c[1] * x - c[3] * y + s[1];
    s[1] = c[2] * x - c[4] * y;
    return y;
}

} // namespace

bool CIppIirBiquad::Init(const float* taps, int sections)
{
    Release();
    if (!taps || sections < 1 || !m_coef.Alloc(5 * sections) || !m_state.Alloc(2 * sections) ||
        !LoadSections(taps, sections, m_coef.data())) {
        Release();
        return false;
    }
    m_sections = sections;
    return true;
}

void CIppIirBiquad::Release()
{
    m_coef.Free();
    m_state.Free();
    m_sections = 0;
}

bool CIppIirBiquad::SetTaps(const float* taps)
{
    return IsInit() && LoadSections(taps, m_sections, m_coef.data());
}

void CIppIirBiquad::SetDelayLine(const float* delayLine)
{
    for (int i = 0; i < 2 * m_sections; ++i) {
        m_state[i] = delayLine ? delayLine[i] : 0.0f;
    }
}

void CIppIirBiquad::GetDelayLine(float* delayLine) const
{
    for (int i = 0; i < 2 * m_sections; ++i) {
        delayLine[i] = m_state[i];
    }
}

void CIppIirBiquad::ClearDelayLine()
{
    m_state.Zero();
}

float CIppIirBiquad::FilterOne(float in)
{
    float y = in;
    for (int s = 0; s < m_sections; ++s) {
        y = Section(m_coef.data() + 5 * s, m_state.data() + 2 * s, y);
    }
    return y;
}

void CIppIirBiquad::Filter(float* samples, int count)
{
    // Section by section over the block: each section's state stays in registers.
    for (int s = 0; s < m_sections; ++s) {
        const float* c = m_coef.data() + 5 * s;
        float st[2] = {m_state[2 * s], m_state[2 * s + 1]};
        for (int i = 0; i < count; ++i) {
            samples[i] = Section(c, st, samples[i]);
        }
        m_state[2 * s] = st[0];
        m_state[2 * s + 1] = st[1];
    }
}

bool CIppIirBiquad16::Init(const float* taps, int sections)
{
    Release();
    // Two values per section, and two more for the direct form's input history.
    if (!taps || sections < 1 || !m_coef.Alloc(5 * sections) || !m_state.Alloc(2 * sections + 2) ||
        !LoadSections(taps, sections, m_coef.data())) {
        Release();
        return false;
    }
    m_sections = sections;
    const double* c = m_coef.data();
    m_symmetric = sections == 5 && c[20] == c[21] && c[22] == 0.0 && c[24] == 0.0;
    for (int k = 0; k < 4 && m_symmetric; ++k) {
        m_symmetric = c[5 * k] == c[5 * k + 2];
    }
    return true;
}

void CIppIirBiquad16::Release()
{
    m_coef.Free();
    m_state.Free();
    m_sections = 0;
}

void CIppIirBiquad16::ClearDelayLine()
{
    m_state.Zero();
}

double CIppIirBiquad16::DelayLinePeak() const
{
    double peak = 0.0;
    for (std::size_t i = 0; i < m_state.size(); ++i) {
        peak = std::max(peak, std::fabs(m_state.data()[i]));
    }
    return peak;
}

namespace {

// The anti-aliasing designs' case, five sections, in direct form I with
// coefficients and histories in registers. The recursion of a section then
// waits on one multiply and one subtraction per sample (the transposed form
// needs an addition more, and a general loop a store and a load), and the five
// sections overlap from sample to sample.
void FilterFiveSections(const double* c, double* h, int16_t* samples, int count)
{
    // h: x[n-1], x[n-2], then y[n-1], y[n-2] of each section.
    double x1 = h[0], x2 = h[1];
    double a1 = h[2], a2 = h[3], b1 = h[4], b2 = h[5], d1 = h[6], d2 = h[7], e1 = h[8], e2 = h[9], f1 = h[10],
           f2 = h[11];
#define BRIVORA_SECTION(k, in, in1, in2, out1, out2)                                                         \
    const double early##k = c[5 * k + 1] * in1 + c[5 * k + 2] * in2 - c[5 * k + 4] * out2;                   \
    const double y##k = (early##k + c[5 * k] * in) - c[5 * k + 3] * out1;                                    \
    out2 = out1;                                                                                             \
    out1 = y##k;
    for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        // Histories of a section's input are those of the section before.
        const double p1 = x1, p2 = x2;
        x2 = x1;
        x1 = x;
        const double q1 = a1, q2 = a2;
        BRIVORA_SECTION(0, x, p1, p2, a1, a2)
        const double r1 = b1, r2 = b2;
        BRIVORA_SECTION(1, y0, q1, q2, b1, b2)
        const double t1 = d1, t2 = d2;
        BRIVORA_SECTION(2, y1, r1, r2, d1, d2)
        const double w1 = e1, w2 = e2;
        BRIVORA_SECTION(3, y2, t1, t2, e1, e2)
        BRIVORA_SECTION(4, y3, w1, w2, f1, f2)
        samples[i] = RoundToInt16(y4);
    }
#undef BRIVORA_SECTION
    h[0] = x1, h[1] = x2, h[2] = a1, h[3] = a2, h[4] = b1, h[5] = b2;
    h[6] = d1, h[7] = d2, h[8] = e1, h[9] = e2, h[10] = f1, h[11] = f2;
}

// The same for the elliptic designs' shape: four biquads whose zeros lie on
// the unit circle (b0 = b2) and a first-order section with b0 = b1, which
// saves a fifth of the arithmetic.
void FilterFiveSymmetric(const double* c, double* h, int16_t* samples, int count)
{
    double x1 = h[0], x2 = h[1];
    double a1 = h[2], a2 = h[3], b1 = h[4], b2 = h[5], d1 = h[6], d2 = h[7], e1 = h[8], e2 = h[9], f1 = h[10],
           f2 = h[11];
#define BRIVORA_SECTION(k, in, in1, in2, out1, out2)                                                         \
    const double early##k = c[5 * k + 1] * in1 - c[5 * k + 4] * out2;                                        \
    const double y##k = (early##k + c[5 * k] * (in + in2)) - c[5 * k + 3] * out1;                            \
    out2 = out1;                                                                                             \
    out1 = y##k;
    const double g0 = c[20], g1 = c[23];
    for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        const double p1 = x1, p2 = x2;
        x2 = x1;
        x1 = x;
        const double q1 = a1, q2 = a2;
        BRIVORA_SECTION(0, x, p1, p2, a1, a2)
        const double r1 = b1, r2 = b2;
        BRIVORA_SECTION(1, y0, q1, q2, b1, b2)
        const double t1 = d1, t2 = d2;
        BRIVORA_SECTION(2, y1, r1, r2, d1, d2)
        const double w1 = e1;
        BRIVORA_SECTION(3, y2, t1, t2, e1, e2)
        const double y4 = g0 * (y3 + w1) - g1 * f1;
        f2 = f1;
        f1 = y4;
        samples[i] = RoundToInt16(y4);
    }
#undef BRIVORA_SECTION
    h[0] = x1, h[1] = x2, h[2] = a1, h[3] = a2, h[4] = b1, h[5] = b2;
    h[6] = d1, h[7] = d2, h[8] = e1, h[9] = e2, h[10] = f1, h[11] = f2;
}

} // namespace

void CIppIirBiquad16::Filter(int16_t* samples, int count)
{
    if (m_sections == 0) {
        return;
    }
    if (m_sections == 5) {
        (m_symmetric ? FilterFiveSymmetric : FilterFiveSections)(m_coef.data(), m_state.data(), samples,
                                                                 count);
        return;
    }
    const double* coef = m_coef.data();
    double* state = m_state.data();
    for (int i = 0; i < count; ++i) {
        double y = samples[i];
        for (int s = 0; s < m_sections; ++s) {
            y = Section(coef + 5 * s, state + 2 * s, y);
        }
        samples[i] = RoundToInt16(y);
    }
}
