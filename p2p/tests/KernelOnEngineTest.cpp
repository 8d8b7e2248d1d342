// The kernel on the real P2P engine against the connection-server double and
// the NAT-probing double: key exchange, log-on, heartbeats, requests, the
// server's errors, silence, link loss and log-off, over UDP (the reliable
// layer, after NAT detection) and over TCP to port 443 (direct, and through a
// real tinyproxy once UDP failed). The kernel's clock runs kTimeScale times
// faster than the wall clock, so that its minute-long time-outs take seconds;
// the engine's own timers run on the wall clock. Last, two clients in two
// processes: presence, and a P2P session with chat and file transfers, over
// the direct link and through the double.
#include "foundation/EventThread.h"
#include "kernel/Kernel.h"
#include "kernel/tests/KernelDoubles.h"
#include "kernel/tests/NotifyWindow.h"
#include "p2p/P2PFileTransfer.h"
#include "p2p/P2PItf.h"
#include "p2p/P2PSession.h"
#include "p2p/tests/EngineKernel.h"
#include "p2p/tests/P2PTestSupport.h"
#include "p2p/tests/PeerProcess.h"
#include "testing/HostPeer.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/ServiceDouble.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

using namespace kernel_test;
using namespace testing_support;

namespace {

constexpr uint32_t kTimeScale = 10;
constexpr unsigned kWaitMs = 20000;
// A lost link over UDP is noticed by the reliable layer, on the wall clock.
constexpr unsigned kLinkLossMs = 60000;
constexpr UINT kRequestMessage = WM_APP + 90;
constexpr UINT kNamedMessage = WM_APP + 91;

// The connection-server double with the one account of these tests; events()
// gathers what the server saw.
class Control
{
public:
    // demo: the double's demo accounts (alice, bob and carol, who know each
    // other) in place of alice alone.
    bool Start(const std::string& address, bool tcpLater, bool demo = false)
    {
        std::vector<std::string> args{"--address", address};
        if (!demo) {
            args.push_back("--account");
            args.push_back("alice:secret:Alice");
        }
        if (tcpLater)
            args.push_back("--tcp-later");
        if (!m_double.Start("connection_server.py", args))
            return false;
        dataPort = int(JsonNumber(m_double.Command(R"({"cmd": "info"})"), "udp_port"));
        return dataPort > 0;
    }
    // A command; true when the double answered {"ok": true}.
    bool Command(const std::string& json) { return m_double.Command(json) == R"({"ok": true})"; }
    bool Script(const std::string& settings) { return Command(R"({"cmd": "script", )" + settings + "}"); }
    int Count(const std::string& part)
    {
        std::scoped_lock lock(m_lock);
        for (const std::string& e : JsonList(m_double.Command(R"({"cmd": "events"})"), "events"))
            events.push_back(e);
        return int(std::count_if(events.begin(), events.end(),
                                 [&](const std::string& e) { return e.find(part) != std::string::npos; }));
    }
    // Waits until the server has seen `times` events containing the text.
    bool WaitFor(const std::string& part, int times = 1, unsigned timeoutMs = kWaitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Count(part) < times) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string Events()
    {
        std::scoped_lock lock(m_lock);
        std::ostringstream out;
        for (const std::string& e : events)
            out << e << "\n";
        return out.str() + m_double.Log();
    }
    void Stop() { m_double.Stop(); }

