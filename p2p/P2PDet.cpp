/*
 * Runs NAT detection as a state machine that moves on whenever an event calls RunSteps: a restart,
 * a resolved server address or an expired timer. Each call works through the steps until one has
 * sent requests or has to wait, then returns; the step, the retry count and the replies stay in
 * members for the next call. The test steps judge the replies, and the retry steps choose between
 * sending again and going on. Timer and resolver callbacks take the owner's lock before they touch
 * this state, and Init must come before Restart.
 */
#include "p2p/P2PDet.h"

#include "foundation/QuvTrace.h"
#include "p2p/P2PDetShared.h"
#include "p2p/P2PPacketLayer.h"
#include "p2p/P2PUdp.h"
#include "p2p/SipProbe.h"

#include <iterator>

using namespace p2p_det;

namespace {

// The probing server's ports are the service's to choose: every port its
// name's alias lists is a candidate; the server's own port serves only when
// the name finds nothing and its plain lookup is taken.
constexpr uint32_t kResolveFlags = CDnsResolver::kFlagQueued | CDnsResolver::ePortListPo;

} // namespace

CP2PDet::CP2PDet() = default;

CP2PDet::~CP2PDet()
{
    // The timer callback carries this object's raw pointer, so the client detaches before any
    // member goes.
    m_timers.Detach();
}

// The fields the callbacks use are set before the resolver and the timers start, since both may
// call in from their own threads. A null or empty domain leaves m_domainValid false, and Restart
// and RunSteps then do nothing. When the resolver does not start, the result is false and the
// timers stay unattached.
bool CP2PDet::Init(CSyncObject* lock, const char* domain, void* context, OwnerFn owner, CP2PUdp* udp)
{
    m_lock = lock;
    m_domain = domain != nullptr ? domain : "";
    m_context = context;
    m_owner = owner;
    m_udp = udp;
    m_domainValid = !m_domain.empty();
    if (!m_resolver.Init(lock, m_domain.c_str(), &CP2PDet::OnDnsAnswer, this))
        return false;
    m_resolverStarted = true;
    m_timers.Attach(*m_timerService, &CP2PDet::OnTimer, reinterpret_cast<uintptr_t>(this));
    return true;
}

// Start uses these at its next lookup; an address already found is not dropped here.
void CP2PDet::SetServer(const char* host, int port)
{
    m_serverHost = host != nullptr ? host : "";
    m_serverPort = port;
}

void CP2PDet::SetTickSource(CTimerService::TickSource source, void* context)
{
    m_timerService->SetTickSource(source, context);
}

void CP2PDet::RunDueTimers()
{
    OnTimer(reinterpret_cast<uintptr_t>(this));
}

// Drops the old result and begins a new run. True says only that the run was set going; the
// outcome comes through the reports. ResetResults puts the step at Resolve, and if the server
// address is still known, RunSteps passes straight on to the first requests without a new lookup.
bool CP2PDet::Restart(const char* userName)
{
    if (!m_domainValid)
        return false;
    m_userName = userName != nullptr ? userName : "";
    KillStepTimers();
    m_currentRequestId = 0;
    m_reportToServerPending = false;
    m_reportToOwnerPending = true;
    if (!m_resolverStarted) {
        if (!m_resolver.Init(m_lock, m_domain.c_str(), &CP2PDet::OnDnsAnswer, this))
            return false;
        m_resolverStarted = true;
    }
    ResetResults(true);
    RunSteps(false);
    return true;
}

// The Resolve step calls this with false and the resolve timer with true, so a repeated lookup
// reports kDetectionFailed, though with the same text.
void CP2PDet::Start(bool retry)
{
    m_serverAddressKnown = false;
    Report(retry ? kDetectionFailed : kDetecting, "Retrieving Q-Stun address.");
    sockaddr_in answer{};
    if (m_resolver.GetRandomAddress(m_serverHost.c_str(), kResolveFlags, m_serverPort, answer, false))
        OnDnsAnswer(this, CString(m_serverHost.c_str()), 0, &answer); // answered at once
}

