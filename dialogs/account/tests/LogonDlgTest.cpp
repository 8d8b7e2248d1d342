/*
 * Drives the log-on dialog through its windows while doubles stand in for the kernel, the shell
 * and the owner, and checks what the user is told, what is sent and what is stored in the
 * registry. A test fills controls by their ids, presses OK or plays the service's answer as a
 * window message, then reads what the doubles recorded. DoModal and the busy dialog block in a
 * message loop of their own, so a WindowWatch has to be set up before the call that blocks. The
 * captcha's text is handed out by a hook during painting, so the new-user page must be showing
 * before it is filled.
 */
#include "dialogs/account/LogonDlg.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountStore.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "foundation/ExternalLink.h"
#include "foundation/PassPhrase.h"
#include "foundation/ProductInfo.h"
#include "framework/WinApp.h"
#include "testing/gui/GuiHarness.h"

using namespace account_test;

namespace {

// A replayable stand-in for the C library's generator.
struct Sequence
{
    // The fixed seed makes each run draw the same numbers, which a captcha compared with a stored
    // picture needs.
    uint32_t state = 777;
    int operator()()
    {
        // The unsigned state wraps modulo 2^32, which the generator relies on. Bits 16 to 30 are
        // returned, a value from 0 to 32767: from 777 the state becomes 2732865806, whose upper
        // half is 41700, and the mask leaves 8932.
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

// Collects the standard output of a command. A pipe that cannot be opened gives an empty string,
// as does a command that prints nothing; the exit code is dropped.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = _popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[512];
    // A line longer than 511 characters arrives in several pieces, which the appending joins
    // again.
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    _pclose(pipe);
    return out;
}

// Reads the password value as raw bytes, past account_store, so that a test can judge the stored
// form itself. A missing value gives an empty vector.
std::vector<uint8_t> StoredPasswordBytes()
{
    std::vector<uint8_t> bytes;
    HKEY key = AfxGetApp()->GetSectionKey("Accounts");
    DWORD type = 0, size = 0;
    // The first query passes no buffer and gets the size; the second fills a buffer of exactly
    // that size.
    if (::RegQueryValueExA(key, "Password", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        bytes.resize(size);
        ::RegQueryValueExA(key, "Password", nullptr, &type, bytes.data(), &size);
    }
    ::RegCloseKey(key);
    return bytes;
}

// Searches raw bytes, so zero bytes in the sealed value do not end the search as they would with a
// C string.
bool Contains(const std::vector<uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

} // namespace

// Each test gets a new fixture from gtest, so the doubles' records start empty. Within one test
// they pile up, and loops over several cases must clear them or count on.
class LogonDlgTest : public ::testing::Test
{
protected:
    void TearDown() override { CWnd::DeleteTempMaps(); }

    // A dialog made modeless, its pages created, shown at a fixed place.
    void Open(CLogonDlgV2& dlg)
    {
        // An ASSERT in a helper leaves the helper, not the test: after a failed Create the calling
        // test still runs on.
        ASSERT_TRUE(dlg.Create(IDD_LOGON));
        dlg.SetWindowPos(nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        dlg.ShowWindow(SW_SHOW);
        // Paints at once instead of at the next turn of a message loop, which a modeless dialog in
        // these tests does not have.
        dlg.UpdateWindow();
    }

    // Fills the new-user page with acceptable values and the captcha's own text.
    std::string FillNewUser(CLogonDlgV2& dlg, const char* name, const char* email = "ann@example.com")
    {
        // Filled by the hook below during painting. With the page hidden there is no paint, the
        // text stays empty and the length check fails, so callers select page 1 first.
        std::string drawn;
        dlg.m_new.m_captcha.SetDrawnHook([&](const std::string& text) { drawn = text; });
        // Regenerate drops the old text and the paint forced by UpdateWindow draws the new one, so
        // the two calls have to stay in this order and after the hook is set.
        dlg.m_new.m_captcha.Regenerate(6);
        dlg.m_new.m_captcha.UpdateWindow();
        EXPECT_EQ(6u, drawn.size());
        HWND page = dlg.m_new.m_hWnd;
        ::SetDlgItemTextA(page, IDC_NEW_USERNAME, name);
        ::SetDlgItemTextA(page, IDC_NEW_EMAIL, email);
        ::SetDlgItemTextA(page, IDC_NEW_PASSWORD, "secret1");
        ::SetDlgItemTextA(page, IDC_NEW_RETYPED, "secret1");
        ::SetDlgItemTextA(page, IDC_CAPTCHA_ENTRY, drawn.c_str());
        // The hook refers to the local string above. Left in place, the next paint after the
        // return would write into a string that no longer exists.
        dlg.m_new.m_captcha.SetDrawnHook(nullptr);
        return drawn;
    }

    // SendMessage returns when the handler is done, including the whole life of a busy dialog it
    // opens. The message goes to the dialog directly, so it arrives even while the OK button is
    // disabled.
    void PressOk(CLogonDlgV2& dlg) { dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

    // Declared first, so it is constructed before the doubles and destroyed after them.
    ProfileScope m_profile;
    FakeKernel m_kernel;
    FakeShell m_shell;
    FakeOwner m_owner;
    // Holds plain pointers to the three doubles above; a dialog given these links must not be used
    // beyond the fixture's life.
    TAccountLinks m_links{&m_kernel, &m_shell, &m_owner};
};

TEST_F(LogonDlgTest, AnExistingUserLogsOnAndTheAccountIsStoredSealed)
{
    CLogonDlgV2 dlg(nullptr, false, m_links);
    dlg.m_userName = "alice";
    // Both start with the opposite of what is expected, so a watch that never fires fails the
    // test.
    bool okWhileEmpty = true, okWhenFilled = false;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        // This runs inside DoModal's loop, when the pages exist and the name is filled in but the
        // password is still empty.
        HWND ok = ::GetDlgItem(h, IDOK);
        okWhileEmpty = ::IsWindowEnabled(ok) != FALSE;
        ::SetDlgItemTextA(dlg.m_existing.m_hWnd, IDC_EXISTING_PASSWORD, "Pa55word!");
        // Setting the text notifies the page before the call returns, so the button's new state
        // can be read without pumping messages.
        okWhenFilled = ::IsWindowEnabled(ok) != FALSE;
        testing_gui::ClickCentre(ok);
    });
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_FALSE(okWhileEmpty);
    EXPECT_TRUE(okWhenFilled);
    ASSERT_EQ(1u, m_kernel.logons.size());
    EXPECT_EQ("alice", m_kernel.logons[0].first);
    EXPECT_EQ("Pa55word!", m_kernel.logons[0].second);
    EXPECT_STREQ("Pa55word!", dlg.m_password) << "the owner still reads what was used";
    EXPECT_TRUE(m_owner.logonFlag);

    // the account section: name in clear, password sealed, and it opens again
    CWinApp* app = AfxGetApp();
    EXPECT_STREQ("alice", app->GetProfileString("Accounts", "Username", ""));
    // The default of 9 is neither 0 nor 1, so a value that was never written cannot pass for the
    // expected one.
    EXPECT_EQ(1u, app->GetProfileInt("Accounts", "AutoLogon", 9));
    EXPECT_EQ(0u, app->GetProfileInt("Accounts", "PasswordMethod", 9));
    const std::vector<uint8_t> stored = StoredPasswordBytes();
    ASSERT_FALSE(stored.empty());
    // The sealed bytes must not hold the typed text; the load that follows shows that they can
    // still be opened.
    EXPECT_FALSE(Contains(stored, "Pa55word!"));
    CString reopened;
    ASSERT_TRUE(account_store::LoadPassword(reopened));
    EXPECT_STREQ("Pa55word!", reopened);
    // and as an outside reader sees the section
    const std::string query = RunCommand(std::string("reg query HKCU\\Software\\") + ProfileScope::kCompany +
                                         "\\" + ProfileScope::kApp + "\\Accounts");
    EXPECT_NE(std::string::npos, query.find("alice")) << query;
    EXPECT_NE(std::string::npos, query.find("REG_BINARY")) << query;
    EXPECT_EQ(std::string::npos, query.find("Pa55word")) << query;
    // the user name went into the history
    EXPECT_EQ(1u, app->GetProfileInt("Usernames", "Count", 0));
    // History entries are numbered from 00, so the first name used is in Name00 and the count is
    // 1.
    EXPECT_STREQ("alice", app->GetProfileString("Usernames", "Name00", ""));
}

TEST_F(LogonDlgTest, WithoutAutoLogonAnEmptyPasswordIsStored)
{
    AfxGetApp()->WriteProfileInt("Accounts", "AutoLogon", 0);
    ASSERT_TRUE(account_store::SaveAccount("bob", "hunter22"));
    // The starting text tells a stored empty password from a load that reports success without
    // writing its result.
    CString reopened = "not touched";
    ASSERT_TRUE(account_store::LoadPassword(reopened));
    EXPECT_STREQ("", reopened);
}

TEST_F(LogonDlgTest, AnOldFormPasswordIsReadAndSealedAnew)
{
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    // Builds the older stored form: the password encrypted with the account pass phrase. The
    // function allocates the buffer and the caller frees it with delete[].
    ASSERT_TRUE(EncryptWithPassPhrase(GetAccountPassPhrase(), "oldSecret", buffer, length));
    HKEY key = AfxGetApp()->GetSectionKey("Accounts");
    ::RegSetValueExA(key, "Password", 0, REG_BINARY, buffer, length);
    ::RegCloseKey(key);
    // The copy is taken before the buffer is freed, for the comparison after the load.
    const std::vector<uint8_t> old(buffer, buffer + length);
    delete[] buffer;

    CString password;
    // Loading has a side effect here: a value found in the old form is written back in the sealed
    // one.
    ASSERT_TRUE(account_store::LoadPassword(password));
    EXPECT_STREQ("oldSecret", password);
    const std::vector<uint8_t> now = StoredPasswordBytes();
    EXPECT_NE(old, now) << "rewritten in the sealed form";
    CString again;
    // The second load reads the rewritten value, which shows that sealing it anew kept the
    // password.
    ASSERT_TRUE(account_store::LoadPassword(again));
    EXPECT_STREQ("oldSecret", again);
}

// OK is disabled while a field is empty, so the command is sent straight to the dialog to reach
// the check behind the button. Each combination of missing fields has its own text, and the dialog
// stays open for another try.
TEST_F(LogonDlgTest, MissingLogOnDataIsNamedAndNothingIsSent)
{
    struct Row
    {
        const char* name;
        const char* password;
        UINT textId;
    } rows[] = {{"", "", IDS_LOGON_BOTH_MISSING},
                {"", "pw12", IDS_LOGON_NAME_MISSING},
                {"carol", "", IDS_LOGON_PASSWORD_MISSING}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.textId);
        m_shell.boxes.clear();
        CLogonDlgV2 dlg(nullptr, false, m_links);
        Open(dlg);
        ::SetDlgItemTextA(dlg.m_existing.m_hWnd, IDC_EXISTING_USERNAME, row.name);
        ::SetDlgItemTextA(dlg.m_existing.m_hWnd, IDC_EXISTING_PASSWORD, row.password);
        PressOk(dlg);
        ASSERT_EQ(1u, m_shell.boxes.size());
        EXPECT_EQ(std::string(m_shell.LoadText(row.textId)), m_shell.boxes[0].text);
        EXPECT_EQ(UINT(MB_ICONINFORMATION), m_shell.boxes[0].type);
        EXPECT_TRUE(dlg.IsWindowVisible());
        dlg.DestroyWindow();
    }
    // Checked after the loop, so it covers all three rows: none of them may have reached the
    // kernel.
    EXPECT_TRUE(m_kernel.logons.empty());
}

// The first row has two faults, a name of three letters and a wrong captcha, and the single box
// names the length: that check comes first. The other rows have one fault each, and one box is
// expected per attempt.
TEST_F(LogonDlgTest, RegistrationInputIsCheckedInOrderBeforeAnythingIsSent)
{
    struct Row
    {
        const char* title;
        const char* name;
        bool rightCaptcha;
        const char* password;
        const char* retyped;
        const char* email;
        // Taken from the shell's own texts where possible, so a reworded resource does not break
        // the rows.
        std::string text;
        UINT type;
    } rows[] = {
        {"short name before the captcha", "abc", false, "secret1", "secret1", "a@b.cd",
         std::string(m_shell.FormatText(IDS_NAME_TOO_SHORT, 4)), MB_OK},
        {"wrong captcha", "annie", false, "secret1", "secret1", "a@b.cd",
         std::string(m_shell.LoadText(IDS_CAPTCHA_WRONG)), MB_OK},
        {"bad character after the captcha", "an nie", true, "secret1", "secret1", "a@b.cd",
         std::string(m_shell.FormatText(IDS_NAME_BAD_CHARACTER, ' ')), MB_OK},
        {"digits only", "12345", true, "secret1", "secret1", "a@b.cd",
         std::string(m_shell.LoadText(IDS_NAME_NEEDS_LETTER)), MB_OK},
        {"passwords differ", "annie", true, "secret1", "secret2", "a@b.cd", "not alike", MB_ICONERROR},
        {"no e-mail", "annie", true, "secret1", "secret1", "",
         std::string(m_shell.LoadText(IDS_EMAIL_MANDATORY)), MB_OK},
        {"bad e-mail", "annie", true, "secret1", "secret1", "annie",
         std::string(m_shell.LoadText(IDS_EMAIL_INVALID)), MB_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        m_shell.boxes.clear();
        CLogonDlgV2 dlg(nullptr, false, m_links);
        Open(dlg);
        dlg.SelectPage(1);
        // Fills in acceptable values first; the row's passwords and, where asked, a wrong captcha
        // then replace them, so that just the faults of the row remain.
        const std::string drawn = FillNewUser(dlg, row.name, row.email);
        HWND page = dlg.m_new.m_hWnd;
        ::SetDlgItemTextA(page, IDC_NEW_PASSWORD, row.password);
        ::SetDlgItemTextA(page, IDC_NEW_RETYPED, row.retyped);
        if (!row.rightCaptcha)
            ::SetDlgItemTextA(page, IDC_CAPTCHA_ENTRY, "zzzzzz"); // 'z' is never drawn
        PressOk(dlg);
        ASSERT_EQ(1u, m_shell.boxes.size());
        EXPECT_EQ(row.text, m_shell.boxes[0].text);
        EXPECT_EQ(row.type, m_shell.boxes[0].type);
        // A wrong captcha makes the page draw a new picture, so the old text must no longer
        // verify. The row with the short name is left out because its check stops before the
        // captcha is looked at.
        if (!row.rightCaptcha && std::string(row.name) == "annie") {
            dlg.m_new.m_captcha.UpdateWindow();
            CString entry = drawn.c_str();
            EXPECT_FALSE(dlg.m_new.m_captcha.Verify(entry)) << "a new picture was drawn";
        }
        dlg.DestroyWindow();
    }
    EXPECT_TRUE(m_kernel.registers.empty());
}

TEST_F(LogonDlgTest, EveryRegistrationAnswerReachesTheUser)
{
    const CString product = GetProductName();
    struct Row
    {
        // The service's result code. 66 appears twice as a code without a text of its own: alone
        // it gives the general text, with a server text it gives the one that quotes it.
        int32_t code;
        const char* serverText;
        std::string text;
        std::string caption;
        // How far this one answer moves the failure counter. Codes 8, 9, 14 and 18 leave it at 0,
        // while 15, 19, 20, 21 and 66 add 1; the dialog is new in each row, so nothing carries
        // over.
        int failures;
        // True for code 2 alone, the taken name: no box is shown and the dialog moves to the
        // suggestions instead.
        bool suggestions;
    } rows[] = {
        {8, "", std::string(m_shell.LoadText(IDS_REG_NAME_INVALID)), "Registration error - (8)", 0, false},
        {9, "", std::string(m_shell.LoadText(IDS_REG_PASSWORD_INVALID)), "Registration error - (9)", 0,
         false},
        {14, "", std::string(m_shell.LoadText(IDS_REG_CONNECTION_FAILED)), "Registration error - (14)", 0,
         false},
        {15, "", std::string(m_shell.LoadText(IDS_REG_VERSION_INVALID)), std::string(product), 1, false},
        {18, "", std::string(m_shell.FormatText(IDS_REG_EMAIL_TAKEN, product.GetString())),
         "Registration error - (18)", 0, false},
        {19, "", std::string(m_shell.LoadText(IDS_REG_REFUSED)), "Registration error - (19)", 1, false},
        {20, "", std::string(m_shell.LoadText(IDS_REG_TECHNICAL)), "Registration error - (20)", 1, false},
        {21, "", std::string(m_shell.FormatText(IDS_REG_NOT_AVAILABLE, product.GetString())),
         "Registration error - (21)", 1, false},
        {66, "", std::string(m_shell.LoadText(IDS_REG_UNKNOWN_ERROR)), "Registration error - (66)", 1, false},
        {66, "quota", std::string(m_shell.FormatText(IDS_REG_DENIED_WITH_INFO, "quota")),
         "Registration error - (66)", 1, false},
        {2, "", "", "", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        m_shell.boxes.clear();
        CLogonDlgV2 dlg(nullptr, false, m_links);
        Open(dlg);
        dlg.SelectPage(1);
        // Set by hand because the answer is played without a request before it.
        dlg.m_userName = "annie";
        // The answer travels as a pointer in the LPARAM. Each message gets a newly made one, and
        // the test neither keeps nor frees it.
        dlg.SendMessage(CLogonDlgV2::kRegisterResult, 0,
                        reinterpret_cast<LPARAM>(MakeAnswer(true, row.code, 0, row.serverText)));
        if (row.text.empty()) {
            EXPECT_TRUE(m_shell.boxes.empty());
        } else {
            ASSERT_EQ(1u, m_shell.boxes.size());
            EXPECT_EQ(row.text, m_shell.boxes[0].text);
            EXPECT_EQ(row.caption, m_shell.boxes[0].caption);
            EXPECT_EQ(UINT(MB_ICONERROR), m_shell.boxes[0].type);
        }
        EXPECT_EQ(row.failures, dlg.m_failedRegistrations);
        // The dialog opens with two tabs, and the suggestions make a third with index 2. After any
        // other answer the user stays on the new-user page, index 1.
        EXPECT_EQ(row.suggestions ? 3 : 2, TabCtrl_GetItemCount(::GetDlgItem(dlg.m_hWnd, IDC_LOGON_TAB)));
        EXPECT_EQ(row.suggestions ? 2 : 1, dlg.GetCurrentPage());
        dlg.DestroyWindow();
    }
}

TEST_F(LogonDlgTest, AnswersWithoutAResultAndTheFifthFailureEndTheDialog)
{
    CLogonDlgV2 dlg(nullptr, false, m_links);
    Open(dlg);
    // Two answers that carry no result: a null pointer is reported as -1, an answer marked as
    // failed as -2. Neither counts as a failed registration, so the five below start from 0.
    dlg.SendMessage(CLogonDlgV2::kRegisterResult, 0, 0);
    dlg.SendMessage(CLogonDlgV2::kRegisterResult, 0, reinterpret_cast<LPARAM>(MakeAnswer(false, 0)));
    ASSERT_EQ(2u, m_shell.boxes.size());
    EXPECT_EQ("Registration error - (-1)", m_shell.boxes[0].caption);
    EXPECT_EQ("Registration error - (-2)", m_shell.boxes[1].caption);
    EXPECT_EQ(0, dlg.m_failedRegistrations);
    m_shell.boxes.clear();
    for (int i = 0; i < 5; ++i)
        dlg.SendMessage(CLogonDlgV2::kRegisterResult, 0, reinterpret_cast<LPARAM>(MakeAnswer(true, 19)));
    // Five refusals give five error boxes, and the fifth also brings the text about too many
    // tries: 5 + 1 = 6.
    ASSERT_EQ(6u, m_shell.boxes.size());
    EXPECT_EQ(std::string(m_shell.LoadText(IDS_REG_TOO_MANY)), m_shell.boxes.back().text);
    EXPECT_FALSE(dlg.IsWindowVisible()) << "the dialog ended";
    // Ending a modeless dialog hides its window but does not destroy it, so the tests do that
    // themselves.
    dlg.DestroyWindow();
}

// The page remembers the name the service refused and compares it at each change of the field:
// annie2 enables OK, going back to annie disables it again without asking the service.
TEST_F(LogonDlgTest, ARefusedNameKeepsOkDisabledUntilItChanges)
{
    CLogonDlgV2 dlg(nullptr, false, m_links);
    Open(dlg);
    dlg.SelectPage(1);
    FillNewUser(dlg, "annie");
    HWND ok = ::GetDlgItem(dlg.m_hWnd, IDOK);
    EXPECT_TRUE(::IsWindowEnabled(ok));
    // The dialog takes the refused name from this member, which pressing OK would have filled.
    dlg.m_userName = "annie";
    dlg.SendMessage(CLogonDlgV2::kRegisterResult, 0, reinterpret_cast<LPARAM>(MakeAnswer(true, 8)));
    EXPECT_FALSE(::IsWindowEnabled(ok));
    ::SetDlgItemTextA(dlg.m_new.m_hWnd, IDC_NEW_USERNAME, "annie2");
    EXPECT_TRUE(::IsWindowEnabled(ok));
    ::SetDlgItemTextA(dlg.m_new.m_hWnd, IDC_NEW_USERNAME, "annie");
    EXPECT_FALSE(::IsWindowEnabled(ok));
    ::SetDlgItemTextA(dlg.m_new.m_hWnd, IDC_NEW_USERNAME, "annie3");
    ::SetDlgItemTextA(dlg.m_new.m_hWnd, IDC_CAPTCHA_ENTRY, "");
    EXPECT_FALSE(::IsWindowEnabled(ok)) << "an empty captcha entry keeps OK disabled";
    dlg.DestroyWindow();
}

// The colour the page gives an edit when the edit asks before painting.
static COLORREF EditBackground(HWND page, int id)
{
    // Plays the message an edit sends its parent before painting and reads the colour the parent
    // left in the device context. It has to be read before the context is released.
    const HWND edit = ::GetDlgItem(page, id);
    const HDC dc = ::GetDC(edit);
    ::SendMessageA(page, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit));
    const COLORREF colour = ::GetBkColor(dc);
    ::ReleaseDC(edit, dc);
    return colour;
}

TEST_F(LogonDlgTest, ACheckedRegistrationFieldTurnsGreenOnceTheServiceWouldTakeIt)
{
    constexpr COLORREF red = RGB(255, 230, 230), green = RGB(175, 255, 175);
    CLogonDlgV2 dlg(nullptr, false, m_links);
    Open(dlg);
    dlg.SelectPage(1);
    const HWND page = dlg.m_new.m_hWnd;
    const struct
    {
        int id;
        const char* refused;
        const char* taken;
    } rows[] = {
        {IDC_NEW_USERNAME, "ann", "anna"},
        {IDC_NEW_PASSWORD, "abc", "abcd"},
        {IDC_NEW_RETYPED, "0123456789012345678901234567890123456789", "0123"},
        {IDC_NEW_EMAIL, "ann@", "ann@example.com"},
        {IDC_CAPTCHA_ENTRY, "", "x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // Each row goes from empty to taken to refused, so the colour is seen changing in both
        // directions.
        EXPECT_EQ(red, EditBackground(page, row.id)) << "an empty field starts red";
        ::SetDlgItemTextA(page, row.id, row.taken);
        EXPECT_EQ(green, EditBackground(page, row.id));
        ::SetDlgItemTextA(page, row.id, row.refused);
        EXPECT_EQ(red, EditBackground(page, row.id));
    }
    // A field without a check gets the system's window colour, the normal background of an edit.
    EXPECT_EQ(::GetSysColor(COLOR_WINDOW), EditBackground(page, IDC_NEW_CITY))
        << "an unchecked field keeps its look";
    dlg.DestroyWindow();
}

TEST_F(LogonDlgTest, ATakenNameOffersSuggestionsAndARegistrationSucceeds)
{
    // With the newsletter wanted, the success text would wait for the answer to the mail request;
    // switched off, it is shown at once.
    AfxGetApp()->WriteProfileInt("Accounts", "NewsLetter", 0);
    CLogonDlgV2 dlg(nullptr, false, m_links);
    Open(dlg);
    dlg.SelectPage(1);
    FillNewUser(dlg, "annie");
    ::CheckDlgButton(dlg.m_new.m_hWnd, IDC_NEWSLETTER, BST_UNCHECKED);
    dlg.m_userName = "annie";
    dlg.SendMessage(CLogonDlgV2::kRegisterResult, 0, reinterpret_cast<LPARAM>(MakeAnswer(true, 2)));
    ASSERT_EQ(2, dlg.GetCurrentPage());
    for (int i = 0; i < 5; ++i) {
        const std::string text = testing_gui::WindowText(::GetDlgItem(dlg.m_suggestions.m_hWnd, 1097 + i));
        // Must hold before the subtraction below: a text shorter than five characters would wrap
        // the unsigned size.
        ASSERT_EQ(0u, text.find("annie")) << text;
        const size_t digits = text.size() - 5;
        // The first suggestion adds at most two digits, the second and third add three, the last
        // two add four. For example annie123 has 8 characters, which leaves 3 digits, right for
        // index 1 or 2.
        EXPECT_TRUE(i == 0 ? digits <= 2 : digits == (i <= 2 ? 3u : 4u)) << text;
    }
    // the second suggestion is taken; the service accepts it
    ::SendMessageA(::GetDlgItem(dlg.m_suggestions.m_hWnd, 1098), BM_CLICK, 0, 0);
    // The numbers are random, so the name is read from the control and used for all later
    // comparisons.
    const std::string chosen = testing_gui::WindowText(::GetDlgItem(dlg.m_suggestions.m_hWnd, 1098));
    m_kernel.registers.clear();
    // By the time the busy dialog appears the request must already be with the kernel. The answer
    // is posted, not sent, so that the busy dialog's own loop delivers it and PressOk can return.
    testing_gui::WindowWatch busy("#32770", [&](HWND) {
        ASSERT_EQ(1u, m_kernel.registers.size());
        ::PostMessageA(dlg.m_hWnd, CLogonDlgV2::kRegisterResult, 0,
                       reinterpret_cast<LPARAM>(MakeAnswer(true, 1)));
    });
    PressOk(dlg);
    EXPECT_TRUE(busy.Fired());
    ASSERT_EQ(1u, m_kernel.registers.size());
    // The new name comes from the suggestions page, while password and e-mail are still those
    // typed on the new-user page.
    EXPECT_EQ(chosen, m_kernel.registers[0].userName);
    EXPECT_EQ("secret1", m_kernel.registers[0].password);
    EXPECT_EQ("ann@example.com", m_kernel.registers[0].email);
    EXPECT_EQ(2, TabCtrl_GetItemCount(::GetDlgItem(dlg.m_hWnd, IDC_LOGON_TAB))) << "the suggestions tab went";
    EXPECT_EQ(1, m_owner.registrations);
    EXPECT_EQ(chosen, m_owner.currentUser);
    ASSERT_FALSE(m_shell.boxes.empty());
    EXPECT_EQ(std::string(m_shell.FormatText(IDS_REG_SUCCESS, chosen.c_str(), GetProductName().GetString())),
              m_shell.boxes.back().text);
    EXPECT_FALSE(dlg.IsWindowVisible()) << "ended with the accepted registration";
    EXPECT_STREQ(chosen.c_str(), AfxGetApp()->GetProfileString("Accounts", "Username", ""));
    dlg.DestroyWindow();
}

TEST_F(LogonDlgTest, TheCaptchaVerifiesOnlyTheDrawnTextInAnyCase)
{
    CLogonDlgV2 dlg(nullptr, false, m_links);
    std::string drawn;
    // Set before the dialog is created, so that the first picture drawn is caught too.
    dlg.m_new.m_captcha.SetDrawnHook([&](const std::string& text) { drawn = text; });
    ASSERT_TRUE(dlg.Create(IDD_LOGON));
    CString entry = "ABCDEF";
    // Until a picture is painted there is no text to match, and an entry must be refused.
    EXPECT_FALSE(dlg.m_new.m_captcha.Verify(entry)) << "nothing drawn yet";
    dlg.ShowWindow(SW_SHOW);
    dlg.SelectPage(1);
    dlg.m_new.m_captcha.UpdateWindow();
    ASSERT_EQ(6u, drawn.size());
    CString upper = drawn.c_str();
    upper.MakeUpper();
    EXPECT_TRUE(dlg.m_new.m_captcha.Verify(upper));
    CString lower = drawn.c_str();
    lower.MakeLower();
    EXPECT_TRUE(dlg.m_new.m_captcha.Verify(lower));
    const std::string first = drawn;
    // Regenerate makes the old text invalid at once, not at the next paint; otherwise the old
    // entry would be accepted in between.
    dlg.m_new.m_captcha.Regenerate(6);
    CString old = first.c_str();
    EXPECT_FALSE(dlg.m_new.m_captcha.Verify(old)) << "the old text is gone before the next paint";
    dlg.m_new.m_captcha.UpdateWindow();
    CString next = drawn.c_str();
    EXPECT_TRUE(dlg.m_new.m_captcha.Verify(next));
    dlg.DestroyWindow();
}

// Global because the opener below captures nothing and needs a place to record the links.
std::vector<std::string> g_logonOpened;

TEST_F(LogonDlgTest, TheForgottenPasswordLinkShowsTheHandAndOpensItsPageInTheUsersLanguage)
{
    // Sets the process-wide hooks in its constructor and resets them in its destructor, so they
    // are also undone when an ASSERT leaves the test early.
    struct Links
    {
        Links()
        {
            g_logonOpened.clear();
            // Records the link and reports success, so no browser is started.
            SetExternalLinkOpener([](const char* link, int) {
                g_logonOpened.push_back(link);
                return true;
            });
            TProductInfoProviders providers;
            providers.languageCode = [] { return CString("nl"); };
            SetProductInfoProviders(providers);
        }
        ~Links()
        {
            SetProductInfoProviders(TProductInfoProviders{});
            SetExternalLinkOpener(nullptr);
        }
    } links;
    CLogonDlgV2 dlg(nullptr, false, m_links);
    Open(dlg);
    HWND link = ::GetDlgItem(dlg.m_existing.m_hWnd, IDC_FORGOT_PASSWORD);
    testing_gui::MoveMouse(link, POINT{5, 3});
    testing_gui::PumpPending();
    // Comparing handles works because the system's cursors are shared: loading the same one twice
    // gives the same handle.
    EXPECT_EQ(::LoadCursor(nullptr, IDC_HAND), ::GetCursor());
    testing_gui::ClickCentre(link);
    testing_gui::PumpUntil([] { return !g_logonOpened.empty(); }, 3000);
    ASSERT_EQ(1u, g_logonOpened.size());
    // the site's page as the other site links give it, the language added as every link adds it
    EXPECT_EQ(std::string(GetSiteUrl(6)) + "?languagecode=nl", g_logonOpened[0]);
    // Searching backwards from position 0 can match at the start alone, so this is a test for a
    // prefix.
    EXPECT_EQ(0u, g_logonOpened[0].rfind(std::string(GetWebsiteUrl()) + "/retrievepassword", 0))
        << g_logonOpened[0];
    dlg.DestroyWindow();
    testing_gui::ParkPointer();
}

TEST_F(LogonDlgTest, ThePagesLookAsTheirReferences)
{
    AfxGetApp()->WriteProfileInt("Accounts", "AutoLogon", 1);
    CLogonDlgV2 dlg(nullptr, false, m_links);
    Sequence random;
    // Passed by reference, so the captcha advances this very generator, and set before Open so
    // that the first picture already uses it.
    dlg.m_new.m_captcha.SetRandomSource(std::ref(random));
    dlg.m_userName = "alice";
    Open(dlg);
    struct Shot
    {
        int page;
        // Names both the capture and its reference picture. The suggestions come last because
        // their tab does not exist until the answer for a taken name arrives.
        const char* name;
    } shots[] = {{0, "logon_existing"}, {1, "logon_new"}, {2, "logon_suggestions"}};
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        if (shot.page == 2) {
            dlg.m_userName = "alice";
            dlg.SendMessage(CLogonDlgV2::kRegisterResult, 0, reinterpret_cast<LPARAM>(MakeAnswer(true, 2)));
            // the numbers are random: the names are fixed for the picture
            for (int i = 0; i < 5; ++i)
                ::SetDlgItemTextA(dlg.m_suggestions.m_hWnd, 1097 + i,
                                  ("alice" + std::to_string(10 + i)).c_str());
        } else {
            dlg.SelectPage(shot.page);
        }
        if (shot.page == 1) {
            // the country comes from the flagged picker the other dialogs use, picked as a user picks it
            HWND page = dlg.m_new.m_hWnd;
            HWND country = ::GetDlgItem(page, IDC_NEW_COUNTRY);
            EXPECT_NE(0, ::GetWindowLongA(country, GWL_STYLE) & CBS_OWNERDRAWFIXED);
            EXPECT_EQ(247, ::SendMessageA(country, CB_GETCOUNT, 0, 0)) << "every country and an empty choice";
            // A start index of -1 searches the whole list. A missing entry gives -1, which the
            // next check catches before it is used as a selection.
            const LRESULT at = ::SendMessageA(country, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("Netherlands"));
            ASSERT_GE(at, 0);
            ::SendMessageA(country, CB_SETCURSEL, WPARAM(at), 0);
            ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_NEW_COUNTRY, CBN_SELCHANGE), LPARAM(country));
            // Selecting by message does not notify the page, so the change is announced by hand
            // above; without it the member would not follow the list.
            EXPECT_EQ(528, dlg.m_new.m_country);
            // the list as the user opens it: names in full, each with its flag
            ::SendMessageA(country, CB_SHOWDROPDOWN, TRUE, 0);
            // The open list is a window of its own, outside the dialog's client area, so its
            // handle is fetched here and it is captured separately. The structure's size must be
            // set before the call.
            COMBOBOXINFO info{};
            info.cbSize = sizeof info;
            ASSERT_TRUE(::GetComboBoxInfo(country, &info));
            ::RedrawWindow(info.hwndList, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            testing_gui::PumpPending();
            const std::string list = testing_gui::CaptureWindow(info.hwndList, "logon_new_countries");
            const testing_gui::CompareResult shown = testing_gui::CompareWithReference(
                list, "dialogs/account/tests/references/logon_new_countries.png", 10.0);
            // Whether the comparison took place is checked apart from the pixel count, as a count
            // says nothing when no comparison was made.
            EXPECT_TRUE(shown.ran) << shown.message;
            EXPECT_LE(shown.differentPixels, 60) << shown.message;
            ::SendMessageA(country, CB_SHOWDROPDOWN, FALSE, 0);
        }
        dlg.GotoDlgCtrl(dlg.GetDlgItem(IDCANCEL)); // no caret in the picture
        // focus cues come and go with earlier keyboard use: never in the picture
        dlg.SendMessage(WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
        dlg.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
        const std::string capture = testing_gui::CaptureClient(dlg.m_hWnd, shot.name);
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, std::string("dialogs/account/tests/references/") + shot.name + ".png", 10.0);
        EXPECT_TRUE(result.ran) << result.message;
        // a caret or a default-button frame left by focus moving on a busy
        // shared display is about a hundred pixels; a changed page is thousands
        EXPECT_LE(result.differentPixels, 160) << result.message;
    }
    dlg.DestroyWindow();
}

// Each registration's Abort works, the second one's as the first.
TEST_F(LogonDlgTest, AbortDuringRegisteringKeepsTheDialogAndItsData)
{
    CLogonDlgV2 dlg(nullptr, false, m_links);
    Open(dlg);
    dlg.SelectPage(1);
    // The kernel double's lists are not cleared between the rounds, so after round n each must
    // hold exactly n entries.
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        FillNewUser(dlg, "annie");
        bool aborted = false;
        testing_gui::WindowWatch busy("#32770", [&](HWND h) {
            HWND abort = ::GetDlgItem(h, 1047);
            // The button may not be visible yet when the dialog appears, and a mouse click reaches
            // visible windows only.
            testing_gui::PumpUntil([&] { return ::IsWindowVisible(abort) != FALSE; });
            testing_gui::ClickCentre(abort);
            aborted = testing_gui::PumpUntil([&] { return m_kernel.logoffs.size() == attempt; }, 3000);
            // Ends the busy dialog by force, so that an Abort without effect fails the test
            // instead of leaving PressOk waiting for ever.
            if (!aborted)
                ::PostMessageA(h, CBusyDlg::kEndMessage, 0, 0); // an Abort that did nothing
        });
        PressOk(dlg);
        EXPECT_TRUE(busy.Fired());
        EXPECT_TRUE(aborted) << "Abort did nothing";
        ASSERT_EQ(attempt, m_kernel.registers.size());
        ASSERT_EQ(attempt, m_kernel.logoffs.size());
        EXPECT_EQ(9, m_kernel.logoffs.back().first);
        EXPECT_EQ("Registration aborted by user", m_kernel.logoffs.back().second);
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_EQ("annie", testing_gui::WindowText(::GetDlgItem(dlg.m_new.m_hWnd, IDC_NEW_USERNAME)));
        // An aborted registration leaves no name in the account section, though the typed name
        // stays on the page.
        EXPECT_STREQ("", AfxGetApp()->GetProfileString("Accounts", "Username", ""));
    }
    dlg.DestroyWindow();
}

TEST_F(LogonDlgTest, ASubscriberHearsOfSuccessOnTheAnswerOrAfterTheWait)
{
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answer" : "time-out");
        AfxGetApp()->WriteProfileInt("Accounts", "NewsLetter", 1);
        m_shell.boxes.clear();
        m_kernel.mails.clear();
        CLogonDlgV2 dlg(nullptr, false, m_links);
        Open(dlg);
        // Set directly, as the page is not filled here; the mail request is built from these two
        // members.
        dlg.m_userName = "annie";
        dlg.m_email = "ann@example.com";
        dlg.SendMessage(CLogonDlgV2::kRegisterResult, 0, reinterpret_cast<LPARAM>(MakeAnswer(true, 1)));
        ASSERT_EQ(1u, m_kernel.mails.size());
        const IEMailRequestV1& mail = m_kernel.mails[0];
        EXPECT_STREQ("annie", mail.address);
        EXPECT_STREQ("news@service.test", mail.configText);
        EXPECT_STREQ("ENewsletterRequest", mail.mailType);
        // Compares the beginning alone, since the product's name follows and is not fixed here.
        EXPECT_EQ(0u, std::string(mail.parameters).find("email adres=ann@example.com;oruproduct="))
            << mail.parameters;
        EXPECT_TRUE(m_shell.boxes.empty()) << "no text before the answer or the wait";
        if (answered) {
            dlg.SendMessage(CLogonDlgV2::kNewsletterResult, 0, reinterpret_cast<LPARAM>(MakeAnswer(true, 1)));
            EXPECT_EQ(0, m_kernel.mailCancels);
        } else {
            // The timer message is sent by hand, so the test need not sit out the wait. A time-out
            // also cancels the mail request that is still open.
            dlg.SendMessage(WM_TIMER, 3, 0);
            // The counter runs on from the first pass, so 1 also shows that the late timer message
            // there cancelled nothing.
            EXPECT_EQ(1, m_kernel.mailCancels);
        }
        ASSERT_EQ(1u, m_shell.boxes.size());
        EXPECT_EQ(0u, m_shell.boxes[0].text.find("Username annie was successfully registered"));
        // whichever comes second shows nothing more
        dlg.SendMessage(WM_TIMER, 3, 0);
        dlg.SendMessage(CLogonDlgV2::kNewsletterResult, 0, reinterpret_cast<LPARAM>(MakeAnswer(true, 1)));
        EXPECT_EQ(1u, m_shell.boxes.size());
        dlg.DestroyWindow();
    }
}

