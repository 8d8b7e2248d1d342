// The window on the program's own kernel (the process-wide one, as the
// program starts it) against the service double: SMS sent from the window
// and the service's answers and delivery reports reaching its history rows,
// a scheduled SMS cancelled from the history, click-to-call sessions
// listed, ended and kept in the history, the contact list's most-used
// group that calls and SMS fill, and the window around a call's end. The kernel is started once per process,
// so each suite holds one test.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "audio/AudioDeviceFactory.h"
#include "audio/DeviceConfiguration.h"
#include "app/LanguageFile.h"
#include "calls/HistoryObjects.h"
#include "calls/LiveConference.h"
#include "calls/LiveCall.h"
#include "calls/LiveClick2Call.h"
#include "calls/Sms.h"
#include "contacts/PhoneNumbers.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/options/OptionsValues.h"
#include "kernel/ContactRecord.h"
#include "kernel/HistoryStore.h"
#include "kernel/UserSettings.h"
#include "kernel/WebConfigValues.h"
#include "kernel/tests/TempFolder.h"
#include "controls/Indicators.h"
#include "mainwnd/CallTimers.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/PaneHosts.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgHistory.h"
#include "panes/KernelCallSessions.h"
#include "panes/ChildDlgSms.h"
#undef IDS_PER_CALL
#include "panes/ContactsPaneRes.h"
#include "panes/ContactListCtrl.h"
#include "panes/HistoryPanesRes.h"
#include "voice/VoiceDevices.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

// The window's calls are live calls on the kernel's engine, on the
// session's sound devices as the program installs them.
class KernelWindow : public mainwnd_test::KernelWindowFixture
{
protected:
    void SetUp() override
    {
        mainwnd_test::InstallSessionSoundDevices();
        // the user's files of one test (the destinations called most among
        // them) stay out of the next test and the program's own runs
        SetUserDataDirectoryProvider(m_data.Provider());
        KernelWindowFixture::SetUp();
    }
    void TearDown() override
    {
        KernelWindowFixture::TearDown();
        SetUserDataDirectoryProvider(nullptr);
    }
    void PrepareEngine(P2PItf& engine) override
    {
        P2PItf* calls = &engine;
        m_window->SetCallMaker([calls](HWND owner, UINT message, int32_t callType) -> CCall* {
            return new CLiveCall(CKernel::GetInstance(), *calls, owner, message, callType,
                                 CLiveCall::TSetup());
        });
        m_window->SetClickToCallMaker([calls](HWND owner, UINT message) {
            return new CLiveClick2Call(CKernel::GetInstance(), *calls, owner, message);
        });
    }
    // A call that does not start says why here, not in a box nobody answers.
    void PrepareWindow(CTalvaneDlg& window) override
    {
        window.SetCallErrorReporter([this](const CString& text) { m_callErrors += text.GetString(); });
    }
    bool WaitForEvent(const std::string& wanted) { return WaitForEvents(wanted); }
    // The newest SMS of the history, and whether the history pane shows it.
    CSms* NewestSms(const CString& number, bool& shown)
    {
        CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
        CHistoryListCtrl& rows = m_window->HistoryPane()->List();
        CSms* found = nullptr;
        shown = false;
        for (int i = 0; i < rows.GetItemCount(); ++i) {
            const auto id = int32_t(rows.GetItemData(rows.GetItem(i)));
            auto* sms = dynamic_cast<CSms*>(store.GetSms(id));
            if (sms && sms->GetOtherPartyNumber() == number) {
                found = sms;
                shown = true;
            }
        }
        return found;
    }
    SmsState StateOf(CSms* sms)
    {
        CSingleLock lock(CKernel::GetInstance().GetLockPointer(), TRUE);
        return sms->GetState();
    }

    std::string m_callErrors;
    TempFolder m_data;
};

class MainKernelSms : public KernelWindow
{
};

TEST_F(MainKernelSms, MessagesGoOutAndTheServicesWordReachesTheirRows)
{
    // the service answers without a result, then reports the delivery
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "sms_result": null, "sms_report": 8})"),
              R"({"ok": true})");
    ASSERT_TRUE(m_window->Messages().SendSms("+3581234567", "", "", "Hello from the window"));
    bool shown = false;
    CSms* sms = NewestSms("+3581234567", shown);
    ASSERT_NE(sms, nullptr);
    EXPECT_TRUE(shown) << "the row shows at once";
    const std::string guid = sms->GetGuid().GetString();
    EXPECT_TRUE(WaitForEvent("SMS guid=" + guid + " to=+3581234567 text=Hello from the window scheduled=no"));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return StateOf(sms) == SmsState::Delivered; }, kWaitMs))
        << "the delivery report never reached the message";

    // a message the service keeps for later is cancelled from its history row
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "reset": true})"), R"({"ok": true})");
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "sms_result": 46})"), R"({"ok": true})");
    TDateTime later;
    later.SetFromTime(int64_t(std::time(nullptr)) + 3600);
    ASSERT_TRUE(m_window->Messages().SendSms("+3587654321", "", "", "Later", &later));
    CSms* scheduled = NewestSms("+3587654321", shown);
    ASSERT_NE(scheduled, nullptr);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return StateOf(scheduled) == SmsState::Scheduled; }, kWaitMs));
    CHistoryListCtrl& rows = m_window->HistoryPane()->List();
    for (int i = 0; i < rows.GetItemCount(); ++i)
        if (CKernel::GetInstance().GetHistoryStore().GetSms(int32_t(rows.GetItemData(rows.GetItem(i)))) ==
            scheduled)
            rows.SelectItem(rows.GetItem(i), true, false);
    m_window->HistoryPane()->OnCancelScheduledSms();
    const std::string laterGuid = scheduled->GetGuid().GetString();
    EXPECT_TRUE(WaitForEvent("SMS cancel guid=" + laterGuid));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return StateOf(scheduled) == SmsState::Cancelled; }, kWaitMs));
}

