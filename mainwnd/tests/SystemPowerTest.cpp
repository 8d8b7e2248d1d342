// The main window's answers to the end of the Windows session (a real one from
// Wine, reaching a second process) and to the power messages.
#include "mainwnd/tests/AreaTestSite.h"
#include "mainwnd/tests/SystemWindowFixture.h"

#include "dialogs/account/FileVersionST.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/SystemNoteDlgs.h"

namespace {

using namespace system_tests;

using SystemPower = SystemWindow;

// --- the end of the session and power

TEST_F(SystemPower, TheEndOfTheSessionRunsTheShutdownWithoutAQuestion)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    // a call changes nothing: the system asks once and the session ends
    window.System().Hooks().listedCalls = [] { return 1; };
    EXPECT_EQ(TRUE, window.SendMessage(WM_QUERYENDSESSION, 0, 0));
    EXPECT_TRUE(Traced("OnQueryEndSession (TRUE)"));

    // another program refused: the program goes on
    window.SendMessage(WM_ENDSESSION, FALSE, 0);
    EXPECT_TRUE(Traced("OnEndSession (FALSE)"));
    EXPECT_EQ(-1, window.Exit().ExitStep());
    EXPECT_TRUE(m_calls.empty());

    // the end: every step has run when the answer goes back, the settings kept
    window.SendMessage(WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(Traced("OnEndSession (TRUE)"));
    EXPECT_EQ((std::vector<std::string>{"count 3", "logoff 7 The session for this windows user was ended",
                                        "save", "shutdown 7", "quit"}),
              m_calls);
    EXPECT_EQ(nullptr, window.m_hWnd);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
        << "the quit goes to the program's loop only from the quit hook";
}

TEST_F(SystemPower, PowerRequestsAndBroadcasts)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    int listed = 1;
    window.System().Hooks().listedCalls = [&] { return listed; };
    EXPECT_EQ(-1, window.SendMessage(WM_POWER, 1, 0));
    listed = 0;
    EXPECT_EQ(1, window.SendMessage(WM_POWER, 1, 0));
    EXPECT_EQ(0, window.SendMessage(WM_POWER, 2, 0));
    EXPECT_TRUE(Traced("WM_POWER"));

    // a query to suspend asks only while calls run
    int active = 0, asked = 0;
    bool allow = false;
    window.System().Hooks().kernelActiveCalls = [&] { return active; };
    window.System().Hooks().allowSuspend = [&] {
        ++asked;
        return allow;
    };
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 0, 0));
    EXPECT_EQ(0, asked);
    active = 1;
    EXPECT_EQ(BROADCAST_QUERY_DENY, window.SendMessage(WM_POWERBROADCAST, 0, 0));
    allow = true;
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 0, 0));
    EXPECT_EQ(2, asked);
    EXPECT_TRUE(Traced("POWEREVENT PBT_APMQUERYSUSPEND 0()"));

    // suspended: logged off; back: the SMS limit and a log-on when none runs
    window.Settings().userName = "erin";
    ASSERT_TRUE(window.EncipherPasswordForStorage("pw5678"));
    std::vector<bool> limits;
    window.Account().Hooks().applySmsLimit = [&](bool limit) { limits.push_back(limit); };
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 4, 0));
    m_logonPending = true;
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 7, 0));
    m_logonPending = false;
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 8, 0)) << "standby: nothing";
    EXPECT_EQ(TRUE, window.SendMessage(WM_POWERBROADCAST, 18, 1));
    EXPECT_EQ((std::vector<std::string>{"logoff 11 Windows was suspended, either automatic or manual.",
                                        "logon erin"}),
              m_calls);
    // each resume raises it, and so does the log-on it starts
    EXPECT_EQ((std::vector<bool>{true, true, true}), limits);
    EXPECT_TRUE(window.Account().SmsLimit());
    EXPECT_TRUE(Traced("POWEREVENT PBT_APMRESUMEAUTOMATIC 18(+PBTF_APMRESUMEFROMFAILURE )"));
    window.DestroyWindow();
}

