// The Phonebook buttons of the SMS and direct-call panes on the window's own
// kernel: each opens the contact picker over the kernel's contact list and
// the pick lands in the pane; resting on the SMS pane's Send button or the
// direct-call pane's Call button asks the service double for the price, from
// the user's country, which the button's tooltip then shows. The kernel is
// started once per process, so each suite holds one test.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/ImportDlgIds.h"
#include "framework/WinThread.h"
#include "app/ShellServices.h"
#include "calls/HistoryObjects.h"
#include "contacts/PhoneNumbers.h"
#include "kernel/ContactList.h"
#include "kernel/HistoryStore.h"
#include "kernel/UserFiles.h"
#include "kernel/tests/TempFolder.h"
#include "panes/ChildDlgHistory.h"
#include "kernel/KernelTexts.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/PaneHosts.h"
#include "panes/CallPanesRes.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/ChildDlgSms.h"
#include "panes/HistoryPanesRes.h"

#include <commctrl.h>
#include <ctime>

#include <string>
#include <vector>

namespace {

CContactRecord* PhoneContact(const char* user, const char* first, const char* last,
                             std::initializer_list<std::pair<int, const char*>> numbers)
{
    auto* record = new CContactRecord;
    record->m_contactType = 2;
    record->m_userName = user;
    record->m_firstName = first;
    record->m_lastName = last;
    int slot = 0;
    for (const auto& [kind, number] : numbers) {
        record->m_numberKinds[slot] = kind;
        record->m_numbers[slot++] = number;
    }
    return record;
}

// Each message offered to the windows' PreTranslateMessage first, as the
// program's own loop does (the panes watch the mouse there).
bool PumpTranslatedUntil(const std::function<bool()>& done, unsigned timeoutMs)
{
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (!done()) {
        if (::GetTickCount64() > end)
            return false;
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!AfxPreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
        ::Sleep(5);
    }
    return true;
}

class PanePickers : public mainwnd_test::KernelWindowFixture
{
protected:
    void SetUp() override
    {
        KernelWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        CContactList& contacts = CKernel::GetInstance().GetContactList();
        // the service's list of alice's contacts first, so that it does not replace these
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return contacts.GetCount() > 0; }, kWaitMs));
        testing_gui::PumpPending();
        contacts.AddOrReplace(
            PhoneContact("anna", "Anna", "Berg", {{3, "+31 6 1234 5678"}, {1, "+31 20 123 4567"}}));
        contacts.AddOrReplace(PhoneContact("bo", "Bo", "", {{2, "+49 30 555"}}));
    }
    // The picker the pane's button opened, once it shows.
    CImportContactsDlg* OpenPicker(HWND pane, int button, bool sms)
    {
        EXPECT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));
        testing_gui::ClickCentre(::GetDlgItem(pane, button));
        CMainPaneHosts* hosts = m_window->PaneHosts();
        CImportContactsDlg* picker = nullptr;
        testing_gui::PumpUntil(
            [&] {
                picker = sms ? hosts->SmsPicker() : hosts->DirectCallPicker();
                return picker != nullptr && picker->m_hWnd != nullptr && picker->IsWindowVisible();
            },
            kWaitMs);
        if (picker != nullptr && picker->m_hWnd != nullptr)
            picker->SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return picker;
    }
    std::vector<std::string> Items(CImportContactsDlg& picker)
    {
        HWND list = picker.ListPage().Item(IDC_IMPORT_LIST);
        std::vector<std::string> out;
        for (int i = 0; i < ListView_GetItemCount(list); ++i) {
            char text[256] = {};
            ListView_GetItemText(list, i, 0, text, sizeof text);
            out.push_back(text);
        }
        return out;
    }
    // A real click on the item's text, then Next.
    void PickAndNext(CImportContactsDlg& picker, int index)
    {
        HWND list = picker.ListPage().Item(IDC_IMPORT_LIST);
        RECT rect{};
        ListView_GetItemRect(list, index, &rect, LVIR_LABEL);
        testing_gui::BringToFront(picker.m_hWnd);
        testing_gui::Click(list, POINT{rect.left + 20, (rect.top + rect.bottom) / 2});
        testing_gui::PumpPending();
        ::Sleep(::GetDoubleClickTime() + 100);
        testing_gui::ClickCentre(::GetDlgItem(picker.m_hWnd, IDC_IMPORT_NEXT));
        testing_gui::PumpUntil([&] { return !picker.IsWindowVisible(); }, kWaitMs);
    }
    // The user's own record as the service sends it, with the country.
    void SetOwnCountry(int country)
    {
        ASSERT_EQ(m_server.Command(R"({"cmd": "push", "to": "alice", "type": 109, "result": 1, )"
                                   R"("userinfo": {"country": )" +
                                   std::to_string(country) + "}}"),
                  R"({"ok": true})");
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_window->OwnProfile().m_country == country; }, kWaitMs));
    }
    // The visible tooltip whose text is the one given, once it shows.
    HWND ShownTip(const std::string& text)
    {
        HWND tip = nullptr;
        PumpTranslatedUntil(
            [&] {
                for (tip = ::FindWindowA(TOOLTIPS_CLASSA, nullptr); tip != nullptr;
                     tip = ::FindWindowExA(nullptr, tip, TOOLTIPS_CLASSA, nullptr))
                    if (::IsWindowVisible(tip) && testing_gui::WindowText(tip) == text)
                        return true;
                return false;
            },
            kWaitMs);
        return tip;
    }
    void ExpectLooksAsReference(HWND window, const std::string& name)
    {
        testing_gui::ParkPointer();
        testing_gui::PumpPending();
        const std::string capture = testing_gui::CaptureWindow(window, name);
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult same =
            testing_gui::CompareWithReference(capture, "mainwnd/tests/references/" + name + ".png", 3.0);
        EXPECT_TRUE(same.ran && same.sameSize && same.differentPixels == 0) << same.message;
    }
};

