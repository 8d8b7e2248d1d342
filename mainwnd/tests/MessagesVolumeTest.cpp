// The main window's speaker volume slider over a device table and an endpoint
// of the test's own: bound to the chosen output device (else the default),
// moved by the user and by other programs.
#include <gtest/gtest.h>

#include "audio/AudioDeviceList.h"
#include "audio/VolumeControl.h"
#include "audio/tests/ScriptedMixer.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AudioWizardDlg.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsSheet.h"
#include "api/VoipApi.h"
#include "mainwnd/ApiArea.h"
#include "mainwnd/CommandsArea.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/SpeakerVolume.h"
#include "mainwnd/TalvaneDlg.h"
#include "skin/SkinShell.h"
#include "testing/gui/GuiHarness.h"
#include "voice/AudioImplementer.h"

#include <commctrl.h>
#include <mmsystem.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A device table the test can change while it runs. Only kind 2 has entries, and a device's id is
// its index in the list.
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
    // Held by the endpoint doubles, the maker and the fixture whenever they touch the lists and
    // levels below, so that calls from another thread cannot meet a half-changed list.
    std::mutex mutex;
    // Names in the order they were opened, so the last one is the device the window bound most
    // recently.
    std::vector<std::string> opened;
    std::vector<float> set;
    // The volume of a device that has no entry in the levels map.
    float level = 0.999f;
    // a device's own volume, where it has one
    std::map<std::string, float> levels;
    // Taken from the latest endpoint opened. A test calls the callback with this pointer to play
    // another program that changes the volume.
    void* user = nullptr;
    CAudioImplementer::VolumeCallback callback = nullptr;
} g_endpoints;

// Records the levels the window sets without feeding them back: a later read still gives the
// scripted level. A slider position read from the device therefore can't be an echo of what the
// user set.
class CEndpointDouble : public CAudioImplementer
{
public:
    explicit CEndpointDouble(std::string name) : m_name(std::move(name)) {}
    bool IsReady() const override { return true; }
    bool SetMasterVolume(float level) override
    {
        std::lock_guard<std::mutex> guard(g_endpoints.mutex);
        g_endpoints.set.push_back(level);
        return true;
    }
    bool GetMasterVolume(float& level) override
    {
        std::lock_guard<std::mutex> guard(g_endpoints.mutex);
        const auto own = g_endpoints.levels.find(m_name);
        level = own != g_endpoints.levels.end() ? own->second : g_endpoints.level;
        return true;
    }
    bool GetMute(bool& muted) override
    {
        muted = false;
        return true;
    }

private:
    std::string m_name;
};

// Installed in place of the real maker. Other kinds are turned away before anything is noted, so
// the list of opened names holds speakers only. The new object goes to the caller and no pointer
// to it is kept here.
CAudioImplementer* MakeEndpoint(int kind, const char* name, void* user,
                                CAudioImplementer::VolumeCallback callback)
{
    std::lock_guard<std::mutex> guard(g_endpoints.mutex);
    if (kind != kAudioDeviceSpeaker)
        return nullptr;
    g_endpoints.opened.push_back(name);
    g_endpoints.user = user;
    g_endpoints.callback = callback;
    return new CEndpointDouble(name);
}

