// The bandwidth test against a bandwidth-test server double on loopback,
// resolved through dnsmasq or the HTTP DNS page, with its WAN test probing a
// reflector.
#include "nettest/BandwidthTest.h"
#include "foundation/QuvBase.h"
#include "nettest/tests/NetTestPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <new>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Quv::Ng::Dns::CDnsQuery;
using testing_support::HostPeer;
using B = CBandwidthTest;

// A re-entrant lock, as the kernel's calls lock.
class TestLock : public CSyncObject
{
public:
    BOOL Lock(DWORD = INFINITE) override
    {
        m_section.lock();
        return TRUE;
    }
    BOOL Unlock() override
    {
        m_section.unlock();
        return TRUE;
    }

private:
    std::recursive_mutex m_section;
};

class Signals
{
public:
    struct TSignal
    {
        int code;
        B::TSignalData data;
        std::vector<WanProbes::TResult> results;
        std::string text;
    };
    static void Callback(void* userData, int code, const B::TSignalData& data)
    {
        auto* self = static_cast<Signals*>(userData);
        TSignal s{code, data, {}, {}};
        if (data.results)
            s.results.assign(data.results, data.results + data.resultCount);
        if (code == B::sigConnected)
            s.text = data.Text();
        std::scoped_lock lock(self->m_lock);
        self->m_signals.push_back(s);
        self->m_changed.notify_all();
    }
    bool WaitFor(int code, std::chrono::milliseconds limit = 60s)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] {
            return std::any_of(m_signals.begin(), m_signals.end(),
                               [&](const TSignal& s) { return s.code == code; });
        });
    }
    // The run's end: one of the codes that leave the test in Null.
    bool WaitForEnd(B& test, std::chrono::milliseconds limit = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // The state first, and never under m_lock: the call-back takes
            // m_lock with the owner lock held, and a run's signals all come
            // before its Null.
            if (test.GetState() == B::EState::Null && EndedOnFinalCode())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Codes without the progress signals.
    std::vector<int> Codes()
    {
        std::scoped_lock lock(m_lock);
        std::vector<int> codes;
        for (const TSignal& s : m_signals)
            if (s.code != B::sigUploadProgress && s.code != B::sigDownloadProgress &&
                s.code != B::sigWanProgress)
                codes.push_back(s.code);
        return codes;
    }
    std::vector<TSignal> All()
    {
        std::scoped_lock lock(m_lock);
        return m_signals;
    }

private:
    bool EndedOnFinalCode()
    {
        std::scoped_lock lock(m_lock);
        if (m_signals.empty())
            return false;
        const int last = m_signals.back().code;
        return last == 0 || last == 1 || last == 2 || last == 3 || last == 6 || last == 9 || last == 11 ||
               last == 14;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<TSignal> m_signals;
};

// The trace lines of the test objects, as the trace channel hands them on.
class TraceLines
{
public:
    static void Capture(CQuvBase*, const char*, int, int, const char* text)
    {
        std::scoped_lock lock(s_lock);
        s_lines.emplace_back(text != nullptr ? text : "");
    }
    static void Clear()
    {
        std::scoped_lock lock(s_lock);
        s_lines.clear();
    }
    static std::vector<std::string> Starting(const std::string& prefix)
    {
        std::scoped_lock lock(s_lock);
        std::vector<std::string> found;
        for (const std::string& line : s_lines)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

private:
    static inline std::mutex s_lock;
    static inline std::vector<std::string> s_lines;
};

void IgnoreEngineEvents(void*, CQuvAsyncSocket*, int, int, CQuvAsyncSocket::THandle, const void*, int,
                        const void*, int, const void*, int, int)
{
}

const std::string kConfig3 = "VERSION=2;CONNECTIONCOUNT=3;UPLOADCOUNT=20;DOWNLOADCOUNT=10;MESSAGESIZE=1000;"
                             "BURSTCOUNT=5;MINOUTSTANDING=3;Q UPLOAD=100;Q DOWNLOAD=200;Q DELAY=150;Q LOSS=5";
const std::string kConfig1 =
    "version=2;UPLOADCOUNT=2;DOWNLOADCOUNT=3;MESSAGESIZE=11;BURSTCOUNT=5;MINOUTSTANDING=3";
const std::string kConfig2 = "VERSION=2;CONNECTIONCOUNT=2;UPLOADCOUNT=20;DOWNLOADCOUNT=10;MESSAGESIZE=100;"
                             "BURSTCOUNT=5;MINOUTSTANDING=3";

class BandwidthTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dnsLock = new TestLock;
        ASSERT_TRUE(CDnsQuery::GetInstance().Start(s_dnsLock));
        s_reflectorAddress = nettest_support::RandomLoopback(57);
        s_reflector = new HostPeer;
        ASSERT_TRUE(nettest_support::StartReflectors(*s_reflector, {s_reflectorAddress}))
            << s_reflector->Log();
        s_local = new HostPeer;
        // The service's names are aliases of its hosts; "moves" is a plain
        // A record wherever a name server knows it.
        ASSERT_TRUE(nettest_support::StartNameServer(
            *s_local, s_localAddress,
            {"--local=/test/", "--host-record=sys-host.bw.test,127.0.0.1",
             "--cname=sys.bw.test,sys-host.bw.test", "--host-record=two-host.bw.test,127.0.0.1",
             "--host-record=two-host.bw.test,127.0.0.2", "--cname=two.bw.test,two-host.bw.test",
             "--host-record=dead-host.bw.test,127.0.0.2", "--host-record=dead-host.bw.test,127.0.0.3",
             "--cname=dead.bw.test,dead-host.bw.test", "--host-record=moves.bw.test,127.0.0.1",
             "--host-record=1-0.bwwan.test," + s_reflectorAddress}))
            << s_local->Log();
        s_remote = new HostPeer;
        ASSERT_TRUE(nettest_support::StartNameServer(
            *s_remote, s_remoteAddress,
            {"--local=/test/", "--host-record=ns-host.bw.test,127.0.0.1",
             "--cname=ns.bw.test,ns-host.bw.test", "--host-record=moves.bw.test,127.0.0.1",
             "--txt-record=wan.bwwan.test,1-0.bwwan.test"}))
            << s_remote->Log();
        s_http = new HostPeer;
        ASSERT_TRUE(nettest_support::StartHttpDns(
            *s_http, {"http.bw.test=>ADDRESS=127.0.0.1|CNAME=alias.bw.test",
                      "moves.bw.test=>ADDRESS=127.0.0.1|NAME=moves-host.bw.test",
                      "plain.bw.test=>ADDRESS=127.0.0.1", "empty.bw.test=>CNAME=alias.bw.test",
                      // unknown to both name servers, and the page answers late: still resolving
                      "stall.bw.test=>~3"}))
            << s_http->Log();
    }
    static void TearDownTestSuite()
    {
        CDnsQuery::GetInstance().Stop();
        delete s_http;
        delete s_remote;
        delete s_local;
        delete s_reflector;
        delete s_dnsLock;
        s_http = s_remote = s_local = s_reflector = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(engine.Init(&IgnoreEngineEvents, nullptr)); }
    void TearDown() override { engine.Shutdown(5000); }

    TNetTestServers Servers(const char* wanZone = "bwwan.test")
    {
        TNetTestServers s;
        s.systemNameServer = s_localAddress.c_str();
        s.nameServer = s_remoteAddress.c_str();
        s.httpDnsPage.Format("127.0.0.1:%d/dnsserver.aspx", s_http->Port());
        s.wanZone = wanZone;
        return s;
    }

    static std::map<int, int> Count(const std::string& log, const std::string& prefix)
    {
        std::map<int, int> counts;
        size_t at = 0;
        while ((at = log.find(prefix, at)) != std::string::npos) {
            at += prefix.size();
            ++counts[std::atoi(log.c_str() + at)];
        }
        return counts;
    }

    static TestLock* s_dnsLock;
    static HostPeer* s_reflector;
    static HostPeer* s_local;
    static HostPeer* s_remote;
    static HostPeer* s_http;
    static std::string s_reflectorAddress, s_localAddress, s_remoteAddress;
    TestLock lock;
    CQuvAsyncSocket engine;
};

