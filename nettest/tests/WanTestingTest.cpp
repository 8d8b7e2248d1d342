// The WAN quality test against real peers: dnsmasq as the system's and the
// service's name servers, and UDP reflectors that delay, drop and reorder.
#include "nettest/WanTesting.h"
#include "nettest/tests/NetTestPeers.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nettest_support::RandomLoopback;
using testing_support::HostPeer;
using WanProbes::TResult;

// inet_addr gives the address in network byte order, the form in which the configuration's
// addresses are compared below.
uint32_t Address(const std::string& dotted)
{
    return inet_addr(dotted.c_str());
}

// What the owner call-back saw.
class Events
{
public:
    // results is filled for eFinished only; for the other codes value1 holds the plain number that
    // came with the event.
    struct TEvent
    {
        int code;
        uintptr_t value1;
        std::vector<TResult> results;
    };

    // Runs on the tested object's state thread, with the Events object as context. For eFinished,
    // value1 is a pointer to the first result and value2 the number of results.
    static void Callback(void* context, int code, uintptr_t value1, uintptr_t value2)
    {
        auto* self = static_cast<Events*>(context);
        TEvent e{code, value1, {}};
        if (code == CWanTesting::eFinished) {
            const auto* r = reinterpret_cast<const TResult*>(value1);
            // Copying inside the call lets a test read the results later, whatever becomes of the
            // caller's array after a further run.
            e.results.assign(r, r + value2);
        }
        std::unique_lock lock(self->m_lock);
        self->m_events.push_back(e);
        self->m_changed.notify_all();
        // The event is already recorded when the hold begins. The second notification is needed
        // because WaitHeld waits for m_held, which was still false at the first one. The wait
        // gives up m_lock while it blocks, so the test thread can get in to call Release.
        if (code == CWanTesting::eProgress && self->m_holdOnProgress) {
            self->m_held = true;
            self->m_changed.notify_all();
            self->m_changed.wait(lock, [self] { return !self->m_holdOnProgress; });
        }
    }

    // Also met by an event recorded before the call, so a test that runs twice on one Events
    // object must call Clear in between. Returns false when the limit passes.
    bool WaitFor(int code, std::chrono::milliseconds limit = 30s)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] { return Find(code) != nullptr; });
    }
    // Takes no lock itself, because WaitFor calls it with m_lock held and the mutex is not
    // recursive. It returns the earliest match, as a pointer into m_events that the next recorded
    // event or Clear can invalidate.
    const TEvent* Find(int code)
    {
        for (const TEvent& e : m_events)
            if (e.code == code)
                return &e;
        return nullptr;
    }
    // Folds a run of progress events into one entry: reflector, progress, progress, finished
    // becomes three codes. Repeats of other codes are kept, so a doubled eFinished would show.
    std::vector<int> Codes()
    {
        std::scoped_lock lock(m_lock);
        std::vector<int> codes;
        for (const TEvent& e : m_events)
            if (codes.empty() || codes.back() != e.code || e.code != CWanTesting::eProgress)
                codes.push_back(e.code);
        return codes;
    }
    std::vector<TEvent> All()
    {
        std::scoped_lock lock(m_lock);
        return m_events;
    }
    void Clear()
    {
        std::scoped_lock lock(m_lock);
        m_events.clear();
    }
    // The next progress call-back blocks the state thread until Release.
    void HoldOnProgress()
    {
        // Has to be set before the run starts if the first progress event is to be caught.
        // Resetting m_held keeps WaitHeld from being met by an earlier hold.
        std::scoped_lock lock(m_lock);
        m_holdOnProgress = true;
        m_held = false;
    }
    bool WaitHeld()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 30s, [&] { return m_held; });
    }
    void Release()
    {
        // With the flag cleared, later progress events pass without blocking.
        std::scoped_lock lock(m_lock);
        m_holdOnProgress = false;
        m_changed.notify_all();
    }

private:
    // Guards the members below, which the state thread writes and the test thread reads.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<TEvent> m_events;
    bool m_holdOnProgress = false;
    bool m_held = false;
};

