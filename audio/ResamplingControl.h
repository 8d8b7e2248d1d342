#pragma once
// Keeps the speaker stream that the echo canceller reads in step with the
// microphone's clock. Once every 250 frames it compares the position it has
// advanced to with where the play-out device says it is; by state it moves
// the echo path to the device's position, or reads the stream resampled by a
// factor (from the two devices' measured clock ratios, refined by the drift
// estimator and corrected from the remaining difference). What it learned,
// factor and frame count, goes to the device record when a run ends.
//
// Capture thread only. The owner supplies the six operations below.
#include <cstdint>

class CQuvBase;

// The factors of the last 200 frames of a resampling state; the control
// stays resampling unless they sit still at 1.0.
class CFactorHistory
{
public:
    static constexpr int kSize = 200;
    static constexpr double kMaxDeviation = 0.00004;
    static constexpr double kUnityLow = 0.99999;
    static constexpr double kUnityHigh = 1.000001;

    void Push(double x);
    void Clear() { m_count = 0; }
    int Count() const { return m_count; }
    bool NeedsResampling() const;

private:
    int m_count = 0;
    double m_values[kSize] = {};
};

class CResamplingControl
{
public:
    enum EState
    {
        eStartNoHistory = 0,
        eStartNormal = 1,
        eStartResampling = 2,
        eProbingNormal = 3,
        eProbingResampling = 4,
        eRunningNormal = 5,
        eRunningResampling = 6,
    };

    static constexpr unsigned kCheckFrames = 250;
    static constexpr unsigned kStartFrames = 1500;
    static constexpr unsigned kProbeFrames = 3000;
    static constexpr unsigned kRunFrames = 6000;
    static constexpr double kMinFactor = 0.975;
    static constexpr double kMaxFactor = 1.025;
    static constexpr double kMaxCorrection = 0.00025;
    static constexpr int kMovesBeforeRestart = 4;
    static constexpr int kMoveCounterStart = -3;

    static const char* StateName(int state);

    CResamplingControl();
    virtual ~CResamplingControl() = default;
    CResamplingControl(const CResamplingControl&) = delete;
    CResamplingControl& operator=(const CResamplingControl&) = delete;

    // Stored factor x (0.0: none) and frame count s of the device record.
    void Start(CQuvBase* log, int frameLength, double storedFactor, uint32_t storedFrames);
    // Once per frame while echo control runs: position P in bytes, the drift
    // estimate x; returns the position to read from next.
    uint32_t Step(uint32_t position, double estimate, uint64_t captureTime);
    double GetFactor() const { return m_factor; }
    void Save();

    // The threshold is a quarter frame from Windows Vista on (major version
    // above 5); the constructor asks the platform, tests set it.
    void SetNewerWindows(bool newer) { m_newerWindows = newer; }

    int State() const { return m_state; }
    uint32_t Frames() const { return m_n; }
    uint32_t Mark() const { return m_m; }
    int Moves() const { return m_k; }
    uint32_t Threshold() const { return m_threshold; }
    bool Started() const { return m_started; }
    const CFactorHistory& History() const { return m_history; }

protected:
    virtual uint32_t GetPlayoutPosition(uint64_t captureTime) = 0;
    virtual bool GetCaptureRatio(double& ratio) = 0;
    virtual bool GetRenderRatio(double& ratio) = 0;
    // D: the position jump in bytes.
    virtual void MoveEchoPath(int32_t jump, bool resetDrift) = 0;
    virtual void ResetEcho() = 0;
    virtual void StoreDrift(double factor, uint32_t frames) = 0;

private:
    // Factor from the devices' clock ratios; false without both.
    bool TakeRatio();
    void Restart();
    static double Clamp(double factor);

    bool m_started = false;
    bool m_newerWindows = true;
    CQuvBase* m_log = nullptr;
    uint32_t m_threshold = 0;
    int m_frameLength = 0;
    double m_factor = 1.0;
    uint32_t m_n = 0;
    uint32_t m_m = 0;
    int32_t m_k = 0;
    int m_state = eStartNoHistory;
    CFactorHistory m_history;
};
