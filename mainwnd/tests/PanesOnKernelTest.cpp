// The window's panes on the program's own kernel against the service double
// through what the service does to them: the log-ons of a session (the first
// and each reconnect) with offline messages, the log-off that takes the
// history and the notices away, a storm of presence changes, and
// the contact list's filter box and keys on the service's contacts. The
// kernel is started once per process, so each suite holds one test.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "dialogs/contacts/AddContactDlg.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/NoticesArea.h"
#include "kernel/HistoryStore.h"
#include "kernel/tests/TempFolder.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ContactListCtrl.h"
#include "panes/ContactsPaneRes.h"
#include "kernel/tests/HistoryCount.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using testing_support::JsonNumber;

class MainKernelLogons : public mainwnd_test::KernelWindowFixture
{
protected:
    void SetUp() override
    {
        SetUserDataDirectoryProvider(m_data.Provider());
        KernelWindowFixture::SetUp();
    }
    void TearDown() override
    {
        KernelWindowFixture::TearDown();
        SetUserDataDirectoryProvider(nullptr);
    }
    long long Offline(const char* what)
    {
        return JsonNumber(m_server.Command(R"({"cmd": "offline_state", "user": "alice"})"), what);
    }
    // The service drops the link; the kernel logs on again by itself.
    bool Reconnect(long long logons)
    {
        m_server.Command(R"({"cmd": "disconnect"})");
        return testing_gui::PumpUntil([&] { return Offline("logons") >= logons && m_window->IsOnline(); },
                                      90000);
    }
    size_t OnDisk()
    {
        std::ifstream file(std::string(m_data.Path()) + "\\History_alice.dat", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t count = 0;
        for (size_t at = text.find("TYPE=QUEUEDMESSAGE"); at != std::string::npos;
             at = text.find("TYPE=QUEUEDMESSAGE", at + 1))
            ++count;
        return count;
    }
    int Rows() { return m_window->HistoryPane()->List().GetItemCount(); }
    int Stored()
    {
        return CountHistoryEntries(CKernel::GetInstance().GetHistoryStore(), CHistoryStore::kQueuedMessage);
    }

    TempFolder m_data;
};

// Offline messages come at a reconnect's log-on; the history the window
// reloads at every log-on keeps each once: in the store, in the pane, on disk.
TEST_F(MainKernelLogons, TheHistoryKeepsItsCountAtEveryLogOn)
{
    const long long first = Offline("logons");
    m_server.Command(R"({"cmd": "offline", "user": "alice", "count": 3, "text": "while away %d"})");
    ASSERT_TRUE(Reconnect(first + 1));
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return Offline("acknowledged") == 3 && OnDisk() == 3; }, kWaitMs))
        << Offline("acknowledged") << " acknowledged, " << OnDisk() << " on disk";

    ASSERT_TRUE(Reconnect(first + 2));
    m_server.Command(R"({"cmd": "offline", "user": "alice", "count": 1, "text": "one more"})");
    ASSERT_TRUE(Reconnect(first + 3));
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return Offline("acknowledged") == 4 && OnDisk() == 4 && Stored() == 4 && Rows() == 4; },
        kWaitMs))
        << Offline("acknowledged") << " acknowledged, " << OnDisk() << " on disk, " << Stored() << " stored, "
        << Rows() << " rows";
    EXPECT_EQ(Offline("repeated_acks"), 0);
}

using MainKernelLogOff = MainKernelLogons;

