#pragma once
// Fine estimate of the clock-drift factor from the echo canceller's signals:
// a normalised stochastic gradient on the correlation between the echo
// estimate's slope and the error. When the echo runs ahead of its estimate the
// error follows the slope and the factor grows, so the speaker stream is read
// faster. Float frames scaled to +-1.0; capture thread only.
#include "dsp/DspArray.h"

class CQuvBase;

class CDriftEstimator
{
public:
    static constexpr float kInitialGain = 0.2f;
    static constexpr float kAdaptation = 0.001f;
    static constexpr float kFloorTarget = 0.001f; // the gains' resting value
    static constexpr float kOutputGain = 8.0e-7f;
    static constexpr float kSmoothing = 0.01f; // weight of the new power
    static constexpr float kMinSlopePower = 1.0e-6f;

    CDriftEstimator() = default;
    CDriftEstimator(const CDriftEstimator&) = delete;
    CDriftEstimator& operator=(const CDriftEstimator&) = delete;

    bool Init(CQuvBase* log, int frameLength);
    void Release();
    void Reset();
    bool IsInit() const { return m_n > 0; }

    // error and echo estimate: N samples each; factor in and out.
    void Process(const float* error, const float* echo, double& factor);

private:
    int m_n = 0;
    CDspArray<float> m_echo;  // N + 2: the last two of the previous frame in front
    CDspArray<float> m_error; // N + 1: the last of the previous frame in front
    CDspArray<float> m_slope; // N
    CDspArray<float> m_product;
    CDspArray<float> m_gains; // N + 1
    float m_errorPower = 0.0f;
    float m_slopePower = 0.0f;
};
