#pragma once
// The arrival-interval estimate the jitter buffer sizes its delay from: a
// high quantile (99.5 %) of the last 200 intervals between consecutive
// packets, and a filtered value that follows a rise at once and a fall
// slowly. One interval far above the estimate (a stall of the network) is
// not fed: the estimator waits in "rapid adaptation" until the intervals are
// back to normal, so that one stall doesn't inflate the delay for minutes.
// All values in µs. Used only by the jitter buffer's thread (and by Reset
// under its state lock).
#include "dsp/PercentileWindow.h"

#include <cstdint>

class CDelayEstimate
{
public:
    static constexpr int kWindow = 200;
    static constexpr float kShareAbove = 0.005f; // the 99.5th percentile
    static constexpr int32_t kInitialUs = 20000;
    // An interval this much above the estimate starts rapid adaptation.
    static constexpr int32_t kStallUs = 60000;
    // Above this the filtered value is left alone.
    static constexpr int32_t kCeilingUs = 800000;
    // The filtered value falls by 1/3000 of its distance per interval.
    static constexpr int32_t kFallDivisor = 3000;

    bool Init();
    void Release();
    void Reset();
    void Update(int32_t deltaUs);

    int32_t EstimateUs() const { return m_estimate; }
    int32_t FilteredUs() const { return m_filtered; }
    bool Rapid() const { return m_rapid; }
    static int32_t ToMs(int32_t us) { return (us + 500) / 1000; }

private:
    CPercentileWindow m_window;
    int32_t m_estimate = kInitialUs;
    int32_t m_filtered = kInitialUs;
    int32_t m_saved = kInitialUs;
    bool m_rapid = false;
};
