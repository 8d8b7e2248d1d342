#pragma once
// Memory shortage on demand: while an object lives, the calling thread's
// allocations through operator new succeed `allowed` more times, then the next
// `failing` ones fail (std::bad_alloc, or null from the nothrow forms), then
// they succeed again. The test program's global operator new is replaced for
// this; other threads are never affected.
class CFailingAllocation
{
public:
    explicit CFailingAllocation(long allowed = 0, long failing = 1);
    CFailingAllocation(const CFailingAllocation&) = delete;
    CFailingAllocation& operator=(const CFailingAllocation&) = delete;
    ~CFailingAllocation();

    // Allocations refused so far.
    long Failed() const;
};
