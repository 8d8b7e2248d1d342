#pragma once
// Where a diagnostic or call recording goes (a detector's, the jitter
// buffer's play-out, the capture chain's): a one- or two-channel 16-bit WAVE
// file written over time (the streaming WAVE writer on Windows). The owner
// supplies it; without one, recording is off.
#include <cstdint>

class IWaveRecordSink
{
public:
    virtual ~IWaveRecordSink() = default;
    virtual bool Open(const char* fileName, int channels, int rate) = 0;
    // Two mono buffers of `samples` each, interleaved left, right.
    virtual bool WriteInterleaved(const int16_t* left, const int16_t* right, int samples) = 0;
    // One channel; a sink that records two channels only refuses it.
    virtual bool WriteMono(const int16_t*, int) { return false; }
    virtual void Close() = 0;
};
