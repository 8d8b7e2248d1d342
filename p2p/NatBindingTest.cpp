/*
 * Runs the binding test as a chain of sends, replies and timer expiries, with CHeartbeatPlan
 * choosing the intervals. SendProbe opens sockets and learns their public ports first, and once
 * both are known the probe timer brings control back to it for the real probe. Each probe's answer
 * or timeout goes through Evaluate to Apply, which waits again, measures on new sockets, or
 * reports and stops. The public ports decide which phase SendProbe is in, and request ids tie
 * replies to the current attempt.
 */
#include "p2p/NatBindingTest.h"

#include "p2p/QStunMessage.h"

namespace {

// A heartbeat request: with learn set the server answers with the sender's
// public port, else it answers from elsewhere to the given public port.
int Request(uint32_t requestId, uint32_t port, bool learn, uint8_t* bytes, int size)
{
    CQStunMessage m;
    m.m_messageType = MT_REQUEST_NAT_PORT_HEARTBEAT;
    m.m_heartbeatRequestId = requestId;
    m.m_heartbeatPort = port;
    m.m_heartbeatFlag = learn;
    int length = 0;
    m.Encode(bytes, size, length);
    // A length of 0 stands for a failed encoding, and callers then skip the send.
    return m.m_result == RV_OK ? length : 0;
}

} // namespace

void CNatBindingTest::Start(int requestedMs)
{
    KillTimers();
    m_plan.Start(requestedMs);
    m_probeId = 0;
    m_running = true;
    SendProbe(m_plan.Initial());
}

void CNatBindingTest::Stop()
{
    CloseSockets();
    KillTimers();
    m_probeId = 0;
    m_running = false;
    // Clearing this keeps a server address that arrives after Stop from starting the test again.
    m_waitingForAddress = false;
}

void CNatBindingTest::KillTimers()
{
    m_host.KillBindingTimer(kTimerProbe);
    m_host.KillBindingTimer(kTimerLearn);
    m_host.KillBindingTimer(kTimerAnswer);
}

void CNatBindingTest::OnServerAddress()
{
    if (!m_waitingForAddress)
        return;
    m_waitingForAddress = false;
    SendProbe(m_plan.Initial());
}

void CNatBindingTest::SendProbe(int intervalMs)
{
    sockaddr_in server{};
    if (!m_host.BindingServer(server)) {
        m_waitingForAddress = true;
        return;
    }
    // A non-zero interval only signals a new measurement here. The wait itself is taken from the
    // plan in OnReply, once both ports are learnt.
    if (intervalMs != 0) { // a new measurement, on new sockets
        m_setupAttempts = 0;
        CloseSockets();
    }
    if (m_publicPort[0] != 0 && m_publicPort[1] != 0) {
        m_probeId = m_host.NewRequestId();
        uint8_t bytes[64];
        const int length = Request(m_probeId, m_publicPort[1], false, bytes, sizeof bytes);
        if (length > 0 && m_host.SendBindingRequest(m_socket[0], server, bytes, length))
            ++m_sent;
        // The timer is set even when nothing was sent, so a failed send ends as a timeout and uses
        // up a retry.
        m_host.SetBindingTimer(kTimerAnswer, kReplyWaitMs);
    } else if (m_setupAttempts < kMaxSetupAttempts) {
        OpenSockets();
        ++m_setupAttempts;
    } else {
        m_host.ReportBinding(3, 0);
        Stop();
    }
}

