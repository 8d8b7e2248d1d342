#pragma once
// One received, decoded frame as the jitter buffer queues and keeps it,
// copied by value (1936 bytes).
#include <cstdint>

struct CJitterPacket
{
    static constexpr int kMaxBytes = 1920;
    static constexpr int kMaxSamples = kMaxBytes / 2;

    int16_t pcm[kMaxSamples]; // 16-bit samples
    int32_t samples;
    int32_t encodedSize;  // of the frame as it came off the wire
    int32_t arrivalDelta; // µs since the previous arrival, at most 1,000,000
    uint16_t sequence;
    uint16_t padding;
};
static_assert(sizeof(CJitterPacket) == 1936, "the queue's item size");
