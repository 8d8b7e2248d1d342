#include "dsp/PercentileWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool CPercentileWindow::Init(int n, float q, float defaultValue)
{
    Release();
    if (n < 1 || !(q > 0.0f && q <= 1.0f) || !m_values.Alloc(2 * std::size_t(n)) ||
        !m_sorted.Alloc(std::size_t(n) + 2)) {
        Release();
        return false;
    }
    m_n = n;
    m_q = q;
    m_default = defaultValue;
    Reset();
    return true;
}

void CPercentileWindow::Release()
{
    m_values.Free();
    m_sorted.Free();
    m_n = 0;
    m_start = 0;
    m_count = 0;
}

void CPercentileWindow::Reset()
{
    if (m_n == 0) {
        return;
    }
    std::fill(m_values.data(), m_values.data() + 2 * m_n, m_default);
    m_sorted.Zero();
    std::fill(m_sorted.data() + 1, m_sorted.data() + 1 + m_n, m_default);
    m_start = m_n;
    m_count = 0;
    m_sum = double(m_default) * m_n;
    m_squares = double(m_default) * m_default * m_n;
    m_sinceResum = 0;
}

void CPercentileWindow::Push(float x)
{
    if (m_n == 0) {
        return;
    }
    // The sorted copy trades the value that leaves for the new one, so a
    // read-out needs no sort (the jitter buffer reads after every arrival).
    float* s = m_sorted.data() + 1;
    const float leaving = m_values[m_start + m_n - 1];
    // The last of equal values leaves and the new one goes in past its
    // equals: a window of many equal values moves nothing.
    float* out = std::upper_bound(s, s + m_n, leaving);
    if (out == s || *--out != leaving) {
        out = std::find(s, s + m_n, leaving); // only for a value that compares unequal to itself
    }
    float* in = std::upper_bound(s, s + m_n, x);
    if (in <= out) {
        std::memmove(in + 1, in, sizeof(float) * std::size_t(out - in));
        *in = x;
    } else {
        std::memmove(out, out + 1, sizeof(float) * std::size_t(in - out - 1));
        in[-1] = x;
    }
    if (m_start == 0) {
        // Slide the newest n - 1 values back to the top half.
        std::memmove(m_values.data() + m_n + 1, m_values.data(), sizeof(float) * (m_n - 1));
        m_start = m_n + 1;
    }
    --m_start;
    m_values[m_start] = x;
    if (m_count < m_n) {
        ++m_count;
    }
    if (++m_sinceResum >= m_n) {
        m_sinceResum = 0;
        m_sum = m_squares = 0.0;
        for (int i = 0; i < m_n; ++i) {
            const double v = m_values[m_start + i];
            m_sum += v;
            m_squares += v * v;
        }
    } else {
        m_sum += double(x) - double(leaving);
        m_squares += double(x) * x - double(leaving) * leaving;
    }
}

float CPercentileWindow::Percentile()
{
    if (m_n == 0) {
        return m_default;
    }
    // Sample standard deviation (n - 1), 0 for a single value.
    const double spread = std::max(0.0, m_squares - m_sum * m_sum / m_n);
    const float sigma = m_n > 1 ? float(std::sqrt(spread / (m_n - 1))) : 0.0f;

    float* s = m_sorted.data();
    s[0] = std::max(s[1] - 2.0f * sigma, 0.0f);
    s[m_n + 1] = s[m_n] + 2.0f * sigma;

    const float p = float(m_n + 1) * (1.0f - m_q);
    int i = int(p);
    if (i > m_n) {
        i = m_n; // p rounded up to n + 1: stay inside the widened window
    }
    return s[i] + (s[i + 1] - s[i]) * (p - float(i));
}
