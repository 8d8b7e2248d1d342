/*
 * Plays the three-step verification wizard on screen against a fake service, with no network. Run
 * builds a sheet with fresh pages, starts it modally and calls the test's script once the window
 * shows; the script presses buttons, reads texts and pictures, and answers as the service would.
 * Each request is recorded in m_services with the window and transaction it came from, and Reply
 * and TimeOut send the answer back to that window. Timers are mostly fired by hand, so ringing and
 * blinking can be followed step by step.
 */
#include "dialogs/account/VerifyWizard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/account/AccountIds.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "kernel/ContactRecord.h"
#include "kernel/WindowMsgDelivery.h"
#include "kernel/tests/NotifyWindow.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

using namespace account_test;
using namespace verify_rules;

namespace {

// The kernel and web configuration as the wizard sees them: requests are
// recorded and the test answers them.
class FakeVerifyServices : public IVerifyServices, public IVerifyCodeOwner
{
public:
    // One recorded request. Only the elements present in the message are copied, so an empty
    // string or a kind of 0 means that the page did not send that element.
    struct Sent
    {
        HWND window = nullptr;
        uint16_t transaction = 0;
        int32_t type = 0, timeoutMs = 0, keepOpen = 0;
        int kind = 0;
        std::string number, guid, code;
    };
    bool SendRequest(HWND window, UINT, uint16_t* transaction, CVoipSignalingMessageV2& request,
                     int32_t timeoutMs, int32_t keepOpen) override
    {
        // Leaves the transaction untouched and records nothing, so an empty request list shows
        // that the page gave up without a request.
        if (!loggedOn)
            return false;
        // The number is raised before it is used: a fresh object starts at 300 and gives 301 to
        // the first request. next then still holds that number and is handed to the page below.
        Sent sent{window, ++next, request.m_Header.messageType, timeoutMs, keepOpen, 0, {}, {}, {}};
        if (request.IsPresent(EIe::PhoneNrInfoV1)) {
            sent.kind = request.m_PhoneNrInfoV1.kinds[0];
            sent.number = std::string(request.m_PhoneNrInfoV1.numbers[0]);
        }
        if (request.IsPresent(EIe::GuidV1))
            sent.guid = std::string(request.m_GuidV1);
        if (request.IsPresent(EIe::VerificationCodeV1))
            sent.code = std::string(request.m_VerificationCodeV1);
        *transaction = next;
        requests.push_back(sent);
        return true;
    }
    bool CancelRequest(uint16_t transaction) override
    {
        // Kept in order and without checking that the number was ever given out. The tests compare
        // this list with the recorded requests to see which were ended.
        cancelled.push_back(transaction);
        return true;
    }
    void BuildProfileMessage(CContactRecord& profile, CVoipSignalingMessageV2& message) override
    {
        message.m_Header.messageType = kProfileRequest;
        CContactRecord::ToMessage(profile, &message);
        message.SetPresent(EIe::UserInfoV2);
    }
    bool SendToService(CVoipSignalingMessageV2& message) override
    {
        // Keeps only the text of the window element, in which step 1 puts the GUID it later
        // recognises its message by. A message without the element is recorded as an empty string,
        // so the count stays right.
        profileMessages.push_back(
            message.IsPresent(EIe::WindowMsgV1) ? std::string(message.m_WindowMsgV1.text) : "");
        return loggedOn;
    }
    void AddMachineElements(CVoipSignalingMessageV2&) override {}
    // The wait for the SMS, in milliseconds. A test that needs it to run out lowers timeoutMs
    // before the run.
    int GetVerificationTimeoutMs() override { return timeoutMs; }
    CString GetUserName() override { return "alice"; }
    CString ComputeVerificationCode(const char* user, const char* number, int digits) override
    {
        // All three inputs are joined into one string, such as "alice/+31 20 555 0199/4", so that
        // a single comparison covers user, number and length.
        codeInputs.push_back(std::string(user) + "/" + number + "/" + std::to_string(digits));
        return "4321";
    }

    bool loggedOn = true;
    int timeoutMs = 60000;
    uint16_t next = 300;
    std::vector<Sent> requests;
    std::vector<uint16_t> cancelled;
    std::vector<std::string> profileMessages, codeInputs;
};

// An answer with a result element, by default without cause or code. withCause is separate from
// cause because a missing cause and a cause of 0 are different answers.
CVoipSignalingMessageV2* Answer(int32_t type, int32_t result, int32_t cause = 0, bool withCause = false,
                                const char* code = nullptr)
{
    CVoipSignalingMessageV2* answer = MakeAnswer(true, result);
    answer->m_Header.messageType = type;
    if (withCause) {
        answer->m_EndCauseV1.cause = cause;
        answer->SetPresent(EIe::EndCauseV1);
    }
    if (code != nullptr) {
        answer->m_VerificationCodeV1 = code;
        answer->SetPresent(EIe::VerificationCodeV1);
    }
    return answer;
}

std::string Text(HWND page, int id)
{
    return testing_gui::WindowText(::GetDlgItem(page, id));
}

bool Enabled(HWND sheet, int button)
{
    testing_gui::PumpPending(); // the sheet's buttons change by posted message
    HWND b = ::GetDlgItem(sheet, button);
    // A missing or hidden button counts as not enabled, so a check for false also holds where the
    // sheet does not show the button at all.
    return b != nullptr && ::IsWindowVisible(b) && ::IsWindowEnabled(b);
}

} // namespace