    int dataPort = 0;
    std::vector<std::string> events;

private:
    std::mutex m_lock;
    ServiceDouble m_double;
};

// The proxy detection of the TCP fall-back: what the system would find,
// played; the server starts listening on TCP while the proxy is found.
struct TDetection
{
    Control* server = nullptr;
    sockaddr_in proxy{};
    std::atomic<int> runs{0};
};
TDetection g_detection;

void PlayedDetection(CEventThread& thread)
{
    ++g_detection.runs;
    if (g_detection.server != nullptr)
        g_detection.server->Command(R"({"cmd": "listen_tcp"})");
    thread.OutcomeText() = "no proxy configured";
    thread.Report(true, &g_detection.proxy);
}

class KernelOnEngine : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_start = std::chrono::steady_clock::now();
    }

    // The doubles, the kernel with the engine, started. transport: "udp" or
    // "tcp" forces it; "" leaves the choice to the kernel's back-off.
    void StartAll(const std::string& transport, bool tcpLater = false,
                  CEventThread::Detector proxyDetector = nullptr)
    {
        address = FreshLoopbackAddress();
        natAddress = FreshLoopbackAddress();
        ASSERT_TRUE(control.Start(address, tcpLater, demoAccounts)) << control.Events();
        ASSERT_TRUE(m_nat.Start("nat_server.py", {"--address", natAddress})) << m_nat.Log();

        window->SetKind(kRequestMessage, NotifyWindow::Payload::RequestOutcome);
        window->SetKind(kNamedMessage, NotifyWindow::Payload::WindowMsg);
        CEngineKernel::TOptions options;
        options.server = address;
        options.port = control.dataPort;
        options.natServer = natAddress;
        options.transport = transport;
        if (scaledClock) {
            options.ticks = ScaledTicks;
            options.tickContext = this;
        }
        options.directLinksBlocked = directLinksBlocked;
        options.proxyDetector = proxyDetector;
        int32_t stage = 0, code = 0;
        ASSERT_TRUE(client.Start(options, stage, code)) << stage << " " << code;
    }

    void TearDown() override
    {
        if (HasFailure()) {
            printf("server events:\n%s", control.Events().c_str());
            for (const std::string& line : shell.allTraces)
                printf("trace: %s\n", line.c_str());
        }
        client.Stop();
        control.Stop();
        m_nat.Stop();
        g_detection.server = nullptr;
        WSACleanup();
    }

    bool Tcp() const { return std::string(GetParam()) == "tcp"; }

    static uint32_t ScaledTicks(void* self)
    {
        const auto elapsed = std::chrono::steady_clock::now() - static_cast<KernelOnEngine*>(self)->m_start;
        return 100000 +
               uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) * kTimeScale;
    }

    bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs = kWaitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool WaitState(int32_t state, unsigned timeoutMs = kWaitMs)
    {
        return WaitUntil([&] { return kernel->GetState() == state; }, timeoutMs);
    }
    int CodeCount(int code)
    {
        const auto codes = window->Codes();
        return int(std::count(codes.begin(), codes.end(), code));
    }
    void LogOn()
    {
        CString password("secret");
        kernel->Logon("alice", password);
        ASSERT_TRUE(WaitState(CKernel::eStateLoggedOn));
    }
    // Logged on anew after the session was lost: one more log-on request.
    void ExpectLoggedOnAgain(int logons)
    {
        ASSERT_TRUE(control.WaitFor("RECV type=1 ", logons, kLinkLossMs));
        ASSERT_TRUE(WaitState(CKernel::eStateLoggedOn));
    }

    bool demoAccounts = false;
    // Sessions keep their own time-outs: they run on the kernel's clock too.
    bool scaledClock = true;
    bool directLinksBlocked = false;
    CEngineKernel client;
    FakeShell& shell = client.shell;
    FakeOwner& owner = client.owner;
    std::unique_ptr<NotifyWindow>& window = client.window;
    std::unique_ptr<CKernel>& kernel = client.kernel;
    Control control;
    std::string address;
    std::string natAddress;

private:
    ServiceDouble m_nat;
    std::chrono::steady_clock::time_point m_start;
};

class EngineLogon : public KernelOnEngine
{
};
class EngineServerErrors : public KernelOnEngine
{
};
class EngineConnectAgain : public KernelOnEngine
{
};
class EngineSilence : public KernelOnEngine
{
};
class EngineLinkLoss : public KernelOnEngine
{
};

} // namespace

