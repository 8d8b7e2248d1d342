/*
 * Measures the delay and loss of each WAN in three layers. CGetDnsConfig reads the WANs and their
 * reflectors from DNS on its own thread, CRtpTransceiver sends RTP probes over UDP and matches the
 * echoes, and CWanTesting drives both from one state-machine thread. StartThread must come before
 * StartTest; a run then goes through the system's DNS, if need be the service's name server, and
 * timed ticks to ranked results for the callback. m_lock guards configuration and results,
 * m_queueLock the queue and callback; where both are held, m_lock is taken first.
 */
#include "nettest/WanTesting.h"

#include "foundation/QuvBase.h"
#include "net/DnsQuery.h"
#include "p2p/RtpHeader.h"
#include "voice/MilliClock.h"

#include <ws2tcpip.h>

#include <cstring>
#include <map>

using Quv::Ng::Dns::CDnsQuery;
using WanProbes::TResult;

namespace {

// An empty name stands for the system's DNS and is handed to the queries as a null server.
const char* ServerOrNull(const CString& server)
{
    return server.IsEmpty() ? nullptr : server.GetString();
}

} // namespace

// --- configuration retrieval -------------------------------------------------

CGetDnsConfig::~CGetDnsConfig()
{
    Cancel();
    WaitRetrieval();
}

void CGetDnsConfig::SetServers(const TNetTestServers& servers)
{
    std::scoped_lock lock(m_lock);
    m_servers = servers;
}

// Does not interrupt a query in progress; it only keeps the result from being delivered.
// WaitRetrieval may therefore still block until the queries have ended.
void CGetDnsConfig::Cancel()
{
    std::scoped_lock lock(m_lock);
    m_cancel = true;
}

void CGetDnsConfig::WaitRetrieval()
{
    if (m_retrieval.joinable())
        m_retrieval.join();
}

bool CGetDnsConfig::Retrieve(bool remote)
{
    // The old thread must be joined before m_retrieval is assigned, since assigning to a joinable
    // std::thread terminates the process. m_cancel is cleared only after the join, or the old
    // retrieval could still deliver its result. Callers must not hold m_lock here, because the
    // thread being joined may need it to finish.
    Cancel();
    WaitRetrieval();
    {
        std::scoped_lock lock(m_lock);
        m_cancel = false;
    }
    try {
        m_retrieval = std::thread([this, remote] { RetrieveWanConfig(remote); });
    } catch (...) {
        return false;
    }
    return true;
}

TWanConfig CGetDnsConfig::ReadConfig(const char* zone, const char* txtServer, const char* addressServer,
                                     const char* otherAddressServer)
{
    // An instance of its own: the process's may not be started yet, and a
    // synchronous query needs no worker.
    CDnsQuery dns;
    if (!dns.Start(nullptr))
        return TWanConfig{};
    CString name;
    name.Format("wan.%s", zone);
    CStringArray texts;
    TWanConfig config;
    // A failed query returns an empty configuration, just like a zone without usable entries; the
    // state machine answers both by trying the other server.
    if (!dns.Query(name, txtServer, CDnsQuery::eTxt, nullptr, nullptr, &texts))
        return config;
    // The maps sort by WAN and reflector number, and a repeated pair keeps the last address. Gaps
    // close up: reflectors 1 and 3 land at indexes 0 and 1 of the WAN's list.
    std::map<uint32_t, std::map<uint32_t, uint32_t>> found; // WAN, reflector, address
    for (const CString& text : texts) {
        uint32_t wan = 0;
        uint32_t reflector = 0;
        if (!WanProbes::ParseWanText(text, wan, reflector))
            continue;
        CStringArray addresses;
        // The whole string, not just its two numbers, is the host name looked up. The second
        // server is asked only if the first fails, and an entry neither resolves is skipped.
        if (!dns.Query(text, addressServer, CDnsQuery::eA, &addresses, nullptr, nullptr) &&
            (otherAddressServer == nullptr ||
             !dns.Query(text, otherAddressServer, CDnsQuery::eA, &addresses, nullptr, nullptr)))
            continue;
        for (const CString& address : addresses) {
            in_addr a{};
            if (inet_pton(AF_INET, address, &a) == 1)
                found[wan][reflector] = a.s_addr;
        }
    }
    for (const auto& [wan, reflectors] : found) {
        TWanConfig::TWan w;
        w.wan = wan;
        for (const auto& [number, address] : reflectors)
            w.addresses.push_back(address);
        config.wans.push_back(std::move(w));
    }
    return config;
}