class MainKernelClickToCall : public KernelWindow
{
};

TEST_F(MainKernelClickToCall, ASessionIsListedEndedAndKept)
{
    // the exchange rings both phones and connects them
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "click2call_charge": [0, 0, 0, 0, 0, 0]})"),
              R"({"ok": true})");
    const CString own("+3581111111");
    int32_t slot = -1;
    TCallRequest fromOwn = TCallRequest::ToNumber("+358 222-2222", true);
    fromOwn.phoneToPhoneFrom = own;
    ASSERT_TRUE(m_window->StartCall(fromOwn, &slot));
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(WaitForEvent("CLICK2CALL a=yes b=+3582222222"));
    CChildDlgActiveCalls* pane = m_window->ActiveCallsPane();
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return pane->ContainsCall(slot); }, kWaitMs));
    EXPECT_EQ(IDC_MAIN_SHOW_ACTIVECALLS, m_window->CurrentViewTab());
    // the service confirmed the own number: later sessions start from it
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_window->ClickToCallNumber() == own; }, kWaitMs));

    // the user ends it: it leaves the pane, and the history keeps it
    CKernel::GetInstance().EndSession(slot, "Onhook button pressed", 1, 8000);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return pane->GetCallCount() == 0; }, kWaitMs));
    CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
    CHistoryListCtrl& rows = m_window->HistoryPane()->List();
    bool kept = false;
    for (int i = 0; i < rows.GetItemCount(); ++i) {
        auto* session = dynamic_cast<CHistoryClick2Call*>(
            store.GetClick2Call(int32_t(rows.GetItemData(rows.GetItem(i)))));
        kept = kept || (session && session->Session().m_bSide == "+3582222222");
    }
    EXPECT_TRUE(kept);

    // the first direct call without a known own number asks for it; No starts nothing
    m_window->Profile().DeleteValue("Click2Call\\alice", "Cli");
    m_window->SetOwnNumberQuestion([](CString&) { return false; });
    EXPECT_FALSE(m_window->StartCall(TCallRequest::ToNumber("+3582222222", true)));
    const int sessions = Events("CLICK2CALL");
    testing_gui::PumpUntil([] { return false; }, 500);
    EXPECT_EQ(sessions, Events("CLICK2CALL")) << "none is new";
}

class MainKernelConference : public KernelWindow
{
protected:
    int32_t CallNumber(const char* number)
    {
        int32_t slot = -1;
        EXPECT_TRUE(m_window->StartCall(TCallRequest::ToNumber(number), &slot))
            << number << ": " << m_callErrors;
        return slot;
    }
    bool Connected(int32_t slot)
    {
        return testing_gui::PumpUntil([&] { return CKernel::GetInstance().IsSessionConnected(slot); },
                                      kWaitMs);
    }
    bool AllEnded()
    {
        return testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; },
                                      30000);
    }
};

TEST_F(MainKernelConference, ASecondCallHoldsTheConnectedOneOrJoinsItInTheConference)
{
    CKernel& kernel = CKernel::GetInstance();
    int asked = 0;
    bool yes = false;
    m_window->SetConferenceQuestion([&] {
        ++asked;
        return yes;
    });
    // No: the connected call is held for the new one
    const int32_t first = CallNumber("+3581111111");
    ASSERT_TRUE(Connected(first));
    // the dashboard's figures and graph: the gateway's tone arrives, the echo
    // canceller's response is there to draw
    CKernelCallSessions sessions(kernel);
    TCallFigures figures;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return sessions.GetCallStatistics(first, figures) && figures.receiveRate > 0; }, kWaitMs));
    std::vector<float> graph(2048);
    int values = 0;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return sessions.GetCallVadData(first, graph.data(), int(graph.size()), values) && values > 0; },
        kWaitMs));
    EXPECT_LE(values, int(graph.size()));
    const int32_t second = CallNumber("+3582222222");
    ASSERT_GE(second, 0);
    EXPECT_EQ(1, asked);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionHeld(first); }, kWaitMs));
    ASSERT_TRUE(Connected(second));
    // the active-calls list's commands reach the conference the window made at the log-on
    kernel.AddCallToConference(first);
    kernel.AddCallToConference(second);
    ASSERT_NE(m_window->Conference(), nullptr);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_window->Conference()->GetCallCount() == 2; }, kWaitMs));
    kernel.EndSession(first, "test", 1, 8000);
    kernel.EndSession(second, "test", 1, 8000);
    ASSERT_TRUE(AllEnded());

    // Yes: the new call runs (a started call is no failure) and both talk together
    yes = true;
    const int32_t third = CallNumber("+3583333333");
    ASSERT_TRUE(Connected(third));
    const int32_t fourth = CallNumber("+3584444444");
    ASSERT_GE(fourth, 0);
    EXPECT_EQ(2, asked);
    ASSERT_TRUE(Connected(fourth));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_window->Conference()->GetCallCount() == 2; }, kWaitMs));
    EXPECT_TRUE(m_window->Conference()->IsRunning());
    EXPECT_FALSE(kernel.IsSessionHeld(third)) << "a conference holds nobody";
    // a member's figures are the mixing engine's
    EXPECT_TRUE(sessions.GetCallStatistics(third, figures));
    EXPECT_TRUE(sessions.GetCallVadData(fourth, graph.data(), int(graph.size()), values));
    kernel.EndSession(third, "test", 1, 8000);
    kernel.EndSession(fourth, "test", 1, 8000);
    EXPECT_TRUE(AllEnded());
}

