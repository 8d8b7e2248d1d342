// What a call costs, on the program's own kernel against the service double:
// the rate and the compared provider's price on the call's card, and the
// warning that the credit runs out, counted from the account's balance that
// the window passes to the call. The kernel is started once per process, so
// the suite holds one test.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "calls/Call.h"
#include "calls/CallMachine.h"
#include "calls/CallStates.h"
#include "calls/LiveCall.h"
#include "calls/LiveClick2Call.h"
#include "framework/Sync.h"
#include "kernel/ICallDetails.h"
#include "kernel/KernelTexts.h"
#include "mainwnd/TalvaneDlg.h"
#include "panes/ActiveCallListCtrl.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/StartPageRules.h"
#include "testing/gui/ScreenCapture.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kNumber = "+3581111111";
// the call timers' group in the kernel's timer service
constexpr uintptr_t kCallTimers = 11;

class MainKernelCallCharges : public mainwnd_test::KernelWindowFixture
{
protected:
    std::mutex m_soundsLock;
    std::vector<std::pair<int32_t, int32_t>> m_sounds;
    std::vector<CString> m_accountPages;
    std::string m_callErrors;

    void SetUp() override
    {
        mainwnd_test::InstallSessionSoundDevices();
        KernelWindowFixture::SetUp();
    }
    // A call that does not start says why here, not in a box nobody answers.
    void PrepareWindow(CTalvaneDlg& window) override
    {
        window.Calls().SetCallErrorReporter(
            [this](const CString& text) { m_callErrors += text.GetString(); });
    }
    void PrepareEngine(P2PItf& engine) override
    {
        P2PItf* calls = &engine;
        // the maker leaves the balance unknown: the window gives it
        m_window->Calls().SetCallMaker([this, calls](HWND owner, UINT message, int32_t callType) -> CCall* {
            CLiveCall::TSetup setup;
            setup.soundObserver = [this](int32_t slot, int32_t sound) {
                std::scoped_lock hold(m_soundsLock);
                m_sounds.emplace_back(slot, sound);
            };
            return new CLiveCall(CKernel::GetInstance(), *calls, owner, message, callType, setup);
        });
        m_window->Calls().SetClickToCallMaker([calls](HWND owner, UINT message) {
            return new CLiveClick2Call(CKernel::GetInstance(), *calls, owner, message);
        });
        m_window->Account().Hooks().runAccountPage = [this](const CString& text, int) {
            m_accountPages.push_back(text);
        };
    }
    bool CreditWarningSounded()
    {
        std::scoped_lock hold(m_soundsLock);
        for (const auto& [slot, sound] : m_sounds)
            if (slot == 0 && sound == kSoundCreditWarning)
                return true;
        return false;
    }
    int64_t AccountValue()
    {
        TAccountState state;
        m_window->Account().CopyAccountFigures(state);
        return state.hasBalance ? state.accountValue : 0;
    }
    // The call of the slot: its id, and the balance it was given.
    bool CallOf(int32_t slot, int32_t& callId, int64_t& balance)
    {
        CSingleLock hold(CKernel::GetInstance().GetLockPointer(), TRUE);
        auto* call = dynamic_cast<CCall*>(CKernel::GetInstance().GetCallDetails(slot));
        if (call == nullptr)
            return false;
        callId = call->Machine().m_callId;
        balance = call->Machine().m_nBalance;
        return true;
    }
    bool CreditTimerSet(int32_t callId)
    {
        return CKernel::GetInstance().GetTimerService().IsTimerSet(kCallTimers, uintptr_t(callId),
                                                                   kTimerCreditWarning, 0);
    }
    int32_t StartConnectedCall()
    {
        int32_t slot = -1;
        EXPECT_TRUE(m_window->Calls().StartCall(TCallRequest::ToNumber(kNumber), &slot)) << m_callErrors;
        EXPECT_TRUE(testing_gui::PumpUntil(
            [&] { return slot >= 0 && CKernel::GetInstance().IsSessionConnected(slot); }, kWaitMs));
        return slot;
    }
    void EndCall(int32_t slot)
    {
        CKernel::GetInstance().EndSession(slot, "Onhook button pressed", 1, 8000);
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; },
                                           kWaitMs));
    }
};

