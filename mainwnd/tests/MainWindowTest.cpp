// The main window on a real desktop: created as the start-up creates it,
// logged off under the built-in skin, with its place kept in the profile.
#include "app/ProblemReport.h"
#include "foundation/FileVersion.h"
#include "foundation/ProductInfo.h"
#include "kernel/Registry.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/StartSplash.h"
#include "skin/SkinButton.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts settings into a registry profile, makes a real main window from it and checks what the
// window shows, answers and writes back. The profile is the state shared between test and window,
// so a test writes its values before CreateMainWindow and reads the outcome from the same key
// afterwards. The stored-password replacement is checked on the profile alone, without a window.
// The last test stands apart from the fixture: it starts the program as a separate process and
// finds its window by process id and title.
class MainWindowTest : public ::testing::Test
{
protected:
    // The process id keeps two runs at the same time from sharing a key, and TearDown can delete
    // the whole tree without touching another run's values.
    std::string m_key = "Software\\BrivoraMainTests\\Window" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};

    // The "callto" protocol is the registration tests' to change; these
    // windows leave it alone.
    void SetUp() override { m_profile.WriteInt("Advanced", "OtherAssociate", 0); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }
};

// Carried through EnumWindows as its LPARAM: the process is filled in by the caller, the window by
// the callback, and it stays null while nothing matches.
struct TFound
{
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindShownWindowOf(HWND window, LPARAM context)
{
    auto* found = reinterpret_cast<TFound*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // A longer title is cut to 63 characters, which does no harm as only its beginning is
    // compared.
    char text[64] = {};
    GetWindowTextA(window, text, sizeof(text));
    // rfind with position 0 can match only at the start, so "Brivora 5" passes and "About Brivora
    // 5" does not. The process id rules out a window of another running copy.
    if (process == found->process && IsWindowVisible(window) && std::string(text).rfind("Brivora ", 0) == 0) {
        found->window = window;
        // FALSE ends the enumeration at the first match and makes EnumWindows itself return FALSE,
        // so the caller has to look at the window field, not at that result.
        return FALSE;
    }
    return TRUE;
}

// Reads the window's own style bit, where IsWindowVisible would also ask for visible parents. A
// null pointer or a window not yet created counts as not visible.
bool Visible(CWnd* window)
{
    return window && window->m_hWnd && (window->GetStyle() & WS_VISIBLE);
}

TEST_F(MainWindowTest, LoggedOffUnderTheBuiltInSkin)
{
    // a stored archive skin is not used without skin editing
    m_profile.WriteInt("Skins", "Version", 1);
    m_profile.WriteInt("ActiveSkin", "iSkinSource", 1);
    m_profile.WriteText("ActiveSkin", "sSkinSource", "C:\\nowhere\\skin.zip");
    // A fixed place and a parked pointer keep the captured picture from depending on where either
    // was before the test.
    m_profile.WriteInt("WindowPositions", "MainWindowX", 20);
    m_profile.WriteInt("WindowPositions", "MainWindowY", 20);
    ::SetCursorPos(1000, 740);

    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    IMainWindow& link = window;
    EXPECT_EQ(window.m_hWnd, link.GetMainWindowHandle());
    EXPECT_EQ(0, window.SkinSourceType());
    EXPECT_EQ(2, window.InternalSkin());
    // The profile held 1 before the creation, so the 2 must have been written while the window was
    // made.
    EXPECT_EQ(2, m_profile.GetInt("Skins", "Version", 0));

    // the panes are the view's elements; the logged-off group is hidden
    for (const char* pane : {"Start", "contacts", "numpad", "DirectCall", "Sms", "CallList", "ActiveCalls"}) {
        CSkinElement* record = nullptr;
        EXPECT_TRUE(window.FindSkinElement(pane, &record)) << pane;
    }
    EXPECT_FALSE(window.IsOnline());
    for (const char* id : {"offhook", "show.dialpad", "infocombo", "credits", "volume"})
        EXPECT_FALSE(Visible(window.GetSkinControl(id))) << id;
    EXPECT_TRUE(Visible(&window));
    EXPECT_FALSE(window.PaneShown());

    // RDW_UPDATENOW paints the window and its children before the call returns, and the pump then
    // handles what was posted meanwhile, so the capture does not catch a half-drawn window.
    window.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(window.m_hWnd, "main_window_logged_off");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/main_window_logged_off.png", 3.0);
    // The pixel count means something only if the comparison took place, hence the assertion
    // before it.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // the start of this version is counted
    CString version;
    // The version string is itself the name of the counter value. The test's key starts empty, so
    // a single start must give exactly 1.
    ASSERT_TRUE(CFileVersion().GetProductVersionString(version));
    EXPECT_EQ(1, m_profile.GetInt("VersionInfo", version, 0));

    // Enter and Escape do not close it; the close button hides it
    window.SendMessage(WM_COMMAND, IDOK);
    // The dialog manager turns Enter into IDOK and Escape into IDCANCEL, so sending the two
    // commands stands for the keys.
    window.SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_TRUE(Visible(&window));
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_CLOSE, BN_CLICKED));
    EXPECT_FALSE(Visible(&window));
}

