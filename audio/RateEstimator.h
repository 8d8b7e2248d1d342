#pragma once
// Sample-clock estimation of the wave-API devices. A device reports how far
// it has got (bytes captured or played) at times we read from our own clock;
// over a window of 100 readings the ratio of the two gives the bytes the
// device really moves per 20 ms, which two low-pass stages smooth. The voice
// engine's drift control divides capture by render ratio.
//
// The same low-pass (a second-order Butterworth at 0.004 of Nyquist, in
// transposed direct form so its two delay values can be stored and resumed)
// smooths the microphone's buffer period. One thread per instance.
#include <cstdint>

class CPeriodFilter
{
public:
    // The state a constant input of 200000 (20 ms in 100 ns units) settles to.
    static constexpr float kSteadyZ1 = 199992.171875f;
    static constexpr float kSteadyZ2 = -196469.265625f;

    float Step(float x);
    void SetState(float z1, float z2)
    {
        m_z1 = z1;
        m_z2 = z2;
    }
    float Z1() const { return m_z1; }
    float Z2() const { return m_z2; }

private:
    float m_z1 = 0.0f;
    float m_z2 = 0.0f;
};

class CRateEstimator
{
public:
    static constexpr int kWindow = 100;
    static constexpr int kRepeatsBeforeReset = 7;
    static constexpr uint64_t kEstimatesBeforeRatio = 500;

    void Init(int rate);
    // One reading: time in 100 ns units, position in bytes since the start.
    // raw and filtered are bytes per 20 ms, 0 while the window fills.
    void Add(uint64_t time, uint64_t position, float& raw, float& filtered);
    // Measured over nominal; false until enough estimates were made.
    bool GetRatio(double& ratio) const;
    void Release() { m_ready = false; }
    uint64_t Estimates() const { return m_estimates; }

private:
    void Reset();

    struct TEntry
    {
        uint64_t time;
        uint64_t position;
    };
    TEntry m_ring[kWindow] = {};
    int m_write = 0;
    int m_oldest = 1;
    int m_written = 0;
    uint64_t m_lastPosition = 0;
    int m_repeats = 0;
    uint64_t m_estimates = 0;
    float m_filtered = 0.0f;
    float m_nominal = 1920.0f;
    float m_startZ1 = 0.0f;
    float m_startZ2 = 0.0f;
    bool m_ready = false;
    CPeriodFilter m_first;
    CPeriodFilter m_second;
};
