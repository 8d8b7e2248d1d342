// The service's replies the window handles for the messages area: the answers
// to contact requests and the charge of the number in the info box; the reply
// objects are the window's once posted.
#include <gtest/gtest.h>

#include "app/AppMessages.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/MessagesDoubles.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <string>
#include <vector>

namespace {

// Runs a real main window over a registry key named after the process, so that test processes
// running side by side keep apart. Replies are sent straight to the window: the low word of WPARAM
// is 0 for an answer and 1 for none in time, the high word is the transaction, and LPARAM is the
// reply or 0. The profile and the kernel are declared before the window and so outlive it.
class MessagesReplies : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Replies" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    messages_test::CKernelDouble m_kernel;
    CTalvaneDlg m_window{m_profile};
    std::vector<std::string> m_notices;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_window.Messages().SetMessagesKernel(&m_kernel);
        // Collects the notices in the order they are given, so a test can compare the whole list
        // at once.
        m_window.Messages().SetReplyNotice(
            [this](const CString& text) { m_notices.push_back(text.GetString()); });
        ASSERT_TRUE(m_window.CreateMainWindow()) << m_window.CreateFailure();
    }
    // Runs even when SetUp stopped at its assertion, hence the check of the handle. The key goes
    // last, so that anything the window writes while closing goes with it.
    void TearDown() override
    {
        if (m_window.m_hWnd)
            m_window.DestroyWindow();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
    }

    static CVoipSignalingMessageV2* Reply(int result)
    {
        auto* reply = new CVoipSignalingMessageV2;
        reply->m_ResultV1.code = result;
        reply->SetPresent(EIe::ResultV1);
        return reply;
    }
    static CVoipSignalingMessageV2* Charge(int result, int64_t perCall, int64_t perMinute,
                                           uint32_t type = 134)
    {
        auto* reply = Reply(result);
        reply->m_Header.messageType = type;
        reply->m_ChargeInfoV2.connectionFee = perCall;
        reply->m_ChargeInfoV2.ratePerMinute = perMinute;
        reply->SetPresent(EIe::ChargeInfoV2);
        return reply;
    }
    // Writes into the combo box's child window, its edit field. The assertion leaves only this
    // helper: without a combo box the test is marked failed but runs on.
    void TypeNumber(const char* number)
    {
        CWnd* combo = m_window.GetDlgItem(IDC_MAIN_INFOCOMBO);
        ASSERT_NE(nullptr, combo);
        ::SetWindowTextA(::GetWindow(combo->m_hWnd, GW_CHILD), number);
    }
};

TEST_F(MessagesReplies, ContactRequestAnswers)
{
    auto* added = Reply(1);
    added->m_UsernameV1 = "bob";
    added->SetPresent(EIe::UsernameV1);
    m_window.SendMessage(main_ids::kContactRequestReplyMessage, MAKEWPARAM(0, 7), LPARAM(added));
    // This reply has no UsernameV1, so the name in the notice has to come from the user record.
    auto* byRecord = Reply(1);
    byRecord->m_UserInfoV2.userName = "carol";
    byRecord->SetPresent(EIe::UserInfoV2);
    m_window.SendMessage(main_ids::kContactRequestReplyMessage, MAKEWPARAM(0, 8), LPARAM(byRecord));
    m_window.SendMessage(main_ids::kContactRequestReplyMessage, MAKEWPARAM(0, 9), LPARAM(Reply(3)));
    m_window.SendMessage(main_ids::kContactRequestReplyMessage, MAKEWPARAM(0, 10), LPARAM(Reply(6)));
    // no answer in time: the one text, whatever the copy says
    m_window.SendMessage(main_ids::kContactRequestReplyMessage, MAKEWPARAM(1, 11), LPARAM(Reply(1)));
    // Without a reply object the timeout must be told from WPARAM alone.
    m_window.SendMessage(main_ids::kContactRequestReplyMessage, MAKEWPARAM(1, 12), 0);
    EXPECT_EQ((std::vector<std::string>{"User bob was successfully added to your contactlist.",
                                        "User carol was successfully added to your contactlist.",
                                        "This username could not be found.",
                                        "Unable to add contact due to an unknown reason [code:6]",
                                        "Unable to add contact", "Unable to add contact"}),
              m_notices);
}