TEST_P(EngineLogon, HeartbeatsRequestsAndLogoff)
{
    StartAll(GetParam());
    LogOn();
    const std::string link = std::string("link=") + GetParam();
    ASSERT_TRUE(control.WaitFor("RECV type=203 seq=0 session=0 user=alice enc=0 " + link));
    ASSERT_TRUE(control.WaitFor("RECV type=1 seq=1 session="));
    EXPECT_EQ(control.Count("status=3,0"), 1);
    EXPECT_EQ(control.Count("password=secret"), 1);
    EXPECT_EQ(window->Codes().back(), 1);
    EXPECT_EQ(std::string(kernel->GetOwnDisplayName()), "Alice");

    // The network as the engine knows it: over UDP the NAT detection ran
    // against the double (the kernel waited for it before the key exchange),
    // over TCP the local end of the server's connection is known.
    int32_t method = -1, natType = -1;
    CString publicAddress, localAddress;
    bool localKnown = false;
    kernel->GetNetworkInfo(method, publicAddress, localKnown, localAddress, natType);
    if (Tcp()) {
        EXPECT_EQ(method, 1);
        EXPECT_TRUE(localKnown);
        EXPECT_EQ(std::string(localAddress).rfind("127.", 0), 0u) << localAddress.GetString();
    } else {
        EXPECT_EQ(method, 0);
        EXPECT_FALSE(localKnown);
        EXPECT_TRUE(shell.Traced("CONNECTION: event:NAT_OK state:CONNECTING") ||
                    shell.Traced("CONNECTION: event:NAT_SWITCH state:CONNECTING"));
        EXPECT_FALSE(publicAddress.IsEmpty());
        EXPECT_NE(natType, 0);
    }

    // Heartbeats go out and are answered; the server changes the interval in every unit.
    ASSERT_TRUE(control.WaitFor("RECV type=2 ", 2));
    struct Unit
    {
        const char* setting;
        int32_t ms;
    } units[] = {{"3,20", 20000}, {"2,15000", 15000}, {"4,1", 60000}, {"2,10000", 10000}, {"5,1", 3600000}};
    for (const Unit& unit : units) {
        control.Script(std::string(R"("hb102": [)") + unit.setting + "]");
        const int before = control.Count("RECV type=2 ");
        const unsigned period = unsigned(kernel->GetHeartbeatInterval()) / kTimeScale;
        ASSERT_TRUE(control.WaitFor("RECV type=2 ", before + 1, period + kWaitMs)) << unit.setting;
        EXPECT_TRUE(WaitUntil([&] { return kernel->GetHeartbeatInterval() == unit.ms; })) << unit.setting;
    }
    control.Script(R"("hb102": null)");
    EXPECT_TRUE(kernel->IsLoggedOn());

    // A request answered, and one timed out, the numbers wrapping after 59999.
    kernel->SetNextTransaction(59999);
    uint16_t answered = 0, unanswered = 0;
    CVoipSignalingMessageV2 request;
    request.m_Header.messageType = 34;
    ASSERT_TRUE(kernel->SendRequest(window->Handle(), kRequestMessage, &answered, request, 0, 1));
    EXPECT_EQ(answered, 59999);
    ASSERT_TRUE(window->WaitFor([](const auto& records) {
        return std::any_of(records.begin(), records.end(), [](const NotifyWindow::Record& r) {
            return r.message == kRequestMessage && r.wParam == (WPARAM(59999) << 16) && r.type == 134;
        });
    }));
    EXPECT_FALSE(kernel->IsRequestPending(answered));
    control.Script(R"("answer_queries": false)");
    CVoipSignalingMessageV2 second;
    second.m_Header.messageType = 34;
    ASSERT_TRUE(kernel->SendRequest(window->Handle(), kRequestMessage, &unanswered, second, 0, 1));
    EXPECT_EQ(unanswered, 1);
    ASSERT_TRUE(control.WaitFor("RECV type=34 ", 2));
    ASSERT_TRUE(window->WaitFor([](const auto& records) {
        return std::any_of(records.begin(), records.end(), [](const NotifyWindow::Record& r) {
            return r.message == kRequestMessage && r.wParam == (WPARAM(1) << 16) + 1;
        });
    }));

    // A window message comes back only to the window the client named.
    NotifyWindow target(true);
    target.SetKind(kNamedMessage, NotifyWindow::Payload::WindowMsg);
    CVoipSignalingMessageV2 profile;
    profile.m_Header.messageType = 9;
    profile.SetPresent(EIe::UserInfoV2);
    profile.SetPresent(EIe::ForwardInfoV1);
    profile.m_WindowMsgV1 = {reinterpret_cast<intptr_t>(target.Handle()), int32_t(kNamedMessage), ""};
    profile.SetPresent(EIe::WindowMsgV1);
    kernel->SendSignalingMessage(profile, 1, nullptr, -1);
    ASSERT_TRUE(control.WaitFor("RECV type=9 "));
    std::ostringstream push;
    push << R"({"cmd": "push", "type": 109, "result": 1, "userinfo": true, "window": [)"
         << reinterpret_cast<intptr_t>(target.Handle()) << ", " << kNamedMessage << R"(, "verified"]})";
    EXPECT_TRUE(control.Command(push.str()));
    ASSERT_TRUE(target.WaitFor([](const auto& records) { return !records.empty(); }));
    EXPECT_EQ(target.Records()[0].text, "verified");

    // A server text for the user.
    control.Command(R"({"cmd": "push", "type": 127, "generic": "Hello there"})");
    ASSERT_TRUE(window->WaitFor([](const auto& records) {
        return std::any_of(records.begin(), records.end(), [](const NotifyWindow::Record& r) {
            return r.wParam == 23 && r.text == "Hello there";
        });
    }));

    kernel->Logoff(CKernel::TReason{1, "user logged off"});
    EXPECT_EQ(kernel->GetState(), CKernel::eStateNull);
    ASSERT_TRUE(control.WaitFor("RECV type=4 ", 1));
    EXPECT_EQ(control.Count("reason=1"), 1);
    EXPECT_FALSE(kernel->IsLogonInProgress());
}