void CGetDnsConfig::RetrieveWanConfig(bool remote)
{
    TNetTestServers servers;
    {
        // Works on a copy so that m_lock is free during the slow queries; otherwise Cancel and
        // GetResult would block on them.
        std::scoped_lock lock(m_lock);
        servers = m_servers;
    }
    // The service's name server also answers for the reflectors it named,
    // which the system's DNS may not know.
    TWanConfig config = ReadConfig(
        servers.wanZone, remote ? servers.nameServer.GetString() : ServerOrNull(servers.systemNameServer),
        ServerOrNull(servers.systemNameServer), remote ? servers.nameServer.GetString() : nullptr);
    // Test and delivery share one lock, so once Cancel has returned no configuration can arrive
    // from this retrieval.
    std::scoped_lock lock(m_lock);
    if (!m_cancel)
        OnConfigReady(std::move(config));
}

// --- probes --------------------------------------------------------------------

CRtpTransceiver::CRtpTransceiver(IMsCounter* clock) : m_clock(clock ? clock : &SystemMsCounter()) {}

CRtpTransceiver::~CRtpTransceiver()
{
    Stop();
}

uint32_t CRtpTransceiver::NowMs()
{
    return m_clock->ReadMs();
}

bool CRtpTransceiver::Start(const TWanConfig& config, uint16_t reflectorPort, CString& error,
                            int32_t& reflectorIndex)
{
    // A restart first ends the previous run, so its socket and probes cannot mix with the new
    // ones.
    Stop();
    m_config = config;
    m_port = reflectorPort;
    m_complete = false;
    m_schedule.Reset(static_cast<uint32_t>(m_config.wans.size()));
    if (m_config.wans.empty()) {
        error = "CRtpTransceiver::Start - Supplied configuration does not contain a valid nr of Wans";
        return false;
    }
    // Finds the shortest reflector list, because a single index is used for all WANs and must be
    // valid in each. With lists of 3 and 2 the index is 0 or 1, picked by the clock.
    size_t smallest = WanProbes::kNoMinimum;
    for (const TWanConfig::TWan& w : m_config.wans)
        smallest = std::min(smallest, w.addresses.size());
    if (smallest == 0) {
        error = "CRtpTransceiver::Start - a WAN of the configuration has no reflector";
        return false;
    }
    m_reflectorIndex = static_cast<int32_t>(NowMs() % smallest);
    // Set only past the configuration checks: a refused configuration leaves the caller's value
    // untouched, while a later engine or port failure still reports the index.
    reflectorIndex = m_reflectorIndex;
    int result = 0;
    int systemError = 0;
    if (!Init(0, nullptr, nullptr, this, 2, THREAD_PRIORITY_NORMAL, &result, &systemError)) {
        error.Format("CRtpTransceiver::Start - the UDP engine did not start (%s)",
                     GetErrorText(result, systemError).GetString());
        return false;
    }
    // Port 0: the engine draws random ports and retries while one is taken.
    if (!Open(0, &m_socket, 0, 4, 17, false, nullptr, &result, &systemError)) {
        error = "CRtpTransceiver::Start - could not find a valid udp port to listen on";
        m_socket = INVALID_SOCKET;
        Shutdown();
        return false;
    }
    return true;
}

