/*
 * Drives one bandwidth run as a state machine: resolve the destination if it is a name, connect,
 * read the server's configuration, upload, download, close the connections, then test the WANs.
 * Answers from the DNS service, the TCP engine and the WAN test arrive on callbacks that take the
 * owner lock and pass to a step which acts on m_state. Results leave through Signal, which calls
 * the user's callback with that lock held. Init has to come before OnStart, and a run is over when
 * the state is Null again; until then Uninit refuses.
 */
#include "nettest/BandwidthTest.h"

#include "foundation/MD5Checksum.h"
#include "foundation/QuvBase.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

using Quv::Ng::Dns::CDnsQuery;

namespace {

// Handed to the DNS service with each query and returned with its answer. QueryDns steps to the
// next resolver with id + 1, so the values must stay consecutive with kQueryHttp last.
constexpr uintptr_t kQuerySystem = 1;
constexpr uintptr_t kQueryNameServer = 2;
constexpr uintptr_t kQueryHttp = 3;

const char kLineEquals[] = "======================================================";
const char kLineDashes[] = "------------------------------------------------------";

bool EqualsNoCase(const CString& text, const char* word)
{
    return _stricmp(text.GetString(), word) == 0;
}

// A new GUID's text, digested: the run's identity towards the server.
uint64_t NewClientId()
{
    GUID guid{};
    // Without a GUID the id is put together from two 32-bit random draws instead.
    if (FAILED(CoCreateGuid(&guid))) {
        std::random_device random;
        return (uint64_t{random()} << 32) | random();
    }
    // The text takes 36 characters and its terminator.
    char text[40];
    std::snprintf(text, sizeof(text), "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                  guid.Data4[7]);
    return CMD5Checksum::GetMD5Number(text);
}

} // namespace

// Holds the owner lock for a scope. A null lock is allowed and makes it do nothing. It keeps its
// own copy of the pointer, so the lock released is the one that was taken.
class CBandwidthTest::CLockHold
{
public:
    explicit CLockHold(CSyncObject* lock) : m_lock(lock)
    {
        if (m_lock)
            m_lock->Lock(INFINITE);
    }
    ~CLockHold()
    {
        if (m_lock)
            m_lock->Unlock();
    }
    CLockHold(const CLockHold&) = delete;
    CLockHold& operator=(const CLockHold&) = delete;

private:
    CSyncObject* m_lock;
};

// What the engine's connections call back instead of the test itself: it
// lives until the test and every connection that names it are done, and
// forgets the test when the test goes.
class CBandwidthTest::CSocketLink
{
public:
    explicit CSocketLink(CBandwidthTest* test) : m_test(test) {}
    CSocketLink(const CSocketLink&) = delete;
    CSocketLink& operator=(const CSocketLink&) = delete;