class PanePickersSms : public PanePickers
{
protected:
    std::vector<std::string> ConfigSteps() override { return {"200,lines=REQUESTCHARGEINFO=YES"}; }
};

class PanePickersDirectCall : public PanePickers
{
};

// Without the program's shell the kernel's text loader is missing: the
// windows take their texts from the program's string table here, as the
// program's start installs it.
class WithProgramTexts : public PanePickers
{
protected:
    void SetUp() override
    {
        SetTranslatedTextLoader([](unsigned id, CString& text) {
            text = LoadTranslatedText(id);
            return !text.IsEmpty();
        });
        PanePickers::SetUp();
    }
    void TearDown() override
    {
        PanePickers::TearDown();
        SetTranslatedTextLoader(nullptr);
    }
};

class DirectCallPrice : public WithProgramTexts
{
protected:
    std::vector<std::string> ConfigSteps() override { return {"200,lines=REQUESTCHARGEINFO=YES"}; }
};

} // namespace

TEST_F(PanePickersSms, ThePickedMobileNumberIsPricedOnTheSendButton)
{
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_config.GetFetchesEnded() >= 1; }, kWaitMs));
    SetOwnCountry(246);
    m_window->SelectViewTab(IDC_MAIN_SHOW_SMS);
    testing_gui::PumpPending();
    ASSERT_TRUE(m_window->SmsPane() && m_window->SmsPane()->m_hWnd);
    HWND pane = m_window->SmsPane()->m_hWnd;

    CImportContactsDlg* picker = OpenPicker(pane, IDC_HP_SMS_PHONEBOOK, true);
    ASSERT_NE(nullptr, picker);
    EXPECT_EQ(CImportContactsDlg::SmsContacts, picker->GetMode());
    EXPECT_EQ((std::vector<std::string>{"Anna Berg <+31612345678>"}), Items(*picker))
        << "mobile numbers only";
    ExpectLooksAsReference(picker->m_hWnd, "pane_sms_picker");
    PickAndNext(*picker, 0);
    HWND recipients = ::GetDlgItem(pane, IDC_HP_SMS_RECIPIENTS);
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return testing_gui::WindowText(recipients) == "Anna Berg <+31612345678>"; }, kWaitMs))
        << testing_gui::WindowText(recipients);

    // a message typed: Send is enabled, and resting on it asks the price of the picked number
    m_server.Command(R"({"cmd": "calls", "sms_prices": {"+31612345678": 120000}})");
    ASSERT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));
    HWND message = ::GetDlgItem(pane, IDC_HP_SMS_TEXT);
    ::SetFocus(message);
    testing_gui::TypeText("Hello");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return testing_gui::WindowText(message) == "Hello"; }, kWaitMs));
    HWND send = ::GetDlgItem(pane, IDC_HP_SMS_SEND);
    ASSERT_TRUE(::IsWindowEnabled(send));
    testing_gui::MoveMouse(send, POINT{5, 5});
    testing_gui::MoveMouse(send, POINT{9, 9});
    // from the user's own country, as the message itself goes
    ASSERT_TRUE(
        PumpTranslatedUntil([&] { return Events("RATE kind=6 number=+31612345678 tag=246") >= 1; }, kWaitMs));
    const std::string price =
        std::string(m_window->PaneHosts()->FormatAmount(120000).GetString()) + " per message";
    ASSERT_TRUE(PumpTranslatedUntil(
        [&] { return std::string(m_window->SmsPane()->PriceText().GetString()) == price; }, kWaitMs))
        << m_window->SmsPane()->PriceText().GetString();

    // the tooltip shows it when the mouse comes to rest on Send again
    testing_gui::MoveMouse(pane, POINT{2, 2});
    testing_gui::MoveMouse(send, POINT{10, 10});
    testing_gui::MoveMouse(send, POINT{11, 11});
    HWND tip = ShownTip(price);
    ASSERT_NE(nullptr, tip) << price;
    PumpTranslatedUntil([] { return false; }, 200);
    const std::string capture = testing_gui::CaptureWindow(tip, "pane_sms_price_tip");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult same =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/pane_sms_price_tip.png", 3.0);
    EXPECT_TRUE(same.ran && same.sameSize && same.differentPixels == 0) << same.message;

    // the picker's "Add (mobile) Contact": the service's answer comes back
    // through the pane, the new mobile number joins the list ticked and the
    // window tells the user
    std::vector<std::string> notices;
    m_window->Messages().SetReplyNotice([&](const CString& text) { notices.push_back(text.GetString()); });
    picker = OpenPicker(pane, IDC_HP_SMS_PHONEBOOK, true);
    ASSERT_NE(nullptr, picker);
    testing_gui::BringToFront(picker->m_hWnd);
    testing_gui::ClickCentre(picker->ListPage().Item(IDC_IMPORT_ADD_MOBILE));
    CAddContactV4Dlg* add = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            add = m_window->Contacts().AddContactDialog();
            return add != nullptr && add->m_hWnd != nullptr && add->IsWindowVisible();
        },
        kWaitMs));
    EXPECT_TRUE(add->IsForwardMode()) << "its answer goes to the pane";
    CContactRecord cem;
    cem.m_contactType = 2;
    cem.m_userName = "Cem Arslan";
    cem.m_firstName = "Cem";
    cem.m_lastName = "Arslan";
    cem.m_numberKinds[0] = 3;
    cem.m_numbers[0] = "+31655555555";
    ASSERT_TRUE(add->AddPhoneContact(cem));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !notices.empty(); }, kWaitMs));
    HWND list = picker->ListPage().Item(IDC_IMPORT_LIST);
    const std::vector<std::string> items = Items(*picker);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ("Cem Arslan <+31655555555>", items[1]);
    EXPECT_TRUE(ListView_GetCheckState(list, 1));
    picker->ShowWindow(SW_HIDE);
}

