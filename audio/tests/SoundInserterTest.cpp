// Sound insertion: the chunks of a sound, the frames it replaces at 20 and
// 30 ms, the events in order, repeating sounds with Stop, formats.
#include "audio/SoundInserter.h"
#include "audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace audio_test;

namespace {

struct Events
{
    std::vector<std::pair<int, uint32_t>> seen; // (event, cookie)
    static void Callback(void* context, int event, uint32_t cookie)
    {
        static_cast<Events*>(context)->seen.push_back({event, cookie});
    }
};

std::vector<uint8_t> Ramp(int bytes)
{
    std::vector<uint8_t> x(bytes);
    for (int i = 0; i < bytes; i += 2) {
        const int16_t v = int16_t(1000 + i / 2);
        x[i] = uint8_t(v & 0xFF);
        if (i + 1 < bytes) {
            x[i + 1] = uint8_t(uint16_t(v) >> 8);
        }
    }
    return x;
}

constexpr int16_t kMic = -7; // what the microphone captured

struct FrameRun
{
    bool replaced;
    int soundSamples; // leading samples that came from the sound
    std::vector<std::pair<int, uint32_t>> events;
};

// Frames of `samples` through the inserter until it stops replacing.
std::vector<FrameRun> Play(CSoundInserter& ins, Events& ev, int samples, int frames)
{
    std::vector<FrameRun> runs;
    int soundAt = 0; // next sound sample expected
    for (int f = 0; f < frames; ++f) {
        std::vector<int16_t> frame(samples, kMic);
        ev.seen.clear();
        FrameRun run;
        run.replaced = ins.SoundInsertion(frame.data(), 2 * samples);
        run.soundSamples = 0;
        while (run.soundSamples < samples && frame[run.soundSamples] == int16_t(1000 + soundAt)) {
            ++run.soundSamples;
            ++soundAt;
        }
        for (int i = run.soundSamples; i < samples; ++i) {
            EXPECT_EQ(frame[i], kMic)
                << "frame " << f << " sample " << i << ": the rest keeps the microphone";
        }
        run.events = ev.seen;
        runs.push_back(run);
    }
    return runs;
}

using E = std::vector<std::pair<int, uint32_t>>;

TEST(SoundInserter, AThousandBytesInTwentyMillisecondFrames)
{
    Events ev;
    CSoundInserter ins;
    ASSERT_TRUE(ins.Init(nullptr, 8000, &ev, &Events::Callback));
    const std::vector<uint8_t> sound = Ramp(1000);
    ASSERT_TRUE(ins.AddSound(sound.data(), 1000, MakePcmFormat(1, 8000, 16), false, 42));
    const std::vector<FrameRun> runs = Play(ins, ev, 160, 5);
    const int expectedSamples[] = {160, 160, 160, 20, 0};
    const E expectedEvents[] = {{{2, 42}}, {}, {}, {{0, 42}, {1, 42}}, {}};
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(runs[f].replaced, f < 4) << f;
        EXPECT_EQ(runs[f].soundSamples, expectedSamples[f]) << f;
        EXPECT_EQ(runs[f].events, expectedEvents[f]) << f;
    }
    EXPECT_FALSE(ins.Playing());
}

// 30 ms frames cut the 40 ms chunks: a frame goes on with the next chunk, so
// the sound plays without holes of microphone.
TEST(SoundInserter, ThirtyMillisecondFramesPlayTheSoundWithoutHoles)
{
    Events ev;
    CSoundInserter ins;
    ASSERT_TRUE(ins.Init(nullptr, 8000, &ev, &Events::Callback));
    const std::vector<uint8_t> sound = Ramp(1000);
    ASSERT_TRUE(ins.AddSound(sound.data(), 1000, MakePcmFormat(1, 8000, 16), false, 7));
    const std::vector<FrameRun> runs = Play(ins, ev, 240, 4);
    const int expectedSamples[] = {240, 240, 20, 0};
    const E expectedEvents[] = {{{2, 7}}, {}, {{0, 7}, {1, 7}}, {}};
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(runs[f].replaced, f < 3) << f;
        EXPECT_EQ(runs[f].soundSamples, expectedSamples[f]) << f;
        EXPECT_EQ(runs[f].events, expectedEvents[f]) << f;
    }
}

// The capture thread takes frames while the engine's thread still queues a
// sound's chunks: it must never run past the chunks queued so far, or the
// sound plays with a hole of microphone in it (a DTMF tone cut so is heard
// as the key twice).
TEST(SoundInserter, ASoundBeingAddedPlaysWithoutHoles)
{
    constexpr int kSounds = 400, kSamples = 1600, kFrame = 320;
    CSoundInserter ins;
    ASSERT_TRUE(ins.Init(nullptr, 8000, nullptr, nullptr));
    const std::vector<uint8_t> sound = Ramp(2 * kSamples);
    std::atomic<int> played{0}, holes{0};
    std::atomic<bool> done{false};
    std::thread capture([&] {
        int next = 0; // the sound's next sample
        std::vector<int16_t> frame(kFrame);
        while (!done) {
            std::fill(frame.begin(), frame.end(), kMic);
            ins.SoundInsertion(frame.data(), 2 * kFrame);
            for (int16_t v : frame) {
                if (v == kMic) {
                    holes += next > 0 ? 1 : 0;
                    break;
                }
                if (v != int16_t(1000 + next))
                    ++holes;
                if (++next == kSamples) {
                    next = 0;
                    ++played;
                }
            }
        }
    });
    for (int i = 0; i < kSounds; ++i) {
        ASSERT_TRUE(ins.AddSound(sound.data(), uint32_t(sound.size()), MakePcmFormat(1, 8000, 16), false, 1));
        while (played <= i && holes == 0)
            std::this_thread::yield();
        if (holes > 0)
            break;
    }
    done = true;
    capture.join();
    EXPECT_EQ(0, holes.load()) << "after " << played.load() << " sounds";
}

