/*
 * Tests CSyncQueue, a first-in, first-out queue between threads that holds records in a fixed
 * number of slots and puts further ones on an overflow list. Init must come before other
 * operations; Stop refuses new records but lets the stored ones be read, and Init or Clear sets a
 * stopped queue running again. The tests go from single-threaded order and error codes to timed
 * waits and finally eight producers feeding one consumer.
 */
#include "foundation/SyncQueue.h"

#include <gtest/gtest.h>

#include "foundation/tests/FailingAllocation.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The engine's video packets: the largest record the program queues.
struct VideoPacket
{
    int32_t tag;
    uint8_t data[1500];
    int32_t length;
};
// 4 + 1500 + 4 bytes: the record has no padding, as 1500 is a multiple of four.
static_assert(sizeof(VideoPacket) == 1508);

struct Record
{
    uint32_t producer;
    uint32_t sequence;
};

} // namespace

TEST(SyncQueue, EveryOperationNeedsInit)
{
    CSyncQueue<int> q;
    int v = 0;
    EXPECT_EQ(q.Put(1), SYNCQ_NOT_INIT);
    EXPECT_EQ(q.Get(v, 0), SYNCQ_NOT_INIT);
    EXPECT_EQ(q.Stop(), SYNCQ_NOT_INIT);
    EXPECT_EQ(q.Clear(), SYNCQ_NOT_INIT);
    EXPECT_EQ(q.GetCount(), 0u);
    EXPECT_FALSE(q.Init(0));
}

TEST(SyncQueue, FifoAcrossSlotsAndOverflow)
{
    for (uint32_t capacity : {1u, 3u, 8u}) {
        CSyncQueue<VideoPacket> q;
        ASSERT_TRUE(q.Init(capacity));
        // Interleave puts and gets so records pass through slots and the
        // overflow list in every order.
        int nextPut = 0, nextGet = 0;
        // Each round puts seven records and takes four, so the backlog after the puts grows 7, 10,
        // 13, 16, 19. Even with eight slots the overflow list is in use from the second round on.
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < 7; ++i, ++nextPut) {
                VideoPacket p{};
                p.tag = nextPut;
                p.data[0] = uint8_t(nextPut);
                // Marks on the first and last data byte, with the fields on either side, would
                // show a record copied only in part.
                p.data[1499] = uint8_t(~nextPut);
                p.length = 1500 - nextPut;
                ASSERT_EQ(q.Put(p), SYNCQ_DONE);
            }
            EXPECT_EQ(q.GetCount(), uint32_t(nextPut - nextGet));
            for (int i = 0; i < 4; ++i, ++nextGet) {
                VideoPacket p{};
                ASSERT_EQ(q.Get(p, 0), SYNCQ_DONE);
                EXPECT_EQ(p.tag, nextGet) << "capacity " << capacity;
                EXPECT_EQ(p.data[0], uint8_t(nextGet));
                EXPECT_EQ(p.data[1499], uint8_t(~nextGet));
                EXPECT_EQ(p.length, 1500 - nextGet);
            }
        }
        VideoPacket p{};
        // Drains the 15 records left over from 35 puts and 20 gets, so the order is also checked
        // while the queue runs empty.
        while (q.Get(p, 0) == SYNCQ_DONE)
            EXPECT_EQ(p.tag, nextGet++);
        EXPECT_EQ(nextGet, nextPut);
        EXPECT_EQ(q.GetCount(), 0u);
        EXPECT_EQ(q.Get(p, 0), SYNCQ_EMPTY);
    }
}

TEST(SyncQueue, AMemoryShortageRefusesOneOverflowRecordAndNothingElse)
{
    CSyncQueue<Record> q;
    ASSERT_TRUE(q.Init(1));
    ASSERT_EQ(q.Put({0, 1}), SYNCQ_DONE); // the slot: no allocation
    {
        // The single slot is taken, so the next put needs memory for the overflow list. The
        // failure lasts for this scope only, and the put after it succeeds.
        CFailingAllocation shortage(0, 1);
        EXPECT_EQ(q.Put({0, 2}), SYNCQ_NO_MEMORY);
        EXPECT_EQ(shortage.Failed(), 1);
    }
    ASSERT_EQ(q.Put({0, 3}), SYNCQ_DONE);
    EXPECT_EQ(q.GetCount(), 2u);
    Record r{};
    ASSERT_EQ(q.Get(r, 0), SYNCQ_DONE);
    EXPECT_EQ(r.sequence, 1u);
    ASSERT_EQ(q.Get(r, 0), SYNCQ_DONE);
    // Record 2 was refused and left no gap or half-made entry: 3 follows 1 directly.
    EXPECT_EQ(r.sequence, 3u);
    EXPECT_EQ(q.Get(r, 0), SYNCQ_EMPTY);
}

