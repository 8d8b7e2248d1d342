// The device factory joined to what outlives a call: the output-device
// registry its engines count on, and the device configuration that keeps
// the microphones' timing records.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "audio/AudioDeviceFactory.h"
#include "audio/DeviceConfiguration.h"
#include "audio/OutputMixer.h"
#include "audio/tests/PulseTap.h"
#include "voice/EngineLock.h"

namespace {

TEST(FactoryWiring, EnginesAreCountedOnTheOutputRegistry)
{
    CAudioDeviceFactory factory;
    COutputDeviceRegistry& outputs = VoiceEngineOutputs();
    const int speaker = pulse_tap::DeviceId(2, pulse_tap::kLoopOutput);
    ASSERT_GE(speaker, 0);
    EnumerateWaveOutDevices();
    const int before = outputs.Users(uint32_t(speaker));
    ASSERT_GE(before, 0);

    factory.RegisterEngine(speaker, nullptr);
    factory.RegisterEngine(speaker, nullptr);
    EXPECT_EQ(outputs.Users(uint32_t(speaker)), before + 2);
    EXPECT_NE(outputs.Mixer(uint32_t(speaker)), nullptr);
    // Another device's unregistration gives nothing back on this one.
    factory.UnregisterEngine(speaker + 1);
    EXPECT_EQ(outputs.Users(uint32_t(speaker)), before + 2);
    factory.UnregisterEngine(speaker);
    factory.UnregisterEngine(speaker);
    factory.UnregisterEngine(speaker);
    EXPECT_EQ(outputs.Users(uint32_t(speaker)), before);
    EXPECT_EQ(factory.Registered(speaker), 0);

    // A device number nothing answers to is held but counts on no entry.
    factory.RegisterEngine(977, nullptr);
    EXPECT_EQ(factory.Registered(977), 1);
    EXPECT_EQ(outputs.Users(977), -1);
    factory.UnregisterEngine(977);
}

struct Discard : IVoiceCaptureSink
{
    void ProcessCapturedFrame(int16_t*, int, uint64_t, bool) override {}
};

TEST(FactoryWiring, WaveMicrophoneTimingsAreKeptInTheConfiguration)
{
    const int input = pulse_tap::DeviceId(1, pulse_tap::kLoopInput);
    ASSERT_GE(input, 0);
    CDeviceTable devices;
    CDeviceConfiguration config(devices);
    devices.Insert(CString("Loop[8000]"), TSpeakerMicCorrection{});
    {
        CAudioDeviceFactory factory(nullptr, CAudioDeviceFactory::EFamily::WaveApi, &config);
        CEngineLock lock;
        Discard sink;
        auto mic = factory.CreateMicrophone();
        ASSERT_TRUE(mic->Init(&lock, 320, 8000, input, &sink));
        ASSERT_TRUE(mic->Start());
        Sleep(1500);
        mic->Stop();
    }
    CString stored;
    TMicTiming learned;
    ASSERT_TRUE(config.Microphones().GetFirst(stored, learned));
    const std::string key = stored.GetString();
    EXPECT_EQ(key.rfind(pulse_tap::kLoopInput, 0), 0u) << key;
    EXPECT_NEAR(learned.StepSize, 200000.0f, 20000.0f);

    // The next process reads the file and starts from what this one learned.
    CDeviceTable nextDevices;
    CDeviceConfiguration next(nextDevices);
    next.Load(config.Save(6, 10));
    CAudioDeviceFactory factory(nullptr, CAudioDeviceFactory::EFamily::WaveApi, &next);
    TMicTiming read;
    ASSERT_TRUE(factory.Timings().Lookup(key, read));
    EXPECT_NEAR(read.StepSize, learned.StepSize, 0.01f);
}

} // namespace