TEST(SoundInserter, RepeatingSoundEndsOnlyByStop)
{
    for (bool stopWhileQueued : {true, false}) {
        Events ev;
        CSoundInserter ins;
        ASSERT_TRUE(ins.Init(nullptr, 8000, &ev, &Events::Callback));
        const std::vector<uint8_t> sound = Ramp(1000); // chunks of 640 and 360 bytes
        ASSERT_TRUE(ins.AddSound(sound.data(), 1000, MakePcmFormat(1, 8000, 16), true, 9));
        std::vector<int16_t> frame(160);
        int started = 0;
        // Ten passes over the sound, and then to where Stop should find it.
        const int frames = 10 * 1000 / 320 + (stopWhileQueued ? 1 : 3);
        for (int f = 0; f < frames; ++f) {
            ev.seen.clear();
            EXPECT_TRUE(ins.SoundInsertion(frame.data(), 320));
            for (auto [event, cookie] : ev.seen) {
                EXPECT_NE(event, 0) << "a repeating sound never ends";
                started += event == 2;
            }
        }
        EXPECT_GE(started, 10);
        ev.seen.clear();
        // Frame 32 of the loop holds the first chunk; the last one is queued.
        // Two frames later the last chunk is current.
        const bool removed = ins.Stop();
        EXPECT_EQ(removed, true);
        if (stopWhileQueued) {
            EXPECT_EQ(ev.seen, (E{{5, 9}}));
        } else {
            EXPECT_EQ(ev.seen, E{});
        }
        ev.seen.clear();
        EXPECT_FALSE(ins.SoundInsertion(frame.data(), 320));
        if (!stopWhileQueued) {
            EXPECT_EQ(ev.seen, (E{{1, 9}})) << "the current last chunk is released";
        }
        EXPECT_FALSE(ins.SoundInsertion(frame.data(), 320));
    }
}

TEST(SoundInserter, UnsupportedFormatIsTracedOncePerSound)
{
    LogCapture log;
    Events ev;
    CSoundInserter ins;
    ASSERT_TRUE(ins.Init(nullptr, 8000, &ev, &Events::Callback));
    TWaveFormatEx adpcm = MakePcmFormat(1, 8000, 16);
    adpcm.wFormatTag = 2;
    const std::vector<uint8_t> sound(4000, 1); // 4000 bytes: several chunks
    ASSERT_TRUE(ins.AddSound(sound.data(), 4000, adpcm, false, 3));
    std::vector<int16_t> frame(160, kMic);
    for (int f = 0; f < 12; ++f) {
        EXPECT_FALSE(ins.SoundInsertion(frame.data(), 320));
    }
    int traces = 0;
    for (const LogLine& l : log.lines()) {
        if (l.text == "SoundInsertion - Unsupported format") {
            ++traces;
            EXPECT_EQ(l.severity, 2);
        }
    }
    EXPECT_EQ(traces, 1);
    for (int16_t v : frame) {
        ASSERT_EQ(v, kMic);
    }
    // Too few bytes per second for a 40 ms chunk: refused.
    TWaveFormatEx slow = MakePcmFormat(1, 8000, 16);
    slow.nAvgBytesPerSec = 24;
    EXPECT_FALSE(ins.AddSound(sound.data(), 100, slow, false, 4));
}

TEST(SoundInserter, SoundIsConvertedToTheEngineRate)
{
    Events ev;
    CSoundInserter ins;
    ASSERT_TRUE(ins.Init(nullptr, 16000, &ev, &Events::Callback));
    // 0.5 s of a 440 Hz tone, stereo 44100 Hz.
    std::vector<int16_t> stereo;
    for (int16_t v : Tone(44100, 440, 0.5, 22050)) {
        stereo.push_back(v);
        stereo.push_back(v);
    }
    ASSERT_TRUE(ins.AddSound(reinterpret_cast<const uint8_t*>(stereo.data()), uint32_t(stereo.size() * 2),
                             MakePcmFormat(2, 44100, 16), false, 1));
    std::vector<int16_t> played;
    std::vector<int16_t> frame(320);
    for (int f = 0; f < 24; ++f) {
        ASSERT_TRUE(ins.SoundInsertion(frame.data(), 640)) << f;
        played.insert(played.end(), frame.begin(), frame.end());
    }
    EXPECT_NEAR(Amplitude(played, 16000, 440, 1600), 0.5, 0.03);
    EXPECT_LT(Amplitude(played, 16000, 880, 1600), 0.01);
}

TEST(SoundInserter, CloseReleasesWhatIsQueued)
{
    Events ev;
    CSoundInserter ins;
    ASSERT_TRUE(ins.Init(nullptr, 8000, &ev, &Events::Callback));
    const std::vector<uint8_t> sound = Ramp(3000);
    ASSERT_TRUE(ins.AddSound(sound.data(), 3000, MakePcmFormat(1, 8000, 16), false, 5));
    std::vector<int16_t> frame(160);
    ins.SoundInsertion(frame.data(), 320);
    ev.seen.clear();
    ins.Close();
    EXPECT_EQ(ev.seen.size(), 4u) << "one event 1 for each of the four queued chunks while playing";
    for (auto [event, cookie] : ev.seen) {
        EXPECT_EQ(event, 1);
        EXPECT_EQ(cookie, 5u);
    }
    EXPECT_FALSE(ins.Playing());
}

} // namespace