class MessagesVolume : public ::testing::Test
{
protected:
    // The process id keeps two test runs at the same time from sharing registry values. This
    // member has to stay above the profile, whose initializer reads it.
    std::string m_key = "Software\\BrivoraMainTests\\Volume" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    TDevices m_devices;
    // Read while the fixture is constructed, before SetUp installs the test's maker, so TearDown
    // can put the earlier one back.
    AudioImplementerMaker m_previousMaker = GetAudioImplementerMaker();

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_devices.outputs = {"Speakers A", "Headset B"};
        SetAudioDeviceEnumerator(&m_devices);
        SetAudioImplementerMaker(&MakeEndpoint);
        // The endpoint state is global and outlives each test, so what an earlier test left is
        // cleared here.
        std::lock_guard<std::mutex> guard(g_endpoints.mutex);
        g_endpoints.opened.clear();
        g_endpoints.set.clear();
        g_endpoints.level = 0.999f;
        g_endpoints.levels.clear();
    }
    void TearDown() override
    {
        // Both replacements are undone before the fixture is destroyed, because the enumerator is
        // a pointer to one of its members.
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
    // The active calls pane's slider, the second one the window keeps.
    static HWND CallSlider(CTalvaneDlg& window)
    {
        // The window keeps its own slider first and the pane's second. With any other number the
        // result is null, which the first test asserts against before it uses the handle.
        const std::vector<HWND> sliders = window.Messages().Volume().Sliders();
        return sliders.size() == 2 ? sliders[1] : nullptr;
    }
    static int CallPosition(CTalvaneDlg& window)
    {
        return int(::SendMessageA(CallSlider(window), TBM_GETPOS, 0, 0));
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> Opened()
    {
        std::lock_guard<std::mutex> guard(g_endpoints.mutex);
        return g_endpoints.opened;
    }
};

TEST_F(MessagesVolume, TheSliderFollowsTheChosenDeviceBothWays)
{
    // Written before the window exists, so the choice is already there when the window first
    // binds.
    m_profile.WriteText("AudioDevices", "Output", "Headset B");
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    ASSERT_NE(nullptr, Slider(window));
    // bound once the window is up, to the device the settings name
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return window.Messages().Volume().Bound(); }));
    // Exactly one endpoint was opened: the default device is not tried first when the chosen one
    // is present.
    EXPECT_EQ(std::vector<std::string>{"Headset B"}, Opened());
    EXPECT_TRUE(::IsWindowEnabled(Slider(window)));
    EXPECT_EQ(100, ::SendMessageA(Slider(window), TBM_GETRANGEMAX, 0, 0));
    EXPECT_EQ(99, Position(window)) << "0.999 shows as 99, the fraction cut off";
    ASSERT_NE(nullptr, CallSlider(window)) << "the active calls pane's slider";
    EXPECT_EQ(99, CallPosition(window)) << "the call's slider shows the volume from the start";
    EXPECT_TRUE(::IsWindowEnabled(CallSlider(window)));

    // the user moves the slider
    ::SendMessageA(Slider(window), TBM_SETPOS, TRUE, 37);
    // Setting the position by message does not notify the parent, so the test sends the scroll
    // message a real drag would cause. Position 37 of 100 has to reach the device as 0.37.
    window.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 37), LPARAM(Slider(window)));
    {
        std::lock_guard<std::mutex> guard(g_endpoints.mutex);
        ASSERT_EQ(1u, g_endpoints.set.size());
        EXPECT_FLOAT_EQ(0.37f, g_endpoints.set[0]);
    }
    // and the call's slider, which its pane hands to the window
    ::SendMessageA(CallSlider(window), TBM_SETPOS, TRUE, 64);
    ::SendMessageA(::GetParent(CallSlider(window)), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 64),
                   LPARAM(CallSlider(window)));
    {
        std::lock_guard<std::mutex> guard(g_endpoints.mutex);
        ASSERT_EQ(2u, g_endpoints.set.size()) << "the call's slider sets the device volume";
        EXPECT_FLOAT_EQ(0.64f, g_endpoints.set[1]);
    }

    // another program changes the volume: core audio tells on a thread of its own
    std::thread([] { g_endpoints.callback(g_endpoints.user, 0.5f, false); }).join();
    // The thread has ended by now, but the slider may move only once this thread handles its
    // messages, so the loop is run until it does.
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Position(window) == 50; }));
    EXPECT_EQ(50, CallPosition(window));

    // a device that went away gives way to the default one
    window.Messages().Volume().ChangeMixer("Gone");
    // "Gone" is missing from the list because it was never opened; the first device of the table
    // was opened in its place.
    EXPECT_EQ((std::vector<std::string>{"Headset B", "Speakers A"}), Opened());
    EXPECT_TRUE(window.Messages().Volume().Bound());
    window.DestroyWindow();
}

