// The log-on dialog and the wizard's registration page on the real kernel (on
// the real P2P engine) against the connection-server double: the registration
// request leaves the kernel, the double's verdict comes back to the dialog's
// window, and the dialog acts on it; a log-on goes out with the password
// typed, however fast the server answers.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <chrono>
#include <thread>

#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountStore.h"
#include "dialogs/account/ChangePasswordDlg.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/account/LogonDlg.h"
#include "dialogs/account/RegistrationProgressPage.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "p2p/tests/EngineKernel.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"

using namespace testing_support;

namespace {

constexpr unsigned kWaitMs = 20000;

class LogonDlgOnKernelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        std::string why;
        ASSERT_TRUE(m_service.Start({"--account", "alice:secret:Alice"}, why)) << why;
        int32_t stage = 0, code = 0;
        CEngineKernel::TOptions options = CEngineKernel::OptionsFor(m_service);
        options.transport = Transport();
        ASSERT_TRUE(m_client.Start(options, stage, code)) << stage << " " << code;
        m_link = std::make_unique<CKernelAccountLink>(*m_client.kernel, nullptr);
        m_links = TAccountLinks{m_link.get(), &m_shell, &m_owner};
    }
    virtual const char* Transport() const { return "udp"; }
    void TearDown() override
    {
        if (HasFailure()) {
            printf("server events:\n%s\n", Events().c_str());
            for (const std::string& line : m_client.shell.allTraces)
                printf("trace: %s\n", line.c_str());
        }
        m_client.Stop();
        m_service.Stop();
        CWnd::DeleteTempMaps();
        WSACleanup();
    }

    std::string Events()
    {
        std::string all;
        for (const std::string& e : JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
            m_events.push_back(e);
        for (const std::string& e : m_events)
            all += e + "\n";
        return all;
    }

    // Fills the new-user page and presses OK; returns when the busy dialog ended.
    void Register(CLogonDlgV2& dlg, const char* name)
    {
        std::string drawn;
        dlg.m_new.m_captcha.SetDrawnHook([&](const std::string& text) { drawn = text; });
        dlg.m_new.m_captcha.Regenerate(6);
        dlg.m_new.m_captcha.UpdateWindow();
        HWND page = dlg.m_new.m_hWnd;
        ::SetDlgItemTextA(page, IDC_NEW_USERNAME, name);
        ::SetDlgItemTextA(page, IDC_NEW_EMAIL, "newbie@example.com");
        ::SetDlgItemTextA(page, IDC_NEW_PASSWORD, "secret9");
        ::SetDlgItemTextA(page, IDC_NEW_RETYPED, "secret9");
        ::SetDlgItemTextA(page, IDC_CAPTCHA_ENTRY, drawn.c_str());
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }

    // The existing-user page with alice's password typed and OK pressed; what
    // the modal dialog returned.
    INT_PTR LogOnAsAlice()
    {
        CLogonDlgV2 logon(nullptr, false, m_links);
        logon.m_userName = "alice";
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            ::SetDlgItemTextA(logon.m_existing.m_hWnd, IDC_EXISTING_PASSWORD, "secret");
            ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        return logon.DoModal();
    }

    account_test::ProfileScope m_profile;
    account_test::FakeShell m_shell;
    account_test::FakeOwner m_owner;
    CEngineKernel m_client;
    std::unique_ptr<CKernelAccountLink> m_link;
    TAccountLinks m_links;
    ServiceDoubles m_service;
    std::vector<std::string> m_events;
};

// Over TCP the server answers the connection at once, before the dialog has
// ended; the kernel then takes the password the main window holds, as the
// program's kernel does.
class LogonDlgOverTcp : public LogonDlgOnKernelTest
{
protected:
    const char* Transport() const override { return "tcp"; }
};

} // namespace

