/*
 * Tracks the drift between the playout device's clock and the microphone's frames, and decides
 * whether to resample, by what factor, and when the echo path must move. Given a position, Step
 * bounds the estimated factor while resampling and feeds the device's position to a straight-line
 * fit; at fixed intervals Decide reads the drift off that fit and Check compares the caller's
 * position with the device's. Both raise events, for which Apply looks up the next state and
 * action in one table. Start must come before Step; Save hands the factor and frame count to the
 * host once per Start.
 */
#include "audio/ResamplingControl.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

#include "audio/AudioLog.h"
#include "audio/AudioPlatform.h"

void CFactorHistory::Push(double x)
{
    // A ring: the oldest value leaves in place of a shift per frame.
    m_values[m_next] = x;
    m_next = (m_next + 1) % kSize;
    m_count = m_count < kSize ? m_count + 1 : kSize;
}

bool CFactorHistory::NeedsResampling() const
{
    // Until the ring is full there is too little to judge by, so resampling goes on.
    if (m_count < kSize) {
        return true;
    }
    double mean = 0.0;
    for (double v : m_values) {
        mean += v;
    }
    mean /= kSize;
    double variance = 0.0;
    for (double v : m_values) {
        variance += (v - mean) * (v - mean);
    }
    const double deviation = std::sqrt(variance / kSize);
    // A steady factor away from 1.0 is real drift, and a mean near 1.0 with wide swings has not
    // settled. Written as a negation, so a NaN also answers true.
    return !(deviation < kMaxDeviation && mean > kUnityLow && mean < kUnityHigh);
}

void CPositionFit::Clear()
{
    m_count = 0;
    m_x0 = m_y0 = m_lastX = 0.0;
    m_sx = m_sy = m_sxx = m_sxy = m_syy = 0.0;
}

void CPositionFit::Add(double frame, double position)
{
    if (m_count == 0) {
        m_x0 = frame;
        m_y0 = position;
    }
    const double x = frame - m_x0;
    // Only the departure from the nominal line is summed: with a nominal slope of 960, a point 100
    // frames and 96005 samples on adds y = 5. Small sums keep the subtractions in Slope accurate.
    const double y = position - m_y0 - m_nominal * x;
    ++m_count;
    m_lastX = x;
    m_sx += x;
    m_sy += y;
    m_sxx += x * x;
    m_sxy += x * y;
    m_syy += y * y;
}

bool CPositionFit::Slope(double& slope, double& error) const
{
    // The line takes two parameters and the variance divides by k - 2, so three points are the
    // least.
    if (m_count < 3) {
        return false;
    }
    const double k = double(m_count);
    const double sxx = m_sxx - m_sx * m_sx / k;
    if (!(sxx > 0.0)) {
        return false;
    }
    const double sxy = m_sxy - m_sx * m_sy / k;
    const double syy = m_syy - m_sy * m_sy / k;
    const double b = sxy / sxx;
    // Positions come in whole samples: no fit is better than that grain.
    constexpr double kGrain = 1.0 / 12.0;
    double variance = (syy - b * sxy) / (k - 2.0);
    // The floor is the variance of rounding to whole samples, 1/12; it keeps the error above zero
    // even for points exactly on a line.
    variance = variance > kGrain ? variance : kGrain;
    slope = m_nominal + b;
    error = std::sqrt(variance / sxx);
    return true;
}

double CPositionFit::Spread() const
{
    if (m_count < 3) {
        return 0.0;
    }
    const double k = double(m_count);
    const double sxx = m_sxx - m_sx * m_sx / k;
    const double sxy = m_sxy - m_sx * m_sy / k;
    const double syy = m_syy - m_sy * m_sy / k;
    const double rss = sxx > 0.0 ? syy - sxy * sxy / sxx : syy;
    // Rounding can leave rss slightly below zero for points on a line, hence the test before the
    // root. There is no grain floor as in Slope; Observe applies a fixed minimum of its own.
    return rss > 0.0 ? std::sqrt(rss / (k - 2.0)) : 0.0;
}

// Measures a point against the line without adding it, so Observe can test a position before it
// enters the sums. With too few points it returns 0, as if the point fitted.
double CPositionFit::Residual(double frame, double position) const
{
    if (m_count < 3) {
        return 0.0;
    }
    const double k = double(m_count);
    const double sxx = m_sxx - m_sx * m_sx / k;
    if (!(sxx > 0.0)) {
        return 0.0;
    }
    const double b = (m_sxy - m_sx * m_sy / k) / sxx;
    const double a = (m_sy - b * m_sx) / k;
    const double x = frame - m_x0;
    return position - m_y0 - m_nominal * x - (a + b * x);
}

