// "Check Version" and what its result starts: refused during calls, the busy
// box while the check runs, the answers of the version server, the live
// update (after an elevated restart for a limited token), and Restart.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/CommandLine.h"
#include "app/VersionCheck.h"
#include "calls/CallStates.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/UpdatesArea.h"
#include "testing/gui/GuiHarness.h"

#include <string>
#include <vector>

namespace {

// Drives a real main window through its update commands while hooks stand in for the version
// server, the updater, the restart and the exit. Each hook appends what it was asked to do to
// m_log, and the text of each answered message box goes to m_boxes, so a test compares whole
// sequences. The other fields are the answers the hooks give. A test installs the hooks before it
// creates the window, sets the answers, sends a command or calls the updates area, pumps messages
// where the outcome is posted, then compares both lists.
class CommandsUpdates : public ::testing::Test
{
protected:
    // The process id keeps test runs going on at the same time from sharing or deleting each
    // other's settings.
    std::string m_key = "Software\\BrivoraMainTests\\Updates" + std::to_string(GetCurrentProcessId());
    // Declared after m_key because its initialiser reads that string; members are built in
    // declaration order.
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::vector<std::string> m_log;
    std::vector<std::string> m_boxes;
    // Values of TOKEN_ELEVATION_TYPE: 1 default, 2 full, 3 limited. With 1 or 2 the live update
    // runs directly, with 3 it goes through an elevated restart.
    int m_elevation = 1;
    bool m_restartTaken = true;
    INT_PTR m_updateEnd = IDOK;
    bool m_restartNeeded = true;

    void SetUp() override { m_profile.WriteInt("Advanced", "OtherAssociate", 0); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }

