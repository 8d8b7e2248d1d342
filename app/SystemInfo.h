#pragma once
// CSystemInfo: facts about the machine that the program uses: the processor
// clock (calls choose codecs by it) and memory figures (problem reports).
// Windows only; class-level operations, never instantiated.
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
};
