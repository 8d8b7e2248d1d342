/*
 * Runs two statistics objects in turn on one registry key, to show that counts outlive the object
 * that made them and that a reset clears both memory and registry. Each object gets its
 * application before it loads.
 */
#include "app/UsageStatistics.h"

#include <gtest/gtest.h>

#include <ctime>

#include "framework/WinApp.h"
#include "kernel/Registry.h"

TEST(UsageStatistics, CountsAddUpInTheRegistryAndResetTogether)
{
    CWinApp app("UsageStatisticsTest");
    app.SetRegistryKey("Brivora Test");
    const char* key = "Software\\Brivora Test\\UsageStatisticsTest\\Stats";
    RegDeleteKeyTree(HKEY_CURRENT_USER, key);
    RegWriteDword(HKEY_CURRENT_USER, key, "PingAvgWan1", 5); // left by an older version

    CUsageStatistics first;
    first.SetApplication(&app);
    first.Load();
    // The default of 77 can only come back if loading removed the stored 5.
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, key, "PingAvgWan1", 77), 77u);
    EXPECT_EQ(RegReadQword(HKEY_CURRENT_USER, key, "StatStartTime", 0), 0u); // in memory only until counted
    first.Increment(CUsageStatistics::Starts);
    const uint64_t start = RegReadQword(HKEY_CURRENT_USER, key, "StatStartTime", 0);
    EXPECT_NEAR(double(start), double(std::time(nullptr)), 60.0);
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, key, "Starts", 0), 1u);
    first.Increment(CUsageStatistics::ConnClick2Call);
    first.Increment(10); // names no counter
    first.Increment(13);

    // The next run goes on from what is stored.
    CUsageStatistics second;
    second.SetApplication(&app);
    second.Load();
    // One start stored by the first object and one added here make two.
    second.Increment(CUsageStatistics::Starts);
    EXPECT_EQ(second.GetCount(CUsageStatistics::Starts), 2);
    EXPECT_EQ(second.GetCount(CUsageStatistics::ConnClick2Call), 1);
    EXPECT_EQ(second.GetCount(10), 0);
    EXPECT_EQ(int64_t(start), second.GetStartTime());
    EXPECT_STREQ(CUsageStatistics::GetCounterName(10), "Unknown");
    EXPECT_STREQ(CUsageStatistics::GetCounterName(12), "ConnClick2Call");

    second.Reset();
    for (unsigned i = 0; i <= 12; ++i)
        EXPECT_EQ(second.GetCount(i), 0) << i;
    // The default is 9, so reading 0 shows that the reset stored a zero and did not just delete
    // the value.
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, key, "ConnClick2Call", 9), 0u);
    RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Brivora Test");
}
