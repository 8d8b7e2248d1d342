#pragma once
// The play-out object of one conference party's jitter buffer: a ring of 18
// frames that the party's jitter-buffer thread writes and the speaker path
// reads, one frame per mix. m_ring guards the ring; it is taken last of all
// locks and nothing is called while it is held.
#include "voice/JitterBufferPlayout.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CSpeaker_conference final : public CJitterBufferPlayout
{
public:
    static constexpr int kFrames = 18;

    bool Init(int frameBytes);
    void Release();

    int GetBufferedBytes() override;
    // Bytes beyond the ring's room are dropped (the oldest are kept).
    int Write(const uint8_t* pcm, int bytes) override;
    // n bytes for mixing; false (out untouched) until that much was written.
    bool ReadForMix(int16_t* out, int bytes);
    uint64_t BytesRead() const { return m_totalRead; }

private:
    std::mutex m_ring;
    std::vector<uint8_t> m_buffer;
    bool m_ready = false;
    size_t m_readPos = 0;
    size_t m_filled = 0;
    uint64_t m_totalRead = 0;
};