// A special build's window shows its version note two seconds after start-up,
// centred over the window, until a double click; an ordinary build and "beta"
// make none.
TEST_F(SystemPower, ASpecialBuildShowsItsVersionNote)
{
    for (const char* plain : {"", "Beta"}) {
        CTalvaneDlg window(m_profile);
        window.System().Hooks().specialBuild = [plain] { return CString(plain); };
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        EXPECT_EQ(nullptr, window.System().VersionNote()) << plain;
        window.DestroyWindow();
    }
    CTalvaneDlg window(m_profile);
    window.System().Hooks().specialBuild = [] { return CString("Preview for testers"); };
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    CTestVersionDlg* note = window.System().VersionNote();
    ASSERT_NE(nullptr, note);
    EXPECT_FALSE(note->IsWindowVisible()) << "not at once";
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return note->IsWindowVisible() != FALSE; }, 15000));
    EXPECT_GE(GetTickCount64() - start, 1900u);
    const CString version = CFileVersionST::GetInstance().GetProductVersionText();
    ASSERT_FALSE(version.IsEmpty()) << "the test program's own version resource";
    EXPECT_EQ("Version: " + std::string(version) + "\r\nSpecial note: Preview for testers\r\n",
              testing_gui::WindowText(::GetDlgItem(note->m_hWnd, IDC_VERSION_NOTE)));
    CRect mine, theirs;
    note->GetWindowRect(&mine);
    window.GetWindowRect(&theirs);
    EXPECT_NEAR(theirs.CenterPoint().x, mine.CenterPoint().x, 2);
    EXPECT_NEAR(theirs.CenterPoint().y, mine.CenterPoint().y, 2);
    testing_gui::ParkPointer();
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(note->m_hWnd, "main_version_note");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult same =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_version_note.png", 3.0);
    EXPECT_TRUE(same.ran && same.sameSize && same.differentPixels == 0) << same.message;

    // a double click on the note ends it
    ASSERT_TRUE(testing_gui::BringToFront(note->m_hWnd));
    testing_gui::Click(note->m_hWnd, POINT{8, 8});
    testing_gui::Click(note->m_hWnd, POINT{8, 8});
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !note->IsWindowVisible(); }, 5000));
    window.DestroyWindow();
}

// The area's own ends of its hooks ask the kernel through its seam: a kernel
// that has not started has no calls and no log-on under way.
class SeamKernel final : public CSystemArea::IKernel
{
public:
    bool started = false, pending = false;
    int calls = 0, resumed = 0;
    bool Started() override { return started; }
    bool LogonInProgress() override { return pending; }
    int ActiveCalls() override { return calls; }
    void ResumedFromStandby() override { ++resumed; }
};

TEST(SystemKernelSeam, SuspendAndResumeAskTheKernel)
{
    SeamKernel kernel;
    mainwnd_test::CAreaTestSite site{"Software\\BrivoraTests\\SystemSeam"};
    site.shownLoggedOn = false;
    bool loggedOn = false;
    int logons = 0, limits = 0;
    CSystemArea::TLinks links;
    links.loggedOn = [&] { return loggedOn; };
    links.logonAgain = [&] { ++logons; };
    links.restoreSmsLimit = [&] { ++limits; };
    CSystemArea area(site, kernel, links);
    area.Hooks().trace = [](const char*) {};
    int asked = 0;
    area.Hooks().allowSuspend = [&] {
        ++asked;
        return false;
    };

    const struct
    {
        bool started;
        int calls;
        LRESULT answer;
        int asked;
    } queries[] = {{false, 2, TRUE, 0}, {true, 0, TRUE, 0}, {true, 1, BROADCAST_QUERY_DENY, 1}};
    for (const auto& q : queries) {
        kernel.started = q.started;
        kernel.calls = q.calls;
        asked = 0;
        EXPECT_EQ(q.answer, area.OnPowerBroadcast(0, 0)) << q.started << " " << q.calls;
        EXPECT_EQ(q.asked, asked) << q.started << " " << q.calls;
    }

    const struct
    {
        bool started, pending, loggedOn;
        int logons;
    } resumes[] = {
        {true, true, false, 0}, {false, true, false, 1}, {true, false, true, 0}, {true, false, false, 1}};
    for (const auto& r : resumes) {
        kernel.started = r.started;
        kernel.pending = r.pending;
        loggedOn = r.loggedOn;
        logons = limits = kernel.resumed = 0;
        EXPECT_EQ(TRUE, area.OnPowerBroadcast(7, 0));
        EXPECT_EQ(r.logons, logons) << r.started << r.pending << r.loggedOn;
        EXPECT_EQ(1, limits) << "every resume sets the SMS limit again";
        EXPECT_EQ(1, kernel.resumed) << "the connection lost in the sleep is no server time-out";
    }
    // every kind of resume tells the kernel; the standby's own event and a suspend do not
    const struct
    {
        WPARAM event;
        int resumed;
    } kinds[] = {{6, 1}, {7, 1}, {18, 1}, {8, 0}, {4, 0}};
    kernel.started = true;
    loggedOn = true;
    for (const auto& k : kinds) {
        kernel.resumed = 0;
        area.OnPowerBroadcast(k.event, 0);
        EXPECT_EQ(k.resumed, kernel.resumed) << k.event;
    }
}

