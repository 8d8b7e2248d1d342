/*
 * Runs the ringer's worker against a fake beep function and checks the tones it plays, how it
 * stops and how many threads play at once. The fixture publishes its speaker through a global
 * pointer, FakeBeep forwards each call there, and the test thread follows progress by waiting on
 * the tone count. Each ringer is local to a test body, so it is destroyed before TearDown clears
 * that pointer.
 */
#include "p2p/PcSpeakerRinger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// A speaker that records its tones and can hold a tone until released, so a
// test decides exactly when each tone ends.
struct FakeSpeaker
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DWORD> tones;
    int threadsInside = 0;
    int maxThreadsInside = 0;
    int holdAtTone = -1; // index of the tone to hold, -1 none
    bool released = false;

    BOOL Beep(DWORD frequency, DWORD)
    {
        std::unique_lock guard(lock);
        const int index = static_cast<int>(tones.size());
        tones.push_back(frequency);
        // Counted on entry and taken off only after the hold, so two overlapping calls would raise
        // the maximum to 2.
        maxThreadsInside = std::max(maxThreadsInside, ++threadsInside);
        changed.notify_all();
        // Waiting gives up the lock, so the test can still count tones and call Release while one
        // is held.
        changed.wait(guard, [&] { return index != holdAtTone || released; });
        --threadsInside;
        return TRUE;
    }
    bool WaitForTones(size_t count)
    {
        std::unique_lock guard(lock);
        // A tone counts once it begins, even if held; after ten seconds without enough tones the
        // result is false instead of a hang.
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return tones.size() >= count; });
    }
    void Release()
    {
        std::scoped_lock guard(lock);
        released = true;
        changed.notify_all();
    }
};

FakeSpeaker* g_speaker = nullptr;
BOOL WINAPI FakeBeep(DWORD frequency, DWORD duration)
{
    return g_speaker->Beep(frequency, duration);
}

class PcSpeakerRinger : public ::testing::Test
{
protected:
    void SetUp() override { g_speaker = &speaker; }
    void TearDown() override { g_speaker = nullptr; }
    FakeSpeaker speaker;
};

TEST_F(PcSpeakerRinger, StopDuringAToneEndsTheBurstAfterThatTone)
{
    // Index 2 is the third tone, so WaitForTones(3) returns while it still sounds.
    speaker.holdAtTone = 2;
    CPcSpeakerRinger ringer(&FakeBeep);
    ringer.Start();
    ASSERT_TRUE(speaker.WaitForTones(3));
    // The stop arrives while the third tone sounds.
    SetEvent(ringer.StopEvent.Get());
    speaker.Release();
    EXPECT_EQ(WaitForSingleObject(ringer.Thread.Get(), 10000), WAIT_OBJECT_0);
    ringer.Stop();
    EXPECT_FALSE(ringer.IsRinging());
    // A fourth entry would mean the worker began another tone after the stop event was set.
    EXPECT_EQ(speaker.tones, (std::vector<DWORD>{1000, 970, 1000}));
}

TEST_F(PcSpeakerRinger, FullBurstAlternatesThenStopInThePauseReturnsAtOnce)
{
    CPcSpeakerRinger ringer(&FakeBeep);
    ringer.Start();
    ASSERT_TRUE(speaker.WaitForTones(8));
    const auto before = std::chrono::steady_clock::now();
    ringer.Stop();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_FALSE(ringer.IsRinging());
    ASSERT_GE(speaker.tones.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(speaker.tones[i], i % 2 == 0 ? 1000u : 970u) << i;
    // The pause is a wait on the stop event, not a sleep: well under its second.
    EXPECT_LT(took, std::chrono::milliseconds(900));
}

TEST_F(PcSpeakerRinger, StartTwiceLeavesOneWorkerAndStopWithoutOneIsHarmless)
{
    CPcSpeakerRinger idle(&FakeBeep);
    idle.Stop();
    EXPECT_FALSE(idle.IsRinging());

    CPcSpeakerRinger ringer(&FakeBeep);
    ringer.Start();
    ringer.Start();
    ASSERT_TRUE(speaker.WaitForTones(4));
    ringer.Stop();
    EXPECT_EQ(speaker.maxThreadsInside, 1);
    EXPECT_FALSE(ringer.IsRinging());
}

} // namespace
