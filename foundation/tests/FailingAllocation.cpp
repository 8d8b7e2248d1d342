/*
 * Replaces the program's global operator new and delete with versions built on malloc and free, so
 * that chosen allocations can be made to fail. The replaced forms of new go through Allocate,
 * which consults thread-local counters that the constructor arms and the destructor disarms. There
 * is one set of counters per thread, so a second object on the same thread overwrites the first
 * one's.
 */
#include "foundation/tests/FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {

// -1: no shortage on this thread.
thread_local long t_allowed = -1;
thread_local long t_failing = 0;
thread_local long t_failed = 0;

void* Allocate(std::size_t size, bool nothrow)
{
    // With allowed 1 and failing 2, one call passes, two fail, then t_failing is 0 and calls
    // succeed again.
    if (t_allowed == 0 && t_failing > 0) {
        --t_failing;
        ++t_failed;
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    if (t_allowed > 0)
        --t_allowed;
    // malloc(0) may return null, which would pass for a shortage.
    void* memory = std::malloc(size ? size : 1);
    if (!memory && !nothrow)
        throw std::bad_alloc();
    return memory;
}

} // namespace

CFailingAllocation::CFailingAllocation(long allowed, long failing)
{
    t_failed = 0;
    t_failing = failing;
    t_allowed = allowed;
}

CFailingAllocation::~CFailingAllocation()
{
    t_allowed = -1;
    t_failing = 0;
}

long CFailingAllocation::Failed() const
{
    return t_failed;
}

void* operator new(std::size_t size)
{
    return Allocate(size, false);
}
void* operator new[](std::size_t size)
{
    return Allocate(size, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, true);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
