// The service's configuration reaches the window through the kernel: the
// page's double serves values other than the defaults, the kernel fetches them
// as it connects, and the window follows them (the offers' menu items, the
// low-balance notice, display pictures, the echo test's caller id, the
// polling of online contacts, which the service then receives, and the
// bonus asked for once the trial calls are used up).
#include "mainwnd/tests/KernelWindowFixture.h"
#include "mainwnd/tests/ProgramFixture.h"

#include "dialogs/contacts/ImportDlgIds.h"
#include "foundation/ProductInfo.h"
#include "kernel/Registry.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PaneHosts.h"

#include <commctrl.h>

#include <algorithm>

namespace {

constexpr int kToolsPopup = 2;

class MainWebConfig : public mainwnd_test::KernelWindowFixture
{
protected:
    std::vector<std::string> m_notices;

    std::vector<std::string> ConfigSteps() override
    {
        // against the defaults: the messenger's and Outlook's offers are off,
        // the notice comes below 20.00 (alice has 1.25), pictures and an own
        // caller id are off, online contacts are asked for every minute
        return {
            "200,lines=MSNIMPORTMODEV2=0|SKYPEIMPORTMODE=1|SKYPEIMPORTTIMEOUT=0|OUTLOOKIMPORTMODE=0|"
            "OUTLOOKIMPORTTIMEOUT=0|LOWBALANCEMESSAGECENTS=2000|DISPLAYPICTURES=NO|ALLOWCUSTOMCALLERID=NO|"
            "SHOWONLINECONTACTS=YES|SHOWONLINECONTACTSINTERVAL=60000|BONUSENABLED=YES"};
    }
    void PrepareWindow(CTalvaneDlg& window) override
    {
        window.Account().Hooks().showAccountPage = [this](const CString& user, const CString& text) {
            m_notices.push_back(std::string(user) + ": " + text.GetString());
        };
    }
    bool InTools(UINT id)
    {
        HMENU tools = ::GetSubMenu(::GetMenu(m_window->m_hWnd), kToolsPopup);
        return ::GetMenuState(tools, id, MF_BYCOMMAND) != UINT(-1);
    }
};

} // namespace

TEST_F(MainWebConfig, TheServedValuesDecideWhatTheWindowDoes)
{
    // the log-on asks for the online contacts at once, not a served minute later
    EXPECT_TRUE(WaitForEvents("RECV type=133 ")) << "asked at the log-on";
    EXPECT_NE(std::string::npos, ConfigRequests().find("/config.aspx?PUN=alice")) << ConfigRequests();
    // the Skype offer is answered for good in its mode 1 once the configuration is in
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return m_profile.GetInt("Contacts", "DoNotAskSkypeContactsAgain_alice", 0) == 1; }, kWaitMs));
    EXPECT_FALSE(InTools(IDM_TOOLS_IMPORT_MSN));
    EXPECT_TRUE(InTools(IDM_TOOLS_IMPORT_SKYPE));
    EXPECT_FALSE(InTools(IDM_TOOLS_IMPORT_OUTLOOK));

    // the balance of the log-on is low by the served threshold (not by the default 0.25)
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_notices.empty(); }, kWaitMs));
    EXPECT_EQ("alice: You have almost run out of credits, click on the following link to activate your "
              "accountpage.",
              m_notices.front());
    EXPECT_FALSE(m_window->Pictures().Hooks().picturesEnabled());
    EXPECT_FALSE(m_window->Account().EchoCallHooks().allowCustomCallerId());

    // used-up trial calls: the service is asked for its bonus, no account page
    int pages = 0;
    m_window->Account().Hooks().runAccountPage = [&](const CString&, int) { ++pages; };
    const int bonusRequests = Events("RECV type=803 ");
    m_window->Contacts().OnFreeTrialCallsReached(12);
    EXPECT_TRUE(WaitForEvents("RECV type=803 ", bonusRequests + 1));
    EXPECT_EQ(0, pages);

    // then the timer runs with the served minute; each tick asks the service
    EXPECT_TRUE(::KillTimer(m_window->m_hWnd, main_ids::kTimerOnlineContacts)) << "timer 40 was armed";
    EXPECT_TRUE(::KillTimer(m_window->m_hWnd, main_ids::kTimerWebConfigRefresh)) << "timer 28 was armed";
    const int before = Events("RECV type=133 ");
    m_window->SendMessage(WM_TIMER, main_ids::kTimerOnlineContacts);
    EXPECT_TRUE(WaitForEvents("RECV type=133 ", before + 1));

    // the refresh asks the page again; logged off, the polling stops itself
    m_window->SendMessage(WM_TIMER, main_ids::kTimerWebConfigRefresh);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_config.GetFetchesEnded() >= 2; }, kWaitMs));
    CKernel::GetInstance().Logoff(CKernel::TReason{0, "test"});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !CKernel::GetInstance().IsLoggedOn(); }, kWaitMs));
    testing_gui::PumpPending();
    EXPECT_FALSE(::KillTimer(m_window->m_hWnd, main_ids::kTimerOnlineContacts)) << "killed at the log-off";
    const int loggedOff = Events("RECV type=133 ");
    m_window->SendMessage(WM_TIMER, main_ids::kTimerOnlineContacts);
    testing_gui::PumpUntil([] { return false; }, 500);
    EXPECT_EQ(loggedOff, Events("RECV type=133 "));
}