// Holds the sheet and pages of the latest run. They outlive DoModal, so a test can still read
// Data() after the window is gone.
class VerifyWizardTest : public ::testing::Test
{
protected:
    void TearDown() override { CWnd::DeleteTempMaps(); }

    // Runs the wizard with the data; the script runs once the sheet shows.
    INT_PTR Run(int mode, const char* number, int kind, const std::function<void(HWND)>& script,
                IVerifyCodeOwner* owner = nullptr)
    {
        m_sheet = std::make_unique<CVerifySheet>(&m_services, &m_shell, nullptr);
        m_pages = std::make_unique<Pages>();
        CString code;
        // A run that begins in call mode gets its code from outside. A run that only turns to a
        // call later has the code computed by its owner instead.
        if (mode == kCallWithCode)
            code = "4321";
        m_sheet->SetWizardData(mode, owner, &m_profile, number, kind, m_sendProfileFirst, code);
        m_sheet->AddPage(&m_pages->one);
        // The order of adding fixes the indexes used by At: 0 asks for the number, 1 waits for or
        // takes the code, 2 shows the result.
        m_sheet->AddPage(&m_pages->two);
        m_sheet->AddPage(&m_pages->three);
        // Must be set up before DoModal, which blocks until the wizard closes; the script runs
        // from inside that loop.
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            m_h = h;
            script(h);
            // Closes a wizard the script left open, also when a failed ASSERT left the script
            // early. DoModal would otherwise not return.
            if (::IsWindow(h))
                ::PostMessageA(h, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        });
        return m_sheet->DoModal();
    }
    bool At(int page)
    {
        // Pumps messages until the page is active, since a page change can hang on posted
        // messages. Gives false when the time runs out.
        return testing_gui::PumpUntil([&] { return m_sheet->GetActiveIndex() == page; });
    }
    void Press(int button) { ::SendMessageA(m_h, PSM_PRESSBUTTON, button, 0); }
    // Needs at least one request. The reference points into a vector, so it is no longer valid
    // once another request is recorded; copy it if it must last longer.
    const FakeVerifyServices::Sent& Last() { return m_services.requests.back(); }
    // The service's answer to the last request, on the page that sent it.
    void Reply(CVoipSignalingMessageV2* answer, uint16_t transaction = 0)
    {
        // Transaction 0 stands for the last request's own. The low word 0 marks an answer and the
        // high word carries the transaction. Everything is read from the reference before the
        // message is sent, because handling it may record a further request and move the vector's
        // contents.
        const auto& sent = Last();
        ::SendMessageA(sent.window, CVerifyPage::kAnswer,
                       MAKEWPARAM(0, transaction ? transaction : sent.transaction),
                       reinterpret_cast<LPARAM>(answer));
    }
    // Low word 1 and no message is how a request's time-out reaches the page.
    void TimeOut()
    {
        ::SendMessageA(Last().window, CVerifyPage::kAnswer, MAKEWPARAM(1, Last().transaction), 0);
    }
    // Brings the window into a repeatable state before the picture: a fixed place, no focus frame
    // or underlined letters, which depend on whether keyboard or mouse was used last, and a full
    // redraw.
    void Capture(const char* name)
    {
        ::SetWindowPos(m_h, nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::SendMessageA(m_h, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
        ::RedrawWindow(m_h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
        const std::string capture = testing_gui::CaptureWindow(m_h, name);
        const auto result = testing_gui::CompareWithReference(
            capture, std::string("dialogs/account/tests/references/") + name + ".png", 10.0);
        // Checked apart from the pixel count, which says nothing if the comparison could not be
        // made.
        EXPECT_TRUE(result.ran) << result.message;
        EXPECT_LE(result.differentPixels, 60) << result.message;
    }
    // Through the SMS path to the code field: profile, then 129 and 28.
    void ReachCodeField(bool deliveredFirst)
    {
        ASSERT_TRUE(At(1));
        ASSERT_EQ(kProfileRequest, Last().type);
        // The profile's answer makes the page ask for the SMS, so from here Last() is a different
        // request from the one just checked.
        Reply(Answer(kProfileAnswer, 1));
        ASSERT_EQ(kSmsCodeRequest, Last().type);
        Reply(Answer(deliveredFirst ? kSmsDelivered : kSmsAccepted, 1));
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(m_pages->two.m_hWnd, IDC_VERIFY_CODE)))
            << "one of two is not enough";
        Reply(Answer(deliveredFirst ? kSmsAccepted : kSmsDelivered, 1));
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(m_pages->two.m_hWnd, IDC_VERIFY_CODE)));
    }

    FakeVerifyServices m_services;
    FakeShell m_shell;
    CContactRecord m_profile;
    // Read when Run hands the data to the sheet, so it must be set before.
    bool m_sendProfileFirst = false;
    std::unique_ptr<CVerifySheet> m_sheet;
    // fresh pages for every run, as the wizard's caller makes them
    struct Pages
    {
        // Declared in the wizard's order; Run adds them to the sheet one by one.
        CVerifyWizard1 one;
        CVerifyWizard2 two;
        CVerifyWizard3 three;
    };
    std::unique_ptr<Pages> m_pages;
    HWND m_h = nullptr;
};