// The start's splash stands top-most; it is gone once the window is made,
// not left to cover it until its own time runs out.
TEST_F(MainWindowTest, TheSplashGoesWhenTheWindowIsMade)
{
    HWND splash = nullptr;
    // The returned object is held to the end of the test, so the splash cannot vanish merely
    // because its owner went out of scope.
    const auto app = mainwnd_test::ShowStartSplash(splash);
    ASSERT_TRUE(app);

    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    // False for a hidden window and for a destroyed handle alike, so the splash may go either way.
    EXPECT_FALSE(IsWindowVisible(splash));
    EXPECT_TRUE(Visible(&window));
    window.DestroyWindow();
}

TEST_F(MainWindowTest, StartWithWindowsAndCalltoFollowTheSettings)
{
    const char* run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // The order matters: the pass with 1 leaves a Run entry behind, so the pass with 0 shows that
    // an existing entry is removed, not just that none is added.
    for (int on : {1, 0}) {
        m_profile.WriteInt("Advanced", "StartupOnWindows", on);
        CTalvaneDlg window(m_profile);
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        CString command;
        // Only the presence of the entry is compared with the setting, not the command it holds.
        EXPECT_EQ(on == 1, RegQueryString(HKEY_CURRENT_USER, run, GetProductName(), command)) << on;
    }
    // The Run key is the user's real one, outside the test's own tree, so TearDown would not
    // remove an entry left by a failed pass.
    RegDeleteValueAt(HKEY_CURRENT_USER, run, GetProductName());
}

TEST_F(MainWindowTest, HeldPasswordsNeverLeaveInAReport)
{
    CStoredAccountPassword stored;
    ASSERT_TRUE(stored.Encipher("Stored4Pass"));
    CMainSettings::SaveAccount(m_profile, "alice", stored);
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    EXPECT_EQ("Stored4Pass", window.DecipherStoredPassword());
    ASSERT_TRUE(window.EncipherPasswordForStorage("Given7Pass"));
    EXPECT_EQ("Given7Pass", window.DecipherStoredPassword());

    // The scrubber gets nothing but the text, so it must already know both passwords. Stored4Pass
    // has been replaced in the window by now and still has to be taken out.
    const std::string report(ScrubSecrets("user alice, Stored4Pass, Given7Pass"));
    EXPECT_EQ(std::string::npos, report.find("Stored4Pass")) << report;
    EXPECT_EQ(std::string::npos, report.find("Given7Pass")) << report;
    window.ClearStoredPassword();
    EXPECT_EQ("", window.DecipherStoredPassword());
}