// The speaker chosen in the options and in the audio wizard: the sliders
// show that device's volume once the choice is kept.
TEST_F(MessagesVolume, TheSliderFollowsTheSpeakerChosenInTheOptionsAndTheWizard)
{
    // The levels differ so that a position tells which device is bound: 30 means Speakers A and 70
    // means Headset B.
    g_endpoints.levels = {{"Speakers A", 0.30f}, {"Headset B", 0.70f}};
    m_profile.WriteText("AudioDevices", "Output", "Speakers A");
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    // The hook takes the two names and does nothing, so the sliders and the settings are all that
    // the choice can change here.
    window.Commands().Hooks().changeAudioDevices = [](const char*, const char*) {};
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return window.Messages().Volume().Bound(); }));
    EXPECT_EQ(30, Position(window));

    // the options' sound devices page
    bool picked = false;
    {
        // The watch is set up before the sheet is opened, because its callback has to pick the
        // device and press OK while ShowOptions is still running.
        testing_gui::WindowWatch watch("#32770", [&](HWND sheet) {
            picked = testing_gui::ChooseFromList(testing_gui::FindShownDescendant(sheet, IDC_SOUND_OUTPUT),
                                                 "Headset B");
            testing_gui::ClickCentre(::GetDlgItem(sheet, IDOK));
        });
        window.Commands().ShowOptions(COptionsSheetV2::kSoundDevices);
        ASSERT_TRUE(watch.Fired());
    }
    EXPECT_TRUE(picked);
    EXPECT_STREQ("Headset B", window.Settings().output);
    EXPECT_EQ(70, Position(window)) << "the chosen speaker's volume";
    EXPECT_EQ(70, CallPosition(window));
    EXPECT_EQ("Headset B", Opened().back());

    // the audio wizard, through to its end
    picked = false;
    bool finished = false;
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            // The class name "#32770" belongs to ordinary dialogs in general, so a window that is
            // not the wizard is passed over.
            auto* wizard = dynamic_cast<CAudioWizard*>(CWnd::FromHandlePermanent(h));
            if (!wizard)
                return;
            HWND next = ::GetDlgItem(h, IDC_AUDIO_NEXT);
            // Four clicks lead to pages 1 to 4, each awaited before the next click, and the
            // speaker is picked on page 1. If a page does not come, the callback gives up and
            // finished stays false.
            for (int page = 1; page <= 4; ++page) {
                testing_gui::ClickCentre(next);
                if (!testing_gui::PumpUntil([&] { return wizard->Current() == page; }))
                    return;
                if (page == 1)
                    picked = testing_gui::ChooseFromList(
                        ::GetDlgItem(wizard->m_speaker.m_hWnd, IDC_AUDIO_SPEAKERS), "Speakers A");
            }
            // The button's text is read before the last click, since that click ends the wizard.
            finished = testing_gui::WindowText(next) == "Finish";
            testing_gui::ClickCentre(next);
        });
        // Posted and not sent, so the call returns at once and the wizard opens inside the wait
        // below.
        window.PostMessage(WM_COMMAND, IDM_HELP_AUDIO_WIZARD);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return watch.Fired(); }, 10000));
        testing_gui::PumpUntil([&] { return window.Settings().output == "Speakers A"; });
    }
    EXPECT_TRUE(picked);
    EXPECT_TRUE(finished);
    EXPECT_STREQ("Speakers A", window.Settings().output);
    EXPECT_EQ(30, Position(window));
    EXPECT_EQ(30, CallPosition(window));
    window.DestroyWindow();
}

// An outside program that sets the speaker (SET AUDIO_OUT, or AUDIO_OUT_SP
// while the hands-free pair is in use) moves the sliders to it, as the
// options do.
TEST_F(MessagesVolume, TheSliderFollowsTheSpeakerAnOutsideProgramSets)
{
    g_endpoints.levels = {{"Speakers A", 0.30f}, {"Headset B", 0.70f}};
    m_profile.WriteText("AudioDevices", "Output", "Speakers A");
    // The hands-free pair starts on Speakers A too, so switching to it later gives a position
    // different from the 70 set before.
    m_profile.WriteText("AudioDevices", "OutputSP", "Speakers A");
    CTalvaneDlg window(m_profile);
    // Comes before the window is created, because the test needs the server to be there right
    // afterwards.
    window.ApiArea().SetAutoStart(true);
    ASSERT_TRUE(window.CreateMainWindow());
    window.Commands().Hooks().changeAudioDevices = [](const char*, const char*) {};
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return window.Messages().Volume().Bound(); }));
    EXPECT_EQ(30, Position(window));
    CVoipApi* server = window.ApiArea().Server();
    ASSERT_NE(nullptr, server);
    // what the server asks of the window for SET AUDIO_OUT and SET AUDIO_OUT_SP
    const auto set = [&](int request, const char* device) {
        CString name(device);
        return server->GetAudioDeviceCallback()(server->GetUserData(), request, name);
    };
    ASSERT_TRUE(set(5, "Headset B"));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Position(window) == 70; }));
    EXPECT_EQ(70, CallPosition(window));
    EXPECT_EQ("Headset B", Opened().back());

    // Switches to the hands-free pair, whose speaker was not touched by request 5: the sliders go
    // back to 30 although the ordinary output is now Headset B.
    window.Commands().OnSpeakerButton();
    EXPECT_EQ(30, Position(window)) << "the hands-free pair's speaker";
    ASSERT_TRUE(set(1, "Headset B"));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Position(window) == 70; }));
    window.DestroyWindow();
}

