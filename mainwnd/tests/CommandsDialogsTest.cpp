// The main window's periodic update check against the service's web side, and
// the Help and Tools commands that open the tool dialogs and the import dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/ProblemReport.h"
#include "app/ShellServices.h"
#include "app/tests/WebSideDouble.h"
#include "audio/tests/PulseTap.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AudioWizardDlg.h"
#include "kernel/KernelTexts.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/UpdatesArea.h"
#include "mainwnd/tests/KernelWindowFixture.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

class CommandsDialogs : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Dialogs" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::vector<std::string> m_boxes;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        // the contact dialogs read their texts as the program installs them
        SetTranslatedTextLoader([](unsigned id, CString& text) {
            text = LoadTranslatedText(id);
            return !text.IsEmpty();
        });
    }
    void TearDown() override
    {
        SetTranslatedTextLoader(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
    }

    // Answers the message boxes that open, keeping their texts.
    std::unique_ptr<testing_gui::WindowWatch> Boxes()
    {
        return std::make_unique<testing_gui::WindowWatch>("#32770", [this](HWND box) {
            testing_gui::PumpUntil([box] { return ::GetDlgItem(box, 0xFFFF) != nullptr; }, 2000);
            if (HWND text = ::GetDlgItem(box, 0xFFFF))
                m_boxes.push_back(testing_gui::WindowText(text));
            PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
        });
    }

    static std::string OwnWindowTexts()
    {
        std::string texts;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM data) -> BOOL {
                std::string& texts = *reinterpret_cast<std::string*>(data);
                texts += "[";
                texts += testing_gui::WindowText(window);
                texts += IsWindowVisible(window) ? "]" : " hidden]";
                return TRUE;
            },
            LPARAM(&texts));
        return texts;
    }

    // The visible top-level window of this thread whose caption is the text.
    static HWND FindOwnWindow(const std::string& caption)
    {
        struct Search
        {
            std::string caption;
            HWND found = nullptr;
        } search{caption};
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                if (IsWindowVisible(window) && testing_gui::WindowText(window) == s->caption) {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            LPARAM(&search));
        return search.found;
    }
};

// The check's first request goes to the web side; a newer version there is
// the balloon's cue at the tray icon. The window's end ends the check.
TEST_F(CommandsDialogs, ThePeriodicCheckFindsAnUpdateAndShowsTheBalloon)
{
    const std::string files = testing_support::SourcePath("app/tests/fixtures/update");
    CWebSideDouble web;
    ASSERT_TRUE(web.Start({"--files", files, "--version-reply", files + "/reply.txt"})) << web.Log();
    SetWebSideAddress(web.Address().c_str());
    CTalvaneDlg window(m_profile);
    window.Updates().Hooks().updateCheckFirstWaitMs = 200;
    window.Updates().Hooks().trayIconPoint = [](POINT& point) {
        point = POINT{420, 380};
        return true;
    };
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    EXPECT_TRUE(window.Updates().UpdateCheckRunning());
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            return window.Updates().UpdateBalloon() != nullptr && IsWindow(window.Updates().UpdateBalloon());
        },
        20000));
    bool asked = false;
    for (const TWebRequest& request : web.Requests())
        asked = asked || (request.path.rfind("/latestversion.aspx?", 0) == 0 &&
                          request.path.find("&vcir=1&") != std::string::npos);
    EXPECT_TRUE(asked) << "the periodic kind of request";
    if (IsWindow(window.Updates().UpdateBalloon()))
        ::SendMessageA(window.Updates().UpdateBalloon(), WM_CLOSE, 0, 0);
    window.DestroyWindow();
    EXPECT_FALSE(window.Updates().UpdateCheckRunning());
    SetWebSideAddress("");
}

// The frame opens on the window's TCP engine; without it the test cannot run
// and the user is told so.
TEST_F(CommandsDialogs, TheBandwidthTestOpensInItsFrame)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    ASSERT_NE(nullptr, window.SocketEngine());
    std::string caption;
    bool hasStart = false;
    testing_gui::WindowWatch watch("#32770", [&](HWND frame) {
        caption = testing_gui::WindowText(frame);
        hasStart = ::GetDlgItem(frame, 1541) != nullptr;
        PostMessageA(frame, WM_COMMAND, IDOK, 0);
    });
    window.PostMessage(WM_COMMAND, IDM_HELP_BANDWIDTH);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return watch.Fired(); }, 10000));
    EXPECT_EQ("Bandwidth Test", caption);
    EXPECT_TRUE(hasStart);
    EXPECT_TRUE(testing_gui::PumpUntil([] { return FindOwnWindow("Bandwidth Test") == nullptr; }));
    window.DestroyWindow();

    CTalvaneDlg without(m_profile);
    without.Logon().SetSocketEngineStarter([](int&, int&) { return true; }); // nothing started
    ASSERT_TRUE(without.CreateMainWindow()) << without.CreateFailure();
    EXPECT_EQ(nullptr, without.SocketEngine());
    {
        const auto boxes = Boxes();
        without.SendMessage(WM_COMMAND, IDM_HELP_BANDWIDTH);
    }
    EXPECT_EQ(std::vector<std::string>{"The bandwidthtest failed. Please retry later."}, m_boxes);
    without.DestroyWindow();
}

