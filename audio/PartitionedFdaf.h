#pragma once
// The echo canceller of the running chain: the statistical-step adaptive
// filter of CStatFdaf, its impulse response cut into M partitions of one
// frame (N taps each) and run on blocks of two frames (F = 2N points) instead
// of one transform of twice the whole response. The echo estimate is the sum
// over partitions of the reference spectrum j frames old times partition j's
// weights; each partition keeps its own misalignment and step per bin, and
// the steps share the error: ΔW_j = δ_j conj(X_j) E / (|E|^2 + r), their sum
// held to the ceiling, which with one partition is CStatFdaf's step exactly.
// The post-filter's gain is 1 - the summed step.
//
// What it saves: at 16000 Hz a 2048-tap response costs transforms of 4096
// points (about eight times the work of one of 640) in CStatFdaf; here four
// transforms of 640 points per frame, and the constraint (which keeps each
// partition to N taps) runs on one partition per adapting frame once the
// filter has settled, on all of them while it learns fast.
//
// Threads and ownership as CStatFdaf: capture thread only, except
// GetImpulseResponse (copied under m_irLock, which the capture thread only
// tries).
#include <mutex>

#include "audio/EchoPathWatch.h"
#include "audio/StatFdaf.h"
#include "dsp/DspArray.h"
#include "dsp/IppFft.h"

class CQuvBase;

class CPartitionedFdaf
{
public:
    // The step rule's constants are CStatFdaf's; the power floors and the
    // count of bins that makes an adaptation event were set for its
    // transforms of twice the response, and scale with F over that length.
    static constexpr float kInitialMisalignment = CStatFdaf::kInitialMisalignment;
    // The error power of a bin as the step divides by it: it rises with the
    // error at once and falls by this factor per frame. The transform of two
    // frames sees a near end's pauses that CStatFdaf's long block averages
    // over; without the hold the steps grow in them and the filter drifts in
    // double talk (measured on the corpus: near-end SNR 17.6 dB against 18.2,
    // a -50 dB room's far end taken for double talk in 279 frames against 104).
    static constexpr float kErrorHold = 0.9f;
    // The path watch sees lags of one partition only (20 ms): more of the
    // error that a near end leaves over a briefly misaligned filter reads as
    // explained there than over CStatFdaf's 44 ms. A room that moved reads
    // 0.54 to 0.8, double talk up to 0.45 (corpus), so the share that tells
    // is higher than CEchoPathWatch's.
    static constexpr float kMovedShare = 0.5f;

    CPartitionedFdaf() = default;
    CPartitionedFdaf(const CPartitionedFdaf&) = delete;
    CPartitionedFdaf& operator=(const CPartitionedFdaf&) = delete;
    ~CPartitionedFdaf() { Release(); }

    // responseTaps: the length of the response to model (1024 at 8000 Hz,
    // 2048 at 16000 Hz: 128 ms); the partitions cover it in whole frames.
    // errorHold: 0 divides by the block's own error power, as CStatFdaf.
    bool Init(CQuvBase* log, int rate, int frameLength, int responseTaps, float errorHold = kErrorHold);
    void Release();
    void Reset();
    bool IsInit() const { return m_init; }

    // As CStatFdaf::Process.
    bool Process(const float* x, const float* d, float* e, bool adapt, const float** echo = nullptr);

    // Moves the impulse response later by `taps` (earlier when negative);
    // |taps| >= the response length resets instead and returns false.
    bool ShiftEchoPath(int taps);

    // min(capacity, response length) values of the last published response.
    int GetImpulseResponse(float* buffer, int capacity);

    int Partitions() const { return m_m; }
    int ResponseTaps() const { return m_taps; }
    unsigned AdaptationEvents() const { return m_events; }
    unsigned PathChanges() const { return m_pathChanges; }

private:
    Complex32* Spectrum(int j) { return m_x.data() + std::size_t(Slot(j)) * m_k; }
    float* Power(int j) { return m_x2.data() + std::size_t(Slot(j)) * m_k; }
    int Slot(int j) const { return (m_head + m_m - j) % m_m; }
    void Constrain(int j); // partition j to N taps, into the exported response
    void Publish();
    void WatchPath(float micPower, float errorPower, const float* error);
    void RestartTracking();

    bool m_init = false;
    CQuvBase* m_log = nullptr;
    int m_n = 0;    // frame, partition length
    int m_f = 0;    // block: 2N
    int m_k = 0;    // bins: N + 1
    int m_m = 0;    // partitions
    int m_taps = 0; // response length exported
    float m_binFloor = 0.0f;
    float m_regulariser = 0.0f;
    int m_eventBins = 0;
    unsigned m_events = 0;
    unsigned m_pathChanges = 0;
    int m_head = 0;           // ring slot of the newest reference spectrum
    int m_nextConstraint = 0; // partition the settled filter constrains next
    float m_errorHold = 0.0f;

    CIppFft m_fft; // length F, forward unscaled, inverse divided by F

    CDspArray<float> m_last;     // N: the previous frame's reference
    CDspArray<float> m_block;    // F: work block
    CDspArray<float> m_error;    // F: error block
    CDspArray<float> m_estimate; // F: echo-estimate block
    CDspArray<float> m_exported; // M x N: the constrained response (capture thread)

    CDspArray<Complex32> m_x;    // M x K ring: reference spectra, newest at m_head
    CDspArray<float> m_x2;       // M x K ring: their powers
    CDspArray<Complex32> m_w;    // M x K: weights, partition-major
    CDspArray<float> m_w2;       // M x K: |W|^2
    CDspArray<float> m_delta;    // M x K: misalignment
    CDspArray<float> m_mu;       // M x K: step of the last block
    CDspArray<Complex32> m_e;    // K
    CDspArray<Complex32> m_work; // K
    CDspArray<float> m_e2;       // K: |E|^2, held
    CDspArray<float> m_total;    // K: summed step

    CEchoPathWatch m_watch;
    CDspArray<Complex32> m_we; // K: the error behind zeros

    std::mutex m_irLock;          // guards m_published
    CDspArray<float> m_published; // response length: the copy other threads read
};
