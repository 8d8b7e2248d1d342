#include "dsp/DcFilter.h"

namespace {

// x4 steps of y[n] = d[n] + p y[n-1], d[n] = x[n] - x[n-1]: the four outputs
// of a step depend on the step before only through its last one.
template <class Load, class Store>
void Run(int length, const float* p, float& lastIn, float& lastOut, Load load, Store store)
{
    float x1 = lastIn, y = lastOut;
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        const float a = load(i), b = load(i + 1), c = load(i + 2), e = load(i + 3);
        const float d0 = a - x1, d1 = b - a, d2 = c - b, d3 = e - c;
        const float e1 = d1 + p[1] * d0;
        const float e2 = d2 + p[1] * e1;
        const float e3 = d3 + p[1] * e2;
        store(i, d0 + p[1] * y);
        store(i + 1, e1 + p[2] * y);
        store(i + 2, e2 + p[3] * y);
        y = e3 + p[4] * y;
        store(i + 3, y);
        x1 = e;
    }
    for (; i < length; ++i) {
        const float v = load(i);
        y = (v - x1) + p[1] * y;
        store(i, y);
        x1 = v;
    }
    lastIn = x1;
    lastOut = y;
}

} // namespace

bool CDcFilter::Init(int rate, int frameLength)
{
    Release();
    if (rate <= 0 || frameLength < 1 || !m_buffer.Alloc(size_t(frameLength))) {
        return false;
    }
    m_pole = 1.0f - 190.0f / float(rate);
    m_powers[0] = 1.0f;
    for (int k = 1; k <= 4; ++k) {
        m_powers[k] = m_powers[k - 1] * m_pole;
    }
    m_n = frameLength;
    return true;
}

void CDcFilter::Release()
{
    m_n = 0;
    m_lastIn = m_lastOut = 0.0f;
    m_buffer.Free();
}

void CDcFilter::Process(float* frame, int length)
{
    if (!IsInit() || length <= 0) {
        return;
    }
    Run(
        length, m_powers, m_lastIn, m_lastOut, [frame](int i) { return frame[i]; },
        [frame](int i, float v) { frame[i] = v; });
}

void CDcFilter::Process(int16_t* frame, int length)
{
    if (!IsInit() || length <= 0 || length > m_n) {
        return;
    }
    // Scaled as the float frames are (the state is the same either way), in
    // three passes: the conversions in vector registers, the recursion alone.
    float* b = m_buffer.data();
    for (int i = 0; i < length; ++i) {
        b[i] = float(frame[i]) * (1.0f / 32768.0f);
    }
    Process(b, length);
    // Rounded to nearest and saturated.
    for (int i = 0; i < length; ++i) {
        const float s = b[i] * 32768.0f;
        const float c = s > 32767.0f ? 32767.0f : (s < -32768.0f ? -32768.0f : s);
        frame[i] = int16_t(int(c + 32768.5f) - 32768);
    }
}
