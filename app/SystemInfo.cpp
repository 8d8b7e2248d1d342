/*
 * Reads machine facts from the registry, the memory, disk and version calls and the performance
 * counters. Getters that need a longer rule keep it in a function without system calls: GetMemory
 * hands its figures to ConvertMemory, GetOsName to OsNameOf, GetCpuName to CpuNameOf. Nothing is
 * kept between calls. A failed read shows in different ways: -1, 0, an empty text, an unchanged
 * list or span, or false from GetUpTime.
 */
#include "app/SystemInfo.h"

#include <windows.h>

#include <pdh.h>

#include <cstdio>
#include <cstring>

#include "framework/Handles.h"

namespace {
const char kProcessorKey[] = "Hardware\\Description\\System\\CentralProcessor\\0";
}

int CSystemInfo::GetCpuSpeed()
{
    CUniqueRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProcessorKey, 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
        return -1;
    DWORD mhz = 0, size = sizeof(mhz), type = 0;
    const bool ok = RegQueryValueExA(key.Get(), "~MHz", nullptr, &type, reinterpret_cast<BYTE*>(&mhz),
                                     &size) == ERROR_SUCCESS &&
                    size == sizeof(mhz);
    return ok ? static_cast<int>(mhz) : -1;
}

double CSystemInfo::ConvertMemory(uint64_t value, uint64_t total, int unit)
{
    // Units 1 to 3 divide integers, so fractions are dropped: 1,610,612,736 bytes are 1 GB here,
    // not 1.5.
    switch (unit) {
    case 1:
        return static_cast<double>(value / 1024);
    case 2:
        return static_cast<double>(value / (1024ull * 1024));
    case 3:
        return static_cast<double>(value / (1024ull * 1024 * 1024));
    case 4:
        // Both figures lose their low 32 bits when either needs more than 32, which keeps value *
        // 100 within 64 bits. The percent then counts whole 4 GB blocks: 8 GB of 16 GB become 2 of
        // 4, giving 50.
        if (value > 0xFFFFFFFFull || total > 0xFFFFFFFFull) {
            value >>= 32;
            total >>= 32;
        }
        return total == 0 ? static_cast<double>(value) : static_cast<double>(value * 100 / total);
    default:
        return static_cast<double>(value);
    }
}

double CSystemInfo::GetMemory(int kind, int unit)
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    uint64_t value = 0, total = 0;
    switch (kind) {
    case 0:
    case 1:
        total = status.ullTotalPhys;
        value = kind == 0 ? total : status.ullAvailPhys;
        break;
    case 2:
    case 3:
        total = status.ullTotalPageFile;
        value = kind == 2 ? total : status.ullAvailPageFile;
        break;
    // Kind 4 gives the total, and any other number that gets here, not just 5, the available
    // figure. Both describe the calling process's own address space, not the machine.
    default:
        total = status.ullTotalVirtual;
        value = kind == 4 ? total : status.ullAvailVirtual;
        break;
    }
    return ConvertMemory(value, total, unit);
}

CString CSystemInfo::OsNameOf(const TOsVersion& v, bool withBuild)
{
    CString name;
    switch (v.platform) {
    case VER_PLATFORM_WIN32s:
        name = "Windows 3.1";
        break;
    case VER_PLATFORM_WIN32_WINDOWS:
        name = (v.minor == 0 ? "Windows 95 " : "Windows 98 ") + v.servicePack;
        break;
    case VER_PLATFORM_WIN32_NT:
        if (v.major == 5 && (v.minor == 0 || v.minor == 1)) {
            name = v.minor == 0 ? "Windows 2000" : "Windows XP";
            if (withBuild)
                name.AppendFormat(" (Build %lu)", v.build);
        } else if (v.major == 5) {
            name.Format("Windows Unknown Major:%lu Minor:%lu", v.major, v.minor);
            if (withBuild)
                name.AppendFormat(" (Build %lu)", v.build);
        } else if (v.major == 6) {
            // version 6 names carry the build either way
            if (v.minor == 0)
                name.Format("Windows Vista (Build %lu)", v.build);
            else
                name.Format("Windows Vista Unknown Major:%lu Minor:%lu (Build %lu)", v.major, v.minor,
                            v.build);
        } else {
            name.Format("Windows NT %lu.%lu", v.major, v.minor);
            if (withBuild)
                name.AppendFormat(" (Build %lu)", v.build);
        }
        break;
    default:
        return CString();
    }
    return "Microsoft\xAE " + name;
}

CString CSystemInfo::GetOsName(bool withBuild)
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&info))
        return CString();
#pragma GCC diagnostic pop
    TOsVersion version;
    version.platform = info.dwPlatformId;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    // 9x keeps its version in the build number's high word
    version.build =
        info.dwPlatformId == VER_PLATFORM_WIN32_NT ? info.dwBuildNumber : LOWORD(info.dwBuildNumber);
    version.servicePack = info.szCSDVersion;
    return OsNameOf(version, withBuild);
}