class WanTest : public testing::Test
{
protected:
    // Runs once before the first test of the suite, so all tests share the three peers and their
    // addresses. These are static because GoogleTest makes a new fixture object for each test.
    static void SetUpTestSuite()
    {
        s_addresses.clear();
        // Addresses 0 and 1 are WAN 1's two reflectors; 2, 3 and 4 belong to WANs 2, 3 and 4.
        for (int i = 0; i < 5; ++i)
            s_addresses.push_back(RandomLoopback(55));
        const std::string zone = "wan.nettest.test";
        auto host = [&](const std::string& name, int i) {
            return "--host-record=" + name + "," + s_addresses[static_cast<size_t>(i)];
        };
        // The "system" name server knows the reflectors' names but has no
        // configuration; the service's name server has the TXT records.
        s_local = new HostPeer;
        // 1-0.dead.test shares address 3 with WAN 3, the reflector that drops everything. The
        // good.test zone has its TXT record here, so a run for it finds its configuration on the
        // system's server.
        ASSERT_TRUE(nettest_support::StartNameServer(
            *s_local, s_localAddress,
            {"--local=/test/", host("1-0.nettest.test", 0), host("1-1.nettest.test", 1),
             host("2-0.nettest.test", 2), host("3-0.nettest.test", 3), host("4-0.nettest.test", 4),
             host("1-0.dead.test", 3), "--txt-record=wan.good.test,1-0.nettest.test"}))
            << s_local->Log();
        s_remote = new HostPeer;
        // Of the seven texts for wan.nettest.test only five can be used: abc.nettest.test does not
        // have the two-number form, and neither server has an address for 9-9.unknown.test.
        ASSERT_TRUE(nettest_support::StartNameServer(
            *s_remote, s_remoteAddress,
            {"--local=/test/", "--txt-record=wan.nettest.test,1-0.nettest.test",
             "--txt-record=wan.nettest.test,1-1.nettest.test",
             "--txt-record=wan.nettest.test,2-0.nettest.test",
             "--txt-record=wan.nettest.test,3-0.nettest.test",
             "--txt-record=wan.nettest.test,4-0.nettest.test",
             "--txt-record=wan.nettest.test,abc.nettest.test",
             "--txt-record=wan.nettest.test,9-9.unknown.test", "--txt-record=wan.dead.test,1-0.dead.test",
             // a reflector only the service's name server knows
             "--txt-record=wan.service.test,1-0.service.test", host("1-0.service.test", 4)}))
            << s_remote->Log();
        // WAN 1: 40 and 60 ms; WAN 2: quick but drops three probes; WAN 3:
        // never answers; WAN 4: answers in swapped pairs.
        s_reflectors = new HostPeer;
        ASSERT_TRUE(nettest_support::StartReflectors(
            *s_reflectors,
            {s_addresses[0] + ",delay=40/60", s_addresses[1] + ",delay=40/60",
             s_addresses[2] + ",delay=5,drop=0/1/2", s_addresses[3] + ",drop=all", s_addresses[4] + ",swap"}))
            << s_reflectors->Log();
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also works when the set-up stopped at a
        // failed assertion before creating every peer.
        delete s_reflectors;
        delete s_remote;
        delete s_local;
        s_reflectors = s_remote = s_local = nullptr;
    }

    // The zone is passed without the "wan." that the TXT record names carry: "dead.test" leads to
    // wan.dead.test.
    TNetTestServers Servers(const char* zone)
    {
        TNetTestServers s;
        s.systemNameServer = s_localAddress.c_str();
        s.nameServer = s_remoteAddress.c_str();
        s.wanZone = zone;
        return s;
    }

    static HostPeer* s_local;
    static HostPeer* s_remote;
    static HostPeer* s_reflectors;
    static std::string s_localAddress, s_remoteAddress;
    static std::vector<std::string> s_addresses;
};

HostPeer* WanTest::s_local = nullptr;
HostPeer* WanTest::s_remote = nullptr;
HostPeer* WanTest::s_reflectors = nullptr;
std::string WanTest::s_localAddress, WanTest::s_remoteAddress;
std::vector<std::string> WanTest::s_addresses;

