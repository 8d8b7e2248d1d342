#pragma once
// DC blocking filter y[n] = x[n] - x[n-1] + (1 - 190/R) y[n-1], its state
// carried from frame to frame (a corner near 30 Hz at every rate). Used on
// the captured frame and by the jitter buffer. One thread per instance.
#include <cstdint>

#include "dsp/DspArray.h"
#include "dsp/IppIir.h"

class CDcFilter
{
public:
    bool Init(int rate, int frameLength);
    void Release();
    bool IsInit() const { return m_iir.IsInit(); }

    // Float samples scaled to +-1.0, in place, any length.
    void Process(float* frame, int length);
    // 16-bit samples in place; frames longer than the Init length are left alone.
    void Process(int16_t* frame, int length);

private:
    int m_n = 0;
    CIppIir m_iir;
    CDspArray<float> m_buffer;
};
