// The main window's log-on prompt is the account dialogs' log-on dialog on
// the program's links (the application shell's texts and boxes, the window
// as the account's owner), run on the real kernel against the
// connection-server double.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "dialogs/account/AccountIds.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/LogonService.h"
#include "testing/gui/GuiHarness.h"

namespace {

constexpr unsigned kWaitMs = 20000;

TEST(MainLogonPrompt, RunsTheLogonDialogThatLogsOnThroughTheKernel)
{
    mainwnd_test::LogonService service;
    const std::string key = "Software\\BrivoraMainTests\\Prompt" + std::to_string(GetCurrentProcessId());
    ASSERT_NO_FATAL_FAILURE(service.Start());
    {
        ASSERT_NO_FATAL_FAILURE(service.StartKernel());

        CTalvaneDlg window(CMainProfile(HKEY_CURRENT_USER, key.c_str()));
        mainwnd_test::ProgramAccountLinks links(*service.client.kernel, window);
        CLogonDlgPrompt prompt(links.Links());
        // the SMS pane's free-trial limit, lifted by the last account's credit
        std::vector<bool> smsLimits;
        window.Account().Hooks().applySmsLimit = [&](bool limit) { smsLimits.push_back(limit); };
        CString userName = "alice", password;
        {
            testing_gui::WindowWatch watch("#32770", [&](HWND h) {
                // the password box sits on the dialog's first page
                HWND box = nullptr;
                for (HWND page = ::FindWindowExA(h, nullptr, "#32770", nullptr); page && !box;
                     page = ::FindWindowExA(h, page, "#32770", nullptr))
                    box = ::GetDlgItem(page, IDC_EXISTING_PASSWORD);
                ::SetWindowTextA(box, "secret");
                ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            });
            ASSERT_TRUE(prompt.RunLogonDialog(nullptr, 0, userName, password));
        }
        EXPECT_STREQ("alice", userName);
        EXPECT_STREQ("secret", password) << "what the window keeps for this run";
        // a log-on by hand is a free trial again until the new account's balance shows credit
        EXPECT_EQ(std::vector<bool>{true}, smsLimits);
        EXPECT_TRUE(window.Account().SmsLimit());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (service.client.kernel->GetState() != CKernel::eStateLoggedOn &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(CKernel::eStateLoggedOn, service.client.kernel->GetState());

        // cancelled: nothing handed back
        testing_gui::WindowWatch cancel("#32770", [](HWND h) { ::PostMessageA(h, WM_COMMAND, IDCANCEL, 0); });
        CString kept = "bob", none;
        EXPECT_FALSE(prompt.RunLogonDialog(nullptr, 0, kept, none));
        EXPECT_STREQ("bob", kept);
        EXPECT_TRUE(none.IsEmpty());

        // the start's dialog has a task-bar button of its own, with the program's
        // icon; the window's dialogs have none
        for (const bool inTaskbar : {true, false}) {
            bool ownButton = !inTaskbar, programIcon = false;
            testing_gui::WindowWatch watch("#32770", [&](HWND h) {
                ownButton = (::GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0;
                programIcon = testing_gui::ShowsProgramIcon(h);
                ::PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
            });
            CString user = "bob", preset = "secret";
            EXPECT_FALSE(prompt.RunPresetLogonDialog(nullptr, inTaskbar, user, preset));
            EXPECT_TRUE(watch.Fired());
            EXPECT_EQ(inTaskbar, ownButton);
            EXPECT_TRUE(programIcon);
            EXPECT_TRUE(preset.IsEmpty()) << "nothing handed back, the preset wiped";
        }
        service.client.Stop();
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    CWnd::DeleteTempMaps();
}

// The owner the dialogs see is the window: a password they store is the
// window's sealed one, and the name they set is the window's user name.
TEST(MainLogonPrompt, TheAccountOwnerIsTheWindow)
{
    CTalvaneDlg window(CMainProfile(HKEY_CURRENT_USER, "Software\\BrivoraMainTests\\Owner"));
    CMainAccountOwner owner(window);
    CString given = "pw1234";
    owner.EncipherPasswordForStorage(given);
    EXPECT_TRUE(given.IsEmpty()) << "the given text is wiped";
    EXPECT_STREQ("pw1234", owner.DecipherStoredPassword());
    CString kept;
    window.DecipherStoredPasswordTo(kept);
    EXPECT_STREQ("pw1234", kept);
    owner.SetCurrentUserName("carol");
    EXPECT_STREQ("carol", window.Settings().userName);
    EXPECT_EQ(0, owner.GetRegistrationCount());
    owner.OnAccountRegistered();
    EXPECT_EQ(1, owner.GetRegistrationCount());
}

} // namespace
