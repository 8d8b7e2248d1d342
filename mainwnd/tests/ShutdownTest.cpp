// The ordered shut-down of the main window: the question (asked or not), the
// seven steps in order, the waits on the contacts library and on the kernel's
// log-off, and what the last step leaves behind (the window's place saved,
// the tray icon gone, the message loop told to end).
#include <gtest/gtest.h>

#include "controls/MessageBoxMemory.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "testing/gui/GuiHarness.h"

#include <string>
#include <vector>

namespace {

// Runs a real main window through its exit while the hooks that would end the program only write
// their names into m_calls. Each test creates the window, calls Hook before asking for the exit,
// then compares the recorded calls and ExitStep() with what is expected. Two fields steer the
// waits: m_idle is the answer to whether the kernel is idle, and m_busyUnloads is how many
// unforced unloads of the contacts library are refused. The window's profile lives under a
// registry key of the test's own, removed after each test.
class MainShutdown : public ::testing::Test
{
protected:
    // Declared before m_profile, which is built from its characters. The process id keeps test
    // processes running side by side out of each other's values.
    std::string m_key = "Software\\BrivoraMainTests\\Exit" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::vector<std::string> m_calls;
    bool m_idle = false;
    int m_busyUnloads = 0;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        // A starting place other than the one the window is later moved to, so a saved 70, 50
        // can't be a leftover.
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }

    // Every hook records its call in order.
    void Hook(CTalvaneDlg& window)
    {
        auto& hooks = window.Exit().Hooks();
        // The hooks run after Hook has returned, so each holds its own copy of this lambda. The
        // copies still point at the fixture, which must outlive the window.
        auto note = [this](std::string what) { m_calls.push_back(std::move(what)); };
        hooks.kernelIdle = [this] { return m_idle; };
        hooks.saveUserSettings = [note] { note("save"); };
        hooks.shutdownKernel = [note](int32_t code, const char* text) {
            note("shutdown " + std::to_string(code) + " " + text);
        };
        hooks.startWatchdog = [note](DWORD ms) { note("watchdog " + std::to_string(ms)); };
        hooks.quit = [note] { note("quit"); };
        hooks.unloadContactsLibrary = [this, note](bool force) {
            note(force ? "unload forced" : "unload");
            // A forced call succeeds without touching the counter. With m_busyUnloads at 1, the
            // first call compares 1 and refuses, the second compares 0 and succeeds; at 0 the
            // first call succeeds.
            return force || m_busyUnloads-- <= 0;
        };
        hooks.countUsage = [note](unsigned counter) { note("count " + std::to_string(counter)); };
        window.Logon().SetLogoffRequester(
            [note](int32_t code, const char* text) { note("logoff " + std::to_string(code) + " " + text); });
    }
};

