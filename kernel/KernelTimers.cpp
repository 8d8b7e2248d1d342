// CKernel: the kernel timers, the heartbeat and the reconnect back-off.
#include "kernel/Kernel.h"

#include "kernel/ConnectionPolicy.h"
#include "kernel/IP2PItf.h"
#include "kernel/ISession.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr uint32_t kLoginTimeoutMs = 60000;
constexpr uint32_t kHeartbeatAnswerTimeoutMs = 60000;
constexpr uint32_t kChangePasswordTimeoutMs = 30000;
constexpr uint32_t kRegisterTimeoutMs = 60000;
constexpr int32_t kFileTransferTimeoutEvent = 11;
constexpr int32_t kRegisterTimedOutResult = 14;

} // namespace

// Sets the timer with all keys 0, which is how StopTimer finds it again. The lock has to be
// recursive: the reconnect case calls StopTimer, which takes it a second time, and
// OnHeartbeatDetermination calls in here while holding it.
void CKernel::StartTimer(int32_t id)
{
    std::scoped_lock lock(m_lock);
    switch (id) {
    case tmrLoginTimeout:
        m_timers.SetTimer(id, 0, 0, 0, kLoginTimeoutMs, false);
        break;
    case tmrHeartbeat:
        // The integer division can give 0, for example 50 / 100, and max raises that to 1 ms. This
        // is the one timer set with true as its last argument; HeartbeatStep relies on that, as it
        // does not set the timer again.
        m_timers.SetTimer(id, 0, 0, 0, uint32_t(std::max(m_heartbeatInterval / m_keepAliveScale, 1)), true);
        break;
    case tmrHeartbeatResponseTimeout:
        m_timers.SetTimer(id, 0, 0, 0, kHeartbeatAnswerTimeoutMs, false);
        break;
    case tmrChangePasswordTimeout:
        m_timers.SetTimer(id, 0, 0, 0, kChangePasswordTimeoutMs, false);
        break;
    case tmrRegisterTimeout:
        m_timers.SetTimer(id, 0, 0, 0, kRegisterTimeoutMs, false);
        break;
    case tmrReconnect: {
        StopTimer(tmrHeartbeat); // no heartbeat while reconnecting
        // Counted before the delay is asked for, so the first attempt after a
        // StopTimer(tmrReconnect) passes 1, the next 2 and so on.
        ++m_backoffCount;
        const ConnectionPolicy::TBackoff backoff = ConnectionPolicy::Backoff(m_backoffCount, DrawBackoff());
        m_timers.SetTimer(id, 0, 0, 0, backoff.delayMs, false);
        if (backoff.notify)
            PostValueNotify(KernelEvent::ReconnectScheduled, intptr_t(backoff.delayMs));
        break;
    }
    default:
        break; // the others are set by their owners with keys of their own
    }
}

// Stopping the reconnect timer also ends the back-off series. StartTimer therefore sets that timer
// again without stopping it first, or the count would never get beyond 1.
void CKernel::StopTimer(int32_t id)
{
    std::scoped_lock lock(m_lock);
    m_timers.KillTimer(uintptr_t(id), 0, 0, 0);
    if (id == tmrReconnect)
        m_backoffCount = 0;
}

// Handles at most one expired timer and returns whether there was one, so a caller can repeat the
// call until it gets false. The handler runs with the lock held.
bool CKernel::OnTimer()
{
    std::scoped_lock lock(m_lock);
    uintptr_t id, p1, p2, p3;
    if (!m_timers.GetExpiredTimer(id, p1, p2, p3))
        return false;
    HandleTimer(id, p1, p2, p3);
    return true;
}

// The keys are those the timer was set with. For sessions, calls and click2call objects p1 is a
// number that is looked up at each firing, so a timer that outlives its object finds nothing
// instead of a dangling pointer.
void CKernel::HandleTimer(uintptr_t id, uintptr_t p1, uintptr_t p2, uintptr_t p3)
{
    switch (id) {
    case tmrLoginTimeout:
        Trace("SERVER_TIMEOUT: ETimer::tmrLoginTimeout");
        RaiseEvent(eServerTimeout);
        break;
    case tmrHeartbeat:
        HeartbeatStep();
        break;
    case tmrReconnect:
        m_currentPassword = OwnerPassword();
        StartLogonOrRegister();
        break;
    case tmrRequest:
        RequestTimedOut(uint16_t(p1));
        break;
    case tmrSession:
        if (IP2PSession* session = GetP2PSession(int(p1)))
            session->OnTimer(p2);
        break;
    case tmrCall:
        if (ICall* call = GetCall(int(p1))) {
            call->OnTimer(p2);
        } else {
            TraceFormat("A timer (%d, %d, %d, %d) for a nonexisting call has fired... that is weird.",
                        int(id), int(p1), int(p2), int(p3));
            // With the call gone no owner is left to stop this timer, so it is killed here under
            // its full set of keys.
            m_timers.KillTimer(id, p1, p2, p3);
        }
        break;
    case tmrHeartbeatResponseTimeout:
        Trace("SERVER_TIMEOUT: ETimer::tmrHeartbeatResponseTimeout");
        RaiseEvent(eServerTimeout);
        break;
    case tmrClick2Call:
        if (IClick2Call* session = GetClick2Call(int(p1))) {
            session->OnTimer(p2);
        } else {
            TraceFormat(
                "A timer (%d, %d, %d, %d) for a nonexisting click2call object has fired... that is weird.",
                int(id), int(p1), int(p2), int(p3));
            m_timers.KillTimer(id, p1, p2, p3);
        }
        break;
    case tmrFileTransfer:
        // The transfer keeps its object in the key, pointer-wide.
        if (p1 != 0)
            reinterpret_cast<IP2PFileTransfer*>(p1)->HandleEvent(kFileTransferTimeoutEvent);
        break;
    case tmrChangePasswordTimeout:
        // Ends the wait for the password answer; the rest is shared with the register time-out.
        m_answerWindow.changePasswordAwaited = false;
        RegisterAnswerTimedOut();
        break;
    case tmrRegisterTimeout:
        RegisterAnswerTimedOut();
        break;
    case tmrOutbox:
        DrainOutbox();
        break;
    default:
        break;
    }
}

