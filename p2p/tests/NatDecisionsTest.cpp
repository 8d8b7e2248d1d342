// The decisions of NAT detection and of the binding-lifetime test, from
// tables: replies to type and prophecy, probe results to the next interval.
#include "p2p/HeartbeatPlan.h"
#include "p2p/NatClassifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A reply that arrived, carrying the outside address and port the prober was seen with.
TNatReply R(const char* address, uint32_t port)
{
    TNatReply r;
    r.Present = true;
    r.Address = address;
    r.Port = port;
    return r;
}
// A default reply stands for an answer that did not arrive.
const TNatReply kNone;

TEST(NatClassifier, BasicTestTable)
{
    const std::vector<std::string> local = {"192.168.1.5"};
    // p, p1 and p2 are the answers from the server's ports P, P+1 and P+2, which the error texts
    // call 1, 2 and 3.
    struct Row
    {
        const char* name;
        TNatReply p, p1, p2;
        int type;
        uint32_t port;
        bool decided;
        const char* text;
    };
    // The verdict rests on p and p2. Both equal to the local address and port give 1; both alike
    // but not local give 2 with p1 and 3 without it. Different ports give 7 with port 0, unless p
    // kept the local port 3830, which gives 11. Different addresses give 10. If p or p2 is missing
    // the type is 0 and the text lists the ports that answered.
    const std::vector<Row> rows = {
        {"open", R("192.168.1.5", 3830), R("192.168.1.5", 3830), R("192.168.1.5", 3830), 1, 3830, true, ""},
        {"open address, other port", R("192.168.1.5", 4000), R("192.168.1.5", 4000), R("192.168.1.5", 4000),
         2, 4000, true, ""},
        {"cone", R("84.1.2.3", 4000), R("84.1.2.3", 4000), R("84.1.2.3", 4000), 2, 4000, true, ""},
        {"restricted", R("84.1.2.3", 4000), kNone, R("84.1.2.3", 4000), 3, 4000, false, ""},
        {"symmetric", R("84.1.2.3", 4000), kNone, R("84.1.2.3", 4002), 7, 0, false, ""},
        {"symmetric with P+1", R("84.1.2.3", 4000), R("84.1.2.3", 4000), R("84.1.2.3", 4002), 7, 0, false,
         ""},
        {"keeps the local port", R("84.1.2.3", 3830), kNone, R("84.1.2.3", 4002), 11, 3830, true, ""},
        {"address changes", R("84.1.2.3", 4000), R("84.1.2.3", 4000), R("85.1.2.3", 4000), 10, 0, false, ""},
        {"nothing", kNone, kNone, kNone, 0, 0, false, "Basic: No message received"},
        {"P only", R("84.1.2.3", 4000), kNone, kNone, 0, 0, false,
         "Basic: Message received on port [1] only"},
        {"P and P+1", R("84.1.2.3", 4000), R("84.1.2.3", 4000), kNone, 0, 0, false,
         "Basic: Message received on port [1;2] only"},
        {"P+2 only", kNone, kNone, R("84.1.2.3", 4000), 0, 0, false,
         "Basic: Message received on port [3] only"},
    };
    for (const Row& r : rows) {
        // The order matters: index 0 is P, 1 is P+1 and 2 is P+2.
        const TNatReply replies[3] = {r.p, r.p1, r.p2};
        const TNatTestOutcome out = BasicTest(replies, local, 3830);
        EXPECT_EQ(out.Result.Type, r.type) << r.name;
        EXPECT_EQ(out.Result.Port, r.port) << r.name;
        // Decided and KillReplyTimer are separate answers. Types 7 and 10 stop the wait although
        // more tests follow, while 3 and 0 keep waiting because a late reply could still change
        // them.
        EXPECT_EQ(out.Decided, r.decided) << r.name;
        EXPECT_EQ(out.Text, r.text) << r.name;
        // The reply wait ends with a result that will not change.
        EXPECT_EQ(out.KillReplyTimer,
                  r.type == 1 || r.type == 2 || r.type == 7 || r.type == 10 || r.type == 11)
            << r.name;
    }
}