TEST_F(MainShutdown, ExitAsksAndDeclinedChangesNothing)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    std::string asked;
    {
        // The watch must stand before the command is sent, because SendMessage returns only after
        // the box has been answered.
        testing_gui::WindowWatch box("#32770", [&](HWND h) {
            asked = testing_gui::WindowText(::GetDlgItem(h, kIdMessageStatic));
            ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        window.SendMessage(WM_COMMAND, ID_MAIN_EXIT);
        EXPECT_TRUE(box.Fired());
    }
    EXPECT_EQ("Are you sure you want to exit the application?", asked);
    // -1 means that no step has begun.
    EXPECT_EQ(-1, window.Exit().ExitStep());
    EXPECT_TRUE(m_calls.empty()) << "no counter, no watchdog";
    EXPECT_TRUE(window.IsWindowVisible());
    window.DestroyWindow();
}

TEST_F(MainShutdown, TheStepsRunInOrderAndWaitForTheKernelToGoIdle)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    EXPECT_TRUE(window.Tray().HasTrayIcon());
    EXPECT_NE(nullptr, window.SocketEngine()) << "the TCP engine runs from the start";
    window.SetWindowPos(nullptr, 70, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    {
        testing_gui::WindowWatch box(
            "#32770", [](HWND h) { ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
        window.SendMessage(WM_COMMAND, ID_MAIN_EXIT);
    }
    // steps 1 to 4 at once; the log-off is waited for
    EXPECT_EQ(4, window.Exit().ExitStep());
    // The counter tells the two ways out apart: 1 after the question, 3 when RequestExit is told
    // not to ask.
    EXPECT_EQ((std::vector<std::string>{"count 1", "watchdog 15000", "unload",
                                        "logoff 8 The user exited the client"}),
              m_calls);
    EXPECT_FALSE(window.PaneShown());
    // The condition is never true, so this just pumps messages for 2.5 seconds, giving polling
    // timers the chance to advance the exit wrongly.
    testing_gui::PumpUntil([] { return false; }, 2500);
    EXPECT_EQ(4, window.Exit().ExitStep()) << "the kernel is still logging off";

    // a second Exit while the first runs changes nothing
    window.RequestExit(8, "The user exited the client", false);
    // A restarted sequence would have added at least another count and watchdog entry.
    EXPECT_EQ(4u, m_calls.size());

    // The exit notices this only while messages are pumped. The window handle turning null marks
    // the end; the C++ object stays and can still be questioned.
    m_idle = true;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return window.m_hWnd == nullptr; }, 5000));
    EXPECT_EQ((std::vector<std::string>{"count 1", "watchdog 15000", "unload",
                                        "logoff 8 The user exited the client", "save",
                                        "shutdown 8 The user exited the client", "quit"}),
              m_calls);
    EXPECT_EQ(7, window.Exit().ExitStep());
    EXPECT_FALSE(window.Tray().HasTrayIcon());
    EXPECT_EQ(nullptr, window.SocketEngine()) << "the sixth step ended the TCP engine";
    EXPECT_EQ(70, m_profile.GetInt("WindowPositions", "MainWindowX", -1)) << "the place is kept";
    EXPECT_EQ(50, m_profile.GetInt("WindowPositions", "MainWindowY", -1));
}

TEST_F(MainShutdown, ABusyContactsLibraryIsTriedUntilItsTimeIsUpThenForced)
{
    // the first try and one a poll until the library's time is up, then forced
    std::vector<std::string> givenUp(1 + CExitArea::kExitUnloadTries, "unload");
    // The forced call comes on top of the first try and the kExitUnloadTries polls.
    givenUp.push_back("unload forced");
    const struct
    {
        // Nine refusals need a tenth call to succeed, still unforced; 1000 is more than the exit
        // will try, so it ends in force.
        int busy;
        std::vector<std::string> unloads;
    } cases[] = {
        {1, {"unload", "unload"}},
        {9, std::vector<std::string>(10, "unload")},
        {1000, givenUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy);
        m_calls.clear();
        // Set afresh for each case, since the hook counts it down, even below zero.
        m_busyUnloads = c.busy;
        // With the kernel idle from the start, the library is the only thing waited for.
        m_idle = true;
        CTalvaneDlg window(m_profile);
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        Hook(window);
        window.RequestExit(17, "LiveUpdate requested", false);
        EXPECT_EQ(3, window.Exit().ExitStep()) << "waiting for the library";
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return window.m_hWnd == nullptr; }, 8000));
        std::vector<std::string> unloads;
        // Matching the prefix keeps both "unload" and "unload forced", in the order they were
        // made.
        for (const std::string& call : m_calls)
            if (call.rfind("unload", 0) == 0)
                unloads.push_back(call);
        EXPECT_EQ(c.unloads, unloads);
        EXPECT_EQ("count 3", m_calls.front()) << "an exit without the question";
        EXPECT_EQ("quit", m_calls.back());
    }
}

// Nothing to wait for (the library goes, the log-off leaves the kernel idle):
// every step runs before the request returns, none waits on a timer.
TEST_F(MainShutdown, NothingToWaitForEndsWithinTheRequest)
{
    // m_busyUnloads is still 0, so the first unload succeeds too.
    m_idle = true;
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.RequestExit(8, "The user exited the client", false);
    // Checked without pumping any messages in between, so a step left to a timer would show here
    // as a lower number.
    EXPECT_EQ(7, window.Exit().ExitStep());
    EXPECT_EQ(nullptr, window.m_hWnd);
    EXPECT_EQ((std::vector<std::string>{"count 3", "watchdog 15000", "unload",
                                        "logoff 8 The user exited the client", "save",
                                        "shutdown 8 The user exited the client", "quit"}),
              m_calls);
}

} // namespace
