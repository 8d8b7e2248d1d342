#pragma once
// Play position of a wave-out device at any instant. The driver's byte
// counter moves in steps (often 10 ms), so a reading says little about when
// the step happened. Sampled every 20 ms, the moment the counter changed lies
// between the two samples that saw the change: its midpoint becomes the
// anchor, and the position at any time is extrapolated from there at the
// device's rate, never beyond what was written.
//
// The calibration thread feeds readings while the capture thread predicts:
// a small lock of its own guards the state (the device is never waited for
// under it).
#include <cstdint>
#include <mutex>

#include "audio/RateEstimator.h"

class CQuvBase;

class CWavePosPrediction
{
public:
    void Reset(double deviceRate, CQuvBase* log);
    // One reading of the driver's 32-bit byte counter at `now` (100 ns units).
    void TakeSample(uint64_t now, uint32_t rawBytes);
    // Position in device samples at time t (100 ns); 0 before the first anchor.
    uint64_t Predict(uint64_t written, uint64_t t);
    bool GetRateRatio(double& ratio);

    // Tests.
    bool HasAnchor();
    uint64_t AnchorTime();
    uint64_t AnchorPosition();

private:
    std::mutex m_lock;
    CQuvBase* m_log = nullptr;
    uint32_t m_lastRaw = 0;
    uint64_t m_wrap = 0;
    uint64_t m_previousPoll = 0;
    uint64_t m_lastDistinct = 0;
    uint64_t m_anchorTime = 0;
    uint64_t m_anchorPosition = 0;
    bool m_anchored = false;
    double m_bytesPer100ns = 48000.0 / 5000000.0;
    CRateEstimator m_rate;
};

// Adds 2^32 to `wrap` when the 32-bit counter ran over since `last`.
bool CountWrap(uint32_t last, uint32_t raw, uint64_t& wrap);
