#include "app/SystemInfo.h"

#include <gtest/gtest.h>

TEST(SystemInfo, MemoryUnitsAndMachineFigures)
{
    struct Case
    {
        uint64_t value, total;
        int unit;
        double result;
    } cases[] = {
        {5000, 5000, 0, 5000},
        {3 * 1024 + 1023, 0, 1, 3},             // whole kilobytes
        {(5ull << 20) + 1, 0, 2, 5},            // whole megabytes
        {(2ull << 30) + (1ull << 29), 0, 3, 2}, // whole gigabytes
        {25, 200, 4, 12},                       // whole percent
        {3ull << 32, 12ull << 32, 4, 25},       // above 32 bits: scaled first
        {7, 0, 4, 7},                           // no total: the value stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSystemInfo::ConvertMemory(c.value, c.total, c.unit), c.result)
            << c.value << " unit " << c.unit;

    EXPECT_GT(CSystemInfo::GetMemory(4, 2), 0.0);
    EXPECT_LE(CSystemInfo::GetMemory(5, 0), CSystemInfo::GetMemory(4, 0));
    const double percent = CSystemInfo::GetMemory(1, 4);
    EXPECT_GE(percent, 0.0);
    EXPECT_LE(percent, 100.0);
    const int mhz = CSystemInfo::GetCpuSpeed();
    EXPECT_TRUE(mhz == -1 || mhz > 0) << mhz;
}
