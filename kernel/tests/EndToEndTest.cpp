// The kernel against the scripted connection server (testing/service/), over
// UDP and over TCP: key exchange, log-on, heartbeats, requests, the server's
// errors, silence, link loss and a restarted server. The kernel's clock runs
// kTimeScale times faster than the wall clock, so that its minute-long
// time-outs take seconds; a pump thread runs its due timers.
#include "kernel/Kernel.h"
#include "kernel/tests/KernelDoubles.h"
#include "kernel/tests/NotifyWindow.h"
#include "kernel/tests/ServiceLink.h"
#include "testing/ServiceDouble.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

using namespace kernel_test;

namespace {

constexpr uint32_t kTimeScale = 10;
constexpr unsigned kWaitMs = 20000;
constexpr UINT kRequestMessage = WM_APP + 90;
constexpr UINT kNamedMessage = WM_APP + 91;

// The connection-server double (testing/service/connection_server.py) with
// the one account of these tests; events() gathers what the server saw.
class Control
{
public:
    bool Start()
    {
        // TCP on the UDP port's number: the test link connects to the port it is given.
        if (!m_double.Start("connection_server.py", {"--address", "127.0.0.1", "--udp-port", "0",
                                                     "--tcp-port", "0", "--account", "alice:secret"}))
            return false;
        dataPort = int(testing_support::JsonNumber(m_double.Command(R"({"cmd": "info"})"), "udp_port"));
        return dataPort > 0;
    }
    // A command; true when the double answered {"ok": true}.
    bool Command(const std::string& json) { return m_double.Command(json) == R"({"ok": true})"; }
    bool Script(const std::string& settings) { return Command(R"({"cmd": "script", )" + settings + "}"); }
    int Count(const std::string& part)
    {
        for (const std::string& e :
             testing_support::JsonList(m_double.Command(R"({"cmd": "events"})"), "events"))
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
        std::ostringstream out;
        for (const std::string& e : events)
            out << e << "\n";
        return out.str() + m_double.Log();
    }
    void Stop() { m_double.Stop(); }

    int dataPort = 0;
    std::vector<std::string> events;

private:
    testing_support::ServiceDouble m_double;
};

class EndToEnd : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_start = std::chrono::steady_clock::now();
        ASSERT_TRUE(control.Start()) << control.Events();
        baseline = LiveHeapMessages();

        window = std::make_unique<NotifyWindow>(true);
        window->SetKind(kRequestMessage, NotifyWindow::Payload::RequestOutcome);
        window->SetKind(kNamedMessage, NotifyWindow::Payload::WindowMsg);
        shell.values["server"] = "127.0.0.1";
        shell.values["port"] = std::to_string(control.dataPort);
        shell.switches[Tcp() ? "https" : "udp"] = true;

