// Logging on from the main window: the click on the logged-off window, the
// log-on dialog reached through the prompt the start-up installs, and the
// window following the kernel's log-on and log-off events, scripted and on
// the real kernel against the connection-server double.
#include <gtest/gtest.h>

#include "foundation/ProductInfo.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/LogonService.h"
#include "mainwnd/tests/PromptedWindowTest.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Stands for the log-on dialog: answers with what the user "typed" and, as
// the real dialog does, may start the log-on itself.
class PromptDouble : public IMainLogonPrompt
{
public:
    // Both strings are in-out: they arrive holding what the window already knows and leave holding
    // the answer. The arriving name is therefore recorded before it is overwritten, while the
    // arriving password is not recorded at all.
    bool RunLogonDialog(CWnd* parent, int page, CString& userName, CString& password) override
    {
        ++runs;
        shownName = userName.GetString();
        shownPage = page;
        ownerIsMain = parent != nullptr && parent->m_hWnd != nullptr;
        // A cancelled dialog returns before touching either string, so whatever the caller passed
        // in stays as it was.
        if (!answer)
            return false;
        userName = typedName.c_str();
        password = typedPassword.c_str();
        // Empty unless a test sets it. The scripted tests leave it empty, so a log-on they record
        // can only have been started by the window itself.
        if (logOn)
            logOn(userName, password);
        return true;
    }

    int runs = 0;
    // Differs from the expected page 0, so a dialog that was never run cannot pass the page check.
    int shownPage = -1;
    bool ownerIsMain = false;
    std::string shownName;
    bool answer = true;
    std::string typedName = "alice", typedPassword = "secret";
    std::function<void(const CString&, const CString&)> logOn;
};

class MainLogonTest : public mainwnd_test::PromptedWindowTest<PromptDouble>
{
protected:
    MainLogonTest() : PromptedWindowTest("Logon") {}
    // SendMessage returns only after the window has handled the message, so the effects of the
    // click can be checked straight afterwards without pumping.
    static void Click(CTalvaneDlg& window)
    {
        window.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 200));
        window.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(150, 200));
    }
    static std::string Caption(CWnd& window)
    {
        // Zero-filled, so a failed call yields an empty string. A caption of more than 255
        // characters would be cut to leave room for the terminator.
        char text[256] = {};
        ::GetWindowTextA(window.m_hWnd, text, sizeof(text));
        return text;
    }
};

TEST_F(MainLogonTest, AClickOnTheLoggedOffWindowAsksForWhatIsMissing)
{
    const struct
    {
        const char* storedName;
        const char* storedPassword;
        bool answer;
        int expectedRuns;
        const char* expectedStoredName;
        const char* expectedLogon; // "name:password" of a log-on the window starts itself
    } cases[] = {
        {"", "", true, 1, "alice", ""},       // first start: the dialog, then its answer kept
        {"carol", "", true, 1, "alice", ""},  // a name without password: the dialog with the name
        {"carol", "", false, 1, "carol", ""}, // cancelled: nothing kept
        {"carol", "pw1234", true, 0, "carol", "carol:pw1234"}, // both kept: straight to the kernel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.storedName) + "/" + c.storedPassword);
        // Assigns into the existing object, which clears the run counter, the recorded values and
        // the log-on hook left by the previous row.
        m_prompt = PromptDouble();
        m_prompt.answer = c.answer;
        // Declared before the window because the requester captures it by reference; locals are
        // destroyed in reverse order, so it outlives the window.
        std::string loggedOn;
        CTalvaneDlg window(m_profile);
        window.Logon().SetLogonRequester([&](const char* name, CString& password) {
            loggedOn = std::string(name) + ":" + password.GetString();
        });
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        // This test puts the account into the live window after creation, whereas the start-up
        // test below saves it in the profile beforehand.
        window.Settings().userName = c.storedName;
        if (*c.storedPassword)
            ASSERT_TRUE(window.EncipherPasswordForStorage(c.storedPassword));
        else
            window.ClearStoredPassword();

        Click(window);
        EXPECT_EQ(c.expectedRuns, m_prompt.runs);
        // Without a run the recorded name and page are still the double's defaults, so they are
        // compared only when a dialog was expected.
        if (c.expectedRuns) {
            EXPECT_EQ(c.storedName, m_prompt.shownName);
            EXPECT_EQ(0, m_prompt.shownPage);
            EXPECT_TRUE(m_prompt.ownerIsMain);
        }
        EXPECT_EQ(c.expectedLogon, loggedOn) << "the dialog logs on by itself";
        EXPECT_STREQ(c.expectedStoredName, window.Settings().userName);
        CString kept;
        window.DecipherStoredPasswordTo(kept);
        // The typed password is kept only if a dialog ran and was accepted. Row two (carol,
        // accepted) gives "secret", row three (cancelled) gives the stored "", and row four (no
        // dialog) keeps "pw1234".
        EXPECT_STREQ(c.answer && c.expectedRuns ? "secret" : c.storedPassword, kept);
        window.DestroyWindow();
    }
}

