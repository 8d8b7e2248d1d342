#pragma once
// The anti-aliasing low-pass filter for a (source rate, target rate) pair, one
// of the fixed elliptic designs, on 16-bit samples in place. Used by the
// resamplers of the capture and speaker paths; one thread per instance.
#include <cstdint>

#include "dsp/IppIirBiquad.h"

class CQuvBase;

class CAudioPassFilter
{
public:
    bool Init(CQuvBase* transport, int sourceRate, int targetRate);
    void Release();
    bool IsInit() const { return m_init; }

    // A block whose samples all lie in -1..1 is left as it is once the filter
    // has rung out (digital silence costs nothing).
    void Process(int16_t* samples, int count);

    // The design for the pair, or null.
    static const float* FindDesign(int sourceRate, int targetRate);

private:
    static constexpr double kSettledPeak = 4.0;

    bool m_init = false;
    CQuvBase* m_transport = nullptr;
    CIppIirBiquad16 m_filter;
};