class MainKernelMostUsed : public KernelWindow
{
protected:
    CContactListCtrl& List() { return m_window->ContactsPane()->List(); }
    CMostUsedContacts& Store() { return m_window->PaneHosts()->MostUsed(); }
    // The group's entries as the list shows them, top to bottom.
    std::vector<std::string> Entries()
    {
        std::vector<std::string> titles;
        if (CContactListModel::TItem* group = List().PeekMostUsedGroup())
            for (CContactListModel::TItem* entry : group->children)
                titles.emplace_back(List().GetItemTitle(entry).GetString());
        return titles;
    }
    TMostUsedEntry Counted(const char* destination, std::uint32_t type)
    {
        TMostUsedEntry entry;
        Store().Find(destination, m_window->PaneHosts()->OwnCountry(), type, &entry);
        return entry;
    }
    // The options dialog's OK with the group's show flag and count.
    void SetOptions(bool show, int count)
    {
        m_window->CommandHooks().runOptions = [=](TOptionsValues& values, int) {
            values.showMostUsedList = show ? 1 : 0;
            values.maxMostUsedItems = count;
            return true;
        };
        m_window->SendMessage(WM_COMMAND, IDM_TOOLS_OPTIONS, 0);
        m_window->CommandHooks().runOptions = nullptr;
    }
    // The SMS pane's send button with one recipient; the question about the
    // missing caller ID is answered with OK.
    void SendSmsFromPane(const char* number)
    {
        CChildDlgSms* pane = m_window->SmsPane();
        pane->SetDlgItemText(IDC_HP_SMS_RECIPIENTS, number);
        pane->SetDlgItemText(IDC_HP_SMS_TEXT, "See you");
        testing_gui::WindowWatch box("#32770", [](HWND h) { ::PostMessageA(h, WM_COMMAND, IDOK, 0); });
        pane->OnSend();
    }
};