TEST_F(WanTest, ConfigurationFromTxtRecordsAndTheirAddresses)
{
    // The second argument is the server asked for the TXT records, the third the one asked for the
    // reflectors' addresses.
    const TWanConfig config =
        CGetDnsConfig::ReadConfig("nettest.test", s_remoteAddress.c_str(), s_localAddress.c_str());
    ASSERT_EQ(4u, config.wans.size()) << s_remote->Log() << s_local->Log();
    EXPECT_EQ(1u, config.wans[0].wan);
    EXPECT_EQ((std::vector<uint32_t>{Address(s_addresses[0]), Address(s_addresses[1])}),
              config.wans[0].addresses);
    EXPECT_EQ(2u, config.wans[1].wan);
    EXPECT_EQ(std::vector<uint32_t>{Address(s_addresses[2])}, config.wans[1].addresses);
    // Index 3 holding WAN 4 shows that the unusable texts left no entries behind. WAN 1's two
    // texts share one entry, hence four WANs from five usable texts.
    EXPECT_EQ(4u, config.wans[3].wan);

    // The system's name server has no configuration for the zone.
    EXPECT_TRUE(CGetDnsConfig::ReadConfig("nettest.test", s_localAddress.c_str(), s_localAddress.c_str())
                    .wans.empty());
}

// The system's DNS does not know the reflectors the service's name server
// names: they are asked of the name server that named them, and the run
// probes them.
TEST_F(WanTest, ReflectorsOnlyTheServiceKnowsAreAskedOfItsNameServer)
{
    // With the system's server resolving the names, the WAN has no address and drops out. The full
    // run below gets its result only by turning to the other server for the address.
    EXPECT_TRUE(CGetDnsConfig::ReadConfig("service.test", s_remoteAddress.c_str(), s_localAddress.c_str())
                    .wans.empty());
    // Declared before the CWanTesting object and so destroyed after it, which keeps the
    // call-back's context alive as long as the object that uses it.
    Events events;
    CWanTesting test;
    test.SetServers(Servers("service.test"));
    ASSERT_TRUE(test.StartThread());
    ASSERT_TRUE(test.StartTest(&Events::Callback, &events));
    ASSERT_TRUE(events.WaitFor(CWanTesting::eFinished, 60s)) << ::testing::PrintToString(events.Codes());
    const std::vector<TResult> results = events.Find(CWanTesting::eFinished)->results;
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(1u, results[0].wan);
    EXPECT_EQ(0u, results[0].lost);
}

