// The getting-started wizard from the main window: the first start without an
// account and the Help menu's command open it; while it runs a refused
// log-on is kept for it instead of the window's box and log-on dialog;
// on the real kernel against the connection-server double the refusal shows
// in the wizard.
#include <gtest/gtest.h>

#include "dialogs/account/AccountIds.h"
#include "foundation/ProductInfo.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainLogon.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/LogonService.h"
#include "mainwnd/tests/PromptedWindowTest.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class CountingPrompt : public IMainLogonPrompt
{
public:
    bool RunLogonDialog(CWnd*, int, CString&, CString&) override
    {
        ++runs;
        return false;
    }
    int runs = 0;
};

CVoipSignalingMessageV2* Refusal(int result)
{
    auto* message = new CVoipSignalingMessageV2;
    if (result >= 0) {
        message->m_ResultV1.code = result;
        message->SetPresent(EIe::ResultV1);
    }
    return message;
}

// The page the wizard shows in its frame.
HWND ShownPage(HWND wizard)
{
    HWND frame = ::GetDlgItem(wizard, IDC_WIZARD_FRAME);
    for (HWND page = ::GetWindow(frame, GW_CHILD); page; page = ::GetWindow(page, GW_HWNDNEXT))
        if (::IsWindowVisible(page))
            return page;
    return nullptr;
}

// A real click on one of the wizard's buttons; true once another page shows.
bool Press(HWND wizard, int button)
{
    const HWND before = ShownPage(wizard);
    testing_gui::ClickCentre(::GetDlgItem(wizard, button));
    return testing_gui::PumpUntil([&] { return ShownPage(wizard) != before; }, 5000);
}

// The capture against its reference of the same name; what differs goes to
// the steps.
bool LooksAsReference(const std::string& capture, const std::string& name, std::string& steps)
{
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/" + name + ".png", 3.0);
    if (result.ran && result.differentPixels <= 40)
        return true;
    steps += result.message + ";";
    return false;
}

class MainWizardTest : public mainwnd_test::PromptedWindowTest<CountingPrompt>
{
protected:
    MainWizardTest() : PromptedWindowTest("Wizard") {}

    // The window past its start's own turn, its log-ons going nowhere.
    static void OpenWindow(CTalvaneDlg& window)
    {
        window.Logon().SetLogonRequester([](const char*, CString&) {});
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        testing_gui::PumpPending();
    }
    // The window past its start, with no account kept, on the service's
    // kernel. Through ASSERT_NO_FATAL_FAILURE.
    static void StartOnKernel(mainwnd_test::LogonService& service, CTalvaneDlg& window)
    {
        ASSERT_NO_FATAL_FAILURE(service.Start());
        ASSERT_NO_FATAL_FAILURE(OpenWindow(window));
        service.StartKernelFor(window);
    }
};

TEST_F(MainWizardTest, TheFirstStartAndTheHelpCommandOpenTheWizard)
{
    const struct
    {
        const char* storedName;
        bool command;
        std::vector<int> expectedModes;
    } cases[] = {
        {"", false, {1}},     // no account yet: the wizard stands alone
        {"carol", false, {}}, // an account: the log-on's turn
        {"carol", true, {0}}, // the Help menu's command, whatever is stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.storedName) + (c.command ? " command" : ""));
        CStoredAccountPassword stored;
        if (*c.storedName) {
            ASSERT_TRUE(stored.Encipher("pw1234"));
        }
        CMainSettings::SaveAccount(m_profile, c.storedName, stored);
        std::vector<int> modes;
        bool flagWhileOpen = false;
        CTalvaneDlg window(m_profile);
        window.Logon().SetLogonRequester([](const char*, CString&) {});
        window.Logon().SetGettingStartedRunner([&, &owner = window](int mode) {
            modes.push_back(mode);
            flagWhileOpen = owner.Logon().WizardRunning();
        });
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        testing_gui::PumpPending();
        if (c.command)
            window.SendMessage(WM_COMMAND, IDM_HELP_GETTING_STARTED);
        EXPECT_EQ(c.expectedModes, modes);
        EXPECT_EQ(0, m_prompt.runs) << "never the log-on dialog beside the wizard";
        if (!modes.empty()) {
            EXPECT_TRUE(flagWhileOpen);
        }
        EXPECT_FALSE(window.Logon().WizardRunning());
        window.DestroyWindow();
    }
}

