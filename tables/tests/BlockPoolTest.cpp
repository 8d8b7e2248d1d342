#include "tables/MemDbsBlockPool.h"
#include "tables/SegmentMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr std::uintptr_t kSegmentMask = ~std::uintptr_t{0xFFFF};

std::uintptr_t SegmentOf(const void* block)
{
    return reinterpret_cast<std::uintptr_t>(block) & kSegmentMask;
}

struct BudgetGuard
{
    ~BudgetGuard() { MemDbsSegments::SetBudget(-1); }
};

TEST(BlockPool, GeometryFollowsBlockSize)
{
    struct Case
    {
        std::uint32_t asked;
        bool round;
        std::uint32_t block;
        std::uint64_t perSegment;
        std::uint32_t segment;
    };
    // Header: four pointers and a 16-bit count, padded so blocks start aligned.
    const Case cases[] = {
        {1, false, 8, 8186, 65536},      // raised to a pointer
        {20, false, 20, 3274, 65536},    //
        {21, true, 24, 2728, 65536},     // rounded to 8
        {4160, true, 4160, 15, 65536},   // UDP buffers
        {8272, true, 8272, 7, 61440},    // TCP buffers: the segment is cut to whole pages
        {32744, false, 32744, 2, 65536}, // the last size with two blocks
        {32745, false, 32745, 1, 36864}, // one block: header plus block, in pages
        {65519, false, 65519, 1, 69632}, // beyond one granule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        CMemDbsBlockPool pool;
        ASSERT_TRUE(pool.Init(c.asked, false, c.round));
        EXPECT_EQ(pool.GetHeaderSize(), 48u);
        EXPECT_EQ(pool.GetBlockSize(), c.block);
        EXPECT_EQ(pool.GetBlocksPerSegment(), c.perSegment);
        EXPECT_EQ(pool.GetSegmentSize(), c.segment);
        // The first block of a big one still starts in the segment's first granule.
        void* block = pool.Alloc();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % CMemDbsBlockPool::kBlockAlign, 0u);
        std::memset(block, 0xA5, c.block);
        EXPECT_EQ(pool.Free(block), 0u);
    }
}

TEST(BlockPool, StatsAfterAllocationsFromEmpty)
{
    CMemDbsBlockPool pool;
    ASSERT_TRUE(pool.Init(40, false, false));
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i) {
        blocks.push_back(pool.Alloc());
    }
    CMemDbsBlockPool::TStats stats;
    pool.GetStats(stats);
    EXPECT_EQ(stats.nReserved, pool.GetSegmentSize());
    EXPECT_EQ(stats.nUnused, (pool.GetBlocksPerSegment() - 10) * 40);
    EXPECT_EQ(stats.nFree, 0u);
    EXPECT_EQ(stats.nUsed, 400u);

    // LIFO within the run at the front of the free list.
    pool.Free(blocks[3]);
    pool.Free(blocks[7]);
    EXPECT_EQ(pool.Alloc(), blocks[7]);
    EXPECT_EQ(pool.Alloc(), blocks[3]);

    // The last block back releases the segment, though it is still being carved.
    for (void* block : blocks) {
        pool.Free(block);
    }
    pool.GetStats(stats);
    EXPECT_EQ(stats.nReserved, 0u);
    EXPECT_EQ(stats.nUnused, 0u);
    EXPECT_EQ(stats.nFree, 0u);
    EXPECT_EQ(stats.nUsed, 0u);
    void* again = pool.Alloc();
    ASSERT_NE(again, nullptr);
    pool.GetStats(stats);
    EXPECT_EQ(stats.nReserved, pool.GetSegmentSize());
    pool.Free(again);
}

TEST(BlockPool, FreeAllReleasesBlocksStillInUse)
{
    CMemDbsBlockPool pool;
    ASSERT_TRUE(pool.Init(1000, true, true));
    for (int i = 0; i < 200; ++i) { // several segments
        ASSERT_NE(pool.Alloc(), nullptr);
    }
    pool.FreeAll();
    CMemDbsBlockPool::TStats stats;
    pool.GetStats(stats);
    EXPECT_EQ(stats.nReserved, 0u);
    EXPECT_EQ(stats.nUsed, 0u);
    EXPECT_EQ(stats.nFree, 0u);
    EXPECT_EQ(stats.nUnused, 0u);
    void* block = pool.Alloc();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(pool.Free(block), 0u);
}