TEST_F(PanePickersDirectCall, ThePickedNumberBecomesTheDestination)
{
    m_window->SelectViewTab(IDC_MAIN_SHOW_DIRECTCALL);
    testing_gui::PumpPending();
    ASSERT_TRUE(m_window->DirectCallPane() && m_window->DirectCallPane()->m_hWnd);
    HWND direct = m_window->DirectCallPane()->m_hWnd;

    CImportContactsDlg* picker = OpenPicker(direct, IDC_DIRECT_PHONEBOOK, false);
    ASSERT_NE(nullptr, picker);
    EXPECT_EQ(CImportContactsDlg::DirectCallContacts, picker->GetMode());
    EXPECT_EQ(
        (std::vector<std::string>{"Anna Berg <+31612345678>", "Anna Berg <+31201234567>", "Bo <+4930555>"}),
        Items(*picker));
    ExpectLooksAsReference(picker->m_hWnd, "pane_direct_call_picker");
    PickAndNext(*picker, 2);
    HWND destination = ::GetDlgItem(direct, IDC_DIRECT_DESTINATION);
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return testing_gui::WindowText(destination) == "+4930555"; }, kWaitMs))
        << testing_gui::WindowText(destination);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(direct, IDC_DIRECT_CALL))) << "a destination: Call is offered";
}

