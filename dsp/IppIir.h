#pragma once
// Direct-form IIR filters of order k with taps b0..bk, a0..ak (normalised by a0
// at Init): CIppIir on float data, CIppIir16 with float taps on 16-bit data.
// The state is the transposed direct form's delay line of k values, carried
// from block to block. One thread per instance.
#include <cstdint>

#include "dsp/DspArray.h"

class CIppIir
{
public:
    CIppIir() = default;
    CIppIir(const CIppIir&) = delete;
    CIppIir& operator=(const CIppIir&) = delete;
    ~CIppIir() { Release(); }

    // taps: b0..bk followed by a0..ak (2k + 2 values); a0 must not be 0.
    bool Init(const float* taps, int order);
    void Release();
    bool IsInit() const { return m_order > 0; }
    int Order() const { return m_order; }

    bool SetTaps(const float* taps);
    void SetDelayLine(const float* delayLine);
    void GetDelayLine(float* delayLine) const;
    void ClearDelayLine();

    void Filter(float* samples, int count);
    float FilterOne(float in);

private:
    int m_order = 0;
    CDspArray<float> m_b;     // order + 1, divided by a0
    CDspArray<float> m_a;     // order + 1, divided by a0
    CDspArray<float> m_state; // order
};

class CIppIir16
{
public:
    CIppIir16() = default;
    CIppIir16(const CIppIir16&) = delete;
    CIppIir16& operator=(const CIppIir16&) = delete;
    ~CIppIir16() { Release(); }

    bool Init(const float* taps, int order);
    void Release();
    // In place, no scaling: results rounded to nearest and saturated.
    void Filter(int16_t* samples, int count);
    void GetDelayLine(float* delayLine) const;

private:
    int m_order = 0;
    CDspArray<double> m_b;
    CDspArray<double> m_a;
    CDspArray<double> m_state;
};
