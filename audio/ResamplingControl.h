#pragma once
// Keeps the speaker stream that the echo canceller reads in step with the
// microphone's clock. It reads the play-out device's position every frame and
// fits a line through the positions against the microphone's frames: the
// slope is the speaker's clock over the microphone's. As soon as the fit is
// sure the two differ it reads the stream resampled by that factor, and it
// refines the factor while the fit grows more precise; the echo filter keeps
// its weights throughout. Once every 250 frames it also compares the
// position it has advanced to with the device's and, when they part by more
// than a threshold, moves to the device's position and shifts the echo path
// by the same jump. What it learned, factor and frame count, goes to the
// device record when a run ends, and a later call starts from it.
//
// Capture thread only. The owner supplies the operations of
// IResamplingHost.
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
    void Clear() { m_count = m_next = 0; }
    int Count() const { return m_count; }
    bool NeedsResampling() const;

private:
    int m_count = 0;
    int m_next = 0; // where the next value goes
    double m_values[kSize] = {};
};

// A least-squares line through (frame, device position) points, positions
// taken relative to the nominal advance of one frame length per frame so the
// sums stay small over an hour's call.
class CPositionFit
{
public:
    void Clear();
    // frame: microphone frames since an arbitrary start; position: samples.
    void Add(double frame, double position);
    int Count() const { return m_count; }
    double Span() const { return m_count ? m_lastX : 0.0; }
    void SetFrameLength(int n) { m_nominal = double(n); }
    // Samples per frame and the standard error of that slope; false with
    // fewer than three points.
    bool Slope(double& slope, double& error) const;
    // How far a position lies from the line (samples); 0 with fewer than three points.
    double Residual(double frame, double position) const;
    // The positions' spread about the line (samples).
    double Spread() const;

private:
    double m_nominal = 1.0;
    int m_count = 0;
    double m_x0 = 0.0, m_y0 = 0.0, m_lastX = 0.0;
    double m_sx = 0.0, m_sy = 0.0, m_sxx = 0.0, m_sxy = 0.0, m_syy = 0.0;
};

// The owner's side: the device's position and the echo filter.
class IResamplingHost
{
public:
    virtual uint32_t GetPlayoutPosition(uint64_t captureTime) = 0;
    // D: the position jump in bytes.
    virtual void MoveEchoPath(int32_t jump, bool resetDrift) = 0;
    virtual void StoreDrift(double factor, uint32_t frames) = 0;

protected:
    ~IResamplingHost() = default;
};

enum class EDriftState : uint8_t
{
    StartNoHistory,
    StartNormal,
    StartResampling,
    ProbingNormal,
    ProbingResampling,
    RunningNormal,
    RunningResampling,
};

// What moves the control from one state to another.
enum class EDriftEvent : uint8_t
{
    Far,         // a check found the device's position beyond the threshold
    Lost,        // ... once too often while running
    Near,        // a check found it within
    PhaseDone,   // ... and the frame count ends the state's phase
    FactorAtOne, // ... and the last 200 factors sit at 1.0
    DriftSeen,   // the fit is sure the clocks differ
    NoDrift,     // the fit is sure they run together
};

class CResamplingControl
{
public:
    static constexpr unsigned kCheckFrames = 250;
    static constexpr unsigned kProbeFrames = 3000;
    static constexpr unsigned kRunFrames = 6000;
    static constexpr double kMinFactor = 0.975;
    static constexpr double kMaxFactor = 1.025;
    static constexpr int kMovesBeforeRestart = 4;
    static constexpr int kMoveCounterStart = -3;
    // The fit decides every 10 frames once it holds a second of positions;
    // it is sure when the difference from 1.0 (or from the factor in use) is
    // this many standard errors.
    static constexpr int kFitDecideFrames = 10;
    static constexpr int kFitMinPoints = 50;
    static constexpr double kFitConfidence = 4.0;
    static constexpr double kSteadyError = 20.0e-6; // "no drift" needs the slope this precise
    static constexpr double kMinDrift = 10.0e-6;    // less is left to the echo filter to follow
    static constexpr double kEstimatorBand = 2.0;   // the drift estimator moves within this many errors
    // A position this far off the line (or six times the positions' spread,
    // for coarse device clocks) starts a new fit.
    static constexpr double kOutlierMs = 10.0;
    static constexpr double kOutlierSpreads = 6.0;

    static const char* StateName(int state);
    static const char* StateName(EDriftState state) { return StateName(int(state)); }

    explicit CResamplingControl(IResamplingHost& host);
    CResamplingControl(const CResamplingControl&) = delete;
    CResamplingControl& operator=(const CResamplingControl&) = delete;

    // Stored factor x (0.0: none) and frame count s of the device record.
    void Start(CQuvBase* log, int frameLength, double storedFactor, uint32_t storedFrames);
    // Once per frame while echo control runs: position P in bytes, the drift
    // estimate x; returns the position to read from next.
    uint32_t Step(uint32_t position, double estimate, uint64_t captureTime);
    // A microphone frame that does not pass the echo canceller still counts.
    void Skip() { ++m_micFrames; }
    // The stream's position jumped outside the control (an underrun ended,
    // a restart): the positions before do not line up with those after.
    void Resync()
    {
        m_fit.Clear();
        m_fitSpread = 0.0;
    }
    double GetFactor() const { return m_factor; }
    void Save();
    // What Save stores, while the control goes on.
    void Store()
    {
        if (m_started)
            m_host.StoreDrift(m_factor, m_n);
    }

    // The threshold is a quarter frame from Windows Vista on (major version
    // above 5); the constructor asks the platform, tests set it.
    void SetNewerWindows(bool newer) { m_newerWindows = newer; }

    EDriftState State() const { return m_state; }
    uint32_t Frames() const { return m_n; }
    int Moves() const { return m_k; }
    uint32_t Threshold() const { return m_threshold; }
    bool Started() const { return m_started; }
    const CFactorHistory& History() const { return m_history; }
    const CPositionFit& Fit() const { return m_fit; }

private:
    enum class EAction : uint8_t
    {
        None,
        Move,    // shift the echo path by the jump; the result is the device's position
        Restart, // learn again from factor 1.0
        Adopt,   // take the fit's factor
        Unity,   // factor 1.0
    };
    struct TTransition
    {
        EDriftState from;
        EDriftEvent event;
        EDriftState to;
        EAction action;
        const char* suffix; // of the trace
    };
    static const TTransition kTransitions[];

    // The one place the state changes: acts, enters the next state, traces.
    void Apply(EDriftEvent event, int32_t d);
    void Observe(uint64_t captureTime);
    void Decide(uint32_t position);
    void Check(uint32_t position, uint32_t& result);
    bool Resampling() const;
    static double Clamp(double factor);

    IResamplingHost& m_host;
    bool m_started = false;
    bool m_newerWindows = true;
    CQuvBase* m_log = nullptr;
    uint32_t m_threshold = 0;
    int m_frameLength = 0;
    double m_factor = 1.0;
    uint32_t m_n = 0;
    int32_t m_k = 0;
    EDriftState m_state = EDriftState::StartNoHistory;
    CFactorHistory m_history;

    CPositionFit m_fit;
    uint64_t m_micFrames = 0;    // every frame the microphone delivered since Start
    uint32_t m_lastDevice = 0;   // the device's last position (bytes), to unwrap it
    int64_t m_deviceSamples = 0; // ... unwrapped, in samples
    double m_fitFactor = 0.0;    // the fit's last figure
    double m_fitSpread = 0.0;    // ... its standard error (0: no figure yet)
    uint32_t m_devicePosition = 0;
    bool m_haveDevice = false;
};