TEST_F(MessagesReplies, ChargeOfTheTypedNumber)
{
    // This must use up no transaction: the first real request below is expected to get 40.
    TypeNumber("hello");
    m_window.Messages().RequestChargeInfo();
    EXPECT_TRUE(m_kernel.charges.empty()) << "no telephone number, no request";

    TypeNumber("+31201234567");
    m_window.Messages().RequestChargeInfo();
    ASSERT_EQ((std::vector<std::string>{"+31201234567 contact " + std::to_string(WM_APP + 25)}),
              m_kernel.charges);

    // an answer to another lookup changes nothing
    m_window.SendMessage(main_ids::kChargeReplyMessage, MAKEWPARAM(0, 39), LPARAM(Charge(1, 1, 1)));
    // 39 is one below the 40 just handed out, so it matches no open request.
    EXPECT_STREQ("", m_window.Messages().ChargeInfoText());
    // the answer: both charges, the minute's first
    m_window.SendMessage(main_ids::kChargeReplyMessage, MAKEWPARAM(0, 40), LPARAM(Charge(1, 150000, 20000)));
    const CString shown = m_window.Messages().ChargeInfoText();
    EXPECT_NE(-1, shown.Find(" / Minute (connection fee: ")) << shown.GetString();
    EXPECT_STREQ(shown, m_window.System().CallButtonHint()) << "the Call button's tip shows it";
    // The answer closes request 40 through CancelRequest, while the stray 39 left no entry.
    EXPECT_EQ(std::vector<uint16_t>{40}, m_kernel.cancelled);
    // the same answer again is late
    m_window.SendMessage(main_ids::kChargeReplyMessage, MAKEWPARAM(0, 40), LPARAM(Charge(1, 0, 0)));
    // Had the late reply been taken, its zero charges would have turned the text into the one for
    // a free call.
    EXPECT_STREQ(shown, m_window.Messages().ChargeInfoText());

    // a refusal keeps the last text; a free call says so
    m_window.Messages().RequestChargeInfo();
    // A direct RequestChargeInfo asks again although the number is unchanged, which gives 41. The
    // charges are zero here too, so only the result code 2 keeps the free-call text away.
    m_window.SendMessage(main_ids::kChargeReplyMessage, MAKEWPARAM(0, 41), LPARAM(Charge(2, 0, 0)));
    EXPECT_STREQ(shown, m_window.Messages().ChargeInfoText());
    m_window.Messages().RequestChargeInfo();
    m_window.SendMessage(main_ids::kChargeReplyMessage, MAKEWPARAM(0, 42), LPARAM(Charge(1, 0, 0)));
    EXPECT_STREQ("This call is FREE!", m_window.Messages().ChargeInfoText());

    // no answer in time: the request goes, the text stays
    m_window.Messages().RequestChargeInfo();
    m_window.SendMessage(main_ids::kChargeReplyMessage, MAKEWPARAM(1, 43), 0);
    // Each request is given back exactly once, whether it ended in an answer (40, 42), a refusal
    // (41) or a timeout (43).
    EXPECT_EQ((std::vector<uint16_t>{40, 41, 42, 43}), m_kernel.cancelled);
    EXPECT_STREQ("This call is FREE!", m_window.Messages().ChargeInfoText());
}

// The pointer coming over an enabled Call button asks the price of a number
// typed since the last question, once; a configuration without price
// questions asks nothing and shows no price.
TEST_F(MessagesReplies, ThePointerOverCallAsksThePriceOfTheTypedNumber)
{
    // The hook reads this by reference, so a later change shows in the next configuration the
    // window asks for.
    bool wanted = true;
    m_window.Contacts().Hooks().webConfig = [&] {
        TWebConfigValues values;
        values.requestChargeInfo = wanted;
        return values;
    };
    CWnd* call = m_window.GetDlgItem(IDC_MAIN_OFFHOOK);
    CWnd* other = m_window.GetDlgItem(IDC_MAIN_ONHOOK);
    ASSERT_TRUE(call && other);
    // Hands the move directly to PreTranslateMessage, so the real pointer plays no part and even a
    // greyed button can be tried.
    auto moveOver = [&](CWnd* control) {
        MSG msg{control->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5), 0, {}};
        m_window.PreTranslateMessage(&msg);
    };
    // Sends the combo box's edit notice explicitly, as the window would get it from a user's
    // typing.
    auto typed = [&](const char* number) {
        TypeNumber(number);
        m_window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_INFOCOMBO, CBN_EDITCHANGE),
                             LPARAM(m_window.GetDlgItem(IDC_MAIN_INFOCOMBO)->m_hWnd));
    };
    // The steps build on each other and asked is a running total. The number typed in the first
    // step is still waiting in the third, where the count goes from 0 to 1. "typed anew" enters
    // the same digits and still brings it to 2, so the edit counts, not a different number.
    const struct
    {
        const char* what;
        bool type, enabled, overCall, wanted;
        size_t asked; // requests so far
    } steps[] = {
        {"elsewhere", true, true, false, true, 0}, {"Call greyed", false, false, true, true, 0},
        {"over Call", false, true, true, true, 1}, {"the same number again", false, true, true, true, 1},
        {"typed anew", true, true, true, true, 2}, {"no price questions", true, true, true, false, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        wanted = step.wanted;
        if (step.type)
            typed("+31201234567");
        call->EnableWindow(step.enabled);
        moveOver(step.overCall ? call : other);
        EXPECT_EQ(step.asked, m_kernel.charges.size());
    }
    // a price shown goes once the service stops answering such questions
    wanted = true;
    typed("+31201234567");
    moveOver(call);
    // The double has already moved on to the next number, so the request just made is one less:
    // after 40 and 41 in the steps, this is 42.
    m_window.SendMessage(main_ids::kChargeReplyMessage, MAKEWPARAM(0, m_kernel.nextTransaction - 1),
                         LPARAM(Charge(1, 0, 0)));
    EXPECT_STREQ("This call is FREE!", m_window.System().CallButtonHint());
    wanted = false;
    // Moving over a control other than Call is enough to clear both the tip and the stored text.
    moveOver(other);
    EXPECT_STREQ("", m_window.System().CallButtonHint());
    EXPECT_STREQ("", m_window.Messages().ChargeInfoText());
}

// A "voipto:" link another start hands over asks the service the price of
// its number, without a call.
TEST_F(MessagesReplies, AVoiptoLinkAsksThePriceOfItsNumber)
{
    RegisterApplicationMessages();
    // The link travels through the profile, as the message itself carries only zeros; it must be
    // written before the message is sent.
    m_profile.WriteText("", "TempNumberV2", "voipto://+31201234567");
    m_window.SendMessage(GetApplicationMessages().protocolV2, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"+31201234567 contact " + std::to_string(WM_APP + 25)}),
              m_kernel.charges);
}

} // namespace
