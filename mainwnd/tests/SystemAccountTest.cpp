// The main window's balance with its low-balance notice and banner, the account
// page, the caller-ID verification offers and replies, and the echo test call.
#include "mainwnd/tests/AreaTestSite.h"
#include "mainwnd/tests/SystemWindowFixture.h"

#include "dialogs/account/AccountPageDlg.h"
#include "kernel/UserFiles.h"
#include "mainwnd/MainSite.h"
#include "panes/ChildDlgSms.h"
#include "panes/ChildDlgStart.h"
#include "panes/HistoryPanesRes.h"
#include "skin/SkinStatic.h"

namespace {

using namespace system_tests;

using SystemAccount = SystemWindow;

// --- balance, banner and the account page

class RecordingBanner : public ISkinBrowserView
{
public:
    // The banner window is a child without WS_VISIBLE, so it exists and can be laid out by its
    // parent but draws nothing. It is created here because Window() hands out its address at once,
    // without checking for a handle. The address list is borrowed from the test and must outlive
    // the control.
    explicit RecordingBanner(CWnd* parent, UINT id, std::vector<std::string>* addresses)
        : m_addresses(addresses)
    {
        m_window.Create("STATIC", "", WS_CHILD, CRect(0, 0, 10, 10), parent, id);
    }
    CWnd* Window() override { return &m_window; }
    void SetSilent(bool) override {}
    // Addresses are appended in the order they are asked for and none is loaded, so a test can
    // clear the list and take entry 0 as the next request.
    void ShowBanner(const char* address) override { m_addresses->push_back(address); }
    void RefreshLayout() override {}

private:
    CWnd m_window;
    std::vector<std::string>* m_addresses;
};

// Feeds balances through the kernel event message and watches four outlets: the credit text, the
// banner address, the low-balance notice and the SMS limit. Amounts count 100000 to the currency
// unit and credit is negative, so -1234000 is a credit of 12.34 and -20000 one of 0.20.
TEST_F(SystemAccount, TheBalanceShowsItsCreditAndWarnsOncePerLowEpisode)
{
    // Declared ahead of the window because the factory and the banners it builds keep this
    // vector's address; locals are destroyed in reverse order, so the list is still there while
    // the window goes down.
    std::vector<std::string> banners;
    // The factory has to be in place before CreateMainWindow, since the banner control is built
    // while the window is being created.
    SetSkinBrowserFactory([&](CWnd* parent, UINT id) -> ISkinBrowserView* {
        return new RecordingBanner(parent, id, &banners);
    });
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    // The factory is set through a free function and its lambda refers to a local of this test.
    // Once the window has its banner the factory is taken back, so that no later window calls into
    // a vector that is gone.
    SetSkinBrowserFactory(nullptr);
    Hook(window);
    window.Settings().userName = "alice";
    std::vector<std::string> pages;
    window.Account().Hooks().showAccountPage = [&](const CString& user, const CString& text) {
        pages.push_back(std::string(user) + ": " + text.GetString());
    };
    int startUpdates = 0;
    window.Account().Hooks().updateStartBalance = [&](const TDateTime*) { ++startUpdates; };
    std::vector<bool> limits;
    window.Account().Hooks().applySmsLimit = [&](bool limit) { limits.push_back(limit); };
    // A fixed threshold keeps the amounts below independent of the program's own setting. 25 cents
    // is 25000 in the balance's units, so 20000 lies under it and 25000 exactly on it.
    window.Account().Hooks().lowBalanceCents = [] { return 25; };
    // A log-on reply without any element present: the user name then stays the one in the
    // settings, which is why the banner and the notices below still say alice.
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    // Drops whatever creating the window and logging on asked for, so that the single entry
    // checked below comes from the balance.
    banners.clear();

    // 12.34 in the user's currency form
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(Balance(-1234000, "EUR")));
    // The expected text goes through the program's own formatter instead of a literal, because the
    // currency form depends on the user's settings.
    CString amount;
    ASSERT_TRUE(FormatCurrency("EUR", "12.34", amount, -1));
    EXPECT_EQ(std::string("Credits: ") + amount.GetString(),
              testing_gui::WindowText(window.GetDlgItem(IDC_MAIN_CREDITS)->m_hWnd));
    EXPECT_TRUE(window.Account().BalanceShown());
    EXPECT_EQ(std::string("EUR"), GetCurrencyCode().GetString());
    EXPECT_EQ((std::vector<bool>{false}), limits) << "credit lifts the SMS limit";
    ASSERT_EQ(1u, banners.size());
    EXPECT_NE(std::string::npos, banners[0].find("/banner/banner.aspx?username=alice&language="))
        << banners[0];
    EXPECT_NE(std::string::npos, banners[0].find("&curcy=EUR&balance=-1234000&condition=N")) << banners[0];
    EXPECT_TRUE(pages.empty());

