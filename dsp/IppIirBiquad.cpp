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

// The elliptic designs' shape: four biquads whose zeros lie on the unit circle
// (b0 = b2) and a first-order section with b0 = b1, which saves a fifth of the
// arithmetic. The sections are skewed: in one step section k works on sample
// i - k, taking what section k - 1 gave in the step before, so the five
// updates of a step are independent and run side by side instead of each
// waiting on the one before (about 1.3 times as fast). Each section does the
// same arithmetic in the same order on the same samples as one sample at a
// time through all five would, so the output is the same to the bit.
class CSkewedFive
{
public:
    CSkewedFive(const double* c, double* h) : m_c(c), m_h(h)
    {
        m_u1[0] = h[0], m_u2[0] = h[1];
        for (int k = 0; k < 4; ++k) {
            m_o1[k] = h[2 + 2 * k], m_o2[k] = h[3 + 2 * k];
            m_u1[k + 1] = m_o1[k], m_u2[k + 1] = m_o2[k];
        }
        m_o1[4] = h[10], m_o2[4] = h[11];
    }
    ~CSkewedFive()
    {
        // Drained: each section's inputs are the outputs of the one before.
        m_h[0] = m_u1[0], m_h[1] = m_u2[0];
        for (int k = 0; k < 5; ++k) {
            m_h[2 + 2 * k] = m_o1[k], m_h[3 + 2 * k] = m_o2[k];
        }
    }
    CSkewedFive(const CSkewedFive&) = delete;
    CSkewedFive& operator=(const CSkewedFive&) = delete;

    void Run(int16_t* samples, int count)
    {
        const int total = count + 4;
        int i = 0;
        for (; i < total && i < 4; ++i) {
            Partial(samples, count, i);
        }
        if (i < count) {
            i = Steady(samples, i, count);
        }
        for (; i < total; ++i) {
            Partial(samples, count, i);
        }
    }

private:
    // The steady part, with every value in a local so that it stays in a register.
    int Steady(int16_t* samples, int i, int count)
    {
        const double* c = m_c;
        double u10 = m_u1[0], u20 = m_u2[0], u11 = m_u1[1], u21 = m_u2[1], u12 = m_u1[2], u22 = m_u2[2];
        double u13 = m_u1[3], u23 = m_u2[3], u14 = m_u1[4];
        double o10 = m_o1[0], o20 = m_o2[0], o11 = m_o1[1], o21 = m_o2[1], o12 = m_o1[2], o22 = m_o2[2];
        double o13 = m_o1[3], o23 = m_o2[3], o14 = m_o1[4], o24 = m_o2[4];
        double p0 = m_p[0], p1 = m_p[1], p2 = m_p[2], p3 = m_p[3];
#define BRIVORA_SKEWED(k, in, u1, u2, o1, o2, y)                                                             \
    const double early##k = c[5 * k + 1] * u1 - c[5 * k + 4] * o2;                                           \
    const double y = (early##k + c[5 * k] * (in + u2)) - c[5 * k + 3] * o1;                                  \
    u2 = u1, u1 = in, o2 = o1, o1 = y;
        for (; i < count; ++i) {
            const double in0 = samples[i];
            BRIVORA_SKEWED(0, in0, u10, u20, o10, o20, y0)
            BRIVORA_SKEWED(1, p0, u11, u21, o11, o21, y1)
            BRIVORA_SKEWED(2, p1, u12, u22, o12, o22, y2)
            BRIVORA_SKEWED(3, p2, u13, u23, o13, o23, y3)
            const double y4 = c[20] * (p3 + u14) - c[23] * o14;
            u14 = p3, o24 = o14, o14 = y4;
            p0 = y0, p1 = y1, p2 = y2, p3 = y3;
            samples[i - 4] = RoundToInt16(y4);
        }
#undef BRIVORA_SKEWED
        m_u1[0] = u10, m_u2[0] = u20, m_u1[1] = u11, m_u2[1] = u21, m_u1[2] = u12, m_u2[2] = u22;
        m_u1[3] = u13, m_u2[3] = u23, m_u1[4] = u14, m_u2[4] = 0.0;
        m_o1[0] = o10, m_o2[0] = o20, m_o1[1] = o11, m_o2[1] = o21, m_o1[2] = o12, m_o2[2] = o22;
        m_o1[3] = o13, m_o2[3] = o23, m_o1[4] = o14, m_o2[4] = o24;
        m_p[0] = p0, m_p[1] = p1, m_p[2] = p2, m_p[3] = p3;
        return i;
    }

    template <int k> double Step(double in)
    {
        double y;
        if constexpr (k < 4) {
            const double early = m_c[5 * k + 1] * m_u1[k] - m_c[5 * k + 4] * m_o2[k];
            y = (early + m_c[5 * k] * (in + m_u2[k])) - m_c[5 * k + 3] * m_o1[k];
        } else {
            y = m_c[20] * (in + m_u1[4]) - m_c[23] * m_o1[4];
        }
        m_u2[k] = m_u1[k], m_u1[k] = in;
        m_o2[k] = m_o1[k], m_o1[k] = y;
        return y;
    }
    // A step at either end of the block, where some sections have no sample.
    void Partial(int16_t* samples, int count, int i)
    {
        double next[4] = {m_p[0], m_p[1], m_p[2], m_p[3]};
        const auto active = [&](int k) { return i - k >= 0 && i - k < count; };
        if (active(0)) {
            next[0] = Step<0>(samples[i]);
        }
        if (active(1)) {
            next[1] = Step<1>(m_p[0]);
        }
        if (active(2)) {
            next[2] = Step<2>(m_p[1]);
        }
        if (active(3)) {
            next[3] = Step<3>(m_p[2]);
        }
        if (active(4)) {
            samples[i - 4] = RoundToInt16(Step<4>(m_p[3]));
        }
        m_p[0] = next[0], m_p[1] = next[1], m_p[2] = next[2], m_p[3] = next[3];
    }

    const double* m_c;
    double* m_h;
    double m_u1[5], m_u2[5], m_o1[5], m_o2[5];
    double m_p[4] = {0, 0, 0, 0}; // what sections 0..3 gave in the last step
};

} // namespace

void CIppIirBiquad16::Filter(int16_t* samples, int count)
{
    if (m_sections == 0) {
        return;
    }
    if (m_sections == 5) {
        if (m_symmetric) {
            CSkewedFive(m_coef.data(), m_state.data()).Run(samples, count);
        } else {
            FilterFiveSections(m_coef.data(), m_state.data(), samples, count);
        }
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
