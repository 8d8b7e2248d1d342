// The main window's speaker volume slider over a device table and an endpoint
// of the test's own: bound to the chosen output device (else the default),
// moved by the user and by other programs.
#include <gtest/gtest.h>

#include "audio/AudioDeviceList.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "testing/gui/GuiHarness.h"
#include "voice/AudioImplementer.h"

#include <commctrl.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TDevices : IAudioDeviceEnumerator
{
    int Count(int kind) override { return kind == 2 ? int(outputs.size()) : 0; }
    bool ProductName(int kind, unsigned id, std::string& name) override
    {
        if (kind != 2 || id >= outputs.size())
            return false;
        name = outputs[id];
        return true;
    }
    std::vector<std::string> outputs;
};

// The endpoints the window opens, as the test sees them.
struct TEndpoints
{
    std::mutex mutex;
    std::vector<std::string> opened;
    std::vector<float> set;
    float level = 0.999f;
    void* user = nullptr;
    CAudioImplementer::VolumeCallback callback = nullptr;
} g_endpoints;

class CEndpointDouble : public CAudioImplementer
{
public:
    bool IsReady() const override { return true; }
    bool SetMasterVolume(float level) override
    {
        std::lock_guard<std::mutex> guard(g_endpoints.mutex);
        g_endpoints.set.push_back(level);
        return true;
    }
    bool GetMasterVolume(float& level) override
    {
        level = g_endpoints.level;
        return true;
    }
    bool GetMute(bool& muted) override
    {
        muted = false;
        return true;
    }
};

CAudioImplementer* MakeEndpoint(int kind, const char* name, void* user,
                                CAudioImplementer::VolumeCallback callback)
{
    std::lock_guard<std::mutex> guard(g_endpoints.mutex);
    if (kind != kAudioDeviceSpeaker)
        return nullptr;
    g_endpoints.opened.push_back(name);
    g_endpoints.user = user;
    g_endpoints.callback = callback;
    return new CEndpointDouble;
}

class MessagesVolume : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Volume" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    TDevices m_devices;
    AudioImplementerMaker m_previousMaker = GetAudioImplementerMaker();

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_devices.outputs = {"Speakers A", "Headset B"};
        SetAudioDeviceEnumerator(&m_devices);
        SetAudioImplementerMaker(&MakeEndpoint);
        std::lock_guard<std::mutex> guard(g_endpoints.mutex);
        g_endpoints.opened.clear();
        g_endpoints.set.clear();
        g_endpoints.level = 0.999f;
    }
    void TearDown() override
    {
        SetAudioImplementerMaker(m_previousMaker);
        SetAudioDeviceEnumerator(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
    }
    static HWND Slider(CTalvaneDlg& window)
    {
        CWnd* slider = window.GetDlgItem(IDC_MAIN_VOLUME);
        return slider ? slider->m_hWnd : nullptr;
    }
    static int Position(CTalvaneDlg& window) { return int(::SendMessageA(Slider(window), TBM_GETPOS, 0, 0)); }
    std::vector<std::string> Opened()
    {
        std::lock_guard<std::mutex> guard(g_endpoints.mutex);
        return g_endpoints.opened;
    }
};

TEST_F(MessagesVolume, TheSliderFollowsTheChosenDeviceBothWays)
{
    m_profile.WriteText("AudioDevices", "Output", "Headset B");
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    ASSERT_NE(nullptr, Slider(window));
    // bound once the window is up, to the device the settings name
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return window.VolumeBound(); }));
    EXPECT_EQ(std::vector<std::string>{"Headset B"}, Opened());
    EXPECT_TRUE(::IsWindowEnabled(Slider(window)));
    EXPECT_EQ(100, ::SendMessageA(Slider(window), TBM_GETRANGEMAX, 0, 0));
    EXPECT_EQ(99, Position(window)) << "0.999 shows as 99, the fraction cut off";

    // the user moves the slider
    ::SendMessageA(Slider(window), TBM_SETPOS, TRUE, 37);
    window.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 37), LPARAM(Slider(window)));
    {
        std::lock_guard<std::mutex> guard(g_endpoints.mutex);
        ASSERT_EQ(1u, g_endpoints.set.size());
        EXPECT_FLOAT_EQ(0.37f, g_endpoints.set[0]);
    }

    // another program changes the volume: core audio tells on a thread of its own
    std::thread([] { g_endpoints.callback(g_endpoints.user, 0.5f, false); }).join();
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Position(window) == 50; }));

    // a device that went away gives way to the default one
    window.ChangeMixer("Gone");
    EXPECT_EQ((std::vector<std::string>{"Headset B", "Speakers A"}), Opened());
    EXPECT_TRUE(window.VolumeBound());
    window.DestroyWindow();
}

TEST_F(MessagesVolume, WithoutAnyDeviceTheSliderRestsAtZero)
{
    m_devices.outputs.clear();
    m_profile.WriteText("AudioDevices", "Output", "Headset B");
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
    testing_gui::PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(Opened().empty());
    EXPECT_FALSE(window.VolumeBound());
    EXPECT_FALSE(::IsWindowEnabled(Slider(window)));
    EXPECT_EQ(0, Position(window));
    window.DestroyWindow();
}

} // namespace