// A notice the user followed from the start pane is written where the window
// reads it (the user's "AutoLogon" key, as 1), so the low balance is not told
// again until the credit was back.
TEST_F(MainWebConfig, AFollowedNoticeIsKeptWhereTheWindowReadsIt)
{
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_notices.empty(); }, kWaitMs));
    CMainPaneHosts hosts(*m_window, CKernel::GetInstance());
    EXPECT_FALSE(hosts.AutoLogonValueExists("LowBalance"));
    hosts.WriteAutoLogonValue("LowBalance");
    EXPECT_TRUE(hosts.AutoLogonValueExists("LowBalance"));
    EXPECT_EQ(1, m_profile.GetInt("alice\\AutoLogon", "LowBalance", -1));
}

// The panes' call sessions follow the kernel's configuration, though the
// window makes them before the kernel has one: the charge lookup is off as
// first served, and on once the refresh (timer 28) serves it.
class MainWebConfigCharge : public mainwnd_test::KernelWindowFixture
{
protected:
    std::vector<std::string> ConfigSteps() override
    {
        return {"200,lines=REQUESTCHARGEINFO=NO", "200,lines=REQUESTCHARGEINFO=YES"};
    }
};

TEST_F(MainWebConfigCharge, TheServedChargeLookupReachesTheCallSessions)
{
    CMainPaneHosts* panes = m_window->PaneHosts();
    ASSERT_NE(nullptr, panes);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_config.GetFetchesEnded() >= 1; }, kWaitMs));
    testing_gui::PumpPending();
    EXPECT_FALSE(panes->Sessions().RequestChargeInfoEnabled());
    EXPECT_FALSE(panes->RequestChargeInfo());

    m_window->SendMessage(WM_TIMER, main_ids::kTimerWebConfigRefresh);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_config.GetFetchesEnded() >= 2; }, kWaitMs));
    testing_gui::PumpPending();
    EXPECT_TRUE(panes->Sessions().RequestChargeInfoEnabled());
    EXPECT_TRUE(panes->RequestChargeInfo());
}

// The configuration's automatic Messenger import (its second mode, a
// search of the service, then the user's choice): the messenger here is
// the import tests' automation server, which lists two friends. The window
// reads them, searches the service hidden, shows the one the service knows
// in the import dialog, and counts the import as done for the user.
class MainMessengerImport : public mainwnd_test::KernelWindowFixture
{
protected:
    static constexpr const char* kMessengerClass = "CLSID\\{B69003B3-C55E-4B48-836C-BC5946FC3B28}";