void CKernel::HeartbeatStep()
{
    // While the last heartbeat is unanswered nothing more goes out: its
    // answer time-out is already running.
    if (!m_heartbeatAnswered)
        return;
    // Cleared before sending, so later ticks return at the check above and do not restart the
    // answer time-out. With a 20000 ms period, the ticks 20 and 40 s from now do nothing, and the
    // time-out still falls at 60 s.
    m_heartbeatAnswered = false;
    SendHeartbeat(-1);
    StartTimer(tmrHeartbeatResponseTimeout);
}

// A request that has already left the pending table is ignored, so a late timer does no harm. The
// window is told from the copy that Lookup filled, and only then is the request cancelled.
void CKernel::RequestTimedOut(uint16_t transaction)
{
    CKernelTransaction request;
    if (!m_pending.Lookup(transaction, request))
        return;
    request.NotifyTimeout(transaction);
    CancelRequest(transaction);
}

void CKernel::RegisterAnswerTimedOut()
{
    Trace("SERVER_TIMEOUT: ETimer::tmrRegisterTimeout");
    RaiseEvent(eServerTimeout);
    ForwardAnswerTimedOut();
}

// Builds an answer carrying a time-out result code and forwards it like a real one, so the answer
// window learns of the end through its usual path.
void CKernel::ForwardAnswerTimedOut()
{
    CVoipSignalingMessageV2 answer;
    answer.m_ResultV1.code = kRegisterTimedOutResult;
    answer.SetPresent(EIe::ResultV1);
    m_answerWindow.Forward(answer);
}

void CKernel::KillAllTimers()
{
    std::scoped_lock lock(m_lock);
    // A request whose timer goes ends as timed out; none is left waiting.
    unsigned int transaction = 0;
    CKernelTransaction request;
    // The numbers are collected first, because the loop below removes entries and the walk with
    // GetHead and GetNext should not run over a table that is changing.
    std::vector<uint16_t> numbers;
    for (bool more = m_pending.GetHead(transaction, request); more;
         more = m_pending.GetNext(transaction, request))
        numbers.push_back(uint16_t(transaction));
    for (uint16_t number : numbers) {
        // Looked up again by number, as request still holds whatever the walk read last.
        if (m_pending.Lookup(number, request))
            request.NotifyTimeout(number);
        m_pending.Remove(number);
    }
    m_timers.KillAllTimers();
}

int32_t CKernel::GetHeartbeatInterval()
{
    std::scoped_lock lock(m_lock);
    return m_heartbeatInterval;
}

// A rejected value leaves the old interval in place. A running heartbeat timer keeps its old
// period until StartTimer(tmrHeartbeat) is called.
void CKernel::SetHeartbeatInterval(int32_t intervalMs)
{
    // A period of 0 or less would make the heartbeat timer fire without pause.
    if (intervalMs > 0)
        m_heartbeatInterval = intervalMs;
}

// An intermediate result can only raise the interval, while the final one may lower it too. With
// 30000 in use, an intermediate 20000 is ignored but a final 20000 is taken over.
void CKernel::OnHeartbeatDetermination(int kind, int valueMs)
{
    switch (kind) {
    case kP2PHeartbeatFailed:
        Trace("Heartbeatintervaldetermination error");
        return;
    case kP2PHeartbeatIntermediate: {
        TraceFormat("**HEARTBEAT** %d", valueMs);
        std::scoped_lock lock(m_lock);
        if (valueMs > m_heartbeatInterval) {
            TraceFormat("Heartbeatinterval adjusted from %d to %d", m_heartbeatInterval, valueMs);
            SetHeartbeatInterval(valueMs);
            // Passes the member, which SetHeartbeatInterval has just updated, before the timer is
            // restarted with the new period.
            SendHeartbeat(m_heartbeatInterval);
            StartTimer(tmrHeartbeat);
        } else {
            TraceFormat("Heartbeatinterval NOT adjusted from %d to %d", m_heartbeatInterval, valueMs);
        }
        return;
    }
    case kP2PHeartbeatFinal: {
        TraceFormat("**HEARTBEAT** %d (done)", valueMs);
        std::scoped_lock lock(m_lock);
        if (valueMs != m_heartbeatInterval) {
            TraceFormat("Heartbeatinterval adjusted from %d to %d (finished)", m_heartbeatInterval, valueMs);
            SetHeartbeatInterval(valueMs);
            SendHeartbeat(m_heartbeatInterval);
            StartTimer(tmrHeartbeat);
        } else {
            TraceFormat("Heartbeatinterval NOT adjusted from %d to %d (finished)", m_heartbeatInterval,
                        valueMs);
        }
        // Sent whether or not the interval changed, unlike the heartbeat above.
        SendHeartbeatReport(valueMs);
        return;
    }
    default:
        return;
    }
}