TEST_F(VerifyWizardTest, AnSmsCodeVerifiesTheNumberWhicheverOfTheTwoMessagesComesFirst)
{
    for (const bool deliveredFirst : {false, true}) {
        SCOPED_TRACE(deliveredFirst ? "delivered first" : "accepted first");
        // Also sets the transaction counter back and empties the lists, so requests[0] is this
        // run's first request.
        m_services = FakeVerifyServices();
        m_profile = CContactRecord();
        // The number stands in row 1, not 0, so that a mark always put on the first row would be
        // noticed at the end.
        m_profile.m_numbers[1] = "+31612345678";
        const INT_PTR result = Run(kSendSms, "+31612345678", kKindMobile, [&](HWND h) {
            EXPECT_NE(std::string::npos,
                      Text(m_pages->one.m_hWnd, IDC_VERIFY_MAIN).find("phone number +31612345678"));
            EXPECT_EQ(IDR_VERIFY_MOBILE, m_pages->one.ScenePicture());
            // The two orders look the same on screen, so one of the runs is enough for the
            // pictures.
            if (!deliveredFirst)
                Capture("verify_step1_sms");
            Press(PSBTN_NEXT);
            ReachCodeField(deliveredFirst);
            const auto& sms = Last();
            EXPECT_EQ(kKindMobile, sms.kind);
            EXPECT_EQ("+31612345678", sms.number);
            EXPECT_EQ(30000, sms.timeoutMs);
            EXPECT_EQ(2, sms.keepOpen);
            // With a fresh counter this is the list {301}: the profile's request is cancelled,
            // while the SMS request, 302, stays open for its second message.
            EXPECT_EQ(std::vector<uint16_t>{m_services.requests[0].transaction}, m_services.cancelled)
                << "the profile's request ends when the SMS is asked";
            ::SetDlgItemTextA(m_pages->two.m_hWnd, IDC_VERIFY_CODE, "K7Q2");
            // Next opens through the text typed into the field, not through the SMS messages
            // alone.
            EXPECT_TRUE(Enabled(h, ID_WIZNEXT));
            Press(PSBTN_NEXT);
            ASSERT_TRUE(At(2));
            EXPECT_EQ(kSmsCodeRequest, Last().type);
            EXPECT_EQ("K7Q2", Last().guid);
            EXPECT_EQ(-1, Last().keepOpen);
            EXPECT_NE(std::string::npos,
                      Text(m_pages->three.m_hWnd, IDC_VERIFY_RESULT).find("Verifying phone number"));
            // The answer to the code check has the same type as the SMS acceptance. The page on
            // which it arrives decides what it means.
            Reply(Answer(kSmsAccepted, 1));
            EXPECT_EQ("Phone number +31612345678 was successfully verified. It can now be used as Caller ID.",
                      Text(m_pages->three.m_hWnd, IDC_VERIFY_RESULT));
            EXPECT_EQ(IDR_VERIFY_MOBILE_VERIFIED, m_pages->three.ScenePicture());
            if (!deliveredFirst)
                Capture("verify_step3_success");
            Press(PSBTN_FINISH);
        });
        EXPECT_EQ(ID_WIZFINISH, result);
        EXPECT_TRUE(m_sheet->Data().success);
        // The mark goes to the row holding the number, and the other row stays as it was.
        EXPECT_TRUE(m_profile.m_verified[1]);
        EXPECT_FALSE(m_profile.m_verified[0]);
    }
}

