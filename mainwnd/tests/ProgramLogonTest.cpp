// The program itself logs on and off: Brivora.exe started as the run script
// starts it (pointed at the connection-server double with its demo accounts),
// a click on the logged-off window opens the log-on dialog, the user types the
// account with real keys, and the window shows the account logged on; Exit
// then logs off at the service, keeps the window's place and ends the process.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "controls/MessageBoxMemory.h"
#include "dialogs/account/AccountIds.h"
#include "foundation/ProductInfo.h"
#include "mainwnd/MainProfile.h"
#include "testing/HostPeer.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"

#include <string>

using namespace testing_support;

namespace {

constexpr unsigned kWaitMs = 60000;

class ProgramLogon : public ::testing::Test
{
protected:
    const CString m_key = CString("Software\\") + GetCompanyName() + "\\Brivora";
    CMainProfile m_program{HKEY_CURRENT_USER, m_key};
    ServiceDouble m_server;
    // an address of its own: another run's service may hold 127.0.0.1's TCP port 443
    const std::string m_address = FreshLoopbackAddress();
    PROCESS_INFORMATION m_process{};

    void SetUp() override
    {
        m_program.WriteInt("Advanced", "OtherAssociate", 0);
        m_program.WriteInt("Advanced", "StartupOnWindows", 0);
        // a first start: no account kept
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key + "\\Accounts");
        m_program.DeleteValue("MessageBoxMemory", "Exit");
        // the skin's own size, whatever an earlier run kept
        m_program.DeleteValue("WindowPositions", "MainWindowWidth");
        m_program.DeleteValue("WindowPositions", "MainWindowHeight");
        m_program.WriteInt("WindowPositions", "MainWindowX", 40);
        m_program.WriteInt("WindowPositions", "MainWindowY", 30);
        ASSERT_TRUE(m_server.Start("connection_server.py", {"--address", m_address, "--udp-port", "0"}))
            << m_server.Log();
    }
    void TearDown() override
    {
        if (m_process.hProcess) {
            TerminateProcess(m_process.hProcess, 0);
            WaitForSingleObject(m_process.hProcess, 10000);
            CloseHandle(m_process.hThread);
            CloseHandle(m_process.hProcess);
        }
        if (HasFailure())
            printf("service log:\n%s\n", m_server.Log().c_str());
        m_server.Stop();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key + "\\Accounts");
        m_program.DeleteValue("MessageBoxMemory", "Exit");
    }

    // Without a stored account the start opens the getting-started wizard;
    // these users log on from the window instead.
    bool CloseFirstStartWizard()
    {
        HWND wizard =
            testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Getting started with", kWaitMs);
        if (!wizard)
            return false;
        ::PostMessageA(wizard, WM_COMMAND, IDCANCEL, 0);
        return testing_gui::PumpUntil([&] { return !::IsWindow(wizard) || !::IsWindowVisible(wizard); },
                                      kWaitMs);
    }

    bool StartProgram(const std::string& switches)
    {
        std::string command("\"");
        command += WindowsPath(BRIVORA_PROGRAM);
        command += "\" -nosplash -multistart " + switches;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        return CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &m_process) != FALSE;
    }
};

TEST_F(ProgramLogon, AUserLogsOnThroughTheDialogAgainstTheDemoService)
{
    const long long port = JsonNumber(m_server.Command(R"({"cmd": "info"})"), "udp_port");
    ASSERT_GT(port, 0);
    ASSERT_TRUE(StartProgram("-server:" + m_address + " -port:" + std::to_string(port)));
    HWND main = testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Main Applicationdialog", kWaitMs);
    ASSERT_NE(nullptr, main) << "the main window did not come up";
    ASSERT_TRUE(CloseFirstStartWizard());

    // the logged-off banner asks for a click
    testing_gui::ClickCentre(main);
    const std::string product = "Brivora"; // the program's own product name
    HWND logon = testing_gui::WaitForProcessWindow(m_process.dwProcessId, product + " - Logon", kWaitMs);
    ASSERT_NE(nullptr, logon) << "no log-on dialog";
    ASSERT_TRUE(testing_gui::BringToFront(logon));
    // the user name box has the focus on the first page
    testing_gui::TypeText("alice");
    testing_gui::PressKey(VK_TAB);
    testing_gui::TypeText("secret");
    testing_gui::PressKey(VK_RETURN);

    HWND online = testing_gui::WaitForProcessWindow(m_process.dwProcessId, product + " - alice", kWaitMs);
    ASSERT_EQ(main, online) << "the window shows the account's name once logged on";
    const std::string events = m_server.Command(R"({"cmd": "events"})");
    EXPECT_NE(std::string::npos, events.find("user=alice")) << events;

    testing_gui::PumpUntil([] { return false; }, 1500); // the start pane's first paint
    const std::string capture = testing_gui::CaptureWindow(main, "program_logged_on");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/program_logged_on.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // Exit, with the question answered OK once before
    m_program.WriteInt("MessageBoxMemory", "Exit", int(IDOK | kMbDontAskAgain));
    SetWindowPos(main, nullptr, 60, 45, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const DWORD asked = GetTickCount();
    PostMessageA(main, WM_COMMAND, 32772, 0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_process.hProcess, 30000)) << "the program did not end";
    DWORD code = 1;
    GetExitCodeProcess(m_process.hProcess, &code);
    EXPECT_EQ(0u, code);
    const DWORD took = GetTickCount() - asked;
    printf("exit after log-on took %lu ms\n", static_cast<unsigned long>(took));
    // no step waits on a fixed delay: well under a second here, generous for a loaded machine
    EXPECT_LT(took, 5000u) << "ended by its steps, not by the watchdog or a fixed wait";
    EXPECT_EQ(60, m_program.GetInt("WindowPositions", "MainWindowX", -1)) << "the last step keeps the place";
    EXPECT_EQ(45, m_program.GetInt("WindowPositions", "MainWindowY", -1));
    const std::string after = m_server.Command(R"({"cmd": "events"})");
    EXPECT_NE(std::string::npos, after.find("reason=8")) << "logged off at the service:\n" << after;
}

