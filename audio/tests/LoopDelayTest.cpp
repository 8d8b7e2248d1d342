// Where the echo really is against the play position the devices predict for
// each microphone frame's capture time, for both device families on the
// session's loop sink (the speaker plays into it, the microphone records its
// monitor). The devices are driven as the voice engine drives them: through
// the factory's adapters, the speaker kept fed by its buffered bytes.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "audio/AudioDeviceFactory.h"
#include "audio/tests/PulseTap.h"
#include "voice/EngineLock.h"

namespace {

struct TLoopSink final : IVoiceCaptureSink
{
    IVoiceSpeaker* speaker = nullptr;
    std::mutex m;
    std::vector<pulse_tap::TLoopFrame> frames;
    void ProcessCapturedFrame(int16_t* frame, int bytes, uint64_t captureTime, bool) override
    {
        const uint32_t position = speaker->GetPlayoutPosition(captureTime);
        std::scoped_lock l(m);
        frames.push_back({std::vector<int16_t>(frame, frame + bytes / 2), position});
    }
    size_t Count()
    {
        std::scoped_lock l(m);
        return frames.size();
    }
};

struct TLoopDelay
{
    std::vector<int> offsets; // echo minus predicted position, samples at 8000 Hz
    size_t frames = 0;
    std::string report;
    int Quantile(double q) const
    {
        std::vector<int> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
    }
};

TLoopDelay MeasureLoop(CAudioDeviceFactory::EFamily family, int seconds)
{
    TLoopDelay result;
    CAudioDeviceFactory factory(nullptr, family);
    const int in = pulse_tap::DeviceId(1, pulse_tap::kLoopInput);
    const int out = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    EXPECT_GE(in, 0);
    EXPECT_GE(out, 0);
    CEngineLock lock;
    auto speaker = factory.CreateSpeaker();
    auto mic = factory.CreateMicrophone();
    TLoopSink sink;
    sink.speaker = speaker.get();
    if (!speaker->Init(8000, 320, out) || !mic->Init(&lock, 320, 8000, in, &sink) || !mic->Start()) {
        ADD_FAILURE() << "devices did not start";
        return result;
    }
    EXPECT_TRUE(pulse_tap::WaitFor([&] { return sink.Count(); }, 5, 10000));
    const auto played = pulse_tap::Noise(size_t(8000 * seconds));
    // As the jitter buffer does: a frame whenever less than 60 ms wait.
    size_t at = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 5);
    while (at + 160 <= played.size() && std::chrono::steady_clock::now() < end) {
        {
            std::scoped_lock l(lock);
            while (at + 160 <= played.size() && speaker->GetBufferedBytes() < 960) {
                speaker->Write(reinterpret_cast<const uint8_t*>(played.data() + at), 320);
                at += 160;
            }
        }
        Sleep(5);
    }
    Sleep(500);
    mic->Stop();
    speaker->Stop();
    std::scoped_lock l(sink.m);
    result.frames = sink.frames.size();
    result.offsets = pulse_tap::LoopOffsets(played, sink.frames, &result.report);
    return result;
}

class LoopDelay : public ::testing::Test
{
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }
};

// The echo canceller models the echo with a filter of 2048 taps (256 ms at
// 8000 Hz) that starts at its reference: the echo must come after the
// position, and early enough in the span to leave room for a room's tail.
void ExpectWithinTheFilter(const char* family, const TLoopDelay& d)
{
    std::string series;
    for (size_t i = 0; i < d.offsets.size(); i += 4)
        series += std::to_string(d.offsets[i]) + " ";
    std::printf("%s: %zu of %zu frames found; echo minus predicted position at 10/50/90 %%: %d %d %d\n  %s\n",
                family, d.offsets.size(), d.frames, d.Quantile(0.1), d.Quantile(0.5), d.Quantile(0.9),
                series.c_str());
    ASSERT_GT(d.offsets.size(), 100u) << family << ": " << d.report;
    size_t within = 0;
    for (const int o : d.offsets)
        within += o <= 0 && o >= -1800;
    EXPECT_GE(within * 10, d.offsets.size() * 8) << family;
}

TEST_F(LoopDelay, CoreAudioEchoFollowsThePosition)
{
    const TLoopDelay d = MeasureLoop(CAudioDeviceFactory::EFamily::CoreAudio, 6);
    ExpectWithinTheFilter("core audio", d);
}

TEST_F(LoopDelay, WaveApiEchoFollowsThePosition)
{
    const TLoopDelay d = MeasureLoop(CAudioDeviceFactory::EFamily::WaveApi, 6);
    ExpectWithinTheFilter("wave API", d);
}

} // namespace