TEST(NatClassifier, BuckshotTestTable)
{
    // Index 1 is kept for the P+1 answer and stays absent unless asked for. list[0] goes to index
    // 0 and list[i] to index i+1, so 15 ports fill all the other places of the 16.
    auto ports = [](std::vector<int> list, bool withP1 = false, int p1Port = 0) {
        std::vector<TNatReply> replies(16);
        replies[0] = R("84.1.2.3", uint32_t(list[0]));
        if (withP1)
            replies[1] = R("84.1.2.3", uint32_t(p1Port));
        for (size_t i = 1; i < list.size() && i + 1 < 16; ++i)
            replies[i + 1] = R("84.1.2.3", uint32_t(list[i]));
        return replies;
    };
    // Fifteen ports from 4000 on: run(2) ends at 4028, run(-10) at 3860.
    auto run = [](int step) {
        std::vector<int> list;
        for (int i = 0; i < 15; ++i)
            list.push_back(4000 + step * i);
        return list;
    };
    const std::vector<int> rising = run(2), falling = run(-2), wide = run(12), same = run(0);
    // Result of an earlier probe that was seen at port 4000, the same port the first answer of
    // each run shows.
    TNatResult sip;
    sip.Address = "84.1.2.3";
    sip.Port = 4000;
    TNatResult noSip;
    struct Row
    {
        const char* name;
        std::vector<TNatReply> replies;
        TNatResult sip;
        int type;
        uint32_t port;
        int prophecy;
        bool decided;
        bool newSocket;
    };
    // A small regular step gives type 8 with the step as prophecy. Equal ports give 4 if P+1 shows
    // the same port, 6 if it is absent and 9 if it differs. A first answer equal to the earlier
    // probe's gives 7, even though the ports rise by 2. For 4000, 4001, 4003, 4010, 4020 the
    // smallest gap, 1, is the prophecy; its five answers are also the fewest the test accepts. The
    // rows of type 9 ask for a new socket.
    const std::vector<Row> rows = {
        {"rising by 2", ports(rising), noSip, 8, 0, 2, true, false},
        {"falling by 2", ports(falling), noSip, 8, 0, -2, true, false},
        {"steps of 12", ports(wide), noSip, 9, 0, 0, false, true},
        {"first answer is the SIP probe's", ports(rising), sip, 7, 0, 0, true, false},
        {"all equal with P+1", ports(same, true, 4000), noSip, 4, 4000, 0, true, false},
        {"all equal without P+1", ports(same), noSip, 6, 4000, 0, false, false},
        {"P+1 alone elsewhere", ports(same, true, 4100), noSip, 9, 0, 0, false, true},
        {"neighbours one apart", ports({4000, 4001, 4003, 4010, 4020}), noSip, 8, 0, 1, true, false},
        // The edge of a usable prediction: a step of ten either way still is one.
        {"rising by 10", ports(run(10)), noSip, 8, 0, 10, true, false},
        {"rising by 11", ports(run(11)), noSip, 9, 0, 0, false, true},
        {"falling by 10", ports(run(-10)), noSip, 8, 0, -10, true, false},
        {"falling by 11", ports(run(-11)), noSip, 9, 0, 0, false, true},
    };
    for (const Row& r : rows) {
        const TNatTestOutcome out = BuckshotTest(r.replies.data(), r.sip);
        EXPECT_EQ(out.Result.Type, r.type) << r.name;
        EXPECT_EQ(out.Result.Port, r.port) << r.name;
        EXPECT_EQ(out.Result.Prophecy, r.prophecy) << r.name;
        EXPECT_EQ(out.Decided, r.decided) << r.name;
        EXPECT_EQ(out.NewSocketWanted, r.newSocket) << r.name;
        // The address is reported in each row, also where the port is given as 0.
        EXPECT_EQ(out.Result.Address, "84.1.2.3") << r.name;
    }
    // Too little to judge: the error texts of the run.
    std::vector<TNatReply> four = ports({4000, 4002, 4004, 4006});
    // Four answers are one short of the minimum, and the verdict stays 0.
    EXPECT_EQ(BuckshotTest(four.data(), noSip).Error,
              "P2PDet(1960) ERR(Buckshot: Received only 4 messages which is less than required 5)");
    EXPECT_EQ(BuckshotTest(four.data(), noSip).Result.Type, 0);
    // Now just three answers are left, yet the error names the empty first port: that check comes
    // before the count.
    four[0] = TNatReply();
    EXPECT_EQ(BuckshotTest(four.data(), noSip).Error,
              "P2PDet(1940) ERR(Buckshot: Message from first port is empty)");
    std::vector<TNatReply> moved = ports(rising);
    // One answer from another address outweighs the regular ports, which still rise by 2.
    moved[7].Address = "85.0.0.1";
    EXPECT_EQ(BuckshotTest(moved.data(), noSip).Result.Type, 10);
}