TestLock* BandwidthTest::s_dnsLock = nullptr;
HostPeer* BandwidthTest::s_reflector = nullptr;
HostPeer* BandwidthTest::s_local = nullptr;
HostPeer* BandwidthTest::s_remote = nullptr;
HostPeer* BandwidthTest::s_http = nullptr;
std::string BandwidthTest::s_reflectorAddress, BandwidthTest::s_localAddress, BandwidthTest::s_remoteAddress;

TEST_F(BandwidthTest, FullRunOverThreeConnectionsThenTheWanTest)
{
    HostPeer server;
    ASSERT_TRUE(nettest_support::StartBandwidthServer(server, {"--config", kConfig3})) << server.Log();
    Signals signals;
    B test;
    test.SetServers(Servers());
    ASSERT_TRUE(test.Init(&lock, &engine, nullptr, &Signals::Callback, &signals));
    test.OnStart("127.0.0.1", static_cast<uint32_t>(server.Port()));
    ASSERT_TRUE(signals.WaitForEnd(test)) << ::testing::PrintToString(signals.Codes());
    EXPECT_EQ((std::vector<int>{16, 15, 5, 8, 17, 13, 9}), signals.Codes());

    const auto all = signals.All();
    auto first = [&](int code) {
        return *std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.code == code; });
    };
    EXPECT_EQ("127.0.0.1", first(B::sigConnected).text);
    const B::TSignalData q = first(B::sigThresholds).data;
    EXPECT_EQ((std::vector<int>{100, 200, 150, 5}),
              (std::vector<int>{q.words[0], q.words[1], q.words[2], q.words[3]}));
    EXPECT_EQ(100, first(B::sigUploadFinished).data.words[0]);
    EXPECT_GT(first(B::sigUploadFinished).data.words[1], 0);
    EXPECT_EQ(100, first(B::sigDownloadFinished).data.words[0]);
    // Progress only when the percent changes, and never 100 before the end.
    int last = 0;
    for (const auto& s : all)
        if (s.code == B::sigUploadProgress) {
            EXPECT_GT(s.data.words[0], last);
            EXPECT_LT(s.data.words[0], 100);
            last = s.data.words[0];
        }
    EXPECT_EQ(0, first(B::sigReflector).data.words[25]);
    const auto results = first(B::sigWanResults);
    EXPECT_EQ(1, results.data.words[1]);
    ASSERT_EQ(1u, results.results.size());
    EXPECT_EQ(1u, results.results[0].wan);
    EXPECT_EQ(0u, results.results[0].lost);

    // The first connection identified itself and the client's version, the
    // other two only their client id; uploads and acks went round robin.
    const std::string log = server.Log();
    const size_t id = log.find("HELLO 0 clientid=");
    ASSERT_NE(std::string::npos, id) << log;
    const std::string clientId = log.substr(id + 8, log.find('\n', id) - id - 8);
    EXPECT_NE(std::string::npos, log.find("HELLO 0 VERSION=2")) << log;
    EXPECT_NE(std::string::npos, log.find("HELLO 1 " + clientId)) << log;
    EXPECT_NE(std::string::npos, log.find("HELLO 2 " + clientId)) << log;
    EXPECT_EQ(std::string::npos, log.find("HELLO 1 VERSION")) << log;
    EXPECT_EQ((std::map<int, int>{{0, 7}, {1, 7}, {2, 6}}), Count(log, "UP "));
    EXPECT_EQ((std::map<int, int>{{0, 4}, {1, 3}, {2, 3}}), Count(log, "ACK "));
    EXPECT_TRUE(test.Uninit());
}