void CRtpTransceiver::Stop()
{
    // Runs before m_probeLock is taken: OnData needs that lock on the workers Shutdown waits for,
    // so holding it here could deadlock.
    if (IsInitialized())
        Shutdown(); // closes the probe socket and waits for the workers
    m_socket = INVALID_SOCKET;
    std::scoped_lock lock(m_probeLock);
    m_probes.clear();
}

// Does the work of one tick and returns true on the tick after the last waiting tick. With 2 WANs
// that is 100 sends, 50 waits and true on tick 151.
bool CRtpTransceiver::OnTimer()
{
    const WanProbes::CProbeSchedule::TStep step = m_schedule.Tick();
    if (step.action == WanProbes::CProbeSchedule::EAction::Complete) {
        m_complete = true;
        return true;
    }
    if (step.action != WanProbes::CProbeSchedule::EAction::Send || m_socket == INVALID_SOCKET)
        return false;
    const TWanConfig::TWan& wan = m_config.wans[step.wanIndex];
    const uint32_t address = wan.addresses[static_cast<size_t>(m_reflectorIndex)];
    const uint32_t now = NowMs();
    // Recorded before the send: a quick reflector's echo may be handled on a
    // UDP worker before SendTo has even returned here.
    {
        std::scoped_lock lock(m_probeLock);
        // The first probe to an address creates all its slots. Those not yet reached have sent
        // false, so an echo for a future round is ignored.
        m_probes[address][step.round] = WanProbes::TProbe{wan.wan, address, step.round, now, 0, true, false};
    }
    CRtpHeader header;
    header.PayloadType = CodecToPayloadType(1);
    // The round doubles as sequence number, which lets OnData find the slot of an echo directly.
    header.SequenceNumber = static_cast<int32_t>(step.round);
    header.Timestamp = now;
    header.Ssrc = 1;
    uint8_t packet[kProbeBytes] = {};
    header.Write(packet);
    std::memset(packet + CRtpHeader::kHeaderBytes, 0xD5,
                kProbeBytes - CRtpHeader::kHeaderBytes); // A-law silence
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    // Already in network order, as inet_pton stored it, so unlike the port it is not converted.
    to.sin_addr.s_addr = address;
    if (!SendTo(m_socket, to, packet, kProbeBytes)) {
        std::scoped_lock lock(m_probeLock);
        m_probes[address][step.round].sent = false; // no echo can be matched to it
    }
    return false;
}

// Runs on a UDP worker for each datagram received. The sequence number becomes an array index
// below, so anything outside 0 to 49 has to be dropped here.
void CRtpTransceiver::OnData(SOCKET, int, const sockaddr_in& from, const char* data, int length)
{
    CRtpHeader header;
    if (!header.Parse(reinterpret_cast<const uint8_t*>(data), length) || header.Version != 2 ||
        header.SequenceNumber < 0 || header.SequenceNumber >= static_cast<int32_t>(WanProbes::kRounds))
        return;
    // Read before waiting for the lock, so that contention does not lengthen the measured round
    // trip.
    const uint32_t now = NowMs();
    std::scoped_lock lock(m_probeLock);
    // Uses find rather than the index operator, which would add an entry, and later a result, for
    // an address that was never probed.
    auto it = m_probes.find(from.sin_addr.s_addr);
    if (it == m_probes.end())
        return;
    WanProbes::TProbe& probe = it->second[static_cast<size_t>(header.SequenceNumber)];
    // A duplicate echo keeps the first arrival.
    if (probe.sent && !probe.echoed) {
        probe.arrivalMs = now;
        probe.echoed = true;
    }
}

