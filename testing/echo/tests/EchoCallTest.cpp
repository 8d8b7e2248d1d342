// The echo test call from a client of the tests (a kernel on the real P2P
// engine, its calls on voice engines over device doubles) to the demo
// service's echo account, answered by echo_answerer.exe in a process of its
// own. Alice's microphone says one tone, then another; what her speaker
// plays must be the answerer's beep, a pause while she is recorded, then her
// own two tones in the order she said them; then the answerer hangs up.
#include "calls/tests/CallClient.h"
#include "p2p/tests/PeerProcess.h"
#include "testing/ServiceDouble.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

using namespace testing_support;

namespace {

constexpr unsigned kWaitMs = 30000;
constexpr int kRate = 8000; // the test clients speak narrowband
constexpr double kFirstHz = 600.0, kSecondHz = 1400.0, kBeepHz = 1000.0, kBobHz = 850.0;
// what Alice says: the first tone this long from her call's start, then the second
constexpr int kFirstMs = 4000;
constexpr int kRecordSeconds = 5;
constexpr int kConnected = 10;

bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs = kWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Share of the samples' power at hz (Goertzel against the whole power).
double Share(const int16_t* x, size_t count, double hz)
{
    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * hz / kRate);
    double s1 = 0.0, s2 = 0.0, total = 0.0;
    for (size_t i = 0; i < count; ++i) {
        total += double(x[i]) * x[i];
        const double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return total <= 0.0 ? 0.0 : (s1 * s1 + s2 * s2 - c * s1 * s2) / (total * double(count) / 2.0);
}

// Where (ms from the recording's start) a tone first fills a 200 ms window; -1: never.
int FirstHeard(const std::vector<int16_t>& x, double hz)
{
    constexpr size_t kWindow = kRate / 5, kStep = kRate / 20;
    for (size_t at = 0; at + kWindow <= x.size(); at += kStep)
        if (Share(x.data() + at, kWindow, hz) > 0.6)
            return int(at * 1000 / kRate);
    return -1;
}

class EchoCall : public ::testing::Test
{
protected:
    ServiceDoubles m_service;
    CCallClient m_alice;
    CPeerProcess m_answerer;
    // a second caller in a program of its own (the P2P engine is one per process)
    CPeerProcess m_bob;

    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        std::string why;
        ASSERT_TRUE(m_service.Start({}, why)) << why;
        CEngineKernel::TOptions options = CEngineKernel::OptionsFor(m_service);
        ASSERT_TRUE(m_alice.Start(options, kFirstHz));
        for (size_t i = size_t(kRate) * kFirstMs / 1000; i < m_alice.devices.input.size(); ++i)
            m_alice.devices.input[i] =
                int16_t(8000.0 * std::sin(2.0 * std::numbers::pi * kSecondHz * double(i) / kRate));
        ASSERT_TRUE(m_answerer.Start("echo_answerer.exe", "--server " + options.server + " --port " +
                                                              std::to_string(options.port) + " --natserver " +
                                                              options.natServer +
                                                              " --password echo-answerer --record-seconds " +
                                                              std::to_string(kRecordSeconds)));
        ASSERT_TRUE(m_answerer.WaitFor([](const std::string& l) { return l == "LOGGED ON echo123"; }))
            << Lines();
        // Bob's engine before Alice's log-on: Wine does not wake the UDP
        // receive threads of a logged-on engine that stops after another started
        ASSERT_TRUE(m_bob.Start("calls_test_peer.exe"));
        ASSERT_EQ(m_bob.Ask("tone " + std::to_string(int(kBobHz))), "OK");
        ASSERT_EQ(m_bob.Ask("start " + options.server + " " + std::to_string(options.port) + " " +
                            options.natServer + " udp"),
                  "OK");
        ASSERT_TRUE(m_alice.LogOn("alice"));
        ASSERT_EQ(m_bob.Ask("logon bob"), "OK");
    }
    void TearDown() override
    {
        if (HasFailure()) {
            printf("answerer:\n%s\n", Lines().c_str());
            for (const std::string& e : JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
                printf("server: %s\n", e.c_str());
        }
        m_alice.Stop();
        m_answerer.Ask("quit", {});
        m_service.Stop();
        WSACleanup();
    }
    std::string Lines()
    {
        std::string out;
        for (const std::string& l : m_answerer.Lines())
            out += l + "\n";
        return out;
    }
    bool AnswererSaid(const std::string& start, int times = 1)
    {
        return WaitUntil([&] {
            int said = 0;
            for (const std::string& l : m_answerer.Lines())
                said += l.rfind(start, 0) == 0 ? 1 : 0;
            return said >= times;
        });
    }
    std::vector<int16_t> AliceHeard()
    {
        std::scoped_lock hold(m_alice.devices.doubles.m);
        auto& recordings = m_alice.devices.doubles.recordings;
        return recordings.empty() ? std::vector<int16_t>() : recordings.back().Samples();
    }
    double BobShare(double hz)
    {
        const std::string answer = m_bob.Ask("tone-share " + std::to_string(int(hz)), {"SHARE"});
        return answer.size() > 6 ? std::atoi(answer.c_str() + 6) / 1000.0 : -1.0;
    }
};

TEST_F(EchoCall, TheCallerHearsTheBeepThenItsOwnWordsInOrderAndTheAnswererEndsTheCall)
{
    // the echo test calls the account in capitals
    const int call = m_alice.Call("ECHO123");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_alice.State(call) == kConnected; }))
        << "the echo test never answered";
    ASSERT_TRUE(AnswererSaid("ANSWERED "));
    ASSERT_TRUE(AnswererSaid("PLAYBACK "));
    ASSERT_TRUE(AnswererSaid("HANGUP ")) << Lines();
    ASSERT_TRUE(WaitUntil([&] { return !m_alice.Ended().empty(); })) << "the call did not end at Alice's";

    const std::vector<int16_t> heard = AliceHeard();
    const int beep = FirstHeard(heard, kBeepHz), first = FirstHeard(heard, kFirstHz),
              second = FirstHeard(heard, kSecondHz);
    ASSERT_GE(beep, 0) << "no beep";
    ASSERT_GE(first, 0) << "Alice's first tone did not come back";
    ASSERT_GE(second, 0) << "Alice's second tone did not come back";
    // held back for the recording, not looped back at once; played in the order said
    EXPECT_GE(first - beep, kRecordSeconds * 1000 - 500) << beep << " " << first;
    EXPECT_GT(second, first);
    EXPECT_LT(beep, 2000);

    const CCallClient::TEnded ended = m_alice.Ended().front();
    EXPECT_EQ(ended.callType, 4);
    EXPECT_TRUE(ended.connected);
    EXPECT_EQ(ended.endCause, 1);
    EXPECT_GE(ended.durationSeconds, uint32_t(kRecordSeconds));
    EXPECT_TRUE(AnswererSaid("ENDED "));
}