    // One reference is the test's, one each connection's until its last event.
    void AddRef() { m_refs.fetch_add(1); }
    // The last reference deletes the object and its mutex with it, so no caller may hold m_lock
    // here; Detach and Deliver both close their lock scope first.
    void Release()
    {
        if (m_refs.fetch_sub(1) == 1)
            delete this;
    }
    void Detach()
    {
        {
            // Waits for a Deliver running on another thread. Once this scope ends, no engine event
            // can reach the test any more.
            std::scoped_lock hold(m_lock);
            m_test = nullptr;
        }
        Release();
    }
    void Deliver(CQuvAsyncSocket* engine, int event, CQuvAsyncSocket::THandle handle, const void* data,
                 int length)
    {
        {
            // The link's lock is taken before the owner lock, which OnEngineEvent takes inside. It
            // is held for the whole call, so the test cannot be detached while it handles an
            // event.
            std::scoped_lock hold(m_lock);
            if (m_test != nullptr)
                m_test->OnEngineEvent(event, handle, data, length);
            else if (event == CQuvAsyncSocket::eConnected && engine != nullptr)
                engine->Close(handle); // asked for by a test that is gone: it would stay open
        }
        // Either event is a connection's last, so it gives back the reference that Connect took
        // for it.
        if (event == CQuvAsyncSocket::eConnectError || event == CQuvAsyncSocket::eClosed)
            Release();
    }

private:
    // Recursive, so that a thread already inside Deliver can enter the link again.
    std::recursive_mutex m_lock;
    CBandwidthTest* m_test;
    std::atomic<int> m_refs{1};
};

const char* CBandwidthTest::GetStateName(EState state)
{
    static const char* const kNames[] = {"Null",
                                         "WaitingForAddresses",
                                         "Connecting",
                                         "WaitingForConfig",
                                         "StartingAdditionalConnections",
                                         "Uploading",
                                         "Downloading",
                                         "Disconnecting",
                                         "WanTesting",
                                         "Stopping"};
    // Checks the number of names only; their order has to follow EState by hand.
    static_assert(std::size(kNames) == static_cast<size_t>(EState::Stopping) + 1);
    return kNames[static_cast<size_t>(state)];
}

CBandwidthTest::CBandwidthTest() : m_servers(DefaultNetTestServers()) {}

CBandwidthTest::~CBandwidthTest()
{
    // The order matters: first no engine event can arrive, then the WAN test's thread ends, and
    // only then may the trace object go, because that thread was given it.
    DetachFromEngine();
    m_wanTest.StopThread();
    if (m_ownTrace)
        delete m_trace;
}

void CBandwidthTest::SetServers(const TNetTestServers& servers)
{
    {
        CLockHold hold(m_ownerLock);
        m_servers = servers;
    }
    // Outside the owner lock, which the WAN test's thread may be waiting for in OnWanTestEvent.
    m_wanTest.SetServers(servers);
}

bool CBandwidthTest::Init(CSyncObject* ownerLock, CQuvAsyncSocket* engine, CQuvBase* trace, Callback callback,
                          void* userData)
{
    Uninit();
    // Without a trace object from the caller the test makes its own, and m_ownTrace records that
    // it has to delete it.
    if (trace == nullptr) {
        m_trace = new CQuvBase("BandwidthTest");
        m_ownTrace = true;
    } else {
        m_trace = trace;
        m_ownTrace = false;
    }
    m_ownerLock = ownerLock;
    m_engine = engine;
    if (m_link == nullptr)
        m_link = new CSocketLink(this);
    m_callback = callback;
    m_userData = userData;
    m_wanTest.StartThread(m_trace);
    // Set last: OnStart refuses to run until this is true, and by then all that a run uses is in
    // place.
    m_initialised = true;
    return true;
}

bool CBandwidthTest::Uninit()
{
    {
        CLockHold hold(m_ownerLock);
        if (!m_initialised || m_state != EState::Null)
            return false;
        // Cleared under the lock, so an OnStart that comes during the teardown below only signals
        // sigNotInitialised.
        m_initialised = false;
    }
    // Not under the owner lock: the WAN test's thread and a connection's
    // event may be waiting for it.
    DetachFromEngine();
    m_wanTest.StopThread();
    m_engine = nullptr;
    m_callback = nullptr;
    m_userData = nullptr;
    m_ownerLock = nullptr;
    if (m_ownTrace)
        delete m_trace;
    m_trace = nullptr;
    m_ownTrace = false;
    return true;
}

void CBandwidthTest::DetachFromEngine()
{
    // The link may outlive this call, held by connections that have not ended yet. Clearing m_link
    // makes a second call do nothing and lets Init create a new link.
    if (m_link != nullptr)
        m_link->Detach();
    m_link = nullptr;
}

CBandwidthTest::EState CBandwidthTest::GetState()
{
    CLockHold hold(m_ownerLock);
    return m_state;
}

// --- tracing and signals -------------------------------------------------------

void CBandwidthTest::Trace(const char* format, ...)
{
    if (m_trace == nullptr)
        return;
    // Longer lines are cut to 511 characters. The finished line is passed on through "%s", so a
    // percent sign in server text is not taken as a format.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    m_trace->Trace("%s", line);
}

void CBandwidthTest::TraceEvent(const char* name, const char* detail)
{
    Trace("%s", kLineEquals);
    Trace("%s in state %s", name, GetStateName(m_state));
    if (detail)
        Trace("%s", detail);
    Trace("%s", kLineDashes);
}

void CBandwidthTest::ChangeState(EState next)
{
    Trace("StateChange from %s to %s", GetStateName(m_state), GetStateName(next));
    m_state = next;
}

void CBandwidthTest::Signal(int code)
{
    Signal(code, TSignalData{});
}

// Runs the user's callback at once, on the current thread. Signals that end a run are sent before
// the state becomes Null, so an OnStart made from inside the callback finds a run still going and
// starts nothing.
void CBandwidthTest::Signal(int code, const TSignalData& data)
{
    Trace("%s(%d)", "CBandwidthTest::Signal", code);
    if (m_callback)
        m_callback(m_userData, code, data);
}

// --- actions ---------------------------------------------------------------------

void CBandwidthTest::ResetAllData()
{
    m_messagesSent = m_acksSent = m_acksReceived = m_messagesReceived = m_earlyData = 0;
    m_addressIndex = 0;
    m_addresses.clear();
    m_lastPercent = 0;
    // Back to the defaults, so a key missing from this server's text cannot keep its value from
    // the previous run.
    m_config = BandwidthProtocol::TConfig{};
    m_clientId = NewClientId();
    m_pending = 0;
}

bool CBandwidthTest::DestinationIsUrl() const
{
    unsigned a, b, c, d;
    char rest;
    // Only four dotted numbers with nothing after them convert exactly 4 items. A trailing
    // character fills rest and makes 5, and a name usually fails at the first number; both go to
    // DNS.
    return std::sscanf(m_destination.GetString(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) != 4;
}

// Asks one resolver. The answer comes back with the same id to OnAnswered or OnFailed, which
// either finish the step or call this again for the next resolver.
void CBandwidthTest::QueryDns(uintptr_t id)
{
    CDnsQuery& dns = CDnsQuery::GetInstance();
    bool queued = false;
    if (id == kQuerySystem)
        queued = m_servers.systemNameServer.IsEmpty()
                     ? dns.QueryAsync(m_destination, CDnsQuery::eA, this, id)
                     : dns.QueryAsync(m_destination, m_servers.systemNameServer, CDnsQuery::eA, this, id);
    else if (id == kQueryNameServer)
        queued = dns.QueryAsync(m_destination, m_servers.nameServer, CDnsQuery::eA, this, id);
    else
        queued = dns.QueryHttpAsync(m_destination, m_servers.httpDnsPage, CDnsQuery::eA, this, id);
    if (!queued) {
        // The service is not running: no answer will come back for this step.
        Trace("CBandwidthTest::QueryDns - query %u not queued: %s", static_cast<unsigned>(id),
              CDnsQuery::GetErrorText().GetString());
        // Moves on as if this resolver had failed. The recursion ends at kQueryHttp, the last one.
        if (id < kQueryHttp)
            QueryDns(id + 1);
        else
            DnsQueryFailed();
    }
}

void CBandwidthTest::SaveAddressList(const CStringArray& addresses)
{
    // Draws the addresses in random order without repeating an entry, so the order in which
    // Connect tries them does not depend on the resolver's. The generator is seeded once, at the
    // first call.
    std::vector<CString> source(addresses.begin(), addresses.end());
    static std::minstd_rand random(static_cast<unsigned>(GetTickCount()));
    while (!source.empty()) {
        const size_t index = random() % source.size();
        m_addresses.push_back(source[index]);
        source.erase(source.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

// Starts one attempt at the current address. Call it with the owner lock held and the new state
// already set: an attempt that fails at once is handled here according to m_state.
void CBandwidthTest::Connect()
{
    const CString& address = m_addresses[m_addressIndex];
    Trace("%s (%s:%u)", "CBandwidthTest::Connect", address.GetString(), m_port);
    CQuvAsyncSocket::THandle handle = 0;
    int result = 0;
    int systemError = 0;
    if (m_engine && m_link) {
        // Taken before the call, because the attempt may end on an engine thread before Connect
        // returns, and that event already releases a reference.
        m_link->AddRef();
        if (m_engine->Connect(address, static_cast<int>(m_port), nullptr, 0, TcpFraming::eModeControl,
                              &handle, nullptr, &result, &systemError, &CBandwidthTest::OnSocketEvent,
                              m_link)) {
            // An event for this handle on another thread waits for the owner lock that the caller
            // holds, so it cannot be compared with m_pending before this is set.
            m_pending = handle;
            return;
        }
        m_link->Release();
    }
    Trace("CBandwidthTest::Connect - %s", CQuvAsyncSocket::GetErrorText(result, systemError).GetString());
    m_pending = 0;
    // As if the attempt had ended at once.
    if (m_state == EState::Connecting) {
        if (GetNextAddress()) {
            // Calls itself for each further address, so the depth is bounded by the length of the
            // address list.
            Connect();
        } else {
            Signal(sigNoConnection);
            ChangeState(EState::Null);
        }
    } else if (m_state == EState::StartingAdditionalConnections) {
        Signal(sigNoConnection);
        // The connections opened so far must end too; sigStopped follows sigNoConnection once they
        // are all closed.
        Disconnect();
        ChangeState(EState::Stopping);
        if (AllConnectionsClosed()) {
            Signal(sigStopped);
            ChangeState(EState::Null);
        }
    }
}

bool CBandwidthTest::GetNextAddress()
{
    // After a false result the index is past the end, and m_addresses must not be read with it
    // until ResetAllData has run.
    ++m_addressIndex;
    const bool ok = m_addressIndex < m_addresses.size();
    Trace("%s = %s", "CBandwidthTest::GetNextAddress", ok ? "OK" : "FAIL");
    return ok;
}

bool CBandwidthTest::SendText(const char* text, CQuvAsyncSocket::THandle handle)
{
    // The terminating zero is sent as part of the message; OnEngineEvent looks for the same zero
    // in what the server sends.
    if (m_engine == nullptr || !m_engine->Send(handle, text, static_cast<int>(std::strlen(text)) + 1)) {
        Trace("!!!!!!!!!!! 2 - Unable to send message");
        return false;
    }
    return true;
}

void CBandwidthTest::SendClientId(CQuvAsyncSocket::THandle handle)
{
    char text[48];
    std::snprintf(text, sizeof(text), "clientid=%llu", static_cast<unsigned long long>(m_clientId));
    SendText(text, handle);
}

void CBandwidthTest::SendClientConfig(CQuvAsyncSocket::THandle handle)
{
    // Goes out on the first connection only. The configuration that comes back must name version 2
    // or higher to be accepted.
    SendText("VERSION=2", handle);
}

void CBandwidthTest::SendMessages(int32_t n)
{
    // Never more than what is left of uploadCount: with 100 to send and 95 sent, a burst of 10
    // becomes 5.
    n = std::min(n, m_config.uploadCount - m_messagesSent);
    if (m_connections.empty())
        return;
    for (int32_t i = 0; i < n; ++i) {
        // The running count picks the connection in turn: with 3 connections, messages 0 to 4 go
        // to 0, 1, 2, 0, 1. The check for an empty list above prevents a division by zero.
        const CQuvAsyncSocket::THandle handle =
            m_connections[static_cast<size_t>(m_messagesSent) % m_connections.size()];
        if (!m_engine->Send(handle, m_message.data(), static_cast<int>(m_message.size())))
            Trace("!!!!!!!!!!! 1 - Unable to send message");
        ++m_messagesSent;
    }
}

void CBandwidthTest::Disconnect()
{
    Trace("%s", "CBandwidthTest::Disconnect");
    if (m_engine == nullptr)
        return;
    // The handles stay in m_connections until the engine reports their end and Disconnected
    // removes them. That is what a state such as Stopping waits for.
    for (CQuvAsyncSocket::THandle handle : m_connections)
        m_engine->Disconnect(handle);
    // An attempt still under way is closed and forgotten: its end may take
    // the system's whole connect time-out, and should it connect after all,
    // Connected closes it.
    if (m_pending != 0)
        m_engine->Close(m_pending);
    m_pending = 0;
}

void CBandwidthTest::RemoveConnection(CQuvAsyncSocket::THandle handle)
{
    auto it = std::find(m_connections.begin(), m_connections.end(), handle);
    if (it != m_connections.end())
        m_connections.erase(it);
}

void CBandwidthTest::StartStopwatch()
{
    m_stopwatchStart = GetTickCount();
}

void CBandwidthTest::StopStopwatch()
{
    m_stopwatchStop = GetTickCount();
}

void CBandwidthTest::StartWanTest()
{
    Trace("%s", "CBandwidthTest::StartWanTest");
    if (m_wanTest.StartTest(&CBandwidthTest::OnWanTestEvent, this)) {
        ChangeState(EState::WanTesting);
    } else {
        // No thread will report anything for this run, so it ends here.
        Signal(sigWanFailed);
        ChangeState(EState::Null);
    }
}

void CBandwidthTest::SignalRate(int code, int64_t n, int64_t total, bool final)
{
    TSignalData data;
    const int32_t percent = final ? 100 : BandwidthProtocol::Percent(n, total);
    if (!final) {
        // Progress is signalled only when the whole percentage changes, not for each message: with
        // 1000 messages, about every tenth one.
        if (percent == m_lastPercent)
            return;
        m_lastPercent = percent;
    }
    // The difference is taken modulo 2^32, so it stays right when the tick count wraps: from
    // 0xFFFFFF00 to 0x00000100 is 512 ms.
    const uint32_t elapsed = (final ? m_stopwatchStop : GetTickCount()) - m_stopwatchStart;
    data.words[0] = percent;
    data.words[1] = BandwidthProtocol::BytesPerSecond(n, m_config.messageSize, elapsed);
    Signal(code, data);
}

// --- entry points ------------------------------------------------------------------

void CBandwidthTest::OnStart(const char* destination, uint32_t port)
{
    CLockHold hold(m_ownerLock);
    char detail[300];
    std::snprintf(detail, sizeof(detail), "Destination:%s", destination ? destination : "");
    TraceEvent("CBandwidthTest::OnStart", detail);
    if (m_state == EState::Null) {
        if (!m_initialised) {
            Signal(sigNotInitialised);
        } else {
            m_connections.clear();
            m_destination = destination ? destination : "";
            m_port = port;
            // Must come before the address is added below, since it empties m_addresses.
            ResetAllData();
            if (DestinationIsUrl()) {
                // Set before the query: if no resolver can be asked, DnsQueryFailed runs inside
                // QueryDns and reports sigUnresolved only in this state.
                ChangeState(EState::WaitingForAddresses);
                QueryDns(kQuerySystem);
            } else {
                m_addresses.push_back(m_destination);
                ChangeState(EState::Connecting);
                Connect();
            }
        }
    }
    Trace("%s", kLineEquals);
}

void CBandwidthTest::OnStop()
{
    CLockHold hold(m_ownerLock);
    TraceEvent("CBandwidthTest::OnStop");
    // Kept because the switch changes m_state, while the check after it needs to know what the run
    // was doing.
    const EState before = m_state;
    switch (m_state) {
    case EState::WaitingForAddresses:
        ChangeState(EState::Stopping); // the query runs on to its end
        break;
    case EState::Connecting:
    case EState::WaitingForConfig:
    case EState::StartingAdditionalConnections:
        Disconnect();
        ChangeState(EState::Stopping);
        break;
    case EState::Uploading:
    case EState::Downloading:
    case EState::Disconnecting:
        StopStopwatch();
        Disconnect();
        ChangeState(EState::Stopping);
        break;
    case EState::WanTesting:
        m_wanTest.Stop();
        ChangeState(EState::Stopping);
        break;
    default:
        break;
    }
    // Nothing left to wait for but an attempt that Disconnect forgot.
    const bool waitsForOthers = before == EState::WaitingForAddresses || before == EState::WanTesting;
    // Stopped while Connecting, for example, the attempt is already forgotten and no connection is
    // listed, so the run ends here. A DNS query or WAN test ends it later through its own
    // callback.
    if (m_state == EState::Stopping && !waitsForOthers && AllConnectionsClosed()) {
        Signal(sigStopped);
        ChangeState(EState::Null);
    }
    Trace("%s", kLineEquals);
}

void CBandwidthTest::OnFailed(uintptr_t id, const char* errorText, const uint32_t*)
{
    CLockHold hold(m_ownerLock);
    Trace("CBandwidthTest::OnQueryFailed(%u) %s", static_cast<unsigned>(id), errorText ? errorText : "");
    // A stopping run still goes through the remaining resolvers, because DnsQueryFailed or
    // DnsQueryOk is what brings it to Null. In other states the answer is too late and is ignored.
    if (m_state != EState::WaitingForAddresses && m_state != EState::Stopping)
        return;
    if (id == kQuerySystem) {
        // The letters in these traces show which branch of the resolver chain was taken.
        Trace("Dns a");
        QueryDns(kQueryNameServer);
    } else if (id == kQueryNameServer) {
        Trace("Dns b");
        QueryDns(kQueryHttp);
    } else {
        Trace("Dns c");
        DnsQueryFailed();
    }
}

void CBandwidthTest::OnAnswered(uintptr_t id, const CStringArray& addresses, const CStringArray& names,
                                const CStringArray&)
{
    CLockHold hold(m_ownerLock);
    if (m_state != EState::WaitingForAddresses && m_state != EState::Stopping)
        return;
    // The service's answers carry an alias beside the addresses; one without
    // counts as none, and the next resolver is asked.
    if (addresses.GetSize() > 0 && names.GetSize() > 0) {
        Trace("Dns d");
        DnsQueryOk(addresses);
        return;
    }
    if (id == kQuerySystem) {
        Trace("Dns e");
        QueryDns(kQueryNameServer);
    } else if (id == kQueryNameServer) {
        Trace("Dns f");
        QueryDns(kQueryHttp);
    } else {
        Trace("Dns g");
        DnsQueryFailed();
    }
}

void CBandwidthTest::OnSocketEvent(void* context, CQuvAsyncSocket* engine, int event, int,
                                   CQuvAsyncSocket::THandle handle, const void*, int, const void*, int,
                                   const void* data, int length, int, int, int)
{
    // The context is the link and not the test. It is still there because the connection's own
    // reference is dropped only after its last event.
    static_cast<CSocketLink*>(context)->Deliver(engine, event, handle, data, length);
}

void CBandwidthTest::OnEngineEvent(int event, CQuvAsyncSocket::THandle handle, const void* data, int length)
{
    CLockHold hold(m_ownerLock);
    switch (event) {
    case CQuvAsyncSocket::eConnected:
        Connected(handle);
        break;
    case CQuvAsyncSocket::eConnectError:
    case CQuvAsyncSocket::eClosed:
        Disconnected(handle);
        break;
    case CQuvAsyncSocket::eData: {
        CString text;
        const char* bytes = static_cast<const char*>(data);
        if (bytes && length > 0) {
            const void* nul = std::memchr(bytes, 0, static_cast<size_t>(length));
            // The text ends at the first zero, so a long padded message compares equal to "data".
            // Without any zero the text stays empty: it counts as neither "ack" nor "data", and as
            // a configuration it is refused.
            if (nul)
                text = CString(bytes, static_cast<int>(static_cast<const char*>(nul) - bytes));
        }
        DataReceived(text);
        break;
    }
    default:
        break;
    }
}

// Takes the owner lock before it touches the state, so an event that meets a Stop is handled
// either wholly before it or wholly after it.
void CBandwidthTest::OnWanTestEvent(void* context, int code, uintptr_t value1, uintptr_t value2)
{
    auto* self = static_cast<CBandwidthTest*>(context);
    CLockHold hold(self->m_ownerLock);
    switch (code) {
    case CWanTesting::eError:
        self->WanTestError();
        break;
    case CWanTesting::eStopped:
        self->WanTestStopped();
        break;
    case CWanTesting::eProgress:
        self->WanTestProgress(static_cast<int32_t>(value1));
        break;
    case CWanTesting::eFinished:
        self->WanTestFinish(reinterpret_cast<const WanProbes::TResult*>(value1),
                            static_cast<uint32_t>(value2));
        break;
    case CWanTesting::eReflector:
        // Goes through the signed type first, so a negative index keeps its sign.
        self->WanTestServerInfo(static_cast<int32_t>(static_cast<intptr_t>(value1)));
        break;
    default:
        break;
    }
}

// --- the state machine --------------------------------------------------------------

void CBandwidthTest::DnsQueryFailed()
{
    TraceEvent("CBandwidthTest::OnDnsQueryFailed");
    if (m_state == EState::WaitingForAddresses) {
        Signal(sigUnresolved);
        ChangeState(EState::Null);
    } else if (m_state == EState::Stopping) {
        // After a Stop the outcome of the query no longer matters: failure here and success in
        // DnsQueryOk both end as sigStopped.
        Signal(sigStopped);
        ChangeState(EState::Null);
    }
}

void CBandwidthTest::DnsQueryOk(const CStringArray& addresses)
{
    TraceEvent("CBandwidthTest::OnDnsQueryOk");
    for (const CString& a : addresses)
        Trace("%s", a.GetString());
    if (m_state == EState::WaitingForAddresses) {
        SaveAddressList(addresses);
        // Set before Connect, which reads the state if the attempt fails at once.
        ChangeState(EState::Connecting);
        Connect();
    } else if (m_state == EState::Stopping) {
        Signal(sigStopped);
        ChangeState(EState::Null);
    }
}

void CBandwidthTest::Connected(CQuvAsyncSocket::THandle handle)
{
    TraceEvent("CBandwidthTest::OnConnected");
    if (handle != m_pending) {
        // Not asked for by this run (or forgotten at Stop): it would stay open.
        m_engine->Close(handle);
        return;
    }
    // Cleared before the switch, because Connect below stores the next attempt's handle here.
    m_pending = 0;
    switch (m_state) {
    case EState::Connecting: {
        m_connections.push_back(handle);
        TSignalData data;
        // The peer's address travels as text laid over the words array, cut to fit with its
        // terminator.
        CString address;
        if (m_engine->GetPeerAddressText(handle, address))
            std::snprintf(reinterpret_cast<char*>(data.words), sizeof(data.words), "%s", address.GetString());
        Signal(sigConnected, data);
        SendClientId(handle);
        SendClientConfig(handle);
        // The server's answer cannot overtake this change: its event needs the owner lock, which
        // is held here.
        ChangeState(EState::WaitingForConfig);
        break;
    }
    case EState::StartingAdditionalConnections:
        m_connections.push_back(handle);
        SendClientId(handle);
        // Connections are opened one after another, and the first one counts: with connectionCount
        // 3 this case is reached twice. The stopwatch starts only when all are open, so connecting
        // is not part of the upload time.
        if (static_cast<int32_t>(m_connections.size()) >= m_config.connectionCount) {
            StartStopwatch();
            ChangeState(EState::Uploading);
            SendMessages(m_config.burstCount);
        } else {
            Connect();
        }
        break;
    default:
        break;
    }
}

void CBandwidthTest::DataReceived(const CString& text)
{
    char detail[160];
    std::snprintf(detail, sizeof(detail), "Data=%.100s", text.GetString());
    TraceEvent("CBandwidthTest::OnDataReceived", detail);
    switch (m_state) {
    case EState::WaitingForConfig:
        // The whole configuration has to come in one message, since it is checked right after
        // this.
        BandwidthProtocol::ParseConfig(
            std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())), m_config);
        if (!BandwidthProtocol::ConfigCompleteAndValid(m_config)) {
            Signal(sigBadConfig);
            // The run stays in Stopping until the connection has closed, so sigStopped follows
            // sigBadConfig.
            Disconnect();
            ChangeState(EState::Stopping);
            break;
        }
        {
            TSignalData data;
            data.words[0] = m_config.qUpload;
            data.words[1] = m_config.qDownload;
            data.words[2] = m_config.qDelay;
            data.words[3] = m_config.qLoss;
            Signal(sigThresholds, data);
        }
        // Each upload message has the full messageSize but begins with "data" and a zero, which
        // the receiver can read as a short word. The lower bound of 11 on messageSize leaves room
        // for these 5 bytes.
        m_message.assign(static_cast<size_t>(m_config.messageSize), 'x');
        std::memcpy(m_message.data(), "data", 5);
        if (m_config.connectionCount > 1) {
            ChangeState(EState::StartingAdditionalConnections);
            Connect();
        } else {
            StartStopwatch();
            ChangeState(EState::Uploading);
            SendMessages(m_config.burstCount);
        }
        break;
    case EState::Uploading:
        // With several connections the server's first download messages can
        // overtake its last acknowledgement on another connection; dropped,
        // the download would never complete.
        if (EqualsNoCase(text, "data") && m_earlyData < m_config.downloadCount) {
            ++m_earlyData;
            break;
        }
        if (!EqualsNoCase(text, "ack"))
            break;
        ++m_acksReceived;
        if (m_acksReceived >= m_config.uploadCount) {
            StopStopwatch();
            SignalRate(sigUploadFinished, m_acksReceived, m_config.uploadCount, true);
            StartStopwatch();
            // The state must change before the loop, which feeds the messages that came early back
            // through this method as downloads. The loop ends sooner if they already complete the
            // download.
            ChangeState(EState::Downloading);
            for (; m_earlyData > 0 && m_state == EState::Downloading; --m_earlyData)
                DataReceived(CString("data"));
        } else {
            SignalRate(sigUploadProgress, m_acksReceived, m_config.uploadCount, false);
            // Sends the next burst only when few messages are unanswered. With uploadCount 10,
            // burstCount 5 and minOutstanding 3, 5 go out first; the third ack leaves 2 open, and
            // the last 5 follow.
            if (m_messagesSent < m_config.uploadCount &&
                m_messagesSent - m_acksReceived < m_config.minOutstanding)
                SendMessages(m_config.burstCount);
        }
        break;
    case EState::Downloading:
        if (!EqualsNoCase(text, "data") || m_connections.empty())
            break;
        // Acks rotate over the connections by their own count, not by the connection that the data
        // came in on.
        SendText("ack", m_connections[static_cast<size_t>(m_acksSent) % m_connections.size()]);
        ++m_acksSent;
        ++m_messagesReceived;
        if (m_messagesReceived >= m_config.downloadCount) {
            StopStopwatch();
            SignalRate(sigDownloadFinished, m_messagesReceived, m_config.downloadCount, true);
            // The WAN test does not start here but in Disconnected, when the last of these
            // connections has closed.
            Disconnect();
            ChangeState(EState::Disconnecting);
        } else {
            SignalRate(sigDownloadProgress, m_messagesReceived, m_config.downloadCount, false);
        }
        break;
    default:
        break;
    }
}

void CBandwidthTest::Disconnected(CQuvAsyncSocket::THandle handle)
{
    // 0 in m_pending means that no attempt is under way, so a handle of 0 must not match it.
    const bool wasPending = handle != 0 && handle == m_pending;
    const bool listed = std::find(m_connections.begin(), m_connections.end(), handle) != m_connections.end();
    // Ends of connections of an earlier run, or already forgotten, are not this run's.
    if (!wasPending && !listed)
        return;
    TraceEvent("CBandwidthTest::OnDisconnected");
    // Both removals come before the switch: Connect may set a new m_pending, and the
    // AllConnectionsClosed checks must no longer count this handle.
    if (wasPending)
        m_pending = 0;
    RemoveConnection(handle);
    switch (m_state) {
    case EState::Connecting:
        if (GetNextAddress()) {
            Connect();
        } else {
            Signal(sigNoConnection);
            ChangeState(EState::Null);
        }
        break;
    case EState::WaitingForConfig:
        // The server was reached but closed before it sent a configuration; no further address is
        // tried.
        Signal(sigNoConnection);
        ChangeState(EState::Null);
        break;
    case EState::StartingAdditionalConnections:
        Signal(sigNoConnection);
        Disconnect();
        ChangeState(EState::Stopping);
        if (AllConnectionsClosed()) {
            Signal(sigStopped);
            ChangeState(EState::Null);
        }
        break;
    case EState::Uploading:
    case EState::Downloading:
        StopStopwatch();
        // One lost connection fails the whole phase. The signal goes first because its code is
        // chosen from m_state. If other connections are still open, they are closed and sigStopped
        // follows; otherwise the run ends without it.
        Signal(m_state == EState::Uploading ? sigUploadFailed : sigDownloadFailed);
        if (AllConnectionsClosed()) {
            ChangeState(EState::Null);
        } else {
            Disconnect();
            ChangeState(EState::Stopping);
        }
        break;
    case EState::Disconnecting:
        if (AllConnectionsClosed())
            StartWanTest();
        break;
    case EState::Stopping:
        if (AllConnectionsClosed()) {
            Signal(sigStopped);
            ChangeState(EState::Null);
        }
        break;
    default:
        break;
    }
}

void CBandwidthTest::WanTestError()
{
    TraceEvent("CBandwidthTest::OnWanTestError");
    if (m_state == EState::WanTesting) {
        Signal(sigWanFailed);
        ChangeState(EState::Null);
    } else if (m_state == EState::Stopping && AllConnectionsClosed()) {
        // The WAN test ended before it saw the Stop: it will not report one.
        Signal(sigStopped);
        ChangeState(EState::Null);
    }
}

void CBandwidthTest::WanTestProgress(int32_t percent)
{
    // Progress that arrives after a Stop is dropped.
    if (m_state != EState::WanTesting)
        return;
    TSignalData data;
    data.words[0] = percent;
    Signal(sigWanProgress, data);
}

void CBandwidthTest::WanTestFinish(const WanProbes::TResult* results, uint32_t count)
{
    TraceEvent("CBandwidthTest::OnWanTestFinish");
    if (m_state == EState::WanTesting) {
        TSignalData data;
        // Passed on as a pointer without a copy; the test itself keeps no hold on the results
        // after the two signals.
        data.results = results;
        data.resultCount = count;
        data.words[1] = static_cast<int32_t>(count);
        Signal(sigWanResults, data);
        Signal(sigFinished);
        ChangeState(EState::Null);
    } else if (m_state == EState::Stopping && AllConnectionsClosed()) {
        // The test finished before the Stop took effect; its results are dropped and the run ends
        // as stopped.
        Signal(sigStopped);
        ChangeState(EState::Null);
    }
}

void CBandwidthTest::WanTestStopped()
{
    TraceEvent("CBandwidthTest::OnWanTestStopped");
    if (m_state == EState::Stopping && AllConnectionsClosed()) {
        Signal(sigStopped);
        ChangeState(EState::Null);
    }
}

void CBandwidthTest::WanTestServerInfo(int32_t index)
{
    if (m_state != EState::WanTesting)
        return;
    TSignalData data;
    // The index goes in the last word, not in the first as the percentages do.
    data.words[TSignalData::kWords - 1] = index;
    Signal(sigReflector, data);
}
