#pragma once
// FIR filter with float taps and a delay line of taps - 1 samples.
// Not used by the audio chain; kept with the other building blocks.
#include "dsp/DspArray.h"

class CIppFir
{
public:
    CIppFir() = default;
    CIppFir(const CIppFir&) = delete;
    CIppFir& operator=(const CIppFir&) = delete;
    ~CIppFir() { Release(); }

    // Delay line zeroed, or taken from delayLine (tapsCount - 1 values, the
    // newest sample first).
    bool Init(const float* taps, int tapsCount, const float* delayLine = nullptr);
    void Release();

    // Samples whose magnitude is below 1.0e-6 are first raised to 1.0e-6 with
    // their sign, so that the delay line never fills with denormals.
    void Filter(const float* in, float* out, int count);
    float FilterOne(float in);

    int TapsCount() const { return m_count; }
    void GetTaps(float* taps) const;
    void SetTaps(const float* taps);
    void GetDelayLine(float* delayLine) const;
    void SetDelayLine(const float* delayLine);
    void ClearDelayLine();

private:
    int m_count = 0;
    int m_pos = 0;              // index of the newest sample in m_history
    CDspArray<float> m_taps;    // count
    CDspArray<float> m_history; // count, a ring
};
