// Counts the live heap objects of exactly the size of a signalling message, by
// replacing the program's operator new and delete: each block carries its size
// in front of it. Only this test program does this.
#include "kernel/tests/NotifyWindow.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Atomic because the whole program allocates through here, from any thread. It is
// constant-initialised, so allocations made by static constructors before main already count
// correctly.
std::atomic<long> g_liveMessages{0};
// A multiple of the strictest fundamental alignment, so the address after the header is as well
// aligned as malloc's own. With an alignment of 16 and an 8-byte size_t the header takes 16 bytes.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t)
                                                                      : sizeof(size_t);

void* Allocate(size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr)
        return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    // The test is by size alone, so an unrelated block of the same size counts too; a difference
    // between two readings says more than one reading.
    if (size == sizeof(CVoipSignalingMessageV2))
        ++g_liveMessages;
    return block + kHeader;
}

void Free(void* pointer)
{
    if (pointer == nullptr)
        return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    // The stored size decides, not the argument of a sized delete, so each decrement matches the
    // increment made at allocation.
    if (*reinterpret_cast<size_t*>(block) == sizeof(CVoipSignalingMessageV2))
        --g_liveMessages;
    std::free(block);
}

} // namespace

void* operator new(size_t size)
{
    if (void* pointer = Allocate(size))
        return pointer;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void operator delete(void* pointer) noexcept
{
    Free(pointer);
}
void operator delete[](void* pointer) noexcept
{
    Free(pointer);
}
void operator delete(void* pointer, size_t) noexcept
{
    Free(pointer);
}
void operator delete[](void* pointer, size_t) noexcept
{
    Free(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    Free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    Free(pointer);
}

long kernel_test::LiveHeapMessages()
{
    return g_liveMessages.load();
}