TEST(NatClassifier, SecondBasicTestAndMerge)
{
    // The repeat test starts from type 6, equal ports without an answer from P+1. A reply with the
    // same address and port turns it into a decided 4; port 4001 or no reply leaves type 0.
    TNatResult six;
    six.Address = "84.1.2.3";
    six.Port = 4000;
    six.Type = 6;
    EXPECT_EQ(SecondBasicTest(R("84.1.2.3", 4000), six).Result.Type, 4);
    EXPECT_TRUE(SecondBasicTest(R("84.1.2.3", 4000), six).Decided);
    EXPECT_EQ(SecondBasicTest(R("84.1.2.3", 4001), six).Result.Type, 0);
    EXPECT_EQ(SecondBasicTest(kNone, six).Result.Type, 0);

    TNatResult none;
    MergeResult(none, six);
    EXPECT_EQ(none, six); // an empty result takes the earlier one
    // Same address and port, so the earlier type 6 replaces the 3.
    TNatResult three = six;
    three.Type = 3;
    MergeResult(three, six);
    EXPECT_EQ(three.Type, 6);
    // With another address the two results do not describe the same mapping, and the newer type 3
    // stays.
    TNatResult elsewhere = six;
    elsewhere.Type = 3;
    elsewhere.Address = "85.1.1.1";
    MergeResult(elsewhere, six);
    EXPECT_EQ(elsewhere.Type, 3);
}

using Action = CHeartbeatPlan::Action;

// One probe result fed to the plan and the outcome expected for it. Fields that do not apply to
// the action are 0 and are not compared.
struct TStep
{
    bool survived;
    // Set when the answer was lost. A lost answer is probed again, while a failure without timeout
    // counts at once.
    bool timeout;
    Action action;
    int32_t interval; // WaitNext / NewMeasurement
    int code;         // Done, or 6 with Intermediate
    // In milliseconds, and 5 s below the interval that survived: after 15000 the plan reports
    // 10000.
    int32_t value;
};

// Evaluate moves the plan on, so the steps must be in order, and a second Play on the same plan
// continues where the first ended.
void Play(CHeartbeatPlan& plan, const std::vector<TStep>& steps, const char* name)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        const TStep& s = steps[i];
        const CHeartbeatPlan::TOutcome out = plan.Evaluate(s.survived, s.timeout);
        SCOPED_TRACE(std::string(name) + " step " + std::to_string(i));
        // Fatal, since the later steps build on this one. It leaves Play alone; the calling test
        // goes on.
        ASSERT_EQ(int(out.action), int(s.action));
        if (s.action == Action::WaitNext || s.action == Action::NewMeasurement) {
            EXPECT_EQ(out.Interval, s.interval);
        }
        if (s.action == Action::Done || s.code == 6) {
            EXPECT_EQ(out.Code, s.code);
            EXPECT_EQ(out.Value, s.value);
        }
        if (s.action == Action::WaitNext) {
            EXPECT_EQ(out.Intermediate, s.code == 6);
        }
    }
}

TEST(HeartbeatPlan, InitialIntervals)
{
    CHeartbeatPlan plan;
    // The rows fit a request raised to at least 5000, plus 10000: 4999 and 5000 both give 15000,
    // and 20000 gives 30000.
    for (auto [request, initial] : {std::pair{0, 15000}, {4999, 15000}, {5000, 15000}, {20000, 30000}}) {
        plan.Start(request);
        EXPECT_EQ(plan.Initial(), initial) << request;
        EXPECT_EQ(plan.Current(), initial) << request;
    }
}

