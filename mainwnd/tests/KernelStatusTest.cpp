// What the window shows of the kernel's state once logged on at the service
// double: the options' connection status names the link in use, a chat window
// follows its peer's presence, the start page's credit line takes the
// service's bonus flag, the caption names the caller ID, the own profile's
// withheld number reaches the service, and the reconnect countdown names the
// kernel's connection attempt. The kernel is started once per process, so
// each suite holds one test.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "dialogs/account/AccountIds.h"
#include "dialogs/options/OptionsIds.h"
#include "foundation/ProductInfo.h"
#include "dialogs/options/OptionsSheet.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "panes/ChatDlg.h"
#include "panes/ChatRes.h"
#include "panes/ChatServices.h"
#include "panes/HistoryPanesRes.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "mainwnd/tests/ShellWithSwitches.h"
#include "skin/SkinShell.h"

#include <string>
#include <vector>

namespace {

// The first window below the parent (at any depth) with the id.
HWND FindDescendant(HWND parent, int id)
{
    struct Search
    {
        int id;
        HWND found;
    } search{id, nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (::GetDlgCtrlID(window) != s->id)
                return TRUE;
            s->found = window;
            return FALSE;
        },
        LPARAM(&search));
    return search.found;
}

void ExpectLikeReference(HWND window, const std::string& name)
{
    const std::string capture = testing_gui::CaptureWindow(window, name);
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/" + name + ".png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

class MainConnectionStatus : public mainwnd_test::KernelWindowFixture
{
};

// Logged on over UDP at the double: the page names the transport, the public
// address the NAT server saw and the NAT line, not "UNKNOWN".
TEST_F(MainConnectionStatus, TheOptionsShowTheLinkInUse)
{
    // the NAT detection follows the log-on
    ASSERT_TRUE(testing_gui::PumpUntil(
        [] {
            int32_t transport = -1, nat = 0;
            CString address, local;
            bool localKnown = false;
            CKernel::GetInstance().GetNetworkInfo(transport, address, localKnown, local, nat);
            return nat != 0 && !address.IsEmpty();
        },
        kWaitMs));
    std::string status;
    bool captured = false;
    testing_gui::WindowWatch watch("#32770", [&](HWND sheet) {
        HWND text = nullptr;
        testing_gui::PumpUntil(
            [&] { return (text = FindDescendant(sheet, IDC_CONNECTION_STATUS)) != nullptr; }, 3000);
        status = testing_gui::WindowText(text);
        ::SetWindowPos(sheet, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
        ExpectLikeReference(sheet, "main_options_connection_status");
        captured = true;
        ::PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
    });
    m_window->Commands().ShowOptions(COptionsSheetV2::kConnection);
    ASSERT_TRUE(captured);
    // the double's NAT server answers as a cone NAT
    EXPECT_EQ("You are directly connected to the " + std::string(GetProductName()) +
                  " service using UDP.\r\nYour public IP address is 127.0.0.1.\r\n\r\n"
                  "You are connected to the Internet through a full or restricted cone NAT.",
              status);
}

class MainChatPresence : public mainwnd_test::KernelWindowFixture
{
protected:
    void SetUp() override
    {
        KernelWindowFixture::SetUp();
        // the chat windows' sessions as the program links them
        m_chats = std::make_unique<CKernelChatLink>(CKernel::GetInstance(), *m_sessions, m_window->m_hWnd,
                                                    main_ids::kSessionMessage);
        m_window->Messages().SetChatKernel(m_chats.get());
    }
    // outlives the window, which TearDown ends
    std::unique_ptr<CKernelChatLink> m_chats;
    void Presence(const char* user, int status)
    {
        m_server.Command(std::string(R"({"cmd": "push", "to": "alice", "type": 110, "user": ")") + user +
                         R"(", "status": )" + std::to_string(status) + "}");
    }
};

// A chat window with bob: bob coming online enables it, bob going offline
// disables it, another contact's presence leaves it alone.
TEST_F(MainChatPresence, APeerGoingOfflineDisablesItsChat)
{
    m_window->Messages().OpenChatWindow("bob", false);
    ASSERT_NE(nullptr, m_window->Messages().ChatWindows());
    CChatDlg* chat = m_window->Messages().ChatWindows()->FindByPeer("bob");
    ASSERT_NE(nullptr, chat);
    // bob is not logged on at the double: the session the window asked for ends unanswered
    const auto inSession = [&] {
        for (int slot = 0; slot < 64; ++slot)
            if (chat->HasSession(slot))
                return true;
        return false;
    };
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !inSession(); }, kWaitMs));
    Presence("bob", 3);
    HWND input = ::GetDlgItem(chat->m_hWnd, IDC_CHAT_INPUT),
         conversation = ::GetDlgItem(chat->m_hWnd, IDC_CHAT_CONVERSATION);
    const auto usable = [&] { return ::IsWindowEnabled(input) && ::IsWindowEnabled(conversation); };
    ASSERT_TRUE(testing_gui::PumpUntil(usable, kWaitMs)) << "bob online";

    Presence("carol", 7);
    testing_gui::PumpUntil([] { return false; }, 500);
    EXPECT_TRUE(usable()) << "another contact went offline";

    Presence("bob", 7);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !::IsWindowEnabled(input); }, kWaitMs));
    EXPECT_FALSE(::IsWindowEnabled(conversation));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(chat->m_hWnd, IDC_CHAT_SEND)));

    Presence("bob", 4);
    EXPECT_TRUE(testing_gui::PumpUntil(usable, kWaitMs)) << "away is reachable again";
}

