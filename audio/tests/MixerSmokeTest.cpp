// The mixer classes on the mixers Wine shows for the test session's null sink.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>

#include <thread>

#include "audio/MicrophoneMixer.h"
#include "audio/OutputMixer.h"
#include "audio/VolumeSliderWin.h"
#include "audio/tests/AudioTestSupport.h"

namespace {

TEST(SystemMixer, OutputMixerOpensOnWinesMixerAndGivesTheVolumeBack)
{
    ASSERT_GT(waveOutGetNumDevs(), 0u);
    CWaveOutMixer mixer(SystemMixerApi(), false);
    ASSERT_TRUE(mixer.Open(nullptr, 0));
    const uint32_t main = mixer.GetMainVolume();
    EXPECT_GE(main, 10u); // Open raised it when it was lower
    EXPECT_FALSE(mixer.IsMainMuted());
    mixer.SetMainVolume(main / 2);
    EXPECT_NEAR(double(main / 2), double(mixer.GetMainVolume()), 2.0);
    mixer.SetMainVolume(main);
    mixer.Close();
    EXPECT_FALSE(mixer.IsOpen());

    EnumerateWaveOutDevices();
    const TOutputRegistration r = RegisterVoiceEngine(0, nullptr);
    EXPECT_TRUE(r);
    UnregisterVoiceEngine(r);
}

TEST(SystemMixer, MicrophoneMixerOnAnOpenWaveInDevice)
{
    ASSERT_GT(waveInGetNumDevs(), 0u);
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    HWAVEIN device = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, waveInOpen(&device, 0, &format, 0, 0, CALLBACK_NULL));
    {
        audio_test::LogCapture log;
        static char owner;
        CWaveInMixer mixer(SystemMixerApi());
        const bool opened = mixer.Open(reinterpret_cast<CQuvBase*>(&owner), uintptr_t(device));
        // Wine answers a wave-in handle's mixer with MMSYSERR_BADDEVICEID: the
        // mixer is then refused whole and the microphone records as it is.
        if (!opened) {
            EXPECT_FALSE(mixer.IsOpen());
            EXPECT_FALSE(log.Has("Mic mixer open success"));
            EXPECT_FALSE(mixer.HasBoost());
            mixer.EnforceMicrophone(); // nothing to do, nothing to break
        } else {
            mixer.EnforceMicrophone();
            const uint32_t level = mixer.GetLevel();
            mixer.SetLevel(level / 2);
            mixer.Close();
            EXPECT_FALSE(mixer.IsOpen());
        }
    }
    waveInClose(device);
}

TEST(SystemMixer, TrackBarTakesPositionsFromOtherThreads)
{
    INITCOMMONCONTROLSEX init{sizeof(init), ICC_BAR_CLASSES};
    InitCommonControlsEx(&init);
    HWND bar =
        CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_POPUP, 0, 0, 200, 30, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, bar);
    CTrackBarSlider slider(bar);
    slider.SetRange(0, 100);
    slider.SetPos(40);
    EXPECT_EQ(40, slider.GetPos());
    std::thread([&] { slider.SetPos(73); }).join(); // a notification thread
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(73, slider.GetPos());
    slider.SetPos(150); // clamped to the range
    EXPECT_EQ(100, slider.GetPos());
    slider.Enable(false);
    EXPECT_FALSE(IsWindowEnabled(bar));
    DestroyWindow(bar);
}

} // namespace
