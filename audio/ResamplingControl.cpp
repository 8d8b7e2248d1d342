#include "audio/ResamplingControl.h"

#include <cmath>
#include <cstdlib>

#include "audio/AudioLog.h"
#include "audio/AudioPlatform.h"

void CFactorHistory::Push(double x)
{
    if (m_count < kSize) {
        m_values[m_count++] = x;
        return;
    }
    for (int i = 1; i < kSize; ++i) {
        m_values[i - 1] = m_values[i];
    }
    m_values[kSize - 1] = x;
}

bool CFactorHistory::NeedsResampling() const
{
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
    return !(deviation < kMaxDeviation && mean > kUnityLow && mean < kUnityHigh);
}

const char* CResamplingControl::StateName(int state)
{
    switch (state) {
    case eStartNoHistory:
        return "Start_NoHistory";
    case eStartNormal:
        return "Start_Normal";
    case eStartResampling:
        return "Start_Resampling";
    case eProbingNormal:
        return "Probing_Normal";
    case eProbingResampling:
        return "Probing_Resampling";
    case eRunningNormal:
        return "Running_Normal";
    case eRunningResampling:
        return "Running_Resampling";
    default:
        return "unknown state";
    }
}

CResamplingControl::CResamplingControl() : m_newerWindows(AudioIsVistaOrLater()) {}

double CResamplingControl::Clamp(double factor)
{
    return factor > kMaxFactor ? kMaxFactor : (factor < kMinFactor ? kMinFactor : factor);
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
    if ((x < kMinFactor || x > kMaxFactor) && x != 0.0) {
        x = 1.0;
    }
    if (x == 0.0) {
        m_factor = 1.0;
        m_state = eStartNoHistory;
    } else if (x == 1.0) {
        m_factor = 1.0;
        m_n = s;
        m_k = kMoveCounterStart;
        m_state = s <= kProbeFrames ? eStartNormal : (s <= kRunFrames ? eProbingNormal : eRunningNormal);
    } else {
        m_factor = x;
        m_n = s;
        m_m = s;
        m_k = kMoveCounterStart;
        m_state = s <= kProbeFrames ? eStartResampling
                                    : (s <= kRunFrames ? eProbingResampling : eRunningResampling);
    }
    m_started = true;
}

void CResamplingControl::Save()
{
    if (m_started) {
        StoreDrift(m_factor, m_n);
        m_started = false;
    }
}

bool CResamplingControl::TakeRatio()
{
    double render = 0.0;
    double capture = 0.0;
    if (!GetRenderRatio(render) || !GetCaptureRatio(capture) || !(capture != 0.0)) {
        return false;
    }
    m_factor = Clamp(render / capture);
    ResetEcho();
    return true;
}

void CResamplingControl::Restart()
{
    m_n = 0;
    m_factor = 1.0;
    m_state = eStartNoHistory;
}

