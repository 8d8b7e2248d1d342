#pragma once
// Where the voice engine's jitter buffer hands every decoded or concealed
// frame for play-out: the wave-API speaker, the core-audio render device and
// the engine's conference speaker implement it. Called on the jitter
// buffer's thread under the engine's frame lock.
#include <cstdint>

class CJitterBufferPlayout
{
public:
    virtual ~CJitterBufferPlayout() = default;
    // Bytes (16-bit mono at the engine rate) handed over and not yet played.
    virtual int GetBufferedBytes() = 0;
    // One frame of 16-bit mono samples at the engine rate; length in bytes.
    virtual void WriteFrame(const uint8_t* data, int length) = 0;
};