void CNatBindingTest::OpenSockets()
{
    if (m_socket[0] == 0 && !m_host.OpenBindingSocket(m_socket[0], m_localPort[0]))
        return;
    if (m_socket[1] == 0) {
        if (!m_host.OpenBindingSocket(m_socket[1], m_localPort[1])) {
            CloseSockets();
            return;
        }
        // A new second socket gets a full set of probe retries, while a socket kept for the next
        // interval carries on with the old count.
        m_plan.ResetProbeRetries();
    }
    sockaddr_in server{};
    if (!m_host.BindingServer(server))
        return;
    for (int i = 0; i < 2; ++i) {
        // Each round takes new ids, so a late answer to an earlier round no longer matches.
        m_learnId[i] = m_host.NewRequestId();
        uint8_t bytes[64];
        const int length = Request(m_learnId[i], uint32_t(m_localPort[i]), true, bytes, sizeof bytes);
        if (length > 0 && m_host.SendBindingRequest(m_socket[i], server, bytes, length))
            ++m_sent;
    }
    m_host.SetBindingTimer(kTimerLearn, kReplyWaitMs);
}

void CNatBindingTest::CloseSockets()
{
    for (int i = 0; i < 2; ++i) {
        m_host.CloseBindingSocket(m_socket[i], m_localPort[i]);
        m_publicPort[i] = 0;
        m_learnId[i] = 0;
    }
}

bool CNatBindingTest::OnReply(uint32_t requestId, uint32_t port)
{
    // An id of 0 marks an unused entry in m_learnId and m_probeId, so a reply carrying 0 would
    // otherwise match one.
    if (!m_running || requestId == 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        if (m_learnId[i] == requestId) {
            ++m_answers;
            m_publicPort[i] = port;
            if (m_publicPort[0] != 0 && m_publicPort[1] != 0) {
                m_host.KillBindingTimer(kTimerLearn);
                ProbeAfter(m_plan.Current());
                m_learnId[0] = m_learnId[1] = 0;
            }
            return true;
        }
    }
    if (m_probeId != requestId)
        return false;
    ++m_answers;
    m_host.KillBindingTimer(kTimerAnswer);
    // Clearing the id makes a duplicate answer fail the match above, so one probe is not evaluated
    // twice.
    m_probeId = 0;
    Apply(m_plan.Evaluate(port == m_publicPort[1], false));
    return true;
}

void CNatBindingTest::OnTimer(uintptr_t kind)
{
    if (!m_running)
        return;
    // The 0 keeps the open sockets: a probe expiry finds both ports known and sends the probe,
    // while a learning expiry asks for the ports again.
    if (kind == kTimerProbe || kind == kTimerLearn)
        SendProbe(0);
    else if (kind == kTimerAnswer)
        Apply(m_plan.Evaluate(false, true));
}

void CNatBindingTest::Apply(const CHeartbeatPlan::TOutcome& outcome)
{
    switch (outcome.action) {
    case CHeartbeatPlan::Action::SendSameProbe:
        SendProbe(0);
        break;
    case CHeartbeatPlan::Action::RestartTest:
        KillTimers();
        // The restart measures from 15000 ms whatever the owner asked for: a request of 60000 that
        // failed at 70000 goes on at 15000. Passing true keeps the restart count, which bounds the
        // repeats.
        m_plan.Start(CHeartbeatPlan::kMinStepMs, true);
        m_probeId = 0;
        SendProbe(m_plan.Initial());
        break;
    case CHeartbeatPlan::Action::NewMeasurement:
        SendProbe(outcome.Interval);
        break;
    case CHeartbeatPlan::Action::Done:
        // The test still counts as running during this report, and Stop then closes the sockets
        // and timers.
        m_host.ReportBinding(outcome.Code, outcome.Value);
        Stop();
        break;
    case CHeartbeatPlan::Action::WaitNext:
        if (outcome.Intermediate)
            m_host.ReportBinding(outcome.Code, outcome.Value);
        ProbeAfter(outcome.Interval);
        break;
    }
}

void CNatBindingTest::ProbeAfter(int32_t intervalMs)
{
    // SetClockScale keeps the divisor at 1 or more. At a scale of 10, an interval of 15000 waits
    // 1500 ms while the plan still counts 15000.
    m_host.SetBindingTimer(kTimerProbe, uint32_t(intervalMs / m_clockScale));
}