// Covers a whole run: the order of the call-backs, the ranking, the figures for each WAN, and the
// copy kept for GetResult.
TEST_F(WanTest, FullRunRanksWansByLossThenRoundTrip)
{
    Events events;
    CWanTesting test;
    test.SetServers(Servers("nettest.test"));
    ASSERT_TRUE(test.StartThread());
    ASSERT_TRUE(test.StartTest(&Events::Callback, &events));
    ASSERT_TRUE(events.WaitFor(CWanTesting::eFinished, 60s)) << ::testing::PrintToString(events.Codes());
    // Local DNS had nothing, the service's had four WANs; WAN 1 has two
    // reflectors and the others one, so reflector 0 of each is probed.
    const std::vector<int> codes = events.Codes();
    // At the least one reflector event, one folded progress entry and the finish.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(CWanTesting::eReflector, codes[0]);
    EXPECT_EQ(0u, events.All()[0].value1);
    EXPECT_EQ(CWanTesting::eFinished, codes.back());
    std::vector<uintptr_t> progress;
    for (const auto& e : events.All())
        if (e.code == CWanTesting::eProgress)
            progress.push_back(e.value1);
    // Taken from All rather than Codes, which would fold the values away. Equal neighbours pass,
    // as progress may stand still between two events.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(0u, progress.front());
    EXPECT_GE(progress.back(), 95u);

    const std::vector<TResult> results = events.Find(CWanTesting::eFinished)->results;
    ASSERT_EQ(4u, results.size());
    // Lossless WANs first (1 and 4, by round trip), then WAN 2, then WAN 3.
    EXPECT_EQ(0u, results[0].lost);
    EXPECT_EQ(0u, results[1].lost);
    // WANs 1 and 4 are both lossless, so their averages decide which is first; the test checks
    // that rule and not fixed positions.
    EXPECT_LE(results[0].averageMs, results[1].averageMs);
    // Looks a WAN up by number, since its position depends on measured times. The number must be
    // among the results, because the iterator is dereferenced unchecked.
    const auto wan = [&](uint32_t n) {
        return *std::find_if(results.begin(), results.end(), [&](const TResult& r) { return r.wan == n; });
    };
    const TResult one = wan(1);
    // WAN 1's reflector delays by 40 and 60 ms, 50 on average. The lower limits sit 2 ms below
    // these figures, and the upper one leaves 100 ms above the average for a slow machine.
    EXPECT_GE(one.minimumMs, 38u);
    EXPECT_GE(one.maximumMs, 58u);
    EXPECT_GE(one.averageMs, 48u);
    EXPECT_LT(one.averageMs, 150u);
    // Swapped echoes still meet their probes.
    EXPECT_EQ(0u, wan(4).lost);
    EXPECT_EQ(2u, results[2].wan);
    // The reflector drops probes 0, 1 and 2, and 3 of 50 is 6 percent. This puts WAN 2 behind the
    // lossless WANs despite its delay of only 5 ms.
    EXPECT_EQ(3u, results[2].lost);
    EXPECT_EQ(6u, results[2].lostPercent);
    EXPECT_EQ(3u, results[3].wan);
    EXPECT_EQ(50u, results[3].lost);
    EXPECT_EQ(100u, results[3].lostPercent);
    EXPECT_EQ(0u, results[3].averageMs);

    EXPECT_EQ(CWanTesting::ResultAvailable, test.GetState());
    const TResult* kept = nullptr;
    uint32_t count = 0;
    // The results stay available from the object after the call-back, in the same ranking.
    ASSERT_TRUE(test.GetResult(kept, count));
    ASSERT_EQ(4u, count);
    EXPECT_EQ(results[0].wan, kept[0].wan);
}

// A run without a single echo still finishes and hands its results to the call-back, but GetResult
// has nothing to give until some run has had an echo.
TEST_F(WanTest, AnAllLostRunReportsItsOwnAllLostResults)
{
    Events events;
    CWanTesting test;
    test.SetServers(Servers("dead.test"));
    ASSERT_TRUE(test.StartThread());
    ASSERT_TRUE(test.StartTest(&Events::Callback, &events));
    ASSERT_TRUE(events.WaitFor(CWanTesting::eFinished, 60s)) << ::testing::PrintToString(events.Codes());
    const std::vector<TResult> dead = events.Find(CWanTesting::eFinished)->results;
    ASSERT_EQ(1u, dead.size());
    EXPECT_EQ(1u, dead[0].wan);
    EXPECT_EQ(50u, dead[0].lost);
    EXPECT_EQ(0u, dead[0].averageMs);
    const TResult* kept = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(test.GetResult(kept, count)) << "nothing was ever echoed";

    // After a good run, a dead one still reports its own results to the
    // owner; the kept copy serves only GetResult.
    events.Clear();
    test.SetServers(Servers("good.test")); // found on the system's name server
    // The thread started above serves further runs, so only StartTest is repeated, after the new
    // servers are set.
    ASSERT_TRUE(test.StartTest(&Events::Callback, &events));
    ASSERT_TRUE(events.WaitFor(CWanTesting::eFinished, 60s));
    ASSERT_EQ(0u, events.Find(CWanTesting::eFinished)->results.at(0).lost);
    // Without this, WaitFor would be met at once by the good run's eFinished, and Find would
    // return that run's results.
    events.Clear();
    test.SetServers(Servers("dead.test"));
    ASSERT_TRUE(test.StartTest(&Events::Callback, &events));
    ASSERT_TRUE(events.WaitFor(CWanTesting::eFinished, 60s));
    EXPECT_EQ(50u, events.Find(CWanTesting::eFinished)->results.at(0).lost);
    // The dead run did not replace the kept copy: 0 lost is the good run's figure, while the
    // call-back just reported 50.
    ASSERT_TRUE(test.GetResult(kept, count));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(0u, kept[0].lost);
}

