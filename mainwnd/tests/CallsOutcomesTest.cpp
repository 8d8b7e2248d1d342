// What the window shows when the service refuses or cuts a call, names a
// user nobody has, tells of a recorded voicemail or warns that the credit
// runs out: the account page with the reason, the question that offers the
// contact search, the notification SMS.
#include <gtest/gtest.h>

#include "calls/CallStates.h"
#include "controls/MessageBoxMemory.h"
#include "dialogs/account/AccountPageDlg.h"
#include "dialogs/contacts/SearchDlg.h"
#include "kernel/Kernel.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/MessagesDoubles.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <string>
#include <vector>

namespace {

constexpr UINT kCallEvent = main_ids::kCallEventMessage;

const char* const kNoCreditForDestination =
    "Sorry, you do not have enough credit to complete this call.\r\nPlease, buy credit here.";
const char* const kBalanceTooLow =
    "Sorry, you do not have enough credit to complete this call.\r\nPlease buy credit here.";
const char* const kFreeTimeLimit60 =
    "The 60 seconds time limit of this call has been reached.\r\nIf you want to enjoy FREE and UNLIMITED "
    "calls "
    "to our free destinations, please buy credit.\r\nYour credit will remain as long as you call our free "
    "destinations.\r\nDo you want to go to your account page?";
const char* const kTestCallLimit30 =
    "This was a TESTCALL with a timelimit of 30 seconds.\r\nIf you want to enjoy cheap calling to numerous "
    "destinations you have to buy some credit.\r\n\r\nDo you want to go to your account page to buy credit?";
const char* const kCreditExpires =
    "Within 1 minute your credit will expire! Buy credit now to keep enjoying our "
    "incredibly low rates!";
const char* const kUserNotFound = "The user could not be found, make sure you have typed the right "
                                  "username.\r\n\r\nDo you want to search the database for this user?";

// The messages kernel of the window, keeping the SMS it is asked to send.
class SmsKernel : public messages_test::CKernelDouble
{
public:
    std::vector<std::string> sent;
    CString CallDisplayText(int slot) override { return slot == 4 ? "Carol Smith" : ""; }
    bool StartSms(const TSmsOrder& order) override
    {
        sent.push_back(std::string(order.number) + ": " + std::string(order.text));
        return true;
    }
};

class MainCallOutcomes : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Outcomes" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    CTalvaneDlg m_window{m_profile};
    SmsKernel m_kernel;
    std::vector<std::string> m_pages;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        m_window.Messages().SetMessagesKernel(&m_kernel);
        m_window.Account().Hooks().runAccountPage = [this](const CString& text, int kind) {
            m_pages.push_back(std::to_string(kind) + " " + text.GetString());
        };
        ASSERT_TRUE(m_window.CreateMainWindow()) << m_window.CreateFailure();
        m_window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    }
    void TearDown() override
    {
        if (m_window.m_hWnd)
            m_window.DestroyWindow();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
    }
    void Send(CallNotice code, LPARAM payload) { m_window.SendMessage(kCallEvent, WPARAM(code), payload); }
    static LPARAM Text(const char* text) { return LPARAM(new CString(text)); }
};

// The service's reason for refusing or cutting a call is what the account
// page that follows shows; a credit-related end told alone shows the page's
// own text, and the warning before the credit runs out has its own.
TEST_F(MainCallOutcomes, TheAccountPageSaysWhyTheCallEnded)
{
    struct Case
    {
        CallNotice reason; // NoCreditForDestination..TestCallLimit, or Refresh: none
        const char* seconds;
        CallNotice end;
        const char* page;
    };
    const Case cases[] = {
        {CallNotice::NoCreditForDestination, nullptr, CallNotice::CreditEndNeverConnected,
         kNoCreditForDestination},
        {CallNotice::BalanceTooLow, nullptr, CallNotice::CreditEndNeverConnected, kBalanceTooLow},
        {CallNotice::FreeTimeLimit, "60", CallNotice::CreditEndWasConnected, kFreeTimeLimit60},
        {CallNotice::TestCallLimit, "30", CallNotice::CreditEndWasConnected, kTestCallLimit30},
        // a reason is told once: the next end without one has the page's own words
        {CallNotice::Refresh, nullptr, CallNotice::CreditEndWasConnected, ""},
        {CallNotice::Refresh, nullptr, CallNotice::CreditLow, kCreditExpires},
    };
    for (const Case& c : cases) {
        m_pages.clear();
        if (c.reason != CallNotice::Refresh) {
            Send(c.reason, c.seconds ? Text(c.seconds) : 0);
            EXPECT_TRUE(m_pages.empty()) << "the reason alone opens nothing: " << int(c.reason);
        }
        Send(c.end, 0);
        EXPECT_EQ(m_pages, std::vector<std::string>{std::string("0 ") + c.page}) << int(c.reason);
    }
    // the service's seconds stand in markup as written
    m_pages.clear();
    Send(CallNotice::FreeTimeLimit, Text("<b>9</b>"));
    Send(CallNotice::CreditEndWasConnected, 0);
    ASSERT_EQ(m_pages.size(), 1u);
    EXPECT_EQ(m_pages[0].rfind("0 The &lt;b&gt;9&lt;/b&gt; seconds time limit", 0), 0u) << m_pages[0];
}

// A call to a user the service does not know asks whether to search for
// the name: Yes opens the search with it, No leaves it.
TEST_F(MainCallOutcomes, AnUnknownUserOffersTheContactSearch)
{
    for (const int button : {IDNO, IDYES}) {
        std::string shown;
        testing_gui::WindowWatch watch("#32770", [&](HWND box) {
            shown = testing_gui::WindowText(::GetDlgItem(box, kIdMessageStatic));
            if (button == IDYES) {
                ::SendMessageA(box, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL),
                               0);
                ::RedrawWindow(box, nullptr, nullptr,
                               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
                const std::string capture = testing_gui::CaptureWindow(box, "user_not_found_question");
                const testing_gui::CompareResult result = testing_gui::CompareWithReference(
                    capture, "mainwnd/tests/references/user_not_found_question.png", 3.0);
                EXPECT_TRUE(result.ran) << result.message;
                EXPECT_EQ(0, result.differentPixels) << result.message;
            }
            ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        });
        Send(CallNotice::UserNotFound, Text("carolx"));
        EXPECT_TRUE(watch.Fired());
        EXPECT_EQ(shown, kUserNotFound);
        CSearchDlg* search = m_window.Contacts().SearchDialog();
        const bool open = search && search->m_hWnd && search->IsWindowVisible();
        EXPECT_EQ(open, button == IDYES);
        if (open) {
            EXPECT_EQ(search->m_searchText, "carolx");
        }
    }
}

// A voicemail left for a call is told by SMS to the numbers the voicemail
// settings name, only when they ask for it.
TEST_F(MainCallOutcomes, ARecordedVoicemailIsToldBySms)
{
    CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
    const bool wasOn = settings.GetNotifyBySms();
    const CString numbers = settings.GetNotifyNumbers();
    settings.SetNotifyNumbers("+31201234567");
    settings.SetNotifyBySms(false);
    Send(CallNotice::VoicemailRecorded, 4);
    EXPECT_TRUE(m_kernel.sent.empty());
    settings.SetNotifyBySms(true);
    Send(CallNotice::VoicemailRecorded, 4);
    EXPECT_EQ(m_kernel.sent, std::vector<std::string>{"+31201234567: Carol Smith left you a VoiceMail"});
    settings.SetNotifyBySms(wasOn);
    settings.SetNotifyNumbers(numbers);
}

} // namespace
