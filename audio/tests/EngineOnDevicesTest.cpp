// The voice engine on real devices: the factory picks the wave API or core
// audio by the Windows version the program is shown (this program runs
// twice, once told Windows XP), and a call's audio goes both ways through
// the session's loop sink: received frames are played into the sink, parec
// records what the sink got, and the microphone on the sink's monitor sends
// the same audio back as encoded frames.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "audio/AudioDeviceFactory.h"
#include "audio/AudioPlatform.h"
#include "audio/DtmfDetector.h"
#include "audio/WaveOut.h"
#include "audio/WmAudio.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/PulseTap.h"
#include "audio/tests/EngineFrames.h"
#include "voice/CodecKind.h"
#include "voice/EngineLock.h"
#include "voice/G711Codec.h"
#include "voice/VoiceEngine.h"

namespace {

using audio_test::Amplitude;

using engine_frames::kHeadRoom;
using engine_frames::TSent;

// Which of two tones a stretch of audio carries, and how loud.
struct TSplit
{
    double firstLow, firstHigh, secondLow, secondHigh;
};

TSplit Split(const std::vector<int16_t>& x)
{
    size_t first = x.size(), last = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs(int(x[i])) > 3276) {
            first = std::min(first, i);
            last = i;
        }
    if (last <= first + 8000)
        return {0, 0, 0, 0};
    const size_t mid = (first + last) / 2, guard = 1600;
    const std::vector<int16_t> a(x.begin() + long(first + guard), x.begin() + long(mid - guard));
    const std::vector<int16_t> b(x.begin() + long(mid + guard), x.begin() + long(last - guard));
    // The best half second of each: a busy machine may leave a gap in the
    // play-out, which says nothing of level or tone.
    return {pulse_tap::Steadiest(a, 700.0), pulse_tap::Steadiest(a, 1300.0), pulse_tap::Steadiest(b, 700.0),
            pulse_tap::Steadiest(b, 1300.0)};
}

TEST(EngineOnDevices, ACallsAudioGoesThroughTheSinkAndComesBack)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CAudioDeviceFactory factory;
    // The loop is the point here: no echo control to take it out.
    factory.SetProcessing(false);
    EXPECT_EQ(factory.CoreAudio(), AudioIsVistaOrLater());
    std::printf("devices: %s\n", factory.CoreAudio() ? "core audio" : "wave API");
    const int mic = pulse_tap::DeviceId(1, pulse_tap::kLoopInput);
    const int speaker = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    ASSERT_GE(mic, 0);
    ASSERT_GE(speaker, 0);

    pulse_tap::CRecorder recorder;
    ASSERT_TRUE(recorder.Start(pulse_tap::kLoopSink, 8000));
    CEngineLock lock;
    TSent sent;
    ASSERT_TRUE(sent.decoder.Init(320));
    {
        CVoiceEngine engine(&factory);
        ASSERT_TRUE(engine.Init(nullptr, &lock, factory.SessionGuid(), nullptr, kHeadRoom, 20, mic, speaker,
                                &sent, nullptr, &TSent::Frame, true));
        EXPECT_EQ(factory.Registered(speaker), 1);
        ASSERT_TRUE(engine.Start(kCodecG711MuLaw, &sent));
        // The jitter buffer keeps what the speaker needs: a stream like the
        // engine's tells it under core audio, the wave API's is fixed.
        int needed = CWaveOut::kLatencyMs;
        if (factory.CoreAudio()) {
            CEngineLock own;
            CWmAudio_Play like;
            ASSERT_TRUE(
                like.Init(nullptr, &own, nullptr, factory.SessionGuid(), 8000, 3000, pulse_tap::kLoopOutput));
            needed = like.GetLatency();
            like.Stop();
        }
        EXPECT_EQ(engine.Transport()->JitterMinimumMs(), needed);
        std::printf("speaker's minimum buffer: %d ms\n", needed);
        // The microphone's stream takes a while to flow on a busy machine.
        ASSERT_TRUE(pulse_tap::WaitFor(
            [&] {
                std::scoped_lock l(sent.m);
                return sent.decoded.size();
            },
            4000, 10000));
        {
            std::scoped_lock l(sent.m);
            sent.decoded.clear();
        }

        // What the peer says: 1.5 s at 700 Hz, then 1.5 s at 1300 Hz.
        auto speech = audio_test::Tone(8000, 700.0, 0.4, 12000);
        const auto second = audio_test::Tone(8000, 1300.0, 0.4, 12000);
        speech.insert(speech.end(), second.begin(), second.end());
        CG711Encoder encoder(CG711Encoder::Law::MuLaw);
        ASSERT_TRUE(encoder.Init(320));
        engine_frames::WriteAtPace(engine, lock, encoder, speech);
        Sleep(800);
        std::scoped_lock l(lock);
        engine.Stop();
    }
    EXPECT_EQ(factory.Registered(speaker), 0);
    const auto played = recorder.Stop();
    CoUninitialize();

    // The sink got the peer's audio at its level, the tones in their order.
    const TSplit heard = Split(played);
    EXPECT_NEAR(audio_test::Db(heard.firstLow), audio_test::Db(0.4), 1.5) << recorder.Log();
    EXPECT_NEAR(audio_test::Db(heard.secondHigh), audio_test::Db(0.4), 1.5);
    EXPECT_LT(heard.firstHigh, 0.02);
    EXPECT_LT(heard.secondLow, 0.02);
    // And the microphone sent it back.
    std::scoped_lock l(sent.m);
    const TSplit back = Split(sent.decoded);
    EXPECT_NEAR(audio_test::Db(back.firstLow), audio_test::Db(0.4), 2.0);
    EXPECT_NEAR(audio_test::Db(back.secondHigh), audio_test::Db(0.4), 2.0);
    EXPECT_LT(back.firstHigh, 0.02);
    EXPECT_LT(back.secondLow, 0.02);
}

