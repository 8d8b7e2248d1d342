/*
 * Runs recursive filters on blocks of samples in place. Init divides the taps by a0 and stores
 * them beside a state of one value per order; each filter call then advances that state, so
 * consecutive blocks join without a seam. Both classes share the templates here, CIppIir working
 * in float and CIppIir16 in double with rounding at the output.
 */
#include "dsp/IppIir.h"

#include "dsp/SampleConvert.h"

namespace {

// Room for b0..bk, a0..ak and the delay line; false when a0 is 0.
template <class T>
bool AllocFilter(const float* taps, int order, CDspArray<T>& b, CDspArray<T>& a, CDspArray<T>& state)
{
    // The tests run left to right, so null taps or an order below 1 are rejected before a0 is
    // read.
    return taps && order >= 1 && taps[order + 1] != 0.0f && b.Alloc(order + 1) && a.Alloc(order + 1) &&
           state.Alloc(order);
}

// The taps divided by a0, in the filter's own precision.
template <class T> void NormaliseTaps(const float* taps, int order, T* b, T* a)
{
    const T a0 = taps[order + 1];
    for (int k = 0; k <= order; ++k) {
        b[k] = taps[k] / a0;
        a[k] = taps[order + 1 + k] / a0;
    }
}

// One sample through the transposed direct form.
template <class T> T DirectFormStep(const T* b, const T* a, T* s, int order, T x)
{
    const T y = b[0] * x + s[0];
    // Ascending k matters: each s[k] is read before the next pass overwrites it. For order 2, s[0]
    // = s[1] + b1 * x - a1 * y, then s[1] = b2 * x - a2 * y.
    for (int k = 1; k < order; ++k) {
        s[k - 1] = s[k] + b[k] * x - a[k] * y;
    }
    s[order - 1] = b[order] * x - a[order] * y;
    return y;
}

} // namespace

bool CIppIir::Init(const float* taps, int order)
{
    Release();
    if (!AllocFilter(taps, order, m_b, m_a, m_state)) {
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

// A zero a0 is refused with the old taps left in place. The delay line is kept either way, so taps
// can change in mid-stream.
bool CIppIir::SetTaps(const float* taps)
{
    if (!IsInit() || taps[m_order + 1] == 0.0f) {
        return false;
    }
    NormaliseTaps(taps, m_order, m_b.data(), m_a.data());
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
    return DirectFormStep(m_b.data(), m_a.data(), m_state.data(), m_order, in);
}

void CIppIir::Filter(float* samples, int count)
{
    if (!IsInit()) {
        return;
    }
    if (m_order == 1) {
        // The DC filter's case, kept out of the general loop.
        const float b0 = m_b[0], b1 = m_b[1], a1 = m_a[1];
        // With taps 1, -1, 1, -0.9 and a zero state, a constant input of 1 gives 1, 0.9, 0.81,
        // decaying towards 0.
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
    if (!AllocFilter(taps, order, m_b, m_a, m_state)) {
        Release();
        return false;
    }
    m_order = order;
    NormaliseTaps(taps, order, m_b.data(), m_a.data());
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
    for (int i = 0; i < count; ++i) {
        // The recursion feeds back the unrounded y, so neither rounding nor saturation of the
        // output enters the state: a y of 40000 is stored as 32767 but recirculates as 40000.
        const double y = DirectFormStep(m_b.data(), m_a.data(), m_state.data(), m_order, double(samples[i]));
        samples[i] = RoundToInt16(y);
    }
}

void CIppIir16::GetDelayLine(float* delayLine) const
{
    for (int k = 0; k < m_order; ++k) {
        // Narrowing to float means the values read here can differ slightly from the state the
        // filter goes on using.
        delayLine[k] = static_cast<float>(m_state[k]);
    }
}