// Calls placed and SMS sent count in the user's store and show in the
// contact list's most-used group, most used first, linked to the contact
// they belong to; the options' count trims the group and a higher one brings
// the entries back; the View item hides and shows it; a log-off empties it and
// the next log-on shows it again from the user's file.
TEST_F(MainKernelMostUsed, CallsAndMessagesFillTheGroupKeptAcrossALogOn)
{
    CKernel& kernel = CKernel::GetInstance();
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            CContactListModel::TItem* bob = nullptr;
            return List().FindItem("bob", 1, &bob);
        },
        kWaitMs))
        << "bob listed";
    ASSERT_NE(nullptr, List().PeekMostUsedGroup()) << "the group is there from the log-on";
    EXPECT_TRUE(List().PeekMostUsedGroup()->visible);
    EXPECT_TRUE(Entries().empty());
    EXPECT_STREQ("alice", Store().GetUser().GetString());

    // one call after the other: a call that runs would ask about a conference
    for (const auto& [mode, target] : {std::pair{2, "+358 222-2222"}, {2, "+3582222222"}, {1, "bob"}}) {
        int32_t slot = -1;
        TCallRequest request = TCallRequest::To(ECallTarget(mode), target, false);
        request.skipSetupCheck = true;
        ASSERT_TRUE(m_window->StartCall(request, &slot)) << target << ": " << m_callErrors;
        kernel.EndSession(slot, "test", 1, 8000);
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000))
            << target;
    }
    SendSmsFromPane("+3581234567");
    ASSERT_TRUE(WaitForEvent("SMS guid="));

    // both written forms of one number are one destination; bob is the contact
    EXPECT_EQ(2u, Counted("+3582222222", 0).usageCount);
    EXPECT_EQ(1u, Counted("bob", 1).usageCount);
    EXPECT_EQ(1u, Counted("+3581234567", 0).usageCountSms);
    EXPECT_EQ(0u, Counted("+3581234567", 0).usageCount);
    ASSERT_EQ(3u, Entries().size());
    EXPECT_EQ("+3582222222", Entries()[0]) << "the most used first, as dialled";
    CContactListModel::TItem *bobContact = nullptr, *bobEntry = nullptr;
    ASSERT_TRUE(List().FindItem("bob", 1, &bobContact));
    ASSERT_TRUE(List().FindMostUsedItem("bob", 0, 1, &bobEntry));
    EXPECT_EQ(bobContact->data, bobEntry->data) << "the entry shares the contact's record";

    // the options' count: one entry left, the most used; ten bring all back
    SetOptions(true, 1);
    EXPECT_EQ(std::vector<std::string>{"+3582222222"}, Entries());
    EXPECT_EQ(1, kernel.GetUserSettings().GetMaxMostUsedContactListItems());
    SetOptions(true, 10);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Entries().size() == 3; }, kWaitMs));
    // the options and the View item hide the group and show it again
    SetOptions(false, 10);
    EXPECT_FALSE(List().PeekMostUsedGroup()->visible);
    SetOptions(true, 10);
    EXPECT_TRUE(List().PeekMostUsedGroup()->visible);
    m_window->SendMessage(WM_COMMAND, IDM_VIEW_MOST_USED, 0);
    EXPECT_FALSE(List().PeekMostUsedGroup()->visible);
    EXPECT_FALSE(kernel.GetUserSettings().GetShowMostUsedContactList());
    m_window->SendMessage(WM_COMMAND, IDM_VIEW_MOST_USED, 0);
    EXPECT_TRUE(List().PeekMostUsedGroup()->visible);

    // what the user sees: the contacts tab with the group opened at its top
    m_window->SendMessage(WM_COMMAND, IDC_MAIN_SHOW_CONTACTS, 0);
    ASSERT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));
    CContactListModel::TItem* group = List().PeekMostUsedGroup();
    if (!group->expanded) {
        ::RedrawWindow(List().m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const CRect row = List().GetItemRect(group);
        testing_gui::Click(List().m_hWnd, CPoint(row.left + 60, row.top + 9));
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return group->expanded; }, kWaitMs));
    }
    testing_gui::ParkPointer();
    testing_gui::PumpUntil([] { return false; }, 1000);
    ::RedrawWindow(m_window->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const std::string capture = testing_gui::CaptureWindow(m_window->m_hWnd, "main_most_used_group");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_most_used_group.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // log-off: the store and the group are emptied, the file stays
    kernel.Logoff(CKernel::TReason{0, "test"});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_window->IsOnline(); }, kWaitMs));
    EXPECT_EQ(0, Store().GetCount());
    EXPECT_TRUE(Store().GetUser().IsEmpty());
    EXPECT_EQ(nullptr, List().PeekMostUsedGroup());
    CString path;
    ASSERT_TRUE(Store().GetFilePath("alice", &path));
    EXPECT_TRUE(FileExists(path));

    // log-on again: the same entries with their counts, from the file
    CString password("secret");
    kernel.Logon("alice", password);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->IsOnline() != FALSE; }, kWaitMs));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Entries().size() == 3; }, kWaitMs));
    EXPECT_EQ("+3582222222", Entries()[0]);
    EXPECT_TRUE(List().PeekMostUsedGroup()->expanded) << "the group opens at a log-on";
    EXPECT_EQ(2u, Counted("+3582222222", 0).usageCount);
    EXPECT_EQ(1u, Counted("+3581234567", 0).usageCountSms);

    // the entry's menu item takes bob out of the store and the group; the
    // group's item empties both
    ASSERT_TRUE(List().FindMostUsedItem("bob", 0, 1, &bobEntry));
    List().SelectItem(bobEntry, true, false);
    m_window->ContactsPane()->SendMessage(WM_COMMAND, ID_CONTACT_MOSTUSED_REMOVE, 0);
    EXPECT_EQ(2, Store().GetCount());
    EXPECT_EQ(0u, Counted("bob", 1).usageCount);
    EXPECT_EQ((std::vector<std::string>{"+3582222222", "+3581234567"}), Entries());
    m_window->ContactsPane()->SendMessage(WM_COMMAND, ID_MOSTUSED_CLEAR, 0);
    EXPECT_EQ(0, Store().GetCount());
    EXPECT_TRUE(Entries().empty());
}

class MainKernelCallOutcomes : public KernelWindow
{
};

// A call the service refuses for the balance brings the account page with
// its reason; a call that reaches its destination puts the destination in
// the banner's address; one the gateway cuts at a free time limit brings
// the page with the limit's seconds.
TEST_F(MainKernelCallOutcomes, TheServicesWordOnACallReachesTheUser)
{
    ASSERT_EQ(
        m_server.Command(R"({"cmd": "calls", "pstn": {"+3581000005": ["refuse:5"], )"
                         R"("+3581234567": ["accept", "ringing", "connect", "wait:0.5", "end:19:60"]}})"),
        R"({"ok": true})");
    std::vector<std::string> pages;
    m_window->Account().Hooks().runAccountPage = [&](const CString& text, int kind) {
        pages.push_back(std::to_string(kind) + " " + text.GetString());
    };
    m_window->Contacts().Hooks().webConfig = [] {
        TWebConfigValues values;
        values.changeBannerOnCall = true;
        return values;
    };
    int32_t slot = -1;
    ASSERT_TRUE(m_window->StartCall(TCallRequest::ToNumber("+3581000005"), &slot));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !pages.empty(); }, kWaitMs));
    EXPECT_EQ(
        pages,
        std::vector<std::string>{
            "0 Sorry, you do not have enough credit to complete this call.\r\nPlease buy credit here."});

    pages.clear();
    ASSERT_TRUE(m_window->StartCall(TCallRequest::ToNumber("+3581234567"), &slot));
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            return std::string(m_window->Account().BannerAddress()).find("pstnnumber=") != std::string::npos;
        },
        kWaitMs));
    const std::string banner = m_window->Account().BannerAddress().GetString();
    const std::string number = banner.substr(banner.find("pstnnumber=") + 11);
    EXPECT_TRUE(number == "%2B35812" || number == "+35812") << banner;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !pages.empty(); }, kWaitMs));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].rfind("0 The 60 seconds time limit of this call has been reached.", 0), 0u)
        << pages[0];
}