TEST_F(BandwidthTest, FewerMessagesThanOneBurstSendsExactlyThose)
{
    HostPeer server;
    ASSERT_TRUE(nettest_support::StartBandwidthServer(server, {"--config", kConfig1})) << server.Log();
    Signals signals;
    B test;
    test.SetServers(Servers("nowan.test"));
    ASSERT_TRUE(test.Init(&lock, &engine, nullptr, &Signals::Callback, &signals));
    test.OnStart("127.0.0.1", static_cast<uint32_t>(server.Port()));
    ASSERT_TRUE(signals.WaitForEnd(test)) << ::testing::PrintToString(signals.Codes());
    // No WAN configuration anywhere: the WAN test fails after the figures.
    EXPECT_EQ((std::vector<int>{16, 15, 5, 8, 11}), signals.Codes());
    ASSERT_TRUE(nettest_support::WaitForLog(server, "ACK 0"));
    EXPECT_EQ((std::map<int, int>{{0, 2}}), Count(server.Log(), "UP "));
}

TEST_F(BandwidthTest, DownloadMessagesThatOvertakeTheLastAckStillCount)
{
    HostPeer server;
    ASSERT_TRUE(nettest_support::StartBandwidthServer(server, {"--config", kConfig1, "--early-download"}))
        << server.Log();
    Signals signals;
    B test;
    test.SetServers(Servers("nowan.test"));
    ASSERT_TRUE(test.Init(&lock, &engine, nullptr, &Signals::Callback, &signals));
    test.OnStart("127.0.0.1", static_cast<uint32_t>(server.Port()));
    ASSERT_TRUE(signals.WaitForEnd(test, 20s)) << ::testing::PrintToString(signals.Codes());
    EXPECT_EQ((std::vector<int>{16, 15, 5, 8, 11}), signals.Codes());
    ASSERT_TRUE(nettest_support::WaitForLog(server, "ACK 0"));
    EXPECT_EQ((std::map<int, int>{{0, 3}}), Count(server.Log(), "ACK "));
}