// A destination typed, resting on Call asks the service what the direct call
// costs, from the user's own country; the service's notice (the fair use
// exceeded) follows the price in the button's tooltip.
TEST_F(DirectCallPrice, TheTypedDestinationIsPricedWithTheServicesNotice)
{
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_config.GetFetchesEnded() >= 1; }, kWaitMs));
    SetOwnCountry(246);
    // the two sides' rates add up: 0.035 a minute
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "pstn_rates": {"+49": [0, 15000, 60, 0, 2]},)"
                               R"( "click2call_charge": [0, 20000, 60, 0, 15000, 60]})"),
              R"({"ok": true})");
    m_window->SelectViewTab(IDC_MAIN_SHOW_DIRECTCALL);
    testing_gui::PumpPending();
    CChildDlgDirectCall* pane = m_window->DirectCallPane();
    ASSERT_TRUE(pane && pane->m_hWnd);
    ASSERT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));
    HWND destination = ::GetDlgItem(pane->m_hWnd, IDC_DIRECT_DESTINATION);
    testing_gui::ClickCentre(destination);
    testing_gui::TypeText("+4930123456");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return testing_gui::WindowText(destination) == "+4930123456"; },
                                       kWaitMs))
        << testing_gui::WindowText(destination);
    HWND call = ::GetDlgItem(pane->m_hWnd, IDC_DIRECT_CALL);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowEnabled(call) != FALSE; }, kWaitMs));

    testing_gui::MoveMouse(call, POINT{5, 5});
    testing_gui::MoveMouse(call, POINT{9, 9});
    ASSERT_TRUE(
        PumpTranslatedUntil([&] { return Events("RATE kind=4 number=+4930123456 tag=246") >= 1; }, kWaitMs));
    const std::string price = std::string(m_window->PaneHosts()->FormatAmount(35000).GetString()) +
                              " / Minute (You have exceeded the fair use policy)";
    ASSERT_TRUE(
        PumpTranslatedUntil([&] { return std::string(pane->GetChargeText().GetString()) == price; }, kWaitMs))
        << pane->GetChargeText().GetString();

    // the same numbers ask no more: the tip shows the price at the next rest
    testing_gui::MoveMouse(call, POINT{10, 10});
    testing_gui::MoveMouse(call, POINT{11, 11});
    HWND tip = ShownTip(price);
    ASSERT_NE(nullptr, tip) << price;
    EXPECT_EQ(1, Events("RATE kind=4"));
    PumpTranslatedUntil([] { return false; }, 200);
    const std::string capture = testing_gui::CaptureWindow(tip, "pane_direct_call_price_tip");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult same = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/pane_direct_call_price_tip.png", 3.0);
    EXPECT_TRUE(same.ran && same.sameSize && same.differentPixels == 0) << same.message;
}

namespace {

class ReceivedContacts : public WithProgramTexts
{
protected:
    void SetUp() override
    {
        // the contact list finds a number in any form, as the program's start installs it
        SetContactNumberComparer([](const CString& first, const CString& second, int country) {
            return NormalizePhoneNumbers(first, second, country, true, false);
        });
        // the history of the test's own
        SetUserDataDirectoryProvider(m_data.Provider());
        WithProgramTexts::SetUp();
    }
    void TearDown() override
    {
        WithProgramTexts::TearDown();
        SetUserDataDirectoryProvider(nullptr);
        SetContactNumberComparer(nullptr);
    }
    // The history row of the entry, by its title.
    std::string RowTitle(int32_t id)
    {
        CHistoryListCtrl& rows = m_window->HistoryPane()->List();
        const CHistoryListCtrl::TItem* row = rows.FindItemByData(id);
        return row ? std::string(row->title) : "";
    }
    TempFolder m_data;
};

} // namespace