class MainBonusCredit : public mainwnd_test::KernelWindowFixture
{
protected:
    std::vector<std::string> ConfigSteps() override { return {"200,lines=BONUSENABLED=YES"}; }
};

// The service grants bonus calls: with no credit and the account's bonus
// flag the start page offers the bonus calls, and the window's label counts
// the free days.
TEST_F(MainBonusCredit, TheStartPageOffersTheBonusCallsTheServiceGrants)
{
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_config.GetFetchesEnded() >= 1; }, kWaitMs));
    // the log-on's balance first, so that it does not come after ours
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->Account().BalanceShown(); }, kWaitMs));
    HWND credit = FindDescendant(m_window->m_hWnd, IDC_HP_START_CREDIT);
    ASSERT_NE(nullptr, credit);

    auto* balance = new CVoipSignalingMessageV2();
    balance->m_BalanceV4.amount = 0;
    balance->m_BalanceV4.currency = "EUR";
    balance->SetPresent(EIe::BalanceV4);
    balance->m_FreeDaysExpirationInfoV1.value = 3;
    balance->SetPresent(EIe::FreeDaysExpirationInfoV1);
    balance->m_BonusV2.bonus1 = true;
    balance->SetPresent(EIe::BonusV2);
    m_window->SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::Balance), LPARAM(balance));

    const std::string text = testing_gui::WindowText(credit);
    EXPECT_EQ(0u, text.rfind("Your account credit is: ", 0)) << text;
    EXPECT_NE(std::string::npos, text.find("(Only FREE/BONUS trial calls available)")) << text;
    EXPECT_EQ("Freedays: 3", testing_gui::WindowText(::GetDlgItem(m_window->m_hWnd, IDC_MAIN_FREEDAYS)));
    m_window->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    ExpectLikeReference(::GetParent(credit), "main_start_bonus_credit");
}

class MainOwnCallerId : public mainwnd_test::KernelWindowFixture
{
protected:
    // The own profile from the File menu's command; the user picks a caller
    // ID with a click and a click on OK.
    void ChooseCallerId(int radio)
    {
        bool clicked = false;
        testing_gui::WindowWatch editor("#32770", [&](HWND h) {
            HWND choice = ::GetDlgItem(h, radio);
            if (choice && ::IsWindowEnabled(choice)) {
                testing_gui::ClickCentre(choice);
                clicked =
                    testing_gui::PumpUntil([&] { return ::IsDlgButtonChecked(h, radio) == BST_CHECKED; });
            }
            testing_gui::ClickCentre(::GetDlgItem(h, IDOK));
        });
        m_window->PostMessage(WM_COMMAND, IDM_FILE_PROFILE);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return editor.Fired(); }, kWaitMs));
        EXPECT_TRUE(clicked) << radio;
        testing_gui::PumpPending();
    }
};

// "No Caller ID" in the own profile withholds the number: the profile sent
// says so and the service keeps it, its next log-on answer says so too;
// choosing the VoIP-in number again shows it.
TEST_F(MainOwnCallerId, WithholdingTheNumberReachesTheService)
{
    ASSERT_EQ(R"({"ok": true})",
              m_server.Command(R"({"cmd": "caller_id", "user": "alice", "number": "35840111"})"));
    ASSERT_NO_FATAL_FAILURE(LogOnAgain());
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->OwnProfile().m_voipInNumber == "35840111"; }, kWaitMs));
    EXPECT_FALSE(m_window->OwnProfile().m_userInfoFlag);

    ASSERT_NO_FATAL_FAILURE(ChooseCallerId(IDC_PROFILE_RADIO_NONE));
    EXPECT_TRUE(WaitForEvents("PROFILE user=alice numbers= voip_in=35840111 withheld=yes"));
    EXPECT_STREQ("presentation restricted", CKernel::GetInstance().GetUserSettings().GetCallerIdForCalls());
    ASSERT_NO_FATAL_FAILURE(LogOnAgain());
    EXPECT_TRUE(m_window->OwnProfile().m_userInfoFlag) << "the service answers with it";

    ASSERT_NO_FATAL_FAILURE(ChooseCallerId(IDC_PROFILE_RADIO_VOIPIN));
    EXPECT_TRUE(WaitForEvents("PROFILE user=alice numbers= voip_in=35840111 withheld=no"));
    ASSERT_NO_FATAL_FAILURE(LogOnAgain());
    EXPECT_FALSE(m_window->OwnProfile().m_userInfoFlag);
}

} // namespace