class MainKernelCallOptions : public KernelWindow
{
protected:
    // The elements of every call set-up the service received, oldest first.
    std::vector<std::string> SetUps()
    {
        return testing_support::JsonList(
            m_server.Command(R"({"cmd": "elements", "type": 301, "names": ["DestinationV1", "SourceV3", )"
                             R"("CallerIdV2", "WanSpecifierV2", "DestinationIsContactV1", "LanguageV1"]})"),
            "messages");
    }
};

// What the user chose reaches the service with every call: the own country
// as the source tag, the own number withheld by a leading '#', the caller ID
// (while the service allows one of the user's choice), the best WAN of a
// telephone call, whether a contact is called and the user interface's
// language for a user's call.
TEST_F(MainKernelCallOptions, EveryCallCarriesTheUsersChoicesToTheService)
{
    CKernel& kernel = CKernel::GetInstance();
    // as the program's start installs it
    SetContactNumberComparer([](const CString& first, const CString& second, int country) {
        return NormalizePhoneNumbers(first, second, country, true, false);
    });
    ASSERT_EQ(m_server.Command(R"({"cmd": "push", "to": "alice", "type": 109, "result": 1, )"
                               R"("userinfo": {"country": 246}})"),
              R"({"ok": true})");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->OwnProfile().m_country == 246; }, kWaitMs));
    ASSERT_EQ(m_server.Command(R"({"cmd": "push", "to": "alice", "type": 107, "contact": {"user": "erin", )"
                               R"("status": 3, "numbers": [[2, "+3585556666"]]}})"),
              R"({"ok": true})");
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            int type = 0;
            return kernel.GetContactList().Contains("erin", type);
        },
        kWaitMs));
    kernel.GetUserSettings().SetCallerIdForCalls("+3587770000");
    kernel.GetUserSettings().SetCashedBestWanNumber(5);
    const std::string language = std::to_string(GetActiveLanguageFile().GetLanguageCode16());
    const struct
    {
        int32_t mode;
        const char* typed;
        bool knownContact;
        bool ownCallerId; // the service lets the user choose
        std::string setUp;
    } cases[] = {
        {2, "+358 222-2222", false, true,
         "DestinationV1=2,+3582222222|SourceV3=1,0,alice,0,246|CallerIdV2=0,+3587770000|WanSpecifierV2=0,5|"
         "DestinationIsContactV1=-|LanguageV1=0"},
        {2, "#+3582222222", false, false,
         "DestinationV1=2,+3582222222|SourceV3=1,0,alice,1,246|CallerIdV2=-|WanSpecifierV2=0,5|"
         "DestinationIsContactV1=-|LanguageV1=0"},
        // erin's number, typed: a contact is called all the same
        {2, "+358 555 6666", false, true,
         "DestinationV1=2,+3585556666|SourceV3=1,0,alice,0,246|CallerIdV2=0,+3587770000|WanSpecifierV2=0,5|"
         "DestinationIsContactV1=+|LanguageV1=0"},
        {1, "bob", true, true,
         "DestinationV1=1,bob|SourceV3=1,0,alice,0,246|CallerIdV2=0,+3587770000|WanSpecifierV2=-|"
         "DestinationIsContactV1=+|LanguageV1=" +
             language},
    };
    size_t sent = SetUps().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        m_window->Account().EchoCallHooks().allowCustomCallerId = [own = c.ownCallerId] { return own; };
        int32_t slot = -1;
        TCallRequest request = TCallRequest::To(ECallTarget(c.mode), c.typed, false);
        request.knownContact = c.knownContact;
        request.skipSetupCheck = true;
        ASSERT_TRUE(m_window->StartCall(request, &slot)) << m_callErrors;
        std::vector<std::string> setUps;
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return (setUps = SetUps()).size() > sent; }, kWaitMs));
        sent = setUps.size();
        EXPECT_EQ(c.setUp, setUps.back());
        kernel.EndSession(slot, "test", 1, 8000);
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
    }
    SetContactNumberComparer(nullptr);
}