TEST_F(MainKernelCallCharges, TheCardShowsTheRateAndTheCreditWarningComesFromTheBalance)
{
    // 0.50 to connect, 6.00 a minute, charged by the minute; another provider
    // would have asked 2.00 and 30.00
    ASSERT_EQ(m_server.Command(std::string(R"({"cmd": "calls", "pstn_charge": {")") + kNumber +
                               R"(": [500000, 6000000, 60, 0]}, "pstn_alt_charge": {")" + kNumber +
                               R"(": ["Telco", 2000000, 30000000]}})"),
              R"({"ok": true})");
    // the demo account's 12.50 of credit: two minutes, so the warning is due a minute in
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return AccountValue() == -1250000; }, kWaitMs));
    const int32_t slot = StartConnectedCall();
    ASSERT_GE(slot, 0);
    int32_t callId = -1;
    int64_t balance = 0;
    ASSERT_TRUE(CallOf(slot, callId, balance));
    EXPECT_EQ(-1250000, balance) << "the call counts from the account's balance";
    EXPECT_TRUE(CreditTimerSet(callId)) << "the credit warning is armed on connection";

    // the card: the rate with the connection fee, and the comparison with its disclaimer
    CActiveCallListCtrl* list = m_window->ActiveCallsPane()->GetList();
    CActiveCallListCtrl::TCall* card = list->FindCall(slot);
    ASSERT_NE(nullptr, card);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !card->detail1.IsEmpty(); }, kWaitMs));
    const std::string detail = card->detail1.GetString();
    EXPECT_NE(std::string::npos, detail.find("6.00 / Minute (connection fee: ")) << detail;
    EXPECT_NE(std::string::npos, detail.find("0.50)")) << detail;
    const std::string rate = card->linkLine.GetString();
    EXPECT_EQ(0u, rate.find("Telco would have charged ")) << rate;
    EXPECT_NE(std::string::npos, rate.find("30.00 / Minute")) << rate;
    EXPECT_NE(std::string::npos, rate.find(">Disclaimer</a>)")) << rate;
    CaptureCallsPane("main_active_call_charge");

    // the minute passes: the warning sounds in the call and the account page says why
    CKernel::GetInstance().GetTimerService().SetTimer(kCallTimers, uintptr_t(callId), kTimerCreditWarning, 0,
                                                      50, false);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_accountPages.empty(); }, kWaitMs));
    ASSERT_EQ(1u, m_accountPages.size());
    EXPECT_STREQ("Within 1 minute your credit will expire! Buy credit now to keep enjoying our incredibly "
                 "low rates!",
                 m_accountPages.front());
    EXPECT_TRUE(CreditWarningSounded());
    EndCall(slot);
    // the service takes the call's cost from the balance before the next one is set
    ASSERT_TRUE(WaitForEvents("CHARGE user=alice"));

    // with credit for hours the next call is not warned
    ASSERT_EQ(m_server.Command(R"({"cmd": "balance", "user": "alice", "amount": -200000000})"),
              R"({"ok": true, "told": true})");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return AccountValue() == -200000000; }, kWaitMs));
    const int32_t second = StartConnectedCall();
    ASSERT_GE(second, 0);
    ASSERT_TRUE(CallOf(second, callId, balance));
    EXPECT_EQ(-200000000, balance);
    EXPECT_FALSE(CreditTimerSet(callId));
    EndCall(second);

    // a phone-to-phone session's card: what each side costs, a line each; its
    // title comes from the string table, as the program's start lets it
    SetTranslatedTextLoader([](unsigned id, CString& text) {
        char buffer[512] = {};
        const int length = LoadStringA(GetModuleHandleA(nullptr), id, buffer, sizeof buffer);
        text = CString(buffer, length > 0 ? length : 0);
        return length > 0;
    });
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "click2call_charge": [0, 0, 0, 500000, 6000000, 0]})"),
              R"({"ok": true})");
    TCallRequest phones = TCallRequest::ToNumber("+3582222222", true);
    phones.phoneToPhoneFrom = kNumber;
    int32_t session = -1;
    ASSERT_TRUE(m_window->Calls().StartCall(phones, &session)) << m_callErrors;
    ASSERT_GE(session, 0);
    CString detail1, detail2;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            const CActiveCallListCtrl::TCall* card = list->FindCall(session);
            if (card != nullptr)
                detail1 = card->detail1, detail2 = card->detail2;
            return card != nullptr && CKernel::GetInstance().GetSessionStatusText(session) == "Connected";
        },
        kWaitMs));
    EXPECT_STREQ(detail1.GetString(), "A-side: This call is FREE!, ");
    const std::string bSide = detail2.GetString();
    EXPECT_EQ(0u, bSide.find("B-side: ")) << bSide;
    EXPECT_NE(std::string::npos, bSide.find("6.00 / Minute (connection fee: ")) << bSide;
    CaptureCallsPane("main_active_click2call_charge");
    EndCall(session);
    SetTranslatedTextLoader(nullptr);
}

// The legs of a forwarded call count from the balance the call was given, so
// a charged leg warns of the credit's end as a direct call does.
TEST_F(MainKernelCallCharges, TheLegsOfAForwardedCallTakeItsBalance)
{
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return AccountValue() == -1250000; }, kWaitMs));
    ASSERT_EQ(m_server.Command(R"({"cmd": "script", "forward": {"dave": ["erin", "frank"]}})"),
              R"({"ok": true})");
    const std::string callees = R"({"cmd": "callees", "callees": {)"
                                R"("erin": {"steps": ["accept", "ringing"]}, )"
                                R"("frank": {"steps": ["accept", "ringing"]}}})";
    ASSERT_EQ(m_server.Command(callees), R"({"ok": true})");
    int32_t slot = -1;
    ASSERT_TRUE(m_window->Calls().StartCall(TCallRequest::ToUser("dave"), &slot)) << m_callErrors;
    ASSERT_TRUE(WaitForEvents("FORWARD from=alice to=dave legs=erin,frank"));
    ASSERT_TRUE(WaitForEvents("ANSWER ringing call=", 2));
    std::vector<int64_t> legs;
    for (int32_t other = 0; other < 64; ++other) {
        int32_t callId = -1;
        int64_t balance = 0;
        if (other != slot && CallOf(other, callId, balance))
            legs.push_back(balance);
    }
    EXPECT_EQ((std::vector<int64_t>{-1250000, -1250000}), legs);
}

} // namespace
