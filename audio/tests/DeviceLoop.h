#pragma once
// Test support of the device tests on the session's loop sink: what a
// microphone's callback gets, kept; and the check that a speaker's play
// position, asked at each captured frame's time, finds that frame in what the
// speaker played.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/tests/PulseTap.h"
#include "voice/EngineLock.h"

namespace device_loop {

// Every frame a microphone delivered: its samples, size and capture time.
struct TFrames
{
    std::mutex m;
    std::vector<int16_t> samples;
    std::vector<int> sizes;
    std::vector<uint64_t> times;
    static void Take(void* context, int16_t* s, int bytes, uint64_t time, bool)
    {
        auto* self = static_cast<TFrames*>(context);
        std::scoped_lock l(self->m);
        self->samples.insert(self->samples.end(), s, s + bytes / 2);
        self->sizes.push_back(bytes);
        self->times.push_back(time);
    }
    size_t Count()
    {
        std::scoped_lock l(m);
        return sizes.size();
    }
    // Waits for the device's stream to flow (seconds on a busy machine).
    bool Flowing(size_t beyond = 0)
    {
        return pulse_tap::WaitFor([this] { return Count(); }, beyond + 5, 10000);
    }
};

// Each captured frame with the play position the speaker gives for its
// capture time.
struct TLoop
{
    std::function<uint32_t(uint64_t)> position;
    std::mutex m;
    std::vector<pulse_tap::TLoopFrame> frames;
    static void Take(void* context, int16_t* s, int bytes, uint64_t time, bool)
    {
        auto* self = static_cast<TLoop*>(context);
        // Under the frame lock, as the echo canceller asks.
        const uint32_t position = self->position(time);
        std::scoped_lock l(self->m);
        self->frames.push_back({std::vector<int16_t>(s, s + bytes / 2), position});
    }
    size_t Count()
    {
        std::scoped_lock l(m);
        return frames.size();
    }
    bool Flowing()
    {
        return pulse_tap::WaitFor([this] { return Count(); }, 5, 10000);
    }
};

// Plays four seconds of noise through the speaker (320 bytes a write under
// the engine's lock, the first ten at once, then one each 20 ms), lets the
// tail come round, stops both devices and checks the positions the loop
// kept; `what` names the position in the messages.
template <typename Speaker, typename Microphone>
void ExpectPositionsFollowTheLoop(TLoop& loop, CEngineLock& lock, Speaker& speaker, Microphone& mic,
                                  const std::string& what)
{
    const auto played = pulse_tap::Noise(8000 * 4);
    auto next = std::chrono::steady_clock::now();
    for (size_t at = 0; at < played.size(); at += 160) {
        {
            std::scoped_lock l(lock);
            speaker.Write(reinterpret_cast<const uint8_t*>(played.data() + at), 320);
        }
        if (at >= 10 * 160) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    }
    Sleep(500);
    mic.Stop();
    speaker.Stop();
    std::scoped_lock l(loop.m);
    std::string report;
    auto offsets = pulse_tap::LoopOffsets(played, loop.frames, &report);
    ASSERT_GT(offsets.size(), 100u) << "of " << loop.frames.size() << " frames: " << report;
    // The driver reports what it handed on and the capture lags what was
    // played, by an amount the platform's buffering sets; the echo canceller
    // follows a delay that stays within its 256 ms (2048 taps) and moves
    // slowly. So: each offset within reach, and from frame to frame steady.
    size_t reach = 0, steady = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        reach += std::abs(offsets[i]) <= 2048;
        steady += i > 0 && std::abs(offsets[i] - offsets[i - 1]) <= 200; // 25 ms
    }
    std::vector<int> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const size_t q = sorted.size() / 10;
    const std::string spread = "offsets at 10/50/90 %: " + std::to_string(sorted[q]) + " " +
                               std::to_string(sorted[sorted.size() / 2]) + " " +
                               std::to_string(sorted[sorted.size() - 1 - q]);
    EXPECT_GE(reach * 10, offsets.size() * 9) << "the " << what << " misses the loop-back; " << spread;
    EXPECT_GE(steady * 10, (offsets.size() - 1) * 8)
        << "the " << what << " jumps against the real loop; " << spread;
}

} // namespace device_loop
