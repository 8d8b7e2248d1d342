// NAT detection and the binding-lifetime test against the NAT-probing
// double, which makes up the public mapping per source port so that every
// NAT type can be played on loopback. Time runs on an injected clock.
#include "foundation/QuvBase.h"
#include "p2p/P2PItf.h"
#include "p2p/tests/KernelDouble.h"
#include "p2p/tests/P2PTestSupport.h"
#include "testing/HostPeer.h"
#include "testing/ServiceDouble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

std::atomic<uint32_t> g_ticks{1000};
uint32_t Ticks(void*)
{
    return g_ticks.load();
}

class NatDetection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        natAddress = FreshLoopbackAddress();
        ASSERT_TRUE(nat.Start("nat_server.py", {"--address", natAddress})) << nat.Log();
        mainPort = FreePort(true);
    }
    void TearDown() override { itf.Stop(); }

    void Scenario(const std::string& json)
    {
        // The client's main socket is the one whose port the scenario names.
        ASSERT_EQ(nat.Command(R"({"cmd": "scenario", "scenario": {"main_port": )" + std::to_string(mainPort) +
                              ", " + json + "}}"),
                  R"({"ok": true})");
    }
    void Start()
    {
        QuietDetection(itf, natHost.empty() ? natAddress : natHost, natPort);
        if (!dnsPage.empty())
            itf.GetEngine().GetResolver().SetHttpDnsPage(dnsPage.c_str());
        itf.GetEngine().SetTickSource(&Ticks, nullptr);
        ASSERT_TRUE(kernel.Init(itf, "example.test", 0));
        CSingleLock hold(&kernel.lock, TRUE);
        ASSERT_TRUE(itf.SetUdpPort(mainPort));
        ASSERT_TRUE(itf.ConnectToServer(SocketAddress(natAddress, 9), "alice", nullptr, nullptr));
    }
    // Moves the clock (and the double's) and fires what is due.
    void Advance(uint32_t ms)
    {
        g_ticks += ms;
        nat.Command(R"({"cmd": "clock", "ms": )" + std::to_string(g_ticks.load()) + "}");
        itf.GetEngine().RunDueTimers();
    }
    // Polls what the kernel double is not told of (the double, the detector).
    template <class Predicate> static bool Eventually(Predicate predicate, unsigned timeoutMs = 20000)
    {
        for (unsigned waited = 0; waited < timeoutMs; waited += 10) {
            if (predicate())
                return true;
            Sleep(10);
        }
        return predicate();
    }
    // Waits until the detection waits in its step with the round's replies
    // in, then lets the reply wait run out.
    bool Round(CP2PDet::DetStep step, int replies)
    {
        const bool ready = Eventually([&] {
            CSingleLock hold(&kernel.lock, TRUE);
            return itf.GetEngine().GetStep() == step && itf.GetEngine().GetReplyCount() >= replies;
        });
        if (ready)
            Advance(CP2PDet::kReplyWaitMs);
        return ready;
    }
    bool ResultWith(int state, const std::string& text)
    {
        return kernel.WaitFor([&] {
            for (const auto& r : kernel.results)
                if (r.first == state && r.second == text)
                    return true;
            return false;
        });
    }
    bool Done() { return ResultWith(5, "NAT detection done."); }
    // The binding-lifetime test run to its end on the keep-alive's scale,
    // against mappings that live 40 s on the real clock (the test's sockets
    // seen as they are): the clock moves a step (a second on the real clock)
    // once everything sent has reached the double and what it answered has
    // been taken. How long it took on the clock.
    void RunBindingTest(int scale, uint32_t& took)
    {
        Scenario(R"("main": {"mode": "same", "port": 4000, "p1": true}, "other": {"mode": "keep"}, )"
                 R"("address": "84.1.2.3", "lifetime": )" +
                 std::to_string(40000 / scale));
        Start();
        ASSERT_TRUE(Done());
        {
            CSingleLock hold(&kernel.lock, TRUE);
            if (scale != 1)
                itf.SetKeepAliveScale(scale);
            itf.StartHeartbeatTest(0);
            ASSERT_TRUE(itf.IsHeartbeatTestRunning());
        }
        const uint32_t start = g_ticks.load();
        for (int steps = 0; steps < 2000; ++steps) {
            if (kernel.Read(
                    [&] { return !kernel.heartbeats.empty() && kernel.heartbeats.back().first != 6; }))
                break;
            ASSERT_TRUE(Eventually([&] {
                CSingleLock hold(&kernel.lock, TRUE);
                const std::string counts = nat.Command(R"({"cmd": "counts"})");
                return JsonNumber(counts, "heartbeats") == itf.GetEngine().GetHeartbeatSent() &&
                       JsonNumber(counts, "answered") == itf.GetEngine().GetHeartbeatAnswers();
            }));
            Advance(uint32_t(1000 / scale));
        }
        took = g_ticks.load() - start;
    }
    int Counted(const char* key) { return int(JsonNumber(nat.Command(R"({"cmd": "counts"})"), key)); }
    TNatResult Current()
    {
        CSingleLock hold(&kernel.lock, TRUE);
        return itf.GetEngine().GetCurrentResult();
    }

    static std::string Detected(const std::string& address, int port, int prophecy = 0)
    {
        return "NAT detected: Public address [" + address + ":" + std::to_string(port) +
               "] Type [Unknown] Prophecy [" + std::to_string(prophecy) + "]";
    }

    ServiceDouble nat;
    std::string natAddress;
    // Where Start looks the probing server up: its address and port unless set.
    std::string natHost;
    int natPort = CP2PDet::kServerPort;
    std::string dnsPage; // the service's HTTP DNS page; none answers unless set
    int mainPort = 0;
    CKernelDouble kernel;
    P2PItf itf;
};