    // 0.20 under 25 cents: the notice, again while the user has not followed it
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(Balance(-20000, "EUR")));
    // The same balance a second time must give a second notice. What stops the notice is the
    // stored LowBalance mark and not the mere fact that it was shown before.
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(Balance(-20000, "EUR")));
    const std::string notice = "alice: You have almost run out of credits, click on the following link to "
                               "activate your accountpage.";
    EXPECT_EQ((std::vector<std::string>{notice, notice}), pages);
    // followed: no more until the credit was back
    m_profile.WriteInt("alice\\AutoLogon", "LowBalance", 1);
    // With the mark at 1 a balance of 0.20 is still low, yet the count of notices stays at 2.
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(Balance(-20000, "EUR")));
    EXPECT_EQ(2u, pages.size());
    // 25000 is exactly 25 cents and not below the threshold, so it ends the low episode and sets
    // the mark back to 0. The default of -1 in the next read tells a stored 0 from a value that is
    // missing.
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(Balance(-25000, "EUR")));
    EXPECT_EQ(0, m_profile.GetInt("alice\\AutoLogon", "LowBalance", -1));
    // The mark is 0 again, so this drop to 0.20 opens a new episode and brings the third notice.
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(Balance(-20000, "EUR")));
    EXPECT_EQ(3u, pages.size());

    // no credit: no notice, and the SMS limit stays as it was
    window.SendMessage(WM_POWERBROADCAST, 7, 0);
    // Emptied after the broadcast, so the one true checked below was applied while the zero
    // balance was handled. Zero is under 25 cents as a number, but it is treated as no credit and
    // not as low credit, hence still three notices.
    limits.clear();
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(Balance(0, "EUR")));
    EXPECT_EQ(3u, pages.size());
    EXPECT_EQ((std::vector<bool>{true}), limits);
    // an answer without a balance leaves the text and clears only the flag
    const std::string shown = testing_gui::WindowText(window.GetDlgItem(IDC_MAIN_CREDITS)->m_hWnd);
    // The message has no balance element. The text is compared with what was read just before, so
    // the check holds whatever the zero balance is displayed as.
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(new CVoipSignalingMessageV2));
    EXPECT_FALSE(window.Account().BalanceShown());
    EXPECT_EQ(shown, testing_gui::WindowText(window.GetDlgItem(IDC_MAIN_CREDITS)->m_hWnd));

    // logged off: the display is cleared and the banner asks without a user
    banners.clear();
    // Earlier events have already raised this counter by an amount the test does not fix, so the
    // log-off is measured as a difference of one.
    const int before = startUpdates;
    // The log-off event carries no message object, so its LPARAM is 0. The banner address then
    // goes straight from the question mark to the language, with no empty username left in it.
    window.SendMessage(main_ids::kKernelEventMessage, 3, 0);
    EXPECT_EQ(before + 1, startUpdates);
    ASSERT_EQ(1u, banners.size());
    EXPECT_NE(std::string::npos, banners[0].find("/banner/banner.aspx?language=0")) << banners[0];
    window.DestroyWindow();
}

// Follows one hyperlink through log-on and log-off. Its address is the site's /myaccount/ page,
// and a username parameter is added just for the time somebody is logged on.
TEST_F(SystemAccount, TheAddCreditsLinkOpensTheAccountPageOfTheLoggedOnUser)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    // The control is looked up by its skin name and cast to the link class; a control of another
    // type under that name gives null and ends the test before the pointer is used.
    auto* link = dynamic_cast<CSkinHyperlink*>(window.GetSkinControl("link.addcredits"));
    ASSERT_NE(nullptr, link);
    const std::string site = GetWebsiteUrl().GetString();
    EXPECT_EQ(site + "/myaccount/", link->GetURL().GetString());

    // the name the log-on reply carries, escaped so that it stays one value
    auto* reply = new CVoipSignalingMessageV2;
    reply->SetPresent(EIe::UserInfoV2);
    // The name holds both characters that would break a query string. Escaped, & becomes %26 and =
    // becomes %3D; left as it is, the address would carry username=bob and a second parameter
    // lang=1.
    reply->m_UserInfoV2.userName = "bob&lang=1";
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(reply));
    EXPECT_EQ(site + "/myaccount/?username=bob%26lang%3D1", link->GetURL().GetString());

    window.SendMessage(main_ids::kKernelEventMessage, 3, 0);
    EXPECT_EQ(site + "/myaccount/", link->GetURL().GetString()) << "logged off the page asks for no user";
    window.DestroyWindow();
}

// Compares the whole window with a stored picture, so everything that changes the look has to be
// settled first: the user, the credit of 12.50, and the enabled state of the two call buttons,
// which follows a timer and not the balance message.
TEST_F(SystemAccount, TheCreditIsShownInTheWindow)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.Settings().userName = "alice";
    auto* logon = new CVoipSignalingMessageV2;
    logon->m_UserInfoV2.userName = "alice";
    logon->SetPresent(EIe::UserInfoV2);
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(logon));
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(Balance(-1250000, "EUR")));
    CWnd* credits = window.GetDlgItem(IDC_MAIN_CREDITS);
    ASSERT_TRUE(credits && credits->IsWindowVisible());
    // the call buttons take their state on their timer: nothing to call yet
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return ::IsWindowEnabled(::GetDlgItem(window.m_hWnd, IDC_MAIN_OFFHOOK)) == FALSE; }, 10000));
    ASSERT_TRUE(testing_gui::BringToFront(window.m_hWnd));
    // Invalidates the window with all its children and paints at once, so that no control is still
    // waiting to be redrawn when the picture is taken.
    window.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    // nothing to call and no call: the buttons' next update greys both
    EXPECT_TRUE(testing_gui::PumpUntil([&] {
        return !window.GetDlgItem(IDC_MAIN_OFFHOOK)->IsWindowEnabled() &&
               !window.GetDlgItem(IDC_MAIN_ONHOOK)->IsWindowEnabled();
    }));
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(window.m_hWnd, "main_window_credit");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_window_credit.png", 3.0);
    // Checked ahead of the pixel count, because a comparison that did not run has no count worth
    // reading; its message then says why.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    window.DestroyWindow();
}