        kernel = std::make_unique<CKernel>();
        auto link = std::make_unique<ServiceLink>();
        m_link = link.get();
        CKernel::TLinks links;
        links.p2p = std::move(link);
        links.shell = &shell;
        kernel->Attach(std::move(links));
        kernel->SetTickSource(ScaledTicks, this);
        int32_t stage = 0, code = 0;
        ASSERT_TRUE(kernel->Start(&owner, window->Handle(), WM_APP + 5, WM_APP + 6, WM_APP + 7, WM_APP + 18,
                                  stage, code))
            << stage << " " << code;
        m_pump = std::thread([this] {
            while (!m_stopPump) {
                while (kernel->OnTimer()) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }

    void TearDown() override
    {
        if (HasFailure()) {
            printf("server events:\n%s", control.Events().c_str());
            for (const std::string& line : shell.allTraces)
                printf("trace: %s\n", line.c_str());
        }
        if (kernel)
            kernel->Shutdown(CKernel::TReason{0, "test over"});
        m_stopPump = true;
        if (m_pump.joinable())
            m_pump.join();
        kernel.reset();
        // Every notification sent is in the window's queue by now: once it
        // has handled them, no heap payload may be left.
        SendMessageA(window->Handle(), WM_NULL, 0, 0);
        EXPECT_EQ(LiveHeapMessages(), baseline);
        window.reset();
        control.Stop();
        WSACleanup();
    }

    bool Tcp() const { return std::string(GetParam()) == "tcp"; }

    static uint32_t ScaledTicks(void* self)
    {
        const auto elapsed = std::chrono::steady_clock::now() - static_cast<EndToEnd*>(self)->m_start;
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
        ASSERT_TRUE(control.WaitFor("RECV type=1 ", logons));
        ASSERT_TRUE(WaitState(CKernel::eStateLoggedOn));
    }

    FakeShell shell;
    FakeOwner owner;
    Control control;
    std::unique_ptr<NotifyWindow> window;
    std::unique_ptr<CKernel> kernel;
    long baseline = 0;

private:
    ServiceLink* m_link = nullptr;
    std::chrono::steady_clock::time_point m_start;
    std::thread m_pump;
    std::atomic<bool> m_stopPump{false};
};

} // namespace

TEST_P(EndToEnd, LogonHeartbeatsRequestsAndLogoff)
{
    LogOn();
    const std::string link = std::string("link=") + GetParam();
    ASSERT_TRUE(control.WaitFor("RECV type=203 seq=0 session=0 user=alice enc=0 " + link));
    ASSERT_TRUE(control.WaitFor("RECV type=1 seq=1 session="));
    EXPECT_EQ(control.Count("status=3,0"), 1);
    EXPECT_EQ(control.Count("password=secret"), 1);
    EXPECT_EQ(window->Codes().back(), 1);
    EXPECT_EQ(std::string(kernel->GetOwnDisplayName()), "Alice");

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

TEST_P(EndToEnd, ServerErrorsEndTheSessionAndTheClientComesBack)
{
    LogOn();
    control.Command(R"({"cmd": "push", "type": 201, "result": 9, "text": "gone"})");
    ExpectLoggedOnAgain(2);
    EXPECT_GE(CodeCount(3), 1);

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

TEST_P(EndToEnd, SevenConnectAgainAnswers)
{
    control.Script(R"("connect_results": [16, 16, 16, 16, 16, 16, 16])");
    CString password("secret");
    kernel->Logon("alice", password);
    // Six times at once again; the seventh ends the attempt and the back-off follows.
    ASSERT_TRUE(WaitState(CKernel::eStateLoggedOn));
    EXPECT_EQ(control.Count("RECV type=203 "), 8);
    EXPECT_GE(CodeCount(3), 7);
}

TEST_P(EndToEnd, SilenceTimesOutAndARestartedServerIsFoundAgain)
{
    LogOn();
    const uint32_t firstSession = kernel->GetSessionId();
    control.Script(R"("silent": true)");
    // No heartbeat answer: the session ends, and while the server stays silent
    // each attempt times out in turn.
    ASSERT_TRUE(WaitState(CKernel::eStateNull));
    EXPECT_TRUE(shell.Traced("SERVER_TIMEOUT: ETimer::tmrHeartbeatResponseTimeout"));
    ASSERT_TRUE(control.WaitFor("RECV type=203 ", 3));
    control.Script(R"("silent": false)");
    ASSERT_TRUE(WaitState(CKernel::eStateLoggedOn));
    EXPECT_NE(kernel->GetSessionId(), firstSession);

    // The server restarts and forgets every session: the client finds it again.
    const uint32_t secondSession = kernel->GetSessionId();
    const int logons = control.Count("RECV type=1 ");
    control.Command(R"({"cmd": "restart"})");
    ExpectLoggedOnAgain(logons + 1);
    EXPECT_NE(kernel->GetSessionId(), secondSession);
}

TEST_P(EndToEnd, LinkLossAndRegistration)
{
    // The password the owner gives again when the kernel reconnects.
    CString password("secret");
    kernel->Register(nullptr, 0, "newbie", password, "n@example.com", "New", "", "Bie", "", "", "", TDate{},
                     0, 0);
    ASSERT_TRUE(WaitState(CKernel::eStateLoggedOn));
    EXPECT_EQ(control.Count("RECV type=3 "), 1);
    EXPECT_EQ(std::string(kernel->GetCurrentUserName()), "newbie");

    const int logons = control.Count("RECV type=1 ");
    control.Command(R"({"cmd": "disconnect"})");
    // Lost on TCP at once, on UDP when the heartbeats go unanswered; then a
    // log-on (not a registration) again.
    ExpectLoggedOnAgain(logons + 1);
    EXPECT_EQ(control.Count("RECV type=3 "), 1);
}

INSTANTIATE_TEST_SUITE_P(Links, EndToEnd, ::testing::Values("udp", "tcp"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
