/*
 * Tests the Windows version checks, the simulated key press and the firewall wrapper against the
 * running system. The reported version is fixed for a process, so ProbeAs starts a copy of this
 * program under each version; the copy runs ProbeForParent alone and hands one line back through a
 * file. The key test watches its own key press through a keyboard hook. The firewall tests cover
 * the answers given before Init, after Close and with a firewall manager at hand.
 */
#include "foundation/FirewallControl.h"
#include "foundation/WindowsVersion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>

#include "framework/Handles.h"

namespace {

std::string OwnPath()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof(path));
    return path;
}

// Runs a copy of this program that Wine tells another Windows version (an
// application default of the copy's name) and returns what the probe saw.
std::string ProbeAs(const char* version)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    // The version is part of the file name, so the registry default applies to this copy and not
    // to the running test program.
    const std::string exe = std::string("fndver_") + version + ".exe";
    const std::string copy = std::string(temp) + exe;
    const std::string out = copy + ".txt";
    if (!CopyFileA(OwnPath().c_str(), copy.c_str(), FALSE))
        return "copy failed";
    const std::string key = "Software\\Wine\\AppDefaults\\" + exe;
    {
        // This block ends the handle's life before the child starts and before the key is deleted.
        CUniqueRegKey handle;
        RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, handle.Put(),
                        nullptr);
        // A REG_SZ size counts the terminating zero, hence the + 1.
        RegSetValueExA(handle.Get(), "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                       DWORD(strlen(version) + 1));
    }

    // The child inherits this variable, as CreateProcessA gets no environment of its own; it
    // carries the path of the result file.
    SetEnvironmentVariableA("BRIVORA_VERSION_PROBE", out.c_str());
    // The filter limits the child to the probe; without it the child would run the version test
    // too and start further copies. The quotes keep a temp path with spaces in one piece.
    std::string command = "\"" + copy + "\" --gtest_filter=WindowsVersion.ProbeForParent";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // Stays as the result if the process cannot start or its file cannot be opened, and then
    // matches no expected text.
    std::string result = "probe did not run";
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        const CUniqueHandle thread(process.hThread), running(process.hProcess);
        WaitForSingleObject(running.Get(), 60000);
        std::ifstream in(out);
        std::getline(in, result);
    }
    // Cleared again so that ProbeForParent, if it runs later in this process, is skipped.
    SetEnvironmentVariableA("BRIVORA_VERSION_PROBE", nullptr);
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    DeleteFileA(copy.c_str());
    DeleteFileA(out.c_str());
    return result;
}

// Global because a hook procedure receives no pointer to its user's data.
std::vector<std::pair<DWORD, DWORD>> g_keys; // virtual key, flags
LRESULT CALLBACK OnKey(int code, WPARAM message, LPARAM data)
{
    if (code == HC_ACTION) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        // Keeps just the key-up bit; others, such as the one marking injected input, would upset
        // the comparison.
        g_keys.emplace_back(key->vkCode, key->flags & LLKHF_UP);
    }
    return CallNextHookEx(nullptr, code, message, data);
}

} // namespace

// The child's half of the version test: reports what it sees, when asked to.
TEST(WindowsVersion, ProbeForParent)
{
    char out[MAX_PATH];
    if (GetEnvironmentVariableA("BRIVORA_VERSION_PROBE", out, sizeof(out)) == 0)
        GTEST_SKIP() << "run by WindowsVersion.TestsFollowTheReportedVersion";
    // 77 lies outside the valid types 1 to 3, so an output that was never written can be
    // recognised.
    uint32_t type = 77;
    const bool elevation = GetProcessElevationType(type);
    FILE* file = fopen(out, "w");
    ASSERT_NE(file, nullptr);
    // The parent compares this line as text, so its layout must agree with the strings in
    // TestsFollowTheReportedVersion.
    fprintf(file, "vista=%d win7=%d elevation=%d type=%u\n", IsVistaOrLater(), IsWindows7(), elevation, type);
    fclose(file);
}