const char* CResamplingControl::StateName(int state)
{
    static const char* const kNames[] = {"Start_NoHistory",   "Start_Normal",       "Start_Resampling",
                                         "Probing_Normal",    "Probing_Resampling", "Running_Normal",
                                         "Running_Resampling"};
    return state >= 0 && state < int(std::size(kNames)) ? kNames[state] : "unknown state";
}

using S = EDriftState;
using E = EDriftEvent;

// Events a state does not list leave it as it is, doing nothing.
const CResamplingControl::TTransition CResamplingControl::kTransitions[] = {
    // A far check moves to the device's position; running, a fourth net one
    // learns again.
    {S::StartNoHistory, E::Far, S::StartNoHistory, EAction::Move, " (moved)"},
    {S::StartNormal, E::Far, S::StartNormal, EAction::Move, " (moved)"},
    {S::StartResampling, E::Far, S::StartResampling, EAction::Move, " (moved)"},
    {S::ProbingNormal, E::Far, S::ProbingNormal, EAction::Move, " (moved)"},
    {S::ProbingResampling, E::Far, S::ProbingResampling, EAction::Move, " (moved)"},
    {S::RunningNormal, E::Far, S::RunningNormal, EAction::Move, " (moved)"},
    {S::RunningResampling, E::Far, S::RunningResampling, EAction::Move, " (moved)"},
    {S::RunningNormal, E::Lost, S::StartNoHistory, EAction::Restart, " (moved)"},
    {S::RunningResampling, E::Lost, S::StartNoHistory, EAction::Restart, " (moved)"},
    // The frame count ends a phase.
    {S::StartNoHistory, E::PhaseDone, S::ProbingNormal, EAction::None, ""},
    {S::StartNormal, E::PhaseDone, S::ProbingNormal, EAction::None, ""},
    {S::StartResampling, E::PhaseDone, S::ProbingResampling, EAction::None, ""},
    {S::ProbingNormal, E::PhaseDone, S::RunningNormal, EAction::None, ""},
    {S::ProbingResampling, E::PhaseDone, S::RunningResampling, EAction::None, ""},
    // A factor that sits at 1.0 stops the resampling.
    {S::StartResampling, E::FactorAtOne, S::StartNormal, EAction::Unity, ""},
    {S::ProbingResampling, E::FactorAtOne, S::ProbingNormal, EAction::Unity, ""},
    {S::RunningResampling, E::FactorAtOne, S::RunningNormal, EAction::Unity, ""},
    // The positions' fit.
    {S::StartNoHistory, E::DriftSeen, S::StartResampling, EAction::Adopt, " (resampling)"},
    {S::StartNormal, E::DriftSeen, S::StartResampling, EAction::Adopt, " (resampling)"},
    {S::ProbingNormal, E::DriftSeen, S::ProbingResampling, EAction::Adopt, " (resampling)"},
    {S::RunningNormal, E::DriftSeen, S::RunningResampling, EAction::Adopt, " (resampling)"},
    {S::StartNoHistory, E::NoDrift, S::StartNormal, EAction::None, ""},
};

CResamplingControl::CResamplingControl(IResamplingHost& host)
    : m_host(host), m_newerWindows(AudioIsVistaOrLater())
{
}

double CResamplingControl::Clamp(double factor)
{
    return factor > kMaxFactor ? kMaxFactor : (factor < kMinFactor ? kMinFactor : factor);
}

bool CResamplingControl::Resampling() const
{
    return m_state == S::StartResampling || m_state == S::ProbingResampling ||
           m_state == S::RunningResampling;
}

