// The window on the program's own kernel (the process-wide one, as the
// program starts it) against the service double, and what goes to the
// service and comes back: SMS sent from the window and the service's answers
// and delivery reports reaching its history rows, a scheduled SMS cancelled
// from the history, click-to-call sessions listed, ended and kept in the
// history, the contact list's most-used group that calls and SMS fill, the
// service's word on a call and the user's choices every call carries. The
// kernel is started once per process, so each suite holds one test.
#include "mainwnd/tests/CallsKernelFixture.h"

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
#include "panes/ActiveCallListCtrl.h"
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

using calls_kernel_test::KernelWindow;

class MainKernelSms : public KernelWindow
{
};

TEST_F(MainKernelSms, MessagesGoOutAndTheServicesWordReachesTheirRows)
{
    // the service answers without a result, then reports the delivery
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "sms_result": null, "sms_report": 8})"),
              R"({"ok": true})");
    // the message carries the own country, as calls do, for numbers written without theirs
    CContactRecord own;
    own.m_country = 358;
    m_window->Messages().SetOwnRecord(own);
    ASSERT_TRUE(m_window->Messages().SendSms("+3581234567", "", "", "Hello from the window"));
    bool shown = false;
    CSms* sms = NewestSms("+3581234567", shown);
    ASSERT_NE(sms, nullptr);
    EXPECT_TRUE(shown) << "the row shows at once";
    const std::string guid = sms->GetGuid().GetString();
    EXPECT_TRUE(
        WaitForEvent("SMS guid=" + guid + " to=+3581234567 text=Hello from the window scheduled=no tag=358"));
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
    {
        // its moment in the user's long date and short time, as Windows writes them
        SYSTEMTIME at{};
        at.wYear = WORD(later.date.year), at.wMonth = WORD(later.date.month), at.wDay = WORD(later.date.day);
        at.wHour = WORD(later.time.hour), at.wMinute = WORD(later.time.minute);
        FILETIME file{};
        ASSERT_TRUE(SystemTimeToFileTime(&at, &file) && FileTimeToSystemTime(&file, &at));
        char date[128] = {}, time[64] = {};
        ASSERT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &at, nullptr, date, sizeof date), 0);
        ASSERT_GT(GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &at, nullptr, time, sizeof time), 0);
        CSingleLock lock(CKernel::GetInstance().GetLockPointer(), TRUE);
        EXPECT_EQ(std::string(scheduled->GetStateText(false).GetString()),
                  std::string("The SMS has been scheduled for delivery on ") + date + " at " + time + ".");
    }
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

class MainKernelStoredSms : public KernelWindow
{
};

// A message the service keeps for later outlives the run that sent it: read
// back from the history file (here after another user's log-on, as after the
// program's restart), its row's cancel still reaches the service, and its
// machine's lines go to the program's trace as calls' do.
TEST_F(MainKernelStoredSms, AScheduledMessageOfAnEarlierRunIsCancelledFromItsRow)
{
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "sms_result": 46})"), R"({"ok": true})");
    TDateTime later;
    later.SetFromTime(int64_t(std::time(nullptr)) + 3600);
    ASSERT_TRUE(m_window->Messages().SendSms("+3587654321", "", "", "Later", &later));
    bool shown = false;
    CSms* sent = NewestSms("+3587654321", shown);
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return StateOf(sent) == SmsState::Scheduled; }, kWaitMs));
    const CString guid = sent->GetGuid();
    EXPECT_TRUE(m_shell.Traced("SMS[" + std::string(guid) + "]: old=Requesting new=Scheduled"));

    CKernel& kernel = CKernel::GetInstance();
    CHistoryStore& store = kernel.GetHistoryStore();
    for (const char* user : {"bob", "alice"}) {
        kernel.Logoff(CKernel::TReason{0, "test"});
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_window->IsOnline(); }, kWaitMs));
        CString password("secret");
        kernel.Logon(user, password);
        ASSERT_TRUE(testing_gui::PumpUntil(
            [&] { return m_window->IsOnline() != FALSE && store.GetUserName() == user; }, kWaitMs));
    }
    // alice's rows again, read from her file
    CSms* stored = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            stored = NewestSms("+3587654321", shown);
            return stored != nullptr;
        },
        kWaitMs));
    ASSERT_EQ(stored, dynamic_cast<CSms*>(store.FindSmsByGuid(guid)));
    ASSERT_EQ(SmsState::Scheduled, StateOf(stored));

    CHistoryListCtrl& rows = m_window->HistoryPane()->List();
    for (int i = 0; i < rows.GetItemCount(); ++i)
        if (store.GetSms(int32_t(rows.GetItemData(rows.GetItem(i)))) == stored)
            rows.SelectItem(rows.GetItem(i), true, false);
    m_window->HistoryPane()->OnCancelScheduledSms();
    EXPECT_TRUE(WaitForEvent("SMS cancel guid=" + std::string(guid)));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return StateOf(stored) == SmsState::Cancelled; }, kWaitMs));
    // the cancel's request and answer, as the program's trace file shows them
    EXPECT_TRUE(m_shell.Traced("SMS[" + std::string(guid) + "]: old=Scheduled new=Unknown"));
}