TEST(HeartbeatPlan, GrowsUntilTheCapAndEndsAtThreeHundredSeconds)
{
    CHeartbeatPlan plan;
    // The interval starts at 15 s and the step doubles from 5 s: 20, 30, 50, 90, 170. The next
    // step of 160 s would give 330 s, so it is cut to 305 s, and surviving that reports 300 s.
    plan.Start(0);
    Play(plan,
         {
             {true, false, Action::WaitNext, 20000, 6, 10000},
             {true, false, Action::WaitNext, 30000, 6, 15000},
             {true, false, Action::WaitNext, 50000, 6, 25000},
             {true, false, Action::WaitNext, 90000, 6, 45000},
             {true, false, Action::WaitNext, 170000, 6, 85000},
             {true, false, Action::WaitNext, 305000, 6, 165000}, // 330 s capped
             {true, false, Action::Done, 0, 7, 300000},
         },
         "growth");
}

TEST(HeartbeatPlan, ThreeLostAnswersEndTheGrowthAndTheStepHalvesToNothing)
{
    CHeartbeatPlan plan;
    plan.Start(0);
    Play(plan,
         {
             {true, false, Action::WaitNext, 20000, 6, 10000},
             {true, false, Action::WaitNext, 30000, 6, 15000},
             {true, false, Action::WaitNext, 50000, 6, 25000},
             // 50 s is too long: the answer is lost three times.
             {false, true, Action::SendSameProbe, 0, 0, 0},
             {false, true, Action::SendSameProbe, 0, 0, 0},
             {false, true, Action::NewMeasurement, 40000, 0, 0}, // step 20 s halves to 10 s
         },
         "lost");
    // After the first failure the step no longer doubles; it halves whether a probe survives or
    // fails.
    EXPECT_FALSE(plan.Growing());
    // Gives the new measurement its own allowance of lost answers. The interval of 40 s and the
    // step carry over, as the next row shows: 40 + 5 = 45.
    plan.ResetProbeRetries(); // new sockets
    Play(plan,
         {
             {true, false, Action::WaitNext, 45000, 6, 35000}, // step 5 s
             {false, false, Action::Done, 0, 7, 35000},        // step 0: done
         },
         "halving");
}

TEST(HeartbeatPlan, BelowTheLastGoodIntervalTheStepHalvesAndStartsAboveIt)
{
    CHeartbeatPlan plan;
    plan.Start(0);
    // After the loss at 90 s the step of 40 s halves to 20, 10 and 5, and each failure goes down
    // by the new step. From 55 s another 5 s would land on 50 s, which already survived, so the
    // plan ends with 50 - 5 = 45 s.
    Play(plan,
         {
             {true, false, Action::WaitNext, 20000, 6, 10000},
             {true, false, Action::WaitNext, 30000, 6, 15000},
             {true, false, Action::WaitNext, 50000, 6, 25000},
             {true, false, Action::WaitNext, 90000, 6, 45000},
             {false, true, Action::SendSameProbe, 0, 0, 0},
             {false, true, Action::SendSameProbe, 0, 0, 0},
             {false, true, Action::NewMeasurement, 70000, 0, 0},  // 90 - 20
             {false, false, Action::NewMeasurement, 60000, 0, 0}, // 70 - 10
             // 60 - 5 = 55 is above 50: the step stays 5 s
             {false, false, Action::NewMeasurement, 55000, 0, 0},
             {false, false, Action::Done, 0, 7, 45000},
         },
         "closing in");
}

TEST(HeartbeatPlan, AMappingThatNeverSurvivesEndsInFailure)
{
    CHeartbeatPlan plan;
    plan.Start(0);
    // The first interval fails: the test starts over, twice, then gives up.
    Play(plan, {{false, false, Action::RestartTest, 0, 0, 0}}, "first");
    // The second argument keeps the count of restarts. Without it each Start would begin at zero
    // and the third failure would ask for another restart instead of ending with code 3.
    plan.Start(CHeartbeatPlan::kMinStepMs, true);
    EXPECT_EQ(plan.Initial(), 15000);
    Play(plan, {{false, false, Action::RestartTest, 0, 0, 0}}, "second");
    plan.Start(CHeartbeatPlan::kMinStepMs, true);
    Play(plan, {{false, false, Action::Done, 0, 3, 0}}, "third");
    // A fresh start counts again.
    plan.Start(0);
    Play(plan, {{false, false, Action::RestartTest, 0, 0, 0}}, "fresh");
}

} // namespace