TEST_P(EngineServerErrors, EndTheSessionAndTheClientComesBack)
{
    StartAll(GetParam());
    LogOn();
    control.Command(R"({"cmd": "push", "type": 201, "result": 9, "text": "gone"})");
    ExpectLoggedOnAgain(2);
    EXPECT_TRUE(WaitUntil([&] { return CodeCount(3) >= 1; }));

    control.Command(R"({"cmd": "push", "type": 112, "result": 7, "userinfo": true})");
    ExpectLoggedOnAgain(3);

    // Logged on elsewhere: the user must act; no reconnect.
    control.Command(R"({"cmd": "push", "type": 113})");
    ASSERT_TRUE(WaitState(CKernel::eStateNull));
    EXPECT_TRUE(WaitUntil([&] { return CodeCount(16) == 1; }));
    EXPECT_FALSE(kernel->IsLogonInProgress());

    // The password changed elsewhere: logged off with reason 10.
    LogOn();
    control.Command(R"({"cmd": "push", "type": 114, "result": 5})");
    ASSERT_TRUE(control.WaitFor("reason=10"));
    ASSERT_TRUE(WaitState(CKernel::eStateNull));
    EXPECT_FALSE(kernel->IsLogonInProgress());
}

TEST_P(EngineConnectAgain, SevenAnswers)
{
    StartAll(GetParam());
    control.Script(R"("connect_results": [16, 16, 16, 16, 16, 16, 16])");
    CString password("secret");
    kernel->Logon("alice", password);
    // Six times at once again; the seventh ends the attempt and the back-off follows.
    ASSERT_TRUE(WaitState(CKernel::eStateLoggedOn, kLinkLossMs));
    EXPECT_EQ(control.Count("RECV type=203 "), 8);
    EXPECT_TRUE(WaitUntil([&] { return CodeCount(3) >= 7; })) << CodeCount(3);
}

TEST_P(EngineSilence, TimesOutAndARestartedServerIsFoundAgain)
{
    StartAll(GetParam());
    LogOn();
    const uint32_t firstSession = kernel->GetSessionId();
    control.Script(R"("silent": true)");
    // No heartbeat answer: the session ends, and while the server stays silent
    // each attempt times out in turn.
    ASSERT_TRUE(WaitState(CKernel::eStateNull, kLinkLossMs));
    EXPECT_TRUE(shell.Traced("SERVER_TIMEOUT:"));
    ASSERT_TRUE(control.WaitFor("RECV type=203 ", 2, kLinkLossMs));
    control.Script(R"("silent": false)");
    ASSERT_TRUE(WaitState(CKernel::eStateLoggedOn, kLinkLossMs));
    EXPECT_NE(kernel->GetSessionId(), firstSession);

    // The server restarts and forgets every session: the client finds it again.
    const uint32_t secondSession = kernel->GetSessionId();
    const int logons = control.Count("RECV type=1 ");
    control.Command(R"({"cmd": "restart"})");
    ExpectLoggedOnAgain(logons + 1);
    EXPECT_NE(kernel->GetSessionId(), secondSession);
}

TEST_P(EngineLinkLoss, ReconnectsWithBackoffAndARegistrationLogsOnAfter)
{
    StartAll(GetParam());
    // Each automatic log-on takes the password the owner keeps.
    owner.password = "pw";
    CString password("pw");
    kernel->Register(nullptr, 0, "newbie", password, "n@example.com", "New", "", "Bie", "", "", "", TDate{},
                     0, 0);
    ASSERT_TRUE(WaitState(CKernel::eStateLoggedOn));
    EXPECT_EQ(control.Count("RECV type=3 "), 1);
    EXPECT_EQ(std::string(kernel->GetCurrentUserName()), "newbie");

    const int logons = control.Count("RECV type=1 ");
    control.Command(R"({"cmd": "disconnect"})");
    // Lost: the kernel goes idle with a reconnect scheduled (the back-off),
    // then logs on (not registers) again.
    ASSERT_TRUE(WaitUntil([&] { return kernel->IsIdle() && kernel->IsLogonInProgress(); }, kLinkLossMs));
    ExpectLoggedOnAgain(logons + 1);
    EXPECT_EQ(control.Count("RECV type=3 "), 1);
    EXPECT_TRUE(WaitUntil([&] { return CodeCount(3) >= 1; }));
}