// A password changed at the service replaces the stored one only where a
// password is stored: the account in use, logging on automatically.
TEST_F(MainWindowTest, AChangedPasswordReplacesOnlyTheStoredOneOfTheUserInUse)
{
    // The second row differs only in letter case and still counts as the same user. The other
    // three refusals have one cause each: automatic log-on off, another name, no stored name.
    const struct
    {
        int autoLogon;
        const char* storedName;
        const char* user;
        bool written;
    } rows[] = {
        {1, "alice", "alice", true}, {1, "Alice", "alice", true}, {0, "alice", "alice", false},
        {1, "bob", "alice", false},  {1, "", "alice", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.storedName) + " " + row.user + " " + std::to_string(row.autoLogon));
        m_profile.WriteInt("Accounts", "AutoLogon", row.autoLogon);
        CStoredAccountPassword old, changed;
        ASSERT_TRUE(old.Encipher("Old4Pass"));
        CMainSettings::SaveAccount(m_profile, row.storedName, old);
        ASSERT_TRUE(changed.Encipher("New7Pass"));
        EXPECT_EQ(row.written, CMainSettings::StoreChangedPassword(m_profile, row.user, changed));
        // The raw block is read back and deciphered by a fresh object, so the check sees what the
        // profile holds and not what is left in old or changed.
        std::vector<uint8_t> block;
        ASSERT_TRUE(m_profile.GetBytes("Accounts", "Password", block));
        CStoredAccountPassword stored;
        stored.TakeStored(block);
        EXPECT_EQ(row.written ? "New7Pass" : "Old4Pass", stored.Decipher());
        EXPECT_STREQ(row.storedName, m_profile.GetText("Accounts", "Username", "")) << "the name stays";
    }
    // nothing kept in memory: the stored password stays
    m_profile.WriteInt("Accounts", "AutoLogon", 1);
    // Nothing is ever enciphered into none. The name matches and automatic log-on is on, so only
    // the missing password can be the reason for the refusal.
    CStoredAccountPassword old, none;
    ASSERT_TRUE(old.Encipher("Old4Pass"));
    CMainSettings::SaveAccount(m_profile, "alice", old);
    EXPECT_FALSE(CMainSettings::StoreChangedPassword(m_profile, "alice", none));
}

TEST_F(MainWindowTest, AutomaticPresenceFollowsTheIdleClock)
{
    m_profile.WriteInt("General", "AwayMinutes", 2);
    m_profile.WriteInt("General", "NotAvailableMinutes", 4);
    CTalvaneDlg window(m_profile);
    uint32_t idle = 0;
    bool readable = true;
    std::vector<int> asked;
    // The clock captures idle and readable by reference, so each step sets the idle time by
    // assignment and nothing has to wait.
    window.SetIdleClock([&](uint32_t& ms) {
        ms = idle;
        return readable;
    });
    // The requester only records what was asked. The window's status changes when the test reports
    // one through SetOwnStatus, as the kernel would.
    window.SetPresenceRequester([&asked](int status) { asked.push_back(status); });
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.SetOwnStatus(3);

    // With limits of 120000 and 240000 ms, 60000 asks nothing, 120001 asks for 4, 180000 asks
    // nothing more as 4 is already reported, 240001 asks for 5, and 500 asks for 3 again.
    const struct
    {
        uint32_t idleMs;
        int reported; // what the kernel reports back
        std::vector<int> expected;
    } steps[] = {
        {60000, 3, {}},     {2 * 60000 + 1, 4, {4}}, // the stored two minutes, not the default five
        {3 * 60000, 4, {}}, {4 * 60000 + 1, 5, {5}}, {500, 3, {3}},
    };
    for (const auto& step : steps) {
        asked.clear();
        idle = step.idleMs;
        // SendMessage runs the timer handler before it returns, so the requests are complete when
        // compared. No messages are pumped here, so a real timer message cannot add one.
        window.SendMessage(WM_TIMER, 6);
        EXPECT_EQ(step.expected, asked) << step.idleMs;
        // The reported status is the starting point of the next step; without it the window would
        // still take itself to be in the former one.
        window.SetOwnStatus(step.reported);
    }
    // no reading of the last input, no request
    asked.clear();
    readable = false;
    // Ten minutes is past both limits and the last reported status is 3, so only the failed
    // reading can hold the request back.
    idle = 10 * 60000;
    window.SendMessage(WM_TIMER, 6);
    EXPECT_TRUE(asked.empty());
}