TEST_F(BandwidthTest, FailuresEndWithTheirSignal)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> server; // none: no server listens
        std::vector<int> codes;
    } rows[] = {
        {"no server", {}, {2}},
        {"incomplete configuration", {"--config", "version=2;UPLOADCOUNT=10"}, {16, 10, 14}},
        {"oversized message",
         {"--config", "VERSION=2;UPLOADCOUNT=1;DOWNLOADCOUNT=1;MESSAGESIZE=50000000;"
                      "BURSTCOUNT=3;MINOUTSTANDING=3"},
         {16, 10, 14}},
        {"closed before the configuration", {"--config", kConfig1, "--drop", "config"}, {16, 2}},
        {"closed in the upload", {"--config", kConfig1, "--drop", "upload"}, {16, 15, 3}},
        {"closed in the upload, two connections",
         {"--config", kConfig2, "--drop", "upload"},
         {16, 15, 3, 14}},
        {"closed in the download", {"--config", kConfig1, "--drop", "download"}, {16, 15, 5, 6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostPeer server;
        int port = testing_support::FreePort();
        if (!row.server.empty()) {
            ASSERT_TRUE(nettest_support::StartBandwidthServer(server, row.server)) << server.Log();
            port = server.Port();
        }
        Signals signals;
        B test;
        test.SetServers(Servers());
        ASSERT_TRUE(test.Init(&lock, &engine, nullptr, &Signals::Callback, &signals));
        test.OnStart("127.0.0.1", static_cast<uint32_t>(port));
        ASSERT_TRUE(signals.WaitForEnd(test)) << ::testing::PrintToString(signals.Codes());
        std::this_thread::sleep_for(100ms); // nothing may follow the end
        EXPECT_EQ(row.codes, signals.Codes()) << server.Log();
        EXPECT_TRUE(test.Uninit());
    }
    Signals signals;
    B test;
    test.OnStart("127.0.0.1", 443);
    EXPECT_EQ(std::vector<int>{B::sigNotInitialised},
              signals.Codes().empty() ? std::vector<int>{0} : signals.Codes());
}

// An answer counts only with an alias beside its addresses: one without, or
// none at all, moves on to the next resolver, each step traced.
TEST_F(BandwidthTest, NameResolutionFallsBackThroughEveryResolver)
{
    HostPeer server;
    ASSERT_TRUE(nettest_support::StartBandwidthServer(server, {"--config", "VERSION=1"})) << server.Log();
    const std::vector<int> reached{16, 10, 14};
    struct Row
    {
        const char* host;
        std::vector<int> codes;
        std::vector<std::string> steps; // the resolution's traces; none: not looked at
    } rows[] = {
        // clang-format off
        {"sys.bw.test", reached, {"Dns d"}},                    // the system's DNS
        {"ns.bw.test", reached, {"Dns a", "Dns d"}},            // the service's name server
        {"http.bw.test", reached, {"Dns a", "Dns b", "Dns d"}}, // the HTTP DNS page
        // addresses without an alias from both name servers, then the page
        {"moves.bw.test", reached, {"Dns e", "Dns f", "Dns d"}},
        {"plain.bw.test", {1}, {"Dns a", "Dns b", "Dns g"}},    // the page, an address without a name
        {"empty.bw.test", {1}, {"Dns a", "Dns b", "Dns g"}},    // a name without an address
        {"missing.bw.test", {1}, {"Dns a", "Dns b", "Dns c"}},
        {"1.2.3", {1}, {}},                                     // three numbers are a host name
        // Two addresses tried in random order, one of them dead: the live one
        // is reached either way; with both dead the run has no connection.
        {"two.bw.test", reached, {"Dns d"}},
        {"dead.bw.test", {2}, {"Dns d"}},
        // clang-format on
    };
    SetQuvTraceCallback(&TraceLines::Capture);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        TraceLines::Clear();
        Signals signals;
        CQuvBase trace;
        trace.SetTrace(true);
        B test;
        test.SetServers(Servers());
        ASSERT_TRUE(test.Init(&lock, &engine, &trace, &Signals::Callback, &signals));
        test.OnStart(row.host, static_cast<uint32_t>(server.Port()));
        ASSERT_TRUE(signals.WaitForEnd(test)) << ::testing::PrintToString(signals.Codes());
        EXPECT_EQ(row.codes, signals.Codes());
        ASSERT_TRUE(test.Uninit());
        if (!row.steps.empty())
            EXPECT_EQ(row.steps, TraceLines::Starting("Dns "));
    }
    SetQuvTraceCallback(nullptr);
}