class MainKernelAutoAdd : public KernelWindow
{
protected:
    int32_t Connected(const char* number)
    {
        int32_t slot = -1;
        TCallRequest request = TCallRequest::ToNumber(number);
        request.skipSetupCheck = true;
        EXPECT_TRUE(m_window->StartCall(request, &slot)) << m_callErrors;
        EXPECT_TRUE(
            testing_gui::PumpUntil([&] { return CKernel::GetInstance().IsSessionConnected(slot); }, kWaitMs));
        return slot;
    }
    bool Offered(const char* number)
    {
        CAddContactV4Dlg* add = m_window->Contacts().AddContactDialog();
        if (!add || !add->m_hWnd || !::IsWindowVisible(add->m_hWnd))
            return false;
        char text[64] = {};
        ::GetDlgItemTextA(add->m_pstn.m_hWnd, CAddContactPagePSTN::kNumberIds[0], text, sizeof text);
        return std::string(text) == number;
    }
    void End(int32_t slot)
    {
        if (CAddContactV4Dlg* add = m_window->Contacts().AddContactDialog(); add && add->m_hWnd)
            add->CloseIfOpen();
        CKernel::GetInstance().EndSession(slot, "test", 1, 8000);
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
    }
};

// A number called and talked to for the service's delay is offered as a new
// contact, while the options' "Auto phonebook pop-up" is on; off, the call
// arms nothing and offers nothing.
TEST_F(MainKernelAutoAdd, ANumberCalledIsOfferedAsAContactAfterTheDelay)
{
    m_window->Contacts().Hooks().webConfig = [] {
        TWebConfigValues values;
        values.autoAddPstnContacts = true;
        values.autoAddPstnContactsTimeout = 400;
        return values;
    };
    const int32_t offered = Connected("+3585551234");
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Offered("+3585551234"); }, kWaitMs));
    End(offered);

    m_window->CommandHooks().runOptions = [](TOptionsValues& values, int) {
        values.autoPhonebook = 0;
        return true;
    };
    m_window->SendMessage(WM_COMMAND, IDM_TOOLS_OPTIONS, 0);
    m_window->CommandHooks().runOptions = nullptr;
    EXPECT_FALSE(CKernel::IsAutoPhonebookEnabled());
    const int32_t quiet = Connected("+3585551235");
    // well past the delay: no timer was armed, nothing is offered
    EXPECT_FALSE(testing_gui::PumpUntil(
        [&] {
            return Offered("+3585551235") ||
                   CKernel::GetInstance().GetTimerService().IsTimerSet(CKernel::tmrCall, quiet, 7, 0);
        },
        1500));
    End(quiet);
}

class MainKernelCallRejection : public KernelWindow
{
};

// A user who rejects a ringing call tells the caller so (cause 24) when the
// caller's program knows that cause; an older program, or one that does not
// say which it is, hears of an ordinary end (1).
TEST_F(MainKernelCallRejection, ARejectionIsToldAsOneToAProgramThatKnowsIt)
{
    const struct
    {
        const char* version;
        int cause;
    } cases[] = {{"[4, 1, 500]", 24}, {"[2, 7, 237]", 1}, {"null", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string ring = m_server.Command(
            std::string(R"({"cmd": "ring", "to": "alice", "from": "bob", "kind": "user", "version": )") +
            c.version + "}");
        const long long call = testing_support::JsonNumber(ring, "call");
        ASSERT_GE(call, 0) << ring;
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->FindRingingCall() >= 0; }, kWaitMs));
        m_window->EndCall("Onhook button pressed", 1);
        // told in the end of the accepted call, or in a refusal
        const std::string id = std::to_string(call), cause = std::to_string(c.cause);
        EXPECT_TRUE(testing_gui::PumpUntil(
            [&] {
                return Events("RING released call=" + id + " cause=" + cause) +
                           Events("RING answer call=" + id + " result=30 cause=" + cause) >
                       0;
            },
            kWaitMs));
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
    }
}

using MainKernelCallMenus = KernelWindow;

// A right click in the active-calls pane where no card is, so that none is
// selected, opens the window's own menu; it offers to end each running call,
// and its item ends that call.
TEST_F(MainKernelCallMenus, ThePanesMenuWithoutASelectionEndsARunningCall)
{
    CKernel& kernel = CKernel::GetInstance();
    int32_t slot = -1;
    ASSERT_TRUE(m_window->StartCall(TCallRequest::ToNumber("+3581111111"), &slot)) << m_callErrors;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionConnected(slot); }, kWaitMs));
    CChildDlgActiveCalls* pane = m_window->ActiveCallsPane();
    ASSERT_TRUE(pane->IsWindowVisible());
    ASSERT_EQ(1, pane->GetCallCount());
    const CString display = pane->GetDisplayTextAt(0);
    ASSERT_FALSE(display.IsEmpty());

    std::vector<std::string> items;
    std::string capture;
    {
        testing_gui::WindowWatch menu("#32768", [&](HWND h) {
            HMENU shown = HMENU(::SendMessageA(h, MN_GETHMENU, 0, 0));
            for (int i = 0, n = GetMenuItemCount(shown); i < n; ++i) {
                char text[128] = {};
                GetMenuStringA(shown, UINT(i), text, sizeof(text), MF_BYPOSITION);
                items.push_back(GetMenuItemID(shown, i) == 0 ? "-" : text);
            }
            ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            capture = testing_gui::CaptureWindow(h, "main_active_calls_window_menu");
            // the first item, as the user picks it
            testing_gui::PressKey(VK_DOWN);
            testing_gui::PressKey(VK_RETURN);
        });
        // below the one card: no card is selected there
        HWND list = pane->GetList()->m_hWnd;
        RECT client{};
        ::GetClientRect(list, &client);
        testing_gui::RightClick(list, POINT{client.right / 2, client.bottom - 10});
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return menu.Fired(); }, kWaitMs));
    }
    EXPECT_EQ(nullptr, pane->GetList()->GetFirstSelected());
    EXPECT_EQ((std::vector<std::string>{"End call with " + std::string(display.GetString()), "-",
                                        "Options...", "About", "Exit"}),
              items);
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult same = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/main_active_calls_window_menu.png", 3.0);
    EXPECT_TRUE(same.ran && same.sameSize && same.differentPixels == 0) << same.message;
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return pane->GetCallCount() == 0; }, 30000)) << "the call ended";
    EXPECT_FALSE(kernel.IsSessionActive(slot));
}

