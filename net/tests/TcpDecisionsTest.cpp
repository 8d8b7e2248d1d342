// The TCP engine's pure decisions: write pacing and the keep-alive watchdog,
// on simulated milliseconds.
#include "net/TcpKeepAlive.h"
#include "net/TcpPacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace TcpPacing;
namespace Ka = TcpKeepAlive;

const char* Name(EAction a)
{
    switch (a) {
    case EAction::Keep:
        return "keep";
    case EAction::EnterNormal:
        return "normal";
    case EAction::EnterSlow:
        return "slow";
    case EAction::EnterOverrun:
        return "overrun";
    }
    return "?";
}

TEST(TcpPacing, AfterEachWrite)
{
    struct Row
    {
        EState state;
        uint32_t slowSince;
        uint32_t now;
        uint32_t age;
        int outstanding;
        EAction expected;
    } rows[] = {
        {EState::Normal, 0, 5000, 1500, 0, EAction::Keep},
        {EState::Normal, 0, 5000, 1501, 0, EAction::EnterSlow},
        {EState::Slow, 1000, 2000, 100, 50, EAction::EnterNormal}, // one fast write is enough
        {EState::Slow, 1000, 3000, 101, 50, EAction::Keep},
        {EState::Slow, 1000, 3001, 101, 50, EAction::EnterOverrun},
        {EState::Slow, 0xFFFFFF00u, 1744, 500, 0, EAction::Keep}, // the tick count wraps
        {EState::Slow, 0xFFFFFF00u, 1745, 500, 0, EAction::EnterOverrun},
        {EState::Overrun, 0, 9000, 9000, 10, EAction::Keep},
        {EState::Overrun, 0, 9000, 9000, 9, EAction::EnterNormal},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << int(r.state) << " now " << r.now << " age " << r.age);
        EXPECT_STREQ(Name(r.expected), Name(AfterWrite({r.state, r.slowSince, r.now, r.age, r.outstanding})));
    }
}

TEST(TcpPacing, BeforeAWriteTheOldestWriteCounts)
{
    struct Row
    {
        EState state;
        uint32_t slowSince;
        uint32_t now;
        uint32_t oldestAge;
        EAction expected;
    } rows[] = {
        {EState::Normal, 0, 4000, 1500, EAction::Keep},
        {EState::Normal, 0, 4000, 1501, EAction::EnterSlow},
        {EState::Slow, 1000, 3001, 101, EAction::EnterOverrun},
        {EState::Slow, 1000, 3000, 5000, EAction::Keep},
        // A write out for a short time says nothing: only completions go back to normal.
        {EState::Slow, 1000, 3001, 100, EAction::Keep},
        {EState::Slow, 1000, 1500, 10, EAction::Keep},
        {EState::Overrun, 0, 9000, 0, EAction::Keep},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << "state " << int(r.state) << " now " << r.now << " age " << r.oldestAge);
        EXPECT_STREQ(Name(r.expected), Name(BeforeWrite({r.state, r.slowSince, r.now, r.oldestAge, 1})));
    }
}

TEST(TcpPacing, AdmissionByStateAndLimit)
{
    struct Row
    {
        EState state;
        int outstanding;
        int maxWrites;
        EAdmission expected;
    } rows[] = {
        {EState::Normal, 1000, -1, EAdmission::Accept},
        {EState::Slow, 3, 3, EAdmission::Accept},
        {EState::Normal, 4, 3, EAdmission::RefuseLimit},
        {EState::Normal, 0, 0, EAdmission::Accept},
        {EState::Normal, 1, 0, EAdmission::RefuseLimit},
        {EState::Overrun, 0, -1, EAdmission::RefuseOverrun},
        {EState::Overrun, 9, 3, EAdmission::RefuseOverrun},
    };
    for (const Row& r : rows) {
        TPacing p;
        p.state = r.state;
        p.outstanding = r.outstanding;
        EXPECT_EQ(r.expected, Admit(p, r.maxWrites))
            << int(r.state) << " " << r.outstanding << "/" << r.maxWrites;
    }
}

