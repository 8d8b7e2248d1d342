// The contacts pane on the real kernel (on the real P2P engine), logged on to
// the connection-server double as alice. The test plays the main window's
// part: each contact, group and presence event of the kernel becomes the
// pane's list-maintenance call. The double's log-on list fills the pane, a
// presence change repaints that contact's row and nothing else, and contacts
// and groups the double adds, changes and removes follow.
#include <gtest/gtest.h>
#include <winsock2.h>

#include "contacts/ContactsServices.h"
#include "contacts/MostUsedContacts.h"
#include "kernel/tests/NotifyWindow.h"
#include "p2p/tests/EngineKernel.h"
#include "panes/ChildDlgContacts.h"
#include "panes/KernelContactsPane.h"
#include "panes/tests/ContactsPaneHostDouble.h"
#include "testing/HostPeer.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/DialogLoop.h"
#include "testing/gui/GuiHarness.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using TItem = CContactListModel::TItem;
using Record = kernel_test::NotifyWindow::Record;

constexpr unsigned kWaitMs = 20000;

// A contact's group number is a mask: bit n for group n (bit 0 the default
// group, which has no item). dave is in both groups.
constexpr const char* kAccounts = R"({
  "alice": {"password": "secret", "display": "Alice",
            "groups": [{"number": 2, "name": "Family"}, {"number": 3, "name": "Work"}],
            "contacts": [{"user": "bob", "group": 4}, {"user": "carol", "group": 8},
                         {"user": "dave", "group": 12}, {"user": "echo123", "group": 1},
                         {"user": "Garage", "type": 2, "display": "Garage", "group": 8}]},
  "bob": {"password": "secret", "display": "Bob"},
  "carol": {"password": "secret", "display": "Carol"},
  "dave": {"password": "secret", "display": "Dave"},
  "echo123": {"password": "", "display": "Echo test", "always_online": true}})";

class ContactsPaneOnKernel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        InstallContactsServices();
        mostUsed.SetUser(""); // in memory
        // the double runs on the host: it reads the file by its host path
        accountsHost = "/tmp/pane-accounts-" + std::to_string(::GetCurrentProcessId()) + ".json";
        accounts = WindowsPath(accountsHost);
        std::ofstream(accounts) << kAccounts;
        std::string why;
        ASSERT_TRUE(service.Start({"--accounts", accountsHost}, why)) << why;
        CEngineKernel::TOptions options = CEngineKernel::OptionsFor(service);
        options.eventWindow = events.Handle();
        int32_t stage = 0, code = 0;
        ASSERT_TRUE(client.Start(options, stage, code)) << stage << " " << code;

        ASSERT_TRUE(frame.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)), "Pane",
            WS_POPUP | WS_VISIBLE, 140, 90, 260, 400, nullptr, nullptr));
        link = std::make_unique<CKernelContactsPane>(*client.kernel, mostUsed);
        host.viewMode = 0; // by name only: a presence change moves no row
        pane = std::make_unique<CChildDlgContacts>(host, *link);
        ASSERT_TRUE(pane->CreatePane(&frame));
        pane->MoveWindow(0, 0, 260, 400);
        pane->ShowWindow(SW_SHOW);
        ::SetCursorPos(5, 5);

        CString password("secret");
        client.kernel->Logon("alice", password);
        ASSERT_TRUE(Follow([&] { return Item("Garage", 2) && Item("echo123", 1) && Item("dave", 1); }))
            << "the log-on list did not reach the pane";
    }
    void TearDown() override
    {
        if (HasFailure()) {
            for (const std::string& e : JsonList(service.server.Command(R"({"cmd": "events"})"), "events"))
                printf("server: %s\n", e.c_str());
            for (const Record& r : routed)
                printf("event %d %s\n", int(r.wParam), r.text.c_str());
        }
        if (pane)
            pane->DestroyWindow();
        frame.DestroyWindow();
        pane.reset();
        client.Stop();
        service.Stop();
        fs::remove(accounts);
        CWnd::DeleteTempMaps();
        WSACleanup();
    }

    // What the main window does with the kernel's contact events.
    void Route(const Record& r)
    {
        if (r.message != kernel_test::NotifyWindow::kKernelMessage)
            return;
        const CString name = r.text.c_str();
        switch (int(r.wParam)) {
        case 1: // logged on: the list fills again
            pane->ClearList();
            break;
        case 5: // the event names the contact only
            for (int type : {1, 2})
                pane->RefreshList(nullptr, name, type);
            break;
        case 6:
        case 10:
            pane->UpdateGroupItem(int(r.cell));
            break;
        case 7:
            pane->RefreshList(nullptr, name, r.contactType);
            break;
        case 9: {
            const CString old = r.oldName.c_str();
            pane->RefreshList(r.oldName.empty() ? nullptr : &old, name, r.contactType);
            break;
        }
        case 13:
            pane->RemoveContactItem(name, r.contactType);
            break;
        case 14:
            pane->RemoveGroupItem(int(r.cell));
            break;
        default:
            break;
        }
    }
    // Routes the kernel's events as they come until the pane satisfies the
    // test; every message is offered to the windows' PreTranslateMessage
    // first, as the program's loop does (the pane follows the pointer there).
    bool Follow(const std::function<bool()>& done)
    {
        return testing_gui::PumpThroughDialogs(
            [&] {
                for (const Record& r : events.Take()) {
                    routed.push_back(r);
                    Route(r);
                }
                return done();
            },
            kWaitMs);
    }
    bool Routed(int code, const std::string& text, size_t from)
    {
        for (size_t i = from; i < routed.size(); ++i)
            if (int(routed[i].wParam) == code && routed[i].text == text)
                return true;
        return false;
    }
    void Push(const std::string& json)
    {
        ASSERT_EQ(service.server.Command(R"({"cmd": "push", "to": "alice", )" + json + "}"),
                  R"({"ok": true})");
    }
    TItem* Item(const char* key, int type)
    {
        TItem* item = nullptr;
        pane->List().FindItem(key, type, &item);
        return item;
    }
    TItem* Group(int id)
    {
        TItem* item = nullptr;
        pane->List().FindGroupItem(id, &item);
        return item;
    }

    kernel_test::NotifyWindow events; // outlives the kernel, which posts to it
    CEngineKernel client;
    ServiceDoubles service;
    fs::path accounts;
    std::string accountsHost;
    CMostUsedContacts mostUsed;
    contactspane_test::CHostDouble host;
    std::unique_ptr<CKernelContactsPane> link;
    CWnd frame;
    std::unique_ptr<CChildDlgContacts> pane;
    std::vector<Record> routed;
};

