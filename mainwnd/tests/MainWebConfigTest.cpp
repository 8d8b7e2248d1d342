// The service's configuration reaches the window through the kernel: the
// page's double serves values other than the defaults, the kernel fetches them
// as it connects, and the window follows them (the offers' menu items, the
// low-balance notice, display pictures, the echo test's caller id, the
// polling of online contacts, which the service then receives).
#include "mainwnd/tests/KernelWindowFixture.h"

#include "mainwnd/MainWindowRes.h"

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
        return {"200,lines=MSNIMPORTMODEV2=0|SKYPEIMPORTMODE=1|SKYPEIMPORTTIMEOUT=0|OUTLOOKIMPORTMODE=0|"
                "OUTLOOKIMPORTTIMEOUT=0|LOWBALANCEMESSAGECENTS=2000|DISPLAYPICTURES=NO|ALLOWCUSTOMCALLERID=NO|"
                "SHOWONLINECONTACTS=YES|SHOWONLINECONTACTSINTERVAL=60000"};
    }
    void PrepareWindow(CTalvaneDlg& window) override
    {
        window.SystemHooks().showAccountPage = [this](const CString& user, const CString& text) {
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
    EXPECT_FALSE(m_window->PictureHooks().picturesEnabled());
    EXPECT_FALSE(m_window->EchoCallHooks().allowCustomCallerId());

    // online contacts: the timer runs with the served minute; each tick asks the service
    EXPECT_TRUE(::KillTimer(m_window->m_hWnd, CTalvaneDlg::kTimerOnlineContacts)) << "timer 40 was armed";
    EXPECT_TRUE(::KillTimer(m_window->m_hWnd, CTalvaneDlg::kTimerWebConfigRefresh)) << "timer 28 was armed";
    const int before = Events("RECV type=133 ");
    m_window->SendMessage(WM_TIMER, CTalvaneDlg::kTimerOnlineContacts);
    EXPECT_TRUE(WaitForEvents("RECV type=133 ", before + 1));

    // the refresh asks the page again; logged off, the polling stops itself
    m_window->SendMessage(WM_TIMER, CTalvaneDlg::kTimerWebConfigRefresh);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_config.GetFetchesEnded() >= 2; }, kWaitMs));
    CKernel::GetInstance().Logoff(CKernel::TReason{0, "test"});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !CKernel::GetInstance().IsLoggedOn(); }, kWaitMs));
    testing_gui::PumpPending();
    EXPECT_FALSE(::KillTimer(m_window->m_hWnd, CTalvaneDlg::kTimerOnlineContacts)) << "killed at the log-off";
    const int loggedOff = Events("RECV type=133 ");
    m_window->SendMessage(WM_TIMER, CTalvaneDlg::kTimerOnlineContacts);
    testing_gui::PumpUntil([] { return false; }, 500);
    EXPECT_EQ(loggedOff, Events("RECV type=133 "));
}