TEST_F(MainLogonTest, TheStartLogsOnWithTheStoredAccountOrAsks)
{
    const struct
    {
        const char* storedName;
        const char* storedPassword;
        int expectedRuns;
        const char* expectedLogon;
    } cases[] = {
        {"", "", 0, ""},                        // the getting-started wizard's turn
        {"carol", "", 1, ""},                   // no password: the dialog
        {"carol", "pw1234", 0, "carol:pw1234"}, // both stored: at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedName);
        m_prompt = PromptDouble();
        CStoredAccountPassword stored;
        if (*c.storedPassword) {
            ASSERT_TRUE(stored.Encipher(c.storedPassword));
        }
        // Has to happen before the window is built on this profile, since the start-up takes the
        // account from there. With no password, the default-constructed value is saved.
        CMainSettings::SaveAccount(m_profile, c.storedName, stored);
        std::string loggedOn;
        CTalvaneDlg window(m_profile);
        window.Logon().SetLogonRequester([&](const char* name, CString& password) {
            loggedOn = std::string(name) + ":" + password.GetString();
        });
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        // One sum covers both routes: neither term can be negative, so 0 means no dialog and no
        // log-on. An early "carol:pw1234" alone would make it 12.
        EXPECT_EQ(0, m_prompt.runs + int(loggedOn.size())) << "not before the window is up";
        // Runs the messages queued during creation; the start-up log-on or the prompt happens
        // here.
        testing_gui::PumpPending();
        EXPECT_EQ(c.expectedRuns, m_prompt.runs);
        EXPECT_EQ(c.expectedLogon, loggedOn);
        window.DestroyWindow();
    }
}

TEST_F(MainLogonTest, TheWindowFollowsTheKernelsLogonAndLogoffEvents)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.Settings().userName = "alice";
    // The event code travels in wParam and its payload in lParam. A heap payload belongs to the
    // window once sent, so the test must not touch it afterwards.
    const auto send = [&](int code, LPARAM payload) {
        window.SendMessage(main_ids::kKernelEventMessage, WPARAM(code), payload);
    };
    const auto banner = [&] { return std::string(window.GetOfflineText()); };
    const std::string product = GetProductName().GetString();

    send(2, 0);
    EXPECT_FALSE(window.IsOnline());
    EXPECT_EQ("Logging on...", banner());

    auto* answer = new CVoipSignalingMessageV2;
    answer->m_UserInfoV2.userName = "Alice";
    // Marks the user info as part of the message. The bare messages sent further down lack this
    // mark and still bring the window online.
    answer->SetPresent(EIe::UserInfoV2);
    send(1, LPARAM(answer));
    EXPECT_TRUE(window.IsOnline());
    EXPECT_EQ(IDC_MAIN_SHOW_START, window.CurrentViewTab());
    EXPECT_STREQ("Alice", window.Settings().userName) << "the service's spelling";
    EXPECT_EQ(product + " - Alice", Caption(window));

    // the logging-off and logged-off displays, with and without the kernel's reason
    send(4, 0);
    EXPECT_FALSE(window.IsOnline());
    EXPECT_FALSE(window.PaneShown());
    EXPECT_EQ("Logging off...", banner());
    send(3, 0);
    EXPECT_EQ("The client is not logged on\r\nClick this screen to logon", banner());
    EXPECT_EQ(product + " - The client is not logged on", Caption(window));
    EXPECT_EQ(2, window.OwnStatus());

    send(1, LPARAM(new CVoipSignalingMessageV2));
    EXPECT_TRUE(window.IsOnline());
    // Here lParam is a plain number, not a pointer, so the handler for this code must not free it.
    send(3, 393); // a connection failure, no logging off first
    EXPECT_FALSE(window.IsOnline());
    EXPECT_FALSE(window.PaneShown());

    // a failed log-on or one at another computer leaves the window logged off
    for (int code : {17, 16}) {
        // Puts the window back online in each pass, so that the offline check below proves
        // something about the event under test.
        send(1, LPARAM(new CVoipSignalingMessageV2));
        // a refusal explains itself in a box first
        testing_gui::WindowWatch box("#32770", [](HWND h) { ::PostMessageA(h, WM_COMMAND, IDOK, 0); });
        // The watch must already exist at this point: a modal box would hold up this call until
        // the posted IDOK closes it. Code 17 carries a message object, code 16 nothing.
        send(code, code == 17 ? LPARAM(new CVoipSignalingMessageV2) : 0);
        EXPECT_FALSE(window.IsOnline()) << code;
        EXPECT_EQ("The client is not logged on\r\nClick this screen to logon", banner()) << code;
    }
    // payloads of events the window does not act on are still freed (a leak
    // checker or heap guard would see them)
    send(5, LPARAM(new CString("bob")));
    // lParam carries no type, so the receiver must know from the code alone what to delete: a
    // string for 5, an integer for 6, a message for 18.
    send(6, LPARAM(new uint32_t(4)));
    send(18, LPARAM(new CVoipSignalingMessageV2));
    window.DestroyWindow();
}