TEST_F(ContactsPaneOnKernel, TheLogOnListFillsThePaneAndPresenceRepaintsOnlyItsRow)
{
    CContactListCtrl& list = pane->List();
    ASSERT_NE(Group(2), nullptr);
    ASSERT_NE(Group(3), nullptr);
    EXPECT_EQ(list.GetItemTitle(Group(2)), "Family");
    EXPECT_EQ(list.GetParentItem(Item("bob", 1)), Group(2));
    EXPECT_EQ(list.GetParentItem(Item("carol", 1)), Group(3));
    EXPECT_EQ(list.GetParentItem(Item("dave", 1)), Group(2)) << "the lowest of its groups";
    EXPECT_EQ(list.GetParentItem(Item("Garage", 2)), Group(3));
    EXPECT_EQ(list.GetParentItem(Item("echo123", 1)), nullptr) << "the default group has no item";
    EXPECT_EQ(list.GetItemTitle(Item("bob", 1)), "Bob");
    EXPECT_EQ(list.GetItemTitle(Item("echo123", 1)), "echo123");
    EXPECT_TRUE(Item("echo123", 1)->data->online);
    EXPECT_FALSE(Item("bob", 1)->data->online);
    // every group open, so that each contact has a row on the screen
    list.ExpandItem(Group(2), true, false, true);
    list.ExpandItem(Group(3), true, false, true);

    const struct
    {
        const char* user;
        int status;
        bool online;
        bool repaint;
    } cases[] = {
        {"bob", 4, true, true},    // away is online for the pane
        {"bob", 4, true, false},   // told again: nothing changed
        {"carol", 3, true, true},  //
        {"bob", 8, false, true},   // through SIP is not online here
        {"carol", 7, false, true}, //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.status));
        ::RedrawWindow(frame.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        testing_gui::PumpPending();
        ::ValidateRect(list.m_hWnd, nullptr);
        const size_t from = routed.size();
        Push(R"("type": 110, "user": ")" + std::string(c.user) + R"(", "status": )" +
             std::to_string(c.status));
        ASSERT_TRUE(Follow([&] { return Routed(7, c.user, from); }));
        TItem* item = Item(c.user, 1);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->data->status, c.status);
        EXPECT_EQ(item->data->online, c.online);
        RECT dirty{};
        const bool painted = ::GetUpdateRect(list.m_hWnd, &dirty, FALSE) != FALSE;
        EXPECT_EQ(painted, c.repaint);
        if (painted && c.repaint) {
            const CRect row = list.GetItemRect(item);
            EXPECT_TRUE(CRect(dirty) == row) << "the row and only the row: " << dirty.top << ".."
                                             << dirty.bottom << " for " << row.top << ".." << row.bottom;
        }
    }
}

