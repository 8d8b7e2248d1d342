#pragma once
// The speaker the jitter buffer plays to: the wave-out and core-audio
// speakers and the conference's per-party speaker implement it. The jitter
// buffer's thread calls both operations while it holds the owner's lock.
#include <cstdint>

class CJitterBufferPlayout
{
public:
    virtual ~CJitterBufferPlayout() = default;
    // The bytes written and not yet played.
    virtual int GetBufferedBytes() = 0;
    // Queues 16-bit mono PCM for play-out; the result is the speaker's own.
    virtual int Write(const uint8_t* pcm, int bytes) = 0;
};
