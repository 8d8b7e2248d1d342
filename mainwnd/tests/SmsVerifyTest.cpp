// The SMS pane's caller ID verified on the way: an unverified caller ID asks
// first, Yes runs the verification wizard on the window's kernel against the
// service double, a cancelled wizard sends nothing when the user cancels
// again, and a finished one sends the SMS from the verified number, kept as
// the caller ID for the next one.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "dialogs/account/AccountIds.h"
#include "dialogs/account/VerifyWizard.h"
#include "kernel/UserSettings.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ChildDlgSms.h"
#include "panes/HistoryPanesRes.h"

#include <commctrl.h>
#include <prsht.h>

#include <memory>
#include <string>

namespace {

constexpr const char* kOwnMobile = "+447700900123";

// Every text a message box shows, joined.
std::string BoxText(HWND box)
{
    std::string all;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            *reinterpret_cast<std::string*>(data) += testing_gui::WindowText(child) + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

class SmsVerify : public mainwnd_test::KernelWindowFixture
{
protected:
    // The next new dialog of the thread answered: its texts kept, then act.
    void Then(std::function<void(HWND)> act)
    {
        m_watches.push_back(std::make_unique<testing_gui::WindowWatch>("#32770", [this, act](HWND h) {
            m_seen.push_back(BoxText(h));
            act(h);
        }));
    }
    void Answer(HWND box, int button) { ::PostMessageA(box, WM_COMMAND, button, 0); }
    // The wizard's first page captured, then the SMS code typed and the
    // verdict read; finished when verified, cancelled otherwise.
    void DriveWizard(HWND h, const char* typed, bool finish)
    {
        auto* sheet = static_cast<CVerifySheet*>(CWnd::FromHandlePermanent(h));
        ASSERT_NE(nullptr, sheet);
        if (m_capture.empty()) {
            testing_gui::ParkPointer();
            testing_gui::PumpPending();
            m_capture = testing_gui::CaptureWindow(h, "sms_verify_wizard");
        }
        ::SendMessageA(h, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
        HWND page = sheet->GetPage(1)->m_hWnd;
        HWND field = ::GetDlgItem(page, IDC_VERIFY_CODE);
        const bool open = testing_gui::PumpUntil([&] { return ::IsWindowEnabled(field) != FALSE; }, kWaitMs);
        EXPECT_TRUE(open) << testing_gui::WindowText(::GetDlgItem(page, IDC_VERIFY_MAIN));
        if (open) {
            ::SetWindowTextA(field, typed);
            testing_gui::PumpPending();
            ::SendMessageA(h, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
            testing_gui::PumpUntil([&] { return sheet->GetActiveIndex() == 2; }, kWaitMs);
            HWND result = ::GetDlgItem(sheet->GetPage(2)->m_hWnd, IDC_VERIFY_RESULT);
            testing_gui::PumpUntil([&] { return testing_gui::WindowText(result).rfind("Verifying", 0) != 0; },
                                   kWaitMs);
            m_verdict = testing_gui::WindowText(result);
        }
        ::PostMessageA(h, PSM_PRESSBUTTON, finish && open ? PSBTN_FINISH : PSBTN_CANCEL, 0);
    }
    // Yes to the question about the caller ID, the wizard driven with the
    // code, and the question after it answered with the button.
    void AnswerYesThenWizard(const char* typed, bool finish, int lastButton)
    {
        m_watches.clear();
        m_seen.clear();
        Then([this, typed, finish, lastButton](HWND yesNo) {
            Then([this, typed, finish, lastButton](HWND wizard) {
                Then([this, lastButton](HWND last) { Answer(last, lastButton); });
                DriveWizard(wizard, typed, finish);
            });
            Answer(yesNo, IDYES);
        });
    }
    // The pane filled, the message typed as a user types it (the message box
    // tells its change only then), and its Send button clicked.
    void TypeAndSend(HWND pane, const char* text)
    {
        ::SetWindowTextA(::GetDlgItem(pane, IDC_HP_SMS_RECIPIENTS), "+3581234567");
        ::SetWindowTextA(::GetDlgItem(pane, IDC_HP_SMS_CALLERID), kOwnMobile);
        ASSERT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));
        HWND message = ::GetDlgItem(pane, IDC_HP_SMS_TEXT);
        ::SetFocus(message);
        ::SendMessageA(message, EM_SETSEL, 0, -1);
        testing_gui::TypeText(text);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return testing_gui::WindowText(message) == text; }))
            << testing_gui::WindowText(message);
        HWND send = ::GetDlgItem(pane, IDC_HP_SMS_SEND);
        ASSERT_TRUE(::IsWindowEnabled(send));
        testing_gui::ClickCentre(send);
    }

    std::vector<std::unique_ptr<testing_gui::WindowWatch>> m_watches;
    std::vector<std::string> m_seen;
    std::string m_capture, m_verdict;
};

} // namespace

