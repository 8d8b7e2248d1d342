// The start page on a recording main window: credit and free-days texts
// with the links' place, the count-downs, the reasons recorded, and the
// account link opened logged on through a GUID the service accepted.
#include "panes/ChildDlgStart.h"
#include "panes/HistoryPanesRes.h"
#include "panes/tests/HistoryPanesHostDouble.h"
#include "panes/tests/PaneWindow.h"
#include "skin/SkinManager.h"
#include "testing/HostPeer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace history_panes_testing;

// The host logs a page opening as "open url " and the address. That prefix is nine characters
// long, so substr(9) leaves the bare address to compare with the link's own.
const char kPlain[] = "open url https://www.brivora.example/myaccount/?username=anna";

// The host is declared first and so destroyed last: the page holds a pointer to it for as long as
// it lives.
class ChildDlgStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        start.SetHost(&host);
        ASSERT_TRUE(start.Create(IDD_HP_START, &frame.main));
        frame.Show(start, "Start");
        testing_gui::BringToFront(frame.main.m_hWnd);
    }
    std::string Text(UINT id) { return testing_gui::WindowText(start.GetDlgItem(id)->m_hWnd); }
    // The top is taken in the page's client coordinates, so the place of the frame on the screen
    // does not enter into the comparison.
    int LinkTop()
    {
        CRect r;
        start.AccountLink().GetWindowRect(&r);
        start.ScreenToClient(&r);
        return r.top;
    }
    void ClickLink()
    {
        testing_gui::Click(start.AccountLink().m_hWnd, POINT{10, 5});
        PumpTranslated(50);
    }
    // Answers as the service would, with the error in the low word and the transaction in the high
    // word. With error 0 a reply made with new goes along and becomes the page's to free, which
    // the host counts in freedReplies; with another error the pointer is null.
    LRESULT Reply(int error, uint16_t transaction, int type = 132, int result = 1)
    {
        PanesHost::TestReply* reply = nullptr;
        if (error == 0) {
            reply = new PanesHost::TestReply;
            reply->type = type;
            reply->result = result;
        }
        return start.SendMessage(CChildDlgStart::kReplyMessage, MAKEWPARAM(error, transaction),
                                 reinterpret_cast<LPARAM>(reply));
    }

    PanesHost host;
    SkinnedFrame frame;
    CChildDlgStart start;
};

TEST_F(ChildDlgStartTest, CreditTextsAndTheLinksPlace)
{
    // Measured before the first UpdateBalance, because that call may move the links.
    const int templateTop = LinkTop();
    host.account.hasBalance = true;
    // A credit is a negative amount in hundred-thousandths: -1250000 / -100000 gives the 12.50
    // expected below.
    host.account.accountValue = -1250000;
    host.account.currency = "EUR";
    start.UpdateBalance(true, nullptr);
    start.ShowContactCount(12, 5);
    EXPECT_EQ("Your account credit is: 12.50 EUR", Text(IDC_HP_START_CREDIT));
    EXPECT_EQ("You have a total of 12 contacts (5 online)", Text(IDC_HP_START_COUNT));
    EXPECT_EQ("Freedays: 0", std::string(host.freeDaysLabel.GetString()));
    EXPECT_EQ(templateTop - CChildDlgStart::kLinkShift, LinkTop()) << "no expiration line: the links move up";
    EXPECT_FALSE(start.GetDlgItem(IDC_HP_START_BUY)->IsWindowVisible());
    ::SetFocus(nullptr);
    ExpectMatchesReference(frame.main.m_hWnd, "start_pane");

    // Free days bring the expiration line in, and the links go back down to their place in the
    // template to make room for it.
    host.account.hasFreeDays = true;
    host.account.freeDaysLeft = 3;
    start.UpdateBalance(true, nullptr);
    EXPECT_EQ(templateTop, LinkTop());
    host.account.hasFreeDays = false;
    start.UpdateBalance(true, nullptr);
    EXPECT_EQ("", Text(IDC_HP_START_EXPIRATION));
    EXPECT_EQ(templateTop, LinkTop()) << "once shown, the line keeps its room";
}

// A skin whose view names its text colour is dark: the page's texts take the
// colours of its elements, and a light skin gives the system's back.
TEST_F(ChildDlgStartTest, ADarkSkinsColoursReachTheTexts)
{
    host.account.hasBalance = true;
    host.account.accountValue = -1250000;
    host.account.currency = "EUR";
    start.UpdateBalance(true, nullptr);
    start.ShowContactCount(12, 5);
    // A failed ASSERT leaves only this lambda, so the picture after it is still compared.
    auto apply = [this](bool dark) {
        const std::string archive =
            testing_support::WindowsPath(std::string(BRIVORA_SKINS_DIR) + "/nightfall.zip");
        ASSERT_TRUE(dark ? frame.main.LoadSkinFromZip(archive.c_str())
                         : frame.main.LoadSkinFromResource(kBuiltinSkinResource));
        frame.main.CreateSkinControls();
        start.LoadSkinImages(CSkinManager::GetInstance());
        start.ShowWindow(SW_SHOW);
        ::SetFocus(nullptr);
    };
    apply(true);
    ExpectMatchesReference(frame.main.m_hWnd, "start_pane_nightfall");
    // The light skin comes after the dark one and is held against the picture of a page that was
    // never dark, so a colour left behind would show.
    apply(false);
    ExpectMatchesReference(frame.main.m_hWnd, "start_pane");
}