TEST_F(MainWizardTest, ARefusalWhileTheWizardRunsIsKeptForIt)
{
    const std::string product = GetProductName().GetString();
    const struct
    {
        int result; // -1: no result in the answer
        const char* text;
        const char* caption;
        UINT style;
    } cases[] = {
        {3, "The username/password is invalid.", " - (3)", 0},
        {9, "The username/password is invalid.", " - (9)", MB_ICONINFORMATION},
        {-1, "Sorry, due to an unknown error, we could not log you on.\r\nPlease try again later.", " - (-1)",
         0},
        {15,
         "Sorry, this version of the client is invalid.\r\nPlease download a new version or perform a "
         "LiveUpdate.",
         " - (15)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        m_prompt.runs = 0;
        CTalvaneDlg window(m_profile);
        window.Logon().SetLogonRequester([](const char*, CString&) {});
        int boxes = 0;
        CLogonArea::TWizardLogonResult seen;
        window.Logon().SetGettingStartedRunner([&, &owner = window](int) {
            testing_gui::WindowWatch box("#32770", [&](HWND h) {
                ++boxes;
                ::PostMessageA(h, WM_COMMAND, IDOK, 0);
            });
            EXPECT_EQ(3, owner.Logon().WizardLogonResult().lastCode) << "nothing seen yet";
            owner.SendMessage(main_ids::kKernelEventMessage, 2, 0);
            EXPECT_EQ(2, owner.Logon().WizardLogonResult().lastCode);
            owner.SendMessage(main_ids::kKernelEventMessage, 17, LPARAM(Refusal(c.result)));
            seen = owner.Logon().WizardLogonResult();
        });
        CStoredAccountPassword stored;
        ASSERT_TRUE(stored.Encipher("pw1234"));
        CMainSettings::SaveAccount(m_profile, "carol", stored);
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        testing_gui::PumpPending(); // the start logs on with the stored account
        window.SendMessage(WM_COMMAND, IDM_HELP_GETTING_STARTED);
        EXPECT_EQ(0, boxes) << "the wizard shows it, not the window";
        EXPECT_EQ(0, m_prompt.runs) << "no log-on dialog over the wizard";
        EXPECT_EQ(17, seen.lastCode);
        EXPECT_STREQ(c.text, seen.text);
        EXPECT_EQ(product + c.caption, std::string(seen.caption));
        EXPECT_EQ(c.style, seen.style);
        EXPECT_FALSE(window.IsOnline());

        // once the wizard is gone the window explains a refusal itself again
        testing_gui::WindowWatch box("#32770", [&](HWND h) {
            ++boxes;
            ::PostMessageA(h, WM_COMMAND, IDOK, 0);
        });
        window.SendMessage(main_ids::kKernelEventMessage, 17, LPARAM(Refusal(c.result)));
        EXPECT_EQ(1, boxes);
        EXPECT_EQ(17, window.Logon().WizardLogonResult().lastCode)
            << "the record follows only the wizard's time";
        window.DestroyWindow();
    }
}

constexpr unsigned kWaitMs = 20000;

TEST_F(MainWizardTest, ARefusedLogonOnTheRealKernelShowsInTheWizard)
{
    mainwnd_test::LogonService service;
    {
        CTalvaneDlg window(m_profile);
        // the start's own turn passes without a wizard
        ASSERT_NO_FATAL_FAILURE(StartOnKernel(service, window));
        mainwnd_test::ProgramAccountLinks links(*service.client.kernel, window);

        HWND wizard = nullptr;
        std::string boxText, steps;
        bool boxMatches = false;
        std::unique_ptr<testing_gui::WindowWatch> boxWatch;
        window.Logon().SetGettingStartedRunner([&, &w = window](int mode) {
            // the wizard comes up on its introduction: an existing account,
            // a wrong password, Next
            testing_gui::WindowWatch wizardWatch("#32770", [&](HWND h) {
                wizard = h;
                HWND existing = testing_gui::FindShownDescendant(h, IDC_INTRO_EXISTING);
                if (!existing) {
                    steps += "no choice;";
                    ::PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
                    return;
                }
                ::SendMessageA(existing, BM_CLICK, 0, 0);
                ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
                HWND name = testing_gui::FindShownDescendant(h, IDC_EXISTING_USERNAME),
                     password = testing_gui::FindShownDescendant(h, IDC_EXISTING_PASSWORD);
                if (!name || !password)
                    steps += "no account page;";
                ::SetWindowTextA(name, "mallory"); // no account of the service
                ::SetWindowTextA(password, "wrong1");
                steps +=
                    "typed " + testing_gui::WindowText(name) + "/" + testing_gui::WindowText(password) + ";";
                // a wizard that went elsewhere is closed, not waited for
                ::SetTimer(h, 77, 30000, [](HWND wnd, UINT, UINT_PTR, DWORD) {
                    ::KillTimer(wnd, 77);
                    ::PostMessageA(wnd, WM_COMMAND, IDCANCEL, 0);
                });
                boxWatch = std::make_unique<testing_gui::WindowWatch>("#32770", [&](HWND box) {
                    boxText = testing_gui::WindowText(testing_gui::FindShownDescendant(box, 0xFFFF));
                    testing_gui::BringToFront(box);
                    ::RedrawWindow(box, nullptr, nullptr,
                                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
                    const char* name = "main_wizard_logon_refused";
                    boxMatches = LooksAsReference(testing_gui::CaptureWindow(box, name), name, steps);
                    ::PostMessageA(box, WM_COMMAND, IDOK, 0);
                    // the wizard is back on its introduction: closing it ends the run
                    ::PostMessageA(wizard, WM_COMMAND, IDCANCEL, 0);
                });
                ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
            });
            RunProgramGettingStarted(w, mode, links.Links());
        });

        window.SendMessage(main_ids::kStartLogonMessage, 0, 0);
        EXPECT_NE(nullptr, wizard) << steps;
        EXPECT_EQ(0, m_prompt.runs);
        EXPECT_EQ("The username/password is invalid.", boxText) << steps << "\n" << service.Log();
        EXPECT_TRUE(boxMatches) << steps;
        EXPECT_EQ(17, window.Logon().WizardLogonResult().lastCode);
        EXPECT_FALSE(window.IsOnline());
        EXPECT_FALSE(window.Logon().WizardRunning());
        boxWatch.reset();
        service.client.Stop();
        testing_gui::PumpPending();
        window.DestroyWindow();
    }
}

// After a registration in this run the wizard the Help menu opens offers no
// second one: its introduction has no choice and Next leads to the log-on
// step. Its last audio step tells the user that Next goes on.
TEST_F(MainWizardTest, AfterARegistrationTheWizardLeadsToTheLogonAndItsAudioStepsEndWithNext)
{
    CTalvaneDlg window(m_profile);
    ASSERT_NO_FATAL_FAILURE(OpenWindow(window));
    mainwnd_test::ProgramAccountLinks links(CKernel::GetInstance(), window);
    links.owner.OnAccountRegistered();
    std::string steps;
    bool pictured = false;
    window.Logon().SetGettingStartedRunner([&, &w = window](int mode) {
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            if (testing_gui::FindShownDescendant(h, IDC_INTRO_NEW) ||
                testing_gui::FindShownDescendant(h, IDC_INTRO_EXISTING))
                steps += "a choice;";
            if (!Press(h, IDC_WIZARD_NEXT) || !testing_gui::FindShownDescendant(h, IDC_EXISTING_USERNAME))
                steps += "no log-on step;";
            // past the network test to the sound set-up's last step
            for (int button : {IDC_WIZARD_SKIP, IDC_WIZARD_SKIP, IDC_WIZARD_NEXT, IDC_WIZARD_NEXT,
                               IDC_WIZARD_NEXT, IDC_WIZARD_NEXT})
                if (!Press(h, button))
                    steps += "stuck at " + std::to_string(button) + ";";
            if (!testing_gui::FindShownDescendant(h, IDC_AUDIO_TUNED))
                steps += "not the last audio step;";
            testing_gui::ParkPointer();
            ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            testing_gui::PumpPending();
            const char* name = "main_wizard_audio_finish";
            pictured = LooksAsReference(testing_gui::CaptureClient(h, name), name, steps);
            ::PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        RunProgramGettingStarted(w, mode, links.Links());
    });
    window.SendMessage(WM_COMMAND, IDM_HELP_GETTING_STARTED);
    EXPECT_EQ("", steps);
    EXPECT_TRUE(pictured);
    window.DestroyWindow();
}

// On the real kernel against the connection-server double, which does not
// answer at first: Abort ends the log-on the wizard's busy step started, and
// the next one from the same step is waited for and logs on once the service
// answers. Closing the wizard while a log-on waits ends that log-on too.
TEST_F(MainWizardTest, TheBusyStepsLogonIsAbortedByAbortAndByClosing)
{
    mainwnd_test::LogonService service;
    {
        CTalvaneDlg window(m_profile);
        ASSERT_NO_FATAL_FAILURE(StartOnKernel(service, window));
        mainwnd_test::ProgramAccountLinks links(*service.client.kernel, window);
        auto silent = [&](bool on) {
            service.doubles.server.Command(std::string(R"({"cmd": "script", "silent": )") +
                                           (on ? "true" : "false") + "}");
        };
        auto idle = [&] { return service.client.kernel->GetState() == CKernel::eStateNull; };

        // the intro's existing user, the account typed, "Logon >": the busy step shows Abort
        auto logOn = [](HWND h) {
            HWND existing = testing_gui::FindShownDescendant(h, IDC_INTRO_EXISTING);
            if (!existing)
                return false;
            testing_gui::ClickCentre(existing);
            if (!testing_gui::PumpUntil(
                    [&] { return ::SendMessageA(existing, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5000) ||
                !Press(h, IDC_WIZARD_NEXT))
                return false;
            HWND name = testing_gui::FindShownDescendant(h, IDC_EXISTING_USERNAME),
                 password = testing_gui::FindShownDescendant(h, IDC_EXISTING_PASSWORD);
            if (!name || !password)
                return false;
            ::SetWindowTextA(name, "alice");
            ::SetWindowTextA(password, "secret");
            return Press(h, IDC_WIZARD_NEXT) && ::IsWindowVisible(::GetDlgItem(h, IDC_WIZARD_ABORT));
        };
        std::string steps;
        window.Logon().SetGettingStartedRunner([&, &w = window](int mode) {
            testing_gui::WindowWatch watch("#32770", [&](HWND h) {
                silent(true);
                if (!logOn(h))
                    steps += "no busy step;";
                if (!Press(h, IDC_WIZARD_ABORT) || !testing_gui::FindShownDescendant(h, IDC_INTRO_EXISTING))
                    steps += "Abort did not lead back;";
                if (!testing_gui::PumpUntil(idle, kWaitMs))
                    steps += "the kernel went on;";
                // the same step again, the service answering now
                silent(false);
                if (!logOn(h))
                    steps += "no second busy step;";
                HWND skip = ::GetDlgItem(h, IDC_WIZARD_SKIP);
                testing_gui::PumpUntil(
                    [&] {
                        return ::IsWindowVisible(skip) ||
                               testing_gui::FindShownDescendant(h, IDC_INTRO_EXISTING);
                    },
                    kWaitMs);
                if (!::IsWindowVisible(skip))
                    steps += "the second log-on was not waited for;";
                ::PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
            });
            RunProgramGettingStarted(w, mode, links.Links());
        });
        window.SendMessage(WM_COMMAND, IDM_HELP_GETTING_STARTED);
        EXPECT_EQ("", steps) << service.Log();
        EXPECT_TRUE(window.IsOnline());

        // logged off again; a log-on the wizard is closed on stops
        service.client.kernel->Logoff(CKernel::TReason{0, "test"});
        ASSERT_TRUE(testing_gui::PumpUntil(idle, kWaitMs));
        window.Logon().SetGettingStartedRunner([&, &w = window](int mode) {
            testing_gui::WindowWatch watch("#32770", [&](HWND h) {
                silent(true);
                if (!logOn(h))
                    steps += "no busy step;";
                testing_gui::PressKey(VK_ESCAPE);
            });
            RunProgramGettingStarted(w, mode, links.Links());
        });
        window.SendMessage(WM_COMMAND, IDM_HELP_GETTING_STARTED);
        EXPECT_EQ("", steps);
        EXPECT_TRUE(testing_gui::PumpUntil(idle, kWaitMs)) << "the log-on ran on";
        silent(false);
        testing_gui::PumpUntil([&] { return window.IsOnline(); }, 3000);
        EXPECT_FALSE(window.IsOnline()) << "logged on after the wizard was closed";
        service.client.Stop();
        testing_gui::PumpPending();
        window.DestroyWindow();
    }
}

} // namespace
