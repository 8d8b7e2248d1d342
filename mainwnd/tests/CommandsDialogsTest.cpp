// The main window's periodic update check against the service's web side, and
// the Help and Tools commands that open the tool dialogs and the import dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/ProblemReport.h"
#include "app/ShellServices.h"
#include "app/tests/WebSideDouble.h"
#include "kernel/KernelTexts.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/UpdatesArea.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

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
                *reinterpret_cast<std::string*>(data) +=
                    "[" + testing_gui::WindowText(window) + (IsWindowVisible(window) ? "]" : " hidden]");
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
    ASSERT_TRUE(window.CreateMainWindow());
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

TEST_F(CommandsDialogs, TheBandwidthTestOpensInItsFrame)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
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
}

// OK keeps the wizard's devices and hands them to the calls; Cancel keeps
// nothing.
TEST_F(CommandsDialogs, TheAudioWizardsChoiceIsKeptOnlyOnOk)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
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

// Each source's command opens its own import dialog; what the reader reports
// reaches the user only for an import the user asked for.
TEST_F(CommandsDialogs, TheImportCommandsOpenTheirDialogsAndReportTheirReaders)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow());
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
