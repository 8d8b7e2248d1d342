#pragma once
// Integer-ratio resampler between two rates of the filter table (48000 Hz
// capture to the engine rate; 8000 <-> 16000 Hz for the local conference).
// Up: ratio - 1 zeros after each sample, the low-pass, gain x ratio. Down: the
// low-pass on the input in place, then every ratio-th sample, the phase
// carried across calls. One thread per instance.
#include <cstdint>

#include "audio/AudioPassFilter.h"

class CQuvBase;

class CIntResampler
{
public:
    bool Init(CQuvBase* transport, int sourceRate, int targetRate);
    void Release();
    bool IsInit() const { return m_init; }
    bool IsUp() const { return m_up; }
    int Ratio() const { return m_ratio; }

    // in: count samples, filtered in place when going down. outCount: in, the
    // room at out; back, the samples written. False (and nothing written) when
    // the room is short: up needs count * ratio, down count / ratio + 1.
    bool Process(int16_t* in, int count, int16_t* out, int& outCount);

private:
    bool m_init = false;
    bool m_up = false;
    int m_ratio = 1;
    int m_phase = 0; // down: index in the next block of the next sample kept
    CAudioPassFilter m_filter;
};