// Each row: the translator the double plays, and what the detection makes of it.
struct TNatRow
{
    const char* name;
    std::string scenario;
    int rounds; // reply waits that run out before the final result: in which step, with how many replies
    CP2PDet::DetStep roundStep;
    int roundReplies;
    int type;
    int port; // -1: the client's main port
    int prophecy;
    bool success;
};

class NatTypes : public NatDetection, public ::testing::WithParamInterface<TNatRow>
{
};

constexpr CP2PDet::DetStep kIdle = CP2PDet::DetStep::Idle;
const std::string kSymmetricMain = R"("main": {"mode": "step", "port": 5000, "step": 1}, )";

const TNatRow kRows[] = {
    {"open", R"("main": {"mode": "keep", "p1": true}, "address": "LOCAL")", 0, kIdle, 0, 1, -1, 0, true},
    {"cone", R"("main": {"mode": "same", "port": 4000, "p1": true}, "address": "84.1.2.3")", 0, kIdle, 0, 2,
     4000, 0, true},
    {"restricted", R"("main": {"mode": "same", "port": 4000}, "address": "84.1.2.3")", 3,
     CP2PDet::DetStep::BasicTest, 2, 3, 4000, 0, true},
    {"keeps local port", R"("main": {"mode": "step", "port": MAIN, "step": 1}, "address": "84.1.2.3")", 0,
     kIdle, 0, 11, -1, 0, true},
    {"sip symmetric",
     kSymmetricMain + R"("other": {"mode": "step", "port": 6000, "step": 1}, "sip": {"port": 6000}, )"
                      R"("address": "84.1.2.3")",
     0, kIdle, 0, 7, 0, 0, true},
    {"predictable up",
     kSymmetricMain + R"("other": {"mode": "step", "port": 6000, "step": 2}, "sip": {"port": 7777}, )"
                      R"("address": "84.1.2.3")",
     0, kIdle, 0, 8, 0, 2, true},
    {"predictable down",
     kSymmetricMain + R"("other": {"mode": "step", "port": 6000, "step": -2}, "sip": {"port": 7777}, )"
                      R"("address": "84.1.2.3")",
     0, kIdle, 0, 8, 0, -2, true},
    {"unpredictable",
     kSymmetricMain + R"("other": {"mode": "step", "port": 6000, "step": 12}, "sip": {"port": 7777}, )"
                      R"("address": "84.1.2.3")",
     0, kIdle, 0, 9, 0, 0, false},
    {"same port everywhere",
     kSymmetricMain + R"("other": {"mode": "same", "port": 6000, "p1": true}, "sip": {"port": 7777}, )"
                      R"("address": "84.1.2.3")",
     0, kIdle, 0, 4, 6000, 0, true},
    {"same port, no second answer",
     kSymmetricMain +
         R"("other": {"mode": "same", "port": 6000}, "sip": {"port": 7777}, "address": "84.1.2.3")",
     3, CP2PDet::DetStep::SecondBasicTest, 2, 6, 6000, 0, true},
    {"address changes",
     R"("main": {"mode": "same", "port": 4000, "p1": true, "address": {"2": "85.9.9.9"}}, )"
     R"("address": "84.1.2.3")",
     0, kIdle, 0, 10, 0, 0, false},
};

