#include "tables/SegmentMemory.h"

#include "tables/SegmentBudget.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace MemDbsSegments {

bool CheckGeometry()
{
    // mmap has no coarser granularity than the page; Reserve aligns by itself.
    return sysconf(_SC_PAGESIZE) == static_cast<long>(kPageSize);
}

void* Reserve(std::size_t bytes)
{
    if (!TakeFromBudget()) {
        return nullptr;
    }
    // Map one granule more than asked and trim both ends to the aligned part.
    const std::size_t total = bytes + kGranularity;
    void* raw = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kGranularity - 1) & ~(std::uintptr_t{kGranularity} - 1);
    if (aligned > start) {
        munmap(raw, aligned - start);
    }
    const std::uintptr_t end = aligned + bytes;
    if (start + total > end) {
        munmap(reinterpret_cast<void*>(end), start + total - end);
    }
    return reinterpret_cast<void*>(aligned);
}

void Lock(void* segment, std::size_t bytes)
{
    mlock(segment, bytes);
}

void Release(void* segment, std::size_t bytes)
{
    munmap(segment, bytes);
}

} // namespace MemDbsSegments
