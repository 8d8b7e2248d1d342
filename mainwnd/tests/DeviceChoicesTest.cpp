// Every device choice of the window offers what the device list offers, on
// sound devices of the session's PulseAudio staged to need it: a recording
// driver whose name says headset, a modem, two speakers of one name and a
// microphone whose name ends in blanks. The defaults of a first start, the
// audio wizard's lists, the options' lists and the names kept across a
// device change all leave the recorder and the modem out, list the twins
// once and the microphone trimmed.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/AppMessages.h"
#include "audio/tests/PulseTap.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsSheet.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kDeskMic = "Desk Mic";

bool NoRecordingDriver()
{
    return false; // its warning would hold the window up; the lists are the point here
}

std::vector<std::string> ComboItems(HWND combo)
{
    std::vector<std::string> items;
    const int count = int(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        if (::SendMessageA(combo, CB_GETLBTEXTLEN, i, 0) < LRESULT(sizeof text))
            ::SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.emplace_back(text);
    }
    return items;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string all;
    for (const std::string& n : names)
        all += "[" + n + "]";
    return all;
}

class MainDeviceChoices : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\DeviceChoices" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::vector<std::string> m_modules;

    // pactl with the arguments as a shell would read them (kept in a script,
    // so that their quotes reach the shell as written)
    bool Pactl(const std::string& arguments, std::string& output)
    {
        const std::string script = pulse_tap::TempFile("pactl");
        if (FILE* f = std::fopen(testing_support::WindowsPath(script).c_str(), "wb")) {
            const std::string text = "pactl -s '" + pulse_tap::Server() + "' " + arguments + "\n";
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        const bool ran = pulse_tap::RunOnHost("sh " + script, output);
        DeleteFileA(testing_support::WindowsPath(script).c_str());
        return ran;
    }
    void Load(const std::string& arguments)
    {
        std::string index;
        ASSERT_TRUE(Pactl("load-module " + arguments, index));
        ASSERT_FALSE(index.empty() || !std::isdigit(static_cast<unsigned char>(index[0]))) << index;
        m_modules.push_back(index.substr(0, index.find_first_of("\r\n")));
    }
    void Sink(const char* name, const char* description)
    {
        Load(std::string("module-null-sink sink_name=") + name +
             " \"sink_properties='device.description=\\\"" + description + "\\\"'\"");
    }
    void SetUp() override
    {
        // the multimedia library's word that devices came or went, as the program registers it
        RegisterApplicationMessages();
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        // before the process first lists its devices: Wine lists them once
        ASSERT_NO_FATAL_FAILURE(Sink("brivora_choice_recorder", "TotalRecorder Headset"));
        ASSERT_NO_FATAL_FAILURE(Sink("brivora_choice_modem", "Fax Modem Line"));
        ASSERT_NO_FATAL_FAILURE(Sink("brivora_choice_twin1", "Twin Speaker"));
        ASSERT_NO_FATAL_FAILURE(Sink("brivora_choice_twin2", "Twin Speaker"));
        ASSERT_NO_FATAL_FAILURE(
            Load(std::string("module-null-source source_name=brivora_choice_mic \"description='") + kDeskMic +
                 "   '\""));
    }
    void TearDown() override
    {
        std::string output;
        for (const std::string& module : m_modules)
            Pactl("unload-module " + module, output);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
    }

    // What a list may never offer, and what it must offer once.
    static void ExpectListed(const std::vector<std::string>& names, bool inputs)
    {
        SCOPED_TRACE(Joined(names));
        for (const std::string& n : names) {
            EXPECT_EQ(n.find("TotalRecorder"), std::string::npos);
            EXPECT_EQ(n.find("Modem"), std::string::npos);
        }
        if (inputs) {
            EXPECT_EQ(std::count(names.begin(), names.end(), kDeskMic), 1) << "trimmed, once";
        } else {
            EXPECT_EQ(std::count(names.begin(), names.end(), "Twin Speaker"), 1);
        }
    }
};

TEST_F(MainDeviceChoices, EveryChoiceOffersTheDeviceListsDevices)
{
    CTalvaneDlg window(m_profile);
    window.SetRecordingDriverDetector(&NoRecordingDriver);
    // a first start: no device chosen yet, so the window picks them
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.Commands().Hooks().changeAudioDevices = [](const char*, const char*) {};
    CMainSettings& settings = window.Settings();
    for (const CString* chosen : {&settings.input, &settings.output, &settings.ring,
                                  &settings.inputSpeakerphone, &settings.outputSpeakerphone}) {
        EXPECT_FALSE(chosen->IsEmpty());
        EXPECT_LT(chosen->Find("TotalRecorder"), 0) << "the headset of a recording driver is no headset";
    }

    // the audio wizard's speaker and microphone pages
    std::vector<std::string> wizardOutputs, wizardInputs;
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND wizard) {
            ::SendMessageA(wizard, WM_COMMAND, MAKEWPARAM(IDC_AUDIO_NEXT, BN_CLICKED), 0);
            wizardOutputs = ComboItems(testing_gui::FindShownDescendant(wizard, IDC_AUDIO_SPEAKERS));
            ::SendMessageA(wizard, WM_COMMAND, MAKEWPARAM(IDC_AUDIO_NEXT, BN_CLICKED), 0);
            wizardInputs = ComboItems(testing_gui::FindShownDescendant(wizard, IDC_AUDIO_MICROPHONE));
            ::PostMessageA(wizard, WM_COMMAND, IDCANCEL, 0);
        });
        window.SendMessage(WM_COMMAND, IDM_HELP_AUDIO_WIZARD);
        ASSERT_TRUE(watch.Fired());
    }
    ExpectListed(wizardOutputs, false);
    ExpectListed(wizardInputs, true);

    // the options' sound devices page
    std::vector<std::string> optionOutputs, optionInputs;
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND sheet) {
            optionInputs = ComboItems(testing_gui::FindShownDescendant(sheet, IDC_SOUND_INPUT));
            optionOutputs = ComboItems(testing_gui::FindShownDescendant(sheet, IDC_SOUND_OUTPUT));
            ::PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
        });
        window.Commands().ShowOptions(COptionsSheetV2::kSoundDevices);
        ASSERT_TRUE(watch.Fired());
    }
    using Names = std::set<std::string>;
    EXPECT_EQ(Names(optionOutputs.begin(), optionOutputs.end()),
              Names(wizardOutputs.begin(), wizardOutputs.end()));
    EXPECT_EQ(Names(optionInputs.begin(), optionInputs.end()),
              Names(wizardInputs.begin(), wizardInputs.end()));

    // a device change: a microphone kept with its blanks finds the listed
    // name, a speaker named like the recorder finds nothing to become
    settings.input = CString(kDeskMic) + "   ";
    settings.output = "TotalRecorder";
    window.SendMessage(GetApplicationMessages().audioDeviceChange, 0, 0);
    EXPECT_STREQ(kDeskMic, settings.input);
    EXPECT_STREQ(kDeskMic, m_profile.GetText("AudioDevices", "Input", ""));
    EXPECT_STREQ("TotalRecorder", settings.output);
    window.DestroyWindow();
}

} // namespace
