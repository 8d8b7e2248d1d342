/*
 * Drives the wizard's progress page through registration and log-on without a server. Open creates
 * the page on a host window and fills its fields, OnPageStart makes the attempt, and Answer plays
 * the service's reply, after which the tests read the page's outcome. The page reaches the outside
 * through m_links, whose fakes record requests, message boxes and the window's state. The account
 * the page stores is read back from the application's profile, so several tests depend on what was
 * written there before the page started.
 */
#include "dialogs/account/RegistrationProgressPage.h"

#include <gtest/gtest.h>

#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountStore.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "dialogs/account/tests/ReferencePicture.h"
#include "framework/WinApp.h"
#include "testing/gui/GuiHarness.h"

using namespace account_test;

class RegistrationProgressPageTest : public ::testing::Test
{
protected:
    // a host window of its own: a page is a child and has no background
    void SetUp() override
    {
        // Created visible, because a child of a hidden window would not be drawn and the picture
        // test captures this window's client area.
        m_host = ::CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 100, 100, 420, 330, nullptr,
                                   nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_host);
    }
    void TearDown() override
    {
        ::DestroyWindow(m_host);
        // CWnd::FromHandle makes temporary objects that MFC normally frees when its message loop
        // is idle. No such loop runs here, so they are dropped by hand before a later window can
        // get the same handle value.
        CWnd::DeleteTempMaps();
    }

    // A page on the host, filled as the wizard fills it.
    void Open(CChildBusyDlg& page, const char* name = "newbie")
    {
        // A failed ASSERT leaves this helper only; the calling test runs on with a page that has
        // no window.
        ASSERT_TRUE(page.Create(IDD_REGISTRATION_PROGRESS, CWnd::FromHandle(m_host)));
        page.m_userName = name;
        // Both fields get the same password so that the page's own checks pass. A test that wants
        // a mismatch changes m_retyped after Open.
        page.m_password = page.m_retyped = "secret1";
        page.m_email = "newbie@example.com";
    }
    void Answer(CChildBusyDlg& page, bool withResult, int32_t code, const char* text = "")
    {
        // Sent, not posted: the page has dealt with the answer when this returns, so the outcome
        // can be checked on the next line.
        page.SendMessage(CChildBusyDlg::kRegisterResult, 0,
                         reinterpret_cast<LPARAM>(MakeAnswer(withResult, code, 0, text)));
    }

    HWND m_host = nullptr;
    ProfileScope m_profile;
    FakeKernel m_kernel;
    FakeShell m_shell;
    FakeOwner m_owner;
    // Holds the addresses of the fakes above and is therefore declared after them. Every page a
    // test makes shares these fakes.
    TAccountLinks m_links{&m_kernel, &m_shell, &m_owner};
};

TEST_F(RegistrationProgressPageTest, EveryAnswerGivesTheWizardItsOutcome)
{
    enum Outcome
    {
        Waiting,
        Succeeded,
        Failed,
        Alternative
    };
    struct Row
    {
        bool withResult;
        int32_t code;
        // What GetResult gives, which is not always the service's code: 66 becomes 22, and an
        // answer without a result element becomes 45.
        int result;
        Outcome outcome;
        // Whether the user sees a message box. Code 2 shows none because it leads to the
        // alternative page, and code 39 fails silently.
        bool message;
    } rows[] = {
        {true, 1, 1, Succeeded, true}, {true, 2, 2, Alternative, false}, {true, 8, 8, Failed, true},
        {true, 9, 9, Failed, true},    {true, 14, 14, Failed, true},     {true, 15, 15, Failed, true},
        {true, 18, 18, Failed, true},  {true, 19, 19, Failed, true},     {true, 20, 20, Failed, true},
        {true, 21, 21, Failed, true},  {true, 39, 39, Failed, false},    {true, 66, 22, Failed, true},
        {false, 0, 45, Failed, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.code << (row.withResult ? "" : " without result"));
        // Boxes add up in the shared fake. Without this, a silent code such as 2 or 39 would seem
        // to have shown the box of the row before.
        m_shell.boxes.clear();
        CChildBusyDlg page(nullptr, m_links);
        Open(page);
        page.OnPageStart();
        ASSERT_EQ(1u, m_kernel.registers.size());
        m_kernel.registers.clear();
        // Before the answer none of the three outcomes may hold, or the wizard would leave the
        // page too early.
        EXPECT_FALSE(page.IsPageSucceeded() || page.IsPageFailed() || page.IsPageAlternative()) << "waiting";
        Answer(page, row.withResult, row.code);
        EXPECT_EQ(row.result, page.GetResult());
        EXPECT_EQ(row.outcome == Succeeded, page.IsPageSucceeded());
        EXPECT_EQ(row.outcome == Failed, page.IsPageFailed());
        EXPECT_EQ(row.outcome == Alternative, page.IsPageAlternative());
        EXPECT_EQ(row.message, !m_shell.boxes.empty());
        // Codes 2 and 8 mark the user name as the field refused, 18 the e-mail address. The other
        // codes in the table mark neither.
        EXPECT_EQ(row.code == 2 || row.code == 8, page.m_rejection.userName);
        EXPECT_EQ(row.code == 18, page.m_rejection.email);
        // The rows share one host window, so each page's window goes before the next one is
        // created on it.
        page.DestroyWindow();
    }
}