TEST_F(VerifyWizardTest, SmsFailuresShowTheirTextAndOnlyCancelWhereTheyAskToClose)
{
    struct Row
    {
        int32_t type, result, cause;
        bool withCause;
        const char* start;
        // Whether Back remains. The two rows with false ask the user to close the wizard, so only
        // Cancel is left there.
        bool back;
    } rows[] = {
        {kSmsAccepted, 4, 5, true, "BALANCE LOW.", true},
        {kSmsDelivered, 4, 77, true,
         "Verification could not be performed, please try again later. (result:4 - cause:77)", true},
        {kProfileAnswer, 48, 0, false, "INVALID NUMBER. Our system detected that you did not enter", false},
        {kSmsAccepted, 4, 9, true, "INVALID NUMBER. Our system detected that you entered", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        m_services = FakeVerifyServices();
        Run(kSendSms, "+447700900123", kKindMobile, [&](HWND h) {
            Press(PSBTN_NEXT);
            ASSERT_TRUE(At(1));
            // The SMS rows need the profile accepted first; otherwise the profile request would
            // still be the last one and the failure would arrive on the wrong transaction.
            if (row.type != kProfileAnswer)
                Reply(Answer(kProfileAnswer, 1));
            // an answer of another transaction changes nothing
            const std::string before = Text(m_pages->two.m_hWnd, IDC_VERIFY_MAIN);
            // No request with this number exists. A page that ignored the transaction would
            // already show the failure here.
            Reply(Answer(row.type, row.result, row.cause, row.withCause), Last().transaction + 7);
            EXPECT_EQ(before, Text(m_pages->two.m_hWnd, IDC_VERIFY_MAIN));
            Reply(Answer(row.type, row.result, row.cause, row.withCause));
            EXPECT_EQ(0u, Text(m_pages->two.m_hWnd, IDC_VERIFY_MAIN).rfind(row.start, 0))
                << Text(m_pages->two.m_hWnd, IDC_VERIFY_MAIN);
            EXPECT_EQ(IDR_VERIFY_MOBILE_WARNING, m_pages->two.ScenePicture());
            EXPECT_FALSE(m_pages->two.IsBusy());
            EXPECT_EQ(row.back, Enabled(h, ID_WIZBACK));
            EXPECT_FALSE(Enabled(h, ID_WIZNEXT));
            // A failed request is also ended at the kernel, and it is the last one cancelled.
            EXPECT_EQ(Last().transaction, m_services.cancelled.back());
        });
    }
}

TEST_F(VerifyWizardTest, ACallVerifiesOnlyWithTheServicesAnswerCarryingTheShownCode)
{
    struct Row
    {
        const char* title;
        int32_t result, cause;
        bool withCause;
        const char* code;
        // The page the wizard is on after the answer: 2 only when the service returns the code
        // shown, 1 in the other cases.
        int page;
        const char* text; // the main text afterwards, "" unchanged
    } rows[] = {
        {"same code", 1, 0, false, "4321", 2, ""},
        {"another code", 1, 0, false, "9999", 1, ""},
        {"busy", 4, -3, true, nullptr, 1,
         "Verification failed, phone number (+31201234567), was busy. Errorcode (-3)."},
        {"server", 4, 0, false, nullptr, 1,
         "Sorry, there was an error on the server, please try again later."},
        {"retries", 58, 0, false, nullptr, 1, "ERROR HAS OCCURRED Maximum number of retry attempts reached."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        m_services = FakeVerifyServices();
        Run(kCallWithCode, "+31201234567", kKindHome, [&](HWND h) {
            Press(PSBTN_NEXT);
            ASSERT_TRUE(At(1));
            // A copy, as it is compared with the cancelled list after the answer has been handled.
            const auto sent = Last();
            EXPECT_EQ(kCallRequest, sent.type);
            EXPECT_EQ("4321", sent.code);
            EXPECT_EQ(kKindHome, sent.kind);
            EXPECT_EQ(120000, sent.timeoutMs);
            EXPECT_EQ("4321", Text(m_pages->two.m_hWnd, IDC_VERIFY_CODE));
            EXPECT_FALSE(Enabled(h, ID_WIZNEXT)) << "no way on before the service confirms";
            // Only the row that goes on to page 2 takes the picture, before the answer changes the
            // page.
            if (row.page == 2 && std::string(row.title) == "same code")
                Capture("verify_step2_call");
            Reply(Answer(kCallAnswer, row.result, row.cause, row.withCause, row.code));
            ASSERT_TRUE(At(row.page));
            // Whatever the answer says, the call request is ended exactly once.
            EXPECT_EQ(std::vector<uint16_t>{sent.transaction}, m_services.cancelled);
            if (row.page == 2) {
                EXPECT_EQ(
                    "Phone number +31201234567 was successfully verified. It can now be used as Caller ID.",
                    Text(m_pages->three.m_hWnd, IDC_VERIFY_RESULT));
                EXPECT_TRUE(m_sheet->Data().success);
            } else {
                EXPECT_FALSE(Enabled(h, ID_WIZNEXT));
                EXPECT_FALSE(m_sheet->Data().success);
                // "another code" has no text to compare: the wizard stays where it is, and its
                // failure shows in the closed Next button and in success being false.
                if (*row.text) {
                    EXPECT_EQ(row.text, Text(m_pages->two.m_hWnd, IDC_VERIFY_MAIN));
                }
            }
        });
    }
}

TEST_F(VerifyWizardTest, WithoutACallerIdTheTypedNumberIsPreparedCheckedAndAddedToTheProfile)
{
    // Row 0 is taken, so the number typed below has to land in row 1 and leave this one alone.
    m_profile.m_numbers[0] = "+4930111";
    m_profile.m_numberKinds[0] = 2;
    Run(
        kNoCallerId, "", 0,
        [&](HWND h) {
            EXPECT_FALSE(Enabled(h, ID_WIZNEXT)) << "an empty number enables nothing";
            EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(m_pages->one.m_hWnd, IDC_VERIFY_KIND)));
            Capture("verify_step1_no_caller_id");
            ::SetDlgItemTextA(m_pages->one.m_hWnd, IDC_VERIFY_NUMBER, "7");
            EXPECT_TRUE(Enabled(h, ID_WIZNEXT));
            Press(PSBTN_NEXT);
            testing_gui::PumpPending();
            EXPECT_EQ(0, m_sheet->GetActiveIndex()) << "a number that is no phone number stays";
            // The error text begins with this sentence; the refused number has produced neither a
            // page change nor a profile message.
            EXPECT_EQ(0u, std::string(m_pages->one.GetError())
                              .rfind("The phone number is not in the correct format.", 0));
            EXPECT_TRUE(m_services.profileMessages.empty());

            ::SetDlgItemTextA(m_pages->one.m_hWnd, IDC_VERIFY_NUMBER, "0031 20 555 0199");
            ::SendDlgItemMessageA(m_pages->one.m_hWnd, IDC_VERIFY_KIND, CB_SETCURSEL, 0, 0); // home
            // Setting a list's selection by message sends no change notice to the page, so home
            // counts here only if the list is read when the step is left.
            Press(PSBTN_NEXT);
            ASSERT_TRUE(At(1));
            EXPECT_EQ(kCallRequest, Last().type);
            // "0031 20 555 0199" lost its zeros and gained the plus sign; the spaces stay as
            // typed, in the request and in the profile.
            EXPECT_EQ("+31 20 555 0199", Last().number);
            EXPECT_EQ(kKindHome, Last().kind);
            EXPECT_EQ("4321", Last().code);
        },
        &m_services);
    EXPECT_EQ("+31 20 555 0199", std::string(m_profile.m_numbers[1])) << "the first empty slot";
    EXPECT_EQ(kKindHome, m_profile.m_numberKinds[1]);
    ASSERT_EQ(1u, m_services.profileMessages.size());
    // 32 hexadecimal digits and 4 hyphens, without braces.
    EXPECT_EQ(36u, m_services.profileMessages[0].size()) << "the profile message carries the page's GUID";
    // The code was computed once, from the prepared number and not from the typed one.
    EXPECT_EQ(std::vector<std::string>{"alice/+31 20 555 0199/4"}, m_services.codeInputs);
}