std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

TEST_P(NatTypes, ServerBehaviourGivesTypeAndProphecy)
{
    const TNatRow& row = GetParam();
    // A local address of the client's for the row without translation.
    std::string local;
    {
        P2PItf probe;
        CKernelDouble k;
        QuietDetection(probe, natAddress);
        ASSERT_TRUE(k.Init(probe, "example.test", 1));
        const MIB_IPADDRTABLE* table = probe.GetEngine().Udp().GetLocalAddressTable();
        ASSERT_TRUE(table != nullptr && table->dwNumEntries > 0);
        in_addr a;
        a.s_addr = table->table[0].dwAddr;
        local = inet_ntoa(a);
        probe.Stop();
    }
    Scenario(Replace(Replace(row.scenario, "LOCAL", local), "MAIN", std::to_string(mainPort)));
    Start();
    for (int i = 0; i < row.rounds; ++i)
        ASSERT_TRUE(Round(row.roundStep, row.roundReplies)) << row.name << " round " << i;
    const std::string address = row.type == 1 ? local : "84.1.2.3";
    const int port = row.port == -1 ? mainPort : row.port;
    if (row.success) {
        ASSERT_TRUE(Done()) << row.name << "\n" << nat.Log();
        EXPECT_TRUE(kernel.Read([&] {
            for (const auto& r : kernel.results)
                if ((r.first == 0 || r.first == 1) && r.second == Detected(address, port, row.prophecy))
                    return true;
            return false;
        })) << row.name;
    } else {
        ASSERT_TRUE(kernel.WaitFor([&] {
            for (const auto& r : kernel.results)
                if (r.second.rfind("NAT detected", 0) == 0)
                    return true;
            return false;
        })) << row.name;
    }
    const TNatResult result = Current();
    EXPECT_EQ(result.Type, row.type) << row.name;
    EXPECT_EQ(int(result.Port), port) << row.name;
    EXPECT_EQ(result.Prophecy, row.prophecy) << row.name;
    EXPECT_EQ(result.Address, address) << row.name;
    // The result goes to the server once, with the type and the user.
    ASSERT_TRUE(Eventually([&] { return Counted("results") >= 1; }));
    const std::string log = nat.Command(R"({"cmd": "log"})");
    EXPECT_EQ(JsonNumber(log, "nat"), row.type) << log;
    EXPECT_NE(JsonText(log, "text").find("|Usr:alice"), std::string::npos) << log;
    // What the kernel was told is what its sessions start from.
    CSingleLock hold(&kernel.lock, TRUE);
    EXPECT_EQ(itf.IsNatKnown(), row.success || row.type == 9 || row.type == 10) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Table, NatTypes, ::testing::ValuesIn(kRows), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

std::mutex g_traceLock;
std::vector<std::string> g_stepChanges;
void KeepStepChanges(CQuvBase*, const char*, int, int, const char* text)
{
    std::scoped_lock hold(g_traceLock);
    if (text != nullptr && std::string(text).find("P2PDet: Stepchange:") != std::string::npos)
        g_stepChanges.push_back(std::string(text).substr(std::string(text).find("old=")));
}

// A run's way through its steps, as its trace tells it: from the name
// look-up through the basic test to the report.
TEST_F(NatDetection, EveryStepChangeIsTraced)
{
    CQuvBase trace("P2P");
    trace.SetTrace(true);
    SetQuvTraceCallback(&KeepStepChanges);
    Scenario(R"("main": {"mode": "same", "port": 4000, "p1": true}, "address": "84.1.2.3")");
    QuietDetection(itf, natAddress);
    ASSERT_TRUE(kernel.Init(itf, "example.test", 0));
    {
        CSingleLock hold(&kernel.lock, TRUE);
        itf.GetEngine().SetTrace(&trace);
        ASSERT_TRUE(itf.SetUdpPort(mainPort));
        ASSERT_TRUE(itf.ConnectToServer(SocketAddress(natAddress, 9), "alice", nullptr, nullptr));
    }
    const bool done = Done();
    itf.Stop();
    SetQuvTraceCallback(nullptr);
    ASSERT_TRUE(done) << nat.Log();
    std::scoped_lock hold(g_traceLock);
    ASSERT_GE(g_stepChanges.size(), 6u);
    const std::vector<std::string> first(g_stepChanges.begin(), g_stepChanges.begin() + 3);
    const std::vector<std::string> last(g_stepChanges.end() - 3, g_stepChanges.end());
    EXPECT_EQ(first, (std::vector<std::string>{"old=IDLE new=RESOLVE", "old=RESOLVE new=START",
                                               "old=START new=BASIC_TEST"}));
    EXPECT_EQ(last, (std::vector<std::string>{"old=BASIC_TEST new=BASIC_RETRY", "old=BASIC_RETRY new=REPORT",
                                              "old=REPORT new=IDLE"}));
}

// The service names the probing server's ports in the alias of its name: the
// detection probes the port listed there, not the one it was given.
TEST_F(NatDetection, TheServersPortIsTheOneItsNameLists)
{
    HostPeer page;
    HostPeer::Options options;
    options.portFromStdout = true;
    ASSERT_TRUE(page.Start({"/usr/bin/python3", SourcePath("testing/peers/http_dns.py"),
                            "qstun.example.test=>NAME=qstun.po" + std::to_string(CP2PDet::kServerPort) +
                                ".example.test|ADDRESS=" + natAddress},
                           options))
        << page.Log();
    dnsPage = "127.0.0.1:" + std::to_string(page.Port()) + "/dnsserver.aspx";
    natHost = "qstun";
    natPort = 9; // nothing answers there
    Scenario(R"("main": {"mode": "same", "port": 4000, "p1": true}, "address": "84.1.2.3")");
    Start();
    ASSERT_TRUE(Done()) << nat.Log();
    EXPECT_EQ(Current().Type, 2);
}

TEST_F(NatDetection, SilenceBacksOffAndResolvesTheServerAgain)
{
    Scenario(R"("silent": true)");
    Start();
    ASSERT_TRUE(ResultWith(4, "Detecting NAT type..."));
    // Three rounds of basic requests without an answer, then the failure.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Round(CP2PDet::DetStep::BasicTest, 0));
    const std::string failed = "NAT detection failed, because of no respond. Try another Q-Stun server.";
    ASSERT_TRUE(ResultWith(3, failed));
    // The first run's failure goes to the server, with the basic test's text.
    ASSERT_TRUE(Eventually([&] { return Counted("results") == 1; }));
    const std::string log = nat.Command(R"({"cmd": "log"})");
    EXPECT_NE(JsonText(log, "text").find("|Err:P2PDet(1159) ERR(Basic: No message received)"),
              std::string::npos)
        << log;
    // The back-off: 5 s, then a new name resolution and a new run.
    kernel.Clear();
    Advance(4999);
    EXPECT_TRUE(kernel.Read([&] { return kernel.results.empty(); }));
    Advance(1);
    ASSERT_TRUE(ResultWith(4, "Retrieving Q-Stun address."));
    ASSERT_TRUE(ResultWith(4, "Detecting NAT type..."));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Round(CP2PDet::DetStep::BasicTest, 0));
    ASSERT_TRUE(ResultWith(3, failed));
    // Only the first run reports its failure to the server; the wait grows.
    EXPECT_EQ(Counted("results"), 1);
    kernel.Clear();
    Advance(9999);
    EXPECT_TRUE(kernel.Read([&] { return kernel.results.empty(); }));
    // The server answers now: the next run finds the translator.
    Scenario(R"("main": {"mode": "same", "port": 4000, "p1": true}, "address": "84.1.2.3")");
    Advance(1);
    ASSERT_TRUE(Done());
    EXPECT_EQ(Current().Type, 2);
}

