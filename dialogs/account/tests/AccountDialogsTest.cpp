/*
 * Drives the change-password, relogon and about dialogs as real windows against fake kernel, shell
 * and owner objects, and checks what they show, send and return. Where a test has to stop between
 * steps, it opens the dialog with Create and sends the messages itself. Where the modal result
 * matters, a WindowWatch set up before DoModal acts on the window from inside the modal loop, and
 * its last action must close the dialog or DoModal would not return. Values read in such a
 * callback are kept in locals and checked afterwards. Hooks for fading, links and the web address
 * outlive a test and are reset by it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/ProblemReport.h"
#include "app/tests/WebSideDouble.h"

#include "controls/WindowFade.h"
#include "dialogs/account/AboutDlg.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/ChangePasswordDlg.h"
#include "dialogs/account/RelogonDlg.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "dialogs/account/tests/AccountTestVersion.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "testing/gui/GuiHarness.h"

using namespace account_test;

namespace {

bool Enabled(HWND dialog, int id)
{
    return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE;
}

std::string ItemText(HWND dialog, int id)
{
    return testing_gui::WindowText(::GetDlgItem(dialog, id));
}

// Forces a full repaint before the capture, then accepts up to 40 differing pixels. The check on
// ran keeps a comparison that never took place from passing as a match. A failed ASSERT leaves
// only this helper, so the calling test carries on and can still close its dialog.
void ExpectLooksAsReference(HWND window, const char* name)
{
    // focus cues come and go with earlier keyboard use: never in the picture
    ::SendMessageA(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const std::string capture = testing_gui::CaptureWindow(window, name);
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, std::string("dialogs/account/tests/references/") + name + ".png", 10.0);
    EXPECT_TRUE(result.ran) << result.message;
    EXPECT_LE(result.differentPixels, 40) << result.message;
}

} // namespace

// Fixture for the password dialog: each test gets fresh fakes, and the helpers open, fill and
// confirm a modeless dialog whose state can be inspected between the steps.
class ChangePasswordDlgTest : public ::testing::Test
{
protected:
    // The password the owner holds. The old-password entry has to equal it exactly, including
    // case, before anything goes to the kernel.
    void SetUp() override { m_owner.kept = "current1"; }
    // MFC normally deletes its temporary CWnd wrappers when its message loop is idle. These tests
    // do not run that idle work, so the wrappers are dropped here.
    void TearDown() override { CWnd::DeleteTempMaps(); }

    // Create instead of DoModal returns at once, so the test keeps control while the dialog waits
    // for its answer. The fixed position does not depend on where the system would place the
    // window.
    void Open(CChangePasswordDlg& dlg)
    {
        ASSERT_TRUE(dlg.Create(IDD_CHANGE_PASSWORD));
        dlg.SetWindowPos(nullptr, 120, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        dlg.ShowWindow(SW_SHOW);
    }
    void Fill(CChangePasswordDlg& dlg, const char* old, const char* fresh, const char* confirm)
    {
        ::SetDlgItemTextA(dlg.m_hWnd, IDC_OLD_PASSWORD, old);
        ::SetDlgItemTextA(dlg.m_hWnd, IDC_CHANGED_PASSWORD, fresh);
        ::SetDlgItemTextA(dlg.m_hWnd, IDC_CONFIRM_PASSWORD, confirm);
    }
    // SendMessage returns only after the handler has run, so callers can check the boxes and the
    // kernel's records on the next line.
    void PressOk(CChangePasswordDlg& dlg) { dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

    FakeKernel m_kernel;
    FakeShell m_shell;
    FakeOwner m_owner;
    // Holds the addresses of the three fakes. They are members of the same fixture, so they
    // outlive the dialogs, which are locals of the test bodies.
    TAccountLinks m_links{&m_kernel, &m_shell, &m_owner};
};

// Each row fails for one reason, and each must give exactly one error box, keep the entries and
// leave Cancel usable. The first two rows are stopped by the entries themselves; the third has
// valid entries but a kernel that is logged off.
TEST_F(ChangePasswordDlgTest, NothingIsSentUntilTheOldPasswordAndTheNewOnePass)
{
    struct Row
    {
        const char* title;
        const char* old;
        const char* fresh;
        const char* confirm;
        bool loggedOn;
        std::string text;
    } rows[] = {
        {"old password differs", "Current1", "newpass1", "newpass1", true,
         std::string(m_shell.LoadText(IDS_OLD_PASSWORD_WRONG))},
        {"confirmation differs", "current1", "newpass1", "newpass2", true, "not alike"},
        {"kernel logged off", "current1", "newpass1", "newpass1", false,
         std::string(m_shell.LoadText(IDS_PASSWORD_NOT_CHANGED))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // Boxes are cleared for each row so that the count of one holds. The password changes are
        // deliberately left to add up, because the check after the loop covers all rows together.
        m_shell.boxes.clear();
        m_kernel.loggedOn = row.loggedOn;
        CChangePasswordDlg dlg(nullptr, m_links);
        Open(dlg);
        Fill(dlg, row.old, row.fresh, row.confirm);
        PressOk(dlg);
        ASSERT_EQ(1u, m_shell.boxes.size());
        EXPECT_EQ(row.text, m_shell.boxes[0].text);
        EXPECT_EQ(UINT(MB_ICONERROR), m_shell.boxes[0].type);
        EXPECT_TRUE(Enabled(dlg.m_hWnd, IDCANCEL));
        EXPECT_EQ(row.fresh, ItemText(dlg.m_hWnd, IDC_CHANGED_PASSWORD)) << "the entries stay";
        dlg.DestroyWindow();
    }
    EXPECT_TRUE(m_kernel.passwordChanges.empty());
}

// Sends a valid change, checks the waiting state, then delivers the answer by hand. The code picks
// the outcome; for code 9 the value picks the text: 1 for a wrong old password, 0 for a weak new
// one, and with 5 the server's text, or the general failure text if there is none.
TEST_F(ChangePasswordDlgTest, TheServicesAnswerDecidesAsATable)
{
    const std::string product(GetProductName());
    struct Row
    {
        int32_t code, value;
        const char* serverText;
        std::string text;
        UINT type;
        bool ends;
    } rows[] = {
        {1, 0, "", std::string(m_shell.LoadText(IDS_PASSWORD_CHANGED)), MB_ICONINFORMATION, true},
        {9, 1, "", std::string(m_shell.LoadText(IDS_OLD_PASSWORD_WRONG)), MB_ICONERROR, false},
        {9, 0, "", std::string(m_shell.LoadText(IDS_PASSWORD_TOO_WEAK)), MB_ICONERROR, false},
        {9, 5, "Too similar", "Too similar", MB_ICONERROR, false},
        {9, 5, "", std::string(m_shell.LoadText(IDS_PASSWORD_NOT_CHANGED)), MB_ICONERROR, false},
        {14, 0, "", std::string(m_shell.LoadText(IDS_PASSWORD_NOT_CHANGED)), MB_ICONERROR, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.code << "/" << row.value);
        m_shell.boxes.clear();
        m_kernel.passwordChanges.clear();
        CChangePasswordDlg dlg(nullptr, m_links);
        Open(dlg);
        Fill(dlg, "current1", "newpass1", "newpass1");
        PressOk(dlg);
        // The kernel records the new password first and the old one second. Swapping the two
        // arguments would fail here.
        ASSERT_EQ(1u, m_kernel.passwordChanges.size());
        EXPECT_EQ("newpass1", m_kernel.passwordChanges[0].first);
        EXPECT_EQ("current1", m_kernel.passwordChanges[0].second);
        // Cancel is disabled as well: while an answer is outstanding the dialog offers no way out
        // and no second request.
        for (int id : {IDOK, IDCANCEL, IDC_OLD_PASSWORD, IDC_CHANGED_PASSWORD, IDC_CONFIRM_PASSWORD})
            EXPECT_FALSE(Enabled(dlg.m_hWnd, id)) << "waiting: " << id;
        EXPECT_TRUE(m_shell.boxes.empty());

        // Stands in for the kernel's reply. It is sent, not posted, so the box has already been
        // recorded when the next line counts it.
        dlg.SendMessage(CChangePasswordDlg::kAnswer, 0,
                        reinterpret_cast<LPARAM>(MakeAnswer(true, row.code, row.value, row.serverText)));
        ASSERT_EQ(1u, m_shell.boxes.size());
        EXPECT_EQ(row.text, m_shell.boxes[0].text);
        EXPECT_EQ(row.type, m_shell.boxes[0].type);
        if (row.code == 9 && row.value == 1) {
            EXPECT_EQ(product, m_shell.boxes[0].caption);
        }
        // A dialog opened with Create has no modal loop to return from, so a hidden window is the
        // sign that it has ended.
        EXPECT_EQ(!row.ends, dlg.IsWindowVisible() != FALSE);
        if (row.code == 1) {
            EXPECT_STREQ("newpass1", dlg.m_newPassword) << "the owner reads it";
        }
        // A refusal by the service empties all three fields and enables them again. The local
        // checks in the test above keep the entries instead.
        if (row.code == 9) {
            for (int id : {IDC_OLD_PASSWORD, IDC_CHANGED_PASSWORD, IDC_CONFIRM_PASSWORD}) {
                EXPECT_TRUE(Enabled(dlg.m_hWnd, id));
                EXPECT_EQ("", ItemText(dlg.m_hWnd, id));
            }
            EXPECT_TRUE(Enabled(dlg.m_hWnd, IDCANCEL));
        }
        dlg.DestroyWindow();
    }
}

// Types 40 characters into the new-password field and expects 39 to arrive. The same opening also
// serves for the picture.
TEST_F(ChangePasswordDlgTest, AFortiethCharacterCannotBeTypedAndTheDialogLooksAsItsReference)
{
    CChangePasswordDlg dlg(nullptr, m_links);
    std::string typed;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        ::SetFocus(::GetDlgItem(h, IDC_CHANGED_PASSWORD));
        testing_gui::TypeText(std::string(40, 'k'));
        // The keystrokes have to pass through the message queue before the field's text is
        // complete.
        testing_gui::PumpPending();
        typed = ItemText(h, IDC_CHANGED_PASSWORD);
        ::SetDlgItemTextA(h, IDC_CHANGED_PASSWORD, "");
        ::SetFocus(::GetDlgItem(h, IDCANCEL));
        ::SetWindowPos(h, nullptr, 120, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // By now the field is empty and the focus is on Cancel, so neither the typed text nor the
        // caret appears in the picture.
        ExpectLooksAsReference(h, "change_password");
        testing_gui::ClickCentre(::GetDlgItem(h, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ(std::string(39, 'k'), typed);
}

// Fixture for the relogon dialog. Time comes from m_now instead of the system clock, so a
// countdown moves only when a test changes it.
class RelogonDlgTest : public ::testing::Test
{
protected:
    void TearDown() override { CWnd::DeleteTempMaps(); }
    FakeKernel m_kernel;
    // In seconds, whereas StartCountdown takes milliseconds: adding 1 here takes one second off
    // the display.
    int64_t m_now = 1'800'000'000;
};

// 65000 ms shows as 01:05, one second later as 01:04, and after 64 more nothing is left, so the
// time turns into dashes and the status says it is connecting. The tick is sent by hand. A real
// timer tick in between would do no harm, since the clock stands still.
TEST_F(RelogonDlgTest, TheCountdownShowsTheTimeLeftAndTheAttempts)
{
    CRelogonDlg dlg(nullptr, &m_kernel);
    dlg.SetClock([this] { return m_now; });
    dlg.StartCountdown(65000, 3);
    ASSERT_TRUE(dlg.Create(IDD_RELOGON));
    HWND h = dlg.m_hWnd;
    EXPECT_EQ("01:05", ItemText(h, IDC_RELOGON_TIME));
    EXPECT_EQ("3", ItemText(h, IDC_RELOGON_ATTEMPTS));
    EXPECT_EQ("", ItemText(h, IDC_RELOGON_STATUS));
    m_now += 1;
    dlg.SendMessage(WM_TIMER, CRelogonDlg::kTickTimer, 0);
    EXPECT_EQ("01:04", ItemText(h, IDC_RELOGON_TIME));
    m_now += 64;
    dlg.SendMessage(WM_TIMER, CRelogonDlg::kTickTimer, 0);
    EXPECT_EQ("--:--", ItemText(h, IDC_RELOGON_TIME));
    EXPECT_EQ("connecting...", ItemText(h, IDC_RELOGON_STATUS));

    // a further attempt while open, more than an hour away
    dlg.StartCountdown(61 * 60 * 1000 + 999, 4);
    dlg.SendMessage(WM_TIMER, CRelogonDlg::kTickTimer, 0);
    EXPECT_EQ("1:01:00", ItemText(h, IDC_RELOGON_TIME));
    EXPECT_EQ("4", ItemText(h, IDC_RELOGON_ATTEMPTS));
    // below a second: nothing to count
    dlg.StartCountdown(999, 5);
    dlg.SendMessage(WM_TIMER, CRelogonDlg::kTickTimer, 0);
    EXPECT_EQ("--:--", ItemText(h, IDC_RELOGON_TIME));
    dlg.DestroyWindow();
}

// Escape and WM_CLOSE must leave the dialog open, Retry must start one log-on without waiting for
// the countdown, and Cancel must log off, call the callback and end the dialog.
TEST_F(RelogonDlgTest, OnlyCancelClosesItAndRetryLogsOnAtOnce)
{
    CRelogonDlg dlg(nullptr, &m_kernel);
    dlg.SetClock([this] { return m_now; });
    bool closedCalled = false;
    dlg.SetClosedCallback([&] { closedCalled = true; });
    // With the clock standing still, 125000 ms stays at 02:05 however long the capture takes, so
    // the picture can be compared.
    dlg.StartCountdown(125000, 2);
    bool openAfterEscape = false, openAfterClose = false;
    std::string afterRetry;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        ::SetWindowPos(h, nullptr, 140, 140, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::SetFocus(::GetDlgItem(h, IDC_RELOGON_CANCEL));
        ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ExpectLooksAsReference(h, "relogon");
        testing_gui::BringToFront(h);
        testing_gui::PressKey(VK_ESCAPE);
        ::SendMessageA(h, WM_CLOSE, 0, 0);
        testing_gui::PumpPending();
        // One look after both attempts serves both flags: had either closed the dialog, the window
        // would no longer be visible.
        openAfterEscape = openAfterClose = ::IsWindowVisible(h) != FALSE;
        testing_gui::ClickCentre(::GetDlgItem(h, IDC_RELOGON_RETRY));
        // Waits until the kernel has been asked to log on, so that the texts read next are those
        // after the retry.
        testing_gui::PumpUntil([&] { return m_kernel.startLogons == 1; });
        afterRetry = ItemText(h, IDC_RELOGON_TIME) + "|" + ItemText(h, IDC_RELOGON_STATUS);
        testing_gui::ClickCentre(::GetDlgItem(h, IDC_RELOGON_CANCEL));
    });
    // The Cancel button ends the dialog with IDOK, so the result does not tell the owner that the
    // user gave up; the logoff and the callback do.
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterClose);
    EXPECT_EQ(1, m_kernel.startLogons);
    EXPECT_EQ("--:--|connecting...", afterRetry);
    ASSERT_EQ(1u, m_kernel.logoffs.size());
    EXPECT_EQ(0, m_kernel.logoffs[0].first);
    EXPECT_EQ("Close button in relogon dialog was pressed", m_kernel.logoffs[0].second);
    EXPECT_TRUE(closedCalled);
}

// Fixture for the about box. It replaces the fade with a counter, so no test sits through a real
// one.
class AboutDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A static keeps its value from one test to the next, so it starts again at zero here.
        s_fades = 0;
        SetWindowFadeFunction([](HWND, UINT ms, BYTE alpha) {
            // Only a fade of 1500 ms from alpha 255 counts, so a fade with other values fails the
            // test too.
            if (ms == 1500 && alpha == 255)
                ++s_fades;
        });
    }
    void TearDown() override
    {
        SetWindowFadeFunction(nullptr);
        CWnd::DeleteTempMaps();
    }
    // Static because the fade function is a lambda without captures and cannot reach a member of
    // the fixture.
    static int s_fades;
};
int AboutDlgTest::s_fades = 0;

// Escape, Return and WM_CLOSE are ignored; a click inside the window closes it with IDOK and
// exactly one fade. Picture and version are read while the dialog is still open.
TEST_F(AboutDlgTest, KeysLeaveItOpenAndAClickClosesItWithAFade)
{
    CAboutDlg dlg;
    bool openAfterKeys = false, picture = false;
    std::string version;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        picture = dlg.HasPicture();
        version = std::string(dlg.GetVersionText());
        ::SetWindowPos(h, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ExpectLooksAsReference(h, "about_box");
        testing_gui::BringToFront(h);
        testing_gui::PressKey(VK_ESCAPE);
        testing_gui::PressKey(VK_RETURN);
        ::SendMessageA(h, WM_CLOSE, 0, 0);
        testing_gui::PumpPending();
        openAfterKeys = ::IsWindowVisible(h) != FALSE;
        testing_gui::Click(h, POINT{40, 40});
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(openAfterKeys);
    EXPECT_TRUE(picture);
    EXPECT_EQ(std::string(ACCOUNT_TESTS_PRODUCT_VERSION) + " ", version)
        << "version, a blank, no special build";
    EXPECT_EQ(1, s_fades);
}

// The developers' two words, typed without a pause of a second: the home
// page opens and the service is told it was found; the mail check sends the
// trace and log. Typed slowly, a word is forgotten on the way.
std::vector<std::string> g_aboutOpened;

// Runs against a local web server double that records requests, and an opener that records links
// instead of starting a browser. Each word is fed in as single WM_CHAR messages, and the forget
// timer is sent by hand, so no real second has to pass.
TEST_F(AboutDlgTest, TheDevelopersWordsReachTheServiceWhenTypedWithoutAPause)
{
    CWebSideDouble web;
    ASSERT_TRUE(web.Start()) << web.Log();
    SetWebSideAddress(web.Address().c_str());
    g_aboutOpened.clear();
    SetExternalLinkOpener([](const char* link, int) {
        g_aboutOpened.push_back(link);
        return true;
    });
    CAboutDlg dlg;
    std::string afterPause;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        // each key as the dialog's loop hands it over before it is dispatched
        auto type = [&](const CString& text) {
            for (int i = 0; i < text.GetLength(); ++i) {
                // The cast keeps a character above 127 from being sign-extended into a huge
                // WPARAM.
                MSG key{h, WM_CHAR, static_cast<unsigned char>(text[i]), 0, 0, {}};
                // PreTranslateMessage is virtual, so the call through CWnd still reaches the
                // dialog's own handling.
                static_cast<CWnd&>(dlg).PreTranslateMessage(&key);
            }
        };
        type("visit");
        ::SendMessageA(h, WM_TIMER, CAboutDlg::kForgetKeysTimer, 0); // a second without a key
        type("home");
        // Only "home" is left, because the timer message dropped "visit". The two halves therefore
        // never join into the word.
        afterPause = std::string(dlg.GetTypedKeys());
        ::SendMessageA(h, WM_TIMER, CAboutDlg::kForgetKeysTimer, 0);
        type("VisitHome");
        type(GetProductName() + "MAIL");
        // The reports arrive from other threads, so the dialog stays open until both are in or 10
        // seconds have passed.
        testing_gui::PumpUntil([&] { return web.Requests().size() >= 2; }, 10000);
        testing_gui::Click(h, POINT{40, 40});
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    // The opener is removed ahead of the ASSERTs below, since a failing one leaves the test and
    // would carry it into later tests.
    SetExternalLinkOpener(nullptr);
    SetWebSideAddress("");
    EXPECT_EQ("home", afterPause);
    ASSERT_EQ(1u, g_aboutOpened.size());
    // rfind with position 0 finds a match only at the very start, so this checks the prefix and
    // lets the rest of the link vary.
    EXPECT_EQ(0u, g_aboutOpened[0].rfind(std::string(GetWebsiteUrl()), 0)) << g_aboutOpened[0];
    std::vector<TWebRequest> requests = web.Requests();
    // Exactly two: the word broken by the pause must not have sent a report of its own.
    ASSERT_EQ(2u, requests.size());
    // the two reports go on threads of their own: in either order
    std::sort(requests.begin(), requests.end(),
              [](const TWebRequest& a, const TWebRequest& b) { return a.path < b.path; });
    // After sorting by path, "FOUND" comes before "MailTest", so index 0 is the home page report
    // and index 1 the mail check.
    EXPECT_EQ(0u, requests[0].path.rfind("/MailTextV2.aspx?subject=FOUND%20!!!&", 0)) << requests[0].path;
    EXPECT_EQ("Wise-ass :-)", requests[0].body);
    EXPECT_EQ(0u, requests[1].path.rfind("/MailTextV2.aspx?subject=MailTest&", 0)) << requests[1].path;
    // Only the start of the body is compared, because the trace after it differs from run to run.
    EXPECT_EQ(0u,
              requests[1].body.rfind("Dit is een test om te kijken of het mailen werkt.\r\n\r\nTrace:", 0))
        << requests[1].body;
}