// Covers the three ways an account page request can end: accepted, refused and unanswered. The
// request hook gives out the transaction number, and the reply message brings it back in the high
// word of its WPARAM, with the low word at 1 when no answer came.
TEST_F(SystemAccount, TheAccountPageIsAskedOnceAndOpensLoggedOn)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.Settings().userName = "alice";
    std::vector<std::string> guids;
    std::vector<uint16_t> cancelled;
    uint16_t next = 77;
    window.Account().Hooks().sendAccountPageRequest = [&](const CString& guid, uint16_t& transaction) {
        guids.emplace_back(guid);
        // This number is what ties a reply to the request. It is taken from next, so the test
        // changes that variable before asking again and can tell the later requests from the
        // first.
        transaction = next;
        return true;
    };
    window.Account().Hooks().cancelRequest = [&](uint16_t transaction) { cancelled.push_back(transaction); };

    // twice quickly: one request
    window.SendMessage(WM_COMMAND, ID_MAIN_ACCOUNT_PAGE);
    // The first request is still open here, so this command must not send another. That nothing
    // has been opened yet shows that the page waits for the reply.
    window.SendMessage(WM_COMMAND, ID_MAIN_ACCOUNT_PAGE);
    ASSERT_EQ(1u, guids.size());
    EXPECT_TRUE(m_calls.empty());
    // a reply of another request is not this one's
    window.SendMessage(main_ids::kAccountPageReplyMessage, MAKEWPARAM(0, 76), 0);
    auto* answer = new CVoipSignalingMessageV2;
    answer->m_Header.messageType = 132;
    answer->m_ResultV1.code = 1;
    answer->SetPresent(EIe::ResultV1);
    // The answer is allocated with new and handed over in the LPARAM; the test does not delete it.
    // Result code 1 lets the page open, where code 2 further down does not.
    window.SendMessage(main_ids::kAccountPageReplyMessage, MAKEWPARAM(0, 77), LPARAM(answer));
    // One cancel for 77 and none for 76: a reply with a foreign transaction number is dropped
    // without ending the open request.
    EXPECT_EQ((std::vector<uint16_t>{77}), cancelled);
    const std::string address =
        std::string(GetAutoLogonUrl().GetString()) + "?username=alice&guid=" + guids[0] + "&actionid=4";
    EXPECT_EQ((std::vector<std::string>{"open " + address}), m_calls);

    // refused by the service: nothing opens
    m_calls.clear();
    next = 78;
    window.SendMessage(WM_COMMAND, ID_MAIN_ACCOUNT_PAGE);
    ASSERT_EQ(2u, guids.size());
    EXPECT_NE(guids[0], guids[1]) << "a fresh identifier each time";
    auto* refusal = new CVoipSignalingMessageV2;
    refusal->m_Header.messageType = 132;
    refusal->m_ResultV1.code = 2;
    refusal->SetPresent(EIe::ResultV1);
    window.SendMessage(main_ids::kAccountPageReplyMessage, MAKEWPARAM(0, 78), LPARAM(refusal));
    EXPECT_TRUE(m_calls.empty());

    // no answer in time: the page opens without an identifier the service never took
    next = 79;
    window.SendMessage(WM_COMMAND, ID_MAIN_ACCOUNT_PAGE);
    // Low word 1 and no message object. The request counts as ended all the same, and the address
    // opened is the bare log-on address without user, guid or action.
    window.SendMessage(main_ids::kAccountPageReplyMessage, MAKEWPARAM(1, 79), 0);
    EXPECT_EQ((std::vector<std::string>{std::string("open ") + GetAutoLogonUrl().GetString()}), m_calls);
    // A request is cancelled however it ended: accepted as 77, refused as 78 or unanswered as 79.
    EXPECT_EQ((std::vector<uint16_t>{77, 78, 79}), cancelled);
    window.DestroyWindow();
}

// --- caller-ID verification

TEST_F(SystemAccount, AutomaticVerificationOffersStopAfterTheThird)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.Settings().userName = "frank";
    m_profile.WriteText("Click2Call\\frank", "Cli", "+31201234567");
    std::vector<std::string> wizards;
    // The recorder writes kind, value and number into one string, so an offer without a number
    // ends in a blank, as in "7 2 ".
    window.Account().Hooks().runVerifyWizard = [&](int kind, int value, const CString& number) {
        wizards.push_back(std::to_string(kind) + " " + std::to_string(value) + " " + number.GetString());
    };
    bool verified = false;
    window.Account().Hooks().ownNumberVerified = [&] { return verified; };
    // Full number slots would suppress the offer as a verified number does, so this condition is
    // held at false and the count alone decides.
    window.Account().Hooks().ownNumberSlotsFull = [] { return false; };

    verified = true;
    window.SendMessage(main_ids::kVerificationRequestMessage, 8, 2);
    EXPECT_TRUE(wizards.empty()) << "already verified";
    // The request made while verified was true has not used up an offer: three more still come
    // through from here on.
    verified = false;
    window.SendMessage(main_ids::kVerificationRequestMessage, 9, 2);
    window.SendMessage(main_ids::kVerificationRequestMessage, 8, 2);
    window.SendMessage(main_ids::kVerificationRequestMessage, 8, 2);
    window.SendMessage(main_ids::kVerificationRequestMessage, 8, 2);
    // Four requests were sent and three wizards ran. The stored count stops at 3 as well, so a
    // suppressed request does not raise it.
    EXPECT_EQ((std::vector<std::string>{"7 2 +31201234567", "7 2 ", "7 2 "}), wizards);
    EXPECT_EQ(3, m_profile.GetInt("Verification\\frank", "Count", 0));

    // the menu command offers it whatever the count
    window.SendMessage(WM_COMMAND, IDM_HELP_VERIFICATION_CODE);
    // Lets anything the command has posted run before the list is read. The count is already at
    // its limit here, so a fourth entry can come from the menu command alone.
    testing_gui::PumpPending();
    ASSERT_EQ(4u, wizards.size());
    EXPECT_EQ("4 3 ", wizards.back());
    EXPECT_EQ(std::string("+31201234567"), window.Account().GetClickToCallNumber().GetString());
    window.DestroyWindow();
}

