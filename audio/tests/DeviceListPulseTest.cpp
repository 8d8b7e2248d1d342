// The device lists on the devices Wine shows for the session's PulseAudio,
// with sinks staged to name a headset, a modem, a recording driver and two
// devices of one name (audio/tests/stage-devices.sh).
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <string>

#include "audio/AudioDeviceList.h"
#include "audio/AudioDeviceLookup.h"
#include "audio/WaveMicrophone.h"
#include "audio/AudioPlatform.h"
#include "audio/WaveOut.h"
#include "audio/WmAudio.h"
#include "audio/tests/PulseTap.h"
#include "voice/EngineLock.h"

namespace {

std::string Names(const CAudioDeviceList& list)
{
    std::string all;
    for (int i = 0; i < list.GetCount(); ++i)
        all.append(1, '[').append(list.GetName(i)).append(1, ']');
    return all;
}

TEST(DeviceListOnPulse, StagedDevicesAreFilteredAsUsersExpect)
{
    CAudioDeviceList outputs, inputs;
    outputs.FillOutputDevices();
    inputs.FillInputDevices();
    const std::string out = Names(outputs), in = Names(inputs);
    SCOPED_TRACE("outputs " + out + " inputs " + in);

    EXPECT_TRUE(outputs.Contains("USB HEADSET Phones"));
    EXPECT_TRUE(outputs.Contains("Twin Speaker"));
    EXPECT_TRUE(outputs.Contains(pulse_tap::kLoopOutput));
    EXPECT_EQ(out.find("Modem"), std::string::npos);
    EXPECT_EQ(out.find("TotalRecorder"), std::string::npos);
    EXPECT_EQ(in.find("Modem"), std::string::npos);
    EXPECT_EQ(in.find("TotalRecorder"), std::string::npos);
    EXPECT_TRUE(inputs.Contains(pulse_tap::kLoopInput));

    // Two devices of one name: the first is listed, and the name finds it.
    int twins = 0;
    for (int i = 0; i < outputs.GetCount(); ++i)
        twins += outputs.GetName(i) == "Twin Speaker";
    EXPECT_EQ(twins, 1);
    std::string twin = "Twin Speaker";
    const int id = CAudioDevice::GetDeviceId(2, twin);
    EXPECT_EQ(CAudioDevice::GetDeviceName(2, uint32_t(id)), "Twin Speaker");

    std::string headset;
    ASSERT_TRUE(outputs.FindHeadset(headset));
    EXPECT_EQ(headset, "USB HEADSET Phones");
    ASSERT_TRUE(inputs.FindHeadset(headset));
    EXPECT_EQ(headset, "Monitor of USB HEADSET Phones");
    std::string other;
    ASSERT_TRUE(outputs.FindNonHeadset(other));
    EXPECT_EQ(other.find("HEADSET"), std::string::npos);

    EXPECT_TRUE(IsTotalRecorderPresent());
    // Wine's mapper names a preferred device, and it is one of the list.
    int preferred = -1;
    std::string preferredName;
    if (GetPreferredOutputDevice(&preferred, &preferredName)) {
        EXPECT_EQ(preferredName, CAudioDevice::GetDeviceName(2, uint32_t(preferred)));
    }
    // A device that went away resolves to the default.
    std::string gone = "Unplugged Speaker";
    EXPECT_EQ(CAudioDevice::GetDeviceId(2, gone), outputs.DefaultOutputId());
    EXPECT_EQ(gone, outputs.GetName(0));
}

// A microphone whose name ends in blanks is listed without them, and core
// audio opens it by the listed name.
TEST(DeviceListOnPulse, AMicrophoneListedTrimmedOpensByThatName)
{
    CAudioDeviceList inputs;
    inputs.FillInputDevices();
    ASSERT_TRUE(inputs.Contains("Blank Tail Mic")) << Names(inputs);
    EXPECT_FALSE(inputs.Contains("Blank Tail Mic   "));
    if (!AudioIsVistaOrLater())
        return; // the wave API opens it by number
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        CEngineLock lock;
        CWmAudio_Record mic;
        const uint8_t session[16] = {};
        std::atomic<int> frames{0};
        ASSERT_TRUE(mic.Init(
            nullptr, &lock, session, 320, 8000, "Blank Tail Mic", false, &frames,
            [](void* count, int16_t*, int, uint64_t, bool) { ++*static_cast<std::atomic<int>*>(count); },
            nullptr));
        ASSERT_TRUE(mic.Start());
        EXPECT_TRUE(pulse_tap::WaitFor([&] { return size_t(frames.load()); }, 5, 10000));
        mic.Stop();
    }
    CoUninitialize();
}

TEST(DeviceListOnPulse, EssDevicesAreOpenedAtTheCallsRate)
{
    const int in = pulse_tap::DeviceId(1, "ESS 1969 Input");
    const int out = pulse_tap::DeviceId(2, "ESS 1969 Sound");
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    CEngineLock lock;
    CMicrophone mic;
    ASSERT_TRUE(mic.Init(nullptr, &lock, 320, 8000, 50, in, false, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(mic.DeviceRate(), 8000);
    EXPECT_EQ(mic.Decimation(), 1);
    EXPECT_EQ(mic.BufferBytes(), 320);
    EXPECT_EQ(mic.DeviceKey(), "ESS 1969 Input_8000");
    mic.Stop();
    CWaveOut speaker;
    ASSERT_TRUE(speaker.Open(nullptr, out, 8000, 20, 3000));
    EXPECT_EQ(speaker.Factor(), 1);
    EXPECT_EQ(speaker.DeviceFrameBytes(), 320);
    EXPECT_EQ(speaker.BufferCount(), 150);
    speaker.Close();
}

// The volume control's lookup on the system's lists: a listed name keeps its
// number, a device that went away falls back to the default and is renamed,
// and the preferred device is one the list names.
TEST(DeviceListOnPulse, SystemLookupResolvesNamesOnTheLists)
{
    CSystemAudioDeviceLookup lookup;
    CAudioDeviceList outputs, inputs;
    outputs.FillOutputDevices();
    inputs.FillInputDevices();
    struct
    {
        int kind;
        std::string name;
        const CAudioDeviceList& list;
    } const listed[] = {{2, "Twin Speaker", outputs},
                        {2, pulse_tap::kLoopOutput, outputs},
                        {1, pulse_tap::kLoopInput, inputs}};
    for (const auto& c : listed) {
        std::string name = c.name;
        const CAudioDevice* device = nullptr;
        ASSERT_TRUE(c.list.LookupName(c.name, device)) << c.name;
        EXPECT_EQ(lookup.GetDeviceId(c.kind, name), int(device->Id())) << c.name;
        EXPECT_EQ(name, c.name);
    }
    std::string gone = "Unplugged Speaker";
    EXPECT_EQ(lookup.GetDeviceId(2, gone), outputs.DefaultOutputId());
    EXPECT_EQ(gone, outputs.GetName(0));
    std::string anything = "x";
    EXPECT_EQ(lookup.GetDeviceId(7, anything), 0);

    uint32_t preferred = 99;
    std::string preferredName;
    if (lookup.GetPreferredOutputDevice(preferred, preferredName)) {
        EXPECT_TRUE(outputs.Contains(preferredName)) << preferredName;
        EXPECT_EQ(preferredName, CAudioDevice::GetDeviceName(2, preferred));
    } else {
        EXPECT_EQ(preferred, 99u);
    }
}

} // namespace
