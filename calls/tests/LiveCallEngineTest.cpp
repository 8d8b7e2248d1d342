// The live call's voice engine set-up on the device doubles: the devices it
// resolves by name, the device-configuration file it hands the engine and
// the echo canceller's diagnostic recordings.
#include "calls/LiveCall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/EngineProcessing.h"
#include "audio/WaveFile.h"
#include "framework/Sync.h"
#include "kernel/Kernel.h"
#include "p2p/P2PItf.h"
#include "voice/CodecKind.h"
#include "voice/VoiceEngine.h"
#include "voice/tests/VoiceDoubles.h"

namespace {

class LiveCallEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char temp[MAX_PATH + 1] = {};
        GetTempPathA(sizeof temp, temp);
        folder = std::string(temp) + "brivora-livecall-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder.c_str(), nullptr);
        file = folder + "\\VoiceEngine.xml";
        DeleteFileA(file.c_str());
    }
    void TearDown() override
    {
        DeleteFileA(file.c_str());
        RemoveDirectoryA(folder.c_str());
    }
    CLiveCall::TSetup CallSetup()
    {
        CLiveCall::TSetup setup;
        setup.devices = &devices;
        setup.dataFolder = folder.c_str();
        setup.reportProblem = [this](const CString& title, const CString& detail) {
            problems.push_back(std::string(title.GetString()) + ": " + detail.GetString());
        };
        return setup;
    }
    void WriteConfiguration(size_t bytes)
    {
        std::string text = "<VoiceEngine>";
        text.resize(bytes, ' ');
        FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }

    voice_doubles::CDoubleFactory devices;
    CKernel kernel;
    P2PItf p2p;
    std::string folder;
    std::string file;
    std::vector<std::string> problems;
};

// Only a file under 30720 bytes reaches the engine; a larger one is reported
// to the service, a missing one is not.
TEST_F(LiveCallEngine, ConfigurationFileBelowTheLimitOnly)
{
    struct Row
    {
        long bytes; // -1: no file
        bool reported;
    };
    for (const Row row : {Row{-1, false}, Row{30719, false}, Row{30720, true}}) {
        SCOPED_TRACE(row.bytes);
        problems.clear();
        DeleteFileA(file.c_str());
        if (row.bytes >= 0) {
            ASSERT_NO_FATAL_FAILURE(WriteConfiguration(size_t(row.bytes)));
        }
        CSyncObject& lock = *kernel.GetLockPointer();
        lock.Lock(INFINITE);
        {
            CLiveCall call(kernel, p2p, nullptr, 0, 4, CallSetup());
            EXPECT_TRUE(call.InitVoiceEngine());
        }
        lock.Unlock();
        ASSERT_EQ(problems.size(), row.reported ? 1u : 0u);
        if (row.reported) {
            EXPECT_EQ(problems[0], "SupplyConfiguration error: file is too large = 30720");
        }
    }
}

// Devices are found by name; an unknown name takes the first device and its
// name from the device list.
TEST_F(LiveCallEngine, DevicesByName)
{
    CSyncObject& lock = *kernel.GetLockPointer();
    lock.Lock(INFINITE);
    CLiveCall::TSetup setup = CallSetup();
    setup.inputDevice = "Microphone 1";
    setup.outputDevice = "Nowhere";
    {
        CLiveCall call(kernel, p2p, nullptr, 0, 4, setup);
        ASSERT_TRUE(call.InitVoiceEngine());
        EXPECT_EQ(call.InputDeviceId(), 1);
        EXPECT_EQ(call.OutputDeviceId(), 0);
        EXPECT_STREQ(call.GetOutputDeviceName().GetString(), "Speaker 0");
        EXPECT_EQ(devices.Registered(0), 1);
    }
    EXPECT_EQ(devices.Registered(0), 0);
    lock.Unlock();
}

// A call not yet talking opens its engine on the pair it was moved to; a
// talking one moves its engine, and an unknown name is the first device.
TEST_F(LiveCallEngine, DevicesChangedBeforeAndWhileTheEngineRuns)
{
    CSyncObject& lock = *kernel.GetLockPointer();
    lock.Lock(INFINITE);
    {
        CLiveCall call(kernel, p2p, nullptr, 0, 4, CallSetup());
        call.ChangeAudioDevices("Microphone 1", "Speaker 1");
        ASSERT_TRUE(call.InitVoiceEngine());
        EXPECT_EQ(call.InputDeviceId(), 1);
        EXPECT_EQ(call.OutputDeviceId(), 1);
        EXPECT_EQ(devices.Registered(1), 1);

        call.ChangeAudioDevices("Microphone 1", "Unplugged speaker");
        EXPECT_EQ(call.OutputDeviceId(), 0);
        EXPECT_STREQ(call.GetOutputDeviceName().GetString(), "Speaker 0");
        EXPECT_EQ(devices.Registered(1), 0) << "the engine plays on the new speaker";
        EXPECT_EQ(devices.Registered(0), 1);
    }
    lock.Unlock();
}