// The main window receives the service's reply and passes the outcome on to whichever window
// registered for that transaction. A plain hidden window plays that part here and writes down what
// it hears.
TEST_F(SystemAccount, AVerificationReplyIsRelayedToTheWaitingWindow)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    // A window procedure is a plain function pointer, so the lambda below must not capture
    // anything and the list has to be static. Being static it survives this test, hence the clear
    // before use.
    static std::vector<std::pair<WPARAM, LPARAM>> heard;
    heard.clear();
    WNDCLASSA waitingClass{};
    waitingClass.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == main_ids::kVerificationReplyMessage)
            heard.emplace_back(w, l);
        return DefWindowProcA(h, m, w, l);
    };
    waitingClass.hInstance = GetModuleHandleA(nullptr);
    waitingClass.lpszClassName = "BrivoraVerificationWaiter";
    RegisterClassA(&waitingClass);
    HWND waiting = CreateWindowA("BrivoraVerificationWaiter", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    std::vector<uint16_t> cancelled;
    window.Account().Hooks().cancelRequest = [&](uint16_t transaction) { cancelled.push_back(transaction); };
    EXPECT_EQ(std::string("4403"),
              window.Account().ComputeVerificationCode("alice", "+31201234567", 4).GetString());
    // Computing the code also stores it as the expected one. The replies below are judged against
    // this stored value, so the computation has to come before them.
    EXPECT_EQ(std::string("4403"), window.Account().ExpectedVerificationCode().GetString());
    // From here on replies of transaction 5 are relayed to the waiting window.
    window.Account().SetVerificationRelayTransaction(5, waiting);

    // Builds a new message for each reply. The code element is marked present just when a code is
    // given, so a null code means a reply without the element and not one with an empty code.
    auto reply = [](int result, const char* code) {
        auto* m = new CVoipSignalingMessageV2;
        m->m_Header.messageType = 131;
        m->m_ResultV1.code = result;
        m->SetPresent(EIe::ResultV1);
        if (code) {
            m->m_VerificationCodeV1 = code;
            m->SetPresent(EIe::VerificationCodeV1);
        }
        return LPARAM(m);
    };
    // another transaction's reply is not ours
    window.SendMessage(main_ids::kVerificationReplyMessage, MAKEWPARAM(0, 6), reply(1, "4403"));
    EXPECT_TRUE(heard.empty());
    // the code keyed in is not the one shown: nothing proved
    window.SendMessage(main_ids::kVerificationReplyMessage, MAKEWPARAM(0, 5), reply(1, "1111"));
    EXPECT_TRUE(heard.empty());
    // The reply with the wrong code has not used up the relay: transaction 5 is still accepted,
    // and the right code now gets through as 1 with no LPARAM.
    window.SendMessage(main_ids::kVerificationReplyMessage, MAKEWPARAM(0, 5), reply(1, "4403"));
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{1, 0}}), heard);
    // Both replies of transaction 5 cancelled the request, the one with the wrong code included.
    // The reply of transaction 6 cancelled nothing.
    EXPECT_EQ((std::vector<uint16_t>{5, 5}), cancelled);
    // no answer in time
    heard.clear();
    // The low word 1 means that no reply came, so there is no message to read a result from. The
    // waiting window is told 14 in place of the 1 for success.
    window.SendMessage(main_ids::kVerificationReplyMessage, MAKEWPARAM(1, 5), 0);
    testing_gui::PumpPending();
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{14, 0}}), heard);
    // The waiting window has no owner window that would take it down, so the test destroys it
    // itself.
    DestroyWindow(waiting);
    window.DestroyWindow();
}

// --- the echo test call

TEST_F(SystemAccount, TheEchoTestCallHoldsTheOtherCallsOutsideAConference)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    // Replaces the parts of the call that need other areas of the program. The order in m_calls
    // shows the sequence: usage is counted and then the other calls are held, both after the start
    // has succeeded.
    auto& echo = window.Account().EchoCallHooks();
    int conference = 0;
    bool fail = false;
    std::vector<std::string> started;
    echo.conferenceCalls = [&] { return conference; };
    echo.allowCustomCallerId = [] { return true; };
    echo.callerIdForCalls = [] { return CString("+3120555"); };
    echo.start = [&](const CAccountArea::TEchoCallRequest& request, int32_t& slot, CString& error) {
        started.push_back(std::string(request.userName) + " " + request.callerId.GetString() +
                          (request.joinConference ? " conference" : ""));
        if (fail) {
            error = "The destination is busy";
            return false;
        }
        slot = 4;
        return true;
    };
    // Slot 4 is the one the start hook gives to the echo call itself. It is listed on purpose:
    // holding must skip it, which leaves 2 and 9.
    echo.listedSlots = [] { return std::vector<int32_t>{2, 4, 9}; };
    echo.hold = [this](int32_t slot) { Note("hold " + std::to_string(slot)); };
    echo.showError = [this](const CString& title, const CString& text, bool popup) {
        Note(std::string(title) + text.GetString() + (popup ? " popup" : ""));
    };

    // A value that neither outcome writes, so the 4 below must have come from the call. A failed
    // start overwrites the slot with -1.
    int32_t slot = -7;
    EXPECT_TRUE(window.Account().StartEchoTestCall(false, &slot));
    EXPECT_EQ(4, slot);
    EXPECT_EQ((std::vector<std::string>{"count 7", "hold 2", "hold 9"}), m_calls);

    // in a conference the call joins it and nothing is held
    m_calls.clear();
    conference = 2;
    // The slot pointer may be null. The result is false although the call was started, as the
    // second entry in started shows, so in a conference the return value does not tell whether a
    // call is running.
    EXPECT_FALSE(window.Account().StartEchoTestCall(false, nullptr));
    EXPECT_EQ((std::vector<std::string>{"count 7"}), m_calls);
    EXPECT_EQ((std::vector<std::string>{"ECHO123 +3120555", "ECHO123 +3120555 conference"}), started);

    // a call that cannot start is reported where the caller asked
    m_calls.clear();
    fail = true;
    conference = 0;
    // The true asks for the error in a popup, and the flag reaches showError unchanged. The list
    // then has the error as its one entry: a call that failed to start is neither counted nor
    // followed by holding others.
    EXPECT_FALSE(window.Account().StartEchoTestCall(true, &slot));
    EXPECT_EQ(-1, slot);
    EXPECT_EQ(
        (std::vector<std::string>{"Error:Unable to start the call.\r\nError: The destination is busy popup"}),
        m_calls);
    window.DestroyWindow();
}

TEST_F(SystemAccount, TheStartPageReadsTheAccountsFigures)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    // One balance answer can carry several account figures, each in its own element. Unlimited
    // time is left out here and must be reported as absent, while bonus2 lands in the second trial
    // flag and leaves the first one false.
    auto* answer = Balance(-500000, "USD");
    answer->m_FreeDaysExpirationInfoV1.value = 12;
    answer->SetPresent(EIe::FreeDaysExpirationInfoV1);
    answer->m_BonusV2.bonus2 = true;
    answer->SetPresent(EIe::BonusV2);
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(answer));
    TAccountState state;
    window.Account().CopyAccountFigures(state);
    EXPECT_TRUE(state.hasBalance);
    EXPECT_EQ(-500000, state.accountValue);
    EXPECT_EQ(std::string("USD"), state.currency.GetString());
    EXPECT_TRUE(state.hasFreeDays);
    EXPECT_EQ(12, state.freeDaysLeft);
    EXPECT_FALSE(state.hasUnlimitedTime);
    EXPECT_TRUE(state.hasTrial);
    EXPECT_FALSE(state.trialFlags[0]);
    EXPECT_TRUE(state.trialFlags[1]);
    window.SendMessage(main_ids::kKernelEventMessage, 3, 0);
    // The same state object is passed again, still filled with the earlier figures. The copy
    // therefore has to reset the flags of absent figures and not just set those it finds.
    window.Account().CopyAccountFigures(state);
    EXPECT_FALSE(state.hasBalance || state.hasFreeDays || state.hasTrial) << "logged off";
    window.DestroyWindow();
}

