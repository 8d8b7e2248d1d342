/*
 * Puts CUniqueResource and the owner types for system handles through moves, resets and scope
 * exit, and checks that a held value is released once, by its last owner. The evidence is of two
 * kinds: traits that count calls to Free, and queries that ask the system whether a raw handle
 * still works. The counters are static and outlive a test, so a test that reads one clears it
 * before it makes an owner.
 */
#include "framework/Handles.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <algorithm>
#include <iterator>

namespace {

// A resource kind whose releases are counted, to show each value goes once.
struct CountedTraits
{
    using Value = int;
    // Indexed by the value itself, so tests can use 1 to 7 only; 0 is the empty value.
    static inline int released[8] = {};
    static Value Empty() { return 0; }
    static bool IsEmpty(Value v) { return v == 0; }
    static void Free(Value v) { ++released[v]; }
};
using CCounted = CUniqueResource<CountedTraits>;

bool HandleIsOpen(HANDLE h)
{
    // The answer concerns the handle's number, so it holds only while no newly opened handle has
    // been given the same one.
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != FALSE;
}

TEST(UniqueResource, MovedOwnerReleasesExactlyOnce)
{
    std::fill(std::begin(CountedTraits::released), std::end(CountedTraits::released), 0);
    {
        CCounted a(1);
        CCounted b(std::move(a));
        CCounted c;
        c = std::move(b);
        c = std::move(c); // self-move keeps the value
        EXPECT_FALSE(a);
        EXPECT_FALSE(b);
        EXPECT_EQ(c.Get(), 1);
        EXPECT_EQ(CountedTraits::released[1], 0);
    }
    EXPECT_EQ(CountedTraits::released[1], 1);
}

TEST(UniqueResource, ResetPutAndReleaseHandOverOwnership)
{
    std::fill(std::begin(CountedTraits::released), std::end(CountedTraits::released), 0);
    CCounted a(2);
    a.Reset(3); // 2 released now
    EXPECT_EQ(CountedTraits::released[2], 1);
    *a.Put() = 4; // 3 released before the out-parameter is written
    EXPECT_EQ(CountedTraits::released[3], 1);
    CCounted d(5);
    d = std::move(a); // the old value of the target goes
    EXPECT_EQ(CountedTraits::released[5], 1);
    // Release gives up the 4 without freeing it, so the Reset below finds nothing to free and its
    // count stays 0.
    EXPECT_EQ(d.Release(), 4);
    EXPECT_FALSE(d);
    d.Reset();
    EXPECT_EQ(CountedTraits::released[4], 0);
}

TEST(UniqueResource, KernelHandleClosedOnceAfterMoves)
{
    HANDLE raw = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    {
        CUniqueHandle a(raw);
        CUniqueHandle b(std::move(a));
        CUniqueHandle c(std::move(b));
        EXPECT_TRUE(HandleIsOpen(raw));
        EXPECT_FALSE(a);
        EXPECT_TRUE(c);
    }
    EXPECT_FALSE(HandleIsOpen(raw));
}

// An HINTERNET is not a kernel handle, so GetHandleInformation cannot judge it; WinInet is asked
// for its type instead.
bool InternetHandleIsOpen(HINTERNET h)
{
    DWORD type = 0;
    DWORD length = sizeof type;
    return InternetQueryOptionA(h, INTERNET_OPTION_HANDLE_TYPE, &type, &length) != FALSE;
}

// The internet handle's own release, counted on its way through.
struct CountedInternetTraits : InternetHandleTraits
{
    static inline int closes = 0;
    // Hides the base Free rather than overriding it: the owner takes this type as its template
    // argument, so the call is bound here at compile time.
    static void Free(Value v)
    {
        ++closes;
        InternetHandleTraits::Free(v);
    }
};

TEST(UniqueResource, InternetHandleClosedOnceAfterMoves)
{
    CountedInternetTraits::closes = 0;
    HINTERNET raw = InternetOpenA("handles test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(raw, nullptr);
    {
        CUniqueResource<CountedInternetTraits> a(raw);
        CUniqueResource<CountedInternetTraits> b(std::move(a));
        CUniqueResource<CountedInternetTraits> c;
        c = std::move(b);
        EXPECT_FALSE(a);
        EXPECT_FALSE(b);
        EXPECT_EQ(c.Get(), raw);
        EXPECT_TRUE(InternetHandleIsOpen(raw));
        EXPECT_EQ(CountedInternetTraits::closes, 0);
    }
    EXPECT_EQ(CountedInternetTraits::closes, 1);
    EXPECT_FALSE(InternetHandleIsOpen(raw));

    HINTERNET session = InternetOpenA("handles test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    {
        CUniqueInternetHandle owner(session);
        EXPECT_TRUE(owner);
    }
    EXPECT_FALSE(InternetHandleIsOpen(session));
    EXPECT_FALSE(CUniqueInternetHandle(nullptr));
}

TEST(UniqueResource, FailureValuesAreEmpty)
{
    // INVALID_HANDLE_VALUE is not null, so a plain null test would take this failure for an open
    // handle.
    CUniqueHandle invalid(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(invalid);
    CUniqueFindHandle find(FindFirstFileA("Z:\\no\\such\\folder\\*", nullptr));
    EXPECT_FALSE(find);
    CUniqueSocket socket;
    EXPECT_FALSE(socket);
    CUniqueModule module(LoadLibraryA("kernel32.dll"));
    EXPECT_TRUE(module);
}

} // namespace