TEST_F(RegistrationProgressPageTest, ChecksFailAtOnceWithoutARequestAndAnAtSignIsRefusedHere)
{
    struct Row
    {
        const char* name;
        const char* retyped;
        const char* email;
        // The expected result tells which check failed: 9 for two different passwords, 8 for a bad
        // name and also for a missing or malformed e-mail address.
        int result;
    } rows[] = {{"ab", "secret1", "a@b.cd", 8},   {"john@home", "secret1", "a@b.cd", 8},
                {"1234", "secret1", "a@b.cd", 8}, {"newbie", "other12", "a@b.cd", 9},
                {"newbie", "secret1", "", 8},     {"newbie", "secret1", "nobody", 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CChildBusyDlg page(nullptr, m_links);
        Open(page, row.name);
        page.m_retyped = row.retyped;
        page.m_email = row.email;
        page.OnPageStart();
        EXPECT_EQ(row.result, page.GetResult());
        EXPECT_TRUE(page.IsPageFailed());
        page.DestroyWindow();
    }
    EXPECT_TRUE(m_kernel.registers.empty());
    ASSERT_FALSE(m_shell.boxes.empty());
    // Index 1 is the box of the second row, "john@home". It relies on the first row showing
    // exactly one box and on the list not being cleared between rows; a row inserted above would
    // shift it.
    EXPECT_EQ(std::string(m_shell.FormatText(IDS_NAME_BAD_CHARACTER, '@')), m_shell.boxes[1].text);
}

namespace {

CString StoredName()
{
    return AfxGetApp()->GetProfileString("Accounts", "Username", "");
}

// Reads through LoadPassword, which undoes the sealing. StoredBytes below gives the same value as
// it lies in the registry.
CString StoredPassword()
{
    CString password;
    account_store::LoadPassword(password);
    return password;
}

// The "Password" value as the registry holds it.
std::string StoredBytes()
{
    // Stays empty when the key or the value is missing. The caller must check for that first, as a
    // search for the clear password in an empty string finds nothing and would pass.
    std::string bytes;
    if (HKEY key = AfxGetApp()->GetSectionKey("Accounts")) {
        DWORD size = 0, type = 0;
        // The first query passes no buffer and only learns the size; the second fills the string
        // resized to it.
        if (::RegQueryValueExA(key, "Password", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            bytes.resize(size);
            ::RegQueryValueExA(key, "Password", nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
        }
        ::RegCloseKey(key);
    }
    return bytes;
}

} // namespace

// Sent, a registration's account is stored before any answer (the next start
// offers the name tried), its password sealed; a refusal leaves it, the next
// name tried replaces it.
TEST_F(RegistrationProgressPageTest, TheAccountIsStoredWhenTheRegistrationIsSent)
{
    AfxGetApp()->WriteProfileInt("Accounts", "AutoLogon", 1);
    CChildBusyDlg page(nullptr, m_links);
    Open(page, "takenname");
    m_owner.lastEvent = 17; // a log-on refused earlier in the wizard's run
    page.OnPageStart();
    ASSERT_EQ(1u, m_kernel.registers.size());
    EXPECT_EQ("secret1", m_kernel.registers[0].password);
    // The start resets the window's last event from 17 to 2, so the old refusal cannot be taken
    // for the answer to this attempt.
    EXPECT_EQ(2, m_owner.lastEvent) << "an earlier refusal is no answer to this registration";
    EXPECT_STREQ("takenname", StoredName()) << "stored while the answer is awaited";
    EXPECT_STREQ("secret1", StoredPassword());
    const std::string sealed = StoredBytes();
    EXPECT_FALSE(sealed.empty());
    EXPECT_EQ(std::string::npos, sealed.find("secret1")) << "never in clear";
    Answer(page, true, 2);
    EXPECT_TRUE(page.IsPageAlternative());
    EXPECT_STREQ("takenname", StoredName()) << "a refusal leaves the name tried";

    // The same page is started again without being created anew, as when the user picks another
    // name and returns to it.
    page.m_userName = "takenname7";
    page.OnPageStart();
    EXPECT_STREQ("takenname7", StoredName()) << "the next name tried replaces it";
    Answer(page, true, 1);
    EXPECT_STREQ("takenname7", StoredName());
    EXPECT_STREQ("secret1", StoredPassword());
    EXPECT_EQ(1u, AfxGetApp()->GetProfileInt("GettingStarted", "RegisterUserSucceeded", 0));
    // Two registrations were sent, but only the accepted one is reported to the owner.
    EXPECT_EQ(1, m_owner.registrations);
    page.DestroyWindow();
}

// A user who logged on keeps his stored account while a registration waits
// or is refused; it gives way once the service accepts the new one.
TEST_F(RegistrationProgressPageTest, AUsersStoredAccountStaysUntilTheNewOneIsAccepted)
{
    AfxGetApp()->WriteProfileInt("Accounts", "AutoLogon", 1);
    ASSERT_TRUE(account_store::SaveAccount("alice", "alicepw"));
    // "Alice" differs from the stored "alice" in case only, "newbie" altogether. Neither may touch
    // the stored account while the answer is open or after refusal 19.
    for (const char* name : {"Alice", "newbie"}) {
        SCOPED_TRACE(name);
        CChildBusyDlg page(nullptr, m_links);
        Open(page, name);
        page.OnPageStart();
        ASSERT_EQ(1u, m_kernel.registers.size());
        m_kernel.registers.clear();
        EXPECT_STREQ("alice", StoredName());
        EXPECT_STREQ("alicepw", StoredPassword()) << "her password stays";
        Answer(page, true, 19);
        EXPECT_TRUE(page.IsPageFailed());
        EXPECT_STREQ("alice", StoredName());
        page.DestroyWindow();
    }
    CChildBusyDlg page(nullptr, m_links);
    Open(page, "newbie");
    page.OnPageStart();
    EXPECT_STREQ("alice", StoredName());
    Answer(page, true, 1);
    EXPECT_STREQ("newbie", StoredName());
    EXPECT_STREQ("secret1", StoredPassword());
    page.DestroyWindow();
}

TEST_F(RegistrationProgressPageTest, LogOnModeAndAbort)
{
    CChildBusyDlg page(nullptr, m_links);
    Open(page, "");
    // In log-on mode an empty name gives a message box and no request. The second start on the
    // same page, with a name, sends the log-on.
    page.SetLogOnMode(true);
    page.OnPageStart();
    ASSERT_EQ(1u, m_shell.boxes.size());
    EXPECT_EQ(std::string(m_shell.LoadText(IDS_LOGON_NAME_MISSING)), m_shell.boxes[0].text);
    EXPECT_TRUE(m_kernel.logons.empty());

    page.m_userName = "alice";
    page.OnPageStart();
    ASSERT_EQ(1u, m_kernel.logons.size());
    EXPECT_EQ("alice", m_kernel.logons[0].first);
    EXPECT_EQ(std::string(page.m_password), m_kernel.logons[0].second);
    // the window keeps what was typed: the kernel asks it for the password
    // once the server has taken the connection
    EXPECT_EQ(std::string(page.m_password), m_owner.kept);
    EXPECT_EQ("alice", m_owner.currentUser);
    EXPECT_EQ(2, m_owner.lastEvent);
    EXPECT_TRUE(m_owner.logonFlag);
    EXPECT_STREQ("alice", AfxGetApp()->GetProfileString("Accounts", "Username", ""));
    EXPECT_FALSE(page.IsPageFailed());

    page.OnPageAbort();
    ASSERT_EQ(1u, m_kernel.logoffs.size());
    // Abort during a log-on is passed to the kernel as a log-off with a reason, and the page
    // counts as failed at once without waiting for a reply.
    EXPECT_EQ(9, m_kernel.logoffs[0].first);
    EXPECT_EQ("Registration aborted by user", m_kernel.logoffs[0].second);
    EXPECT_TRUE(page.IsPageFailed());
    page.DestroyWindow();
}

// Each start of the page is an attempt of its own: an Abort or a refusal
// before it does not fail it. A sent attempt is busy (closing the wizard
// aborts it) until its answer: the service's for a registration, the
// window's last connection event for a log-on.
TEST_F(RegistrationProgressPageTest, EachStartIsANewAttemptBusyUntilItsAnswer)
{
    CChildBusyDlg page(nullptr, m_links);
    Open(page, "alice");
    EXPECT_FALSE(page.IsPageBusy()) << "nothing sent yet";

    page.OnPageStart();
    ASSERT_EQ(1u, m_kernel.registers.size());
    EXPECT_TRUE(page.IsPageBusy()) << "the registration awaits its answer";
    Answer(page, true, 18);
    EXPECT_TRUE(page.IsPageFailed());
    EXPECT_FALSE(page.IsPageBusy());

    page.SetLogOnMode(true);
    page.OnPageStart();
    ASSERT_EQ(1u, m_kernel.logons.size());
    EXPECT_FALSE(page.IsPageFailed()) << "the refused registration before counts no more";
    EXPECT_TRUE(page.IsPageBusy());
    // No message is sent to the page here. For a log-on, IsPageBusy looks at the owner's last
    // event: 2 after the start means waiting, while 1 and 17 end the wait.
    m_owner.lastEvent = 1;
    EXPECT_FALSE(page.IsPageBusy()) << "logged on";

    page.OnPageStart();
    page.OnPageAbort();
    EXPECT_TRUE(page.IsPageFailed());
    EXPECT_FALSE(page.IsPageBusy()) << "aborted";
    page.OnPageStart();
    // Three log-ons: the first start in this mode, the one aborted and the one after it. The list
    // is not cleared in between.
    ASSERT_EQ(3u, m_kernel.logons.size());
    EXPECT_FALSE(page.IsPageFailed()) << "the Abort before counts no more";
    EXPECT_TRUE(page.IsPageBusy());
    m_owner.lastEvent = 17;
    EXPECT_FALSE(page.IsPageBusy()) << "refused";

    // a failed check sends nothing: nothing to wait for
    page.SetLogOnMode(false);
    page.m_email.Empty();
    page.OnPageStart();
    EXPECT_TRUE(page.IsPageFailed());
    EXPECT_FALSE(page.IsPageBusy());
    // Still the one registration from the beginning of the test; the start with the empty e-mail
    // address added none.
    EXPECT_EQ(1u, m_kernel.registers.size());
    page.DestroyWindow();
}

TEST_F(RegistrationProgressPageTest, ThePageLooksAsItsReference)
{
    HWND host = m_host;
    CChildBusyDlg page(CWnd::FromHandle(host), m_links);
    ASSERT_TRUE(page.Create(IDD_REGISTRATION_PROGRESS, CWnd::FromHandle(host)));
    page.SetStatusText(m_shell.LoadText(IDS_REGISTERING_AT_SERVER));
    page.ShowWindow(SW_SHOW);
    // The host is captured, not the page, because the page is a child that draws no background of
    // its own.
    ExpectClientAsReference(host, "registration_progress", 40);
    page.DestroyWindow();
}