// The log-off takes the user's history out of sight: the pane is empty, the
// store holds nobody's file, and the notices near the tray (the text left
// for the user, a call's error) are put away. The next log-on brings the
// history back from the user's file.
TEST_F(MainKernelLogOff, TheHistoryAndTheNoticesGoWithTheUser)
{
    CKernel& kernel = CKernel::GetInstance();
    m_server.Command(R"({"cmd": "offline", "user": "alice", "count": 1, "text": "left for alice"})");
    ASSERT_NO_FATAL_FAILURE(LogOnAgain());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Rows() == 1 && OnDisk() == 1; }, kWaitMs));
    const auto shown = [](CTaskbarWnd* notice) {
        return notice && notice->m_hWnd && notice->IsWindowVisible();
    };
    ASSERT_TRUE(shown(m_window->Notices().HistoryNotice()));
    m_window->Notices().ShowCallError("Unable to start the call.");
    ASSERT_TRUE(shown(m_window->Notices().ErrorNotice()));

    kernel.Logoff(CKernel::TReason{0, "test"});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_window->IsOnline(); }, kWaitMs));
    EXPECT_EQ(0, Rows());
    EXPECT_EQ(0, Stored());
    EXPECT_TRUE(kernel.GetHistoryStore().GetUserName().IsEmpty());
    EXPECT_FALSE(shown(m_window->Notices().HistoryNotice()));
    EXPECT_FALSE(shown(m_window->Notices().ErrorNotice()));
    EXPECT_EQ(1u, OnDisk()) << "the file keeps it";

    CString password("secret");
    kernel.Logon("alice", password);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->IsOnline() != FALSE; }, kWaitMs));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Rows() == 1 && Stored() == 1; }, kWaitMs))
        << Rows() << " rows, " << Stored() << " stored";
}

class MainKernelPresenceStorm : public mainwnd_test::KernelWindowFixture
{
};

// A contact's presence changes fifty times a second: the contact list shows
// the changes as they come, redrawn at least every 200 ms, and ends on the
// last one.
TEST_F(MainKernelPresenceStorm, TheListKeepsUpWithFiftyChangesASecond)
{
    CChildDlgContacts* pane = m_window->ContactsPane();
    ASSERT_NE(nullptr, pane);
    const auto shown = [&] {
        CContactListModel::TItem* item = nullptr;
        return pane->List().FindItem("bob", 1, &item) && item->data ? item->data->status : -1;
    };
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return shown() == 7; }, kWaitMs)) << "bob listed offline";

    constexpr int kStatuses[] = {3, 4, 5, 6};
    int changes = 0, last = shown(), pushed = 0;
    const DWORD start = GetTickCount();
    DWORD nextPush = start;
    while (GetTickCount() - start < 3000) {
        if (GetTickCount() >= nextPush) {
            const int status = kStatuses[pushed++ % 4];
            m_server.Command(R"({"cmd": "push", "to": "alice", "type": 110, "user": "bob", "status": )" +
                             std::to_string(status) + "}");
            nextPush += 20;
        }
        testing_gui::PumpPending();
        if (shown() != last) {
            last = shown();
            ++changes;
        }
    }
    // Three seconds at one redraw every 200 ms: fifteen, each showing a
    // status the one before did not; half of them on a loaded machine.
    EXPECT_GE(changes, 7) << pushed << " changes pushed";
    const int final = kStatuses[(pushed - 1) % 4];
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return shown() == final; }, kWaitMs));
}

class MainKernelContactList : public mainwnd_test::KernelWindowFixture
{
protected:
    CChildDlgContacts& Pane() { return *m_window->ContactsPane(); }
    CContactListCtrl& List() { return Pane().List(); }
    // The program's loop: each message through the filters of its windows
    // (the list's, the pane's, the main window's keys) before it is dispatched.
    bool Pump(const std::function<bool()>& done, unsigned ms = kWaitMs)
    {
        const DWORD end = GetTickCount() + ms;
        MSG msg;
        while (!done() && GetTickCount() < end) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                if (!CWnd::WalkPreTranslateTree(m_window->m_hWnd, &msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageA(&msg);
                }
        }
        return done();
    }
    // The keys of the rows the list shows, top to bottom.
    std::set<std::string> Shown()
    {
        std::set<std::string> keys;
        for (CContactListModel::TItem* item = List().GetNextItem(nullptr, false); item;
             item = List().GetNextItem(item, false))
            keys.insert(item->data->key.GetString());
        return keys;
    }
    void Select(CContactListModel::TItem* item)
    {
        List().SelectItem(item, true, true);
        List().SetFocusItem(item, true);
        List().SetFocus();
    }
    // The key pressed in the list; the question it brings answered Yes, its text kept.
    std::string PressAndAnswer(WORD key)
    {
        std::string asked;
        testing_gui::WindowWatch box("#32770", [&](HWND h) {
            testing_gui::PumpUntil([h] { return ::GetDlgItem(h, 0xFFFF) != nullptr; }, 2000);
            asked = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
            ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
        });
        testing_gui::PressKey(key);
        Pump([&] { return box.Fired(); }, 5000);
        return asked;
    }
    void Compare(const char* name)
    {
        testing_gui::ParkPointer();
        ::HideCaret(nullptr); // a blinking caret would make the picture differ
        ::RedrawWindow(m_window->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump([] { return false; }, 300);
        const std::string capture = testing_gui::CaptureWindow(m_window->m_hWnd, name);
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, std::string("mainwnd/tests/references/") + name + ".png", 3.0);
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    }
};