class MainKernelClickToCall : public KernelWindow
{
protected:
    std::vector<std::string> m_offers;
};

// A session is listed while it runs; once both phones talk the window steps
// aside and, after the service's delay, the destination is offered as a new
// contact; the user's end leaves it in the history and, as it went well,
// brings the offer to verify the own number.
TEST_F(MainKernelClickToCall, ASessionIsListedEndedAndKept)
{
    m_window->Settings().hideOnConnection = true;
    m_window->Contacts().Hooks().webConfig = [] {
        TWebConfigValues values;
        values.autoAddPstnContacts = true;
        values.autoAddPstnContactsTimeout = 400;
        values.verificationAfterConnect = true;
        return values;
    };
    // the offer itself is the caller-ID verification's: here only whether it comes
    m_window->Account().Hooks().ownNumberVerified = [] { return false; };
    m_window->Account().Hooks().ownNumberSlotsFull = [] { return false; };
    m_window->Account().Hooks().runVerifyWizard = [this](int kind, int, const CString& number) {
        m_offers.push_back(std::to_string(kind) + " " + number.GetString());
    };
    // the exchange rings both phones and connects them
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "click2call_charge": [0, 0, 0, 0, 0, 0]})"),
              R"({"ok": true})");
    const CString own("+3581111111");
    int32_t slot = -1;
    TCallRequest fromOwn = TCallRequest::ToNumber("+358 222-2222", true);
    fromOwn.phoneToPhoneFrom = own;
    ASSERT_TRUE(m_window->Calls().StartCall(fromOwn, &slot));
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(WaitForEvent("CLICK2CALL a=yes b=+3582222222"));
    // the request names the client by its key, as its other requests do
    const std::vector<std::string> requests = testing_support::JsonList(
        m_server.Command(R"({"cmd": "elements", "type": 301, "names": ["SessionTypeV1", "UniqueIdV1"]})"),
        "messages");
    ASSERT_FALSE(requests.empty());
    const CString key = CKernel::GetInstance().GetPublicKeyText();
    ASSERT_FALSE(key.IsEmpty());
    EXPECT_EQ("SessionTypeV1=4|UniqueIdV1=" + std::string(key), requests.back());
    // the session's machine writes to the program's trace, as calls do
    EXPECT_TRUE(m_shell.Traced("CLICK2CALL[" + std::to_string(slot) + "]: statechange"));
    CChildDlgActiveCalls* pane = m_window->ActiveCallsPane();
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return pane->ContainsCall(slot); }, kWaitMs));
    EXPECT_EQ(IDC_MAIN_SHOW_ACTIVECALLS, m_window->CurrentViewTab());
    // the service confirmed the own number: later sessions start from it
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->Panes().ClickToCallNumber() == own; }, kWaitMs));

    // the card tells what each side costs, one side a line
    CString detail1, detail2;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            if (const CActiveCallListCtrl::TCall* card = pane->GetList()->FindCall(slot))
                detail1 = card->detail1, detail2 = card->detail2;
            return !detail1.IsEmpty();
        },
        kWaitMs));
    EXPECT_EQ(std::string(detail1.GetString()), "A-side: This call is FREE!, ");
    EXPECT_EQ(std::string(detail2.GetString()), "B-side: This call is FREE!");

    // both phones talk
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_window->IsWindowVisible(); }, kWaitMs))
        << "hidden on connection";
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Offered("+3582222222"); }, kWaitMs));
    if (CAddContactV4Dlg* add = m_window->Contacts().AddContactDialog(); add && add->m_hWnd)
        add->CloseIfOpen();

    // the user ends it: it leaves the pane, and the history keeps it
    CKernel::GetInstance().EndSession(slot, "Onhook button pressed", 1, 8000);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return pane->GetCallCount() == 0; }, kWaitMs));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_offers.empty(); }, kWaitMs));
    EXPECT_EQ(m_offers, (std::vector<std::string>{"7 +3581111111"}));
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
    m_window->Calls().SetOwnNumberQuestion([](CString&) { return false; });
    EXPECT_FALSE(m_window->Calls().StartCall(TCallRequest::ToNumber("+3582222222", true)));
    const int sessions = Events("CLICK2CALL");
    testing_gui::PumpUntil([] { return false; }, 500);
    EXPECT_EQ(sessions, Events("CLICK2CALL")) << "none is new";

    // a user of the service typed for the direct-call button has no telephone
    // to ring: asked first, No leaves for the start page, Yes calls the
    // computer instead
    m_window->Profile().WriteText("Click2Call\\alice", "Cli", own);
    m_window->SelectViewTab(IDC_MAIN_SHOW_START);
    const int startView = m_window->CurrentViewTab(); // the contacts where the skin has no start page
    m_window->SelectViewTab(IDC_MAIN_SHOW_DIALPAD);
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        std::string question;
        testing_gui::WindowWatch box("#32770", [&](HWND h) {
            testing_gui::PumpUntil([h] { return ::GetDlgItem(h, 0xFFFF) != nullptr; }, 2000);
            question = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
            ::PostMessageA(h, WM_COMMAND, answer, 0);
        });
        int32_t userSlot = -1;
        const bool started = m_window->Calls().StartCall(TCallRequest::Typed("sipdesk", true), &userSlot);
        EXPECT_TRUE(box.Fired());
        EXPECT_EQ("Sorry, 'Phone-to-phone' cannot be used in conjunction with 'computer to computer' "
                  "calls.\r\nWould you like to continue using your computer to make this call?",
                  question);
        EXPECT_EQ(answer == IDYES, started);
        if (answer == IDNO) {
            EXPECT_EQ(startView, m_window->CurrentViewTab());
            EXPECT_EQ(sessions, Events("CLICK2CALL")) << "no session for a user";
        } else {
            ASSERT_GE(userSlot, 0);
            EXPECT_EQ(4, CKernel::GetInstance().GetSessionCallType(userSlot)) << "computer to computer";
            CKernel::GetInstance().EndSession(userSlot, "test", 1, 8000);
            EXPECT_TRUE(testing_gui::PumpUntil(
                [&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, kWaitMs));
        }
    }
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
        m_window->Commands().Hooks().runOptions = [=](TOptionsValues& values, int) {
            values.showMostUsedList = show ? 1 : 0;
            values.maxMostUsedItems = count;
            return true;
        };
        m_window->SendMessage(WM_COMMAND, IDM_TOOLS_OPTIONS, 0);
        m_window->Commands().Hooks().runOptions = nullptr;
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
        ASSERT_TRUE(m_window->Calls().StartCall(request, &slot)) << target << ": " << m_callErrors;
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