TEST_F(LogonDlgOnKernelTest, ATakenNameIsRefusedByTheServiceAndAFreeOneRegisters)
{
    AfxGetApp()->WriteProfileInt("Accounts", "NewsLetter", 0);
    CLogonDlgV2 dlg(nullptr, false, m_links);
    ASSERT_TRUE(dlg.Create(IDD_LOGON));
    dlg.ShowWindow(SW_SHOW);
    dlg.SelectPage(1);
    ::CheckDlgButton(dlg.m_new.m_hWnd, IDC_NEWSLETTER, BST_UNCHECKED);

    Register(dlg, "alice");
    ASSERT_EQ(2, dlg.GetCurrentPage()) << "the double knows alice: suggestions";
    EXPECT_TRUE(m_shell.boxes.empty());
    EXPECT_EQ(0, m_owner.registrations);
    EXPECT_EQ(std::string(), std::string(AfxGetApp()->GetProfileString("Accounts", "Username", "")))
        << "a refused registration is not stored";

    // the own-name choice with a free name
    ::SendMessageA(::GetDlgItem(dlg.m_suggestions.m_hWnd, IDC_SUGGESTION_OWN), BM_CLICK, 0, 0);
    ::SetDlgItemTextA(dlg.m_suggestions.m_hWnd, IDC_SUGGESTION_NAME, "newbie");
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(1, m_owner.registrations);
    EXPECT_FALSE(dlg.IsWindowVisible()) << "ended";
    EXPECT_STREQ("newbie", AfxGetApp()->GetProfileString("Accounts", "Username", ""));
    const std::string events = Events();
    EXPECT_NE(std::string::npos, events.find("user=alice")) << events;
    EXPECT_NE(std::string::npos, events.find("RECV type=3 ")) << events;
    EXPECT_NE(std::string::npos, events.find("user=newbie")) << events;
    ASSERT_FALSE(m_shell.boxes.empty());
    EXPECT_NE(std::string::npos,
              m_shell.boxes.back().text.find("Username newbie was successfully registered"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (m_client.kernel->GetState() != CKernel::eStateLoggedOn &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(CKernel::eStateLoggedOn, m_client.kernel->GetState());
    dlg.DestroyWindow();
}

// The getting-started wizard's registration: the name tried is stored as the
// request leaves, and stays after the service's refusal (the next start
// offers it); a stored account of another user stays as it was.
TEST_F(LogonDlgOnKernelTest, TheWizardStoresTheNameTriedUnlessAnotherUsersAccountIsStored)
{
    AfxGetApp()->WriteProfileInt("Accounts", "AutoLogon", 1);
    HWND host = ::CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 100, 100, 420, 330, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, host);
    const struct
    {
        const char* stored;
        const char* kept;
        const char* password;
    } rows[] = {{"", "alice", "secret9"}, {"carol", "carol", "carolpw"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        if (*row.stored) {
            ASSERT_TRUE(account_store::SaveAccount(row.stored, "carolpw"));
        }
        CChildBusyDlg page(CWnd::FromHandle(host), m_links);
        ASSERT_TRUE(page.Create(IDD_REGISTRATION_PROGRESS, CWnd::FromHandle(host)));
        page.ShowWindow(SW_SHOW);  // the kernel answers a window that shows
        page.m_userName = "alice"; // the double's: taken
        page.m_password = page.m_retyped = "secret9";
        page.m_email = "newbie@example.com";
        page.OnPageStart();
        EXPECT_STREQ(row.kept, AfxGetApp()->GetProfileString("Accounts", "Username", ""))
            << "stored as the request leaves";
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return page.IsPageAlternative(); }, kWaitMs)) << Events();
        EXPECT_STREQ(row.kept, AfxGetApp()->GetProfileString("Accounts", "Username", ""));
        CString password;
        EXPECT_TRUE(account_store::LoadPassword(password));
        EXPECT_STREQ(row.password, password);
        page.DestroyWindow();
    }
    EXPECT_NE(std::string::npos, Events().find("RECV type=3 ")) << "the registrations reached the service";
    ::DestroyWindow(host);
}

TEST_F(LogonDlgOnKernelTest, AnExistingUserLogsOnAndChangesThePasswordAtTheService)
{
    ASSERT_EQ(IDOK, LogOnAsAlice());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (m_client.kernel->GetState() != CKernel::eStateLoggedOn &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(CKernel::eStateLoggedOn, m_client.kernel->GetState());

    // the service refuses an old password it does not know, then takes the right one
    for (const char* old : {"wrong1", "secret"}) {
        SCOPED_TRACE(old);
        m_owner.kept = old;
        m_shell.boxes.clear();
        CChangePasswordDlg dlg(nullptr, m_links);
        ASSERT_TRUE(dlg.Create(IDD_CHANGE_PASSWORD));
        dlg.ShowWindow(SW_SHOW); // the kernel answers only a visible window
        ::SetDlgItemTextA(dlg.m_hWnd, IDC_OLD_PASSWORD, old);
        ::SetDlgItemTextA(dlg.m_hWnd, IDC_CHANGED_PASSWORD, "fresh77");
        ::SetDlgItemTextA(dlg.m_hWnd, IDC_CONFIRM_PASSWORD, "fresh77");
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDCANCEL))) << "waiting for the service";
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_shell.boxes.empty(); }, kWaitMs));
        const bool right = std::string(old) == "secret";
        EXPECT_EQ(std::string(m_shell.LoadText(right ? IDS_PASSWORD_CHANGED : IDS_OLD_PASSWORD_WRONG)),
                  m_shell.boxes[0].text);
        EXPECT_EQ(!right, dlg.IsWindowVisible() != FALSE);
        dlg.DestroyWindow();
    }
    const std::string accounts = m_service.server.Command(R"({"cmd": "accounts"})");
    EXPECT_NE(std::string::npos, accounts.find("\"password\": \"fresh77\"")) << accounts;
}

// A fresh start holds no password; a log-on as another user holds the last
// one's. Either way the service must see the password typed.
TEST_F(LogonDlgOverTcp, TheTypedPasswordGoesOutWhateverTheWindowHeldBefore)
{
    m_client.owner.held = &m_owner.kept;
    for (const char* before : {"", "other5"}) {
        SCOPED_TRACE(before);
        m_owner.kept = before;
        ASSERT_EQ(IDOK, LogOnAsAlice());
        // the service takes "secret" only
        ASSERT_TRUE(testing_gui::PumpUntil(
            [&] { return m_client.kernel->GetState() == CKernel::eStateLoggedOn; }, kWaitMs));
        const std::string events = Events();
        EXPECT_NE(std::string::npos, events.find("link=tcp")) << events;
        m_client.kernel->Logoff(CKernel::TReason{1, "the next round"});
        ASSERT_EQ(CKernel::eStateNull, m_client.kernel->GetState());
    }
}
