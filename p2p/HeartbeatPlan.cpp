/*
 * Searches for the longest idle interval by answering each probe result with the next action,
 * holding state but no timers or sockets. Start sets the first interval, and each Evaluate call
 * adjusts the step and then the interval until Finish turns the longest survivor into the final
 * report. Start has to come first, because Evaluate compares against the interval it set.
 */
#include "p2p/HeartbeatPlan.h"

#include <algorithm>

void CHeartbeatPlan::Start(int32_t requestedMs, bool restart)
{
    m_growing = true;
    m_intermediate = false;
    m_step = 0;
    m_lastGood = 0;
    // A request of 4999 or of 5000 starts at 15000, and one of 60000 starts at 70000.
    m_initial = requestedMs < kMinStepMs ? kFirstIntervalMs : requestedMs + kRequestMarginMs;
    m_current = m_initial;
    if (!restart)
        m_restarts = 0;
}

CHeartbeatPlan::TOutcome CHeartbeatPlan::Finish() const
{
    TOutcome out;
    out.action = Action::Done;
    if (m_lastGood - kSafetyMs >= kSafetyMs) {
        out.Code = 7;
        out.Value = m_lastGood - kSafetyMs;
    } else if (m_lastGood == kSafetyMs) {
        out.Code = 7;
        out.Value = kSafetyMs;
    } else {
        out.Code = 3;
        out.Value = 0;
    }
    return out;
}

CHeartbeatPlan::TOutcome CHeartbeatPlan::Evaluate(bool survived, bool timeout)
{
    TOutcome out;
    if (timeout) {
        // The first two timeouts repeat the probe and the third counts as a failure. The count
        // carries over to later intervals until ResetProbeRetries clears it.
        if (++m_probeRetries < kMaxRetries) {
            out.action = Action::SendSameProbe;
            return out;
        }
        m_growing = false;
        survived = false;
    }
    if (m_growing)
        m_step = m_step <= 0 ? kMinStepMs : m_step * 2;
    else
        m_step = m_step <= kMinStepMs ? 0 : m_step / 2;

    bool done = false;
    if (survived) {
        m_lastGood = m_current;
        m_current += m_step;
        done = m_step == 0 || m_lastGood >= kCapMs;
        if (!done)
            m_current = std::min(m_current, kCapMs);
    } else if (m_current == m_initial && m_initial > kMinStepMs) {
        // The very first interval failed. Started over a bounded number of
        // times: a mapping that never survives ends the test instead of
        // measuring for ever.
        if (++m_restarts < kMaxRetries) {
            out.action = Action::RestartTest;
            return out;
        }
        done = true;
    } else if (m_step > 0) {
        if (m_growing) {
            m_current += m_step;
        } else {
            m_current -= m_step;
            // With 285000 survived and 305000 failed at step 80000, halving gives 265000, which is
            // below the known good value. The step then drops to 20000 and 290000 is tried
            // instead.
            if (m_current < m_lastGood) {
                if (m_step > kMinStepMs)
                    m_step /= 2;
                m_current = m_lastGood + kSafetyMs;
            }
        }
        out.action = Action::NewMeasurement;
        out.Interval = m_current;
        return out;
    } else {
        done = true;
    }
    if (done)
        return Finish();
    if (m_lastGood - kSafetyMs >= kSafetyMs) {
        m_intermediate = true;
        out.Intermediate = true;
        out.Code = 6;
        out.Value = m_lastGood - kSafetyMs;
    }
    out.action = Action::WaitNext;
    out.Interval = m_current;
    return out;
}
