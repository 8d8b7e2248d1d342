// The bandwidth-test server's configuration text and the rates of a run.
#include "nettest/BandwidthProtocol.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace BandwidthProtocol;

// Checks the calculations behind a bandwidth test: a configuration text is parsed into a TConfig
// and then judged, and the figures of a run become percentages, rates, kbps and stars. The tests
// call the functions directly with literal values, so no server or thread takes part. Parsing and
// judging are separate steps: an incomplete text still parses, and ConfigCompleteAndValid is what
// turns it down. This text sets every key and is the valid sample of the first two tests.
constexpr const char* kGood = "VERSION=2;CONNECTIONCOUNT=3;UPLOADCOUNT=40;DOWNLOADCOUNT=30;MESSAGESIZE=1000;"
                              "BURSTCOUNT=5;MINOUTSTANDING=3;"
                              "Q UPLOAD=100;Q DOWNLOAD=200;Q DELAY=150;Q LOSS=5";

TEST(BandwidthConfig, ReadsEveryKeyWithoutRegardToCaseAndLaterItemsWin)
{
    TConfig c;
    // The later upLoadCount=12 replaces the 40 of kGood and the unknown key OTHER is passed over.
    // The loss value reads as -4 because the blank before it is skipped and the number ends at the
    // x.
    ParseConfig(std::string(kGood) + ";upLoadCount=12;OTHER=7;q loss= -4x", c);
    EXPECT_EQ(2, c.version);
    EXPECT_EQ(3, c.connectionCount);
    EXPECT_EQ(12, c.uploadCount);
    EXPECT_EQ(30, c.downloadCount);
    EXPECT_EQ(1000, c.messageSize);
    EXPECT_EQ(5, c.burstCount);
    EXPECT_EQ(3, c.minOutstanding);
    EXPECT_EQ(100, c.qUpload);
    EXPECT_EQ(200, c.qDownload);
    EXPECT_EQ(150, c.qDelay);
    EXPECT_EQ(-4, c.qLoss);
    // A negative threshold does not make a configuration invalid; qLoss is -4 here.
    EXPECT_TRUE(ConfigCompleteAndValid(c));
}

// Rows differ in one item to show a limit from both sides: a MESSAGESIZE of 10 fails and 11
// passes, a BURSTCOUNT or MINOUTSTANDING of 2 fails and 3 passes. The passing short row has no
// CONNECTIONCOUNT and no Q keys, so those may be left out.
TEST(BandwidthConfig, ValidityTable)
{
    struct Row
    {
        const char* text;
        bool valid;
    } rows[] = {
        {kGood, true},
        // Only VERSION (lower case) and UPLOADCOUNT: the rest keep -1.
        {"version=2;UPLOADCOUNT=10", false},
        {"VERSION=2;UPLOADCOUNT=1;DOWNLOADCOUNT=1;MESSAGESIZE=10;BURSTCOUNT=3;MINOUTSTANDING=3", false},
        {"VERSION=2;UPLOADCOUNT=1;DOWNLOADCOUNT=1;MESSAGESIZE=11;BURSTCOUNT=3;MINOUTSTANDING=3", true},
        {"VERSION=1;UPLOADCOUNT=1;DOWNLOADCOUNT=1;MESSAGESIZE=11;BURSTCOUNT=3;MINOUTSTANDING=3", false},
        {"VERSION=2;UPLOADCOUNT=1;DOWNLOADCOUNT=1;MESSAGESIZE=11;BURSTCOUNT=2;MINOUTSTANDING=3", false},
        {"VERSION=2;UPLOADCOUNT=1;DOWNLOADCOUNT=1;MESSAGESIZE=11;BURSTCOUNT=3;MINOUTSTANDING=2", false},
        // What a server may not ask: a message beyond the engine's frame, too
        // many messages or connections, a transfer without end.
        {"VERSION=2;UPLOADCOUNT=1;DOWNLOADCOUNT=1;MESSAGESIZE=2000000;BURSTCOUNT=3;MINOUTSTANDING=3", false},
        {"VERSION=2;UPLOADCOUNT=2000000;DOWNLOADCOUNT=1;MESSAGESIZE=11;BURSTCOUNT=3;MINOUTSTANDING=3", false},
        {"VERSION=2;UPLOADCOUNT=1;DOWNLOADCOUNT=99999999999;MESSAGESIZE=11;BURSTCOUNT=3;MINOUTSTANDING=3",
         false},
        {"VERSION=2;UPLOADCOUNT=90000;DOWNLOADCOUNT=1;MESSAGESIZE=1000000;BURSTCOUNT=3;MINOUTSTANDING=3",
         false},
        {"VERSION=2;CONNECTIONCOUNT=1000;UPLOADCOUNT=1;DOWNLOADCOUNT=1;MESSAGESIZE=11;BURSTCOUNT=3;"
         "MINOUTSTANDING=3",
         false},
        {"VERSION=2;UPLOADCOUNT=1;DOWNLOADCOUNT=1;MESSAGESIZE=11;BURSTCOUNT=1000000;MINOUTSTANDING=3", false},
        {"", false},
    };
    for (const Row& row : rows) {
        // A new TConfig for each row, since keys absent from the text keep their earlier value and
        // would otherwise carry over from the row before.
        TConfig c;
        ParseConfig(row.text, c);
        EXPECT_EQ(row.valid, ConfigCompleteAndValid(c)) << row.text;
    }
}