// The hint at a number that is no phone number stays while the pointer rests
// on Next, which is not the page, and after it has gone.
TEST_F(VerifyWizardTest, TheHintAtABadNumberStaysShown)
{
    // Filled inside the script and compared after it, because the hint's window goes away with the
    // wizard.
    std::string shown, stayed;
    Run(kNoCallerId, "", 0, [&](HWND h) {
        ::SetDlgItemTextA(m_pages->one.m_hWnd, IDC_VERIFY_NUMBER, "7");
        // A real click, unlike Press: it leaves the pointer resting on Next, the case that could
        // take the hint away.
        ASSERT_TRUE(testing_gui::ClickCentreWhenEnabled(::GetDlgItem(h, ID_WIZNEXT)));
        testing_gui::PumpUntil([&] { return !ShownHintText().empty(); }, 3000);
        // The condition never holds, so this only keeps messages running for 400 ms and gives the
        // hint time to vanish if it is going to.
        testing_gui::PumpUntil([] { return false; }, 400);
        shown = ShownHintText();
        // Moves the pointer off the button; the second reading shows that leaving it does not
        // close the hint either.
        testing_gui::ParkPointer();
        testing_gui::PumpUntil([] { return false; }, 400);
        stayed = ShownHintText();
        EXPECT_EQ(0, m_sheet->GetActiveIndex());
    });
    EXPECT_EQ(std::string(m_shell.LoadText(756)), shown) << "the hint went while the pointer was on Next";
    EXPECT_EQ(shown, stayed);
}

// As in the other dialogs, the hint comes a moment after the check, not with it.
TEST_F(VerifyWizardTest, TheHintAtABadNumberWaitsItsDelay)
{
    std::string atOnce, later;
    Run(kNoCallerId, "", 0, [&](HWND) {
        ::SetDlgItemTextA(m_pages->one.m_hWnd, IDC_VERIFY_NUMBER, "7");
        Press(PSBTN_NEXT);
        // Shows that the check itself has already run, so an empty hint at this point is the delay
        // and not a missing check.
        EXPECT_FALSE(m_pages->one.GetError().IsEmpty()) << "the number was not checked";
        // Read before any messages are pumped, so a timer that shows the hint cannot have fired
        // yet.
        atOnce = ShownHintText();
        testing_gui::PumpUntil([&] { return !ShownHintText().empty(); }, 3000);
        later = ShownHintText();
    });
    EXPECT_EQ("", atOnce) << "shown with no delay";
    EXPECT_EQ(std::string(m_shell.LoadText(756)), later);
}

