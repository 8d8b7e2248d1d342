/*
 * Checks the autostart entry, the callto protocol and the firewall exception that the program
 * registers for itself. The registry tests write real keys and read most results back through
 * reg.exe, a separate process, so they don't rest on the program's own registry functions alone.
 * The firewall tests put a double behind the registration code and look at what it recorded.
 * Registry keys and the installed firewall pointer outlive a single call, so each test ends by
 * removing or resetting them.
 */
#include "app/Registration.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/StartupSteps.h"
#include "app/SystemHelpers.h"
#include "kernel/Registry.h"

namespace {

constexpr char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Wine's own reg tool, as a user would look: its output and exit code.
std::string RegQuery(const std::string& arguments, DWORD* exitCode = nullptr)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    // Both pipe ends were created inheritable; the child needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi = {};
    std::string line = "reg.exe query " + arguments;
    std::string out;
    // CreateProcessA takes a writable command line, hence data() on a non-const string.
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        // This copy must be closed before reading: ReadFile reports the end of the pipe only once
        // the last write handle is gone, so the loop would otherwise hang. Reading before the wait
        // keeps the child from blocking on a full pipe.
        CloseHandle(writeEnd);
        char buffer[1024];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0)
            out.append(buffer, read);
        WaitForSingleObject(pi.hProcess, 30000);
        if (exitCode)
            GetExitCodeProcess(pi.hProcess, exitCode);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    } else {
        CloseHandle(writeEnd);
    }
    CloseHandle(readEnd);
    return out;
}

// An in-memory firewall whose answers are set through its public fields. Allow notes the name
// before it looks at refuse, so names holds the attempts and allowed only the successes.
class CFirewallDouble : public IFirewall
{
public:
    bool Open() override { return present; }
    bool IsOn() override { return on; }
    bool AreExceptionsAllowed() override { return exceptionsAllowed; }
    bool AllowExceptions() override
    {
        exceptionsAllowed = true;
        return true;
    }
    bool IsAllowed(const char* path) override
    {
        for (const std::string& p : allowed)
            if (p == path)
                return true;
        return false;
    }
    bool Allow(const char* path, const char* name) override
    {
        names.push_back(name);
        if (refuse)
            return false;
        allowed.push_back(path);
        return true;
    }

    bool present = true, on = true, exceptionsAllowed = false, refuse = false;
    std::vector<std::string> allowed, names;
};

} // namespace

TEST(Registration, AutostartKeepsOwnSwitchesAndReplacesAnotherFolder)
{
    const CString path = GetExecutablePath(true);
    // The entry already names this executable, so switching autostart on must leave it unchanged,
    // including the extra -rd.
    const CString own = "\"" + path + "\" -minimized -rd";
    RegWriteString(HKEY_CURRENT_USER, kRun, "app_tests", own);
    SetAutostart(true);
    EXPECT_STREQ(RegReadString(HKEY_CURRENT_USER, kRun, "app_tests", ""), own);

    // With another folder only the quoted path is replaced; the switches behind it stay in their
    // order.
    RegWriteString(HKEY_CURRENT_USER, kRun, "app_tests", "\"C:\\Old\\app_tests.exe\" -nosplash -minimized");
    SetAutostart(true);
    const std::string shown = RegQuery("\"HKCU\\" + std::string(kRun) + "\" /v app_tests");
    EXPECT_NE(shown.find(std::string("\"").append(path) + "\" -nosplash -minimized"), std::string::npos)
        << shown;

    SetAutostart(false);
    // Starts at zero, so a reg.exe that can't be started fails the check instead of passing for a
    // missing value.
    DWORD code = 0;
    RegQuery("\"HKCU\\" + std::string(kRun) + "\" /v app_tests", &code);
    EXPECT_NE(code, 0u);
}

TEST(Registration, CalltoProtocol)
{
    RegisterCalltoProtocol(false);
    EXPECT_FALSE(IsCalltoProtocolRegistered());
    DWORD code = 0;
    RegQuery("HKCR\\callto", &code);
    EXPECT_NE(code, 0u) << "a check leaves no key behind";

    ASSERT_TRUE(RegisterCalltoProtocol(true));
    EXPECT_TRUE(IsCalltoProtocolRegistered());
    const std::string command = RegQuery("HKCR\\callto\\Shell\\open\\command");
    // The shell puts the opened link in place of %1, and the quotes keep it one argument.
    EXPECT_NE(command.find(std::string("\"").append(GetExecutablePath(true)) + "\" -callto:\"%1\""),
              std::string::npos)
        << command;
    const std::string root = RegQuery("HKCR\\callto");
    EXPECT_NE(root.find("URL:Talvane Protocol"), std::string::npos) << root;
    // Windows recognises a class as a URL scheme by a value of this name.
    EXPECT_NE(root.find("URL Protocol"), std::string::npos) << root;

    // Another program's command is not ours.
    RegWriteString(HKEY_CLASSES_ROOT, "callto\\Shell\\open\\command", "",
                   "\"C:\\Other\\x.exe\" -callto:\"%1\"");
    EXPECT_FALSE(IsCalltoProtocolRegistered());
    EXPECT_TRUE(RegisterCalltoProtocol(false));
    RegQuery("HKCR\\callto", &code);
    EXPECT_NE(code, 0u);
}

TEST(Registration, FirewallException)
{
    CFirewallDouble firewall;
    SetFirewallForRegistration(&firewall);
    AddFirewallException();
    // An assertion that stops the test, because the next line reads element 0.
    ASSERT_EQ(firewall.allowed.size(), 1u);
    EXPECT_EQ(firewall.allowed[0], std::string(GetExecutablePath(true)));
    EXPECT_EQ(firewall.names, std::vector<std::string>{"app_tests"});
    EXPECT_TRUE(firewall.exceptionsAllowed);

    AddFirewallException(); // already allowed: nothing more
    EXPECT_EQ(firewall.names.size(), 1u);

    // A firewall that is off is not argued with: a refusal shows nothing.
    CFirewallDouble off;
    off.on = false;
    off.refuse = true;
    SetFirewallForRegistration(&off);
    AddFirewallException();
    // One name means the exception was still attempted although the firewall is off.
    EXPECT_EQ(off.names.size(), 1u);

    CFirewallDouble none;
    // Open now returns false, and no exception may be attempted after that.
    none.present = false;
    SetFirewallForRegistration(&none);
    AddFirewallException();
    EXPECT_TRUE(none.names.empty());
    // The doubles live on the stack, so the pointer is taken back before they go.
    SetFirewallForRegistration(nullptr);
}

// Wine's firewall manager does nothing: the start's step is seen through the
// firewall the program talks to.
TEST(Registration, TheStartAddsTheProgramToTheFirewall)
{
    CFirewallDouble firewall;
    firewall.exceptionsAllowed = false;
    SetFirewallForRegistration(&firewall);
    // Calls the start-up step instead of AddFirewallException, and expects the same result: this
    // executable allowed and exceptions switched on.
    AdjustFirewallSettings();
    SetFirewallForRegistration(nullptr);
    EXPECT_EQ(firewall.allowed, std::vector<std::string>{std::string(GetExecutablePath(true))});
    EXPECT_TRUE(firewall.exceptionsAllowed);
}
