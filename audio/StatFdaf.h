#pragma once
// The acoustic echo canceller proper: a block frequency-domain adaptive filter
// (overlap-save, one block of P points per frame of N samples) from the
// speaker reference x to the microphone d. Each bin adapts with a normalised
// step set by a running estimate of the filter's misalignment (a random walk
// that grows with the weights' power and shrinks with every step taken); the
// same step, as a gain 1 - mu, post-filters the error. The impulse response
// is held to P/2 taps (128 ms at both engine rates).
//
// Capture thread only, except GetImpulseResponse, which any thread may call:
// the capture thread publishes its copy of the response under m_irLock with
// try_lock, so it never waits for a reader; a copy it cannot publish is
// published with the next adapting block.
#include <atomic>
#include <mutex>

#include "audio/EchoPathWatch.h"
#include "dsp/DspArray.h"
#include "dsp/IppFft.h"

class CQuvBase;

class CStatFdaf
{
public:
    static constexpr float kFastStep = 0.22f;         // misalignment growth of the first adaptation events
    static constexpr float kSlowStep = 0.01f;         // ... and afterwards
    static constexpr unsigned kFastEvents = 175;      // blocks with enough adapting bins
    static constexpr int kEventBins = 20;             // a block with more adapting bins is an event
    static constexpr float kBinFloor = 0.01f;         // |X|^2 at or below: the bin does not adapt
    static constexpr float kErrorRegulariser = 0.01f; // added to |E|^2 in the step
    static constexpr float kInitialMisalignment = 0.1f;
    static constexpr float kMaxStep = 0.95f;
    static constexpr int kConstrainEvery = 4; // adapting blocks per constraint once settled

    CStatFdaf() = default;
    CStatFdaf(const CStatFdaf&) = delete;
    CStatFdaf& operator=(const CStatFdaf&) = delete;
    ~CStatFdaf() { Release(); }

    // P: a power of two with N <= P/2 (2048 at 8000 Hz, 4096 at 16000 Hz).
    bool Init(CQuvBase* log, int rate, int frameLength, int blockLength);
    void Release();
    void Reset();
    bool IsInit() const { return m_init; }

    // One block: x and d of N samples in, e of N samples out; echo (when given)
    // points at the N samples of the echo estimate until the next call.
    // Returns whether the weights changed.
    bool Process(const float* x, const float* d, float* e, bool adapt, const float** echo = nullptr);

    // Moves the impulse response later by `taps` (earlier when negative);
    // |taps| >= P/2 resets instead and returns false.
    bool ShiftEchoPath(int taps);

    // min(capacity, P/2) values of the last published response.
    int GetImpulseResponse(float* buffer, int capacity);

    int BlockLength() const { return m_p; }
    unsigned AdaptationEvents() const { return m_events; }
    unsigned PathChanges() const { return m_pathChanges; }
    const float* Misalignment() const { return m_delta.data(); } // K bins
    const float* Step() const { return m_mu.data(); }            // K bins

private:
    void Constrain(); // W to a P/2-tap response, |W|^2 and the exported copy
    void Publish();
    // Whether the echo path changed under the filter (see CEchoPathWatch).
    void WatchPath(float micPower, float errorPower, const float* error);
    void RestartTracking();
    bool InitWatch();

    bool m_init = false;
    CQuvBase* m_log = nullptr;
    int m_rate = 0;
    int m_n = 0;
    int m_p = 0;
    int m_k = 0; // bins, P/2 + 1
    unsigned m_events = 0;
    int m_sinceConstraint = 0;
    int m_historyAt = 0;
    unsigned m_pathChanges = 0;

    CIppFft m_fft; // forward unscaled, inverse divided by P

    CDspArray<float> m_history;  // 2P: the last P reference samples from m_historyAt
    CDspArray<float> m_error;    // P: error block
    CDspArray<float> m_estimate; // P: echo-estimate block
    CDspArray<float> m_response; // P: work space of the impulse response
    CDspArray<float> m_exported; // P/2: the constrained response (capture thread)

    CDspArray<Complex32> m_x;    // K
    CDspArray<Complex32> m_e;    // K
    CDspArray<Complex32> m_w;    // K
    CDspArray<Complex32> m_work; // K
    CDspArray<float> m_e2;       // |E|^2
    CDspArray<float> m_x2;       // |X|^2
    CDspArray<float> m_mu;       // step of the last block
    CDspArray<float> m_delta;    // misalignment
    CDspArray<float> m_w2;       // |W|^2
    // The path watch's short transforms: length F, the power of two from 2N,
    // so its lags reach over the path's first 44 ms at both rates.
    CEchoPathWatch m_watch;
    CIppFft m_watchFft;
    CDspArray<float> m_watchIn; // F
    CDspArray<Complex32> m_wx;  // F/2 + 1: the newest F reference samples
    CDspArray<Complex32> m_we;  // ... the error behind zeros

    std::mutex m_irLock;          // guards m_published
    CDspArray<float> m_published; // P/2: the copy other threads read
    bool m_publishPending = false;
};