// Step 1's profile message comes back through the kernel's delivery of window
// elements: the page fills again for the one that carries its GUID only.
TEST_F(VerifyWizardTest, StepOneTakesOnlyTheProfileMessageWithItsGuid)
{
    m_profile.m_numbers[0] = "+447700900123";
    // Makes step 1 send the profile as it opens, which is why one message is already recorded when
    // the script starts.
    m_sendProfileFirst = true;
    CWindowMsgDelivery delivery;
    ASSERT_TRUE(delivery.Start());
    // Delivered in order: once this window has its message, the one before was handled.
    constexpr UINT kSync = WM_APP + 61;
    kernel_test::NotifyWindow sync;
    sync.SetKind(kSync, kernel_test::NotifyWindow::Payload::WindowMsg);
    // Builds the message as it would come from the service, with the target window, the message
    // number and the text in its window element, and gives it up to the delivery.
    const auto deliver = [&](HWND window, UINT message, const std::string& text) {
        auto copy = std::make_unique<CVoipSignalingMessageV2>();
        copy->m_Header.messageType = kProfileAnswer;
        copy->m_WindowMsgV1 = {reinterpret_cast<std::intptr_t>(window), int32_t(message), text.c_str()};
        copy->SetPresent(EIe::WindowMsgV1);
        return delivery.Post(window, message, std::move(copy));
    };
    Run(kSendSms, "+447700900123", kKindMobile, [&](HWND) {
        ASSERT_EQ(1u, m_services.profileMessages.size());
        const std::string guid = m_services.profileMessages[0];
        HWND page = m_pages->one.m_hWnd;
        // The text as the page filled it itself. It is overwritten with "stale" below, so that a
        // new filling can be told from none.
        const std::string filled = Text(page, IDC_VERIFY_MAIN);
        ASSERT_FALSE(filled.empty());
        ::SetDlgItemTextA(page, IDC_VERIFY_MAIN, "stale");

        ASSERT_TRUE(deliver(page, CVerifyPage::kProfileFilled, "00000000-0000-0000-0000-000000000000"));
        ASSERT_TRUE(deliver(sync.Handle(), kSync, "after"));
        // Waiting for the sync window is what makes the next check meaningful: the message with
        // the wrong GUID has been handled by then, not merely been on its way.
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return !sync.Records().empty(); }));
        EXPECT_EQ("stale", Text(page, IDC_VERIFY_MAIN)) << "another page's message";

        // The same message with the page's own GUID. The page fills again and the first text
        // returns.
        ASSERT_TRUE(deliver(page, CVerifyPage::kProfileFilled, guid));
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return Text(page, IDC_VERIFY_MAIN) == filled; }))
            << Text(page, IDC_VERIFY_MAIN);
    });
    delivery.Stop();
}

TEST_F(VerifyWizardTest, ARequestNotSentIsAFailureAtOnce)
{
    // SendRequest now gives false, so no answer will ever come. The page has to show the failure
    // by itself or it would wait on.
    m_services.loggedOn = false;
    Run(kSendSms, "+447700900123", kKindMobile, [&](HWND h) {
        Press(PSBTN_NEXT);
        ASSERT_TRUE(At(1));
        EXPECT_EQ("Verification for +447700900123 failed.", Text(m_pages->two.m_hWnd, IDC_VERIFY_MAIN));
        EXPECT_TRUE(Enabled(h, ID_WIZBACK));
        EXPECT_FALSE(Enabled(h, ID_WIZNEXT));
    });
    EXPECT_TRUE(m_services.requests.empty());
}

TEST_F(VerifyWizardTest, TheCodeCheckTellsAWrongCodeAndATimeOutApart)
{
    struct Row
    {
        // The three ways the check can go wrong: code 34 asks the user to go back, a time-out adds
        // no explanation, and any other result is shown with its numbers. The cause reads -1 there
        // because the answer carries none.
        const char* title;
        int32_t result; // 0: time-out
        const char* text;
    } rows[] = {
        {"wrong code", 34,
         "The code you entered is incorrect.\r\nPlease click on the \"Back\" button and enter the code you "
         "have "
         "received by text message (SMS)!"},
        {"time-out", 0, "Phone number +447700900123 was not verified. Please try again.\r\n\r\n"},
        {"other", 7,
         "Phone number +447700900123 was not verified. Please try again.\r\n\r\nThe code could not be "
         "verified. "
         "Please re-enter the code and try again. (result:7 - cause:-1)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        m_services = FakeVerifyServices();
        Run(kHaveCode, "+447700900123", kKindMobile, [&](HWND h) {
            ::SendMessageA(m_pages->one.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_VERIFY_HAVE_CODE, BN_CLICKED), 0);
            ASSERT_TRUE(At(1));
            // The profile and SMS requests are skipped in this mode; the first request of the run
            // is the code check when step 2 is left.
            EXPECT_TRUE(m_services.requests.empty()) << "a code already received sends nothing";
            ::SetDlgItemTextA(m_pages->two.m_hWnd, IDC_VERIFY_CODE, "A1B2");
            Press(PSBTN_NEXT);
            ASSERT_TRUE(At(2));
            if (row.result == 0)
                TimeOut();
            else
                Reply(Answer(kSmsAccepted, row.result));
            EXPECT_EQ(row.text, Text(m_pages->three.m_hWnd, IDC_VERIFY_RESULT));
            EXPECT_EQ(IDR_VERIFY_MOBILE_WARNING, m_pages->three.ScenePicture());
            EXPECT_TRUE(Enabled(h, ID_WIZBACK));
            EXPECT_FALSE(m_sheet->Data().success);
            Press(PSBTN_BACK);
            ASSERT_TRUE(At(1));
            // The first Back keeps the mode, so another code can be typed. The second one leaves
            // it, and Next from step 1 would then ask for an SMS.
            EXPECT_EQ(kHaveCode, m_sheet->Data().mode);
            Press(PSBTN_BACK);
            ASSERT_TRUE(At(0));
            EXPECT_EQ(kSendSms, m_sheet->Data().mode) << "back from a received code is the SMS path";
        });
    }
}