TEST_F(MessagesVolume, WithoutAnyDeviceTheSliderRestsAtZero)
{
    m_devices.outputs.clear();
    m_profile.WriteText("AudioDevices", "Output", "Headset B");
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    // The condition never holds, so this just runs the message loop for 200 ms. Binding happens
    // after creation, and without this time the checks below would pass before it had been tried.
    testing_gui::PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(Opened().empty());
    EXPECT_FALSE(window.Messages().Volume().Bound());
    EXPECT_FALSE(::IsWindowEnabled(Slider(window)));
    EXPECT_EQ(0, Position(window));
    EXPECT_FALSE(::IsWindowEnabled(CallSlider(window)));
    window.DestroyWindow();
}

// Keeps the traces the window writes.
struct TraceShell : ISkinShell
{
    void Trace(const char* text) override { traces.emplace_back(text); }
    bool HasCommandLineOption(const char*) override { return false; }
    void ReportProblemToServer(bool, bool, const char*, const char*, const char*) override {}
    // Looks for the whole line, not a part of it, so the tests have to give the exact wording.
    bool Traced(const std::string& line) const
    {
        return std::find(traces.begin(), traces.end(), line) != traces.end();
    }
    std::vector<std::string> traces;
};

// The mixers' device numbers by name; the first is the preferred device.
struct TMixerDevices : IAudioDeviceLookup
{
    // The index in the list is the mixer's number. A kind other than 3 never enters the loop and
    // gets -1, the same as an unknown name.
    int GetDeviceId(int kind, std::string& name) override
    {
        for (std::size_t i = 0; kind == 3 && i < names.size(); ++i)
            if (names[i] == name)
                return int(i);
        return -1;
    }
    bool GetPreferredOutputDevice(uint32_t& id, std::string& name) override
    {
        // With an empty list the id and the name are left as they were.
        if (names.empty())
            return false;
        id = 0;
        name = names[0];
        return true;
    }
    std::vector<std::string> names;
};