TEST_F(SmsVerify, YesRunsTheWizardAndTheVerifiedNumberSends)
{
    m_window->SelectViewTab(IDC_MAIN_SHOW_SMS);
    testing_gui::PumpPending();
    ASSERT_TRUE(m_window->SmsPane() && m_window->SmsPane()->m_hWnd);
    HWND pane = m_window->SmsPane()->m_hWnd;
    m_server.Command(R"({"cmd": "verify", "order": "accepted_first", "sms_code": "K7Q2"})");

    // Yes, then the wizard cancelled, then Cancel on the question that
    // follows: nothing goes out
    AnswerYesThenWizard("QQQQ", false, IDCANCEL);
    TypeAndSend(pane, "Not this one");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_seen.size() >= 3; }, kWaitMs)) << m_seen.size();
    EXPECT_NE(std::string::npos, m_seen[0].find("is not yet verified")) << m_seen[0];
    EXPECT_EQ(0u, m_verdict.rfind("The code you entered is incorrect.", 0)) << m_verdict;
    EXPECT_NE(std::string::npos, m_seen[2].find("You cancelled the verification wizard")) << m_seen[2];
    testing_gui::PumpUntil([] { return false; }, 500); // a send would have reached the double by now
    EXPECT_EQ(0, Events("SMS guid=")) << "the user cancelled: no SMS";
    EXPECT_EQ("Not this one", testing_gui::WindowText(::GetDlgItem(pane, IDC_HP_SMS_TEXT)));

    // Yes, the right code, Finish, and OK to send now
    m_server.Command(R"({"cmd": "verify", "order": "accepted_first", "sms_code": "K7Q2"})");
    AnswerYesThenWizard("K7Q2", true, IDOK);
    TypeAndSend(pane, "Verified hello");
    ASSERT_TRUE(WaitForEvents("SMS guid=")) << m_seen.size();
    EXPECT_EQ(0u, m_verdict.rfind("Phone number +447700900123 was successfully verified.", 0)) << m_verdict;
    ASSERT_EQ(3u, m_seen.size());
    EXPECT_NE(std::string::npos, m_seen[2].find("Send SMS now?")) << m_seen[2];
    EXPECT_EQ(1, Events("to=+3581234567 text=Verified hello"));
    EXPECT_EQ(1, Events("verified=yes")) << "sent from the number just verified";
    CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
    EXPECT_EQ(kOwnMobile, std::string(settings.GetCallerIdForSMS()));
    EXPECT_EQ(kOwnMobile, std::string(settings.GetCallerIdForCalls()));
    EXPECT_TRUE(m_window->PaneHosts()->Own().HasVerifiedNumber(kOwnMobile)) << "the next SMS asks nothing";

    ASSERT_FALSE(m_capture.empty());
    const testing_gui::CompareResult same =
        testing_gui::CompareWithReference(m_capture, "mainwnd/tests/references/sms_verify_wizard.png", 3.0);
    EXPECT_TRUE(same.ran && same.sameSize && same.differentPixels == 0) << same.message;
}