TEST_F(VerifyWizardTest, AfterWaitingInVainHelpLeadsBackToTheCodeWithoutAnotherSms)
{
    // Two seconds instead of a minute, so the wait runs out for real within the test.
    m_services.timeoutMs = 2000;
    Run(kSendSms, "+447700900123", kKindMobile, [&](HWND h) {
        Press(PSBTN_NEXT);
        ReachCodeField(false);
        HWND help = ::GetDlgItem(h, IDC_VERIFY_HELP);
        // The button may not exist yet when first looked up, so the lookup is repeated until it
        // does. Being created and being shown are awaited separately.
        ASSERT_TRUE(testing_gui::PumpUntil(
            [&] { return help != nullptr || (help = ::GetDlgItem(h, IDC_VERIFY_HELP)); }, 5000));
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowVisible(help) != FALSE; }, 5000));
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(h, IDC_VERIFY_RESEND)));
        EXPECT_EQ(0u,
                  Text(m_pages->two.m_hWnd, IDC_VERIFY_MAIN).rfind("Enter the code that you received", 0));
        EXPECT_EQ(IDR_VERIFY_WARNING_SIGN, m_pages->two.WarningPicture());
        Capture("verify_step2_wait_over");
        // Remembered before Help is pressed and compared after the way round through pages 2, 0
        // and 1. An equal count shows that no request went out on the way.
        const size_t sent = m_services.requests.size();
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_VERIFY_HELP, BN_CLICKED),
                       reinterpret_cast<LPARAM>(help));
        ASSERT_TRUE(At(2));
        EXPECT_EQ(0u, Text(m_pages->three.m_hWnd, IDC_VERIFY_RESULT).rfind("It may take a few minutes", 0));
        EXPECT_EQ(IDR_VERIFY_MOBILE_INFORMATION, m_pages->three.ScenePicture());
        Press(PSBTN_NEXT);
        ASSERT_TRUE(At(0));
        Press(PSBTN_NEXT);
        ASSERT_TRUE(At(1));
        EXPECT_EQ(sent, m_services.requests.size()) << "no new SMS";
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(m_pages->two.m_hWnd, IDC_VERIFY_CODE)));
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(h, IDC_VERIFY_RESEND)));
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_VERIFY_RESEND, BN_CLICKED), 0);
        // The profile request is the first of the SMS path, so Resend does not just repeat the SMS
        // request.
        EXPECT_EQ(kProfileRequest, Last().type) << "Resend starts the path again";
    });
}

// The desk phone of a call verification rings ten times in three pictures,
// then is quiet; an answer of the service stops it at once.
TEST_F(VerifyWizardTest, TheDeskPhoneRingsTenTimesUntilTheServiceAnswers)
{
    Run(kCallWithCode, "+31201234567", kKindHome, [&](HWND) {
        Press(PSBTN_NEXT);
        ASSERT_TRUE(At(1));
        HWND page = m_pages->two.m_hWnd;
        CVerifyWizard2& two = m_pages->two;
        EXPECT_EQ(IDR_VERIFY_DESK_PHONE, two.ScenePicture());
        // KillTimer succeeds only for a timer that exists, so it serves as a check. It also stops
        // the real timer, and the ring can be started by hand.
        EXPECT_TRUE(::KillTimer(page, CVerifyWizard2::kRingOne)) << "the first ring waits";
        const UINT rings[] = {IDR_VERIFY_DESK_PHONE_RINGING, IDR_VERIFY_DESK_PHONE_RINGING2,
                              IDR_VERIFY_DESK_PHONE};
        const UINT_PTR timers[] = {CVerifyWizard2::kRingOne, CVerifyWizard2::kRingTwo,
                                   CVerifyWizard2::kRingRest};
        for (int ring = 1; ring <= 10; ++ring) {
            // One ring is three timer messages with a picture each. They are sent directly and no
            // message loop runs in between, so the timers that the page starts itself cannot
            // interfere.
            for (int step = 0; step < 3; ++step) {
                ::SendMessageA(page, WM_TIMER, timers[step], 0);
                EXPECT_EQ(rings[step], two.ScenePicture()) << ring << " " << step;
            }
            // After the resting picture the page sets the timer for the next ring, up to ring 9.
            // After ring 10 there is none, and the phone stays quiet.
            EXPECT_EQ(ring < 10, ::KillTimer(page, CVerifyWizard2::kRingOne) != FALSE) << ring;
        }
        // ringing again, the service's answer ends it
        ::SendMessageA(page, WM_TIMER, CVerifyWizard2::kRingOne, 0);
        EXPECT_EQ(IDR_VERIFY_DESK_PHONE_RINGING, two.ScenePicture());
        Reply(Answer(kCallAnswer, 4, -3, true));
        EXPECT_EQ(IDR_VERIFY_DESK_PHONE_WARNING, two.ScenePicture());
        // The ring begun above had its second picture still to come; the answer must have removed
        // that timer, or the ringing picture would replace the warning.
        EXPECT_FALSE(::KillTimer(page, CVerifyWizard2::kRingTwo));
    });
}