// The window of a second process that Windows' end of the session reaches:
// it writes what happened to the file the first process named.
TEST(SystemSessionChild, RunsUntilTheSessionEnds)
{
    const char* logPath = std::getenv("BRIVORA_SESSION_LOG");
    if (!logPath)
        GTEST_SKIP() << "run by SystemSessionEnd";
    static std::ofstream log(logPath, std::ios::app);
    auto write = [](const std::string& line) {
        log << line << std::endl;
        log.flush();
    };
    const std::string key =
        "Software\\BrivoraMainTests\\SessionChild" + std::to_string(GetCurrentProcessId());
    CMainProfile profile(HKEY_CURRENT_USER, key.c_str());
    profile.WriteInt("Advanced", "OtherAssociate", 0);
    static NoPrompt prompt;
    SetMainLogonPrompt(&prompt);
    static CTalvaneDlg window(profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.System().Hooks().trace = [write](const char* line) { write(line); };
    window.Logon().SetLogoffRequester(
        [write](int32_t code, const char* text) { write("logoff " + std::to_string(code) + " " + text); });
    auto& exit = window.Exit().Hooks();
    exit.kernelIdle = [] { return true; };
    exit.saveUserSettings = [write] { write("save"); };
    exit.shutdownKernel = [write](int32_t code, const char*) { write("shutdown " + std::to_string(code)); };
    exit.startWatchdog = [](DWORD) {};
    exit.quit = [write] {
        write("quit");
        PostQuitMessage(0);
    };
    exit.unloadContactsLibrary = [](bool) { return true; };
    write("ready");
    MSG msg;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 60000) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        if (msg.message == WM_QUIT)
            break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    write("loop ended");
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// Wine's end of the session reaches every program of the session: it runs alone.
TEST(SystemSessionEnd, WindowsEndingTheSessionEndsTheProgramInOrder)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string logPath =
        std::string(temp) + "brivora_session_" + std::to_string(GetCurrentProcessId()) + ".log";
    DeleteFileA(logPath.c_str());
    SetEnvironmentVariableA("BRIVORA_SESSION_LOG", logPath.c_str());
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" --gtest_filter=SystemSessionChild.*";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &child));
    SetEnvironmentVariableA("BRIVORA_SESSION_LOG", nullptr);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Contains(ReadLines(logPath), "ready"); }, 30000));

    // Wine's own end of the session: the query, then the end, to every program
    std::string end = "wineboot.exe --end-session";
    PROCESS_INFORMATION boot{};
    STARTUPINFOA bootStartup{};
    bootStartup.cb = sizeof(bootStartup);
    ASSERT_TRUE(CreateProcessA(nullptr, end.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &bootStartup, &boot));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(boot.hProcess, 30000));
    CloseHandle(boot.hThread);
    CloseHandle(boot.hProcess);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.hProcess, 30000));
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    const std::vector<std::string> lines = ReadLines(logPath);
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    // the shut-down ran to its end before the system ended the process (Wine's
    // end of the session ends it as soon as the window has answered)
    const std::vector<std::string> expected = {"OnQueryEndSession (TRUE)",
                                               "OnEndSession (TRUE)",
                                               "logoff 7 The session for this windows user was ended",
                                               "save",
                                               "shutdown 7",
                                               "quit"};
    size_t at = 0;
    for (const std::string& line : lines)
        if (at < expected.size() && line == expected[at])
            ++at;
    EXPECT_EQ(expected.size(), at) << all;
    DeleteFileA(logPath.c_str());
}

} // namespace