TEST(BlockPool, RefusedSegmentLeavesPoolAsItWas)
{
    BudgetGuard guard;
    CMemDbsBlockPool unset; // never set up: no blocks, no crash
    EXPECT_EQ(unset.Alloc(), nullptr);
    CMemDbsBlockPool pool;
    ASSERT_TRUE(pool.Init(30000, false, false)); // two blocks per segment
    MemDbsSegments::SetBudget(1);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    CMemDbsBlockPool::TStats before;
    pool.GetStats(before);
    EXPECT_EQ(pool.Alloc(), nullptr);
    CMemDbsBlockPool::TStats after;
    pool.GetStats(after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // A returned block is still handed out without a new segment.
    pool.Free(a);
    EXPECT_EQ(pool.Alloc(), a);
    pool.Free(a);
    pool.Free(b);
}

// Emptied segments kept as spares come back before any new one is taken, and
// FreeAll or a lower limit gives them back.
TEST(BlockPool, SpareSegmentsAreReusedAndReleased)
{
    BudgetGuard guard;
    CMemDbsBlockPool pool;
    ASSERT_TRUE(pool.Init(30000, false, false)); // two blocks per segment
    pool.SetSpareSegments(2);
    std::vector<void*> blocks;
    std::set<std::uintptr_t> segments;
    for (int i = 0; i < 6; ++i) {
        blocks.push_back(pool.Alloc());
        ASSERT_NE(blocks.back(), nullptr);
        segments.insert(SegmentOf(blocks.back()));
    }
    for (void* block : blocks) {
        pool.Free(block);
    }
    CMemDbsBlockPool::TStats stats;
    pool.GetStats(stats);
    EXPECT_EQ(pool.GetSpareCount(), 2u);
    EXPECT_EQ(stats.nReserved, 2 * pool.GetSegmentSize());
    EXPECT_EQ(stats.nUsed + stats.nFree + stats.nUnused, 0u);

    // The spares serve the next four blocks without the system.
    MemDbsSegments::SetBudget(0);
    blocks.clear();
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(pool.Alloc());
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_EQ(segments.count(SegmentOf(blocks.back())), 1u);
        std::memset(blocks.back(), 0x5A, pool.GetBlockSize());
    }
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.GetSpareCount(), 0u);
    MemDbsSegments::SetBudget(-1);
    pool.Free(blocks[0]);
    pool.Free(blocks[1]); // a whole segment: kept
    EXPECT_EQ(pool.GetSpareCount(), 1u);
    pool.SetSpareSegments(0);
    pool.GetStats(stats);
    EXPECT_EQ(pool.GetSpareCount(), 0u);
    EXPECT_EQ(stats.nReserved, pool.GetSegmentSize());
    pool.SetSpareSegments(4);
    pool.Free(blocks[2]);
    pool.Free(blocks[3]);
    EXPECT_EQ(pool.GetSpareCount(), 1u);
    pool.FreeAll();
    pool.GetStats(stats);
    EXPECT_EQ(pool.GetSpareCount(), 0u);
    EXPECT_EQ(stats.nReserved, 0u);
}

// Random allocations and frees checked against a shadow of the live blocks:
// no block is handed out twice or overlaps another, a block keeps what was
// written into it, and the pool holds exactly the segments that have live
// blocks.
TEST(BlockPool, RandomAgainstShadow)
{
    struct Case
    {
        std::uint32_t size;
        bool round;
        int steps;
        std::uint32_t spares;
    };
    const Case cases[] = {{8, false, 60000, 0},    {40, false, 60000, 0},  {4160, true, 8000, 0},
                          {40000, false, 2000, 0}, {4096, false, 8000, 3}, {40000, false, 2000, 2}};
    for (const Case& c : cases) {
        const unsigned seed = 1000 + c.size;
        SCOPED_TRACE(testing::Message() << "size " << c.size << " seed " << seed << " spares " << c.spares);
        std::mt19937 rng(seed);
        CMemDbsBlockPool pool;
        ASSERT_TRUE(pool.Init(c.size, false, c.round));
        pool.SetSpareSegments(c.spares);
        const std::uint32_t size = pool.GetBlockSize();
        std::map<std::uintptr_t, std::uint32_t> live; // address -> stamp
        std::vector<std::uintptr_t> order;
        std::uint32_t stamp = 0;
        for (int step = 0; step < c.steps; ++step) {
            // Phases of growth and shrinkage so segments empty out completely.
            const bool grow = ((step / 2000) % 2 == 0) ? rng() % 100 < 70 : rng() % 100 < 25;
            if (grow || live.empty()) {
                auto* block = static_cast<unsigned char*>(pool.Alloc());
                ASSERT_NE(block, nullptr);
                const auto address = reinterpret_cast<std::uintptr_t>(block);
                auto next = live.lower_bound(address);
                if (next != live.end()) {
                    ASSERT_GE(next->first, address + size) << "overlaps a live block";
                }
                if (next != live.begin()) {
                    ASSERT_LE(std::prev(next)->first + size, address) << "overlaps a live block";
                }
                ++stamp;
                std::memset(block, static_cast<int>(stamp & 0xFF), size);
                live[address] = stamp;
                order.push_back(address);
            } else {
                const std::size_t pick = rng() % order.size();
                const std::uintptr_t address = order[pick];
                order[pick] = order.back();
                order.pop_back();
                auto* block = reinterpret_cast<unsigned char*>(address);
                const auto expected = static_cast<unsigned char>(live[address] & 0xFF);
                for (std::uint32_t i = 0; i < size; ++i) {
                    ASSERT_EQ(block[i], expected) << "block changed while in use";
                }
                live.erase(address);
                ASSERT_EQ(pool.Free(block), live.size());
            }
            if (step % 97 == 0 || live.empty()) {
                std::set<std::uintptr_t> segments;
                for (const auto& entry : live) {
                    segments.insert(SegmentOf(reinterpret_cast<void*>(entry.first)));
                }
                CMemDbsBlockPool::TStats stats;
                pool.GetStats(stats);
                ASSERT_LE(pool.GetSpareCount(), c.spares);
                ASSERT_EQ(stats.nReserved, (segments.size() + pool.GetSpareCount()) * pool.GetSegmentSize());
                ASSERT_EQ(stats.nUsed, live.size() * size);
                ASSERT_EQ(std::uint64_t{stats.nUsed} + stats.nFree + stats.nUnused,
                          segments.size() * pool.GetBlocksPerSegment() * size);
            }
        }
        for (std::uintptr_t address : order) {
            pool.Free(reinterpret_cast<void*>(address));
        }
        CMemDbsBlockPool::TStats stats;
        pool.GetStats(stats);
        EXPECT_EQ(stats.nReserved, pool.GetSpareCount() * pool.GetSegmentSize());
        pool.FreeAll();
    }
}

} // namespace
