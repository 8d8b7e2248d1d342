// Instances of a program started through the real start-up: the hand-over of
// a call or SMS to the instance that runs, the bounded waits of a second start,
// "multistart", a restart that replaces the old instance, and the restart
// that carries out a live update.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "app/SystemHelpers.h"
#include "app/TalvaneApp.h"
#include "app/tests/TestSigning.h"
#include "app/tests/WebSideDouble.h"
#include "framework/Handles.h"
#include "kernel/Registry.h"
#include "testing/HostPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

CString ProbePath()
{
    return GetExecutableDirectory() + "app_shell_probe.exe";
}

CString EventsPath()
{
    return GetExecutableDirectory() + "app_shell_probe.events";
}

std::string Events()
{
    std::ifstream in(EventsPath().GetString());
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool WaitFor(const std::string& text, int seconds)
{
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (Events().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct TStarted
{
    CUniqueHandle process;
    DWORD id = 0;
};

TStarted Start(const char* switches)
{
    CString line = "\"" + ProbePath() + "\" " + switches;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    TStarted started;
    if (CreateProcessA(nullptr, line.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        started.process.Reset(pi.hProcess);
        started.id = pi.dwProcessId;
    }
    return started;
}

// Seconds until the process ended; negative when it still runs after the limit.
double SecondsUntilEnd(const TStarted& started, DWORD limitMs)
{
    const auto begin = Clock::now();
    if (WaitForSingleObject(started.process.Get(), limitMs) != WAIT_OBJECT_0)
        return -1;
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

std::string Line(DWORD pid, const char* text)
{
    return std::to_string(pid) + " " + text + "\n";
}

void Close(const TStarted& started)
{
    // The stand-in main window ends its instance when it is closed.
    EnumWindows(
        [](HWND window, LPARAM pid) -> BOOL {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            char name[64] = {};
            GetClassNameA(window, name, sizeof(name));
            if (owner == DWORD(pid) && std::string(name) == "ShellProbeMain")
                PostMessageA(window, WM_CLOSE, 0, 0);
            return TRUE;
        },
        LPARAM(started.id));
    if (WaitForSingleObject(started.process.Get(), 10000) != WAIT_OBJECT_0)
        TerminateProcess(started.process.Get(), 1);
}

} // namespace

TEST(ShellInstances, SecondStartsHandOverWaitAndReplace)
{
    DeleteFileA(EventsPath());
    const TStarted first = Start("-nosplash");
    ASSERT_TRUE(first.process);
    ASSERT_TRUE(WaitFor(Line(first.id, "running"), 60)) << Events();
    EXPECT_FALSE(IsInstanceOfThisProgram(first.id)); // another program's instance

    // A call: written for the running instance, announced, and this start ends.
    const TStarted call = Start("-nosplash -callto:callto://123/");
    const double callSeconds = SecondsUntilEnd(call, 15000);
    EXPECT_GE(callSeconds, 0);
    EXPECT_TRUE(WaitFor(Line(first.id, "call callto://123"), 10)) << Events();

    // An SMS needs its text; a quoted text keeps its blanks.
    const TStarted sms = Start("-nosplash -sms:+3120555 -smstext:\"see you at 8\"");
    EXPECT_GE(SecondsUntilEnd(sms, 15000), 0);
    EXPECT_TRUE(WaitFor(Line(first.id, "sms +3120555 see you at 8"), 10)) << Events();

    // "multistart" runs beside the first instance.
    const TStarted beside = Start("-nosplash -multistart");
    EXPECT_TRUE(WaitFor(Line(beside.id, "running"), 60)) << Events();
    Close(beside);

    // A plain second start (an SMS without text is one) brings the first
    // to the front, waits its bounded time for it to leave, and ends.
    const TStarted plain = Start("-nosplash -sms:123");
    const double plainSeconds = SecondsUntilEnd(plain, 40000);
    EXPECT_TRUE(WaitFor(Line(first.id, "front"), 5)) << Events();
    EXPECT_GE(plainSeconds, 17.5);
    EXPECT_LT(plainSeconds, 35.0);
    EXPECT_EQ(Events().find(Line(plain.id, "running")), std::string::npos);
    EXPECT_EQ(WaitForSingleObject(first.process.Get(), 0), DWORD(WAIT_TIMEOUT))
        << "the first instance runs on";

    // A restart names the instance it replaces: after the wait that one is
    // ended and the new one runs.
    CString switches;
    switches.Format("-nosplash -pid:%lu", first.id);
    const TStarted restart = Start(switches);
    EXPECT_GE(SecondsUntilEnd(first, 40000), 17.0);
    EXPECT_TRUE(WaitFor(Line(restart.id, "running"), 20)) << Events();
    Close(restart);

    EXPECT_STREQ(RegReadString(HKEY_CURRENT_USER, "SOFTWARE\\Brivora Communications\\app_shell_probe",
                               "TempNumber", "missing"),
                 ""); // the running instance emptied what it took
}

TEST(ShellInstances, WithoutAMainWindowTheStartUpEndsWhereItWouldCreateIt)
{
    DeleteFileA(EventsPath());
    const TStarted alone = Start("-nosplash -multistart -nomainwindow");
    ASSERT_TRUE(alone.process);
    EXPECT_GE(SecondsUntilEnd(alone, 60000), 0);
    EXPECT_EQ(Events(), Line(alone.id, "ended"));
}

// The instance a live update restarted elevated ("DoLiveUpdate" with the
// kind of the update) skips the log-on and carries the update out: the web
// side's program file, signed as updates must be, replaces the one beside it.
TEST(ShellInstances, ARestartForTheLiveUpdateCarriesItOut)
{
    const std::string files = "/tmp/brivora-restart-update-" + std::to_string(GetCurrentProcessId());
    const CString windowsFiles = testing_support::WindowsPath(files).c_str();
    CreateDirectoryA(windowsFiles, nullptr);
    const CString folder = GetExecutableDirectory();
    ASSERT_TRUE(CopyFileA(folder + "signed_peer.exe", windowsFiles + "\\probe_tool.exe", FALSE));
    std::ofstream(CString(windowsFiles + "\\reply.txt").GetString(), std::ios::binary)
        << "DIRECTORY=files\r\nprobe_tool.exe=9.9.9.9\r\n";
    ASSERT_TRUE(TrustTestRoot(folder + "test_root.der"));
    CTestPublisherSetting publisher("app_shell_probe"); // the started program's own key
    ASSERT_TRUE(publisher.Set(CTestPublisherSetting::TestPublisher(folder)));
    CWebSideDouble web;
    ASSERT_TRUE(web.Start({"--files", files, "--version-reply", files + "/reply.txt"})) << web.Log();
    for (const char* name : {"probe_tool.exe", "probe_tool.exe.old", "probe_tool.exe.new"})
        DeleteFileA(folder + name);
    DeleteFileA(EventsPath());

    const std::string switches = "-nosplash -multistart -DoLiveUpdate:2 -liveweb:" + web.Address();
    const TStarted restarted = Start(switches.c_str());
    ASSERT_TRUE(restarted.process);
    const bool updated = WaitFor("update 2 ended 1 restart 1", 120);
    Close(restarted);
    ASSERT_TRUE(updated) << Events() << web.Log();

    std::ifstream installed(CString(folder + "probe_tool.exe").GetString(), std::ios::binary);
    std::ifstream offered(CString(folder + "signed_peer.exe").GetString(), std::ios::binary);
    const std::string have{std::istreambuf_iterator<char>(installed), {}};
    const std::string want{std::istreambuf_iterator<char>(offered), {}};
    EXPECT_TRUE(!have.empty() && have == want) << "the signed file is installed";
    bool asked = false;
    for (const TWebRequest& request : web.Requests())
        asked = asked || (request.path.find("/latestversion.aspx?") == 0 &&
                          request.path.find("&manual=yes&vcir=2") != std::string::npos);
    EXPECT_TRUE(asked) << "the check names the kind the restart was given";
    for (const char* name : {"probe_tool.exe", "probe_tool.exe.old"})
        DeleteFileA(folder + name);
    for (const char* name : {"\\probe_tool.exe", "\\reply.txt"})
        DeleteFileA(windowsFiles + name);
    RemoveDirectoryA(windowsFiles);
}