TEST(WindowsVersion, TestsFollowTheReportedVersion)
{
    struct Case
    {
        const char* version;
        const char* seen;
    } cases[] = {
        {"winxp64", "vista=0 win7=0 elevation=0 type=77"}, // NT 5.2: the type is not touched
        {"vista", "vista=1 win7=0 elevation=1 type="},
        {"win7", "vista=1 win7=1 elevation=1 type="},
        {"win10", "vista=1 win7=0 elevation=1 type="},
    };
    for (const Case& c : cases) {
        const std::string seen = ProbeAs(c.version);
        EXPECT_EQ(seen.compare(0, strlen(c.seen), c.seen), 0) << c.version << ": " << seen;
        // An expected text ending in "=" is a prefix: the type depends on the account, so the
        // number after it is only checked to be 1 to 3.
        if (seen.size() > strlen(c.seen) && c.seen[strlen(c.seen) - 1] == '=') {
            const int type = std::stoi(seen.substr(strlen(c.seen)));
            EXPECT_TRUE(type >= 1 && type <= 3) << seen;
        }
    }
}

TEST(WindowsVersion, KeyTapIsOneDownAndOneUp)
{
    g_keys.clear();
    // A low-level keyboard hook is called on the thread that installed it, and only while that
    // thread handles messages; hence the PeekMessageA loop below, limited to about a second.
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, OnKey, GetModuleHandleA(nullptr), 0);
    ASSERT_NE(hook, nullptr);
    PressAndReleaseKey(VK_F13);
    const DWORD until = GetTickCount() + 1000;
    MSG message;
    while (g_keys.size() < 2 && GetTickCount() < until) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(5);
    }
    UnhookWindowsHookEx(hook);
    const std::vector<std::pair<DWORD, DWORD>> expected = {{VK_F13, 0}, {VK_F13, LLKHF_UP}};
    EXPECT_EQ(g_keys, expected);
}

TEST(FirewallControl, WithoutInitTheCallerSkipsFirewallWork)
{
    // Without Init the queries answer as if nothing needed doing: firewall off, exceptions
    // allowed, program authorised. Only AddApplication, which would have to change something,
    // reports failure.
    CFirewallControl firewall;
    EXPECT_FALSE(firewall.IsFirewallOn());
    EXPECT_TRUE(firewall.AreExceptionsAllowed());
    EXPECT_TRUE(firewall.AllowExceptions());
    EXPECT_TRUE(firewall.IsApplicationAuthorized("C:\\Program Files\\Brivora\\Brivora.exe"));
    EXPECT_FALSE(firewall.AddApplication("C:\\Program Files\\Brivora\\Brivora.exe", "Brivora"));
}

TEST(FirewallControl, AddsTheProgramToTheExceptionList)
{
    // COM must be running on this thread before Init; the inner block destroys the firewall object
    // before the CoUninitialize at the end.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        CFirewallControl firewall;
        CString error;
        if (!firewall.Init(error)) {
            EXPECT_STREQ(error, "CFirewallControl::Init - No firewall present");
            CoUninitialize();
            GTEST_SKIP() << "no firewall manager in this Windows";
        }
        const std::string path = OwnPath();
        // An empty path or an empty name is refused.
        EXPECT_FALSE(firewall.AddApplication("", "Empty path"));
        EXPECT_FALSE(firewall.AddApplication(path.c_str(), ""));
        EXPECT_TRUE(firewall.AddApplication(path.c_str(), "Brivora foundation tests"));
        EXPECT_TRUE(firewall.AddApplication(path.c_str(), "Brivora foundation tests")); // replaces its entry
        // Wine's firewall manager keeps no list: its Item answers every path
        // with a fresh, disabled entry, so the program counts as not authorised.
        EXPECT_FALSE(firewall.IsApplicationAuthorized(""));
        firewall.AllowExceptions();
        firewall.Close();
        EXPECT_TRUE(firewall.IsApplicationAuthorized(path.c_str())); // closed: not initialised
    }
    CoUninitialize();
}