TEST_F(LogonDlgTest, EnterInThePasswordPressesOkAndARegisteredRunOffersNoNewUserTab)
{
    // The owner's count says that a registration was already made in this run. It has to be set
    // before the dialog opens, since the tabs depend on it.
    m_owner.registrations = 1;
    CLogonDlgV2 dlg(nullptr, false, m_links);
    dlg.SelectPage(1); // asked for, but this run registered already
    dlg.m_userName = "alice";
    int tabs = 0, page = -1;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        tabs = TabCtrl_GetItemCount(::GetDlgItem(h, IDC_LOGON_TAB));
        page = dlg.GetCurrentPage();
        HWND password = ::GetDlgItem(dlg.m_existing.m_hWnd, IDC_EXISTING_PASSWORD);
        // Typed keys go to the window in front, so the dialog is raised and the password focused
        // before typing.
        testing_gui::BringToFront(h);
        ::SetFocus(password);
        testing_gui::TypeText("pw1234");
        testing_gui::PressKey(VK_RETURN);
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(1, tabs);
    EXPECT_EQ(0, page);
    ASSERT_EQ(1u, m_kernel.logons.size());
    EXPECT_EQ("alice", m_kernel.logons[0].first);
    EXPECT_EQ("pw1234", m_kernel.logons[0].second);
}

// The busy dialog keeps mouse and keyboard away from its owner, but a posted command still gets
// through, so the dialog itself has to ignore an OK while a registration is running.
TEST_F(LogonDlgTest, AnOkQueuedBehindTheBusyDialogStartsNoSecondRegistration)
{
    AfxGetApp()->WriteProfileInt("Accounts", "NewsLetter", 0);
    CLogonDlgV2 dlg(nullptr, false, m_links);
    Open(dlg);
    dlg.SelectPage(1);
    FillNewUser(dlg, "annie");
    // Posted messages are handled in order: the OK comes first, while the request is still open,
    // and the answer after it ends the wait.
    testing_gui::WindowWatch busy("#32770", [&](HWND) {
        ::PostMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ::PostMessageA(dlg.m_hWnd, CLogonDlgV2::kRegisterResult, 0,
                       reinterpret_cast<LPARAM>(MakeAnswer(true, 1)));
    });
    PressOk(dlg);
    EXPECT_TRUE(busy.Fired());
    // One request and one counted registration: the second OK neither sent anything nor was
    // carried out later.
    EXPECT_EQ(1u, m_kernel.registers.size());
    EXPECT_EQ(1, m_owner.registrations);
    dlg.DestroyWindow();
}