// A phone-to-phone call counts its destination as a call does, and the
// group shows it at once.
TEST_F(MainKernelMostUsed, APhoneToPhoneCallCountsItsDestination)
{
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return List().PeekMostUsedGroup() && Store().GetUser() == "alice"; }, kWaitMs));
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "click2call_charge": [0, 0, 0, 0, 0, 0]})"),
              R"({"ok": true})");
    TCallRequest request = TCallRequest::ToNumber("+358 222-2222", true);
    request.phoneToPhoneFrom = "+3581111111";
    int32_t slot = -1;
    ASSERT_TRUE(m_window->Calls().StartCall(request, &slot)) << m_callErrors;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(1u, Counted("+3582222222", 0).usageCount);
    EXPECT_EQ(std::vector<std::string>{"+3582222222"}, Entries());
    CKernel::GetInstance().EndSession(slot, "test", 1, 8000);
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, kWaitMs));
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
    ASSERT_TRUE(m_window->Calls().StartCall(TCallRequest::ToNumber("+3581000005"), &slot));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !pages.empty(); }, kWaitMs));
    EXPECT_EQ(
        pages,
        std::vector<std::string>{
            "0 Sorry, you do not have enough credit to complete this call.\r\nPlease buy credit here."});

    pages.clear();
    ASSERT_TRUE(m_window->Calls().StartCall(TCallRequest::ToNumber("+3581234567"), &slot));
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

