#pragma once
// Sliding window of the last n values (newest first) with a quantile read-out
// that widens the sorted window by two standard deviations at both ends and
// interpolates between neighbours; a read-out costs no pass over the window. The jitter buffer reads its
// delay target from it. Until n values have been pushed the default value fills the rest of the window and
// takes part in the read-out. One thread per instance.
#include "dsp/DspArray.h"

class CPercentileWindow
{
public:
    static constexpr float kDefaultValue = 20000.0f;

    CPercentileWindow() = default;
    CPercentileWindow(const CPercentileWindow&) = delete;
    CPercentileWindow& operator=(const CPercentileWindow&) = delete;
    ~CPercentileWindow() { Release(); }

    // n >= 1; 0 < q <= 1 is the share of the window above the read-out
    // (q = 0.005 reads the 99.5th percentile).
    bool Init(int n, float q, float defaultValue = kDefaultValue);
    void Release();
    void Reset();

    void Push(float x);
    float Percentile();

    int Length() const { return m_n; }
    int Count() const { return m_count; }
    // Window value i, 0 the newest.
    float At(int i) const { return m_values[m_start + i]; }

private:
    int m_n = 0;
    float m_q = 0.0f;
    float m_default = kDefaultValue;
    int m_start = 0;
    int m_count = 0;
    // The window's sum and sum of squares, kept as values come and go (and
    // summed afresh every n values, so rounding cannot build up).
    double m_sum = 0.0;
    double m_squares = 0.0;
    int m_sinceResum = 0;
    CDspArray<float> m_values; // 2n; the window is [start, start + n)
    CDspArray<float> m_sorted; // n + 2
};