// A free trial's SMS limit is lifted only by a balance with credit: every
// log-on, and a log-on elsewhere, raises it again for whoever logs on next.
// The start page's account link follows the user who is logged on.
TEST_F(SystemAccount, EveryLogonRaisesTheTrialLimitAndNamesTheUserOnTheStartPage)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.Settings().userName = "alice";
    ASSERT_TRUE(window.EncipherPasswordForStorage("pw1234"));
    std::vector<bool> limits;
    window.Account().Hooks().applySmsLimit = [&](bool limit) { limits.push_back(limit); };
    ASSERT_TRUE(window.StartPane() && window.StartPane()->m_hWnd);
    // Read before the log-on, while the link names nobody. Both later expectations build on it:
    // with /?username=alice added, and unchanged after the log-off.
    const std::string site = window.StartPane()->AccountLink().GetUrl().GetString();

    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    EXPECT_EQ(site + "/?username=alice", window.StartPane()->AccountLink().GetUrl().GetString());
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(Balance(-1234000, "EUR")));
    EXPECT_EQ((std::vector<bool>{false}), limits);

    // logged on elsewhere: raised again
    window.SendMessage(main_ids::kKernelEventMessage, 16, 0);
    EXPECT_EQ((std::vector<bool>{false, true}), limits);
    EXPECT_TRUE(window.Account().SmsLimit());

    // the Logon command raises it before it logs on
    window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(Balance(-1234000, "EUR")));
    // The balance just before has lifted the limit again, so the single true that follows is a
    // real change made by the Logon command and not left over from the event before.
    limits.clear();
    m_calls.clear();
    window.Logon().OnLogon();
    EXPECT_EQ((std::vector<bool>{true}), limits);
    EXPECT_EQ((std::vector<std::string>{"logon alice"}), m_calls);

    // logged off: the link no longer names anybody
    window.SendMessage(main_ids::kKernelEventMessage, 3, 0);
    EXPECT_EQ(site, window.StartPane()->AccountLink().GetUrl().GetString());
    window.DestroyWindow();
}

// The profile answer's numbers reach the SMS page's caller IDs at once.
TEST_F(SystemAccount, TheProfileAnswerRefillsTheSmsCallerIds)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    m_loggedOn = true;
    window.Settings().userName = "alice";
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    CChildDlgSms* sms = window.SmsPane();
    ASSERT_TRUE(sms && sms->m_hWnd);
    // Reads the entries out of the combo box itself, so the test sees what the user would see and
    // not the data behind it.
    const auto entries = [&] {
        std::vector<std::string> shown;
        const int n = int(sms->SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_GETCOUNT));
        for (int i = 0; i < n; ++i) {
            char text[64] = {};
            sms->SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
            shown.emplace_back(text);
        }
        return shown;
    };
    // The log-on reply above had no numbers. An empty list here means that the entry found later
    // can have come from the profile answer alone.
    EXPECT_TRUE(entries().empty());

    auto* profile = new CVoipSignalingMessageV2;
    profile->m_UserInfoV2.userName = "alice";
    // The number sits in the second slot and the first stays empty. The expected list has one
    // entry, so empty slots must not show up as blank lines.
    profile->m_UserInfoV2.numbers[1] = "+31612345678";
    profile->m_UserInfoV2.numberKinds[1] = 3;
    profile->SetPresent(EIe::UserInfoV2);
    // Nothing pumps messages between this and the check, so the list has to be refilled while the
    // answer is being handled.
    window.SendMessage(main_ids::kKernelEventMessage, 15, LPARAM(profile));
    EXPECT_EQ((std::vector<std::string>{"+31612345678"}), entries());
    window.DestroyWindow();
}

// --- a call the service refused, and the own profile's numbers

TEST_F(SystemAccount, ARefusedCallAsksForVerificationOrOffersCredit)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    std::vector<std::string> shown;
    window.Account().Hooks().runVerifyWizard = [&](int kind, int value, const CString&) {
        shown.push_back("wizard " + std::to_string(kind) + " " + std::to_string(value));
    };
    window.Account().Hooks().runAccountPage = [&](const CString& text, int kind) {
        shown.push_back("page " + std::to_string(kind) + " " + text.GetString());
    };
    // The two has flags decide whether an element is put into the message at all; the number
    // beside a false flag is not used. A null expected text means that nothing may be shown.
    struct Case
    {
        bool hasResult;
        int result;
        bool hasCause;
        int cause;
        const char* expected;
    };
    // With result 1, cause 55 leads to the verification wizard and cause 31 to the account page.
    // The other rows take away or change one condition at a time: another result code, no result
    // element, no cause element.
    const Case cases[] = {
        {true, 1, true, 55, "wizard 3 3"},
        {true, 1, true, 31,
         "page 7 Sorry, you do not have enough credit to complete this call.\r\nPlease buy credit here."},
        // only a refusal the service states counts
        {true, 2, true, 31, nullptr},
        {false, 0, true, 55, nullptr},
        {true, 1, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        shown.clear();
        auto* refusal = new CVoipSignalingMessageV2;
        if (c.hasResult) {
            refusal->m_ResultV1.code = c.result;
            refusal->SetPresent(EIe::ResultV1);
        }
        if (c.hasCause) {
            refusal->m_EndCauseV1.cause = c.cause;
            refusal->SetPresent(EIe::EndCauseV1);
        }
        window.SendMessage(main_ids::kKernelEventMessage, 29, LPARAM(refusal));
        // Lets posted messages run before the list is read. This matters for the rows that expect
        // nothing, which would otherwise pass before a late window had its chance to appear.
        testing_gui::PumpPending();
        if (c.expected)
            EXPECT_EQ(std::vector<std::string>{c.expected}, shown) << c.result << " " << c.cause;
        else
            EXPECT_TRUE(shown.empty()) << c.result << " " << c.cause;
    }
    window.DestroyWindow();
}

