// What the window makes of the kernel's notices beyond the connection's
// status: contacts coming online or authorizing the user (notices near the
// tray, not for a short break), the own caller-ID number taken at a log-on
// by a user who never set one, and the service's figures of the user's
// server. The presence and the log-on run on the program's kernel against
// the service double; each such suite holds one test.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "kernel/ContactList.h"
#include "kernel/UserSettings.h"
#include "mainwnd/tests/TrayPopups.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

using mainwnd_test::PopupsWithButton;

// The contact list's clock: seconds the test sets.
int64_t g_now = 1000;
int64_t TestNow()
{
    return g_now;
}

class MainKernelPresenceNotices : public mainwnd_test::KernelWindowFixture
{
protected:
    struct TNotice
    {
        std::string text;
        int buttons = 0;
        std::string callBack;
    };
    std::vector<TNotice> m_notices;
    std::vector<int32_t> m_madeCalls;

    void PrepareWindow(CTalvaneDlg& window) override
    {
        window.Logon().SetPresenceNoticeWatch([this](const CTaskbarWnd::TNewPopup& popup) {
            m_notices.push_back({popup.text.GetString(), popup.buttonCount,
                                 popup.buttonCount > 0 ? popup.buttons[0].data.GetString() : ""});
        });
        // a call back is asked for and goes nowhere
        window.Calls().SetCallMaker([this](HWND, UINT, int32_t type) -> CCall* {
            m_madeCalls.push_back(type);
            return nullptr;
        });
        window.Calls().SetCallErrorReporter([](const CString&) {});
    }
    void Presence(const char* user, int status, bool silent = false)
    {
        const std::string command = std::string(R"({"cmd": "push", "to": "alice", "type": 110, "user": ")") +
                                    user + R"(", "status": )" + std::to_string(status) +
                                    (silent ? R"(, "silent": true})" : "}");
        ASSERT_EQ(m_server.Command(command), R"({"ok": true})");
    }
    // The window marks a contact gone offline as it handles the change: once
    // the mark carries the clock's time, every change pushed before is handled.
    bool OfflineAt(const char* user, int64_t when)
    {
        return testing_gui::PumpUntil(
            [&] {
                CContactRecord* stored = CKernel::GetInstance().GetContactList().GetStored(user, 1);
                return stored && stored->m_wentOfflineTime == when;
            },
            kWaitMs);
    }
    bool Notices(size_t count)
    {
        return testing_gui::PumpUntil([&] { return m_notices.size() >= count; }, kWaitMs);
    }
};