// Every run once over each transport.
const auto kLinkName = [](const ::testing::TestParamInfo<const char*>& info) {
    return std::string(info.param);
};
INSTANTIATE_TEST_SUITE_P(Links, EngineLogon, ::testing::Values("udp", "tcp"), kLinkName);
INSTANTIATE_TEST_SUITE_P(Links, EngineServerErrors, ::testing::Values("udp", "tcp"), kLinkName);
INSTANTIATE_TEST_SUITE_P(Links, EngineConnectAgain, ::testing::Values("udp", "tcp"), kLinkName);
INSTANTIATE_TEST_SUITE_P(Links, EngineSilence, ::testing::Values("udp", "tcp"), kLinkName);
INSTANTIATE_TEST_SUITE_P(Links, EngineLinkLoss, ::testing::Values("udp", "tcp"), kLinkName);

class EngineFallback : public KernelOnEngine
{
};

// UDP fails twice (the double loses every datagram); the back-off turns to
// TCP, whose direct attempt on port 443 finds nobody; the proxy that
// detection finds (a real tinyproxy) carries the session.
TEST_F(EngineFallback, TcpThroughAProxyAfterUdpFailed)
{
    HostPeer proxy;
    ASSERT_TRUE(StartTinyproxy(proxy)) << proxy.Log();
    g_detection.server = &control;
    g_detection.proxy = SocketAddress("127.0.0.1", proxy.Port());
    g_detection.runs = 0;
    StartAll("", true, &PlayedDetection);
    control.Script(R"("drop": 1000000)");
    CString password("secret");
    kernel->Logon("alice", password);
    ASSERT_TRUE(WaitState(CKernel::eStateLoggedOn, 3 * kLinkLossMs)) << proxy.Log();
    EXPECT_TRUE(shell.Traced("Using communication method UDP"));
    EXPECT_TRUE(shell.Traced("Using communication method TCP"));
    EXPECT_TRUE(shell.Traced("CONNECTION: event:SERVER_TIMEOUT state:CONNECTING"));
    EXPECT_EQ(g_detection.runs, 1);
    EXPECT_EQ(control.Count("RECV type=203 seq=0 session=0 user=alice enc=0 link=tcp"), 1);
    EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos) << proxy.Log();

    // A send while the server's connection is down is refused by the engine,
    // and the kernel takes it for a server error.
    control.Script(R"("close": true)");
    ASSERT_TRUE(WaitState(CKernel::eStateNull));
    shell.ClearTraces();
    kernel->SendDisplayPictureChecksum(42);
    EXPECT_TRUE(shell.Traced("Unable to send message (P2PItf)"));
    EXPECT_TRUE(shell.Traced("CONNECTION: event:SERVER_ERROR"));
}

// Two clients, each a kernel on its own engine, in two processes (Bob in
// p2p_kernel_peer.exe), logged on to the one double: each sees the other's
// presence change on log-on, on a status change and on log-off.
class TwoKernelsPresence : public KernelOnEngine
{
protected:
    // The statuses Alice's kernel reported for the contact, in order.
    std::vector<int32_t> AliceSaw(const std::string& user)
    {
        std::vector<int32_t> seen;
        for (const NotifyWindow::Record& r : window->Records())
            if (r.message == NotifyWindow::kKernelMessage && r.wParam == 7 && r.text == user)
                seen.push_back(r.newStatus);
        return seen;
    }
    bool AliceSees(const std::vector<int32_t>& statuses)
    {
        return WaitUntil([&] { return AliceSaw("bob") == statuses; });
    }
    bool BobSees(const std::string& statuses)
    {
        return WaitUntil(
            [&] { return bob.Ask("presence alice", {"PRESENCE"}) == "PRESENCE alice " + statuses; });
    }
    bool BobState(int32_t state)
    {
        return WaitUntil([&] { return bob.Ask("state", {"STATE"}) == "STATE " + std::to_string(state); });
    }