uint32_t CResamplingControl::Step(uint32_t position, double estimate, uint64_t captureTime)
{
    if (position == 0) {
        return 0;
    }
    ++m_n;
    if (m_state == eStartResampling || m_state == eProbingResampling || m_state == eRunningResampling) {
        m_factor = estimate;
        m_history.Push(estimate);
    }
    if (m_n % kCheckFrames != 0) {
        return position;
    }
    const uint32_t device = GetPlayoutPosition(captureTime);
    const int32_t d = int32_t(device - position);
    const uint32_t magnitude = d < 0 ? uint32_t(-int64_t(d)) : uint32_t(d);
    const uint32_t limit = m_state == eRunningResampling ? 2 * m_threshold : m_threshold;
    const bool far = magnitude > limit;

    const char* suffix = "";
    if (far) {
        const char* moved = " (moved)";
        const char* resampling = " (resampling)";
        switch (m_state) {
        case eStartNoHistory:
            if (m_n <= kStartFrames) {
                MoveEchoPath(d, false);
                suffix = moved;
            } else if (TakeRatio()) {
                m_state = eStartResampling;
                m_history.Clear();
                suffix = resampling;
            } else {
                MoveEchoPath(d, false);
                m_state = eStartNormal;
                suffix = moved;
            }
            break;
        case eStartNormal:
            if (m_n <= kProbeFrames) {
                MoveEchoPath(d, false);
                suffix = moved;
            } else if (TakeRatio()) {
                m_m = m_n;
                m_state = eProbingResampling;
                m_history.Clear();
                suffix = resampling;
            } else {
                MoveEchoPath(d, false);
                m_state = eProbingNormal;
                suffix = moved;
            }
            break;
        case eStartResampling:
            if (m_n <= kProbeFrames) {
                MoveEchoPath(d, false);
                suffix = moved;
            } else if (TakeRatio()) {
                m_m = m_n;
                m_state = eProbingResampling;
                m_history.Clear();
                suffix = resampling;
            } else {
                MoveEchoPath(d, false);
                m_m = m_n;
                m_state = eProbingResampling;
                suffix = moved;
            }
            break;
        case eProbingNormal:
            if (m_n <= kRunFrames) {
                m_state = eProbingResampling;
                MoveEchoPath(d, true);
                m_n = m_m = kProbeFrames;
                m_history.Clear();
                suffix = moved;
            } else if (TakeRatio()) {
                m_state = eProbingResampling;
                m_n = m_m = kProbeFrames;
                m_history.Clear();
                suffix = resampling;
            } else {
                MoveEchoPath(d, false);
                m_state = eRunningNormal;
                m_k = kMoveCounterStart;
                suffix = moved;
            }
            break;
        case eProbingResampling: {
            const int64_t span = int64_t(m_n) - int64_t(m_m) > 0 ? int64_t(m_n) - int64_t(m_m) : 1;
            double delta = double(d >> 1) / (2.0 * double(m_frameLength) * double(span));
            delta =
                delta > kMaxCorrection ? kMaxCorrection : (delta < -kMaxCorrection ? -kMaxCorrection : delta);
            m_factor = Clamp(m_factor + delta);
            m_n = m_m = kProbeFrames;
            if (magnitude > 2 * m_threshold) {
                ResetEcho();
                suffix = " (Freq-reset)";
            } else {
                MoveEchoPath(d, true);
                suffix = " (Freq-move)";
            }
            break;
        }
        case eRunningNormal:
        case eRunningResampling:
            suffix = moved;
            if (++m_k < kMovesBeforeRestart) {
                MoveEchoPath(d, false);
            } else {
                Restart();
            }
            break;
        default:
            break;
        }
    } else {
        switch (m_state) {
        case eStartNoHistory:
            if (m_n > kStartFrames) {
                m_state = eStartNormal;
            }
            break;
        case eStartNormal:
            if (m_n > kProbeFrames) {
                m_state = eProbingNormal;
            }
            break;
        case eStartResampling:
            m_m = m_n;
            if (m_n > kProbeFrames) {
                m_state = m_history.NeedsResampling() ? eProbingResampling : eProbingNormal;
            }
            break;
        case eProbingNormal:
            if (m_n > kRunFrames) {
                m_state = eRunningNormal;
                m_k = kMoveCounterStart;
            }
            break;
        case eProbingResampling:
            if (m_n > kRunFrames) {
                if (m_history.NeedsResampling()) {
                    m_k = kMoveCounterStart;
                    m_state = eRunningResampling;
                } else {
                    m_factor = 1.0;
                    m_state = eRunningNormal;
                }
            }
            break;
        case eRunningNormal:
            if (m_k >= kMoveCounterStart + 1) {
                --m_k;
            }
            break;
        case eRunningResampling:
            if (!m_history.NeedsResampling()) {
                m_factor = 1.0;
                m_state = eRunningNormal;
            }
            if (m_k >= kMoveCounterStart + 1) {
                --m_k;
            }
            break;
        default:
            break;
        }
    }
    AudioLog(m_log, 0, "Diff = %d State:%s%s", d, StateName(m_state), suffix);
    return far ? device : position;
}