class MainCaption : public mainwnd_test::KernelWindowFixture
{
protected:
    // The own profile as the service sends it after a change.
    void SendOwnProfile(const char* voipIn)
    {
        CContactRecord own;
        own.m_userName = "alice";
        own.m_numbers[0] = "+4930123";
        own.m_voipInNumber = voipIn;
        auto* answer = new CVoipSignalingMessageV2;
        CContactRecord::ToMessage(own, answer);
        answer->SetPresent(EIe::UserInfoV2);
        m_window->SendMessage(main_ids::kKernelEventMessage, 15, LPARAM(answer));
    }
    std::string Caption() { return testing_gui::WindowText(m_window->m_hWnd); }
};

// The caption names the user and the caller id his calls present: the chosen
// one while it is still one of his numbers, else the service's VoIP-in number,
// none when he withholds it.
TEST_F(MainCaption, ShowsTheCallerIdTheCallsPresent)
{
    const std::string product = GetProductName().GetString();
    CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
    EXPECT_EQ(product + " - alice", Caption()) << "logged on without a caller id";
    const struct
    {
        const char* chosen;
        const char* voipIn;
        const char* shown;
    } cases[] = {
        {"", "35840111", " (+35840111)"},
        {"+4930123", "35840111", " (+4930123)"},
        {"04930123", "35840111", " (+04930123)"}, // the same number written otherwise
        {"35840111", "35840111", " (+35840111)"},
        {"+4930999", "35840111", " (+35840111)"}, // no longer his
        {"+4930999", "", ""},
        {"", "", ""},
        {"presentation restricted", "35840111", ""},
    };
    for (const auto& c : cases) {
        settings.SetCallerIdForCalls(c.chosen);
        SendOwnProfile(c.voipIn);
        EXPECT_EQ(product + " - alice" + c.shown, Caption()) << c.chosen << " / " << c.voipIn;
    }

    // the profile command shows the caller id it saved
    m_window->ProfileEditor().Hooks().runEditor = [&] {
        settings.SetCallerIdForCalls("+4930123");
        return false;
    };
    m_window->ProfileEditor().Edit();
    EXPECT_EQ(product + " - alice (+4930123)", Caption());
    settings.SetCallerIdForCalls("");
}

class MainReconnectCountdown : public mainwnd_test::KernelWindowFixture
{
};

// With "rd" the countdown names the kernel's connection attempt, not how
// many times the window has been told of a reconnect since the log-on.
TEST_F(MainReconnectCountdown, NamesTheKernelsConnectionAttempt)
{
    CKernel& kernel = CKernel::GetInstance();
    ASSERT_NO_FATAL_FAILURE(LogOnAgain());
    mainwnd_test::ShellWithSwitches shell("rd");
    ISkinShell* before = GetSkinShell();
    SetSkinShell(&shell);
    const std::string expected = std::to_string(kernel.GetConnectAttemptCount());
    std::vector<std::string> shown;
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND countdown) {
            HWND attempts = ::GetDlgItem(countdown, IDC_RELOGON_ATTEMPTS);
            // the dialog writes its figures at its next tick
            const auto settle = [&] {
                testing_gui::PumpUntil([&] { return testing_gui::WindowText(attempts) == expected; }, 1500);
                return testing_gui::WindowText(attempts);
            };
            shown.push_back(settle());
            // told again while open: the same dialog counts on
            m_window->SendMessage(main_ids::kKernelEventMessage, 21, 8000);
            m_window->SendMessage(main_ids::kKernelEventMessage, 21, 9000);
            shown.push_back(settle());
            m_window->PostMessage(main_ids::kKernelEventMessage, 22, 0);
        });
        m_window->SendMessage(main_ids::kKernelEventMessage, 21, 5000);
    }
    SetSkinShell(before);
    EXPECT_EQ((std::vector<std::string>{expected, expected}), shown);
    EXPECT_FALSE(m_window->Logon().CountdownOpen());
}
