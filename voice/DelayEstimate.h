#pragma once
// How late packets come, which the jitter buffer sizes its delay from. Each
// arrival gives its relative delay: when it came less when it was sent, as
// its number says (ms, any fixed offset). Its lateness is that less the
// least relative delay of the last kWindow arrivals, so packets that overtake
// each other count as late as they are, and a sender whose clock runs a
// little fast or slow moves the least along. The estimate is a high quantile
// (99.5 %) of the last kWindow latenesses, and the filtered value follows a
// rise at once and a fall over a few seconds.
//
// One lateness far above the estimate (a stall of the network) is not fed:
// the estimator waits in "rapid adaptation" until latenesses are back to
// normal, so that one stall doesn't inflate the delay for the whole window.
// Values in µs except the relative delays. Used only by the jitter buffer's
// thread (and by Reset under its state lock).
#include "dsp/PercentileWindow.h"

#include <cstdint>

class CDelayEstimate
{
public:
    static constexpr int kWindow = 200;
    static constexpr float kShareAbove = 0.005f; // the 99.5th percentile
    static constexpr int32_t kInitialUs = 0;
    // A lateness this much above the estimate starts rapid adaptation.
    static constexpr int32_t kStallUs = 60000;
    // Above this the filtered value is left alone.
    static constexpr int32_t kCeilingUs = 800000;
    // The filtered value falls by this share of its distance per arrival.
    static constexpr int32_t kFallDivisor = 128;

    bool Init();
    void Release();
    void Reset();
    // An arrival's relative delay, ms.
    void Update(int64_t relativeMs);
    // The numbering started again: earlier relative delays say nothing of
    // the new ones. The estimate stays.
    void ForgetRelative();

    int32_t EstimateUs() const { return m_estimate; }
    int32_t FilteredUs() const { return m_filtered; }
    bool Rapid() const { return m_rapid; }
    // The least relative delay of the window, and whether there is one.
    bool HasLeast() const { return m_count > 0; }
    int64_t LeastMs() const { return m_least; }
    static int32_t ToMs(int32_t us) { return (us + 500) / 1000; }

private:
    void PushRelative(int64_t relativeMs);

    CPercentileWindow m_window;
    int32_t m_estimate = kInitialUs;
    int32_t m_filtered = kInitialUs;
    int32_t m_saved = kInitialUs;
    bool m_rapid = false;

    // For the least of the last kWindow relative delays: those no later one
    // undercuts, oldest first, with their arrival counts (a ring).
    int64_t m_minValue[kWindow] = {};
    int64_t m_minArrival[kWindow] = {};
    int m_minHead = 0;
    int m_minCount = 0;
    int64_t m_arrivals = 0;
    int m_count = 0;
    int64_t m_least = 0;
};