TEST(EngineOnDevices, AKeyToneInsertedIntoTheCallReachesThePeer)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CAudioDeviceFactory factory;
    const int mic = pulse_tap::DeviceId(1, pulse_tap::kLoopInput);
    const int speaker = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    ASSERT_GE(mic, 0);
    ASSERT_GE(speaker, 0);
    CEngineLock lock;
    TSent sent;
    ASSERT_TRUE(sent.decoder.Init(320));
    {
        CVoiceEngine engine(&factory);
        ASSERT_TRUE(engine.Init(nullptr, &lock, factory.SessionGuid(), nullptr, kHeadRoom, 20, mic, speaker,
                                &sent, nullptr, &TSent::Frame, false));
        ASSERT_TRUE(engine.Start(kCodecG711MuLaw, &sent));
        ASSERT_TRUE(pulse_tap::WaitFor(
            [&] {
                std::scoped_lock l(sent.m);
                return sent.decoded.size();
            },
            800, 10000));
        {
            std::scoped_lock l(lock);
            EXPECT_TRUE(engine.InsertDtmfTone('7', 0));
            EXPECT_FALSE(engine.InsertDtmfTone('x', 0));
        }
        Sleep(600);
        std::scoped_lock l(lock);
        engine.Stop();
    }
    CoUninitialize();
    // What the peer decodes from the frames sent: the key, once.
    CDtmfDetector detector;
    ASSERT_TRUE(detector.Init(nullptr, 160, 8000));
    std::string keys;
    std::scoped_lock l(sent.m);
    for (size_t at = 0; at + 160 <= sent.decoded.size(); at += 160) {
        char digit = 0;
        if (detector.Process(sent.decoded.data() + at, digit))
            keys += digit;
    }
    EXPECT_EQ(keys, "7");
}

TEST(EngineOnDevices, UnknownDeviceNumbersAreRefused)
{
    CAudioDeviceFactory factory;
    std::string name;
    std::vector<int16_t> tone;
    EXPECT_TRUE(factory.MakeDtmfTone('#', 16000, tone));
    EXPECT_EQ(tone.size(), 3200u);
    EXPECT_FALSE(factory.MakeDtmfTone('E', 8000, tone));
    EXPECT_FALSE(factory.DeviceName(1, 97, name));
    EXPECT_FALSE(factory.DeviceName(2, -1, name));
    EXPECT_FALSE(factory.DeviceName(3, 0, name));
    ASSERT_TRUE(factory.DeviceName(2, pulse_tap::DeviceId(2, pulse_tap::kLoopOutput), name));
    EXPECT_EQ(name, pulse_tap::kLoopOutput);
    // A stale unregistration leaves other engines' counts alone.
    factory.RegisterEngine(3, nullptr);
    factory.UnregisterEngine(4);
    factory.UnregisterEngine(3);
    factory.UnregisterEngine(3);
    factory.RegisterEngine(3, nullptr);
    EXPECT_EQ(factory.Registered(3), 1);
    EXPECT_EQ(factory.Registered(4), 0);
}

} // namespace
