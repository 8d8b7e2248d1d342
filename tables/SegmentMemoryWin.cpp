/*
 * Serves whole segments straight from VirtualAlloc, with the budget asked first so that a refusal
 * reserves nothing.
 */
#include "tables/SegmentMemory.h"

#include "tables/SegmentBudget.h"

#include <windows.h>

namespace MemDbsSegments {

bool CheckGeometry()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize == kPageSize && info.dwAllocationGranularity == kGranularity;
}

void* Reserve(std::size_t bytes)
{
    if (!TakeFromBudget()) {
        return nullptr;
    }
    // VirtualAlloc places every reservation on an allocation-granularity boundary.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void Lock(void* segment, std::size_t bytes)
{
    VirtualLock(segment, bytes);
}

void Release(void* segment, std::size_t)
{
    // MEM_RELEASE requires a size of 0 and the base address that Reserve returned; the whole
    // reservation goes at once.
    VirtualFree(segment, 0, MEM_RELEASE);
}

} // namespace MemDbsSegments
