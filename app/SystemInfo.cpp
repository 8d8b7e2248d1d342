#include "app/SystemInfo.h"

#include <windows.h>

int CSystemInfo::GetCpuSpeed()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Hardware\\Description\\System\\CentralProcessor\\0", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return -1;
    DWORD mhz = 0, size = sizeof(mhz), type = 0;
    const bool ok = RegQueryValueExA(key, "~MHz", nullptr, &type, reinterpret_cast<BYTE*>(&mhz), &size) ==
                        ERROR_SUCCESS &&
                    size == sizeof(mhz);
    RegCloseKey(key);
    return ok ? static_cast<int>(mhz) : -1;
}

double CSystemInfo::ConvertMemory(uint64_t value, uint64_t total, int unit)
{
    switch (unit) {
    case 1:
        return static_cast<double>(value / 1024);
    case 2:
        return static_cast<double>(value / (1024ull * 1024));
    case 3:
        return static_cast<double>(value / (1024ull * 1024 * 1024));
    case 4:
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
    default:
        total = status.ullTotalVirtual;
        value = kind == 4 ? total : status.ullAvailVirtual;
        break;
    }
    return ConvertMemory(value, total, unit);
}
