#pragma once
// One received, decoded frame as the jitter buffer queues and keeps it,
// copied by value (1936 bytes; the copies take the header and the samples in
// use, not the unused rest of the record).
#include <cstddef>
#include <cstdint>

struct CJitterPacket
{
    static constexpr int kMaxBytes = 1920;
    static constexpr int kMaxSamples = kMaxBytes / 2;

    int32_t samples;
    int32_t encodedSize;  // of the frame as it came off the wire
    int32_t arrivalDelta; // µs since the previous arrival, at most 1,000,000
    uint16_t sequence;
    uint16_t padding;
    int16_t pcm[kMaxSamples]; // 16-bit samples

    // The bytes from the start that carry the packet.
    std::size_t UsedBytes() const
    {
        const int n = samples < 0 ? 0 : (samples > kMaxSamples ? kMaxSamples : samples);
        return offsetof(CJitterPacket, pcm) + sizeof(int16_t) * std::size_t(n);
    }
};
static_assert(sizeof(CJitterPacket) == 1936, "the queue's item size");