// OK keeps the wizard's devices and hands them to the calls; Cancel keeps
// nothing.
TEST_F(CommandsDialogs, TheAudioWizardsChoiceIsKeptOnlyOnOk)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.Commands().Hooks().listDevices = [](CStringArray& inputs, CStringArray& outputs) {
        inputs.Add("Desk Microphone");
        outputs.Add("Desk Speakers");
    };
    std::vector<std::string> changes;
    window.Commands().Hooks().changeAudioDevices = [&](const char* input, const char* output) {
        changes.push_back(std::string(input) + " / " + output);
    };
    window.Settings().input = "Desk Microphone";
    window.Settings().output = "Desk Speakers";
    window.Settings().ring = "Desk Speakers";
    for (INT_PTR answer : {INT_PTR(IDCANCEL), INT_PTR(IDOK)}) {
        std::string caption;
        testing_gui::WindowWatch watch("#32770", [&](HWND wizard) {
            caption = testing_gui::WindowText(wizard);
            PostMessageA(wizard, WM_COMMAND, WPARAM(answer), 0);
        });
        window.PostMessage(WM_COMMAND, IDM_HELP_AUDIO_WIZARD);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return watch.Fired(); }, 10000));
        testing_gui::PumpUntil([] { return FindOwnWindow("Audio Wizard") == nullptr; });
        EXPECT_EQ("Audio Wizard", caption);
    }
    EXPECT_EQ((std::vector<std::string>{"Desk Microphone / Desk Speakers"}), changes);
    EXPECT_EQ(std::string("Desk Speakers"), m_profile.GetText("AudioDevices", "Output", "").GetString());
    window.DestroyWindow();
}

// The loudest 100 ms (at 8000 Hz) of the samples from `from` to `to`, as RMS.
double Loudest(const std::vector<int16_t>& samples, size_t from, size_t to = SIZE_MAX)
{
    double best = 0.0;
    to = std::min(to, samples.size());
    for (size_t at = from; at + 800 <= to; at += 400) {
        double sum = 0.0;
        for (size_t i = at; i < at + 800; ++i)
            sum += double(samples[i]) * samples[i];
        best = std::max(best, std::sqrt(sum / 800));
    }
    return best;
}

