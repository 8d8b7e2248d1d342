#pragma once
// CSystemInfo: facts about the machine: the processor clock (calls choose
// codecs by it) and memory figures (problem reports), and the Windows
// version, processor name, drives, disk space and up-time.
// Windows only; class-level operations, never instantiated; any thread.
#include "framework/StringArray.h"
#include "framework/String.h"
#include "framework/Time.h"

#include <cstdint>

class CSystemInfo
{
public:
    virtual ~CSystemInfo() = default;

    // MHz, or -1 when the system does not say.
    static int GetCpuSpeed();
    // kind: 0 total physical, 1 available physical, 2 total page file,
    // 3 available page file, 4 total virtual, 5 available virtual.
    // unit: 0 bytes, 1 KB, 2 MB, 3 GB (whole numbers), 4 whole percent of its total.
    static double GetMemory(int kind, int unit);
    // The unit conversion of GetMemory.
    static double ConvertMemory(uint64_t value, uint64_t total, int unit);

    // "Microsoft\xAE Windows ..." with or without the build number; empty
    // when the version cannot be read.
    static CString GetOsName(bool withBuild);
    // The processor's type and level, then its clock when the processor key opens.
    static CString GetCpuName();
    // The root of every logical drive ("C:\\"); always true.
    static bool GetDriveList(CStringArray& drives);
    // kind 0 the disk's size, 1 its free space; the units of GetMemory (4:
    // percent of the size, not rounded); -1 when the disk cannot be queried.
    static double GetDiskSpace(const CString& path, int kind, int unit);
    // The system's up-time from the performance counter "\System\System Up
    // Time"; on failure the failing step is appended to *error and its status
    // given in *status.
    static bool GetUpTime(CTimeSpan& upTime, CString* error = nullptr, long* status = nullptr);
    // The same counter by the localized names of its object and counter; the
    // span stays as it was when a step fails.
    static bool GetUpTimeLocalized(CTimeSpan& upTime);

    // The naming rules on their own, for the tables of the tests.
    struct TOsVersion
    {
        unsigned long platform = 0; // VER_PLATFORM_WIN32s, _WINDOWS, _NT
        unsigned long major = 0, minor = 0, build = 0;
        CString servicePack;
    };
    static CString OsNameOf(const TOsVersion& version, bool withBuild);
    // mhz: the clock, -1 when the processor key opens but has no clock, -2
    // when the key does not open.
    static CString CpuNameOf(unsigned long processorType, unsigned architecture, unsigned level, int mhz);
};
