// Two programs stay logged on against the demo service while their
// binding-lifetime tests lengthen the heartbeat to the longest interval the
// test can announce, and past it: each sees the other's presence change and
// a call connects. The keep-alive of the programs and of the demo runs on a
// clock twenty times faster (-keepalivescale, the demo's clock_scale), so
// that the five minutes of the longest interval pass in fifteen seconds.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "mainwnd/MainWindowRes.h"
#include "testing/ServiceDouble.h"
#include "testing/e2e/TwoClients.h"
#include "testing/gui/GuiHarness.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::kAway;
using e2e::kCallMasks;
using e2e::kOnline;
using e2e::kSeenMs;

constexpr int kScale = 20;
// The intervals (s) the binding-lifetime test announces while every idle
// mapping survives: five seconds short of each probe's, up to the cap.
const std::vector<int> kAnnounced{25, 30, 40, 60, 100, 180, 300};
constexpr int kLongestMs = 300000;
// a user's messages may come this much later than the interval announced
// (real time; half the demo's grace on this clock)
constexpr double kLatenessBound = 1.5;

class KeepAliveFlows : public e2e::TwoClients
{
protected:
    void BeforeClientStart(const std::string& user) override
    {
        if (user == "alice") {
            const std::string scripted = m_service.server.Command(R"({"cmd": "script", "clock_scale": )" +
                                                                  std::to_string(kScale) + "}");
            ASSERT_NE(std::string::npos, scripted.find("\"ok\"")) << scripted;
        }
        // the NAT-probing double answers every probe: each mapping survives
        (user == "alice" ? m_alice : m_bob)
            .SetExtraArguments(" -natserver:" + m_service.natAddress +
                               " -keepalivescale:" + std::to_string(kScale));
    }
    // The service's lines of the user's messages of a type.
    std::vector<std::string> Received(const std::string& user, int type)
    {
        std::vector<std::string> lines;
        std::istringstream events(Events());
        for (std::string line; std::getline(events, line);)
            if (line.rfind("RECV type=" + std::to_string(type) + " ", 0) == 0 &&
                line.find(" user=" + user + " ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // The heartbeat intervals (s) the user announced, in order.
    std::vector<int> Announced(const std::string& user)
    {
        std::vector<int> seconds;
        for (const std::string& line : Received(user, 2))
            if (const size_t at = line.find(" hb=3,"); at != std::string::npos)
                seconds.push_back(std::atoi(line.c_str() + at + 6));
        return seconds;
    }
    // Heartbeats without an interval since the user announced the longest.
    int BeatsAtTheLongest(const std::string& user)
    {
        int beats = -1;
        for (const std::string& line : Received(user, 2))
            if (line.find(" hb=3," + std::to_string(kLongestMs / 1000)) != std::string::npos)
                beats = 0;
            else if (beats >= 0 && line.find(" hb=") == std::string::npos)
                ++beats;
        return beats;
    }
    // Both users online at the service (a drop is kept in m_dropped).
    bool BothOnline()
    {
        for (const char* user : {"alice", "bob"})
            if (ServicePresence(user) != kOnline && m_dropped.empty())
                m_dropped = user;
        return m_dropped.empty();
    }
    std::string m_dropped;
};

TEST_F(KeepAliveFlows, BothStayOnlinePastTheLongestHeartbeatInterval)
{
    // a presence change of each is what the other sees below
    ASSERT_TRUE(ServiceSees("alice", kOnline) && ServiceSees("bob", kOnline));
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            if (!BothOnline())
                return true;
            const std::vector<int> alice = Announced("alice"), bob = Announced("bob");
            return !alice.empty() && alice.back() == kLongestMs / 1000 && !bob.empty() &&
                   bob.back() == kLongestMs / 1000;
        },
        120000))
        << "the longest interval was not announced:\n"
        << m_events;
    ASSERT_TRUE(m_dropped.empty()) << m_dropped << " went offline:\n" << m_events;
    for (const char* user : {"alice", "bob"}) {
        EXPECT_EQ(Announced(user), kAnnounced) << user;
        // the test's result goes to the service too
        EXPECT_NE(std::string::npos, Events().find("REPORT kind=heartbeat user=" + std::string(user)));
    }

    // twice the longest interval, on the keep-alive's clock, and a little
    const unsigned stayMs = 2 * kLongestMs / kScale + 3000;
    EXPECT_FALSE(testing_gui::PumpUntil([&] { return !BothOnline(); }, stayMs))
        << m_dropped << " went offline:\n"
        << m_events;
    for (const char* user : {"alice", "bob"}) {
        EXPECT_GE(BeatsAtTheLongest(user), 2) << user << "\n" << m_events;
        const std::string kept = m_service.server.Command(R"({"cmd": "keepalive"})");
        const size_t at = kept.find("\"" + std::string(user) + "\": {");
        ASSERT_NE(std::string::npos, at) << kept;
        const size_t overstay = kept.find("\"overstay\": ", at);
        ASSERT_NE(std::string::npos, overstay) << kept;
        EXPECT_LT(std::atof(kept.c_str() + overstay + 12), kLatenessBound) << user << ": " << kept;
    }

    // Bob goes away and Alice's list shows it
    ASSERT_TRUE(m_alice.ShowContacts());
    ASSERT_TRUE(m_alice.OpenGroup(0));
    ASSERT_TRUE(m_bob.ChoosePresence(e2e::kMenuAway));
    ASSERT_TRUE(ServiceSees("bob", kAway));
    std::string why;
    testing_gui::ParkPointer();
    EXPECT_TRUE(m_alice.WaitForPicture("alice_sees_bob_away", {e2e::kFirstGroupArrow}, kSeenMs, why)) << why;
    ASSERT_TRUE(m_bob.ChoosePresence(e2e::kMenuOnline));
    ASSERT_TRUE(ServiceSees("bob", kOnline));

    // Alice calls Bob, he answers, she hangs up: a call that connected, in
    // both histories
    Dial(m_alice, "bob");
    ASSERT_TRUE(ServiceSaw("RELAY type=301 from=alice to=bob")) << m_events;
    testing_gui::ParkPointer();
    ASSERT_TRUE(m_bob.WaitForPicture("bob_rung", kCallMasks, kSeenMs, why)) << why;
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        // greyed, an earlier press answered and only the picture was late
        ASSERT_TRUE(m_bob.ClickControl(IDC_MAIN_OFFHOOK) || attempt > 0);
        testing_gui::ParkPointer();
        answered = m_bob.WaitForPicture("bob_in_call", kCallMasks, attempt < 2 ? 5000 : kSeenMs, why);
    }
    ASSERT_TRUE(answered) << "Bob's Call button did not answer: " << why;
    ASSERT_TRUE(m_alice.ClickControl(IDC_MAIN_ONHOOK));
    for (const auto& [user, peer] : {std::pair{"alice", "bob"}, std::pair{"bob", "alice"}}) {
        const std::string history = HistoryOfCall(user, peer, "ENDCAUSE=");
        EXPECT_EQ(std::string::npos, history.find("CONNSTARTTIME=1970")) << user << ":\n" << history;
        EXPECT_NE(std::string::npos, history.find("ENDCAUSE=1\r\n")) << user << ":\n" << history;
    }

    // neither program had to log on again, and the service never counted one gone
    for (const char* user : {"alice", "bob"})
        EXPECT_EQ(1u, Received(user, 1).size()) << user;
    EXPECT_EQ(std::string::npos, Events().find("GONE ")) << m_events;
    EXPECT_TRUE(BothOnline()) << m_dropped;
}

} // namespace
