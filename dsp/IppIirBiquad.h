#pragma once
// Cascades of second-order sections. Taps: six per section, (b0, b1, b2, a0,
// a1, a2), each section normalised by its a0; a first-order section has
// b2 = a2 = 0. CIppIirBiquad works on float data, CIppIirBiquad16 with float
// taps on 16-bit data (state kept in double, so that a narrow low-pass at a
// high rate keeps its stop band). The delay line holds two values per section.
#include <cstdint>

#include "dsp/DspArray.h"

class CIppIirBiquad
{
public:
    CIppIirBiquad() = default;
    CIppIirBiquad(const CIppIirBiquad&) = delete;
    CIppIirBiquad& operator=(const CIppIirBiquad&) = delete;
    ~CIppIirBiquad() { Release(); }

    bool Init(const float* taps, int sections);
    void Release();
    bool IsInit() const { return m_sections > 0; }

    bool SetTaps(const float* taps);
    void SetDelayLine(const float* delayLine);
    void GetDelayLine(float* delayLine) const;
    void ClearDelayLine();

    void Filter(float* samples, int count);
    float FilterOne(float in);

private:
    int m_sections = 0;
    CDspArray<float> m_coef;  // 5 per section: b0 b1 b2 a1 a2
    CDspArray<float> m_state; // 2 per section
};

class CIppIirBiquad16
{
public:
    CIppIirBiquad16() = default;
    CIppIirBiquad16(const CIppIirBiquad16&) = delete;
    CIppIirBiquad16& operator=(const CIppIirBiquad16&) = delete;
    ~CIppIirBiquad16() { Release(); }

    bool Init(const float* taps, int sections);
    void Release();
    bool IsInit() const { return m_sections > 0; }
    void ClearDelayLine();
    // Largest magnitude held in the delay line (how far ringing has died down).
    double DelayLinePeak() const;

    // In place, no scaling: results rounded to nearest and saturated.
    void Filter(int16_t* samples, int count);

private:
    int m_sections = 0;
    bool m_symmetric = false;  // five sections of the elliptic designs' shape
    CDspArray<double> m_coef;  // 5 per section
    CDspArray<double> m_state; // 2 per section (and 2 for five sections)
};
