#include "dsp/IppIirBiquad.h"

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
    if (!taps || sections < 1 || !m_coef.Alloc(5 * sections) || !m_state.Alloc(2 * sections) ||
        !LoadSections(taps, sections, m_coef.data())) {
        Release();
        return false;
    }
    m_sections = sections;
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

void CIppIirBiquad16::Filter(int16_t* samples, int count)
{
    if (m_sections == 0) {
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
