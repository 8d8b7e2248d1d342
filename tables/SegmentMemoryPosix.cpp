#include "tables/SegmentMemory.h"

#include "tables/SegmentBudget.h"

#include <atomic>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace MemDbsSegments {

bool CheckGeometry()
{
    // mmap has no coarser granularity than the page; Reserve aligns by itself.
    return sysconf(_SC_PAGESIZE) == static_cast<long>(kPageSize);
}

namespace {

constexpr std::uintptr_t kAlignMask = MemDbsSegments::kGranularity - 1;

// Where the next segment is asked for: right behind the last one, which is
// mostly free, so one mmap call gives an aligned segment as VirtualAlloc does.
std::atomic<std::uintptr_t> g_hint{0};

void* MapAligned(std::size_t bytes)
{
    // Map one granule more than asked and trim both ends to the aligned part.
    const std::size_t total = bytes + MemDbsSegments::kGranularity;
    void* raw = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kAlignMask) & ~kAlignMask;
    if (aligned > start) {
        munmap(raw, aligned - start);
    }
    const std::uintptr_t end = aligned + bytes;
    if (start + total > end) {
        munmap(reinterpret_cast<void*>(end), start + total - end);
    }
    return reinterpret_cast<void*>(aligned);
}

} // namespace

void* Reserve(std::size_t bytes)
{
    if (!TakeFromBudget()) {
        return nullptr;
    }
    void* segment = nullptr;
    if (const std::uintptr_t hint = g_hint.load(); hint != 0) {
        void* raw = mmap(reinterpret_cast<void*>(hint), bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw != MAP_FAILED && (reinterpret_cast<std::uintptr_t>(raw) & kAlignMask) == 0) {
            segment = raw;
        } else if (raw != MAP_FAILED) {
            munmap(raw, bytes);
        }
    }
    if (segment == nullptr) {
        segment = MapAligned(bytes);
        if (segment == nullptr) {
            return nullptr;
        }
    }
    g_hint.store((reinterpret_cast<std::uintptr_t>(segment) + bytes + kAlignMask) & ~kAlignMask);
    return segment;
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