void CP2PDet::OnDnsAnswer(void* user, const CString&, int status, const sockaddr_in* answer)
{
    auto* self = static_cast<CP2PDet*>(user);
    // Owner calls can reach this and ResetResults with the lock already held, so the lock must let
    // its own thread enter again.
    CSingleLock hold(self->m_lock, TRUE);
    if (status != 0 || answer == nullptr) {
        self->m_serverAddressKnown = false;
        // A one-shot timer repeats a failed lookup after 2500 ms, through HandleTimer and
        // Start(true); the number of tries has no limit.
        self->SetTimer(kTimerResolve, 0, kResolveRetryMs, false);
        return;
    }
    self->m_serverAddressKnown = true;
    self->KillTimer(kTimerResolve, 0);
    self->m_serverAddress = *answer;
    self->m_serverAddressText = DottedAddress(answer->sin_addr.s_addr);
    self->m_serverPortNumber = ntohs(answer->sin_port);
    // The address, its text and its port must all be stored by now, since the steps may send at
    // once.
    self->RunSteps(false);
    self->m_binding.OnServerAddress();
}

// Halts a run but leaves its step and results as they are. The binding-lifetime test is not ended
// here; Stop does that separately.
void CP2PDet::CloseSockets()
{
    KillStepTimers();
    m_currentRequestId = 0;
    if (m_resolverStarted)
        m_resolver.CancelAll();
    CloseSocket(m_sipSocket, m_sipPort);
    CloseSocket(m_detSocket, m_detPort);
    CloseSocket(m_reportSocket, m_reportPort);
}

// Only rewinds: the caller must call RunSteps to go on. With clearCurrent false, as the redetect
// timer uses it, m_current and m_haveResult stay, so the owner can still read the last result
// while the new run works.
void CP2PDet::ResetResults(bool clearCurrent)
{
    SetStep(DetStep::Resolve);
    m_new = TNatResult();
    m_previous = TNatResult();
    m_sipProbe = TNatResult();
    if (clearCurrent) {
        CSingleLock hold(m_lock, TRUE);
        m_current = TNatResult();
        m_haveResult = false;
    }
}

void CP2PDet::Stop()
{
    // The lock is null until Init has run. This block ends before Detach so that the lock is
    // released by then.
    if (m_lock != nullptr) {
        CSingleLock hold(m_lock, TRUE);
        CloseSockets();
        StopHeartbeatTest();
    }
    // These wait for threads that take the lock: never with it held.
    m_timers.Detach();
    m_resolverStarted = false;
    m_resolver.Stop();
}

void CP2PDet::HandOverSocket()
{
    if (m_detSocket == 0 || m_udp == nullptr)
        return;
    m_udp->AdoptServerSocket(m_detSocket, m_detPort);
    // The socket now belongs to the UDP layer. Zero means no socket here, so CloseSockets no
    // longer has the handle.
    m_detSocket = 0;
    m_detPort = 0;
}

int CP2PDet::GetReplyCount() const
{
    int count = 0;
    for (const TNatReply& r : m_replies)
        count += r.Present ? 1 : 0;
    return count;
}

int CP2PDet::GetServerPort(int index) const
{
    return index >= 0 && index < kBuckshotPorts ? m_serverPorts[index] : 0;
}

// --- timers ---------------------------------------------------------------------------

void CP2PDet::SetTimer(uintptr_t kind, uintptr_t p1, uint32_t ms, bool periodic)
{
    // p1 is the slot for the two slot kinds and 0 for the others. Kinds beyond the binding test's
    // last are ignored.
    if (kind <= kTimerBindingLast)
        m_timers.SetTimer(kind, p1, 0, 0, ms, periodic);
}

void CP2PDet::KillTimer(uintptr_t kind, uintptr_t p1)
{
    if (kind <= kTimerBindingLast && m_timers.IsTimerSet(kind, p1, 0, 0))
        m_timers.KillTimer(kind, p1, 0, 0);
}

void CP2PDet::KillStepTimers()
{
    // The binding-lifetime test's timers run on.
    for (uintptr_t kind = kTimerRedetect; kind <= kTimerResolve; ++kind) {
        KillTimer(kind, 0);
        // These two kinds keep one timer per slot, 0 to 63; the others have a single timer under
        // 0.
        if (kind == kTimerSlotSip || kind == kTimerSlotPort)
            for (uintptr_t slot = 0; slot < uintptr_t(kSlotCount); ++slot)
                KillTimer(kind, slot);
    }
}

void CP2PDet::OnTimer(uintptr_t userValue)
{
    auto* self = reinterpret_cast<CP2PDet*>(userValue);
    CSingleLock hold(self->m_lock, TRUE);
    uintptr_t kind = 0, p1 = 0, p2 = 0, p3 = 0;
    // One wake-up may cover several expired timers, so all of them are handled under one hold of
    // the lock.
    while (self->m_timers.GetExpiredTimer(kind, p1, p2, p3))
        self->HandleTimer(kind, p1);
}