// Before Windows Vista the slider is the speakers volume of the chosen
// device's own mixer, in steps of 655 mixer units, moved both ways.
TEST_F(MessagesVolume, BeforeVistaTheSliderIsTheSpeakersVolumeOfTheDevicesMixer)
{
    using namespace audio_test;
    ScriptedMixer mixer;
    // Makes a card with one line and one volume control. The line's number is derived from the
    // control's, 70 for control 7, so the cards do not share one. The start value 32750 is 50
    // steps of 655.
    auto card = [](const char* product, uint32_t lineType, uint32_t control) {
        ScriptedCard made;
        made.product = product;
        ScriptedDestination destination{{control * 10, lineType, "Speakers", {}}, {}};
        destination.line.controls.emplace_back(control, kControlVolume, "Master Volume",
                                               std::vector<uint32_t>{32750});
        made.destinations.push_back(destination);
        return made;
    };
    // The card numbers have to agree with the positions in the device names below. Card 3 is the
    // exception in name only: its product text differs from "Card D" on purpose.
    mixer.cards[0] = card("Speakers A", kLineDstSpeakers, 8);
    mixer.cards[1] = card("Headset B", kLineDstSpeakers, 7);
    mixer.cards[2] = card("Line C", kLineDstWaveIn, 9); // no speakers line
    mixer.cards[3] = card("  Card D 2nd edition", kLineDstSpeakers, 6);
    TMixerDevices devices;
    devices.names = {"Speakers A", "Headset B", "Line C", "Card D"};
    m_profile.WriteText("AudioDevices", "Output", "Headset B");
    TraceShell shell;
    ISkinShell* before = GetSkinShell();
    // Installed before the window is made, so that traces from its start are kept too. The earlier
    // shell is put back at the end, as this one is local to the test.
    SetSkinShell(&shell);
    CTalvaneDlg window(m_profile);
    // Has to come before creation: the window binds soon after it is up and would otherwise have
    // no scripted mixer to bind to.
    window.Messages().Volume().SetOlderMixer(&mixer, &devices);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    ASSERT_NE(nullptr, Slider(window));
    // bound once the window is up
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return mixer.opens > 0; }));
    EXPECT_EQ(1, mixer.opens);
    EXPECT_TRUE(::IsWindowEnabled(Slider(window)));
    EXPECT_TRUE(shell.Traced("VistaSlider::ChangeMixer: New preferred device Headset B"));
    EXPECT_STREQ("Speakers - Master Volume (Headset B)",
                 window.System().ToolTipText(IDC_MAIN_VOLUME).GetString())
        << "the speakers line, its volume control and the mixer";
    EXPECT_TRUE(Opened().empty()) << "no endpoint before Vista";
    // 65535 / 655 is a little over 100 and is cut off, so the top position stands for 65500 units.
    EXPECT_EQ(100, ::SendMessageA(Slider(window), TBM_GETRANGEMAX, 0, 0)) << "65535 / 655";
    EXPECT_EQ(50, Position(window)) << "32750 / 655";
    EXPECT_EQ(50, CallPosition(window)) << "the call's slider shows it too";

    // the user moves the slider
    ::SendMessageA(Slider(window), TBM_SETPOS, TRUE, 37);
    window.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 37), LPARAM(Slider(window)));
    // 37 steps make 24235 units, written to control 7 of Headset B.
    EXPECT_EQ(37u * 655, mixer.Value(7));
    EXPECT_EQ(32750u, mixer.Value(8)) << "only the chosen device's mixer";
    ::SendMessageA(CallSlider(window), TBM_SETPOS, TRUE, 20);
    ::SendMessageA(::GetParent(CallSlider(window)), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 20),
                   LPARAM(CallSlider(window)));
    EXPECT_EQ(20u * 655, mixer.Value(7)) << "the call's slider";

    // another program moves the volume: the mixer tells the window (handle 2 is mixer 1)
    mixer.Control(7)->values = {80 * 655};
    // The value was changed behind the window's back, so this message is its only news of it. It
    // names the mixer handle and the control, and 80 * 655 = 52400 units read back as position 80.
    window.SendMessage(MM_MIXM_CONTROL_CHANGE, 2, 7);
    EXPECT_EQ(80, Position(window));
    EXPECT_EQ(80, CallPosition(window));
    mixer.Control(7)->values = {10 * 655};
    // Control 7 was first set to 10 steps without a message. Had the window taken this notice for
    // its own, it would have read that value and dropped to 10.
    window.SendMessage(MM_MIXM_CONTROL_CHANGE, 1, 8);
    EXPECT_EQ(80, Position(window)) << "another mixer's control";

    // a device whose mixer has no speakers line: the slider is off, the old mixer closed
    window.Messages().Volume().ChangeMixer("Line C");
    EXPECT_FALSE(::IsWindowEnabled(Slider(window)));
    EXPECT_FALSE(::IsWindowEnabled(CallSlider(window)));
    // Line C's mixer was opened to look for a speakers line. The one close is Headset B's, so Line
    // C's own mixer is still open at this point.
    EXPECT_EQ(2, mixer.opens);
    EXPECT_EQ(1, mixer.closes);

    // a mixer whose name is not the device's: left closed, the mismatch traced
    window.Messages().Volume().ChangeMixer("Card D");
    EXPECT_EQ(3, mixer.opens);
    // Two closes were added: Line C's mixer, and Card D's own once its name proved wrong.
    EXPECT_EQ(3, mixer.closes);
    EXPECT_TRUE(shell.Traced(
        "The mixername of device 3 was not correct. Devicename:Card D mixername:  Card D 2nd edition"));
    // a device that is gone gives way to the preferred one's mixer
    window.Messages().Volume().ChangeMixer("Gone");
    // The lookup gives -1 for "Gone", so the first name in the list is used and mixer 0 is opened.
    EXPECT_TRUE(shell.Traced("ChangeMixer: Preferred device Gone not present"));
    EXPECT_TRUE(::IsWindowEnabled(Slider(window)));
    EXPECT_STREQ("Speakers - Master Volume (Speakers A)",
                 window.System().ToolTipText(IDC_MAIN_VOLUME).GetString());
    // Destroyed while the test's shell is still installed, so traces written on the way out go to
    // it. The fourth close belongs to the mixer of Speakers A.
    window.DestroyWindow();
    SetSkinShell(before);
    EXPECT_EQ(4, mixer.closes) << "the window's end closes the mixer";
}

} // namespace