// The second port's answer comes after the third port's: the run first takes
// the translator for a restricted one and reports that as a success, then the
// late answer decides the cone and that is reported too. So one attempt can
// bring the owner two successes (the kernel acts on the first); the server
// hears of the final type only.
TEST_F(NatDetection, ALateSecondPortAnswerGivesAProvisionalSuccessFirst)
{
    Scenario(R"("main": {"mode": "same", "port": 4000, "p1": true, "p1_delay": 0.5}, "address": "84.1.2.3")");
    Start();
    ASSERT_TRUE(Done()) << nat.Log();
    const std::string detected = Detected("84.1.2.3", 4000);
    std::vector<int> codes;
    kernel.Read([&] {
        for (const auto& r : kernel.results)
            if (r.second == detected)
                codes.push_back(r.first);
        return true;
    });
    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
    EXPECT_EQ(Current().Type, 2);
    ASSERT_TRUE(Eventually([&] { return Counted("results") >= 1; }));
    EXPECT_EQ(Counted("results"), 1);
    EXPECT_EQ(JsonNumber(nat.Command(R"({"cmd": "log"})"), "nat"), 2);
}

TEST_F(NatDetection, AnUnchangedResultIsReportedToNobody)
{
    Scenario(kSymmetricMain +
             R"("other": {"mode": "step", "port": 6000, "step": 12}, "sip": {"port": 7777}, )"
             R"("address": "84.1.2.3")");
    Start();
    ASSERT_TRUE(Eventually([&] { return Counted("results") == 1; }));
    ASSERT_EQ(Current().Type, 9);
    // Type 9 is no success: the detection runs again after half an hour.
    kernel.Clear();
    const int requests = Counted("requests");
    Advance(CP2PDet::kRedetectMs);
    ASSERT_TRUE(ResultWith(4, "Detecting NAT type..."));
    // The new run's three Buckshot rounds come and go on their answers.
    ASSERT_TRUE(Eventually([&] { return Counted("requests") >= requests + 2 + 3 * 15; }));
    ASSERT_TRUE(Eventually([&] {
        CSingleLock hold(&kernel.lock, TRUE);
        return itf.GetEngine().GetStep() == CP2PDet::DetStep::Idle;
    }));
    EXPECT_EQ(Current().Type, 9);
    EXPECT_EQ(Counted("results"), 1); // nothing new for the server
    EXPECT_TRUE(kernel.Read([&] {
        for (const auto& r : kernel.results)
            if (r.second.rfind("NAT detected", 0) == 0)
                return false;
        return true;
    }));
}

