/*
 * Calls the connection policy's free functions with plain values and compares what they return.
 * The values cover state and event names, the wait after repeated failures, the choice between UDP
 * and TCP, and heartbeat interval conversion. There is no fixture and no state shared between the
 * tests, so they can run in any order.
 */
#include "kernel/ConnectionPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ConnectionPolicy;

TEST(ConnectionNames, StatesAndEventsByValue)
{
    // The index is the state value. 4 is a gap between two named states and 6 lies past the last
    // one, so both must give "Unknown".
    const std::vector<std::string> states = {"NULL",    "CONNECTING",  "LOGGING_ON", "LOGGED_ON",
                                             "Unknown", "REGISTERING", "Unknown"};
    for (int i = 0; i < int(states.size()); ++i)
        EXPECT_EQ(StateName(i), states[size_t(i)]) << i;
    EXPECT_STREQ(StateName(-1), "Unknown");
    EXPECT_STREQ(EventName(0), "CONNECT");
    EXPECT_STREQ(EventName(17), "HEARTBEAT_TIMEOUT");
    EXPECT_STREQ(EventName(18), "LOGGED_ON_AT_ANOTHER_PLACE");
    EXPECT_STREQ(EventName(26), "MESSAGE_ERROR");
    EXPECT_STREQ(EventName(27), "Unknown");
    EXPECT_STREQ(EventName(-1), "Unknown");
    EXPECT_STREQ(GetCommunicationMethodName(0), "UDP");
    EXPECT_STREQ(GetCommunicationMethodName(1), "TCP");
    EXPECT_STREQ(GetCommunicationMethodName(2), "UNKNOWN");
}

// Every draw the runtime can give, for each band of consecutive failures.
TEST(ConnectionBackoff, RangesByConsecutiveFailures)
{
    // first and last are failure counts, both inclusive. low and high are delays in milliseconds.
    struct Band
    {
        uint32_t first, last, low, high;
        bool wholeSeconds, notify;
    } bands[] = {
        {1, 4, 2500, 9999, false, false},
        {5, 8, 30000, 59999, false, true},
        {9, 12, 120000, 299000, true, true},
        {13, 40, 600000, 1799000, true, true},
    };
    for (const Band& band : bands) {
        for (uint32_t count = band.first; count <= band.last; ++count) {
            uint32_t lowest = UINT32_MAX, highest = 0;
            // The limit itself is drawn too. Since lowest and highest must equal the band's ends,
            // a range that is too narrow fails just like one that is too wide.
            for (uint32_t draw = 0; draw <= kBackoffDrawLimit; ++draw) {
                const TBackoff backoff = Backoff(count, draw);
                lowest = std::min(lowest, backoff.delayMs);
                highest = std::max(highest, backoff.delayMs);
                ASSERT_EQ(backoff.notify, band.notify) << count;
                if (band.wholeSeconds) {
                    ASSERT_EQ(backoff.delayMs % 1000, 0u) << count << " " << draw;
                }
            }
            EXPECT_EQ(lowest, band.low) << count;
            EXPECT_EQ(highest, band.high) << count;
        }
    }
}

TEST(ConnectionTransport, OptionsControlKeyAndAlternation)
{
    // Without options the failures alternate in pairs.
    const int32_t expected[] = {kTransportUdp, kTransportUdp, kTransportTcp, kTransportTcp,
                                kTransportUdp, kTransportUdp, kTransportTcp, kTransportTcp};
    // The pair number decides: count 5 is in pair 5 / 2 = 2, which is even, so UDP; count 6 is in
    // pair 3, so TCP.
    for (uint32_t count = 0; count < 8; ++count)
        EXPECT_EQ(ChooseTransport(false, false, false, count), expected[count]) << count;
    // "https" or the Control key win over "udp"; "udp" wins over the alternation.
    for (uint32_t count = 0; count < 4; ++count) {
        EXPECT_EQ(ChooseTransport(true, false, true, count), kTransportTcp);
        EXPECT_EQ(ChooseTransport(false, true, true, count), kTransportTcp);
        EXPECT_EQ(ChooseTransport(false, false, true, count), kTransportUdp);
    }
}

TEST(ConnectionInterval, UnitsAndSecondsSent)
{
    struct Case
    {
        // Unit 2 is taken as milliseconds, 3 as seconds, 4 as minutes and 5 as hours. 1000 hours
        // would be 3,600,000,000 ms, more than an int32_t holds, so the result stops at INT32_MAX.
        int32_t unit, value;
        bool known;
        int32_t ms;
    } cases[] = {
        {2, 15000, true, 15000},    {3, 15, true, 15000}, {4, 2, true, 120000}, {5, 1, true, 3600000},
        {5, 1000, true, INT32_MAX}, {1, 5, false, -7},    {7, 1, false, -7},    {0, 9, false, -7},
    };
    for (const Case& c : cases) {
        // -7 is a marker: an unknown unit must return false and leave the output as it was.
        int32_t ms = -7;
        EXPECT_EQ(IntervalToMs(c.unit, c.value, ms), c.known) << c.unit;
        EXPECT_EQ(ms, c.ms) << c.unit << " " << c.value;
    }
    EXPECT_EQ(HeartbeatSeconds(30000), 30);
    // Part seconds are dropped, not rounded: 1999 ms gives 1, not 2.
    EXPECT_EQ(HeartbeatSeconds(1999), 1);
    EXPECT_EQ(HeartbeatSeconds(901), 1); // never 0 for an interval that is not 0
    EXPECT_EQ(HeartbeatSeconds(1), 1);
    EXPECT_EQ(HeartbeatSeconds(0), 0);
}