// The audio wizard's speaker page on the session's sound devices: a speaker
// plugged in while the wizard is open is offered once its list drops down,
// and the test sound playing on the speakers (then on the ring device) moves
// to the device the user picks in its list while it plays.
TEST_F(CommandsDialogs, TheSpeakerPageOffersANewDeviceAndMovesThePlayingSoundToIt)
{
    constexpr double kHeard = 300.0; // RMS: speech, far above a silent sink
    constexpr const char* kNull = "BrivoraNullSink";
    // the wizard's tests play through the sound devices as the program installs them
    mainwnd_test::InstallSessionSoundDevices();
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    bool plugged = false;
    window.Commands().Hooks().listDevices = [&](CStringArray& inputs, CStringArray& outputs) {
        inputs.Add(pulse_tap::kLoopInput);
        outputs.Add(kNull);
        if (plugged)
            outputs.Add(pulse_tap::kLoopOutput);
    };
    window.Settings().input = pulse_tap::kLoopInput;
    window.Settings().output = kNull;
    window.Settings().ring = kNull;
    pulse_tap::CRecorder onNull, onLoop;
    ASSERT_TRUE(onNull.Start("brivora_null_sink", 8000)) << onNull.Log();
    ASSERT_TRUE(onLoop.Start(pulse_tap::kLoopSink, 8000)) << onLoop.Log();

    struct Row
    {
        const char* what;
        int list, play;
        int offeredBefore; // items the list holds before it drops down
        bool heardBefore = false, listed = false, picked = false, heardAfter = false;
        long long nullFrom = 0;           // where the sink's recording stood at the start
        long long nullAt = 0, loopAt = 0; // where each recording stood at the pick
    } rows[] = {{"speakers", IDC_AUDIO_SPEAKERS, IDC_AUDIO_PLAY_SPEAKERS, 1},
                {"ring device", IDC_AUDIO_RING, IDC_AUDIO_PLAY_RING, 2}};
    bool wizardSeen = false;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        auto* wizard = dynamic_cast<CAudioWizard*>(CWnd::FromHandlePermanent(h));
        if (!wizard)
            return;
        wizardSeen = true;
        testing_gui::ClickCentre(::GetDlgItem(h, IDC_AUDIO_NEXT));
        if (testing_gui::PumpUntil([&] { return wizard->Current() == 1; }))
            for (Row& row : rows) {
                HWND page = wizard->m_speaker.m_hWnd, list = ::GetDlgItem(page, row.list);
                row.listed = int(::SendMessageA(list, CB_GETCOUNT, 0, 0)) == row.offeredBefore;
                row.nullFrom = onNull.Count();
                testing_gui::ClickCentre(::GetDlgItem(page, row.play));
                row.heardBefore = testing_gui::PumpUntil(
                    [&] { return Loudest(onNull.Samples(), size_t(row.nullFrom)) > kHeard; }, 10000);
                plugged = true;
                row.nullAt = onNull.Count();
                row.loopAt = onLoop.Count();
                row.picked = testing_gui::ChooseFromList(list, pulse_tap::kLoopOutput);
                row.heardAfter = testing_gui::PumpUntil(
                    [&] { return Loudest(onLoop.Samples(), size_t(row.loopAt)) > kHeard; }, 10000);
                testing_gui::ClickCentre(::GetDlgItem(page, row.play)); // stops it
                testing_gui::PumpUntil(
                    [&] { return testing_gui::WindowText(::GetDlgItem(page, row.play)) == "Play Sound"; });
            }
        ::PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    window.PostMessage(WM_COMMAND, IDM_HELP_AUDIO_WIZARD);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return watch.Fired(); }, 10000));
    testing_gui::PumpUntil([] { return FindOwnWindow("Audio Wizard") == nullptr; });
    const std::vector<int16_t> nullHeard = onNull.Stop();
    onLoop.Stop();
    EXPECT_TRUE(wizardSeen);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(row.listed) << "before the list dropped down";
        EXPECT_TRUE(row.heardBefore) << "the sound on the device chosen first";
        EXPECT_TRUE(row.picked) << "the new device offered once the list dropped down";
        EXPECT_TRUE(row.heardAfter) << "the sound moved to the device picked";
    }
    // once moved, the first device fell silent
    EXPECT_LT(Loudest(nullHeard, size_t(rows[0].nullAt) + 8000, size_t(rows[1].nullFrom)), kHeard)
        << "a second after the move";
    EXPECT_STREQ(kNull, window.Settings().output) << "a cancelled wizard keeps nothing";
    window.DestroyWindow();
}

// Each source's command opens its own import dialog; what the reader reports
// reaches the user only for an import the user asked for.
TEST_F(CommandsDialogs, TheImportCommandsOpenTheirDialogsAndReportTheirReaders)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    // no one asked yet
    window.SendMessage(main_ids::kOutlookImportMessage, 3, 0);
    EXPECT_TRUE(m_boxes.empty());

    // the readers' own answers come later and find the question answered
    window.SendMessage(WM_COMMAND, IDM_TOOLS_IMPORT_OUTLOOK);
    HWND outlook = FindOwnWindow("Outlook contacts import");
    ASSERT_NE(nullptr, outlook) << OwnWindowTexts();
    EXPECT_TRUE(testing_gui::ShowsProgramIcon(outlook));
    {
        auto boxes = Boxes();
        window.SendMessage(main_ids::kOutlookImportMessage, 3, 0);
    }
    window.SendMessage(WM_COMMAND, IDM_TOOLS_IMPORT_MSN);
    HWND msn = FindOwnWindow("Msn messenger contacts import");
    ASSERT_NE(nullptr, msn);
    EXPECT_NE(outlook, msn) << "one dialog per source";
    {
        auto boxes = Boxes();
        window.SendMessage(main_ids::kMsnImportMessage, 4, 0);
    }
    EXPECT_EQ((std::vector<std::string>{
                  "Outlook is currently not running, please first start outlook before use this option.",
                  "Windows messenger (not msn messenger) is not installed properly."}),
              m_boxes);
    // answered once: a later result is not the user's any more
    m_boxes.clear();
    window.SendMessage(main_ids::kOutlookImportMessage, 3, 0);
    EXPECT_TRUE(m_boxes.empty());

    // this prefix has no Skype: the command says so and opens nothing
    {
        auto boxes = Boxes();
        window.PostMessage(WM_COMMAND, IDM_TOOLS_IMPORT_SKYPE);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_boxes.empty(); }, 10000));
    }
    EXPECT_EQ((std::vector<std::string>{"Skype is not installed on this machine."}), m_boxes);
    EXPECT_EQ(nullptr, FindOwnWindow("Skype contacts import"));
    window.DestroyWindow();
}

} // namespace