bool CRtpTransceiver::GetResult(std::vector<TResult>& results)
{
    if (!m_complete)
        return false;
    WanProbes::TProbeTable table;
    {
        std::scoped_lock lock(m_probeLock);
        // The statistics are computed on a copy, so echoes arriving meanwhile neither wait nor
        // change the figures.
        table = m_probes;
    }
    // A WAN whose every send failed has no probe array; it still has a result.
    for (const TWanConfig::TWan& w : m_config.wans) {
        const uint32_t address = w.addresses[static_cast<size_t>(m_reflectorIndex)];
        if (table.find(address) == table.end()) {
            // Filled with unsent probes, the address comes out with 50 lost, 100 percent, instead
            // of vanishing from the ranking.
            WanProbes::TProbeArray& probes = table[address];
            for (uint32_t i = 0; i < WanProbes::kRounds; ++i)
                probes[i] = WanProbes::TProbe{w.wan, address, i, 0, 0, false, false};
        }
    }
    results = WanProbes::BuildResults(table);
    return true;
}

// --- state machine ---------------------------------------------------------------

CWanTesting::CWanTesting(CQuvBase* trace) : m_trace(trace) {}

CWanTesting::~CWanTesting()
{
    StopThread();
}

const char* CWanTesting::GetSignalName(int signal)
{
    switch (signal) {
    case sigRetrieveConfig:
        return "RetrieveConfig";
    case sigStop:
        return "Stop";
    case sigConfigReady:
        return "ConfigReady";
    case sigTimer:
        return "Timer";
    default:
        return "Unknown";
    }
}

const char* CWanTesting::GetStateName(int state)
{
    static const char* const kNames[] = {"Idle", "RetrievingConfigFromLocalDns",
                                         "RetrievingConfigFromRemoteDns", "Sending", "ResultAvailable"};
    // Names are looked up by state number, so a new state needs its name at the same position;
    // this stops the build if the counts differ.
    static_assert(std::size(kNames) == ResultAvailable + 1);
    return state >= 0 && state <= ResultAvailable ? kNames[state] : "Unknown";
}

bool CWanTesting::StartThread(CQuvBase* trace)
{
    // A given trace object replaces the one before: an owner that made its
    // own deletes it when it lets the test go.
    if (trace != nullptr)
        m_trace = trace;
    if (m_threadRunning)
        return true;
    {
        std::scoped_lock lock(m_queueLock);
        // Signals left from an earlier thread must not reach the new one.
        m_queue.clear();
        m_stopThread = false;
    }
    m_thread = std::thread([this] { StateMachineThread(); });
    m_threadRunning = true;
    return true;
}

// Blocks until the thread, and any retrieval it started, has ended. Must not be called from the
// callback, which runs on that same thread and would make it join itself.
void CWanTesting::StopThread()
{
    if (!m_threadRunning)
        return;
    Cancel();
    {
        std::scoped_lock lock(m_queueLock);
        // Set under the queue's lock so the thread cannot miss the wake-up between testing the
        // flag and going to sleep.
        m_stopThread = true;
    }
    m_queueWake.notify_all();
    m_thread.join();
    m_threadRunning = false;
}

bool CWanTesting::PostSignal(int signal)
{
    {
        std::scoped_lock lock(m_queueLock);
        // Stop is never dropped: a lost Stop would leave the probes running.
        if (signal != sigStop && m_queue.size() >= kQueueCapacity)
            return false;
        m_queue.push_back(signal);
    }
    m_queueWake.notify_one();
    return true;
}

// True means the start is queued, not that the run has begun; later failures arrive through the
// callback as eError. If two quick calls both get through, the second signal is ignored once the
// first run is under way.
bool CWanTesting::StartTest(Callback callback, void* context)
{
    const EState state = m_state.load();
    if (!m_threadRunning || (state != Idle && state != ResultAvailable))
        return false;
    {
        std::scoped_lock lock(m_queueLock);
        m_callback = callback;
        m_context = context;
    }
    return PostSignal(sigRetrieveConfig);
}

void CWanTesting::Stop()
{
    PostSignal(sigStop);
}