// A user sends contacts: the window takes the session and offers the new ones
// among them (neither the user nor a contact already); a second sender is
// turned away while they show. Next adds the ticked phone contact at once and
// asks for the message that goes with the user contact; the second Next adds him.
TEST_F(ReceivedContacts, TheNewOnesAreOfferedAndTheTickedOnesAdded)
{
    // a missed call from the number that comes as a phone contact
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return CKernel::GetInstance().GetHistoryStore().GetUserName() == "alice"; }, kWaitMs));
    TCallFields missed;
    missed.m_strNumber = "+441632960123";
    missed.m_nCallType = 2;
    missed.m_nEndCause = 3;
    missed.m_startTime = int64_t(std::time(nullptr));
    m_window->HistoryPane()->AddEntry(new CHistoryCall(missed));
    const int32_t missedId =
        int32_t(m_window->HistoryPane()->List().GetItemData(m_window->HistoryPane()->List().GetItem(0)));
    ASSERT_EQ("+441632960123", RowTitle(missedId));

    const std::string sent = m_server.Command(
        R"({"cmd": "contacts", "to": "alice", "from": "dora", "display": "Dora Explorer", "contacts": [)"
        R"({"user": "anna.smith", "display": "Anna Smith"}, {"user": "bob", "display": "Bob"},)"
        R"({"user": "alice", "display": "Alice"},)"
        R"({"user": "Kim Hall", "type": 2, "numbers": [[1, "+441632960123"]]}]})");
    const long long first = testing_support::JsonNumber(sent, "call");
    ASSERT_GT(first, 0) << sent;
    ASSERT_TRUE(WaitForEvents("CONTACTS answer call=" + std::to_string(first) + " result=1"));
    CImportContactsDlg& dialog = m_window->Imports().ReceivedContactsDialog();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return dialog.m_hWnd && dialog.IsWindowVisible(); }, kWaitMs));
    EXPECT_EQ(CImportContactsDlg::IncomingContacts, dialog.GetMode());
    EXPECT_EQ((std::vector<std::string>{"Anna Smith (anna.smith)", "Kim Hall"}), Items(dialog));
    dialog.SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ExpectLooksAsReference(dialog.m_hWnd, "received_contacts");

    // another sender waits until these are dealt with
    const long long second = testing_support::JsonNumber(
        m_server.Command(
            R"({"cmd": "contacts", "to": "alice", "from": "smithy", "contacts": [{"user": "carol"}]})"),
        "call");
    ASSERT_TRUE(WaitForEvents("CONTACTS answer call=" + std::to_string(second) + " result="));
    EXPECT_EQ(0, Events("CONTACTS answer call=" + std::to_string(second) + " result=1"));
    EXPECT_EQ(1, Events("CONTACTS answer call=" + std::to_string(second) + " result=30 cause=2"));

    CKernel& kernel = CKernel::GetInstance();
    CContactList& contacts = kernel.GetContactList();
    testing_gui::BringToFront(dialog.m_hWnd);
    testing_gui::ClickCentre(::GetDlgItem(dialog.m_hWnd, IDC_IMPORT_NEXT));
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return dialog.MessagePage().IsWindowVisible() != FALSE; }, kWaitMs));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return contacts.Find("Kim Hall", 2, nullptr); }, kWaitMs))
        << "the phone contact at once";
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return RowTitle(missedId) == "Kim Hall (+441632960123)"; }, kWaitMs))
        << "the history names the call after it: " << RowTitle(missedId);
    EXPECT_FALSE(contacts.Find("anna.smith", 1, nullptr));
    HWND text = dialog.MessagePage().Item(IDC_IMPORT_MESSAGE);
    ::SetWindowTextA(text, "");
    ::SetFocus(text);
    testing_gui::TypeText("Hi Anna");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return testing_gui::WindowText(text) == "Hi Anna"; }, kWaitMs));
    testing_gui::ClickCentre(::GetDlgItem(dialog.m_hWnd, IDC_IMPORT_NEXT));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !dialog.IsWindowVisible(); }, kWaitMs));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return contacts.Find("anna.smith", 1, nullptr); }, kWaitMs))
        << "the user contact with the message";
}
