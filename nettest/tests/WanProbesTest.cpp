// The WAN test's schedule, TXT strings and result statistics.
#include "nettest/WanProbes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace WanProbes;

// Two WANs times 50 rounds make 100 sends. The other 51 ticks send nothing, the completing one
// included, which gives 151.
TEST(WanSchedule, ProbesGoRoundRobinThenWaitAndCompleteAfterWTimesFiftyPlusFiftyOneTicks)
{
    CProbeSchedule schedule;
    schedule.Reset(2);
    std::vector<uint32_t> wans;
    int ticks = 0;
    while (true) {
        const auto step = schedule.Tick();
        ++ticks;
        if (step.action == CProbeSchedule::EAction::Complete)
            break;
        if (step.action == CProbeSchedule::EAction::Send) {
            wans.push_back(step.wanIndex);
            // The send was just pushed, so size() - 1 is its zero-based index: the seventh send
            // has index 6 and belongs to round 6 / 2 = 3.
            EXPECT_EQ((wans.size() - 1) / 2, step.round);
        }
        // Ends the test if the schedule never reports Complete.
        ASSERT_LT(ticks, 1000);
    }
    EXPECT_EQ(151, ticks);
    ASSERT_EQ(100u, wans.size());
    for (size_t i = 0; i < wans.size(); ++i)
        EXPECT_EQ(i % 2, wans[i]) << i;
    EXPECT_TRUE(schedule.Finished());
}

TEST(WanSchedule, ProgressMovesOnePercentPerTickWithOneWan)
{
    CProbeSchedule schedule;
    schedule.Reset(1);
    // With one WAN the run takes 50 + 51 = 101 ticks. The first 100 each add one percent, and the
    // tick after the loop is the completing one.
    for (uint32_t tick = 1; tick <= 100; ++tick) {
        schedule.Tick();
        EXPECT_EQ(tick, schedule.Progress());
    }
    EXPECT_EQ(CProbeSchedule::EAction::Complete, schedule.Tick().action);
}

TEST(WanTexts, TwoNumbersJoinedByAHyphenNameWanAndReflector)
{
    // The numbers count only in rows with ok set. Text may follow the second number but not
    // precede the first, and 99999999999 is refused because it is above the 32-bit limit of
    // 4294967295.
    struct Row
    {
        const char* text;
        bool ok;
        uint32_t wan, reflector;
    } rows[] = {
        {"1-0.wan.example.test", true, 1, 0},
        {"2-1.other", true, 2, 1},
        {"7-3", true, 7, 3},
        {"a7-3", false, 0, 0},
        {"7_3", false, 0, 0},
        {"-7-3", false, 0, 0},
        {"7-", false, 0, 0},
        {"99999999999-1", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Row& row : rows) {
        // No row expects 99, so an accepted text whose outputs were left unwritten fails the
        // comparisons below.
        uint32_t wan = 99, reflector = 99;
        EXPECT_EQ(row.ok, ParseWanText(row.text, wan, reflector)) << row.text;
        if (row.ok) {
            EXPECT_EQ(row.wan, wan) << row.text;
            EXPECT_EQ(row.reflector, reflector) << row.text;
        }
    }
}

// Fills all rounds of one reflector by cycling through roundTrips, where a negative value means no
// echo: {30, -1} answers the even rounds and loses the odd ones. The list must not be empty, since
// its size is the divisor.
TProbeArray Probes(uint32_t wan, uint32_t address, const std::vector<int>& roundTrips)
{
    TProbeArray probes;
    for (uint32_t i = 0; i < kRounds; ++i) {
        const int rtt = roundTrips[i % roundTrips.size()];
        // Sends are 20 ms apart from 1000 on, so round 3 goes out at 1060. The arrival time stays
        // 0 for a lost probe.
        probes[i] = TProbe{wan, address, i, 1000 + i * 20, 0, true, rtt >= 0};
        if (rtt >= 0)
            probes[i].arrivalMs = probes[i].sentMs + static_cast<uint32_t>(rtt);
    }
    return probes;
}

TEST(WanResults, StatisticsPerWan)
{
    TProbeTable table;
    table[10] = Probes(1, 10, {40, 60});
    table[20] = Probes(2, 20, {30, -1}); // every second probe lost
    table[30] = Probes(3, 30, {-1});     // nothing came back
    // Echoes across the 32-bit clock's wrap still measure their round trip.
    table[40] = Probes(4, 40, {25});
    // 0xFFFFFFF0 + 25 wraps to 9, and the unsigned difference 9 - 0xFFFFFFF0 is 25 again. A
    // comparison of the two times would take the arrival for the earlier one.
    for (TProbe& p : table[40]) {
        p.sentMs = 0xFFFFFFF0u;
        p.arrivalMs = p.sentMs + 25;
    }
    // The results come ranked, not in table order: the lossless WANs 4 (25 ms) and 1 (50 ms), then
    // WAN 2 with 25 lost, then WAN 3 with all 50 lost.
    const std::vector<TResult> results = BuildResults(table);
    ASSERT_EQ(4u, results.size());
    const TResult& wrap = results[0];
    EXPECT_EQ(4u, wrap.wan);
    EXPECT_EQ(25u, wrap.averageMs);
    const TResult& steady = results[1];
    EXPECT_EQ(1u, steady.wan);
    EXPECT_EQ(40u, steady.minimumMs);
    EXPECT_EQ(60u, steady.maximumMs);
    EXPECT_EQ(50u, steady.averageMs);
    EXPECT_EQ(0u, steady.lost);
    const TResult& half = results[2];
    EXPECT_EQ(2u, half.wan);
    EXPECT_EQ(25u, half.lost);
    EXPECT_EQ(50u, half.lostPercent);
    // Lost probes stay out of the average: the 25 echoes took 30 ms each.
    EXPECT_EQ(30u, half.averageMs);
    const TResult& dead = results[3];
    EXPECT_EQ(3u, dead.wan);
    EXPECT_EQ(50u, dead.lost);
    EXPECT_EQ(100u, dead.lostPercent);
    EXPECT_EQ(0u, dead.minimumMs);
    EXPECT_EQ(0u, dead.maximumMs);
    EXPECT_EQ(0u, dead.averageMs);
    EXPECT_TRUE(AnyEcho(results));
    EXPECT_FALSE(AnyEcho({dead}));
}

TEST(WanResults, OrderIsLossThenAverageThenMaximumThenWanNumber)
{
    TProbeTable table;
    table[1] = Probes(9, 1, {50});                 // avg 50, max 50
    table[2] = Probes(5, 2, {40, 60});             // avg 50, max 60
    table[3] = Probes(4, 3, {50});                 // avg 50, max 50, lower WAN than 9
    table[4] = Probes(1, 4, {10, 10, 10, 10, -1}); // fastest but loses probes
    table[5] = Probes(8, 5, {45});
    // WAN 8 leads with 45 ms. WANs 4, 9 and 5 tie at 50 ms; the maximum of 60 puts 5 behind, and
    // the lower number puts 4 before 9. WAN 1 averages 10 ms but loses every fifth probe, 10 of
    // 50, so it comes last.
    const std::vector<TResult> results = BuildResults(table);
    std::vector<uint32_t> order;
    for (const TResult& r : results)
        order.push_back(r.wan);
    EXPECT_EQ((std::vector<uint32_t>{8, 4, 9, 5, 1}), order);
}

} // namespace