// The arrows blink where the user should look: at the number field of a code
// already received, while the SMS is being sent, and at the code field once
// the code is on its way; entering the field ends the blinking.
TEST_F(VerifyWizardTest, TheArrowsBlinkWhereTheUserShouldLook)
{
    // the Help menu's run comes with no number, the first step's button with one
    for (const char* number : {"", "+447700900123"}) {
        m_services = FakeVerifyServices();
        Run(kHaveCode, number, kKindMobile, [&](HWND) {
            CVerifyWizard1& one = m_pages->one;
            HWND page = one.m_hWnd;
            EXPECT_EQ(number, Text(page, IDC_VERIFY_NUMBER));
            EXPECT_EQ(IDR_VERIFY_MOBILE_ENVELOPE, one.ScenePicture());
            EXPECT_EQ(IDR_VERIFY_ARROW_GREY, one.ArrowPicture());
            // the page's own filling of the field is no change of the user's
            EXPECT_TRUE(::KillTimer(page, CVerifyWizard1::kBlinkOn)) << "the blinking waits to begin";
            for (int blink = 1; blink <= 8; ++blink) {
                ::SendMessageA(page, WM_TIMER, CVerifyWizard1::kBlinkOn, 0);
                EXPECT_EQ(IDR_VERIFY_ARROW_GREEN, one.ArrowPicture()) << blink;
                // Both a check and a stop. Blinks 1 to 7 have a timer to turn the arrow grey
                // again; the eighth has none, so the arrow stays green.
                const bool more = ::KillTimer(page, CVerifyWizard1::kBlinkOff) != FALSE;
                EXPECT_EQ(blink < 8, more) << blink;
                if (more) {
                    ::SendMessageA(page, WM_TIMER, CVerifyWizard1::kBlinkOff, 0);
                    EXPECT_EQ(IDR_VERIFY_ARROW_GREY, one.ArrowPicture()) << blink;
                    ::KillTimer(page, CVerifyWizard1::kBlinkOn);
                }
            }
        });
    }

    // The second half starts over with a clean service and the SMS path, to follow the two arrows
    // of step 2.
    m_services = FakeVerifyServices();
    Run(kSendSms, "+447700900123", kKindMobile, [&](HWND) {
        Press(PSBTN_NEXT);
        ASSERT_TRUE(At(1));
        CVerifyWizard2& two = m_pages->two;
        HWND page = two.m_hWnd;
        EXPECT_TRUE(::KillTimer(page, CVerifyWizard2::kSending));
        ::SendMessageA(page, WM_TIMER, CVerifyWizard2::kSending, 0);
        EXPECT_EQ(IDR_VERIFY_ARROW_GREEN, two.SendingArrowPicture()) << "shown on the first tick";
        ::SendMessageA(page, WM_TIMER, CVerifyWizard2::kSending, 0);
        // 0 means no picture: this arrow blinks by being hidden, while the one at the code field
        // changes between green and grey.
        EXPECT_EQ(0u, two.SendingArrowPicture()) << "hidden on the second";
        Reply(Answer(kProfileAnswer, 1));
        EXPECT_TRUE(two.IsBusy()) << "the busy bar turns while the SMS is asked for";
        Reply(Answer(kSmsAccepted, 1));
        Reply(Answer(kSmsDelivered, 1));
        // Both SMS messages have come, so the sending arrow is gone for good and the code field's
        // arrow takes over when its timer fires.
        EXPECT_EQ(0u, two.SendingArrowPicture());
        ::KillTimer(page, CVerifyWizard2::kCodeReady);
        ::SendMessageA(page, WM_TIMER, CVerifyWizard2::kCodeReady, 0);
        EXPECT_FALSE(two.IsBusy());
        EXPECT_EQ(IDR_VERIFY_ARROW_GREEN, two.CodeArrowPicture());
        for (int blink = 0; blink < 3; ++blink) {
            // Each colour sets the timer for the other one. Killing it first proves that it was
            // set and keeps the real tick from coming as well.
            ASSERT_TRUE(::KillTimer(page, CVerifyWizard2::kArrowGrey)) << blink;
            ::SendMessageA(page, WM_TIMER, CVerifyWizard2::kArrowGrey, 0);
            EXPECT_EQ(IDR_VERIFY_ARROW_GREY, two.CodeArrowPicture()) << blink;
            ASSERT_TRUE(::KillTimer(page, CVerifyWizard2::kArrowGreen)) << blink;
            ::SendMessageA(page, WM_TIMER, CVerifyWizard2::kArrowGreen, 0);
            EXPECT_EQ(IDR_VERIFY_ARROW_GREEN, two.CodeArrowPicture()) << blink;
        }
        ::SetFocus(::GetDlgItem(page, IDC_VERIFY_CODE));
        // The arrow was green with a change to grey pending. Focus in the field removes that
        // timer, so the arrow rests on green.
        EXPECT_FALSE(::KillTimer(page, CVerifyWizard2::kArrowGrey)) << "entering the field ends the blinking";
        EXPECT_EQ(IDR_VERIFY_ARROW_GREEN, two.CodeArrowPicture());
        ::SendDlgItemMessageA(page, IDC_VERIFY_CODE, WM_CHAR, 'k', 0);
        // The lower-case "k" is sent as a typed character; text put in with SetDlgItemText would
        // not pass through the field's handling of typing.
        EXPECT_EQ("K", Text(page, IDC_VERIFY_CODE)) << "a typed code reads in capitals";
    });
}