TEST_F(ContactsPaneOnKernel, ContactsAndGroupsTheServiceChangesFollow)
{
    CContactListCtrl& list = pane->List();
    // a subgroup, then a new contact in it
    Push(R"("type": 126, "group": {"number": 9, "name": "Club", "parent": 2})");
    Push(R"("type": 107, "contact": {"user": "erik", "display": "Erik", "status": 3, "group": 512})");
    ASSERT_TRUE(Follow([&] { return Item("erik", 1) != nullptr; }));
    ASSERT_NE(Group(9), nullptr);
    EXPECT_EQ(list.GetParentItem(Group(9)), Group(2));
    EXPECT_EQ(list.GetParentItem(Item("erik", 1)), Group(9));
    EXPECT_EQ(list.GetItemTitle(Item("erik", 1)), "Erik");
    EXPECT_TRUE(Item("erik", 1)->data->online);

    // a renamed phone contact keeps its row under its new key and its group
    TItem* garage = Item("Garage", 2);
    Push(R"("type": 111, "user": "Garage", "contact": {"user": "Workshop", "type": 2, "group": 4})");
    ASSERT_TRUE(Follow([&] { return Item("Workshop", 2) != nullptr; }));
    EXPECT_EQ(Item("Workshop", 2), garage);
    EXPECT_EQ(Item("Garage", 2), nullptr);
    EXPECT_EQ(list.GetItemTitle(garage), "Workshop");
    EXPECT_EQ(list.GetParentItem(garage), Group(3));

    // a removed contact and a removed group go
    Push(R"("type": 106, "result": 1, "contact": {"user": "bob"})");
    ASSERT_TRUE(Follow([&] { return Item("bob", 1) == nullptr; }));
    EXPECT_NE(Item("erik", 1), nullptr);
    Push(R"("type": 125, "result": 1, "group": {"number": 9, "name": "Club", "parent": 2})");
    ASSERT_TRUE(Follow([&] { return Group(9) == nullptr; }));
    EXPECT_NE(Group(2), nullptr);
}

// The pointer resting on a number of an open contact asks the service what a
// call to it costs, as a plain call and as a phone-to-phone call: its answer
// is the price under the number's tool tip.
TEST_F(ContactsPaneOnKernel, ANumberUnderThePointerShowsThePriceTheServiceNames)
{
    // 0.05 to connect and 0.12 a minute; phone-to-phone 0.02 and 0.03 a minute a side
    ASSERT_EQ(
        service.server.Command(R"({"cmd": "calls", "pstn_charge": {"+31201234567": [50000, 120000, 60, 0]},)"
                               R"( "click2call_charge": [20000, 30000, 60, 20000, 30000, 60]})"),
        R"({"ok": true})");
    Push(R"("type": 107, "contact": {"user": "Garage", "type": 2, "display": "Garage", "group": 8,)"
         R"( "numbers": [[1, "+31201234567"]]})");
    ASSERT_TRUE(Follow([&] {
        TItem* garage = Item("Garage", 2);
        return garage && garage->data && garage->data->numbers.Get(0) == "+31201234567";
    }));
    CContactListCtrl& list = pane->List();
    TItem* garage = Item("Garage", 2);
    list.ExpandItem(Group(3), true, false, false);
    list.SelectItem(garage, true, false);
    list.ExpandItem(garage, false, true, true);
    ::UpdateWindow(list.m_hWnd);
    testing_gui::PumpPending();
    ASSERT_TRUE(garage->Painted().detail && !garage->Painted().detail->numberLinks[0].IsRectEmpty());
    const struct
    {
        CPoint at;
        const char* request;
        const char* tip;
    } spots[] = {{garage->Painted().detail->numberLinks[0].CenterPoint(), "RATE kind=1 number=+31201234567",
                  "Call Garage on this number\n"},
                 {garage->Painted().detail->phoneToPhoneIcons[0].CenterPoint(),
                  "RATE kind=4 number=+31201234567", "Call Garage on this number via Phone-to-phone\n"}};
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.request);
        // the mouse's own message as the pane's window loop hands it over
        MSG move{list.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(spot.at.x, spot.at.y), 0, {}};
        pane->PreTranslateMessage(&move);
        std::string events;
        ASSERT_TRUE(Follow([&] {
            events += service.server.Command(R"({"cmd": "events"})");
            return events.find(spot.request) != std::string::npos && !pane->GetRateText().IsEmpty();
        })) << events;
        const CString price = pane->GetRateText();
        EXPECT_NE(-1, price.Find(" / Minute (connection fee: ")) << price.GetString();
        EXPECT_EQ(pane->ToolTipTextAt(spot.at), CString(spot.tip) + price);
    }
}