class MainKernelSelectedContact : public KernelWindow
{
};

// With the contacts view shown, the call button of an empty box calls the
// contact selected in the list; the direct-call button calls that contact
// phone to phone when the box names it.
TEST_F(MainKernelSelectedContact, TheButtonsCallTheSelectedContact)
{
    std::vector<TCallRequest> requests;
    m_window->Commands().Hooks().startCall = [&](const TCallRequest& request) {
        requests.push_back(request);
    };
    uint32_t now = 100000;
    m_window->Commands().Hooks().tickCount = [&] { return now; };
    m_window->SendMessage(WM_COMMAND, IDC_MAIN_SHOW_CONTACTS, 0);
    CContactListCtrl& list = m_window->ContactsPane()->List();
    CContactListModel::TItem* bob = nullptr;
    int type = 0;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            return CKernel::GetInstance().GetContactList().Contains("bob", type) &&
                   list.FindItem("bob", type, &bob);
        },
        kWaitMs));
    // the row shows once its group is open
    for (CContactListModel::TItem* group = list.GetGroupOf(bob); group; group = list.GetGroupOf(group))
        if (!group->expanded)
            list.ExpandItem(group, true, false, true);
    list.SelectItem(bob, true, true);
    m_window->Commands().ClearInfoComboText();
    m_window->SendMessage(WM_COMMAND, IDC_MAIN_OFFHOOK, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, ECallTarget::Contact);
    EXPECT_EQ(std::string(requests[0].contact.m_userName.GetString()), "bob");
    EXPECT_FALSE(requests[0].phoneToPhone);

    now += 3000;
    m_window->Commands().SetInfoComboText(list.GetItemContactName(bob));
    m_window->SendMessage(WM_COMMAND, IDC_MAIN_DIRECTCALL, 0);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, ECallTarget::Contact);
    EXPECT_TRUE(requests[1].phoneToPhone);

    // another view: the selection of a hidden list calls nobody
    now += 3000;
    m_window->Commands().ClearInfoComboText();
    m_window->SendMessage(WM_COMMAND, IDC_MAIN_SHOW_DIALPAD, 0);
    m_window->SendMessage(WM_COMMAND, IDC_MAIN_OFFHOOK, 0);
    EXPECT_EQ(requests.size(), 2u);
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
// language for a user's call; the wizard's test call carries them too.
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
        ASSERT_TRUE(m_window->Calls().StartCall(request, &slot)) << m_callErrors;
        std::vector<std::string> setUps;
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return (setUps = SetUps()).size() > sent; }, kWaitMs));
        sent = setUps.size();
        EXPECT_EQ(c.setUp, setUps.back());
        kernel.EndSession(slot, "test", 1, 8000);
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
    }
    // the wizard's test call carries them as every call to a user does
    CString reason;
    const int32_t test =
        m_window->Calls().StartTestCall(m_window->m_hWnd, main_ids::kCallEventMessage, "echo123", reason);
    ASSERT_GE(test, 0) << reason.GetString();
    std::vector<std::string> setUps;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return (setUps = SetUps()).size() > sent; }, kWaitMs));
    EXPECT_EQ("DestinationV1=1,echo123|SourceV3=1,0,alice,0,246|CallerIdV2=0,+3587770000|WanSpecifierV2=-|"
              "DestinationIsContactV1=-|LanguageV1=" +
                  language,
              setUps.back());
    kernel.EndSession(test, "test", 1, 8000);
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
    // the echo test account is called as a known contact
    int32_t echo = -1;
    TCallRequest toEcho = TCallRequest::Typed("echo123");
    toEcho.skipSetupCheck = true;
    ASSERT_TRUE(m_window->Calls().StartCall(toEcho, &echo)) << m_callErrors;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return (setUps = SetUps()).size() > sent + 1; }, kWaitMs));
    EXPECT_EQ("DestinationV1=1,ECHO123|SourceV3=1,0,alice,0,246|CallerIdV2=0,+3587770000|WanSpecifierV2=-|"
              "DestinationIsContactV1=+|LanguageV1=" +
                  language,
              setUps.back());
    kernel.EndSession(echo, "test", 1, 8000);
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
    SetContactNumberComparer(nullptr);
}

} // namespace
