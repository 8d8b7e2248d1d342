#pragma once
// Where a detector's diagnostic recording goes: a two-channel 16-bit WAVE
// file written over time (the streaming WAVE writer on Windows). The owner of
// the detector supplies it; without one, recording is off.
#include <cstdint>

class IWaveRecordSink
{
public:
    virtual ~IWaveRecordSink() = default;
    virtual bool Open(const char* fileName, int channels, int rate) = 0;
    // Two mono buffers of `samples` each, interleaved left, right.
    virtual bool WriteInterleaved(const int16_t* left, const int16_t* right, int samples) = 0;
    virtual void Close() = 0;
};