void CResamplingControl::Start(CQuvBase* log, int frameLength, double x, uint32_t s)
{
    Save();
    m_log = log;
    m_frameLength = frameLength;
    m_threshold = uint32_t(frameLength);
    m_n = 0;
    if (m_newerWindows) {
        m_threshold = uint32_t(frameLength) >> 2;
    }
    m_history.Clear();
    m_fit.Clear();
    m_fit.SetFrameLength(frameLength);
    m_micFrames = 0;
    m_haveDevice = false;
    m_deviceSamples = 0;
    m_fitFactor = 0.0;
    m_fitSpread = 0.0;
    // 0.0 stands for no stored factor and is let through. Another value out of range becomes 1.0
    // and is then treated as a known factor, with s kept as its frame count.
    if ((x < kMinFactor || x > kMaxFactor) && x != 0.0) {
        x = 1.0;
    }
    // s is the frame count stored with the factor: a long enough one starts straight in a probing
    // or running state.
    const auto phase = [s](S start, S probing, S running) {
        return s <= kProbeFrames ? start : (s <= kRunFrames ? probing : running);
    };
    if (x == 0.0) {
        m_factor = 1.0;
        m_state = S::StartNoHistory;
    } else if (x == 1.0) {
        m_factor = 1.0;
        m_n = s;
        m_k = kMoveCounterStart;
        m_state = phase(S::StartNormal, S::ProbingNormal, S::RunningNormal);
    } else {
        m_factor = x;
        m_n = s;
        m_k = kMoveCounterStart;
        m_state = phase(S::StartResampling, S::ProbingResampling, S::RunningResampling);
    }
    m_started = true;
}

void CResamplingControl::Save()
{
    if (m_started) {
        m_host.StoreDrift(m_factor, m_n);
        m_started = false;
    }
}

void CResamplingControl::Apply(EDriftEvent event, int32_t d)
{
    TTransition row{m_state, event, m_state, EAction::None, ""};
    for (const TTransition& t : kTransitions) {
        if (t.from == m_state && t.event == event) {
            row = t;
            break;
        }
    }
    switch (row.action) {
    case EAction::Move:
        m_host.MoveEchoPath(d, false);
        break;
    case EAction::Restart:
        m_n = 0;
        m_factor = 1.0;
        m_history.Clear();
        Resync();
        break;
    case EAction::Adopt:
        m_factor = Clamp(m_fitFactor);
        // An emptied history asks for resampling until it fills again, so older values near 1.0
        // cannot end the resampling at once.
        m_history.Clear();
        break;
    case EAction::Unity:
        m_factor = 1.0;
        break;
    case EAction::None:
        break;
    }
    const bool running = [](S s) { return s == S::RunningNormal || s == S::RunningResampling; }(row.to);
    const bool wasRunning = m_state == S::RunningNormal || m_state == S::RunningResampling;
    // Only entry from outside the running states resets the counter; a switch between the two
    // running states keeps the far checks counted so far.
    if (running && !wasRunning) {
        m_k = kMoveCounterStart;
    }
    m_state = row.to;
    AudioLog(m_log, 0, "Diff = %d State:%s%s", d, StateName(m_state), row.suffix);
}

void CResamplingControl::Observe(uint64_t captureTime)
{
    const uint32_t device = m_host.GetPlayoutPosition(captureTime);
    if (device == 0) {
        return;
    }
    if (!m_haveDevice) {
        m_deviceSamples = int64_t(device);
        m_haveDevice = true;
    } else if (device == m_lastDevice) {
        // A device that stands still (run dry, whether it says so or not)
        // tells nothing of its clock's rate: a line through those points
        // would learn a drift the clocks do not have.
        return;
    } else {
        // The unsigned difference is read as signed: from 0xFFFFFFF0 to 0x10 is +32, and a step
        // back counts as negative.
        m_deviceSamples += int32_t(device - m_lastDevice); // across the 32-bit wrap
    }
    m_lastDevice = device;
    m_devicePosition = device;
    const double x = double(m_micFrames);
    // Halving brings the device's count to the unit of m_frameLength, by which Decide divides the
    // slope.
    const double y = double(m_deviceSamples) / 2.0;
    // A device that jumps (a glitch, a stall) starts a new line.
    const double spread = kOutlierSpreads * m_fit.Spread();
    // Takes m_frameLength as 20 ms: at 960 samples each millisecond allows 48. This bound rules
    // while the fit's own spread is small.
    const double fixed = kOutlierMs * m_frameLength / 20.0;
    const double outlier = spread > fixed ? spread : fixed;
    if (m_fit.Count() >= kFitMinPoints && std::fabs(m_fit.Residual(x, y)) > outlier) {
        // The point that broke the line becomes the first of the new one. m_fitFactor and
        // m_fitSpread stand until Decide accepts another fit.
        m_fit.Clear();
    }
    m_fit.Add(x, y);
}