TEST_F(SystemAccount, TheCreditNoticeOfARefusedCallIsTheAccountPageWindow)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.Settings().userName = "frank";
    bool seen = false;
    // #32770 is the window class Windows gives its dialogs. The callback notes whether the dialog
    // is the account page, then posts the cancel instead of sending it, so that the dialog closes
    // after the callback has returned.
    testing_gui::WindowWatch watch("#32770", [&](HWND dialog) {
        seen = CAccountPageDlg::GetOpenDialog() && CAccountPageDlg::GetOpenDialog()->m_hWnd == dialog;
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    auto* refusal = new CVoipSignalingMessageV2;
    refusal->m_ResultV1.code = 1;
    refusal->SetPresent(EIe::ResultV1);
    refusal->m_EndCauseV1.cause = 31;
    refusal->SetPresent(EIe::EndCauseV1);
    // Posted and not sent, so the test reaches its wait and the event is handled from inside the
    // pumping, where the dialog can open and be closed by the watch.
    window.PostMessage(main_ids::kKernelEventMessage, 29, LPARAM(refusal));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return watch.Fired(); }, 10000));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(testing_gui::PumpUntil([] { return CAccountPageDlg::GetOpenDialog() == nullptr; }));
    window.DestroyWindow();
}

// The log-on reply's and the profile answer's numbers, with the service's
// verified marks, decide whether a verification is offered after a call.
TEST_F(SystemAccount, TheOwnNumbersDecideTheAutomaticVerificationOffer)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.Settings().userName = "frank";
    int wizards = 0;
    window.Account().Hooks().runVerifyWizard = [&](int, int, const CString&) { ++wizards; };
    // Fills number slots from the first one on: 2 gives +31205550000 and +31205550001. The
    // verified mark is set for the first slot alone, and the code passed in picks the header type
    // for a log-on reply or a profile answer.
    auto own = [](int code, int numbers, bool firstVerified) {
        auto* m = new CVoipSignalingMessageV2;
        m->m_Header.messageType = code == 1 ? 100 : 30;
        m->m_UserInfoV2.userName = "frank";
        for (int i = 0; i < numbers; ++i)
            m->m_UserInfoV2.numbers[i] = ("+3120555000" + std::to_string(i)).c_str();
        m->SetPresent(EIe::UserInfoV2);
        m->m_VerificationInfoV1.flag1 = firstVerified;
        m->SetPresent(EIe::VerificationInfoV1);
        return LPARAM(m);
    };
    // Sends an automatic request and tells by the counter whether a wizard ran. Successful offers
    // count towards the limit of three for the user, and this test expects two, so further cases
    // that expect an offer soon reach that limit.
    auto offer = [&] {
        const int before = wizards;
        window.SendMessage(main_ids::kVerificationRequestMessage, 8, 2);
        return wizards > before;
    };
    window.SendMessage(main_ids::kKernelEventMessage, 1, own(1, 2, true));
    EXPECT_FALSE(offer()) << "a verified number";
    window.SendMessage(main_ids::kKernelEventMessage, 15, own(15, 2, false));
    EXPECT_TRUE(offer()) << "numbers, none verified";
    // Five numbers leave no free slot for another one, so no offer is made although none of them
    // is verified.
    window.SendMessage(main_ids::kKernelEventMessage, 15, own(15, 5, false));
    EXPECT_FALSE(offer()) << "every slot filled";
    window.SendMessage(main_ids::kKernelEventMessage, 3, 0);
    EXPECT_TRUE(offer()) << "logged off: no own numbers";
    window.DestroyWindow();
}

// The service's call forwarding comes with its profile answer and stays with
// the own record, which every profile change sends back whole: without it
// the next change would switch the user's forwarding off at the service.
TEST_F(SystemAccount, TheProfileAnswerBringsTheForwarding)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    // Fills the first and third forwarding slots, with the first alone active. The gap and the
    // inactive number show that slots keep their places and that a stored number does not imply an
    // active one.
    auto answer = [](bool forwarding) {
        auto* m = new CVoipSignalingMessageV2;
        m->m_Header.messageType = 109;
        m->m_UserInfoV2.userName = "frank";
        m->SetPresent(EIe::UserInfoV2);
        if (forwarding) {
            m->m_ForwardInfoV1.forwarding = 2;
            m->m_ForwardInfoV1.active[0] = true;
            m->m_ForwardInfoV1.numbers[0] = "+31205550199";
            m->m_ForwardInfoV1.numbers[2] = "+31205550177";
            m->SetPresent(EIe::ForwardInfoV1);
        }
        return LPARAM(m);
    };
    // A reference to the window's live record and not a copy, so the checks after each message
    // read the state that message left behind.
    const CContactRecord& own = window.OwnProfile();
    window.SendMessage(main_ids::kKernelEventMessage, 15, answer(true));
    EXPECT_EQ(2, own.m_forwarding);
    EXPECT_TRUE(own.m_forwardActive[0]);
    EXPECT_FALSE(own.m_forwardActive[2]);
    EXPECT_STREQ("+31205550199", own.m_forwardNumbers[0]);
    EXPECT_STREQ("+31205550177", own.m_forwardNumbers[2]);
    // An absent forwarding element means that the answer says nothing about it, not that
    // forwarding is off. Just the log-off below clears the record.
    window.SendMessage(main_ids::kKernelEventMessage, 15, answer(false));
    EXPECT_STREQ("+31205550199", own.m_forwardNumbers[0]) << "an answer without it keeps it";
    window.SendMessage(main_ids::kKernelEventMessage, 3, 0);
    EXPECT_EQ(0, own.m_forwarding) << "logged off: nothing of the account is kept";
    EXPECT_STREQ("", own.m_forwardNumbers[0]);
    window.DestroyWindow();
}