    CPeerProcess bob;
};

TEST_P(TwoKernelsPresence, BothWays)
{
    constexpr int32_t kOnline = 3, kAway = 4, kBusy = 5, kOffline = 7;
    demoAccounts = true;
    StartAll(GetParam());
    ASSERT_TRUE(bob.Start("p2p_kernel_peer.exe"));
    ASSERT_EQ(bob.Ask("start " + address + " " + std::to_string(control.dataPort) + " " + natAddress + " " +
                      GetParam()),
              "OK");
    LogOn();
    ASSERT_EQ(bob.Ask("logon bob"), "OK");
    ASSERT_TRUE(BobState(CKernel::eStateLoggedOn)) << control.Events();
    ASSERT_TRUE(AliceSees({kOnline}));

    ASSERT_EQ(bob.Ask("status " + std::to_string(kAway)), "OK");
    ASSERT_TRUE(AliceSees({kOnline, kAway}));
    kernel->SendMessage16(kBusy);
    ASSERT_TRUE(BobSees(std::to_string(kBusy)));

    // Alice leaves and comes back; then Bob leaves.
    kernel->Logoff(CKernel::TReason{1, "user logged off"});
    ASSERT_TRUE(BobSees(std::to_string(kBusy) + "," + std::to_string(kOffline)));
    LogOn();
    ASSERT_TRUE(
        BobSees(std::to_string(kBusy) + "," + std::to_string(kOffline) + "," + std::to_string(kOnline)));
    ASSERT_EQ(bob.Ask("logoff"), "OK");
    ASSERT_TRUE(AliceSees({kOnline, kAway, kOffline}));
    // Nobody else was told anything about either.
    EXPECT_TRUE(AliceSaw("carol").empty());
}
INSTANTIATE_TEST_SUITE_P(Links, TwoKernelsPresence, ::testing::Values("udp", "tcp"), kLinkName);

namespace {

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Alice's side of a file transfer: the codes its owner was told.
struct TSender
{
    std::mutex lock;
    std::vector<int> codes;
    CP2PFileTransfer* transfer = nullptr;