// Logged on, the contacts view has its filter box: typing filters the demo
// account's contacts by name or number into the "Found:" view, Escape brings
// the tree back. Insert opens Add Contact; a new group comes selected with its
// name edit open; Delete asks and removes a group and a contact at the
// service. Logged off, the box is emptied and hidden.
TEST_F(MainKernelContactList, TheFilterBoxAndTheKeysWorkOnTheServicesContacts)
{
    ASSERT_TRUE(Pump([&] {
        return List().FindItem("Office", 2, nullptr) && List().FindItem("carol", 1, nullptr);
    })) << "the account's contacts";
    m_window->SendMessage(WM_COMMAND, IDC_MAIN_SHOW_CONTACTS, 0);
    ASSERT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));
    HWND filter = List().FilterEdit();
    ASSERT_TRUE(::IsWindowVisible(filter)) << "logged on, the box is there";
    Compare("main_contacts_filter_box");

    const struct
    {
        const char* typed;
        std::set<std::string> found;
    } rows[] = {
        {"bo", {"bob"}},                       // by name
        {"CAR", {"carol"}},                    // without case
        {"20123", {"Office"}},                 // by number
        {"c", {"carol", "echo123", "Office"}}, // every row that holds it
        {"nobody", {}},                        // nothing found
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        ::SetFocus(filter);
        ::SendMessageA(filter, EM_SETSEL, 0, -1);
        testing_gui::TypeText(row.typed);
        CString upper(row.typed);
        upper.MakeUpper();
        ASSERT_TRUE(Pump([&] { return List().GetFilterText() == upper; }, 5000)) << List().GetFilterText();
        EXPECT_TRUE(List().IsFlatListShown());
        EXPECT_EQ(row.found, Shown());
        if (std::string(row.typed) == "c")
            Compare("main_contacts_found");
    }
    testing_gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(Pump([&] { return List().GetFilterText().IsEmpty(); }, 5000));
    EXPECT_FALSE(List().IsFlatListShown()) << "the tree is back";
    EXPECT_EQ("", testing_gui::WindowText(filter));
    // the same from the list: the window's keys, which take Escape, come after
    testing_gui::TypeText("ca");
    ASSERT_TRUE(Pump([&] { return List().GetFilterText() == "CA"; }, 5000));
    List().SetFocus();
    testing_gui::PressKey(VK_ESCAPE);
    EXPECT_TRUE(Pump([&] { return List().GetFilterText().IsEmpty(); }, 5000)) << "Escape in the list";
    EXPECT_EQ("", testing_gui::WindowText(filter));
    // letters typed in the list go on into the box
    testing_gui::TypeText("bo");
    EXPECT_TRUE(Pump([&] { return List().GetFilterText() == "BO"; }, 5000)) << List().GetFilterText();
    EXPECT_EQ(::GetFocus(), filter);
    testing_gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(Pump([&] { return List().GetFilterText().IsEmpty(); }, 5000));

    // Insert in the contacts view: Add Contact
    List().SetFocus();
    testing_gui::PressKey(VK_INSERT);
    ASSERT_TRUE(Pump(
        [&] {
            CAddContactV4Dlg* add = m_window->Contacts().AddContactDialog();
            return add && add->m_hWnd && add->IsWindowVisible();
        },
        5000))
        << "Insert opened no Add Contact";
    m_window->Contacts().AddContactDialog()->ShowWindow(SW_HIDE);
    ASSERT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));

    // a new group, made at the service, is selected with its name edit open
    List().ClearSelection();
    Pane().OnCommandId(ID_GROUP_CREATE);
    CContactListModel::TItem* made = nullptr;
    ASSERT_TRUE(Pump([&] {
        made = List().GetEditingItem();
        return made && ::IsWindowVisible(List().GroupEdit());
    })) << "no name edit opened";
    EXPECT_EQ("New group", std::string(made->data->title.GetString()));
    EXPECT_TRUE(made->selected);
    const int group = List().GetItemGroupId(made);
    EXPECT_EQ("New group", testing_gui::WindowText(List().GroupEdit()));
    List().EndRename(false);

    // Delete on the group and on a contact: each asked, each gone at the service
    Select(made);
    EXPECT_EQ("Are you sure you want to delete the selected group?", PressAndAnswer(VK_DELETE));
    EXPECT_TRUE(WaitForEvents("GROUP deleted by=alice number=" + std::to_string(group)));
    EXPECT_TRUE(Pump([&] { return !List().FindGroupItem(group, nullptr); }));
    CContactListModel::TItem* bob = nullptr;
    ASSERT_TRUE(List().FindItem("bob", 1, &bob));
    List().ExpandItem(List().GetParentItem(bob), true, false, true);
    Select(bob);
    EXPECT_EQ("Are you sure you want to delete the selected contact?", PressAndAnswer(VK_DELETE));
    EXPECT_TRUE(WaitForEvents("CONTACT deleted by=alice user=bob"));
    EXPECT_TRUE(Pump([&] { return !List().FindItem("bob", 1, nullptr); }));
    EXPECT_TRUE(List().FindItem("carol", 1, nullptr)) << "the others stay";

    // logged off the box is emptied and hidden with the contacts
    ::SetFocus(filter);
    testing_gui::TypeText("ca");
    ASSERT_TRUE(Pump([&] { return List().GetFilterText() == "CA"; }, 5000));
    CKernel::GetInstance().Logoff(CKernel::TReason{0, "test"});
    EXPECT_TRUE(Pump([&] { return !List().IsFilterBoxOn(); }));
    EXPECT_FALSE(::IsWindowVisible(filter));
    EXPECT_EQ("", testing_gui::WindowText(filter));
    EXPECT_TRUE(List().GetFilterText().IsEmpty());
}