TEST(SyncQueue, StopRefusesPutsButDrains)
{
    CSyncQueue<const char*> q;
    ASSERT_TRUE(q.Init(1));
    const char* a = "a";
    const char* b = "b";
    ASSERT_EQ(q.Put(a), SYNCQ_DONE);
    ASSERT_EQ(q.Put(b), SYNCQ_DONE); // overflow
    EXPECT_EQ(q.Stop(), SYNCQ_DONE);
    EXPECT_EQ(q.Put(a), SYNCQ_STOPPED);
    const char* out = nullptr;
    // The endless wait must return at once while records remain, even on a stopped queue. Only
    // when both are read does the queue answer "stopped", and it does so without blocking.
    EXPECT_EQ(q.Get(out, SYNCQ_INFINITE), SYNCQ_DONE);
    EXPECT_EQ(out, a);
    EXPECT_EQ(q.Get(out, SYNCQ_INFINITE), SYNCQ_DONE);
    EXPECT_EQ(out, b);
    EXPECT_EQ(q.Get(out, SYNCQ_INFINITE), SYNCQ_STOPPED);
}

TEST(SyncQueue, InitAndClearRestartAStoppedQueue)
{
    CSyncQueue<int> q;
    ASSERT_TRUE(q.Init(2));
    // Three records with two slots, so the restart is tested with one of them in overflow.
    for (int i = 0; i < 3; ++i)
        q.Put(i);
    q.Stop();
    EXPECT_TRUE(q.Init(50)); // clears the flag; records and capacity stay
    EXPECT_EQ(q.GetCount(), 3u);
    EXPECT_EQ(q.Put(3), SYNCQ_DONE);
    int v = -1;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(q.Get(v, 0), SYNCQ_DONE);
        EXPECT_EQ(v, i);
    }

    // Again one more than the slots hold: Clear has to empty the overflow list as well.
    q.Put(7);
    q.Put(8);
    q.Put(9);
    q.Stop();
    EXPECT_EQ(q.Clear(), SYNCQ_DONE);
    EXPECT_EQ(q.GetCount(), 0u);
    // "Empty" and not "stopped" shows that Clear also took back the stop.
    EXPECT_EQ(q.Get(v, 0), SYNCQ_EMPTY);
    EXPECT_EQ(q.Put(10), SYNCQ_DONE); // running again
    EXPECT_EQ(q.Get(v, 0), SYNCQ_DONE);
    EXPECT_EQ(v, 10);
}

TEST(SyncQueue, WaitEndsByTimeOutPutOrStop)
{
    CSyncQueue<int> q;
    ASSERT_TRUE(q.Init(4));
    int v = 0;
    auto start = Clock::now();
    EXPECT_EQ(q.Get(v, 100), SYNCQ_EMPTY);
    // Only a lower bound is checked, with 10 ms of slack for timer rounding; a busy machine may
    // take much longer.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));

    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        q.Put(42);
    });
    // The long limit is there so that a missed wake-up fails the test instead of hanging it.
    EXPECT_EQ(q.Get(v, 10000), SYNCQ_DONE);
    EXPECT_EQ(v, 42);
    producer.join();

    // Whether the stop finds the reader waiting or comes first, the reader
    // reads "stopped"; the pause only makes the first case the usual one.
    std::atomic<int> result{-1};
    std::thread reader([&] {
        int x = 0;
        result = q.Get(x, SYNCQ_INFINITE);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q.Stop();
    // The join makes sure the reader has stored its result before it is checked.
    reader.join();
    EXPECT_EQ(result.load(), SYNCQ_STOPPED);
}

TEST(SyncQueue, ManyProducersOneConsumerEveryRecordOnce)
{
    constexpr uint32_t kProducers = 8;
    constexpr uint32_t kPerProducer = 20000;
    CSyncQueue<Record> q;
    ASSERT_TRUE(q.Init(5)); // small: most records pass through the overflow list

    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
        // The producer number is captured by value because the loop changes it while earlier
        // threads run; the queue is shared by reference and must outlive them all.
        producers.emplace_back([&q, p] {
            for (uint32_t i = 0; i < kPerProducer; ++i)
                ASSERT_EQ(q.Put(Record{p, i}), SYNCQ_DONE);
        });
    }

    // For each producer, the sequence number expected next, which is also the count of its records
    // received so far.
    std::array<uint32_t, kProducers> next{};
    uint32_t received = 0;
    while (received < kProducers * kPerProducer) {
        Record r{};
        const int result = q.Get(r, 5000);
        ASSERT_EQ(result, SYNCQ_DONE) << "after " << received << " records";
        // Must hold before the producer number is used as an index below.
        ASSERT_LT(r.producer, kProducers);
        // Each producer's records come out in its order, so every one comes
        // exactly once when the count matches at the end.
        ASSERT_EQ(r.sequence, next[r.producer]) << "producer " << r.producer;
        ++next[r.producer];
        ++received;
    }
    for (auto& t : producers)
        t.join();
    Record r{};
    EXPECT_EQ(q.Get(r, 0), SYNCQ_EMPTY);
    // With 160000 records received in unbroken order, each count must end at 20000.
    for (uint32_t n : next)
        EXPECT_EQ(n, kPerProducer);
}
