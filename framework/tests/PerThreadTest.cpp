// Objects kept per thread: each thread has its own, and it goes with its
// thread. Many short threads holding maps leave every heap whole (a C++
// thread_local of the same kind corrupted the heap at thread end here).
#include "framework/PerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>
#include <windows.h>

namespace {

std::atomic<int> g_made{0}, g_gone{0};

struct TCounted
{
    TCounted() { ++g_made; }
    ~TCounted() { ++g_gone; }
    std::unordered_map<void*, std::unique_ptr<int>> entries;
};

bool EveryHeapIsWhole()
{
    std::vector<HANDLE> heaps(::GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    for (HANDLE heap : heaps)
        if (!::HeapValidate(heap, 0, nullptr))
            return false;
    return true;
}

TEST(PerThread, EachThreadHasItsOwnAndItGoesWithItsThread)
{
    const int made = g_made, gone = g_gone;
    TCounted* mine = &framework::PerThread<TCounted>();
    EXPECT_EQ(mine, &framework::PerThread<TCounted>()) << "the same object on a second call";
    TCounted* theirs = nullptr;
    std::thread([&] { theirs = &framework::PerThread<TCounted>(); }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(made + 2, g_made.load());
    EXPECT_EQ(gone + 1, g_gone.load()) << "the other thread's object went when it ended";
}

TEST(PerThread, ManyShortThreadsWithMapsLeaveTheHeapsWhole)
{
    const int gone = g_gone;
    for (int round = 0; round < 100; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] {
                auto& entries = framework::PerThread<TCounted>().entries;
                for (intptr_t i = 1; i <= 50; ++i)
                    entries[reinterpret_cast<void*>(i)] = std::make_unique<int>(int(i));
                entries.clear();
                // what the next thread allocates would land on a corrupted block
                std::vector<std::unique_ptr<char[]>> churn;
                for (int i = 0; i < 64; ++i)
                    churn.emplace_back(new char[size_t(32 + i)]);
            });
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ(gone + 400, g_gone.load());
    EXPECT_TRUE(EveryHeapIsWhole());
}

} // namespace
