// The wave-API microphone and speaker on the session's PulseAudio loop sink:
// what the speaker plays is recorded from the sink's monitor by parec, what
// pacat plays into the sink reaches the microphone through the monitor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "audio/MicTiming.h"
#include "audio/WaveMicrophone.h"
#include "audio/WaveOut.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/DeviceLoop.h"
#include "audio/tests/PulseTap.h"
#include "audio/tests/ScriptedMixer.h"
#include "voice/EngineLock.h"

namespace {

using device_loop::TFrames;
using device_loop::TLoop;

using audio_test::Amplitude;
using audio_test::Tone;
using pulse_tap::Steadiest;

// The part of a recording where the signal is: from the first to the last
// 20 ms block above a tenth of full scale.
std::vector<int16_t> Loud(const std::vector<int16_t>& x, int rate)
{
    // 20 ms is 160 samples at 8000 Hz. A tail shorter than one block is not looked at.
    const size_t block = size_t(rate / 50);
    size_t first = x.size(), last = 0;
    for (size_t at = 0; at + block <= x.size(); at += block) {
        int peak = 0;
        for (size_t i = at; i < at + block; ++i)
            peak = std::max(peak, std::abs(int(x[i])));
        if (peak > 3276) {
            first = std::min(first, at);
            last = at + block;
        }
    }
    // Quiet blocks between two loud ones stay in the result, so a dropout in the middle is not
    // hidden. Without a loud block first is still x.size() and last is 0, which gives an empty
    // vector.
    return first < last ? std::vector<int16_t>(x.begin() + long(first), x.begin() + long(last))
                        : std::vector<int16_t>();
}

TEST(WaveDevice, SpeakerToneReachesTheSinkAtItsLevel)
{
    const int id = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    ASSERT_GE(id, 0);
    pulse_tap::CRecorder recorder;
    // Recording starts before the speaker is opened, so the beginning of the tone is not lost;
    // Loud later cuts away the silence around it.
    ASSERT_TRUE(recorder.Start(pulse_tap::kLoopSink, 8000));

    CSpeaker_waveout speaker;
    ASSERT_TRUE(speaker.Init(nullptr, nullptr, 320, 8000, 3000, id, pulse_tap::kLoopOutput));
    // The device runs at 6 * 8000 = 48000 Hz. A frame of 320 bytes is 160 samples or 20 ms, and
    // becomes 320 * 6 = 1920 bytes for the device.
    EXPECT_EQ(speaker.Device().Factor(), 6);
    EXPECT_EQ(speaker.Device().DeviceFrameBytes(), 1920);
    EXPECT_EQ(speaker.GetLatency(), 60);
    const auto tone = Tone(8000, 1000.0, 0.5, 8000 * 2);
    auto next = std::chrono::steady_clock::now();
    uint32_t positionAtOneSecond = 0;
    int bufferedAtOneSecond = 0;
    for (size_t at = 0; at < tone.size(); at += 160) {
        speaker.Write(reinterpret_cast<const uint8_t*>(tone.data() + at), 320);
        // The first ten frames go out at once and give the device a lead of 200 ms. After that one
        // frame follows every 20 ms, measured against a running deadline so that late wake-ups do
        // not add up.
        if (at >= 10 * 160) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
        // Both figures are taken in the middle of playing, when the lead is in place and frames
        // are still coming. The position counts bytes in the caller's format, 16000 to the second.
        if (at == 8000) {
            positionAtOneSecond = speaker.GetPlayOutPosition(0);
            bufferedAtOneSecond = speaker.GetBufferedBytes();
        }
    }
    // Turns "fewer than 640 bytes buffered" into a count: 639 buffered gives 1, while 640 or more
    // gives 0. The min keeps the difference from going below zero before it becomes a size_t.
    pulse_tap::WaitFor([&] { return size_t(640 - std::min(640, speaker.GetBufferedBytes())); }, 1, 4000);
    // Read before Stop, so it shows what playing has drained and not what stopping may have thrown
    // away.
    const int bufferedAfter = speaker.GetBufferedBytes();
    speaker.Stop();
    const auto recording = recorder.Stop();

    // At 1 s (8000 samples written, 16000 bytes + the lead) the prediction
    // lies behind what was written by about the buffering.
    EXPECT_GT(positionAtOneSecond, 16000u - 8000u);
    EXPECT_LE(positionAtOneSecond, 16000u + 10 * 320u);
    EXPECT_GT(bufferedAtOneSecond, 0);
    EXPECT_LT(bufferedAtOneSecond, 8000);
    EXPECT_LT(bufferedAfter, 640) << "the device has played what it was given";

    const auto heard = Loud(recording, 8000);
    ASSERT_GT(heard.size(), 8000u * 3 / 2)
        << "recorded " << recording.size() << " samples; " << recorder.Log();
    // Cuts 250 ms from each end to leave out the tone's onset and end. The assertion above leaves
    // more than 12000 samples, so both iterators stay in range and over 8000 remain.
    std::vector<int16_t> middle(heard.begin() + 2000, heard.end() - 2000);
    EXPECT_NEAR(audio_test::Db(Steadiest(middle, 1000.0)), audio_test::Db(0.5), 1.0);
    EXPECT_LT(Amplitude(middle, 8000, 3000.0), 0.005) << "no images of the up-sampling";
}

TEST(WaveDevice, MicrophoneDeliversSmoothedFramesOfWhatTheSinkPlays)
{
    const int id = pulse_tap::DeviceId(1, pulse_tap::kLoopInput);
    ASSERT_GE(id, 0);
    // 1 kHz to keep, 5 kHz to be filtered before it could fold to 3 kHz.
    auto low = Tone(48000, 1000.0, 0.3, 48000 * 12);
    // Each tone has 0.3 of full scale, so the sum stays within 0.6 and the cast back to 16 bits
    // cannot overflow.
    const auto high = Tone(48000, 5000.0, 0.3, 48000 * 12);
    for (size_t i = 0; i < low.size(); ++i)
        low[i] = int16_t(low[i] + high[i]);
    pulse_tap::CPlayer player;
    ASSERT_TRUE(player.Start(pulse_tap::kLoopSink, low, 48000));

    // The microphone is given the addresses of the lock, the timings and the frames. They are
    // declared ahead of it so that they are destroyed after it.
    CEngineLock lock;
    CMicTimingMemory timings;
    TFrames frames;
    CMicrophone mic;
    ASSERT_TRUE(
        mic.Init(nullptr, &lock, 320, 8000, 50, id, false, &timings, &frames, &TFrames::Take, nullptr));
    // 1920 bytes are 960 samples, 20 ms at 48000 Hz. Keeping one of six leaves 160 samples, the
    // 320 bytes asked for in Init.
    EXPECT_EQ(mic.DeviceRate(), 48000);
    EXPECT_EQ(mic.BufferBytes(), 1920);
    EXPECT_EQ(mic.Decimation(), 6);
    EXPECT_EQ(mic.DeviceKey(), std::string(pulse_tap::kLoopInput) + "_48000");
    ASSERT_TRUE(mic.StartSampling());
    EXPECT_TRUE(mic.StartSampling()) << "already started";
    ASSERT_TRUE(frames.Flowing());
    // 2500 ms hold about 125 frames of 20 ms, which leaves room above the 100 required below.
    Sleep(2500);
    mic.Stop();
    EXPECT_FALSE(mic.IsRunning());

    std::scoped_lock l(frames.m);
    ASSERT_GT(frames.sizes.size(), 100u);
    for (int bytes : frames.sizes)
        EXPECT_EQ(bytes, 320);
    // Time stamps: one smoothed period apart, 20 ms give or take the
    // driver's clock.
    const double span = double(frames.times.back() - frames.times[10]) / double(frames.times.size() - 11);
    EXPECT_NEAR(span, 200000.0, 10000.0);
    const auto heard = Loud(frames.samples, 8000);
    ASSERT_GT(heard.size(), 8000u);
    // 200 ms are cut from each end. Since more than 8000 samples were required, at least 4800 are
    // left to measure.
    std::vector<int16_t> middle(heard.begin() + 1600, heard.end() - 1600);
    EXPECT_NEAR(audio_test::Db(Steadiest(middle, 1000.0)), audio_test::Db(0.3), 1.5);
    EXPECT_LT(Amplitude(middle, 8000, 3000.0), 0.003) << "5 kHz folded into the band";

    TMicTiming kept;
    // The microphone leaves its measured timing in the memory under its device key, name and rate
    // together. The step is in the same unit as the time stamps, so it too has to be near 200000.
    ASSERT_TRUE(timings.Lookup(mic.DeviceKey(), kept));
    EXPECT_NEAR(kept.StepSize, 200000.0f, 10000.0f);
}

// Wine refuses a wave-in handle's mixer, so a sound card's mixer is scripted
// behind the real device's handle.
struct TCardBehindTheHandle final : audio_test::ScriptedMixer
{
    uintptr_t handle = 0;
    // Notes the handle the microphone passes and opens scripted card 0 in its place. The field is
    // 0 until then, so a nonzero value shows that a real device was open when the mixer was asked
    // for.
    uint32_t OpenWaveIn(uintptr_t waveIn, Handle& mixer) override
    {
        handle = waveIn;
        return ScriptedMixer::OpenWaveIn(0, mixer);
    }
};

TEST(WaveDevice, WithEnforceTheLevelAndBoostReachTheDevicesMixer)
{
    const int id = pulse_tap::DeviceId(1, pulse_tap::kLoopInput);
    ASSERT_GE(id, 0);
    constexpr uint32_t kSelector = 101, kMicVolume = 131, kBoost = 133;
    // The order of the items is the order of the selector's values: {1, 0} means Line In is chosen
    // and {0, 1} the microphone. The ids are those of the source lines below.
    const std::vector<TMixerItem> items = {{110, "Line In"}, {130, "Microphone"}};
    TCardBehindTheHandle card;
    card.cards[0] = {
        "Card",
        {{{100, kLineDstWaveIn, "Recording", {{kSelector, kControlMux, "Source", {1, 0}, items}}},
          {{110, kLineSrcLine, "Line In", {{111, kControlVolume, "Line In", {40000}}}},
           {130,
            kLineSrcMicrophone,
            "Microphone",
            {{kMicVolume, kControlVolume, "Microphone", {30000}},
             {kBoost, kControlOnOff, "Mic Boost", {0}}}}}}}};
    CEngineLock lock;
    TFrames frames;
    {
        CMicrophone mic(card);
        // The true is the enforce flag. Init alone already finds the microphone's line, switches
        // the selector to it and finds the boost; sampling has not started when this is checked.
        ASSERT_TRUE(
            mic.Init(nullptr, &lock, 320, 8000, 50, id, true, nullptr, &frames, &TFrames::Take, nullptr));
        EXPECT_NE(card.handle, 0u) << "the mixer is the open device's";
        EXPECT_EQ(card.Control(kSelector)->values, (std::vector<uint32_t>{0, 1})) << "microphone selected";
        EXPECT_TRUE(mic.HasBoost());
        // The level goes unscaled to the volume control of the microphone's line: 12000 in, 12000
        // on the card.
        mic.SetLevel(12000);
        EXPECT_EQ(card.Value(kMicVolume), 12000u);
        EXPECT_TRUE(mic.SetBoost(true));
        EXPECT_EQ(card.Value(kBoost), 1u);
        ASSERT_TRUE(mic.StartSampling());
        EXPECT_TRUE(frames.Flowing()) << "the microphone records with its mixer open";
        // Stop puts back what Init found, not what SetLevel wrote last, and lets go of the mixer,
        // so HasBoost is false afterwards.
        mic.Stop();
        // The card is the user's again: source and level as they were.
        EXPECT_EQ(card.Control(kSelector)->values, (std::vector<uint32_t>{1, 0}));
        EXPECT_EQ(card.Value(kMicVolume), 30000u);
        EXPECT_FALSE(mic.HasBoost());
    }
    // Without enforce the mixer is left alone.
    TCardBehindTheHandle untouched;
    CMicrophone plain(untouched);
    ASSERT_TRUE(
        plain.Init(nullptr, &lock, 320, 8000, 50, id, false, nullptr, &frames, &TFrames::Take, nullptr));
    plain.SetLevel(12000);
    // Checked after SetLevel: without enforce a level request does not open the mixer late either.
    EXPECT_EQ(untouched.opens, 0);
    plain.Stop();
}

TEST(WaveDevice, MutedFramesAreZerosAndWakeDeliversNothing)
{
    const int id = pulse_tap::DeviceId(1, pulse_tap::kLoopInput);
    ASSERT_GE(id, 0);
    pulse_tap::CPlayer player;
    // A loud tone runs the whole time, so zeros in the frames can only come from muting and not
    // from a silent source.
    ASSERT_TRUE(player.Start(pulse_tap::kLoopSink, Tone(48000, 1000.0, 0.5, 48000 * 12), 48000));
    CEngineLock lock;
    TFrames frames;
    CMicrophone mic;
    // 640 bytes at 16000 Hz are 320 samples, again 20 ms. From 48000 Hz that takes one sample of
    // every three.
    ASSERT_TRUE(
        mic.Init(nullptr, &lock, 640, 16000, 50, id, false, nullptr, &frames, &TFrames::Take, nullptr));
    EXPECT_EQ(mic.Decimation(), 3);
    // Set before sampling starts, because every sample is checked and a single audible first frame
    // would fail the test.
    mic.SetMute(true);
    ASSERT_TRUE(mic.StartSampling());
    ASSERT_TRUE(frames.Flowing());
    Sleep(500);
    // Wakes the microphone while it is running. If that delivered an empty or partial frame, the
    // size check below would meet something other than 640 bytes.
    mic.Wake();
    Sleep(100);
    mic.Stop();
    std::scoped_lock l(frames.m);
    ASSERT_GT(frames.sizes.size(), 20u);
    for (int bytes : frames.sizes)
        EXPECT_EQ(bytes, 640);
    for (int16_t s : frames.samples)
        ASSERT_EQ(s, 0);
}

TEST(WaveDevice, PredictedPlayPositionFollowsTheLoopBack)
{
    const int in = pulse_tap::DeviceId(1, pulse_tap::kLoopInput);
    const int out = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    CEngineLock lock;
    CSpeaker_waveout speaker;
    ASSERT_TRUE(speaker.Init(nullptr, nullptr, 320, 8000, 3000, out, pulse_tap::kLoopOutput));
    TLoop loop;
    // The lambda refers to the speaker, which is therefore opened first and declared before both
    // the loop and the microphone that feeds it.
    loop.position = [&](uint64_t time) { return speaker.GetPlayOutPosition(time); };
    CMicrophone mic;
    ASSERT_TRUE(mic.Init(nullptr, &lock, 320, 8000, 50, in, false, nullptr, &loop, &TLoop::Take, nullptr));
    ASSERT_TRUE(mic.StartSampling());
    ASSERT_TRUE(loop.Flowing());

    device_loop::ExpectPositionsFollowTheLoop(loop, lock, speaker, mic, "prediction");
}

TEST(WaveDevice, ClockRatiosAreKnownAfterTwelveSeconds)
{
    const int in = pulse_tap::DeviceId(1, pulse_tap::kLoopInput);
    const int out = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    CEngineLock lock;
    CSpeaker_waveout speaker;
    ASSERT_TRUE(speaker.Init(nullptr, nullptr, 320, 8000, 3000, out, pulse_tap::kLoopOutput));
    TFrames frames;
    CMicrophone mic;
    ASSERT_TRUE(
        mic.Init(nullptr, &lock, 320, 8000, 50, in, false, nullptr, &frames, &TFrames::Take, nullptr));
    ASSERT_TRUE(mic.StartSampling());
    ASSERT_TRUE(frames.Flowing());
    const std::vector<uint8_t> silence(320, 0);
    auto next = std::chrono::steady_clock::now();
    double ratio = 0;
    // Twelve seconds of positions at the least; a loaded machine's timers
    // stretch the calibration's 20 ms polls, so up to 30 s.
    for (int i = 0; i < 30 * 50; ++i) {
        speaker.Write(silence.data(), 320);
        if (i >= 10) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
        // Round 250 is about five seconds in, well short of 600 frames (12 s), so the microphone
        // must still refuse to give a ratio.
        if (i == 5 * 50) {
            EXPECT_FALSE(mic.GetRateRatio(ratio)) << "not before 600 frames";
        }
        // Leaves as soon as both sides know their ratio, at round 600 at the earliest. The
        // speaker's call overwrites the microphone's value, which is why each is fetched again
        // after the loop.
        if (i >= 12 * 50 && mic.GetRateRatio(ratio) && speaker.GetRateRatio(ratio))
            break;
    }
    // Against the host's clock: a loaded machine moves the null sink's pace by a percent or
    // so; a wrong rate or a lost count is off by far more.
    ASSERT_TRUE(mic.GetRateRatio(ratio));
    EXPECT_NEAR(ratio, 1.0, 0.03);
    ASSERT_TRUE(speaker.GetRateRatio(ratio));
    EXPECT_NEAR(ratio, 1.0, 0.03);
    mic.Stop();
    speaker.Stop();
}

TEST(WaveDevice, ADeviceThatPlayedEverythingReportsAnUnderrun)
{
    audio_test::LogCapture log;
    const int id = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    ASSERT_GE(id, 0);
    CWaveOut out;
    ASSERT_TRUE(out.Open(nullptr, id, 16000, 20, 3000));
    EXPECT_EQ(out.Factor(), 3);
    const std::vector<int16_t> frame(320, 1000);
    int written = 0;
    // Starts as true, so the check for false proves that Write sets the flag on its first call and
    // does not just leave it alone.
    bool underrun = true;
    ASSERT_TRUE(out.Write(reinterpret_cast<const uint8_t*>(frame.data()), 640, written, underrun));
    EXPECT_EQ(written, 640);
    EXPECT_FALSE(underrun) << "nothing was written before";
    // The two counts differ in unit: written is in the caller's bytes, 640, and TotalWritten in
    // the device's, 640 * 3 = 1920.
    EXPECT_EQ(out.TotalWritten(), 1920u);
    // Long enough for the device to have played the one frame.
    bool ran = false;
    // Every round hands over 20 ms of sound and waits about 200 ms, so the device runs dry between
    // writes. The loop ends at the first reported underrun and gives up after 40 rounds, about 8
    // s.
    for (int i = 0; i < 40 && !ran; ++i) {
        Sleep(100);
        ASSERT_TRUE(out.Write(reinterpret_cast<const uint8_t*>(frame.data()), 640, written, underrun));
        ran = underrun;
        Sleep(100);
    }
    EXPECT_TRUE(ran);
    EXPECT_TRUE(log.Has("CWaveOut::Write - Underrun detected"));
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.Write(reinterpret_cast<const uint8_t*>(frame.data()), 640, written, underrun));
}

TEST(WaveDevice, AMissingDeviceFailsInitCleanly)
{
    audio_test::LogCapture log;
    CEngineLock lock;
    TFrames frames;
    CMicrophone mic;
    // 97 stands for a device id that no machine running this is expected to have. After the failed
    // Init the objects must still take calls: starting fails, writing accepts 0 bytes and the
    // position is 0.
    EXPECT_FALSE(
        mic.Init(nullptr, &lock, 320, 8000, 50, 97, false, nullptr, &frames, &TFrames::Take, nullptr));
    EXPECT_FALSE(mic.StartSampling());
    CSpeaker_waveout speaker;
    EXPECT_FALSE(speaker.Init(nullptr, nullptr, 320, 8000, 3000, 97, "none"));
    EXPECT_EQ(speaker.Write(reinterpret_cast<const uint8_t*>("\0\0\0\0"), 4), 0);
    EXPECT_EQ(speaker.GetPlayOutPosition(0), 0u);
}

} // namespace