// A peer that takes every write 1.6 s and never catches up: the connection
// turns slow with the first such write and overrun more than 2 s later; once
// the peer drains, it takes writes again.
TEST(TcpPacing, SlowPeerOnSimulatedTime)
{
    TPacing p;
    uint32_t now = 0xFFFFF000u; // across the wrap
    std::vector<uint32_t> issued;
    std::string trail;
    for (int step = 0; step < 40 && Admit(p, -1) == EAdmission::Accept; ++step) {
        now += 200;
        if (!issued.empty()) {
            const TSnapshot s{p.state, p.slowSince, now, now - issued.front(), p.outstanding};
            Apply(p, BeforeWrite(s), now);
            if (Admit(p, -1) != EAdmission::Accept)
                break;
        }
        issued.push_back(now);
        ++p.outstanding;
        // The oldest write comes back after 1.6 s.
        if (now - issued.front() >= 1600) {
            --p.outstanding;
            const TSnapshot s{p.state, p.slowSince, now, now - issued.front(), p.outstanding};
            const EAction a = AfterWrite(s);
            trail += std::string(Name(a)) + " ";
            Apply(p, a, now);
            issued.erase(issued.begin());
        }
    }
    EXPECT_EQ(EState::Overrun, p.state) << trail;
    const uint32_t slowFor = now - p.slowSince;
    EXPECT_GT(slowFor, kOverrunAfterMs);
    EXPECT_LE(slowFor, kOverrunAfterMs + 400) << "overrun within two steps once due";
    // The peer drains: completions bring it below ten writes out.
    while (p.outstanding >= kOverrunClearsBelow) {
        --p.outstanding;
        Apply(p, AfterWrite({p.state, p.slowSince, now, 5000, p.outstanding}), now);
        EXPECT_EQ(EState::Overrun, p.state);
    }
    --p.outstanding;
    Apply(p, AfterWrite({p.state, p.slowSince, now, 5000, p.outstanding}), now);
    EXPECT_EQ(EAdmission::Accept, Admit(p, -1));
}

// The watchdog on simulated milliseconds: ticks every interval, answers at
// the times given; the connection is closed at the first tick that finds the
// previous request unanswered.
uint32_t ClosedAt(uint32_t interval, const std::vector<uint32_t>& answers, uint32_t until)
{
    Ka::EState state = Ka::EState::Idle;
    size_t next = 0;
    for (uint32_t t = interval; t <= until; t += interval) {
        for (; next < answers.size() && answers[next] < t; ++next)
            state = Ka::OnAnswer(state);
        const Ka::EAction action = Ka::OnTick(state);
        state = Ka::After(state, action);
        if (action == Ka::EAction::CloseByWatchdog)
            return t;
    }
    return 0;
}

TEST(TcpKeepAlive, ClosesBetweenOneAndTwoIntervalsAfterTheLastAnswer)
{
    const uint32_t interval = 10000;
    // An answer 5 ms after each request, up to the given time.
    auto answering = [&](uint32_t until) {
        std::vector<uint32_t> a;
        for (uint32_t t = interval; t <= until; t += interval)
            a.push_back(t + 5);
        return a;
    };
    EXPECT_EQ(0u, ClosedAt(interval, answering(600000), 600000)) << "an answering peer stays";
    EXPECT_EQ(20000u, ClosedAt(interval, {}, 600000)) << "a silent peer goes at the second tick";
    for (uint32_t last : {10000u, 50000u, 120000u}) {
        const uint32_t closed = ClosedAt(interval, answering(last), 600000);
        EXPECT_GT(closed, last + 5 + interval - 10) << last;
        EXPECT_LE(closed, last + 5 + 2 * interval) << last;
    }
    // An answer that comes only after the next tick is too late.
    EXPECT_EQ(20000u, ClosedAt(interval, {10000 + interval + 1}, 600000));
}

TEST(TcpKeepAlive, TheWatchdogsEndStays)
{
    Ka::EState s = Ka::After(Ka::EState::RequestSent, Ka::OnTick(Ka::EState::RequestSent));
    EXPECT_EQ(Ka::EState::TimedOut, s);
    EXPECT_EQ(Ka::EState::TimedOut, Ka::OnAnswer(s)) << "a late answer changes nothing";
    EXPECT_EQ(Ka::EAction::None, Ka::OnTick(s));
    EXPECT_EQ(1, Ka::StateNumber(s));
    EXPECT_EQ(1, Ka::WatchdogFlag(s));
    EXPECT_EQ(2, Ka::StateNumber(Ka::EState::Answered));
    EXPECT_EQ(0, Ka::WatchdogFlag(Ka::EState::Answered));
}

} // namespace
