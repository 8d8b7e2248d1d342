#pragma once
// The rate at which the conference mixer reads a party's play-out, smoothed,
// for the log: a reader that suddenly takes much more or less than the
// smoothed rate says so. Nothing reads the estimate but the tests. One thread.
#include "voice/Stopwatch.h"

#include <cstdint>

class CQuvBase;
class IMsCounter;

class CReadRateEstimator
{
public:
    static constexpr double kOldWeight = 0.99;
    static constexpr double kNewWeight = 0.01;

    // Null: the system's millisecond counter.
    explicit CReadRateEstimator(IMsCounter* counter = nullptr) : m_watch(counter) {}

    // The first warmUp - 1 updates only count; the next one sets the base.
    void Init(CQuvBase* log, int rate, int warmUp);
    // Before each read, with the total of bytes read so far.
    void Update(uint64_t totalRead);
    void Clear();

    double Estimate() const { return m_estimate; } // bytes per microsecond
    bool Enabled() const { return m_enabled; }

private:
    CStopwatch m_watch;
    bool m_enabled = false;
    CQuvBase* m_log = nullptr;
    double m_estimate = 0.0;
    int m_frameBytes = 0;
    int m_warmUp = 0;
    int m_calls = 0;
    uint64_t m_base = 0;
};