// The program's threshold is the web configuration's own default, 25 cents.
TEST_F(SystemAccount, TheLowBalanceNoticeTakesTheDefaultThreshold)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.Settings().userName = "frank";
    int notices = 0;
    // The threshold hook is left alone on purpose, so the amounts below are measured against the
    // program's own value.
    window.Account().Hooks().showAccountPage = [&](const CString&, const CString&) { ++notices; };
    const struct
    {
        int64_t amount;
        int notices;
    } cases[] = {{-24999, 1}, {-25000, 0}, {-1000000, 0}, {0, 0}};
    // 25 cents is 25000 in the balance's units: 24999 is below it and gives a notice, 25000 is on
    // it and gives none. The counter starts at 0 for each amount, and zero credit brings no notice
    // either.
    for (const auto& c : cases) {
        notices = 0;
        window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(Balance(c.amount, "EUR")));
        EXPECT_EQ(c.notices, notices) << c.amount;
    }
    window.DestroyWindow();
}

// --- the echo test dialled

TEST_F(SystemAccount, DiallingTheEchoTestInAnyCaseStartsTheEchoCall)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    uint32_t now = 100000;
    // Each reading of this clock lies 5000 after the one before, so the three clicks in the loop
    // do not look like quick repeats of one click.
    window.Commands().Hooks().tickCount = [&] { return now += 5000; };
    std::vector<std::string> echoes;
    window.Account().EchoCallHooks().start = [&](const CAccountArea::TEchoCallRequest& request, int32_t& slot,
                                                 CString&) {
        echoes.emplace_back(request.userName.GetString());
        slot = 3;
        return true;
    };
    window.Account().EchoCallHooks().listedSlots = [] { return std::vector<int32_t>{}; };
    // Lower case, upper case, and mixed case with blanks around it must all reach the start hook
    // as ECHO123, so trimming and case folding happen before the call is made.
    for (const char* typed : {"echo123", "ECHO123", " Echo123 "}) {
        window.Commands().SetInfoComboText(typed);
        window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_OFFHOOK, BN_CLICKED), 0);
    }
    EXPECT_EQ((std::vector<std::string>{"ECHO123", "ECHO123", "ECHO123"}), echoes);
    auto* combo = dynamic_cast<CHistoryCombo*>(window.GetSkinControl("infocombo"));
    ASSERT_NE(nullptr, combo);
    EXPECT_EQ(0, combo->FindEntry("ECHO123")) << "the history's newest entry";
    window.DestroyWindow();
}

} // namespace

// --- the area's own ends of its hooks, through its kernel seam

namespace {

// Stands in for the kernel behind the account area. Calls with an effect go into one log, so a
// test checks both what was asked and in which order; started and loggedOn are set by the test to
// steer the area's choices.
class AccountSeamKernel final : public CAccountArea::IKernel
{
public:
    bool started = true, loggedOn = true;
    std::vector<std::string> log;

    bool Started() override { return started; }
    bool LoggedOn() override { return loggedOn; }
    bool SendRequest(HWND, UINT message, uint16_t& transaction, CVoipSignalingMessageV2& request,
                     int32_t timeoutMs) override
    {
        // Writes the request's type, whether the reply is to come as the account page message, and
        // the time limit. A log of "request 33 1 5000" thus reads: type 33, account page reply,
        // 5000 ms.
        log.push_back("request " + std::to_string(request.m_Header.messageType) + " " +
                      std::to_string(message == main_ids::kAccountPageReplyMessage) + " " +
                      std::to_string(timeoutMs));
        // Kept apart from the log because the identifier differs from request to request and could
        // not be compared with a fixed string.
        guid = request.IsPresent(EIe::GuidV1) ? request.m_GuidV1.GetString() : "";
        transaction = 41;
        return true;
    }
    void CancelRequest(uint16_t transaction) override
    {
        log.push_back("cancel " + std::to_string(transaction));
    }
    int32_t LowBalanceCents() override { return 0; }
    void RequestPresence(int status) override { log.push_back("presence " + std::to_string(status)); }
    void RunVerifyWizard(int kind, int, const CString&) override
    {
        log.push_back("wizard " + std::to_string(kind));
    }
    bool RunChangePassword(CWnd&, CString&) override { return false; }
    bool StartEchoCall(const CAccountArea::TEchoCallRequest& request, const std::function<CCall*()>&,
                       int32_t sourceTag, int32_t& slot, CString& error) override
    {
        // Logged before the started check, so a refused start is visible too. The slot is written
        // just on success; the error text is written just on refusal.
        log.push_back("start " + std::string(request.userName) + " " + std::to_string(sourceTag));
        if (!started) {
            error = "The client is not started";
            return false;
        }
        slot = 7;
        return true;
    }
    void NameEchoCall(int32_t slot) override { log.push_back("name " + std::to_string(slot)); }
    void HoldCall(int32_t slot) override { log.push_back("hold " + std::to_string(slot)); }

    std::string guid;
};

// Runs the account area by itself on a test window, without the main window. The fixture owns the
// kernel, the site and the lists, and the areas are locals of the tests, so everything an area
// refers to outlives it.
struct AccountSeam : ::testing::Test
{
    AccountSeamKernel kernel;
    mainwnd_test::CAreaTestSite site{"Software\\BrivoraTests\\AccountSeam"};
    AccountSeam()
    {
        site.MakeWindow();
        site.shownLoggedOn = false;
    }
    CContactRecord own;
    std::vector<std::string> window;

    // The links stand for what the main window would do. They capture the fixture and write into
    // window, apart from the kernel's log, so a test can tell which side a command went to.
    CAccountArea::TLinks Links()
    {
        CAccountArea::TLinks links;
        links.logon = [this] { window.push_back("logon"); };
        links.logoff = [this] { window.push_back("logoff"); };
        links.ownStatus = [] { return 3; };
        links.ownProfile = [this]() -> const CContactRecord& { return own; };
        links.reportCallError = [this](const CString& text, bool popup, UINT icon) {
            window.push_back(std::string(text) + (popup ? " popup" : "") +
                             (icon == MB_ICONHAND ? " hand" : ""));
        };
        links.countUsage = [this](unsigned counter) { window.push_back("count " + std::to_string(counter)); };
        return links;
    }
};

} // namespace