TEST_F(EchoCall, TwoCallersAtOnceEachHearOnlyThemselves)
{
    const std::string bobs = m_bob.Ask("call ECHO123", {"CALL", "FAILED"});
    ASSERT_EQ(bobs.rfind("CALL ", 0), 0u) << bobs;
    ASSERT_GE(m_alice.Call("ECHO123"), 0);
    ASSERT_TRUE(AnswererSaid("ANSWERED ", 2)) << Lines();
    ASSERT_TRUE(AnswererSaid("PLAYBACK ", 2)) << Lines();
    // a second of Bob's playback: his own tone, nothing of Alice's
    ASSERT_TRUE(WaitUntil([&] { return BobShare(kBobHz) > 0.5; })) << Lines();
    EXPECT_LT(BobShare(kFirstHz), 0.1);
    EXPECT_LT(BobShare(kSecondHz), 0.1);
    ASSERT_TRUE(AnswererSaid("HANGUP ", 2)) << Lines();
    ASSERT_TRUE(WaitUntil([&] { return !m_alice.Ended().empty(); }));
    const std::vector<int16_t> heard = AliceHeard();
    EXPECT_GE(FirstHeard(heard, kFirstHz), 0);
    EXPECT_EQ(FirstHeard(heard, kBobHz), -1) << "Bob's words reached Alice";
}

} // namespace