    std::vector<std::string> ConfigSteps() override
    {
        return {"200,lines=MSNIMPORTMODEV2=2|MSNIMPORTDELAY=1|MSNIMPORTTIMEOUT=0|MSNIMPORTINTERVAL=0|"
                "SKYPEIMPORTMODE=1|SKYPEIMPORTTIMEOUT=0|OUTLOOKIMPORTMODE=1|OUTLOOKIMPORTTIMEOUT=0"};
    }
    void SetUp() override
    {
        char path[MAX_PATH] = {};
        ::GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string folder(path);
        folder.resize(folder.find_last_of('\\') + 1);
        RegWriteString(HKEY_CLASSES_ROOT, (std::string(kMessengerClass) + "\\LocalServer32").c_str(), nullptr,
                       ("\"" + folder + "address_book_server.exe\" full").c_str());
        KernelWindowFixture::SetUp();
    }
    void TearDown() override
    {
        KernelWindowFixture::TearDown();
        RegDeleteKeyTree(HKEY_CLASSES_ROOT, kMessengerClass);
    }
    // The visible window of this thread that holds the import list, else null.
    static HWND ImportList()
    {
        HWND found = nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND window, LPARAM out) -> BOOL {
                HWND list = ::IsWindowVisible(window) ? testing_gui::FindDescendant(window, IDC_IMPORT_LIST)
                                                      : nullptr;
                if (list && ::IsWindowVisible(list))
                    *reinterpret_cast<HWND*>(out) = list;
                return *reinterpret_cast<HWND*>(out) == nullptr;
            },
            LPARAM(&found));
        return found;
    }
};

TEST_F(MainMessengerImport, TheAutomaticImportShowsTheFoundFriendsForTheUsersChoice)
{
    HWND list = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return (list = ImportList()) != nullptr; }, kWaitMs))
        << "the import dialog never came";
    EXPECT_TRUE(m_window->Imports().ImportDialogShown(0)) << "the Messenger's own dialog";
    EXPECT_TRUE(WaitForEvents("RECV type=8 ")) << "the friends were searched at the service";
    // each friend's entry: the image says what the service found (0 a user, 2 nobody: an invitation)
    std::vector<std::string> items;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        char text[256] = {};
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = i;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ListView_GetItem(list, &item);
        items.push_back(std::string(text) + " " + std::to_string(item.iImage) +
                        (ListView_GetCheckState(list, i) ? " [x]" : ""));
    }
    std::sort(items.begin(), items.end());
    EXPECT_EQ((std::vector<std::string>{"Anna <anna@example.org> 0 [x]",
                                        "Bo (the) Builder <bo@example.org> 2 [x]"}),
              items)
        << "Anna, whom the service knows, offered for adding; Bo for an invitation";
    EXPECT_EQ(1, m_profile.GetInt("Contacts", "DoNotImportMsnContactsAgain_alice", 0)) << "once per user";
}

// The credit line as the service's switches have it: each log-on fetches the
// configuration again, and the control whose switch is off stays hidden, the
// credit even once the balance has come.
class MainCreditDisplays : public mainwnd_test::KernelWindowFixture
{
protected:
    static constexpr const char* kSwitches[] = {"SHOWCREDITS=NO|SHOWFREEDAYS=YES|SHOWBUYBUTTON=YES",
                                                "SHOWCREDITS=YES|SHOWFREEDAYS=NO|SHOWBUYBUTTON=YES",
                                                "SHOWCREDITS=YES|SHOWFREEDAYS=YES|SHOWBUYBUTTON=NO"};
    std::vector<std::string> ConfigSteps() override { return {std::string("200,lines=") + kSwitches[0]}; }
    // the user is at his keyboard: the status bar says online
    void PrepareWindow(CTalvaneDlg& window) override
    {
        window.SetIdleClock([](uint32_t& idleMs) {
            idleMs = 0;
            return true;
        });
    }
    // The page serves these switches from now on.
    void Serve(const char* switches)
    {
        m_configPage.Stop();
        testing_support::HostPeer::Options options;
        options.portFromStdout = true;
        ASSERT_TRUE(m_configPage.Start({"/usr/bin/python3",
                                        testing_support::SourcePath("testing/service/web_config.py"),
                                        std::string("200,lines=") + switches},
                                       options))
            << m_configPage.Log();
        m_config.SetBaseUrl(("http://127.0.0.1:" + std::to_string(m_configPage.Port())).c_str());
    }
    bool Shown(UINT id)
    {
        CWnd* control = m_window->GetDlgItem(id);
        return control && control->IsWindowVisible();
    }
};

