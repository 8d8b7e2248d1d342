/*
 * Checks how system figures are turned into numbers and names, and that the running machine gives
 * plausible ones. The conversions take their input as arguments, so tables with fixed values cover
 * systems and processors the test does not run on. The live queries follow in the same tests and
 * are held to bounds, to each other or to a known prefix, since their values differ from machine
 * to machine.
 */
#include "app/SystemInfo.h"

#include <windows.h>

#include <gtest/gtest.h>

TEST(SystemInfo, MemoryUnitsAndMachineFigures)
{
    struct Case
    {
        uint64_t value, total;
        // Unit 0 leaves the value, 1 to 3 divide it by 1024 that many times, and 4 gives its
        // percentage of the total. Fractions are dropped: 25 of 200 is 12.5 and comes out as 12.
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
    // Both are read in unit 0, so no rounding can hide that one exceeds the other.
    EXPECT_LE(CSystemInfo::GetMemory(5, 0), CSystemInfo::GetMemory(4, 0));
    const double percent = CSystemInfo::GetMemory(1, 4);
    EXPECT_GE(percent, 0.0);
    EXPECT_LE(percent, 100.0);
    // -1 is the answer for a speed that could not be found; CpuNameOf writes the same value as
    // "unknown MHz".
    const int mhz = CSystemInfo::GetCpuSpeed();
    EXPECT_TRUE(mhz == -1 || mhz > 0) << mhz;
}

TEST(SystemInfo, WindowsNamesByVersion)
{
    using V = CSystemInfo::TOsVersion;
    struct Case
    {
        V version;
        // The name when the build number is asked for. The Windows 95 and 98 rows show their
        // letter instead of a build, and the service pack of the XP row does not appear in the
        // name.
        const char* withBuild;
        // The name when it is not asked for. The rows of major version 6 keep the build all the
        // same, while those of 5 and 10 drop it.
        const char* without;
    } cases[] = {
        {{VER_PLATFORM_WIN32s, 3, 10, 0, ""}, "Windows 3.1", "Windows 3.1"},
        {{VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, "B"}, "Windows 95 B", "Windows 95 B"},
        {{VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, "A"}, "Windows 98 A", "Windows 98 A"},
        {{VER_PLATFORM_WIN32_NT, 5, 0, 2195, ""}, "Windows 2000 (Build 2195)", "Windows 2000"},
        {{VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 3"}, "Windows XP (Build 2600)", "Windows XP"},
        {{VER_PLATFORM_WIN32_NT, 5, 2, 3790, ""},
         "Windows Unknown Major:5 Minor:2 (Build 3790)",
         "Windows Unknown Major:5 Minor:2"},
        {{VER_PLATFORM_WIN32_NT, 6, 0, 6002, ""}, "Windows Vista (Build 6002)", "Windows Vista (Build 6002)"},
        {{VER_PLATFORM_WIN32_NT, 6, 1, 7601, ""},
         "Windows Vista Unknown Major:6 Minor:1 (Build 7601)",
         "Windows Vista Unknown Major:6 Minor:1 (Build 7601)"},
        {{VER_PLATFORM_WIN32_NT, 10, 0, 19045, ""}, "Windows NT 10.0 (Build 19045)", "Windows NT 10.0"},
    };
    for (const Case& c : cases) {
        // The byte 0xAE is the registered sign in Windows-1252, and it comes before every listed
        // name.
        EXPECT_EQ(CString("Microsoft\xAE ") + c.withBuild, CSystemInfo::OsNameOf(c.version, true));
        EXPECT_EQ(CString("Microsoft\xAE ") + c.without, CSystemInfo::OsNameOf(c.version, false));
    }
    EXPECT_EQ(CString(), CSystemInfo::OsNameOf(V{99, 1, 0, 0, ""}, true)) << "an unlisted platform";
    // this machine's own name follows the same rules
    EXPECT_EQ(0, CSystemInfo::GetOsName(true).Find("Microsoft\xAE Windows"));
}

TEST(SystemInfo, ProcessorNamesByTypeAndLevel)
{
    struct Case
    {
        unsigned long type;
        // For Alpha and PowerPC the level decides the name: type 21064 with level 21164 gives
        // "Alpha21164", and PowerPC level 9 gives "604+" while level 5 is unknown.
        unsigned architecture, level;
        // -1 adds "unknown MHz" to the name and -2 leaves the speed out.
        int mhz;
        const char* name;
    } cases[] = {
        {586, PROCESSOR_ARCHITECTURE_INTEL, 6, 2400, "Intel Pentium (II/Pro) 2400 MHz"},
        {486, PROCESSOR_ARCHITECTURE_INTEL, 4, -1, "Intel 486 unknown MHz"},
        {386, PROCESSOR_ARCHITECTURE_INTEL, 3, -2, "Intel 386"},
        {4000, PROCESSOR_ARCHITECTURE_MIPS, 4, -2, "MIPS R4000"},
        {21064, PROCESSOR_ARCHITECTURE_ALPHA, 21164, -2, "Alpha21164"},
        {0, PROCESSOR_ARCHITECTURE_PPC, 9, -2, "Unknown PPC 604+"},
        {0, PROCESSOR_ARCHITECTURE_PPC, 5, -2, "Unknown"},
        {8664, PROCESSOR_ARCHITECTURE_AMD64, 6, 700, "Unknown 700 MHz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CString(c.name), CSystemInfo::CpuNameOf(c.type, c.architecture, c.level, c.mhz)) << c.name;
    EXPECT_FALSE(CSystemInfo::GetCpuName().IsEmpty());
}

TEST(SystemInfo, DrivesDiskSpaceAndUpTime)
{
    CStringArray drives;
    EXPECT_TRUE(CSystemInfo::GetDriveList(drives));
    bool hasC = false;
    for (int i = 0; i < drives.GetSize(); ++i)
        hasC = hasC || drives[i].CompareNoCase("C:\\") == 0;
    EXPECT_TRUE(hasC);

    // The second argument picks the whole size (0) or the free space (1). The third is a unit
    // numbered as in ConvertMemory, so 0 is bytes, 2 megabytes and 4 a percentage of the whole.
    const double size = CSystemInfo::GetDiskSpace("C:\\", 0, 0);
    const double free = CSystemInfo::GetDiskSpace("C:\\", 1, 0);
    EXPECT_GT(size, 0.0);
    EXPECT_LE(free, size);
    EXPECT_DOUBLE_EQ(100.0, CSystemInfo::GetDiskSpace("C:\\", 0, 4));
    const double percent = CSystemInfo::GetDiskSpace("C:\\", 1, 4);
    // other programs write to the disk meanwhile
    EXPECT_NEAR(free / size * 100, percent, 0.5);
    // Unlike ConvertMemory this keeps the fraction, so the tolerance can be far below one
    // megabyte.
    EXPECT_NEAR(size / 1024 / 1024, CSystemInfo::GetDiskSpace("C:\\", 0, 2), 1e-6);
    // -1 marks a path whose space cannot be read, which no real size can equal.
    EXPECT_EQ(-1.0, CSystemInfo::GetDiskSpace("Q:\\no\\such\\disk\\", 0, 0));

    // the system's counter answers under Wine as on Windows
    CTimeSpan upTime;
    CString error;
    long status = 0;
    ASSERT_TRUE(CSystemInfo::GetUpTime(upTime, &error, &status)) << error.GetString() << " " << status;
    EXPECT_GT(upTime.GetTotalSeconds(), 0);
    // by the localized names: the same figure, or (a name not found) the span untouched
    CTimeSpan localized(-5);
    EXPECT_TRUE(CSystemInfo::GetUpTimeLocalized(localized));
    // No real up time is negative, so -5 still standing means that no figure was found, although
    // the call returned true.
    if (localized.GetTotalSeconds() != -5) {
        // The two figures are read one after the other and the clock runs on between them, hence
        // the tolerance in seconds.
        EXPECT_NEAR(double(upTime.GetTotalSeconds()), double(localized.GetTotalSeconds()), 5.0);
    }
}