TEST_F(MainLogonTest, LoggingOffKeepsThePasswordOnlyForAutomaticLogon)
{
    for (int autoLogon : {0, 1}) {
        SCOPED_TRACE(autoLogon);
        m_profile.WriteInt("Accounts", "AutoLogon", autoLogon);
        std::string asked;
        CTalvaneDlg window(m_profile);
        // Swallows any log-on the window might start, which keeps this test to logging off.
        window.Logon().SetLogonRequester([](const char*, CString&) {});
        window.Logon().SetLogoffRequester(
            [&](int32_t code, const char* text) { asked = std::to_string(code) + " " + text; });
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        ASSERT_TRUE(window.EncipherPasswordForStorage("pw1234"));
        window.SendMessage(WM_COMMAND, ID_MAIN_LOGOFF);
        EXPECT_EQ("1 Manual logoff from the popupmenu", asked);
        CString kept;
        window.DecipherStoredPasswordTo(kept);
        EXPECT_STREQ(autoLogon ? "pw1234" : "", kept);
        window.DestroyWindow();
    }
}

// Upper limit in milliseconds for each wait on the real kernel.
constexpr unsigned kWaitMs = 20000;

TEST_F(MainLogonTest, LogsOnFromTheWindowThroughTheRealKernel)
{
    // Lives outside the inner block so that it outlasts the window, whose kernel works against it.
    mainwnd_test::LogonService service;
    // A fatal assertion inside a helper leaves only that helper; the macro ends the test as well.
    ASSERT_NO_FATAL_FAILURE(service.Start());

    m_profile.WriteInt("WindowPositions", "MainWindowX", 20);
    m_profile.WriteInt("WindowPositions", "MainWindowY", 20);
    ::SetCursorPos(1000, 740);
    {
        CTalvaneDlg window(m_profile);
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        ASSERT_NO_FATAL_FAILURE(service.StartKernelFor(window));
        m_prompt.logOn = [&](const CString& name, const CString& password) {
            // The hook receives a const password, so the kernel is given a modifiable copy.
            CString copy = password;
            service.client.kernel->Logon(name, copy);
        };

        Click(window);
        ASSERT_EQ(1, m_prompt.runs);
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return window.IsOnline() != FALSE; }, kWaitMs))
            << service.Log();
        EXPECT_EQ(CKernel::eStateLoggedOn, service.client.kernel->GetState());
        EXPECT_EQ(IDC_MAIN_SHOW_START, window.CurrentViewTab());
        EXPECT_STREQ("alice", window.Settings().userName);

        // RDW_UPDATENOW paints the window and its children before the call returns, so the capture
        // does not show a half-drawn state.
        window.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
        const std::string capture = testing_gui::CaptureWindow(window.m_hWnd, "main_window_logged_on");
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, "mainwnd/tests/references/main_window_logged_on.png", 3.0);
        // Tells a comparison that could not be made from one that found differences; the pixel
        // count means something only after this.
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;

        CKernel::TReason reason;
        reason.code = 1;
        reason.text = "Manual logoff";
        service.client.kernel->Logoff(reason);
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return !window.IsOnline(); }, kWaitMs));
        // Being offline is not the end: the window is already offline while the banner reads
        // "Logging off...". This second wait looks for the final text, and rfind with position 0
        // tests only the prefix, ignoring the second line of the banner.
        EXPECT_TRUE(testing_gui::PumpUntil(
            [&] { return std::string(window.GetOfflineText()).rfind("The client is not logged on", 0) == 0; },
            kWaitMs))
            << window.GetOfflineText().GetString();
        // The client stops while the window still exists, and the pump then delivers what is still
        // queued for it before it is destroyed.
        service.client.Stop();
        testing_gui::PumpPending();
        window.DestroyWindow();
    }
    // MFC normally discards its temporary CWnd wrappers during idle processing, so the test does
    // it explicitly once the window is gone.
    CWnd::DeleteTempMaps();
}

} // namespace