TEST_F(BandwidthTest, StopInEachState)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> server;
        const char* destination; // null: the server on 127.0.0.1
        int stopAfter;           // the signal after which Stop comes; -1: at once
        B::EState stopIn;
        std::vector<int> codes;
    } rows[] = {
        {"resolving", {}, "stall.bw.test", -1, B::EState::WaitingForAddresses, {14}},
        {"connecting", {}, "10.255.255.1", -1, B::EState::Connecting, {14}},
        {"waiting for the configuration",
         {"--config", kConfig1, "--stall", "config"},
         nullptr,
         16,
         B::EState::WaitingForConfig,
         {16, 14}},
        {"uploading",
         {"--config", kConfig1, "--stall", "upload"},
         nullptr,
         15,
         B::EState::Uploading,
         {16, 15, 14}},
        {"downloading",
         {"--config", kConfig3, "--stall", "download"},
         nullptr,
         5,
         B::EState::Downloading,
         {16, 15, 5, 14}},
        {"WAN testing", {"--config", kConfig1}, nullptr, 17, B::EState::WanTesting, {16, 15, 5, 8, 17, 14}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostPeer server;
        if (!row.server.empty()) {
            ASSERT_TRUE(nettest_support::StartBandwidthServer(server, row.server)) << server.Log();
        }
        Signals signals;
        B test;
        test.SetServers(Servers());
        ASSERT_TRUE(test.Init(&lock, &engine, nullptr, &Signals::Callback, &signals));
        test.OnStart(row.destination ? row.destination : "127.0.0.1",
                     static_cast<uint32_t>(row.server.empty() ? 443 : server.Port()));
        if (row.stopAfter >= 0) {
            ASSERT_TRUE(signals.WaitFor(row.stopAfter)) << ::testing::PrintToString(signals.Codes());
        }
        EXPECT_EQ(row.stopIn, test.GetState());
        // A second start while running changes nothing; nor may the test be
        // taken down.
        test.OnStart("127.0.0.1", 1);
        EXPECT_EQ(row.stopIn, test.GetState());
        EXPECT_FALSE(test.Uninit());
        test.OnStop();
        ASSERT_TRUE(signals.WaitForEnd(test, 30s)) << ::testing::PrintToString(signals.Codes());
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(row.codes, signals.Codes());
        EXPECT_TRUE(test.Uninit());
    }
}

// The engine is the owner's and outlives the test: a connection attempt
// that is still ending when the test goes (stopped while connecting) brings
// its last event to nothing. The test's memory is spoilt once it is gone, so
// that an event reaching it would fail loudly.
TEST_F(BandwidthTest, AConnectionEndingAfterTheTestIsGoneReachesNothing)
{
    alignas(B) unsigned char storage[sizeof(B)];
    Signals signals;
    B* test = new (storage) B;
    test->SetServers(Servers());
    ASSERT_TRUE(test->Init(&lock, &engine, nullptr, &Signals::Callback, &signals));
    test->OnStart("10.255.255.1", 443); // nothing answers: the attempt stays under way
    ASSERT_EQ(B::EState::Connecting, test->GetState());
    test->OnStop();
    ASSERT_TRUE(signals.WaitForEnd(*test, 30s)) << ::testing::PrintToString(signals.Codes());
    ASSERT_TRUE(test->Uninit());
    test->~B();
    std::memset(storage, 0xA5, sizeof storage);
    // the engine's end brings the attempt's last event if nothing did before
    EXPECT_TRUE(engine.Shutdown(30000));
    EXPECT_EQ(std::vector<int>{B::sigStopped}, signals.Codes());
}

} // namespace