// A session of a client behind a translator that changes its port per
// destination learns its slot's public port first: through the SIP probe
// (type 7) or a Q-Stun request (type 8), answered as NAT message 0.
TEST_F(NatDetection, SlotPortDiscoveryBySipAndByQStun)
{
    struct Row
    {
        const char* name;
        std::string other;
        int type;
        uint32_t punch, count;
        int32_t step;
    };
    const Row rows[] = {
        {"sip", R"("other": {"mode": "step", "port": 6000, "step": 1}, "sip": {"port": 6000})", 7, 1, 1, 0},
        {"q-stun", R"("other": {"mode": "step", "port": 6000, "step": 2}, "sip": {"port": 7777})", 8, 3, 40,
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        itf.Stop();
        kernel.Clear();
        Scenario(kSymmetricMain + row.other + R"(, "address": "84.1.2.3")");
        Start();
        ASSERT_TRUE(Done());
        ASSERT_EQ(Current().Type, row.type);
        int slot = -1;
        {
            CSingleLock hold(&kernel.lock, TRUE);
            TMediaRecord local{};
            ASSERT_EQ(itf.StartOutboundP2PSession(nullptr, slot, local, 2000, -1),
                      2); // wait for the detector
        }
        ASSERT_TRUE(kernel.WaitFor([&] { return !kernel.nat.empty(); }));
        const auto nat = kernel.Read([&] { return kernel.nat; });
        const TMediaRecord media = kernel.Read([&] { return kernel.natMedia.front(); });
        EXPECT_EQ(nat.front(), std::make_pair(0, slot));
        EXPECT_EQ(media.NatType, uint32_t(row.type));
        EXPECT_EQ(media.PublicAddress, inet_addr("84.1.2.3"));
        EXPECT_EQ(media.PublicPort, 6000u); // what the server saw of the slot's own socket
        EXPECT_EQ(media.PunchMethod, row.punch);
        EXPECT_EQ(media.PredictionCount, row.count);
        EXPECT_EQ(media.PredictionStep, row.step);
        EXPECT_EQ(media.ChannelByte, uint32_t(0x40 | slot));
        CSingleLock hold(&kernel.lock, TRUE);
        const TP2PConnection* c = CP2PPacketLayer::Entry(slot);
        EXPECT_NE(c->UdpSocket, 0u);
        EXPECT_EQ(media.PrivatePort, c->LocalPort);
    }
}

// Mappings that live 40 s: intermediate intervals after 15, 20 and 30 s
// and after 40 s, then the end.
const std::vector<std::pair<int, int>> kLifetimeReports = {
    {6, 10000}, {6, 15000}, {6, 25000}, {6, 35000}, {7, 35000}};
// ... which takes 233 s of the clock, 200 s of it waits between the probes.
constexpr uint32_t kLifetimeTestMs = 233000;

TEST_F(NatDetection, BindingLifetimeGrowsThenHalvesToTheLongestSurvivingInterval)
{
    uint32_t took = 0;
    ASSERT_NO_FATAL_FAILURE(RunBindingTest(1, took));
    EXPECT_EQ(kernel.Read([&] { return kernel.heartbeats; }), kLifetimeReports);
    EXPECT_EQ(took, kLifetimeTestMs);
    CSingleLock hold(&kernel.lock, TRUE);
    EXPECT_FALSE(itf.IsHeartbeatTestRunning());
    EXPECT_TRUE(itf.HasHeartbeatInterval());
}

// A keep-alive scale of 5 against mappings that live a fifth as long: the
// test waits a fifth as long between its probes and reports the intervals
// as it does on the real clock.
TEST_F(NatDetection, AKeepAliveScaleShortensTheWaitsNotTheIntervalsReported)
{
    uint32_t took = 0;
    ASSERT_NO_FATAL_FAILURE(RunBindingTest(5, took));
    EXPECT_EQ(kernel.Read([&] { return kernel.heartbeats; }), kLifetimeReports);
    // well under a third: the waits for answers are not scaled
    EXPECT_LT(took, kLifetimeTestMs / 3);
}

TEST_F(NatDetection, BindingLifetimeFailsWhenItsSocketsLearnNothing)
{
    Scenario(R"("main": {"mode": "same", "port": 4000, "p1": true}, "address": "84.1.2.3")");
    Start();
    ASSERT_TRUE(Done());
    Scenario(R"("silent": true)");
    {
        CSingleLock hold(&kernel.lock, TRUE);
        itf.StartHeartbeatTest(20000);
    }
    // Three attempts to learn the sockets' public ports, 2 s each.
    for (int i = 0; i < 3; ++i)
        Advance(CP2PDet::kReplyWaitMs);
    ASSERT_TRUE(kernel.WaitFor([&] { return !kernel.heartbeats.empty(); }));
    EXPECT_EQ(kernel.Read([&] { return kernel.heartbeats; }), (std::vector<std::pair<int, int>>{{3, 0}}));
    EXPECT_EQ(Counted("heartbeats"), 6);
}

} // namespace
