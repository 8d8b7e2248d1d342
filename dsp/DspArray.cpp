/*
 * Hands out raw aligned memory, counting each request first, so one made to fail counts too.
 */
#include "dsp/DspArray.h"

#include <atomic>

namespace {
constexpr std::size_t kAlignment = 64; // a cache line; enough for any vector unit here
std::atomic<int> g_failAfter{-1};
std::atomic<long> g_allocations{0};
} // namespace

long DspAllocationCount()
{
    return g_allocations.load();
}

void DspFailAllocation(int skip)
{
    g_failAfter = skip;
}

namespace dsp_detail {

void* AlignedAlloc(std::size_t bytes)
{
    ++g_allocations;
    int left = g_failAfter.load();
    // A failed exchange reloads left, so concurrent callers take distinct counts: from 1, one call
    // passes, the next moves 0 to -1 and fails.
    while (left >= 0) {
        if (g_failAfter.compare_exchange_weak(left, left - 1)) {
            if (left == 0) {
                return nullptr;
            }
            break;
        }
    }
    return ::operator new (bytes, std::align_val_t{kAlignment}, std::nothrow);
}

// The alignment must match the one given to operator new.
void AlignedFree(void* p)
{
    ::operator delete (p, std::align_val_t{kAlignment});
}

} // namespace dsp_detail