TEST(BandwidthConfig, DecimalValues)
{
    EXPECT_EQ(42, ReadDecimal("  42abc"));
    EXPECT_EQ(-7, ReadDecimal("-7"));
    EXPECT_EQ(5, ReadDecimal("+5"));
    EXPECT_EQ(0, ReadDecimal("x1"));
    EXPECT_EQ(0, ReadDecimal(""));
    // Values beyond 32 bits stop at the nearest limit instead of wrapping round to a plausible
    // small number.
    EXPECT_EQ(std::numeric_limits<int32_t>::max(), ReadDecimal("123456789012345678901234567890"));
    EXPECT_EQ(std::numeric_limits<int32_t>::min(), ReadDecimal("-99999999999"));
}

TEST(BandwidthRates, PercentAndBytesPerSecond)
{
    EXPECT_EQ(0, Percent(0, 1000));
    // Percentages are cut, not rounded: 9 of 1000 is 0.9 and gives 0, and 999 of 1000 stays at 99,
    // so 100 means complete.
    EXPECT_EQ(0, Percent(9, 1000));
    EXPECT_EQ(1, Percent(10, 1000));
    EXPECT_EQ(99, Percent(999, 1000));
    EXPECT_EQ(33, Percent(1, 3));
    EXPECT_EQ(12345, BytesPerSecond(12345, 1, 1000));
    // 1000 messages of 1000 bytes are 1,000,000 bytes; over 2000 ms that makes 500,000 a second.
    EXPECT_EQ(500000, BytesPerSecond(1000, 1000, 2000));
    // 100,000 messages of 1 MB: the product no longer fits 32 bits.
    EXPECT_EQ(std::numeric_limits<int32_t>::max(), BytesPerSecond(100000, 1 << 20, 1));
    // The 5,242,880,000 bytes exceed 32 bits although the rate of 100,000 fits. Only the final
    // rate may be limited: cutting the product to 2,147,483,647 first would give 40,960.
    EXPECT_EQ(int32_t{1000} * 100, BytesPerSecond(5000, 1 << 20, 52428800)); // 5 GB in 52,428.8 s
    // No time passed: counted as 1 ms instead of dividing by zero.
    EXPECT_EQ(11000, BytesPerSecond(1, 11, 0));
}

} // namespace

namespace {

using namespace BandwidthProtocol;

// A rating starts at one star and gains one for each figure strictly better than its threshold:
// rates above it, delay and loss below it. With thresholds of -1, the rates 500 and 900 still win
// while 40 and 0 are not below -1, hence 3.
TEST(BandwidthRating, StarsPerFigure)
{
    // Whole thousands of bytes are taken before multiplying by 8: 12345 gives 12 * 8 = 96, not 98,
    // and 999 gives 0.
    EXPECT_EQ(96, Kbps(12345));
    EXPECT_EQ(0, Kbps(999));
    struct Row
    {
        const char* name;
        // Upload, download, delay and loss as measured, then their four thresholds in the same
        // order; -1 stands for no value.
        TRatingInput in;
        int32_t stars;
    } rows[] = {
        {"every figure better", {500, 900, 40, 0, 100, 200, 150, 5}, 5},
        {"upload equal to its threshold", {100, 900, 40, 0, 100, 200, 150, 5}, 4},
        {"download equal", {500, 200, 40, 0, 100, 200, 150, 5}, 4},
        {"delay equal", {500, 900, 150, 0, 100, 200, 150, 5}, 4},
        {"loss equal", {500, 900, 40, 5, 100, 200, 150, 5}, 4},
        {"nothing measured", {-1, -1, -1, -1, 100, 200, 150, 5}, 1},
        // Every probe lost: an average of 0 is no delay at all.
        {"dead network", {-1, -1, 0, 50, 100, 200, 150, 5}, 1},
        {"dead network, loss threshold above 50", {-1, -1, 0, 50, 100, 200, 150, 60}, 2},
        {"one echo of fifty", {-1, -1, 30, 49, 100, 200, 150, 60}, 3},
        {"thresholds missing", {500, 900, 40, 0, -1, -1, -1, -1}, 3},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.stars, Rating(row.in)) << row.name;
}

} // namespace
