/*
 * Keeps an atomic allowance of segments that SetBudget sets and TakeFromBudget spends one at a
 * time.
 */
#include "tables/SegmentMemory.h"

#include "tables/SegmentBudget.h"

#include <atomic>

namespace {
std::atomic<long long> g_budget{-1};
}

namespace MemDbsSegments {

void SetBudget(long long segments)
{
    g_budget.store(segments);
}

bool TakeFromBudget()
{
    long long left = g_budget.load();
    while (left >= 0) {
        if (left == 0) {
            return false;
        }
        // A failed exchange reloads left, so the loop tests for zero again before the next try.
        if (g_budget.compare_exchange_weak(left, left - 1)) {
            return true;
        }
    }
    return true;
}

} // namespace MemDbsSegments