    static void OnCode(void* context, int code, const void*)
    {
        auto* self = static_cast<TSender*>(context);
        std::lock_guard<std::mutex> hold(self->lock);
        self->codes.push_back(code);
    }
    int Last()
    {
        std::lock_guard<std::mutex> hold(lock);
        return codes.empty() ? -1 : codes.back();
    }
    bool Ended()
    {
        const int last = Last();
        return last == CP2PFileTransfer::kFailed || last == CP2PFileTransfer::kCompleted;
    }
};

// Two clients, each a kernel on its own engine with the program's sessions,
// in two processes (Bob in p2p_kernel_peer.exe), logged on to the one double:
// Alice opens a chat session to Bob, who accepts; a chat message each way, a
// file byte for byte, a refused and a cancelled one; Alice ends and both give
// the slot back. Over the direct link between the two, and with that link
// kept down, everything through the double, on its UDP and on its TCP link.
class TwoKernelsSession : public KernelOnEngine
{
protected:
    bool Relayed() const { return std::string(GetParam()) != "direct"; }
    std::string Transport() const { return std::string(GetParam()) == "relayed_tcp" ? "tcp" : "udp"; }
    CKernelSessionHost& Host() { return *client.sessionHost; }
    int32_t AliceState()
    {
        CP2PHostLock hold(Host());
        const CP2PSession* session = m_ref.Get();
        return session != nullptr ? session->GetState() : -1;
    }
    bool AliceNoticed(int code, const std::string& text = "")
    {
        return WaitUntil([&] {
            for (const NotifyWindow::Record& r : window->Records())
                if (r.message == CEngineKernel::kSessionMessage && int(r.wParam) == code && r.text == text &&
                    int32_t(r.cell) == m_callId)
                    return true;
            return false;
        });
    }
    bool BobSaid(const std::string& line, size_t times = 1, unsigned timeoutMs = kWaitMs)
    {
        return WaitUntil(
            [&] {
                const std::vector<std::string> lines = bob.Lines();
                return size_t(std::count(lines.begin(), lines.end(), line)) >= times;
            },
            timeoutMs);
    }
    // Bob's call id of the session offered to him.
    std::string BobsSession()
    {
        for (const std::string& line : bob.Lines())
            if (line.rfind("NOTICE 1 ", 0) == 0)
                return line.substr(9);
        return "";
    }
    // Both logged on, Alice's chat session to Bob accepted, its link up (or,
    // kept down, its messages going through the double).
    void OpenSession()
    {
        demoAccounts = true;
        scaledClock = false;
        directLinksBlocked = Relayed();
        StartAll(Transport());
        ASSERT_TRUE(bob.Start("p2p_kernel_peer.exe"));
        ASSERT_EQ(bob.Ask("start " + address + " " + std::to_string(control.dataPort) + " " + natAddress +
                          " " + Transport() + " " + (Relayed() ? "blocked" : "direct")),
                  "OK");
        LogOn();
        ASSERT_EQ(bob.Ask("logon bob"), "OK");
        ASSERT_TRUE(WaitUntil([&] {
            return bob.Ask("state", {"STATE"}) == "STATE " + std::to_string(CKernel::eStateLoggedOn);
        }));
        ASSERT_EQ(bob.Ask("accept"), "OK");

        m_session = new CP2PSession(Host(), window->Handle(), CEngineKernel::kSessionMessage);
        ASSERT_TRUE(m_session->Start(CP2PSession::kTypeChat, "bob", "Bob", &m_callId, 2000));
        m_ref = m_session->GetRef();
        ASSERT_TRUE(WaitUntil([&] { return !BobsSession().empty(); })) << control.Events();
        m_bobs = BobsSession();
        if (Relayed()) {
            ASSERT_TRUE(BobSaid("NOTICE 3 " + m_bobs));
            ASSERT_TRUE(AliceNoticed(CP2PSession::kNoticeAccepted));
        } else {
            ASSERT_TRUE(BobSaid("NOTICE 4 " + m_bobs));
            ASSERT_TRUE(AliceNoticed(CP2PSession::kNoticeConnected));
        }
    }
    // Sends the file; cancelAfterBlocks > 0 cancels once that many blocks went.
    int Send(const std::string& source, int cancelAfterBlocks = 0)
    {
        TSender sender;
        sender.transfer = new CP2PFileTransfer(Host(), nullptr, &TSender::OnCode, &sender);
        sender.transfer->Start(m_callId, source.c_str(), -1);
        if (cancelAfterBlocks > 0) {
            EXPECT_TRUE(WaitUntil([&] {
                std::lock_guard<std::mutex> hold(sender.lock);
                return std::count(sender.codes.begin(), sender.codes.end(),
                                  int(CP2PFileTransfer::kProgress)) >= cancelAfterBlocks;
            }));
            sender.transfer->Cancel();
        }
        EXPECT_TRUE(WaitUntil([&] { return sender.Ended(); }, 3 * kWaitMs));
        CP2PHostLock hold(Host());
        delete sender.transfer;
        return sender.Last();
    }