// A refused log-on: the service's answer to a wrong password is explained in
// a box, and the log-on dialog asks again; the right password then logs on.
TEST_F(ProgramLogon, AWrongPasswordIsExplainedAndTheDialogAsksAgain)
{
    const long long port = JsonNumber(m_server.Command(R"({"cmd": "info"})"), "udp_port");
    ASSERT_GT(port, 0);
    ASSERT_TRUE(StartProgram("-server:" + m_address + " -port:" + std::to_string(port)));
    HWND main = testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Main Applicationdialog", kWaitMs);
    ASSERT_NE(nullptr, main);
    ASSERT_TRUE(CloseFirstStartWizard());
    testing_gui::ClickCentre(main);
    const std::string product = "Brivora";
    HWND logon = testing_gui::WaitForProcessWindow(m_process.dwProcessId, product + " - Logon", kWaitMs);
    ASSERT_NE(nullptr, logon);
    ASSERT_TRUE(testing_gui::BringToFront(logon));
    testing_gui::TypeText("alice");
    testing_gui::PressKey(VK_TAB);
    testing_gui::TypeText("wrong1");
    testing_gui::PressKey(VK_RETURN);

    HWND box = testing_gui::WaitForProcessWindow(m_process.dwProcessId, product + " - (3)", kWaitMs);
    ASSERT_NE(nullptr, box) << "the refusal's box";
    std::string text;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string t = testing_gui::WindowText(child);
        if (t.size() > text.size())
            text = t;
    }
    EXPECT_EQ("The username/password is invalid.", text);
    ASSERT_TRUE(testing_gui::BringToFront(box));
    testing_gui::PressKey(VK_RETURN);

    // the dialog again, with the name kept; the right password this time
    HWND again = testing_gui::WaitForProcessWindow(m_process.dwProcessId, product + " - Logon", kWaitMs);
    ASSERT_NE(nullptr, again) << "the log-on dialog did not come back";
    HWND password = nullptr;
    for (HWND page = FindWindowExA(again, nullptr, "#32770", nullptr); page && !password;
         page = FindWindowExA(again, page, "#32770", nullptr))
        password = GetDlgItem(page, IDC_EXISTING_PASSWORD);
    ASSERT_NE(nullptr, password);
    SetWindowTextA(password, "secret");
    ASSERT_TRUE(testing_gui::BringToFront(again));
    testing_gui::PressKey(VK_RETURN);
    EXPECT_NE(nullptr,
              testing_gui::WaitForProcessWindow(m_process.dwProcessId, product + " - alice", kWaitMs));
}

// An account given on the command line logs on at start, without a dialog.
TEST_F(ProgramLogon, AnAccountOnTheCommandLineLogsOnAtStart)
{
    const long long port = JsonNumber(m_server.Command(R"({"cmd": "info"})"), "udp_port");
    ASSERT_GT(port, 0);
    ASSERT_TRUE(StartProgram("-server:" + m_address + " -port:" + std::to_string(port) +
                             " -Username:bob -Password:secret"));
    EXPECT_NE(nullptr, testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Brivora - bob", kWaitMs));
    EXPECT_EQ(nullptr, testing_gui::FindProcessWindow(m_process.dwProcessId, "Brivora - Logon"))
        << "no log-on dialog";
}

} // namespace
