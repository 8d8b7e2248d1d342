// The audio test engine on the real devices: a file played through a whole
// voice engine (microphone insertion, codec, play-out) reaches the sink, and
// the test reports its end. The microphone is a silent source, so that the
// speaker is not fed back into it.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <mutex>
#include <string>
#include <vector>

#include "audio/AudioDeviceFactory.h"
#include "audio/AudioDeviceList.h"
#include "audio/AudioTest.h"
#include "audio/WaveFile.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/PulseTap.h"

namespace {

// Collects the codes reported by the test and drops the levels. The lock lets the reporting thread
// add codes while the test thread counts them.
struct TCodes
{
    std::mutex m;
    std::vector<int> codes;
    static void On(void* self, int code, float)
    {
        auto* c = static_cast<TCodes*>(self);
        std::scoped_lock l(c->m);
        c->codes.push_back(code);
    }
    int Count(int code)
    {
        std::scoped_lock l(m);
        int n = 0;
        for (int c : codes)
            n += c == code;
        return n;
    }
};

// Picks the first input whose name lacks "Monitor", matching case, since a monitor source would
// carry the sink's own sound. Returns -1 when there is none, which the caller's assertion catches.
int SilentInput()
{
    CAudioDeviceList inputs;
    inputs.FillInputDevices();
    for (int i = 0; i < inputs.GetCount(); ++i)
        if (inputs.GetName(i).find("Monitor") == std::string::npos)
            return int(inputs.GetId(i));
    return -1;
}

TEST(AudioTestOnDevices, APlayedFileIsHeardOnTheSinkAndItsEndReported)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CAudioDeviceFactory factory;
    SetVoiceDeviceFactory(&factory);
    const int mic = SilentInput();
    const int speaker = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    ASSERT_GE(mic, 0);
    ASSERT_GE(speaker, 0);

    const std::string path = pulse_tap::TempFile("tone") + ".wav";
    const std::string file = testing_support::WindowsPath(path);
    // The 1000.0 and 0.4 used here come back in the last check, which looks for the same tone at
    // about the same level.
    const std::vector<int16_t> tone = audio_test::Tone(8000, 1000.0, 0.4, 16000);
    TWaveFormatEx format;
    FillWaveFormat(false, 8000, 16, format);
    ASSERT_TRUE(WriteWaveFile(file.c_str(), &format, tone.data(), tone.size() * 2));

    pulse_tap::CRecorder recorder;
    // Started before the playback, so that the beginning of the tone is not missed.
    ASSERT_TRUE(recorder.Start(pulse_tap::kLoopSink, 8000));
    // Declared outside the block below, because the test reports into it until it has been shut
    // down and destroyed.
    TCodes codes;
    {
        CAudioTest test;
        ASSERT_TRUE(test.Initialize(nullptr, nullptr, &TCodes::On, &codes));
        test.StartPlaybackOfFile(mic, speaker, false, file.c_str());
        EXPECT_STREQ("TestingOutputDevice", test.StateName());
        // The speaker is registered once while the file plays, and the check after the block
        // expects that to be undone.
        EXPECT_EQ(factory.Registered(speaker), 1);
        // The end comes from the running engine, so it is waited for, with a limit, before the
        // state is looked at.
        ASSERT_TRUE(
            pulse_tap::WaitFor([&] { return size_t(codes.Count(CAudioTest::kPlaybackFinished)); }, 1, 15000));
        EXPECT_STREQ("Null", test.StateName());
        EXPECT_GT(codes.Count(CAudioTest::kSpeakerLevel), 0);
        EXPECT_EQ(codes.Count(CAudioTest::kEngineFailed), 0);
        test.Shutdown();
    }
    EXPECT_EQ(factory.Registered(speaker), 0);
    const std::vector<int16_t> heard = recorder.Stop();
    // The factory is a local of this test, so the pointer set above is cleared before it goes out
    // of scope.
    SetVoiceDeviceFactory(nullptr);
    DeleteFileA(file.c_str());
    CoUninitialize();

    // Through mu-law and the play-out, at about its level.
    EXPECT_NEAR(audio_test::Db(pulse_tap::Steadiest(heard, 1000.0)), audio_test::Db(0.4), 3.0)
        << heard.size() << " samples heard " << recorder.Log();
}

} // namespace