class MainKernelCallEnds : public MainKernelConference
{
protected:
    std::vector<int> m_sounds;
    std::vector<std::string> m_offers;

    void PrepareWindow(CTalvaneDlg& window) override
    {
        MainKernelConference::PrepareWindow(window);
        window.Contacts().Hooks().webConfig = [] {
            TWebConfigValues values;
            values.verificationAfterConnect = true;
            return values;
        };
        window.CallSounds().Hooks().played = [this](int sound, const CString&, int) {
            m_sounds.push_back(sound);
        };
        // the offer itself is the caller-ID verification's: here only whether it comes
        window.Account().Hooks().ownNumberVerified = [] { return false; };
        window.Account().Hooks().ownNumberSlotsFull = [] { return false; };
        window.Account().Hooks().runVerifyWizard = [this](int kind, int value, const CString& number) {
            m_offers.push_back(std::to_string(kind) + " " + std::to_string(value) + " " + number.GetString());
        };
    }
    // A call that lasted a second or more has a duration to tell.
    bool LastedASecond(int32_t slot)
    {
        return testing_gui::PumpUntil(
            [&] {
                CString text;
                return CKernel::GetInstance().GetSessionDurationText(slot, text) && text != "00:00:00";
            },
            kWaitMs);
    }
    bool TopMost() const { return (::GetWindowLongA(m_window->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
    int DialTonesPlayed() const { return int(std::count(m_sounds.begin(), m_sounds.end(), 832)); }
};

// While the user talks the window keeps out of the way or on top, as chosen,
// until the last call is over; a call ended while another waits on hold
// resumes that one; a telephone call that was connected and ended well may
// bring the offer to verify the caller id, one never connected does not.
// Every call started plays the dialling tones once.
TEST_F(MainKernelCallEnds, TheWindowAndTheHeldCallFollowTheCallsAndAGoodCallMayOfferVerification)
{
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "pstn": {"+3583333333": ["accept", "ringing", "busy"]}})"),
              R"({"ok": true})");
    CKernel& kernel = CKernel::GetInstance();
    m_window->SetConferenceQuestion([] { return false; });
    m_window->Settings().hideOnConnection = true;
    m_window->Settings().onTopWhenConnected = true;
    ASSERT_TRUE(m_window->IsWindowVisible());
    const int32_t first = CallNumber("+3581111111");
    EXPECT_EQ(1, DialTonesPlayed());
    ASSERT_TRUE(Connected(first));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_window->IsWindowVisible(); }, kWaitMs)) << "hidden";
    EXPECT_TRUE(TopMost());

    const int32_t second = CallNumber("+3582222222");
    EXPECT_EQ(2, DialTonesPlayed());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionHeld(first); }, kWaitMs));
    ASSERT_TRUE(Connected(second));
    ASSERT_TRUE(LastedASecond(second));
    kernel.EndSession(second, "test", 1, 8000);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !kernel.IsSessionHeld(first); }, kWaitMs))
        << "the call left over talks again";
    EXPECT_TRUE(TopMost()) << "a call is still on";
    ASSERT_TRUE(LastedASecond(first));
    kernel.EndSession(first, "test", 1, 8000);
    ASSERT_TRUE(AllEnded());
    testing_gui::PumpPending();
    EXPECT_FALSE(TopMost());
    EXPECT_EQ(m_offers, (std::vector<std::string>{"7 0 ", "7 0 "}));

    // busy: never connected, nothing to verify
    const int32_t third = CallNumber("+3583333333");
    ASSERT_GE(third, 0);
    EXPECT_EQ(3, DialTonesPlayed());
    ASSERT_TRUE(AllEnded());
    testing_gui::PumpPending();
    EXPECT_EQ(m_offers.size(), 2u);
}

// The tray picture's pixels, to tell the blink's two pictures apart.
std::vector<uint32_t> IconPixels(HICON icon)
{
    std::vector<uint32_t> pixels(16 * 16);
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return {};
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB};
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, info.hbmColor, 0, 16, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