void CP2PDet::HandleTimer(uintptr_t kind, uintptr_t slot)
{
    switch (kind) {
    case kTimerRedetect:
        ResetResults(false);
        RunSteps(false);
        break;
    case kTimerReply:
        RunSteps(false);
        break;
    case kTimerSlotSip:
        // When the slot's SIP timer runs out, the report still carries the port-found code, with
        // an empty media record; the port-request timer below reports failure instead.
        ReportSlot(CP2PPacketLayer::kNatPortFound, int(slot), TMediaRecord{});
        break;
    case kTimerSlotPort:
        ReportSlot(CP2PPacketLayer::kNatFailed, int(slot), TMediaRecord{});
        break;
    case kTimerResolve:
        Start(true);
        break;
    default:
        if (kind >= kTimerBindingFirst && kind <= kTimerBindingLast)
            m_binding.OnTimer(kind);
        break;
    }
}

// --- the steps of a run -----------------------------------------------------------------

const char* CP2PDet::StepName(DetStep step)
{
    // Indexed by the DetStep number, so the names must keep the enum's order: 7 gives BUCKSHOT.
    static const char* const names[] = {
        "IDLE",
        "START",
        "BASIC_TEST",
        "BASIC_RETRY",
        "SIP_PROBE",
        "SIP_ANSWER",
        "SIP_RETRY",
        "BUCKSHOT",
        "BUCKSHOT_TEST",
        "BUCKSHOT_RETRY",
        "SECOND_BASIC",
        "SECOND_BASIC_TEST",
        "SECOND_BASIC_RETRY",
        "RESOLVE",
        "REPORT",
    };
    const int i = int(step);
    return i >= 0 && i < int(std::size(names)) ? names[i] : "unknown";
}

void CP2PDet::SetStep(DetStep step)
{
    if (step == m_step)
        return;
    QuvTraceFormat(m_trace, "P2PDet: Stepchange: old=%s new=%s", StepName(m_step), StepName(step));
    m_step = step;
}

