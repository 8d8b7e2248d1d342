#pragma once
// Correlation over n lags through an FFT of L = 2^ceil(log2 2n) points, long
// enough that the circular correlation equals the linear one for lags 0..n-1.
//   Auto:  out[lag] = sum over t of x[t] * x[t + lag]
//   Cross: out[lag] = sum over t of x[t] * y[t + lag]
// x and y hold n samples (zero beyond). Used by the comfort noise and, for
// delay estimation, by the jitter buffer. One thread per instance.
#include <cstdint>

#include "dsp/DspArray.h"
#include "dsp/IppFft.h"

class CIppFastCorrelation
{
public:
    CIppFastCorrelation() = default;
    CIppFastCorrelation(const CIppFastCorrelation&) = delete;
    CIppFastCorrelation& operator=(const CIppFastCorrelation&) = delete;
    ~CIppFastCorrelation() { Release(); }

    bool Init(int n);
    void Release();
    bool IsInit() const { return m_n > 0; }
    int Lags() const { return m_n; }
    int FftLength() const { return m_length; }

    void Auto(const float* x, float* out);
    void Auto(const int16_t* x, float* out); // samples divided by 32768
    // The first m (<= n) samples of x, zero beyond.
    void AutoPartial(const float* x, int m, float* out);
    void Cross(const float* x, const float* y, float* out);

private:
    int m_n = 0;
    int m_length = 0;
    int m_bins = 0;            // L/2 + 1
    CDspArray<Complex32> m_x;  // L
    CDspArray<Complex32> m_y;  // L + 1
    CDspArray<float> m_buffer; // L
    CIppFft m_fft;
};