void CWanTesting::OnConfigReady(TWanConfig config)
{
    // m_lock is held by the retrieval thread.
    const bool any = !config.wans.empty();
    // The worker reads m_config under m_lock when it handles the signal, so it cannot see a
    // half-moved configuration.
    m_config = std::move(config);
    PostSignal(any ? sigConfigReady : sigConfigEmpty);
}

// Call with m_lock held. Two buffers take turns, so the buffer handed out last survives the next
// copy and is overwritten by the one after. A run without any echo is not copied, which leaves the
// last useful result available.
void CWanTesting::KeepCopy()
{
    if (m_haveFinal && WanProbes::AnyEcho(m_final)) {
        m_newestCopy = m_newestCopy == 0 ? 1 : 0;
        m_copies[m_newestCopy] = m_final;
    }
}

// Returns a pointer into a kept buffer, not a copy. Each call may itself switch buffers, so the
// pointer holds through one later switch at most; callers should copy what they need promptly.
bool CWanTesting::GetResult(const TResult*& results, uint32_t& count)
{
    std::scoped_lock lock(m_lock);
    KeepCopy();
    if (m_newestCopy < 0)
        return false;
    results = m_copies[m_newestCopy].data();
    count = static_cast<uint32_t>(m_copies[m_newestCopy].size());
    return true;
}

void CWanTesting::Notify(int code, uintptr_t value1, uintptr_t value2)
{
    Callback callback;
    void* context;
    {
        std::scoped_lock lock(m_queueLock);
        callback = m_callback;
        context = m_context;
    }
    // Called without the lock, since the callback may call StartTest or Stop, which take it
    // themselves.
    if (callback)
        callback(context, code, value1, value2);
}

void CWanTesting::SetState(EState next, int signal)
{
    const EState previous = m_state.exchange(next);
    if (m_trace && (signal != sigTimer || previous != next))
        m_trace->Trace("%s - Signal %s(%d) in state %s(%d) -> New state %s(%d)",
                       "CWanTesting::StateMachineThread", GetSignalName(signal), signal,
                       GetStateName(previous), static_cast<int>(previous), GetStateName(next),
                       static_cast<int>(next));
}

void CWanTesting::StateMachineThread()
{
    while (true) {
        int signal = -1;
        {
            std::unique_lock lock(m_queueLock);
            auto ready = [this] { return m_stopThread || !m_queue.empty(); };
            if (m_state.load() == Sending) {
                // On time-out the predicate is tested once more, so a queued signal goes ahead of
                // a due tick and Stop is not held up by the timer.
                if (!m_queueWake.wait_until(lock, m_nextTick, ready))
                    signal = sigTimer;
            } else {
                m_queueWake.wait(lock, ready);
            }
            if (m_stopThread)
                break;
            if (signal < 0) {
                signal = m_queue.front();
                m_queue.pop_front();
            }
        }
        // Outside the lock, because handling a signal calls Notify, which takes it again.
        Handle(signal);
    }
    // A run cut short by StopThread is cleaned up here without notifying the callback. Ending in
    // Idle allows a test after the next StartThread.
    m_transceiver.Stop();
    Cancel();
    WaitRetrieval();
    m_state = Idle;
}

