#pragma once
// The program itself in a window test: Brivora.exe started as the run script
// starts it, pointed at the connection-server double with its demo accounts,
// its settings those of a first start under the program's own key; ended
// with the test.
#include <gtest/gtest.h>

#include <windows.h>

#include "foundation/ProductInfo.h"
#include "mainwnd/MainProfile.h"
#include "testing/HostPeer.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"

#include <cstdio>
#include <string>

namespace mainwnd_test {

class ProgramFixture : public ::testing::Test
{
protected:
    static constexpr unsigned kProgramWaitMs = 60000;

    const CString m_key = CString("Software\\") + GetCompanyName() + "\\Brivora";
    CMainProfile m_program{HKEY_CURRENT_USER, m_key};
    testing_support::ServiceDouble m_server;
    // an address of its own: another run's service may hold 127.0.0.1's TCP port 443
    const std::string m_address = testing_support::FreshLoopbackAddress();
    PROCESS_INFORMATION m_process{};

    void SetUp() override
    {
        m_program.WriteInt("Advanced", "OtherAssociate", 0);
        m_program.WriteInt("Advanced", "StartupOnWindows", 0);
        // a first start: no account kept
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key + "\\Accounts");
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
    }

    bool StartProgram(const std::string& switches)
    {
        std::string command("\"");
        command += testing_support::WindowsPath(BRIVORA_PROGRAM);
        command += "\" -nosplash -multistart " + switches;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        return CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &m_process) != FALSE;
    }

    // Without a stored account the start opens the getting-started wizard;
    // these users log on from the window instead.
    bool CloseFirstStartWizard()
    {
        HWND wizard =
            testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Getting started with", kProgramWaitMs);
        if (!wizard)
            return false;
        ::PostMessageA(wizard, WM_COMMAND, IDCANCEL, 0);
        return testing_gui::PumpUntil([&] { return !::IsWindow(wizard) || !::IsWindowVisible(wizard); },
                                      kProgramWaitMs);
    }

    // The program started against the double, with the further switches,
    // its main window up and the first start's wizard closed. Through
    // ASSERT_NO_FATAL_FAILURE.
    void StartLoggedOff(HWND& main, const std::string& switches = std::string())
    {
        const long long port =
            testing_support::JsonNumber(m_server.Command(R"({"cmd": "info"})"), "udp_port");
        ASSERT_GT(port, 0);
        ASSERT_TRUE(StartProgram("-server:" + m_address + " -port:" + std::to_string(port) + switches));
        main = testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Brivora ", kProgramWaitMs);
        ASSERT_NE(nullptr, main) << "the main window did not come up";
        ASSERT_TRUE(CloseFirstStartWizard());
    }

    // alice's name and the password typed into the log-on dialog with real
    // keys (the name box has the focus on the first page), and Enter.
    static void TypeAccount(HWND logon, const char* password)
    {
        ASSERT_TRUE(testing_gui::BringToFront(logon));
        testing_gui::TypeText("alice");
        testing_gui::PressKey(VK_TAB);
        testing_gui::TypeText(password);
        testing_gui::PressKey(VK_RETURN);
    }

    // A message box of the program whose text is the text; none while there
    // is none.
    HWND FindBox(const std::string& text)
    {
        struct Search
        {
            DWORD process;
            const std::string* text;
            HWND found;
        } search{m_process.dwProcessId, &text, nullptr};
        EnumWindows(
            [](HWND window, LPARAM context) {
                auto* s = reinterpret_cast<Search*>(context);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                char name[16] = {};
                GetClassNameA(window, name, sizeof(name));
                if (owner != s->process || std::string(name) != "#32770" || !IsWindowVisible(window))
                    return TRUE;
                if (testing_gui::WindowText(GetDlgItem(window, 0xFFFF)) == *s->text)
                    s->found = window;
                return s->found ? FALSE : TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
};

} // namespace mainwnd_test
