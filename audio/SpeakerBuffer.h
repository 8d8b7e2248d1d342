#pragma once
// Behind the voice engine's conference speaker: a first-in first-out buffer
// of one party's play-out, read back by the conference mixer a frame at a
// time (padded with silence when it runs short), with the same position
// lookup as the device speakers' history. Beside it, CReadRateEstimator
// follows the rate at which the mixer reads, for the log.
//
// Both run on the voice engine's conference path under its frame lock.
#include <cstdint>

#include "audio/PlayoutIndex.h"
#include "dsp/DspArray.h"

class CQuvBase;

using SpeakerBufferWritten = void (*)(void* owner, int length);

class CSpeaker_buffer
{
public:
    CSpeaker_buffer() = default;
    CSpeaker_buffer(const CSpeaker_buffer&) = delete;
    CSpeaker_buffer& operator=(const CSpeaker_buffer&) = delete;
    ~CSpeaker_buffer() { Release(); }

    bool Init(CQuvBase* log, void* owner, SpeakerBufferWritten written, int rate, int historyMs, int frameMs,
              int reserveMs, int extraMs);
    void WriteFrame(const uint8_t* data, int length);
    // Copy mode: length bytes into destination. Pointer mode: `pointer` is set
    // to them, valid until the next call.
    void ReadFrame(uint8_t* destination, int length);
    void ReadFrame(const uint8_t*& pointer, int length);
    const int16_t* GetLastSpeakerFrame(uint32_t position);
    uint32_t GetTotalWritten() const { return uint32_t(m_written); }
    void Reset();
    void Release();

    int Fill() const { return m_fill; }
    uint64_t TotalRead() const { return m_read; }
    const int16_t* SilentFrame() const { return m_silent.data(); }

private:
    void Record(const uint8_t* data, int n);
    const uint8_t* Take(int length);

    bool m_init = false;
    CQuvBase* m_log = nullptr;
    void* m_owner = nullptr;
    SpeakerBufferWritten m_callback = nullptr;
    int m_frame = 0;
    int m_history = 0;
    int m_size = 0;
    CDspArray<uint8_t> m_buffer;
    CDspArray<int16_t> m_silent;
    CDspArray<uint8_t> m_scratch;
    CDspArray<uint8_t> m_zeros; // padding of a short read
    int m_readOffset = 0;
    int m_fill = 0;
    uint64_t m_written = 0;
    uint64_t m_read = 0;
    CPlayoutIndex m_index;
};

class CReadRateEstimator
{
public:
    static constexpr double kOldWeight = 0.99;
    static constexpr double kNewWeight = 0.01;

    // Milliseconds of a monotonic clock (null: the steady clock).
    using Clock = uint64_t (*)(void* context);
    explicit CReadRateEstimator(Clock clock = nullptr, void* context = nullptr);

    void Init(CQuvBase* log, int rate, int warmUp);
    void Update(uint64_t totalRead);
    void Clear();

    double Estimate() const { return m_estimate; } // bytes per microsecond
    bool Enabled() const { return m_enabled; }

private:
    uint64_t NowUs() const { return m_clock(m_context) * 1000; }

    Clock m_clock;
    void* m_context;
    bool m_enabled = false;
    CQuvBase* m_log = nullptr;
    int m_rate = 0;
    double m_estimate = 0.0;
    int m_frameBytes = 0;
    int m_warmUp = 0;
    int m_calls = 0;
    uint64_t m_start = 0;
    uint64_t m_base = 0;
};