TEST_F(MainCreditDisplays, EachSwitchOffHidesItsControl)
{
    const struct
    {
        const char* capture;
        bool credits, freeDays, buy;
    } rows[] = {{"main_credit_line_without_credit", false, true, true},
                {"main_credit_line_without_free_days", true, false, true},
                {"main_credit_line_without_buy", true, true, false}};
    CKernel& kernel = CKernel::GetInstance();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.capture);
        if (i > 0) {
            ASSERT_NO_FATAL_FAILURE(Serve(kSwitches[i]));
            kernel.Logoff(CKernel::TReason{0, "test"});
            ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_window->IsOnline(); }, kWaitMs));
            CString password("secret");
            kernel.Logon("alice", password);
            ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->IsOnline() != FALSE; }, kWaitMs));
        }
        // the balance comes after the log-on: the credit stays as its switch says
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->Account().BalanceShown(); }, kWaitMs));
        testing_gui::PumpUntil([] { return false; }, 1500); // the start pane's first paint
        EXPECT_EQ(row.credits, Shown(IDC_MAIN_CREDITS));
        EXPECT_EQ(row.freeDays, Shown(IDC_MAIN_FREEDAYS));
        EXPECT_EQ(row.buy, Shown(IDC_MAIN_BUY));
        ASSERT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));
        const std::string capture = testing_gui::CaptureWindow(m_window->m_hWnd, row.capture);
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, std::string("mainwnd/tests/references/") + row.capture + ".png", 3.0);
        EXPECT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    }
}

// The program itself, pointed at the demo service's configuration page: it
// asks the page for the user who logs on, and the page's Outlook mode 2 with
// no wait (the default is mode 1, which never asks) brings the question.
class ProgramWebConfig : public mainwnd_test::ProgramFixture
{
protected:
    testing_support::HostPeer m_page;

    void SetUp() override
    {
        m_program.DeleteValue("Contacts", "DoNotAskOutlookContactsAgain_alice");
        ASSERT_NO_FATAL_FAILURE(ProgramFixture::SetUp());
        testing_support::HostPeer::Options options;
        options.portFromStdout = true;
        ASSERT_TRUE(
            m_page.Start({"/usr/bin/python3", testing_support::SourcePath("testing/service/web_config.py"),
                          "200,lines=OUTLOOKIMPORTMODE=2|OUTLOOKIMPORTTIMEOUT=0"},
                         options))
            << m_page.Log();
    }
    void TearDown() override
    {
        ProgramFixture::TearDown();
        m_page.Stop();
        m_program.DeleteValue("Contacts", "DoNotAskOutlookContactsAgain_alice");
    }
    std::string PageRequests() { return mainwnd_test::PageRequests(m_page.Port()); }
};

TEST_F(ProgramWebConfig, TheProgramAsksWhatThePageConfigures)
{
    HWND main = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        StartLoggedOff(main, " -webconfig:http://127.0.0.1:" + std::to_string(m_page.Port())));
    HWND logon = nullptr;
    for (int attempt = 0; attempt < 3 && !logon; ++attempt) {
        testing_gui::ClickCentre(main);
        logon = testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Brivora - Logon", 5000);
    }
    ASSERT_NE(nullptr, logon);
    ASSERT_NO_FATAL_FAILURE(TypeAccount(logon, "secret"));

    // the configuration comes as the program connects: the question with it
    const std::string question = "Do you want to inform your outlook contacts about this program?";
    HWND box = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return (box = FindBox(question)) != nullptr; }, kProgramWaitMs))
        << PageRequests();
    EXPECT_NE(std::string::npos, PageRequests().find("/config.aspx?PUN=alice")) << PageRequests();
    ::SetWindowPos(box, nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(testing_gui::BringToFront(box));
    testing_gui::PumpUntil([] { return false; }, 300);
    const std::string capture = testing_gui::CaptureWindow(box, "program_outlook_question_served");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/program_outlook_question_served.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // No: nothing is kept, so the question comes again at the next configuration
    ::PostMessageA(box, WM_COMMAND, IDNO, 0);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !::IsWindow(box); }, kProgramWaitMs));
    ASSERT_EQ(main,
              testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Brivora - alice", kProgramWaitMs));
    int kept = 0;
    EXPECT_FALSE(m_program.QueryInt("Contacts", "DoNotAskOutlookContactsAgain_alice", kept));
}