class MainKernelCallTimers : public KernelWindow
{
protected:
    void SetUp() override
    {
        KernelWindow::SetUp();
        if (HasFatalFailure())
            return;
        m_window->Settings().onTopWhenConnected = true;
        m_window->CallTimers().Links().executionState = [this](EXECUTION_STATE state) {
            m_requests.push_back(state);
        };
        m_quality = m_window->GetStatusBar()->GetQualityCtrl();
    }
    bool Topmost() const { return (GetWindowLongA(m_window->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
    // The button reaches that state on the window's own (every 500 ms).
    bool Becomes(int button, bool enabled)
    {
        CWnd* control = m_window->GetDlgItem(button);
        return testing_gui::PumpUntil([&] { return (control->IsWindowEnabled() != FALSE) == enabled; },
                                      kWaitMs);
    }
    bool Quality(const std::function<bool(int)>& wanted)
    {
        return testing_gui::PumpUntil([&] { return wanted(m_quality->GetQuality()); }, kWaitMs);
    }
    // The keep-awake timer's ticks; its period is too long to wait for.
    void KeepAwakeTicks()
    {
        for (int tick = 0; tick < 2; ++tick)
            m_window->SendMessage(WM_TIMER, main_ids::kTimerKeepAwake);
    }
    // The tray shows two pictures in turn within the wait.
    bool Blinks()
    {
        std::vector<std::vector<uint32_t>> pictures;
        return testing_gui::PumpUntil(
            [&] {
                const std::vector<uint32_t> now = IconPixels(m_window->Tray().TrayIconPicture());
                if (std::find(pictures.begin(), pictures.end(), now) == pictures.end())
                    pictures.push_back(now);
                return pictures.size() >= 2;
            },
            kWaitMs);
    }

    std::vector<EXECUTION_STATE> m_requests;
    CQualityCtrl* m_quality = nullptr;
};

// The window follows a call on its own: the connected call shows its
// quality (which falls while the gateway loses packets), blinks in the tray,
// keeps the window in front and the system awake; all of it ends with the
// call.
TEST_F(MainKernelCallTimers, TheWindowFollowsACallWhileItRunsAndOnceItEnds)
{
    CKernel& kernel = CKernel::GetInstance();
    ASSERT_NE(m_quality, nullptr);
    EXPECT_EQ(0, m_quality->GetQuality());
    EXPECT_FALSE(Topmost());
    // nothing to call and no call: both greyed; a number makes Call usable
    EXPECT_TRUE(Becomes(IDC_MAIN_OFFHOOK, false));
    EXPECT_TRUE(Becomes(IDC_MAIN_ONHOOK, false));
    m_window->SetInfoComboText("+3581111111");
    EXPECT_TRUE(Becomes(IDC_MAIN_OFFHOOK, true));
    EXPECT_TRUE(Becomes(IDC_MAIN_DIRECTCALL, true));
    int32_t slot = -1;
    ASSERT_TRUE(m_window->StartCall(TCallRequest::ToNumber("+3581111111"), &slot)) << m_callErrors;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionConnected(slot); }, kWaitMs));
    EXPECT_TRUE(Becomes(IDC_MAIN_ONHOOK, true)) << "the running call can be hung up";
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Topmost(); }, kWaitMs));
    EXPECT_TRUE(Blinks()) << "the call's picture and the presence in turn";
    // the gateway's tone arrives whole, then with every second packet lost, then whole again
    EXPECT_TRUE(Quality([](int level) { return level > 2; })) << m_quality->GetQuality();
    ASSERT_EQ(m_server.Command(R"({"cmd": "script", "media_drop": 0.5})"), R"({"ok": true})");
    EXPECT_TRUE(Quality([](int level) { return level == 1; })) << m_quality->GetQuality();
    ASSERT_EQ(m_server.Command(R"({"cmd": "script", "media_drop": 0})"), R"({"ok": true})");
    EXPECT_TRUE(Quality([](int level) { return level > 2; })) << m_quality->GetQuality();
    // the keep-awake request is made once for the calls
    KeepAwakeTicks();
    EXPECT_EQ(m_requests,
              (std::vector<EXECUTION_STATE>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED}));

    kernel.EndSession(slot, "Onhook button pressed", 1, 8000);
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, kWaitMs));
    EXPECT_TRUE(Quality([](int level) { return level == 0; }));
    EXPECT_FALSE(Topmost());
    EXPECT_TRUE(Becomes(IDC_MAIN_ONHOOK, false)) << "no call left to hang up";
    m_window->ClearInfoComboText();
    EXPECT_TRUE(Becomes(IDC_MAIN_OFFHOOK, false));
    // the tray keeps the presence: no blink runs any more
    const std::vector<uint32_t> settled = IconPixels(m_window->Tray().TrayIconPicture());
    testing_gui::PumpUntil([] { return false; }, 2500);
    EXPECT_EQ(settled, IconPixels(m_window->Tray().TrayIconPicture()));
    KeepAwakeTicks();
    ASSERT_EQ(m_requests.size(), 2u);
    EXPECT_EQ(m_requests.back(), EXECUTION_STATE(ES_CONTINUOUS)) << "released once the calls ended";
}

} // namespace