TEST_F(ChildDlgStartTest, FreeDaysAndFreeTimeCountDown)
{
    host.account.hasFreeDays = true;
    host.account.freeDaysLeft = 1;
    // One hour before midnight is 3600 seconds, but the count runs to 23:59:59: 3599 seconds, or
    // 3599000 ms, which the trace shows as 00:59:59.
    const TServerTime lateEvening{2026, 3, 14, 23, 0, 0};
    start.UpdateBalance(true, &lateEvening);
    EXPECT_EQ(3599000u, start.MidnightTimerMs());
    EXPECT_EQ("This is your last freeday. Tomorrow, normal rates will be applied.",
              Text(IDC_HP_START_EXPIRATION));
    EXPECT_EQ("Midnight is in 0 days 00:59:59", host.traces.back());
    // The timer message is sent by hand, so nobody waits for midnight. It takes the last day off,
    // 1 to 0, and sets the next timer a full day ahead: 24 * 3600 * 1000 = 86400000 ms.
    start.SendMessage(WM_TIMER, CChildDlgStart::kMidnightTimer);
    EXPECT_EQ(0, host.account.freeDaysLeft);
    EXPECT_EQ("Your freedays have expired; normal rates will be applied.", Text(IDC_HP_START_EXPIRATION));
    EXPECT_EQ(86400000u, start.MidnightTimerMs());

    // A fresh account drops the free days and leaves the unlimited time as the one thing to show.
    host.account = TAccountState{};
    host.account.hasUnlimitedTime = true;
    host.account.unlimitedSeconds = 45;
    start.UpdateBalance(true, nullptr);
    EXPECT_EQ("You have less than one minute left for UNLIMITED FREE calls", Text(IDC_HP_START_CREDIT));
    // Each tick takes off 30 seconds: 45 becomes 15, and the next tick stops at 0 instead of going
    // to -15.
    start.SendMessage(WM_TIMER, CChildDlgStart::kVoucherTimer);
    EXPECT_EQ(15, host.account.unlimitedSeconds);
    start.SendMessage(WM_TIMER, CChildDlgStart::kVoucherTimer);
    EXPECT_EQ(0, host.account.unlimitedSeconds) << "never below nothing";
    EXPECT_EQ("No credit information available", Text(IDC_HP_START_CREDIT));
}

TEST_F(ChildDlgStartTest, AClickWhileLoggedOffOpensThePlainPage)
{
    host.loggedOn = false;
    start.ShowAccountPage("anna", "", 0);
    ClickLink();
    EXPECT_EQ((std::vector<std::string>{"open url https://www.brivora.example/myaccount"}), host.log);
}

// The page opens logged on only with a GUID the service accepted; without an
// answer it opens plain.
TEST_F(ChildDlgStartTest, TheAccountLinkRegistersAGuidFirst)
{
    start.ShowAccountPage("anna", "", 0);
    ClickLink();
    // Comparing the whole log shows that the click has only asked for the GUID and has not opened
    // a page yet.
    ASSERT_EQ((std::vector<std::string>{"guid 32768 {GUID-1}"}), host.log);
    EXPECT_TRUE(start.IsRequestPending());
    const uint16_t pending = host.lastTransaction;
    // An answer with another transaction number is freed like any other but leaves the request
    // waiting.
    Reply(0, pending - 1);
    EXPECT_EQ(1, host.freedReplies);
    EXPECT_TRUE(start.IsRequestPending()) << "another transaction's answer";
    Reply(0, pending);
    EXPECT_TRUE(host.Logged("cancel " + std::to_string(pending)));
    // Either GUID number will do, so the test does not fix how many GUIDs were made by then. The
    // braces appear escaped, as %7B and %7D.
    EXPECT_TRUE(host.Logged("open url https://secure.brivora.example/myaccount/autologon.php?username=anna&"
                            "guid=%7BGUID-2%7D&actionid=0") ||
                host.Logged("open url https://secure.brivora.example/myaccount/autologon.php?username=anna&"
                            "guid=%7BGUID-1%7D&actionid=0"));

    // no answer at all: the plain page, nothing opened by itself
    host.log.clear();
    // This message starts a request without a click, so when the reply timer runs out there is no
    // page to open: the link turns plain and the log keeps its single entry.
    start.SendMessage(CChildDlgStart::kPrepareMessage);
    ASSERT_EQ(1u, host.log.size());
    start.SendMessage(WM_TIMER, CChildDlgStart::kReplyTimer);
    EXPECT_FALSE(start.IsRequestPending());
    EXPECT_EQ(std::string(kPlain).substr(9), std::string(start.AccountLink().GetUrl().GetString()));
    EXPECT_EQ(1u, host.log.size());

    // a failed request never leaves the unaccepted GUID in the link
    host.log.clear();
    ClickLink();
    // Error 1 comes with a null reply, so the page has to go by the error alone.
    Reply(1, host.lastTransaction);
    EXPECT_EQ(std::string(kPlain).substr(9), std::string(start.AccountLink().GetUrl().GetString()));
    EXPECT_FALSE(host.Logged(std::string(kPlain)));
}

TEST_F(ChildDlgStartTest, ReasonsAreRecordedOnceOrEveryTime)
{
    start.ShowAccountPage("anna", "", 1);
    start.ShowAccountPage("anna", "", 1);
    start.ShowAccountPage("anna", "", 4);
    start.ShowAccountPage("anna", "", 4);
    // Reason 13 leaves no entry: the two names above are the whole record.
    start.ShowAccountPage("anna", "", 13);
    EXPECT_EQ(1, host.autoLogon["LowBalance"]);
    EXPECT_EQ(2, host.autoLogon["BalanceTooLowCall"]);
    EXPECT_EQ(2u, host.autoLogon.size());
}

} // namespace