TEST_F(AccountSeam, TheEchoCallStartsNamesAndHoldsThroughTheKernel)
{
    ASSERT_TRUE(site.Window().m_hWnd);
    // The country of the own profile is handed to the kernel as the call's source tag: it is the
    // 31 at the end of "start ECHO123 31".
    own.m_country = 31;
    CAccountArea area(site, kernel, Links());
    // no active-calls pane here: the listed calls are the test's
    area.EchoCallHooks().listedSlots = [] { return std::vector<int32_t>{5, 7, 9}; };

    // The kernel gives the new call slot 7, which the list above contains as well. It is named
    // first, and then 5 and 9 are held while 7 is passed over.
    int32_t slot = -1;
    EXPECT_TRUE(area.StartEchoTestCall(false, &slot));
    EXPECT_EQ(7, slot);
    EXPECT_EQ((std::vector<std::string>{"start ECHO123 31", "name 7", "hold 5", "hold 9"}), kernel.log);
    EXPECT_EQ((std::vector<std::string>{"count 7"}), window);

    // a kernel that has not started: the refusal goes to the calls' report, nothing is held
    kernel.log.clear();
    window.clear();
    kernel.started = false;
    // The attempt is logged but neither naming nor holding follows, and usage is not counted. With
    // no showError hook set, the message goes to the window's call report with the hand icon.
    EXPECT_FALSE(area.StartEchoTestCall(true, &slot));
    EXPECT_EQ(-1, slot);
    EXPECT_EQ((std::vector<std::string>{"start ECHO123 31"}), kernel.log);
    EXPECT_EQ((std::vector<std::string>{
                  "Unable to start the call.\r\nError: The client is not started popup hand"}),
              window);
}

TEST_F(AccountSeam, PresenceCommandsFollowTheKernelsLogon)
{
    ASSERT_TRUE(site.Window().m_hWnd);
    CAccountArea area(site, kernel, Links());
    // Online sends the own status, 3 here, when logged on and starts a log-on otherwise. Away
    // sends 4 when logged on and does nothing when not; offline logs off. The shown column matters
    // just when started is false: row three counts as logged on through it, row four does not,
    // whatever loggedOn says.
    const struct
    {
        bool started, loggedOn, shown;
        UINT command;
        const char* kernelSaw; // empty: nothing
        const char* windowSaw;
    } cases[] = {
        {true, true, false, ID_STATUS_ONLINE, "presence 3", ""},
        {true, false, true, ID_STATUS_ONLINE, "", "logon"},
        // without a running kernel the log-on the window shows counts
        {false, true, true, ID_STATUS_ONLINE, "presence 3", ""},
        {false, true, false, ID_STATUS_ONLINE, "", "logon"},
        {true, true, false, ID_STATUS_AWAY, "presence 4", ""},
        {true, false, false, ID_STATUS_AWAY, "", ""},
        {true, true, false, ID_STATUS_OFFLINE, "", "logoff"},
    };
    for (const auto& c : cases) {
        kernel.started = c.started;
        kernel.loggedOn = c.loggedOn;
        site.shownLoggedOn = c.shown;
        // Both logs are emptied for each row, so an entry cannot be taken for the work of a later
        // command.
        kernel.log.clear();
        window.clear();
        // True means that the command belongs to this area, not that it had an effect: the away
        // command while logged off returns true as well.
        EXPECT_TRUE(area.OnCommand(c.command, 0));
        // An empty text has to become an empty list. Put into the vector as it is, it would make a
        // list with one empty entry and the comparison with an empty log would fail.
        EXPECT_EQ(*c.kernelSaw ? std::vector<std::string>{c.kernelSaw} : std::vector<std::string>{},
                  kernel.log)
            << c.started << c.loggedOn << c.shown << " " << c.command;
        EXPECT_EQ(*c.windowSaw ? std::vector<std::string>{c.windowSaw} : std::vector<std::string>{}, window)
            << c.started << c.loggedOn << c.shown << " " << c.command;
    }
    // The timer would belong to the fixture's window, which outlives the area, so it is stopped
    // here and cannot tick after the area is gone.
    site.Window().KillTimer(main_ids::kTimerAutoAway);
}

TEST_F(AccountSeam, TheAccountPageIsAskedOfTheKernelAndOpensWithItsGuid)
{
    ASSERT_TRUE(site.Window().m_hWnd);
    site.Settings().userName = "alice";
    CAccountArea area(site, kernel, Links());
    std::vector<std::string> opened;
    area.Hooks().openUrl = [&](const char* address) { opened.emplace_back(address); };

    EXPECT_TRUE(area.OnCommand(ID_MAIN_ACCOUNT_PAGE, 0));
    // Type 33, answered by the account page message, with a limit of 5000 ms. A single entry also
    // shows that nothing was cancelled before the answer came.
    EXPECT_EQ((std::vector<std::string>{"request 33 1 5000"}), kernel.log);
    ASSERT_FALSE(kernel.guid.empty());
    EXPECT_TRUE(opened.empty()) << "the page waits for the service's answer";

    auto* answer = new CVoipSignalingMessageV2;
    answer->m_Header.messageType = 132;
    answer->m_ResultV1.code = 1;
    answer->SetPresent(EIe::ResultV1);
    LRESULT result = -1;
    // 41 is the transaction number the test kernel gives out, placed in the high word as a real
    // reply would carry it. The area answers by cancelling it and opening the page.
    EXPECT_TRUE(
        area.OnMessage(main_ids::kAccountPageReplyMessage, MAKEWPARAM(0, 41), LPARAM(answer), result));
    EXPECT_EQ((std::vector<std::string>{"request 33 1 5000", "cancel 41"}), kernel.log);
    ASSERT_EQ(1u, opened.size());
    // The address carries the identifier in escaped form, so the one the kernel saw is escaped the
    // same way before it is searched for.
    const std::string sent = EscapeUrlValue(kernel.guid.c_str()).GetString();
    EXPECT_NE(std::string::npos, opened[0].find("guid=" + sent)) << opened[0];

    // a kernel that has not started asks nothing: the page opens as it is
    kernel.log.clear();
    opened.clear();
    kernel.started = false;
    EXPECT_TRUE(area.OnCommand(ID_MAIN_ACCOUNT_PAGE, 0));
    EXPECT_TRUE(kernel.log.empty());
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(std::string::npos, opened[0].find("guid=")) << opened[0];
}
