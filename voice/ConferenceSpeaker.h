#pragma once
// The play-out object of one conference party's jitter buffer: a ring of 18
// frames that the party's jitter-buffer thread writes and the speaker path
// reads, one frame per mix. m_ring guards the ring; it is taken last of all
// locks and nothing is called while it is held. Lost bytes, short reads and
// jumps in the rate of reading go to the log.
#include "voice/JitterBufferPlayout.h"
#include "voice/ReadRateEstimator.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CQuvBase;
class IMsCounter;

class CSpeaker_conference final : public CJitterBufferPlayout
{
public:
    static constexpr int kFrames = 18;

    // The counter times the reads (null: the system's).
    explicit CSpeaker_conference(IMsCounter* counter = nullptr) : m_readRate(counter) {}

    bool Init(CQuvBase* log, int rate, int frameBytes);
    void Release();

    int GetBufferedBytes() override;
    // Bytes beyond the ring's room are dropped (the oldest are kept).
    int Write(const uint8_t* pcm, int bytes) override;
    // n bytes for mixing, the missing end as silence; false (out untouched)
    // before Init. Called by the mixer only.
    bool ReadForMix(int16_t* out, int bytes);
    uint64_t BytesRead();

private:
    std::mutex m_ring;
    std::vector<uint8_t> m_buffer;
    bool m_ready = false;
    CQuvBase* m_log = nullptr;
    size_t m_readPos = 0;
    size_t m_filled = 0;
    uint64_t m_totalRead = 0;
    CReadRateEstimator m_readRate; // set up before the party is mixed, then the mixer's
};