TEST_F(MainKernelPresenceNotices, AContactBackOnlineOrAuthorizingIsToldNearTheTray)
{
    CContactList& contacts = CKernel::GetInstance().GetContactList();
    contacts.SetClock(&TestNow);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return contacts.GetStored("carol", 1) != nullptr; }, kWaitMs));
    const char* const bobOnline = "Bob\r\nis online";

    // never seen offline: told, with a button that calls him back
    g_now = 1000;
    Presence("bob", 3);
    ASSERT_TRUE(Notices(1));
    EXPECT_EQ(m_notices[0].text, bobOnline);
    EXPECT_EQ(m_notices[0].buttons, 1);
    EXPECT_EQ(m_notices[0].callBack, "bob");
    const std::vector<HWND> shown = PopupsWithButton("C");
    ASSERT_EQ(shown.size(), 1u);
    auto* popup = dynamic_cast<CTaskbarWnd*>(CWnd::FromHandlePermanent(shown[0]));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            RECT r{};
            ::GetWindowRect(shown[0], &r);
            return r.top == popup->GetShownRect().top && popup->GetAlpha() == 255;
        },
        15000));
    const std::string capture = testing_gui::CaptureWindow(shown[0], "contact_online_notice");
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/contact_online_notice.png", 3.0);
    EXPECT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    ::SendMessageA(shown[0], WM_COMMAND, MAKEWPARAM(CTaskbarWnd::kFirstButtonId, BN_CLICKED), 0);
    testing_gui::PumpPending();
    EXPECT_EQ(m_madeCalls, std::vector<int32_t>{4}) << "a call to the user";

    // back within five minutes of going offline: not news
    Presence("bob", 2);
    ASSERT_TRUE(OfflineAt("bob", 1000));
    g_now = 1100;
    Presence("bob", 3);
    Presence("bob", 7);
    ASSERT_TRUE(OfflineAt("bob", 1100));
    EXPECT_EQ(m_notices.size(), 1u);
    // after more than five minutes it is
    g_now = 1401;
    Presence("bob", 3);
    ASSERT_TRUE(Notices(2));
    EXPECT_EQ(m_notices[1].text, bobOnline);

    // a change the service tells silently, or with the notice switched off: none
    Presence("bob", 2);
    ASSERT_TRUE(OfflineAt("bob", 1401));
    g_now = 2000;
    Presence("bob", 3, true);
    m_window->Settings().comesOnline = 0;
    g_now = 2400;
    Presence("bob", 2);
    ASSERT_TRUE(OfflineAt("bob", 2400));
    g_now = 3000;
    Presence("bob", 3);
    Presence("bob", 2);
    ASSERT_TRUE(OfflineAt("bob", 3000));
    EXPECT_EQ(m_notices.size(), 2u);

    // a contact that had not authorized the user does so: a notice without a button
    Presence("carol", 100);
    Presence("carol", 3);
    ASSERT_TRUE(Notices(3));
    EXPECT_EQ(m_notices[2].text, "carol authorized\r\nyou to see his/her status") << "by the user name";
    EXPECT_EQ(m_notices[2].buttons, 0);
    m_window->Settings().authorizesMe = 0;
    Presence("carol", 100);
    Presence("carol", 3);
    Presence("carol", 2);
    ASSERT_TRUE(OfflineAt("carol", 3000));
    EXPECT_EQ(m_notices.size(), 3u);
    contacts.SetClock(nullptr);
}

class MainKernelAccountNotices : public mainwnd_test::KernelWindowFixture
{
protected:
    void PrepareWindow(CTalvaneDlg&) override
    {
        // the service has a number for alice, withheld so far; her log-ons are counted
        ASSERT_EQ(m_server.Command(R"({"cmd": "caller_id", "user": "alice", "number": "31201112222", )"
                                   R"("withheld": true})"),
                  R"({"ok": true})");
        m_profile.WriteInt("Stats", "LogonOk", 1);
        CKernel::GetInstance().GetUserSettings().SetCallerIdForCalls("");
    }
};

// A user who never chose a caller id calls with the number the service gave
// him once a log-on is counted, and the service is told to show it. The
// service's figures of the user's server are kept from its answer until the
// next log-off.
TEST_F(MainKernelAccountNotices, TheOwnNumberBecomesTheCallerIdAndTheServersFiguresAreKept)
{
    CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
    EXPECT_EQ(std::string(settings.GetCallerIdForCalls()), "31201112222");
    EXPECT_TRUE(WaitForEvents("PROFILE user=alice numbers= voip_in=31201112222 withheld=no"));

    EXPECT_FALSE(m_window->Logon().HasServerStatistics());
    // an answer that is no success leaves the figures as they were
    ASSERT_EQ(m_server.Command(R"({"cmd": "push", "to": "alice", "type": 20, "result": 2, )"
                               R"("server_stats": [9, 9, 9, 9, 9, 9, 9, 9]})"),
              R"({"ok": true})");
    ASSERT_EQ(m_server.Command(R"({"cmd": "push", "to": "alice", "type": 20, "result": 1, )"
                               R"("server_stats": [1, 2, 3, 4, 5, 6, 7, 8]})"),
              R"({"ok": true})");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->Logon().HasServerStatistics(); }, kWaitMs));
    const IEUserServerStatsV1& figures = m_window->Logon().ServerStatistics();
    EXPECT_EQ(std::vector<uint32_t>(std::begin(figures.values), std::end(figures.values)),
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    CKernel::GetInstance().Logoff(CKernel::TReason{1, "test"});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_window->IsOnline(); }, kWaitMs));
    EXPECT_FALSE(m_window->Logon().HasServerStatistics());
    settings.SetCallerIdForCalls("");
}

