// The mixer classes on the mixers Wine shows for the test session's null sink.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include "audio/OutputMixer.h"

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

} // namespace