    // The lambdas capture the fixture, not its values, so a test can change an answer such as
    // m_elevation after this call and the next use of the hook sees it.
    void Hook(CTalvaneDlg& window)
    {
        auto& h = window.Updates().Hooks();
        h.elevationType = [this] { return m_elevation; };
        h.restartClient = [this](bool elevated, const char* extra, HINSTANCE*) {
            // Elevated with "DoLiveUpdate:2" logs "restart elevated DoLiveUpdate:2"; not elevated
            // with a null extra logs plain "restart".
            m_log.push_back(std::string("restart") + (elevated ? " elevated" : "") + (extra ? " " : "") +
                            (extra ? extra : ""));
            return m_restartTaken;
        };
        h.requestExit = [this](int32_t reason, const char* text) {
            m_log.push_back("exit " + std::to_string(reason) + " " + text);
        };
        h.runLiveUpdate = [this](unsigned kind, const CString&, bool& restartNeeded) {
            m_log.push_back("live update " + std::to_string(kind));
            restartNeeded = m_restartNeeded;
            return m_updateEnd;
        };
    }
    // A call listed in the active-calls pane, whatever its state, or gone from it.
    static void ListCall(CTalvaneDlg& window, bool listed)
    {
        // Sent, not posted, so the window has handled the notice before the test goes on. Both
        // notices carry the same 3, so the removal matches the call that was added.
        window.SendMessage(main_ids::kCallEventMessage,
                           WPARAM(listed ? CallNotice::Added : CallNotice::LeftList), 3);
    }
    // The check's thread: it posts its result, as the real one does, then ends.
    static void Answer(CTalvaneDlg& window, bool ok, bool update, const char* error)
    {
        // The hook runs after Answer has returned, hence the capture by value. For the error text
        // only the pointer is copied, so callers must pass a string that lives on, such as a
        // literal.
        window.Updates().Hooks().startVersionCheck = [=](HWND target, UINT message, unsigned kind,
                                                         const CString&) {
            EXPECT_EQ(2u, kind);
            // Ownership travels with the message: the pointer goes out in LPARAM and the test does
            // not touch it again.
            auto* result = new CVersionCheckResult;
            result->ok = ok;
            result->updateAvailable = update;
            result->errorText = error;
            // Posting lets the hook return its handle before the result is handled. That handle is
            // an event created already signalled, so a wait on it ends at once.
            PostMessageA(target, message, 0, LPARAM(result));
            // a handle the result's handler waits for and closes
            return CreateEventA(nullptr, TRUE, TRUE, nullptr);
        };
    }
    // Answers the boxes that open (the busy box ends by itself).
    std::unique_ptr<testing_gui::WindowWatch> Boxes()
    {
        // The watch must exist before the command is sent: a modal box holds up SendMessage until
        // something answers it, so the tests create it in a block around the command.
        return std::make_unique<testing_gui::WindowWatch>("#32770", [this](HWND box) {
            // A dialog can be noticed before its controls exist, so this waits up to two seconds
            // for a caption or for 0xFFFF, the id of a message box's text.
            testing_gui::PumpUntil(
                [box] {
                    return !testing_gui::WindowText(box).empty() || ::GetDlgItem(box, 0xFFFF) != nullptr;
                },
                2000);
            HWND text = ::GetDlgItem(box, 0xFFFF);
            // A dialog without that text control is neither recorded nor answered.
            if (!text)
                return;
            m_boxes.push_back(testing_gui::WindowText(text));
            // Posted so that this callback finishes first; the text is read beforehand because the
            // box is gone once OK is handled.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        });
    }
};

TEST_F(CommandsUpdates, TheCheckIsRefusedDuringCallsAndAnswersWhatTheServerSaid)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    int starts = 0;
    // Counts attempts, to show that a listed call stops the command before any check starts.
    window.Updates().Hooks().startVersionCheck = [&](HWND, UINT, unsigned, const CString&) -> HANDLE {
        ++starts;
        return nullptr;
    };
    ListCall(window, true);
    {
        auto boxes = Boxes();
        window.SendMessage(WM_COMMAND, IDC_MAIN_LIVEUPDATE);
    }
    EXPECT_EQ(
        (std::vector<std::string>{"While calls are in progress, the LiveUpdate functionality is blocked."}),
        m_boxes);
    EXPECT_EQ(0, starts);
    ListCall(window, false);

    m_boxes.clear();
    Answer(window, true, false, "");
    {
        auto boxes = Boxes();
        window.SendMessage(WM_COMMAND, IDM_HELP_CHECK_UPDATE);
        testing_gui::PumpUntil([&] { return !m_boxes.empty(); }, 3000);
    }
    EXPECT_EQ((std::vector<std::string>{"No updates available"}), m_boxes);
    EXPECT_FALSE(window.Updates().VersionCheckRunning());

    m_boxes.clear();
    Answer(window, false, false, "The server name could not be resolved");
    {
        auto boxes = Boxes();
        window.SendMessage(WM_COMMAND, IDC_MAIN_LIVEUPDATE);
        testing_gui::PumpUntil([&] { return !m_boxes.empty(); }, 3000);
    }
    EXPECT_EQ(
        (std::vector<std::string>{"Error connecting to the versionserver\r\nError: The server name could not "
                                  "be resolved"}),
        m_boxes);
    // Neither the refusal, nor "no updates", nor a failed check may reach the updater or the
    // restart.
    EXPECT_TRUE(m_log.empty());

    // an update: the live update runs and the program restarts
    Answer(window, true, true, "");
    window.SendMessage(WM_COMMAND, IDC_MAIN_LIVEUPDATE);
    // m_restartNeeded and m_restartTaken are both still true, so the update is followed by a
    // restart and then the exit: three entries.
    testing_gui::PumpUntil([&] { return m_log.size() >= 3; }, 3000);
    EXPECT_EQ((std::vector<std::string>{"live update 2", "restart", "exit 5 LiveUpdate manually invoked"}),
              m_log);
    window.DestroyWindow();
}

TEST_F(CommandsUpdates, ALimitedTokenRestartsElevatedAndRestartMayBeRefused)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    m_elevation = 3;
    window.Updates().StartLiveUpdate("Called by parameter", 2, "alice");
    EXPECT_EQ((std::vector<std::string>{"restart elevated DoLiveUpdate:2", "exit 17 LiveUpdate requested"}),
              m_log);

    // declined elevation: nothing more
    m_log.clear();
    // The exit request depends on the restart being taken; when it is refused the client keeps
    // running and no exit is logged.
    m_restartTaken = false;
    window.Updates().StartLiveUpdate("Called by parameter", 3, "alice");
    EXPECT_EQ((std::vector<std::string>{"restart elevated DoLiveUpdate:3"}), m_log);