// Timers, the resolver and Restart pass triggered false: the run goes on with whatever has come
// in. With true, a basic test that finds too little goes back to waiting without spending a retry.
// Each test step first sets its retry step as the next one, then overrides that where the verdict
// leads elsewhere.
void CP2PDet::RunSteps(bool triggered)
{
    // A call made from inside a step returns here, so the loop never runs nested.
    if (m_inStep || !m_domainValid)
        return;
    m_inStep = true;
    // Requests need the server's address, so without it the run falls back to Resolve from
    // whichever step it was at.
    if (!m_serverAddressKnown)
        SetStep(DetStep::Resolve);
    bool running = true;
    // Counts a send and leaves the loop; the next call resumes at the step already set. The first
    // send counts too, so kMaxRetries of 3 means three sends in all: the count goes 1, 2, 3, and
    // the retry step then stops sending.
    auto send = [&] {
        ++m_retries;
        running = false;
    };
    auto end = [&] { running = false; };
    while (running) {
        switch (m_step) {
        case DetStep::Idle:
            m_currentRequestId = 0;
            end();
            break;
        case DetStep::Start:
            m_decided = false;
            m_retries = 0;
            m_errorText.clear();
            Report(kDetecting, "Detecting NAT type...");
            SetStep(DetStep::BasicTest);
            SendBasicRequests();
            send();
            break;
        case DetStep::BasicTest: {
            SetStep(DetStep::BasicRetry);
            TNatReply replies[3] = {m_replies[0], m_replies[1], m_replies[2]};
            const TNatTestOutcome out = BasicTest(replies, LocalAddresses(), uint32_t(MainPort()));
            m_new = out.Result;
            m_decided = m_decided || out.Decided;
            m_basicText = out.Text;
            if (out.KillReplyTimer)
                KillTimer(kTimerReply, 0);
            switch (m_new.Type) {
            case kNatOpen:
            case kNatCone:
            case kNatKeepsLocalPort:
                break;
            case kNatRestricted:
                // A type 3 found on a reply is reported as provisional. The step stays at
                // BasicTest with the reply timer running, so a late P+1 answer can still change
                // the verdict.
                if (triggered) {
                    MergeResult(m_new, m_previous);
                    ReportResult(false);
                    SetStep(DetStep::BasicTest);
                    end();
                }
                break;
            case kNatSymmetricSip:
                // Differing ports only show that more tests are needed, so this type is dropped
                // and the Buckshot test names the final one.
                m_new = TNatResult();
                SetStep(DetStep::SipProbe);
                break;
            case kNatAddressChanges:
                SetStep(DetStep::Report);
                break;
            default:
                if (triggered) {
                    SetStep(DetStep::BasicTest);
                    end();
                }
                break;
            }
            break;
        }
        case DetStep::BasicRetry:
            MergeResult(m_new, m_previous);
            if (m_decided || m_retries >= kMaxRetries) {
                // The text about missing ports becomes the error only if the merge left no type
                // and no earlier error is held.
                if (!m_new.HasType() && m_errorText.empty() && !m_basicText.empty())
                    m_errorText = Format("P2PDet(%d) ERR(%s)", kPlaceBasicNoAnswer, m_basicText.c_str());
                SetStep(DetStep::Report);
            } else {
                SetStep(DetStep::BasicTest);
                SendBasicRequests();
                send();
            }
            break;
        case DetStep::SipProbe:
            m_sipProbe = TNatResult();
            m_retries = 0;
            SetStep(DetStep::SipRetry);
            SendSipProbe(-1);
            send();
            break;
        case DetStep::SipAnswer:
            SetStep(DetStep::Buckshot);
            ParseSipReply();
            break;
        case DetStep::SipRetry:
            // After three sends without an answer the run goes on to the Buckshot test without a
            // SIP endpoint to compare with.
            if (m_retries < kMaxRetries) {
                SendSipProbe(-1);
                send();
            } else {
                SetStep(DetStep::Buckshot);
            }
            break;
        case DetStep::Buckshot:
            m_retries = 0;
            SetStep(DetStep::BuckshotTest);
            SendBuckshot();
            send();
            break;
        case DetStep::BuckshotTest: {
            SetStep(DetStep::BuckshotRetry);
            // Unlike the basic tests, this step does not look at triggered: each entry judges the
            // replies as they stand, so coming here with too few of them costs a round.
            KillTimer(kTimerReply, 0);
            const TNatTestOutcome out = BuckshotTest(m_replies, m_sipProbe);
            m_new = out.Result;
            m_decided = m_decided || out.Decided;
            if (out.NewSocketWanted)
                m_newSocketWanted = true;
            if (!out.Error.empty())
                m_errorText = out.Error;
            // Type 6 needs no further Buckshot round. It is reported as provisional, and the
            // second basic test asks P+1 again to tell type 4 from it.
            if (m_new.Type == kNatBuckshotCone) {
                MergeResult(m_new, m_previous);
                ReportResult(false);
                SetStep(DetStep::SecondBasic);
            }
            break;
        }
        case DetStep::BuckshotRetry:
            MergeResult(m_new, m_previous);
            if (m_decided || m_retries >= kMaxRetries) {
                SetStep(DetStep::Report);
            } else {
                // When the ports showed no usable step, the next round is sent from a new socket
                // instead of the one already measured.
                if (m_newSocketWanted) {
                    CloseSocket(m_detSocket, m_detPort);
                    OpenSocket(m_detSocket, m_detPort, 0);
                }
                SetStep(DetStep::BuckshotTest);
                SendBuckshot();
                send();
            }
            break;
        case DetStep::SecondBasic:
            m_retries = 0;
            SetStep(DetStep::SecondBasicTest);
            SendBasicRequests();
            send();
            break;
        case DetStep::SecondBasicTest: {
            SetStep(DetStep::SecondBasicRetry);
            // The answer is compared with m_previous, the run's earlier result. m_new is
            // overwritten only on a match, so an empty outcome loses nothing.
            const TNatTestOutcome out = SecondBasicTest(m_replies[1], m_previous);
            if (out.Result.HasType()) {
                m_new = out.Result;
                m_decided = true;
            }
            // Waits on only if a reply triggered the call and type 4 is not confirmed; when the
            // timer calls, the retry step takes over.
            if (!(m_new.Type == kNatSamePort || !triggered)) {
                SetStep(DetStep::SecondBasicTest);
                end();
            }
            break;
        }
        case DetStep::SecondBasicRetry:
            MergeResult(m_new, m_previous);
            if (m_decided || m_retries >= kMaxRetries) {
                SetStep(DetStep::Report);
            } else {
                SetStep(DetStep::SecondBasicTest);
                SendBasicRequests();
                send();
            }
            break;
        case DetStep::Resolve:
            if (m_serverAddressKnown) {
                SetStep(DetStep::Start);
            } else {
                Start(false);
                end();
            }
            break;
        case DetStep::Report:
            // Idle follows in the same loop, where the request id is cleared and the run ends.
            ReportResult(true);
            SetStep(DetStep::Idle);
            break;
        default:
            SetStep(DetStep::Idle);
            break;
        }
    }
    m_inStep = false;
}