TEST_F(WanTest, StopInEachState)
{
    // Retrieving from the system's DNS: a name server that never answers.
    HostPeer silent;
    // The rows below keep pointers into this string, so it must stay unchanged until the loop is
    // done.
    std::string silentAddress = RandomLoopback(56);
    ASSERT_TRUE(silent.Start({"/usr/bin/python3", testing_support::SourcePath("testing/peers/dns_peer.py"),
                              silentAddress, "--silent"},
                             [] {
                                 HostPeer::Options o;
                                 o.portFromStdout = true;
                                 return o;
                             }()))
        << silent.Log();
    // Each row makes the run linger in one state. In "remote" the system's server answers without
    // a configuration, which moves the run on to the silent server; "sending" uses the working
    // servers and stops amid the probes.
    struct Row
    {
        const char* name;
        const char* systemServer; // null: the local one
        const char* nameServer;   // null: the remote one
        CWanTesting::EState stopIn;
    } rows[] = {
        {"local", silentAddress.c_str(), nullptr, CWanTesting::RetrievingConfigFromLocalDns},
        {"remote", nullptr, silentAddress.c_str(), CWanTesting::RetrievingConfigFromRemoteDns},
        {"sending", nullptr, nullptr, CWanTesting::Sending},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Events events;
        CWanTesting test;
        TNetTestServers servers = Servers("nettest.test");
        if (row.systemServer)
            servers.systemNameServer = row.systemServer;
        if (row.nameServer)
            servers.nameServer = row.nameServer;
        test.SetServers(servers);
        ASSERT_TRUE(test.StartThread());
        // A stop in Idle must leave nothing behind that would refuse or end the run started next.
        test.Stop(); // in Idle: nothing to stop
        ASSERT_TRUE(test.StartTest(&Events::Callback, &events));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The state is polled because the wanted states are not all announced by a call-back.
        // Leaving the loop does not tell success from timeout, so the state is asserted
        // afterwards.
        while (test.GetState() != row.stopIn && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(row.stopIn, test.GetState());
        EXPECT_FALSE(test.StartTest(&Events::Callback, &events)) << "a run is in progress";
        test.Stop();
        ASSERT_TRUE(events.WaitFor(CWanTesting::eStopped, 10s)) << ::testing::PrintToString(events.Codes());
        // Read right after the eStopped event, so the object has to be in Idle by the time it
        // makes that call-back.
        EXPECT_EQ(CWanTesting::Idle, test.GetState());
        // Leaves time for a stray late call-back to arrive, so that the next two checks can catch
        // it.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(nullptr, events.Find(CWanTesting::eFinished));
        EXPECT_EQ(CWanTesting::eStopped, events.Codes().back());
    }
}

TEST_F(WanTest, StopIsNotLostWhenTheQueueIsFull)
{
    Events events;
    CWanTesting test;
    test.SetServers(Servers("nettest.test"));
    ASSERT_TRUE(test.StartThread());
    // Set before StartTest, so that the very first progress event holds the state thread.
    events.HoldOnProgress();
    ASSERT_TRUE(test.StartTest(&Events::Callback, &events));
    ASSERT_TRUE(events.WaitHeld());
    // The state thread is held inside the call-back: fill its queue.
    int posted = 0;
    // PostSignal returns false once the queue is full, which ends the loop. The count equals the
    // capacity only because the held thread takes nothing out meanwhile.
    while (test.PostSignal(CWanTesting::sigConfigEmpty))
        ++posted;
    EXPECT_EQ(static_cast<int>(CWanTesting::kQueueCapacity), posted);
    // No slot is free at this point, so the request has to reach the state thread without one.
    // Release comes after it, as a running thread would start emptying the queue and the case
    // would no longer be tested.
    test.Stop();
    events.Release();
    ASSERT_TRUE(events.WaitFor(CWanTesting::eStopped, 10s)) << ::testing::PrintToString(events.Codes());
    EXPECT_EQ(nullptr, events.Find(CWanTesting::eFinished));
}

} // namespace