    // the update done but the restart refused
    m_log.clear();
    m_elevation = 1;
    {
        auto boxes = Boxes();
        window.Updates().StartLiveUpdate("LiveUpdate manually invoked", 2, "alice");
    }
    EXPECT_EQ((std::vector<std::string>{"live update 2", "restart"}), m_log);
    EXPECT_EQ(
        (std::vector<std::string>{"Live update is not yet complete. Please restart the voip application"}),
        m_boxes);

    // Restart from the menu
    m_log.clear();
    m_restartTaken = true;
    window.SendMessage(WM_COMMAND, ID_MAIN_RESTART);
    EXPECT_EQ((std::vector<std::string>{"restart", "exit 6 Client restart request by user"}), m_log);
    window.DestroyWindow();
}

TEST_F(CommandsUpdates, AFoundUpdateShowsOneBalloonAtTheTrayIcon)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    // A fixed point makes the balloon's place independent of the machine's real tray.
    window.Updates().Hooks().trayIconPoint = [](POINT& point) {
        point = POINT{420, 380};
        return true;
    };
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.SendMessage(main_ids::kUpdateFoundMessage);
    HWND balloon = window.Updates().UpdateBalloon();
    ASSERT_TRUE(balloon && IsWindow(balloon));
    // The condition is never true, so this pumps for the full 1200 ms and lets the fade finish
    // before the capture.
    testing_gui::PumpUntil([] { return false; }, 1200); // faded in
    EXPECT_TRUE(IsWindowVisible(balloon));
    window.SendMessage(main_ids::kUpdateFoundMessage);
    EXPECT_EQ(balloon, window.Updates().UpdateBalloon()) << "one balloon at a time";
    const std::string capture = testing_gui::CaptureWindow(balloon, "main_update_balloon");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_update_balloon.png", 3.0);
    // Checked first because a pixel count means nothing if the comparison did not run.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // a display change closes it; it comes back five seconds later
    window.SendMessage(WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return !IsWindow(balloon) || !IsWindowVisible(balloon); }, 3000));
    // Eight seconds leave a margin over the five-second delay. The handle must differ from the old
    // one, so a balloon that merely stayed does not count.
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            return window.Updates().UpdateBalloon() != balloon && IsWindow(window.Updates().UpdateBalloon());
        },
        8000));

    // its click: the live update of kind 3, refused during calls
    ListCall(window, true);
    {
        auto boxes = Boxes();
        window.SendMessage(main_ids::kBalloonClickMessage, WM_LBUTTONUP);
    }
    EXPECT_EQ(
        (std::vector<std::string>{
            "Calls are in progress, please perform a manual LiveUpdate after you have finished your calls."}),
        m_boxes);
    ListCall(window, false);
    // A cancelled update must not restart, even though the hook still reports that one is needed;
    // the log therefore ends at "live update 3".
    m_updateEnd = IDCANCEL;
    // Only the left button starts the update, so the log is still empty after this one.
    window.SendMessage(main_ids::kBalloonClickMessage, WM_RBUTTONUP);
    EXPECT_TRUE(m_log.empty());
    window.SendMessage(main_ids::kBalloonClickMessage, WM_LBUTTONUP);
    EXPECT_EQ((std::vector<std::string>{"live update 3"}), m_log);
    // The click may already have closed the balloon, so it is closed here only if it still exists.
    if (IsWindow(window.Updates().UpdateBalloon()))
        ::SendMessageA(window.Updates().UpdateBalloon(), WM_CLOSE, 0, 0);
    window.DestroyWindow();
}

} // namespace

TEST_F(CommandsUpdates, ARestartForTheLiveUpdateRunsItOnceTheWindowIsUp)
{
    // the elevated start a limited token asked for (see above) carries the kind
    SetProgramCommandLine("-DoLiveUpdate:3");
    m_elevation = 2;
    // Without a needed restart the log should hold the update alone.
    m_restartNeeded = false;
    CTalvaneDlg window(m_profile);
    Hook(window);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    EXPECT_TRUE(m_log.empty()) << "the update waits for the window's start to end";
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_log.empty(); }, 5000));
    // Handles what is still queued, so that a second run or an unwanted restart would show in the
    // log.
    testing_gui::PumpPending();
    EXPECT_EQ(std::vector<std::string>{"live update 3"}, m_log);
    // The command line belongs to the whole process; left set, it would start an update in windows
    // created by later tests.
    SetProgramCommandLine("");
    window.DestroyWindow();
}