class MainKernelContactRemoval : public MainKernelContactList
{
protected:
    void PushOk(const std::string& json)
    {
        ASSERT_EQ(m_server.Command(R"({"cmd": "push", "to": "alice", )" + json + "}"), R"({"ok": true})");
    }
};

// The service removes a contact and a group while the user works down the
// list: only their rows go. The list stays where it was scrolled to, and the
// selected contact keeps its open detail area and the name being typed in it.
TEST_F(MainKernelContactRemoval, OnlyTheRemovedRowsGo)
{
    ASSERT_TRUE(Pump([&] { return List().FindItem("Office", 2, nullptr); })) << "the account's contacts";
    // forty shops in Work (group 2), and an empty group that sorts after it
    for (int i = 1; i <= 40; ++i) {
        char shop[16], number[16];
        std::snprintf(shop, sizeof shop, "Shop %02d", i);
        std::snprintf(number, sizeof number, "+312055500%02d", i);
        PushOk(std::string(R"("type": 107, "contact": {"user": ")") + shop + R"(", "type": 2, "display": ")" +
               shop + R"(", "group": 4, "numbers": [[2, ")" + number + R"("]]})");
    }
    PushOk(R"("type": 126, "group": {"number": 5, "name": "Zoo"})");
    ASSERT_TRUE(
        Pump([&] { return List().FindItem("Shop 40", 2, nullptr) && List().FindGroupItem(5, nullptr); }));
    m_window->SendMessage(WM_COMMAND, IDC_MAIN_SHOW_CONTACTS, 0);
    ASSERT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));
    CContactListModel::TItem* work = nullptr;
    ASSERT_TRUE(List().FindGroupItem(2, &work));
    if (!work->expanded)
        List().ExpandItem(work, true, false, true);
    Pump([] { return false; }, 300); // the refresh after the last change

    // a page down, by a click on the scroll bar under its thumb
    HWND bar = ::GetDlgItem(List().m_hWnd, IDC_LIST_SCROLLBAR);
    ASSERT_TRUE(bar && ::IsWindowVisible(bar)) << "the list is longer than its window";
    RECT barRect{};
    ::GetClientRect(bar, &barRect);
    testing_gui::Click(bar, POINT{barRect.right / 2, barRect.bottom - ::GetSystemMetrics(SM_CYVSCROLL) - 4});
    ASSERT_TRUE(Pump([&] { return List().GetScrollPos() > 0; }, 5000));
    // the first shop whose row shows well inside the list, opened and renamed by F2
    const CRect inside = List().GetListRect();
    CContactListModel::TItem* chosen = nullptr;
    int chosenIndex = 0;
    for (int i = 1; i <= 40 && !chosen; ++i) {
        char shop[16];
        std::snprintf(shop, sizeof shop, "Shop %02d", i);
        CContactListModel::TItem* item = nullptr;
        const CRect row = List().FindItem(shop, 2, &item) ? List().GetItemRect(item) : CRect();
        if (!row.IsRectEmpty() && row.top >= inside.top + 20) {
            chosen = item;
            chosenIndex = i;
        }
    }
    ASSERT_NE(nullptr, chosen);
    ASSERT_LE(chosenIndex, 30) << "rows left below it to remove";
    Select(chosen);
    List().ExpandItem(chosen, false, true, true);
    Pump([] { return false; }, 100);
    testing_gui::PressKey(VK_F2);
    ASSERT_TRUE(Pump([&] { return ::IsWindowVisible(List().ValueEdit()) != FALSE; }, 5000));
    testing_gui::TypeText("Corner");
    ASSERT_TRUE(
        Pump([&] { return testing_gui::WindowText(List().ValueEdit()).rfind("Corner", 0) == 0; }, 5000));
    const int scrolled = List().GetScrollPos();

    // the shop two rows below and the empty group go at the service
    char below[16];
    std::snprintf(below, sizeof below, "Shop %02d", chosenIndex + 2);
    PushOk(std::string(R"("type": 106, "result": 1, "contact": {"user": ")") + below + R"(", "type": 2})");
    PushOk(R"("type": 125, "result": 1, "group": {"number": 5, "name": "Zoo"})");
    ASSERT_TRUE(
        Pump([&] { return !List().FindItem(below, 2, nullptr) && !List().FindGroupItem(5, nullptr); }));
    Pump([] { return false; }, 500); // and the refresh that follows them

    EXPECT_EQ(scrolled, List().GetScrollPos()) << "the list stays where it was";
    char chosenKey[16];
    std::snprintf(chosenKey, sizeof chosenKey, "Shop %02d", chosenIndex);
    CContactListModel::TItem* now = nullptr;
    ASSERT_TRUE(List().FindItem(chosenKey, 2, &now));
    ASSERT_EQ(chosen, now) << "its row is the one it was, not one made again";
    EXPECT_TRUE(now->selected);
    EXPECT_TRUE(now->expanded) << "its detail area stays open";
    EXPECT_TRUE(::IsWindowVisible(List().ValueEdit())) << "the name being typed stays";
    EXPECT_EQ(0u, testing_gui::WindowText(List().ValueEdit()).rfind("Corner", 0));
    EXPECT_EQ(now, List().GetEditingItem());
    EXPECT_TRUE(List().FindItem("Shop 40", 2, nullptr)) << "the others stay";
    Compare("main_contacts_rows_removed");

    // Escape ends the rename without a word to the service
    testing_gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(Pump([&] { return !::IsWindowVisible(List().ValueEdit()); }, 5000));
    Pump([] { return false; }, 300);
    EXPECT_EQ(0, Events("MODIFIED old=")) << "nothing renamed";
}

} // namespace