TEST_F(MainWindowTest, ThePlaceIsKeptAndAnOlderPlaceTakenOver)
{
    m_profile.WriteInt("WindowPositions", "MainWindowXX", 130);
    m_profile.WriteInt("WindowPositions", "MainWindowYY", 70);
    CRect first;
    {
        CTalvaneDlg window(m_profile);
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        window.GetWindowRect(&first);
        EXPECT_EQ(CPoint(130, 70), first.TopLeft());
        int left = 0;
        // QueryInt tells a missing value from a stored one, which shows that the older names are
        // removed once their place has been taken over.
        EXPECT_FALSE(m_profile.QueryInt("WindowPositions", "MainWindowXX", left));
        EXPECT_FALSE(m_profile.QueryInt("WindowPositions", "MainWindowYY", left));
        EXPECT_EQ(130, m_profile.GetInt("WindowPositions", "MainWindowX", -1));

        // SWP_NOSIZE makes the two zeros count for nothing, so the width saved next must still
        // equal the one measured at the start.
        window.SetWindowPos(nullptr, 210, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        window.SaveMainWindowPosition();
    }
    EXPECT_EQ(210, m_profile.GetInt("WindowPositions", "MainWindowX", -1));
    EXPECT_EQ(160, m_profile.GetInt("WindowPositions", "MainWindowY", -1));
    EXPECT_EQ(first.Width(), m_profile.GetInt("WindowPositions", "MainWindowWidth", -1));

    // a stored size below the skin's minimum is raised to it
    m_profile.WriteInt("WindowPositions", "MainWindowWidth", 50);
    // 50 by 50 spoils only the size; the stored place of 210, 160 must still come back unchanged.
    m_profile.WriteInt("WindowPositions", "MainWindowHeight", 50);
    CTalvaneDlg again(m_profile);
    ASSERT_TRUE(again.CreateMainWindow()) << again.CreateFailure();
    CRect restored;
    again.GetWindowRect(&restored);
    EXPECT_EQ(CPoint(210, 160), restored.TopLeft());
    EXPECT_GE(restored.Width(), again.AdjustedViewSize().cx);
    EXPECT_GE(restored.Height(), again.AdjustedViewSize().cy);
}

// The program's own start-up reaches the main window: its shell creates it
// through the link, and the window shows itself logged off.
TEST(MainWindowStartUp, TheProgramShowsItsMainWindow)
{
    // The started process knows nothing of the fixture's key, so its settings go under the fixed
    // company and program key.
    const CMainProfile program(HKEY_CURRENT_USER, CString("Software\\") + GetCompanyName() + "\\Brivora");
    program.WriteInt("Advanced", "OtherAssociate", 0);
    program.WriteInt("Advanced", "StartupOnWindows", 0);
    std::string command("\"");
    command += testing_support::WindowsPath(BRIVORA_PROGRAM);
    // The quotes keep a path with spaces in one piece, since CreateProcessA gets no separate
    // application name and takes the program from the command line.
    command += "\" -nosplash -multistart";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    TFound found{process.dwProcessId, nullptr};
    const bool shown = testing_gui::PumpUntil(
        [&found] {
            EnumWindows(FindShownWindowOf, reinterpret_cast<LPARAM>(&found));
            return found.window != nullptr;
        },
        60000);
    DWORD code = 0;
    // Read before TerminateProcess, which would set the code to 0. A program that ended by itself
    // shows its own code in the failure message.
    GetExitCodeProcess(process.hProcess, &code);
    TerminateProcess(process.hProcess, 0);
    // TerminateProcess returns before the process is really gone, so its end is awaited, for ten
    // seconds at most.
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Checked last, so the process is ended and its handles are closed whether or not the window
    // appeared.
    EXPECT_TRUE(shown) << "exit code " << code;
}

} // namespace