// With the switch on, a call's running engine writes the four two-channel
// recordings into the current directory; with it off, none.
TEST_F(LiveCallEngine, EchoCancellerRecordingsFollowTheSwitch)
{
    const char* names[] = {"VE_MicSpeaker.wav", "VE_ECperform.wav", "VE_ECstates.wav", "VE_ECdtd.wav"};
    char before[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof before, before);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    devices.makeProcessing = [] { return std::make_unique<CEngineProcessing>(false); };
    for (size_t i = 0; i < 8000 * 4; ++i)
        devices.input.push_back(int16_t(8000 * std::sin(double(i) * 0.3)));
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        CSyncObject& lock = *kernel.GetLockPointer();
        lock.Lock(INFINITE);
        {
            CLiveCall call(kernel, p2p, nullptr, 0, 4, CallSetup());
            call.Machine().m_nCodec = kCodecG711ALaw;
            // as the window's start sets it for "wavetrace"
            CCall::StoreEchoCancellerRecording(on);
            ASSERT_TRUE(call.StartVoicePath());
            ASSERT_NE(devices.lastMicrophone, nullptr);
            lock.Unlock();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (devices.lastMicrophone->FramesSent() < 25 && std::chrono::steady_clock::now() < deadline)
                Sleep(20);
            EXPECT_GE(devices.lastMicrophone->FramesSent(), 25u);
            lock.Lock(INFINITE);
        }
        lock.Unlock();
        for (const char* name : names) {
            SCOPED_TRACE(name);
            std::vector<uint8_t> format, data;
            const bool read = ReadWaveFile(name, format, data);
            EXPECT_EQ(on, read);
            if (read) {
                const auto* f = reinterpret_cast<const TWaveFormatEx*>(format.data());
                EXPECT_EQ(f->nChannels, 2);
                EXPECT_EQ(f->wBitsPerSample, 16);
                EXPECT_GT(data.size(), 20u * 8 * 2 * 2) << "more than a few frames";
            }
            DeleteFileA(name);
        }
    }
    CCall::StoreEchoCancellerRecording(false);
    SetCurrentDirectoryA(before);
}

// The jitter buffer keeps at least what the call's speaker needs buffered:
// what it says as the call starts talking, and what it says later (a
// wave-out speaker learns it as it plays). The statistics carry the clock
// the processing measures: the rate times the drift's correction.
TEST_F(LiveCallEngine, TheSpeakersNeedAndTheProcessingClockReachTheCallsEngine)
{
    devices.makeProcessing = [] { return std::make_unique<CEngineProcessing>(false); };
    devices.speakerMinimumMs = 120;
    for (size_t i = 0; i < 8000 * 2; ++i)
        devices.input.push_back(int16_t(6000 * std::sin(double(i) * 0.2)));
    CSyncObject& lock = *kernel.GetLockPointer();
    lock.Lock(INFINITE);
    {
        CLiveCall call(kernel, p2p, nullptr, 0, 4, CallSetup());
        call.Machine().m_nCodec = kCodecG711ALaw;
        ASSERT_TRUE(call.StartVoicePath());
        CVoipTransport* transport = call.VoiceEngine()->Transport();
        ASSERT_NE(transport, nullptr);
        EXPECT_EQ(transport->JitterMinimumMs(), 120);

        devices.speakerMinimumMs = 150;
        const std::vector<uint8_t> frame(160, 0xD5); // A-law silence
        call.VoiceEngine()->WriteFrame(frame.data(), int(frame.size()), 1);
        EXPECT_EQ(transport->JitterMinimumMs(), 150) << "a later need is followed";

        lock.Unlock();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (devices.lastMicrophone->FramesSent() < 10 && std::chrono::steady_clock::now() < deadline)
            Sleep(20);
        lock.Lock(INFINITE);
        TEngineStatistics statistics{};
        ASSERT_TRUE(call.GetStatistics(statistics));
        EXPECT_NEAR(statistics.processingValue, 8000.0, 8000.0 * 0.025) << "8 kHz within the drift's bounds";
    }
    lock.Unlock();
}

} // namespace