void CResamplingControl::Decide(uint32_t position)
{
    double slope = 0.0, error = 0.0;
    if (m_fit.Count() < kFitMinPoints || !m_fit.Slope(slope, error)) {
        return;
    }
    // Device samples per microphone frame over the frame length: 960.48 / 960 = 1.0005.
    const double ratio = slope / m_frameLength;
    const double spread = error / m_frameLength;
    if (ratio < kMinFactor || ratio > kMaxFactor) {
        // No clock runs that far off: a stream still coming up to speed
        // after its start. The positions after it tell the drift.
        m_fit.Clear();
        return;
    }
    m_fitFactor = ratio;
    m_fitSpread = spread;
    const int32_t d = int32_t(m_devicePosition - position);
    if (Resampling()) {
        // The drift estimator's finer steps stand while the fit cannot tell them apart.
        if (std::fabs(ratio - m_factor) > kEstimatorBand * spread) {
            m_factor = Clamp(ratio);
        }
        return;
    }
    const double off = std::fabs(ratio - 1.0);
    // Drift must stand out from the fit's own error and also exceed a minimum size. An offset that
    // is certain but no larger than kMinDrift goes on to the NoDrift test.
    if (off > kFitConfidence * spread && off > kMinDrift) {
        Apply(EDriftEvent::DriftSeen, d);
    } else if (m_state == S::StartNoHistory && spread < kSteadyError) {
        Apply(EDriftEvent::NoDrift, d);
    }
}

void CResamplingControl::Check(uint32_t position, uint32_t& result)
{
    if (!m_haveDevice) {
        return;
    }
    const uint32_t device = m_devicePosition;
    const int32_t d = int32_t(device - position);
    // Negated in 64 bits, because the magnitude of the lowest int32_t does not fit in 32 signed
    // bits.
    const uint32_t magnitude = d < 0 ? uint32_t(-int64_t(d)) : uint32_t(d);
    const uint32_t limit = m_state == S::RunningResampling ? 2 * m_threshold : m_threshold;
    const bool running = m_state == S::RunningNormal || m_state == S::RunningResampling;
    if (magnitude > limit) {
        EDriftEvent event = EDriftEvent::Far;
        // Far checks count only while running, and each near one below takes one back, down to the
        // starting value, so occasional moves do not add up to a restart.
        if (running && ++m_k >= kMovesBeforeRestart) {
            event = EDriftEvent::Lost;
        }
        Apply(event, d);
        result = device;
        return;
    }
    if (running && m_k >= kMoveCounterStart + 1) {
        --m_k;
    }
    const bool starting =
        m_state == S::StartNoHistory || m_state == S::StartNormal || m_state == S::StartResampling;
    const bool probing = m_state == S::ProbingNormal || m_state == S::ProbingResampling;
    // One event per check: a factor at 1.0 goes first, and a phase that has ended too waits for
    // the next check, as m_n stays above its limit.
    if (Resampling() && !m_history.NeedsResampling()) {
        Apply(EDriftEvent::FactorAtOne, d);
    } else if ((starting && m_n > kProbeFrames) || (probing && m_n > kRunFrames)) {
        Apply(EDriftEvent::PhaseDone, d);
    } else {
        // The table has no row for Near, so this only writes the log line.
        Apply(EDriftEvent::Near, d);
    }
}

uint32_t CResamplingControl::Step(uint32_t position, double estimate, uint64_t captureTime)
{
    // Counted even without a position: this is the fit's time axis, and leaving frames out would
    // make the device look fast. m_n counts only frames that had a position.
    ++m_micFrames;
    if (position == 0) {
        return 0;
    }
    ++m_n;
    if (Resampling()) {
        // The drift estimator's figure, within what the positions allow: it
        // wanders while the echo filter is young, and the fit is the surer
        // once it holds a few seconds.
        if (m_fitSpread > 0.0) {
            const double low = m_fitFactor - kEstimatorBand * m_fitSpread;
            const double high = m_fitFactor + kEstimatorBand * m_fitSpread;
            m_factor = Clamp(estimate < low ? low : (estimate > high ? high : estimate));
        }
        m_history.Push(m_factor);
    }
    // Observe goes first, since Decide and Check work from the fit and the device position it
    // updates; Check then judges by the state Decide may just have changed.
    Observe(captureTime);
    if (m_micFrames % kFitDecideFrames == 0) {
        Decide(position);
    }
    uint32_t result = position;
    if (m_n % kCheckFrames == 0) {
        Check(position, result);
    }
    return result;
}