// The type picks the base name, architecture and level a suffix, and the clock comes last: 586,
// Intel, level 6 and 2400 give "Intel Pentium (II/Pro) 2400 MHz". A type outside the table, such
// as 8664 for 64-bit x86, starts with "Unknown".
CString CSystemInfo::CpuNameOf(unsigned long type, unsigned architecture, unsigned level, int mhz)
{
    CString name = type == 386     ? "Intel 386"
                   : type == 486   ? "Intel 486"
                   : type == 586   ? "Intel Pentium"
                   : type == 4000  ? "MIPS"
                   : type == 21064 ? "Alpha"
                                   : "Unknown";
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        if (level == 6)
            name += " (II/Pro)";
        break;
    case PROCESSOR_ARCHITECTURE_MIPS:
        if (level == 4)
            name += " R4000";
        break;
    case PROCESSOR_ARCHITECTURE_ALPHA:
        name.AppendFormat("%u", level);
        break;
    case PROCESSOR_ARCHITECTURE_PPC: {
        static const struct
        {
            unsigned level;
            const char* text;
        } kPowerPc[] = {{1, " PPC 601"},  {3, " PPC 603"},  {4, " PPC 604"},
                        {6, " PPC 603+"}, {9, " PPC 604+"}, {20, " PPC 620"}};
        for (const auto& entry : kPowerPc)
            if (entry.level == level)
                name += entry.text;
        break;
    }
    default:
        break;
    }
    // -2 matches neither test, so the name then ends without a word about the clock.
    if (mhz >= 0)
        name.AppendFormat(" %d MHz", mhz);
    else if (mhz == -1)
        name += " unknown MHz";
    return name;
}

CString CSystemInfo::GetCpuName()
{
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    // Opening the key here tells two failures apart: GetCpuSpeed gives -1 for a missing key as
    // well as for a missing clock, while -2 stays when the key does not open.
    int mhz = -2;
    CUniqueRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProcessorKey, 0, KEY_READ, key.Put()) == ERROR_SUCCESS) {
        key.Reset();
        mhz = GetCpuSpeed();
    }
    return CpuNameOf(info.dwProcessorType, info.wProcessorArchitecture, info.wProcessorLevel, mhz);
}

bool CSystemInfo::GetDriveList(CStringArray& drives)
{
    char roots[1024] = {};
    // The last byte is held back and stays zero, so the walk below finds the empty string that
    // ends the list. A list that does not fit comes back as its needed length, and drives stays
    // unchanged.
    const DWORD length = GetLogicalDriveStringsA(sizeof(roots) - 1, roots);
    if (length == 0 || length >= sizeof(roots))
        return true;
    for (const char* root = roots; *root; root += std::strlen(root) + 1)
        drives.Add(root);
    return true;
}

double CSystemInfo::GetDiskSpace(const CString& path, int kind, int unit)
{
    ULARGE_INTEGER available{}, size{}, free{};
    if (!GetDiskFreeSpaceExA(path, &available, &size, &free))
        return -1;
    // The free space is the whole disk's, not the share a quota leaves this user, which is in
    // available. Working in double keeps fractions: 1,610,612,736 bytes in unit 3 are 1.5.
    const double value = static_cast<double>(kind == 0 ? size.QuadPart : free.QuadPart);
    const double total = static_cast<double>(size.QuadPart);
    switch (unit) {
    case 1:
        return value / 1024;
    case 2:
        return value / (1024.0 * 1024);
    case 3:
        return value / (1024.0 * 1024 * 1024);
    case 4:
        return total == 0 ? value : value / total * 100;
    default:
        return value;
    }
}

namespace {
// One collection of one counter; the failing step's text and status on failure.
bool ReadUpTimeCounter(const char* path, CTimeSpan& upTime, CString* error, long* status)
{
    // The steps form a chain that stops at the first failure, and failed names that step. upTime
    // is written when all of them succeed; error and status are touched on failure alone.
    PDH_HQUERY query = nullptr;
    PDH_STATUS result = PdhOpenQueryA(nullptr, 0, &query);
    const char* failed = nullptr;
    if (result != ERROR_SUCCESS) {
        failed = "Error opening query";
    } else {
        PDH_HCOUNTER counter = nullptr;
        PDH_FMT_COUNTERVALUE value{};
        if ((result = PdhAddCounterA(query, path, 0, &counter)) != ERROR_SUCCESS)
            failed = "Error adding counter";
        else if ((result = PdhCollectQueryData(query)) != ERROR_SUCCESS)
            failed = "Error collecting data";
        else if ((result = PdhGetFormattedCounterValue(counter, PDH_FMT_LARGE, nullptr, &value)) !=
                 ERROR_SUCCESS)
            failed = "Error getting formatted counter value";
        else
            upTime = CTimeSpan(static_cast<std::int64_t>(value.largeValue));
        PdhCloseQuery(query);
    }
    if (!failed)
        return true;
    if (error)
        *error += failed;
    if (status)
        *status = static_cast<long>(result);
    return false;
}
} // namespace

bool CSystemInfo::GetUpTime(CTimeSpan& upTime, CString* error, long* status)
{
    char path[1024];
    // These are the English names. PDH expects them in the system's language, so on a Windows in
    // another language this path may not be found; GetUpTimeLocalized covers that case.
    std::snprintf(path, sizeof(path), "\\%s\\%s", "System", "System Up Time");
    return ReadUpTimeCounter(path, upTime, error, status);
}

bool CSystemInfo::GetUpTimeLocalized(CTimeSpan& upTime)
{
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD computerLength = sizeof(computer);
    GetComputerNameA(computer, &computerLength);
    char object[256] = {}, counter[256] = {};
    DWORD objectLength = sizeof(object), counterLength = sizeof(counter);
    // The names are looked up by number in the system's language. A failed look-up returns true,
    // as a failed read below does, so an unchanged span is the sign of failure.
    if (PdhLookupPerfNameByIndexA(nullptr, 2, object, &objectLength) != ERROR_SUCCESS ||
        PdhLookupPerfNameByIndexA(nullptr, 674, counter, &counterLength) != ERROR_SUCCESS)
        return true;
    char path[1024];
    std::snprintf(path, sizeof(path), "\\\\%s\\%s\\%s", computer, object, counter);
    CTimeSpan read = upTime;
    if (ReadUpTimeCounter(path, read, nullptr, nullptr))
        upTime = read;
    return true;
}