// A price the service gives with a notice: resting the pointer on the number
// shows why normal rates apply, the free days being over for a plain call
// and the fair use exceeded for a phone-to-phone call; each request tells the
// service the user's country.
TEST_F(ContactsPaneOnKernel, ThePricesNoticeShowsUnderThePointer)
{
    ASSERT_EQ(
        service.server.Command(R"({"cmd": "calls", "pstn_charge": {"+442071234567": [0, 18000, 60, 0, 1],)"
                               R"( "+4930123456": [0, 15000, 60, 0, 2]},)"
                               R"( "click2call_charge": [20000, 30000, 60, 20000, 30000, 60]})"),
        R"({"ok": true})");
    Push(R"("type": 107, "contact": {"user": "Garage", "type": 2, "display": "Garage", "group": 8,)"
         R"( "numbers": [[1, "+442071234567"], [3, "+4930123456"]]})");
    ASSERT_TRUE(Follow([&] {
        TItem* garage = Item("Garage", 2);
        return garage && garage->data && garage->data->numbers.Get(1) == "+4930123456";
    }));
    CContactListCtrl& list = pane->List();
    TItem* garage = Item("Garage", 2);
    list.ExpandItem(Group(3), true, false, false);
    list.SelectItem(garage, true, false);
    list.ExpandItem(garage, false, true, true);
    ::UpdateWindow(list.m_hWnd);
    testing_gui::PumpPending();
    ASSERT_TRUE(garage->Painted().detail);
    const CContactListModel::TDetailRects& detail = *garage->Painted().detail;
    const struct
    {
        CPoint at;
        const char* request;
        const char* tip;
        const char* notice;
        const char* capture; // none: not captured
    } spots[] = {
        {detail.numberLinks[0].CenterPoint(), "RATE kind=1 number=+442071234567 tag=528",
         "Call Garage on this number\n", "Your freedays have expired; normal rates will be applied.",
         "contacts_rate_notice_tip"},
        {detail.phoneToPhoneIcons[1].CenterPoint(), "RATE kind=4 number=+4930123456 tag=528",
         "Call Garage on this number via Phone-to-phone\n", "You have exceeded the fair use policy", nullptr},
    };
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.request);
        ASSERT_TRUE(testing_gui::BringToFront(frame.m_hWnd));
        testing_gui::MoveMouse(list.m_hWnd, spot.at);
        std::string events;
        ASSERT_TRUE(Follow([&] {
            events += service.server.Command(R"({"cmd": "events"})");
            return events.find(spot.request) != std::string::npos && !pane->GetRateText().IsEmpty();
        })) << events;
        const std::string price = pane->GetRateText().GetString();
        const std::string notice = std::string(" (") + spot.notice + ")";
        ASSERT_GT(price.size(), notice.size());
        EXPECT_EQ(notice, price.substr(price.size() - notice.size())) << price;
        // the answer renews the tip: it shows the price once the pointer moves on the number
        testing_gui::MoveMouse(list.m_hWnd, spot.at + CPoint(1, 0));
        const std::string tip = spot.tip + price;
        ASSERT_TRUE(Follow([&] { return testing_gui::ShownTip(frame.m_hWnd) == tip; }))
            << "shown: \"" << testing_gui::ShownTip(frame.m_hWnd) << "\"";
        if (spot.capture == nullptr)
            continue;
        HWND shown = nullptr;
        for (HWND h = ::FindWindowA(TOOLTIPS_CLASSA, nullptr); h;
             h = ::FindWindowExA(nullptr, h, TOOLTIPS_CLASSA, nullptr))
            if (::IsWindowVisible(h))
                shown = h;
        ASSERT_NE(nullptr, shown);
        const std::string capture = testing_gui::CaptureWindow(shown, spot.capture);
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult same = testing_gui::CompareWithReference(
            capture, std::string("panes/tests/references/") + spot.capture + ".png", 3.0);
        EXPECT_TRUE(same.ran && same.sameSize && same.differentPixels == 0) << same.message;
    }
    testing_gui::ParkPointer();
}

} // namespace