// Signals that do not fit the current state are dropped, such as a Stop in Idle or a late
// configuration after a Stop. State changes come before their final notice, so the callback can
// already start the next test.
void CWanTesting::Handle(int signal)
{
    const EState state = m_state.load();
    switch (state) {
    case Idle:
    case ResultAvailable:
        if (signal == sigRetrieveConfig) {
            m_lastProgress = -1;
            m_runResults.clear();
            {
                std::scoped_lock lock(m_lock);
                // Keeps GetResult from copying the old result again during the new run; copies
                // made earlier stay available.
                m_haveFinal = false;
                m_config = TWanConfig{};
            }
            SetState(RetrievingConfigFromLocalDns, signal);
            if (!Retrieve(false)) {
                SetState(Idle, signal);
                Notify(eError);
            }
        }
        break;
    case RetrievingConfigFromLocalDns:
    case RetrievingConfigFromRemoteDns:
        if (signal == sigStop) {
            // After this no configuration signal can be posted. One already queued lies ahead of
            // any start made once Idle is set, and Idle ignores it.
            Cancel();
            SetState(Idle, signal);
            Notify(eStopped);
        } else if (signal == sigConfigEmpty) {
            // Only the first pass has a fallback. An empty second pass, or a retrieval thread that
            // cannot start, ends in eError.
            if (state == RetrievingConfigFromLocalDns) {
                SetState(RetrievingConfigFromRemoteDns, signal);
                if (Retrieve(true))
                    break;
            }
            SetState(Idle, signal);
            Notify(eError);
        } else if (signal == sigConfigReady) {
            TWanConfig config;
            uint16_t port;
            {
                std::scoped_lock lock(m_lock);
                config = m_config;
                port = m_servers.reflectorPort;
            }
            CString error;
            int32_t reflector = -1;
            const bool started = m_transceiver.Start(config, port, error, reflector);
            if (!started && m_trace)
                m_trace->Trace("%s", error.GetString());
            // Sent even if the start failed, with -1 for a refused configuration. Going through
            // intptr_t extends the sign, so the receiver can cast back to -1.
            Notify(eReflector, static_cast<uintptr_t>(static_cast<intptr_t>(reflector)));
            if (!started) {
                SetState(Idle, signal);
                Notify(eError);
                break;
            }
            m_nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTickMs);
            SetState(Sending, signal);
            Notify(eProgress, 0);
        }
        break;
    case Sending:
        if (signal == sigStop) {
            m_transceiver.Stop();
            SetState(Idle, signal);
            Notify(eStopped);
        } else if (signal == sigTimer) {
            // Advances from the planned time, not from now, so small delays in handling do not add
            // up and slow the probe rate.
            m_nextTick += std::chrono::milliseconds(kTickMs);
            // After a stall, pace from now rather than bursting to catch up.
            const auto now = std::chrono::steady_clock::now();
            if (m_nextTick < now)
                m_nextTick = now + std::chrono::milliseconds(kTickMs);
            if (m_transceiver.OnTimer()) {
                // Must precede Stop, which clears the probes: afterwards every WAN would be
                // reported as fully lost.
                m_transceiver.GetResult(m_runResults);
                m_transceiver.Stop();
                {
                    std::scoped_lock lock(m_lock);
                    m_final = m_runResults;
                    m_haveFinal = true;
                    // Copied before the notice goes out, so a GetResult call from the callback
                    // finds this run.
                    KeepCopy();
                }
                SetState(ResultAvailable, signal);
                TraceResults();
                // Points into m_runResults, which the next run clears, so the callback has to copy
                // what it wants to keep.
                Notify(eFinished, reinterpret_cast<uintptr_t>(m_runResults.data()), m_runResults.size());
            } else {
                const int32_t progress = static_cast<int32_t>(m_transceiver.GetProgress());
                // Reports whole percents only when they change: with 2 WANs, 150 ticks give 101
                // notices, from 0 to 100.
                if (progress != m_lastProgress) {
                    m_lastProgress = progress;
                    Notify(eProgress, static_cast<uintptr_t>(progress));
                }
            }
        }
        break;
    }
}

void CWanTesting::TraceResults()
{
    if (m_trace == nullptr)
        return;
    // Best WAN first, as ranked. Zero latencies beside 100% loss mean that no echo came back.
    for (const TResult& r : m_runResults)
        m_trace->Trace("%s - WAN:%u -> MinLatency:%u -> MaxLatency:%u -> AvgLatency:%u -> Loss:%u(%u%%)",
                       "CWanTesting::StateMachineThread", r.wan, r.minimumMs, r.maximumMs, r.averageMs,
                       r.lost, r.lostPercent);
}