    CPeerProcess bob;
    CP2PSession* m_session = nullptr; // valid while m_ref holds it
    std::string m_bobs;               // Bob's call id of the session
    int32_t m_callId = -1;
    CP2PSessionRef m_ref;
};

TEST_P(TwoKernelsSession, ChatAndFilesThenTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    CP2PSession* session = m_session;
    const std::string bobs = m_bobs;

    // A chat message each way.
    ASSERT_EQ(bob.Ask("chat hello alice"), "OK");
    ASSERT_TRUE(AliceNoticed(CP2PSession::kNoticeChat, "hello alice"));
    {
        CVoipSignalingMessageV2 chat;
        chat.m_Header.messageType = 310;
        chat.m_ChatTextV1 = "hello bob";
        chat.SetPresent(EIe::ChatTextV1);
        CP2PHostLock hold(Host());
        ASSERT_TRUE(session->Send(chat));
    }
    ASSERT_TRUE(BobSaid("CHAT hello bob"));

    // A file of a few hundred kilobytes, byte for byte; then one refused and
    // one cancelled, of which nothing reaches the target.
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(sizeof folder, folder);
    const std::string base =
        std::string(folder) + "brivora-kk-" + GetParam() + "-" + std::to_string(GetCurrentProcessId());
    const std::string source = base + "-source.bin", target = base + "-target.bin";
    std::vector<uint8_t> bytes(300 * 1024 + 5);
    std::mt19937 generator{7u};
    for (uint8_t& byte : bytes)
        byte = uint8_t(generator());
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    DeleteFileA(target.c_str());
    ASSERT_EQ(bob.Ask("receive-file accept " + target), "OK");
    EXPECT_EQ(Send(source), CP2PFileTransfer::kCompleted);
    ASSERT_TRUE(BobSaid("FILE 3"));
    EXPECT_TRUE(ReadAll(target) == bytes);

    DeleteFileA(target.c_str());
    ASSERT_EQ(bob.Ask("receive-file reject"), "OK");
    EXPECT_EQ(Send(source), CP2PFileTransfer::kFailed);
    ASSERT_TRUE(BobSaid("FILE 2"));
    ASSERT_EQ(bob.Ask("receive-file accept " + target), "OK");
    std::vector<char> large(4 * 1024 * 1024, 'x');
    std::ofstream(source, std::ios::binary | std::ios::trunc)
        .write(large.data(), std::streamsize(large.size()));
    EXPECT_EQ(Send(source, 2), CP2PFileTransfer::kFailed);
    ASSERT_TRUE(BobSaid("FILE 2", 2));
    EXPECT_EQ(GetFileAttributesA(target.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(source.c_str());

    // The double carried the blocks only when the direct link was down.
    EXPECT_EQ(control.Count("RELAY type=301 from=alice to=bob"), 1);
    if (Relayed()) {
        EXPECT_GE(control.Count("RELAY type=322 from=alice to=bob"), int(bytes.size() / 8192));
        EXPECT_GE(control.Count("RELAY type=310 from=bob to=alice"), 1);
    } else {
        EXPECT_EQ(control.Count("RELAY type=322"), 0);
        EXPECT_EQ(control.Count("RELAY type=310"), 0);
    }

    // Alice ends: Bob's side ends on the 305; both give the slot back and
    // Alice's session is gone.
    session->End(1);
    ASSERT_TRUE(BobSaid("NOTICE 2 " + bobs));
    ASSERT_TRUE(WaitUntil([&] { return AliceState() == -1; }));
    EXPECT_TRUE(AliceNoticed(CP2PSession::kNoticeSlotReleased));
    EXPECT_EQ(client.engine->GetUsedSlotCount(), 0);
    ASSERT_TRUE(WaitUntil([&] { return bob.Ask("slots", {"SLOTS"}) == "SLOTS 0"; }));
}
INSTANTIATE_TEST_SUITE_P(Links, TwoKernelsSession, ::testing::Values("direct", "relayed", "relayed_tcp"),
                         kLinkName);

// Bob's process dies in the middle of a file: no end message, no more link
// traffic. Alice's session ends on the silent link, the transfer with it, and
// the session goes and gives its slot back. (Through the double, a session
// has no link to watch: a transfer there waits until its owner cancels.)
class TwoKernelsSessionLoss : public TwoKernelsSession
{
};

TEST_P(TwoKernelsSessionLoss, ADeadPeerEndsTheTransferAndTheSession)
{
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(sizeof folder, folder);
    const std::string base = std::string(folder) + "brivora-kk-loss-" + std::to_string(GetCurrentProcessId());
    const std::string source = base + "-source.bin", target = base + "-target.bin";
    std::vector<char> large(8 * 1024 * 1024, 'y');
    std::ofstream(source, std::ios::binary).write(large.data(), std::streamsize(large.size()));
    DeleteFileA(target.c_str());
    ASSERT_EQ(bob.Ask("receive-file accept " + target), "OK");

    TSender sender;
    sender.transfer = new CP2PFileTransfer(Host(), nullptr, &TSender::OnCode, &sender);
    sender.transfer->Start(m_callId, source.c_str(), -1);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(sender.lock);
        return std::count(sender.codes.begin(), sender.codes.end(), int(CP2PFileTransfer::kProgress)) >= 2;
    }));
    ASSERT_EQ(bob.Ask("die"), "OK");
    ASSERT_TRUE(WaitUntil([&] { return sender.Ended(); }));
    EXPECT_EQ(sender.Last(), CP2PFileTransfer::kFailed);
    {
        CP2PHostLock hold(Host());
        delete sender.transfer;
    }
    EXPECT_TRUE(AliceNoticed(CP2PSession::kNoticeEnded));
    ASSERT_TRUE(WaitUntil([&] { return AliceState() == -1; }));
    EXPECT_EQ(client.engine->GetUsedSlotCount(), 0);
    EXPECT_EQ(GetFileAttributesA(target.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(source.c_str());
}
INSTANTIATE_TEST_SUITE_P(Links, TwoKernelsSessionLoss, ::testing::Values("direct"), kLinkName);

} // namespace