// The own number is taken only as the caller id of a user who has logged on
// before, never opened his profile and chose none (or chose to hide it),
// where the service allows a caller id of one's own.
TEST(MainLogonCallerId, TheOwnNumberIsTakenOnlyWhereNothingWasChosen)
{
    const std::string key = "Software\\BrivoraMainTests\\CallerId" + std::to_string(GetCurrentProcessId());
    CMainProfile profile{HKEY_CURRENT_USER, key.c_str()};
    profile.WriteInt("Advanced", "OtherAssociate", 0);
    CTalvaneDlg window(profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    bool allowed = true;
    window.Contacts().Hooks().webConfig = [&] {
        TWebConfigValues values;
        values.allowCustomCallerId = allowed;
        return values;
    };
    CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
    const CString before = settings.GetCallerIdForCalls();
    const struct
    {
        int logons;
        bool profileShown;
        bool allowed;
        const char* chosen;
        const char* own;
        const char* after;
    } cases[] = {
        {1, false, true, "", "31201112222", "31201112222"},
        {1, false, true, "presentation restricted", "31201112222", "31201112222"},
        {0, false, true, "", "31201112222", ""},
        {3, true, true, "", "31201112222", ""},
        {1, false, false, "", "31201112222", ""},
        {1, false, true, "31207770000", "31201112222", "31207770000"},
        {1, false, true, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.logons) + " " + c.chosen + " " + c.own);
        profile.WriteInt("Stats", "LogonOk", c.logons);
        profile.WriteInt("Settings", "ProfileDialogShowAtLeastOnce", c.profileShown ? 1 : 0);
        allowed = c.allowed;
        settings.SetCallerIdForCalls(c.chosen);
        auto* answer = new CVoipSignalingMessageV2;
        answer->m_UserInfoV2.userName = "frank";
        answer->m_UserInfoV2.voipInNumber = c.own;
        answer->m_UserInfoV2.userInfoFlag = true;
        answer->SetPresent(EIe::UserInfoV2);
        window.SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::LoggedOn), LPARAM(answer));
        EXPECT_EQ(std::string(settings.GetCallerIdForCalls()), c.after);
    }
    settings.SetCallerIdForCalls(before);
    window.DestroyWindow();
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

} // namespace

namespace {

// A user who keeps logging on without a display name is shown his profile:
// from the fourth log-on on, until he has seen it once.
TEST(MainLogonCallerId, AUserWithoutADisplayNameIsShownHisProfile)
{
    const std::string key =
        "Software\\BrivoraMainTests\\ProfileOffer" + std::to_string(GetCurrentProcessId());
    CMainProfile profile{HKEY_CURRENT_USER, key.c_str()};
    profile.WriteInt("Advanced", "OtherAssociate", 0);
    CTalvaneDlg window(profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    int shown = 0;
    window.ProfileEditor().Hooks().runEditor = [&] {
        ++shown;
        return false;
    };
    const struct
    {
        int logons;
        bool profileShown;
        const char* displayName;
        int shown;
    } cases[] = {
        {3, false, "", 0},
        {4, false, "", 1},
        {4, true, "", 0},
        {9, false, "Frank", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.logons) + " " + c.displayName);
        profile.WriteInt("Stats", "LogonOk", c.logons);
        profile.WriteInt("Settings", "ProfileDialogShowAtLeastOnce", c.profileShown ? 1 : 0);
        shown = 0;
        auto* answer = new CVoipSignalingMessageV2;
        answer->m_UserInfoV2.userName = "frank";
        answer->m_UserInfoV2.contactType = 1;
        answer->m_UserInfoV2.displayName = c.displayName;
        answer->SetPresent(EIe::UserInfoV2);
        window.SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::LoggedOn), LPARAM(answer));
        EXPECT_EQ(c.shown, shown);
    }
    window.DestroyWindow();
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

} // namespace
