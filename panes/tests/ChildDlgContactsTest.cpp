// The contacts pane on the kernel's own contact, group and most-used stores,
// with recording doubles of the main window and of the kernel's requests:
// the list follows the stores, the list's messages become calls and
// requests, the kernel's answers are handled and released, the menus follow
// the selection, and the tooltip shows the card and the rate.
#include "panes/ChildDlgContacts.h"

#include "app/LanguageFile.h"
#include "contacts/ContactsServices.h"
#include "contacts/MostUsedContacts.h"
#include "kernel/ContactGroup.h"
#include "kernel/ContactGroupList.h"
#include "kernel/ContactList.h"
#include "kernel/ContactRecord.h"
#include "panes/ContactsPaneRes.h"
#include "panes/ContactsPaneRules.h"
#include "panes/KernelContactsPane.h"
#include "panes/tests/ContactsPaneHostDouble.h"
#include "panes/tests/ContactsPaneFixture.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using TItem = CContactListModel::TItem;
using contactspane_test::CHostDouble;
using contactspane_test::CKernelDouble;
using contactspane_test::TAnswer;

// Drives the pane in a frame window over contact, group and most-used stores held by the kernel
// double. A test changes a store first and then tells the pane with UpdateGroupItem, RefreshList
// or RefreshMostUsedEntry, after which the list items are read. The other way round, list
// messages, commands and hovering become lines in host.log for calls, chats and message boxes, and
// in kernel.log for requests. Kernel answers are heap objects sent as message parameters, and the
// double notes their release. Most tests start from Fill and rely on its exact contacts.
class ChildDlgContactsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // the number comparison the program installs at start-up
        InstallContactsServices();
        HWND first =
            ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ::DestroyWindow(first);
        contactspane_test::OpenPaneFrame(frame, pane);
    }
    void TearDown() override
    {
        // The pane goes before its frame, whose destruction would otherwise take the child window
        // along.
        pane.DestroyWindow();
        frame.DestroyWindow();
        CWnd::DeleteTempMaps();
    }
    // Each contact is there for a rule: anna is online and in two groups, bram has status 8, carla
    // has only a display name and sits in a subgroup, Echo123 is the echo test, and Garage is a
    // phone contact with an office and a mobile number. Tests count entries and compare a picture
    // made from this data, so an added contact can affect them.
    void Fill()
    {
        kernel.AddGroup(2, 0, "Family");
        kernel.AddGroup(3, 0, "Work");
        kernel.AddGroup(5, 2, "Cousins");
        // The ids of the open groups, each closed by a semicolon. It is set before the groups are
        // given to the pane; group 3 is left out and so stays closed.
        kernel.expanded = ";2;5;";
        // Bit n of the mask stands for group n. Bits 2 and 3 put anna in Family and Work at once,
        // a mask of 12; the list shows her once, under the lower id.
        kernel.Add("anna", 1, 3, (1u << 2) | (1u << 3), "Anna");
        kernel.Add("bram", 1, 8, 1u << 3, "Bram");
        kernel.Add("carla", 1, 7, 1u << 5, "", "Carla C");
        kernel.Add("Echo123", 1, 7, 0, "whatever");
        kernel.Add("Garage", 2, 1, 0, "Garage");
        kernel.Stored("Garage", 2)->m_numberKinds[0] = 2;
        kernel.Stored("Garage", 2)->m_numbers[0] = "31201234567";
        kernel.Stored("Garage", 2)->m_numberKinds[1] = 3;
        kernel.Stored("Garage", 2)->m_numbers[1] = "31612345678";
        // Groups and contacts go in as one batch, which EndBulkUpdate must close. The groups come
        // first, so the contacts find their parents in place.
        pane.BeginBulkUpdate();
        for (int id : {5, 2, 3}) // a subgroup before its parent
            pane.UpdateGroupItem(id);
        // The null first argument means that the contact's key has not changed; a rename passes
        // the old key there.
        for (const auto& [key, type] : std::vector<std::pair<const char*, int>>{
                 {"anna", 1}, {"bram", 1}, {"carla", 1}, {"Echo123", 1}, {"Garage", 2}})
            pane.RefreshList(nullptr, key, type);
        pane.EndBulkUpdate();
    }
    // Gives null when the list has no such item, because the local pointer starts as null. The
    // check on the removed Garage contact relies on this.
    TItem* Item(const char* key, int type)
    {
        TItem* item = nullptr;
        pane.List().FindItem(key, type, &item);
        return item;
    }
    // The first flag replaces the current selection; passing false adds to it, as the menu test
    // does to select two contacts. The last flag is off here, while the check on the info box
    // turns it on.
    void Select(TItem* item) { pane.List().SelectItem(item, true, false); }
    // Command ids of a menu and its sub-menus, "-" for a separator, "~" after a grayed id.
    static std::string Items(HMENU menu)
    {
        // Each entry is followed by a space, also the last one, so expected texts end in a space
        // and a pop-up reads like "[32956 - 32793 ]".
        std::string out;
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            // A pop-up is written as its contents in brackets, by calling this method again; it
            // has no command of its own to show.
            if (HMENU sub = ::GetSubMenu(menu, i)) {
                out += "[" + Items(sub) + "]";
            } else {
                MENUITEMINFOA info{};
                // GetMenuItemInfo fails unless cbSize is filled in, and it returns only the fields
                // that fMask names.
                info.cbSize = sizeof(info);
                info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE;
                ::GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
                if (info.fType & MFT_SEPARATOR)
                    out += "-";
                else
                    out += std::to_string(info.wID) + ((info.fState & MFS_GRAYED) ? "~" : "");
            }
            out += " ";
        }
        return out;
    }

    CWnd frame;
    CHostDouble host;
    CKernelDouble kernel;
    // Built with references to host and kernel, so it stands after them and is destroyed before
    // them.
    CChildDlgContacts pane{host, kernel};
};

TEST_F(ChildDlgContactsTest, FollowsTheKernelsContactsAndGroups)
{
    Fill();
    CContactListCtrl& list = pane.List();
    TItem* family = nullptr;
    TItem* cousins = nullptr;
    ASSERT_TRUE(list.FindGroupItem(2, &family));
    ASSERT_TRUE(list.FindGroupItem(5, &cousins));
    EXPECT_EQ(list.GetParentItem(cousins), family) << "a subgroup that came first still nests";
    EXPECT_TRUE(family->expanded);
    TItem* work = nullptr;
    ASSERT_TRUE(list.FindGroupItem(3, &work));
    EXPECT_FALSE(work->expanded) << "not in the stored text";
    EXPECT_EQ(list.GetParentItem(Item("anna", 1)), family) << "the lowest group of the mask";
    EXPECT_EQ(list.GetParentItem(Item("carla", 1)), cousins);
    EXPECT_EQ(list.GetItemTitle(Item("carla", 1)), "Carla C") << "display name without name parts";
    EXPECT_EQ(list.GetItemTitle(Item("Echo123", 1)), "Echo123");
    EXPECT_EQ(list.GetItemFirstName(Item("Echo123", 1)), "Echo123");
    EXPECT_FALSE(Item("bram", 1)->data->online) << "status 8 is not online for the pane";
    EXPECT_TRUE(Item("anna", 1)->data->online);
    EXPECT_EQ(Item("anna", 1)->data->speedDial, "2");
    TItem* garage = Item("Garage", 2);
    EXPECT_EQ(garage->data->numbers.Kind(0), 5) << "an office number shows the office icon";
    EXPECT_TRUE(garage->data->hasMobile);

    // a presence change and a new key keep the item
    kernel.Stored("anna", 1)->m_status = 7;
    pane.RefreshList(nullptr, "anna", 1);
    EXPECT_FALSE(Item("anna", 1)->data->online);
    // The pointer is kept to compare it after the rename. With the old key given, the pane moves
    // the existing item to "bram2" instead of removing it and making another.
    TItem* before = Item("bram", 1);
    int userType = 1;
    kernel.contacts.Remove("bram", userType);
    kernel.Add("bram2", 1, 3, 1u << 3, "Bram");
    const CString old = "bram";
    pane.RefreshList(&old, "bram2", 1);
    EXPECT_EQ(Item("bram2", 1), before);

    // opening a group stores the text at once
    list.ExpandItem(work, true, false, true);
    // Opening Work adds "3;" to the end of ";2;5;", so the ids stand in the order in which they
    // were opened, not sorted.
    EXPECT_EQ(kernel.expanded, ";2;5;3;");
    pane.RemoveGroupItem(5);
    // Carla was only in group 5, so her item leaves the list together with that group's item.
    EXPECT_FALSE(list.FindItem("carla", 1, nullptr));
    pane.RemoveContactItem("Garage", 2);
    EXPECT_EQ(Item("Garage", 2), nullptr);

    // selecting the echo test contact shows ECHO123
    list.SelectItem(Item("Echo123", 1), true, true);
    EXPECT_EQ(host.infoBox, "ECHO123");
    EXPECT_TRUE(host.Logged("DIALTEXT ECHO123"));
}

TEST_F(ChildDlgContactsTest, PaneCapture)
{
    Fill();
    // The picture is taken with the contacts from Fill, so a change to them also calls for a new
    // reference image.
    contactspane_test::ExpectPaneMatches(frame, pane, Item("Garage", 2), "contacts_pane");
}

TEST_F(ChildDlgContactsTest, MostUsedDestinations)
{
    Fill();
    // The first number is counted twice and 0612345678 once, which decides their order in the
    // group further down.
    kernel.mostUsed.AddCall("31301234567", 528, 0);
    kernel.mostUsed.AddCall("31301234567", 528, 0);
    kernel.mostUsed.AddCall("nobody", 528, 1);
    kernel.mostUsed.AddCall("0612345678", 528, 0);
    // Filled in by each refresh: true only if the call made a new list entry. Finding an existing
    // entry and finding nothing to show both give false.
    bool added = false;
    pane.RefreshMostUsedEntry("nobody", 1, &added);
    EXPECT_FALSE(added) << "a user destination without a contact gets no item";
    pane.RefreshMostUsedEntry("31301234567", 0, &added);
    EXPECT_TRUE(added);
    pane.RefreshMostUsedEntry("0612345678", 0, &added);
    ASSERT_TRUE(added);
    TItem* group = pane.List().PeekMostUsedGroup();
    ASSERT_NE(group, nullptr);
    // Three destinations were stored but only two entries exist, since "nobody" got none.
    ASSERT_EQ(group->children.size(), 2u);
    // the number of the Garage contact: the entry shares the contact's record
    TItem* linked = nullptr;
    // The number is found to be Garage's although it is written differently: 0612345678 without
    // its leading 0 and with 31 in front is 31612345678. The entry was stored with type 0 but is
    // looked up with 2, the type of the contact it was matched to.
    ASSERT_TRUE(pane.List().FindMostUsedItem("0612345678", 528, 2, &linked));
    // Compares addresses, not contents: both items must point at one record, so that a change to
    // the contact shows in both places.
    EXPECT_EQ(linked->data, Item("Garage", 2)->data)
        << linked->data->title.GetString() << " / "
        << pane.List().GetItemTitle(group->children[0]).GetString();
    pane.RefreshMostUsedEntry("31301234567", 0, &added);
    EXPECT_FALSE(added) << "the second time the entry is there";
    EXPECT_EQ(pane.List().GetMostUsedCount(group->children.front()), 2u) << "the most used first";
    // a destination stored without its type that names a phone contact: the contact's entry
    kernel.mostUsed.AddSms("Garage", 528, 0);
    pane.RefreshMostUsedEntry("Garage", 0, &added);
    EXPECT_FALSE(added) << "the contact's entry is found by the contact's own type";
    EXPECT_EQ(group->children.size(), 2u);
}

TEST_F(ChildDlgContactsTest, ListMessagesBecomeCallsAndRequests)
{
    Fill();
    kernel.Stored("anna", 1)->m_numberKinds[2] = 3;
    kernel.Stored("anna", 1)->m_numbers[2] = "31611111111";
    using Key = CContactListModel::TKeyRecord;
    Key anna{"anna", 1};
    Key garage{"Garage", 2};
    // Passes addresses of local variables as message parameters. This works because SendMessage
    // returns only after the pane has handled the message; a posted message would find them gone.
    auto send = [this](UINT m, const void* w, const void* l) {
        return pane.SendMessage(m, reinterpret_cast<WPARAM>(w), reinterpret_cast<LPARAM>(l));
    };
    send(WM_APP + 0, nullptr, &anna);
    EXPECT_TRUE(host.Logged("sms anna 31611111111 1")) << "one mobile number: straight to the SMS pane";
    // Anna's second mobile number sits in the other number array, and both arrays count: the user
    // is now asked to choose between two, and the double answers with chosenNumber.
    kernel.Stored("anna", 1)->m_numbers2[0] = "31622222222";
    kernel.Stored("anna", 1)->m_numberKinds2[0] = 3;
    host.chosenNumber = "31622222222";
    send(WM_APP + 0, nullptr, &anna);
    EXPECT_TRUE(host.Logged("choose 2"));
    EXPECT_TRUE(host.Logged("sms anna 31622222222 1"));
    send(WM_APP + 0, nullptr, nullptr); // no key: nothing

    send(WM_APP + 1, nullptr, &anna);
    EXPECT_TRUE(host.Logged("chat anna"));
    CString number = "31207654321";
    // For calls the number travels in the first parameter and the contact's key in the second. The
    // name edits below have the key first.
    send(WM_APP + 2, &number, &garage);
    send(WM_APP + 3, &number, &garage);
    EXPECT_TRUE(host.Logged("call 2 31207654321"));
    EXPECT_TRUE(host.Logged("call 2 31207654321 p2p"));

    CString empty = "";
    send(WM_APP + 4, &garage, &empty);
    // The edited name comes as lines: first, middle, last and, for a phone contact, company. The
    // empty second line is an empty middle name; it stays as an empty field in the request but
    // leaves no double space in the joined display name.
    CString renamed = "Garage\r\n\r\nJansen\r\nJansen BV";
    send(WM_APP + 4, &garage, &renamed);
    EXPECT_TRUE(kernel.Logged("request10 Garage Garage Jansen Jansen BV|Garage||Jansen|Jansen BV"));
    kernel.Stored("anna", 1)->m_company = "Acme";
    // A user's edit has three lines and no company. The request therefore carries an empty company
    // field in place of "Acme", and the display name in it is the user's key.
    CString user = "Anna\r\nB\r\nC";
    send(WM_APP + 4, &anna, &user);
    EXPECT_TRUE(kernel.Logged("request10 anna anna|Anna|B|C|")) << "the company goes";
    EXPECT_EQ(kernel.log.size(), 2u) << "the empty text sends nothing";

    // Group 5 is bit 5, so the new mask is 32. Anna's earlier bits for groups 2 and 3, together
    // 12, are dropped; keeping them would give 44.
    int target = 5;
    send(WM_APP + 5, &anna, &target);
    EXPECT_TRUE(kernel.Logged("move anna 32")) << "exactly the target group";

    int group = 3;
    CString name = "Work";
    send(WM_APP + 7, &group, &name);
    // Still the three earlier requests: two name edits and the move.
    EXPECT_EQ(kernel.log.size(), 3u) << "an unchanged name sends nothing";
    name = "Office";
    send(WM_APP + 7, &group, &name);
    EXPECT_TRUE(kernel.Logged("group25 3 0 Office"));
    int parent = 2;
    send(WM_APP + 8, &group, &parent);
    // Moving a group sends its stored name along. That is still "Work", because the rename above
    // was only logged as a request and did not change the store.
    EXPECT_TRUE(kernel.Logged("group25 3 2 Work"));
}

TEST_F(ChildDlgContactsTest, DoubleClicksAndCallContact)
{
    Fill();
    kernel.Add("offline", 1, 7);
    kernel.Add("sipper", 1, 8);
    struct Row
    {
        const char* key;
        const char* expected;
    };
    // The status decides the first number in the call line: 3 gives a call of kind 1, 8 one of
    // kind 3. Echo123 has the same status 7 as "offline" but is called all the same, under its
    // upper-case name.
    const Row rows[] = {{"anna", "call 1 anna"},
                        {"sipper", "call 3 sipper"},
                        {"Echo123", "call 1 ECHO123"},
                        {"offline",
                         "box offline is not online and has no valid numbers in his/her profile that can be "
                         "dialed.\r\nPlease contact this user later when he/she is online."}};
    for (const Row& r : rows) {
        CContactRecord c;
        ASSERT_TRUE(kernel.contacts.Find(r.key, 1, &c));
        // Cleared for each row, so that exactly one line can be demanded: a call or a message box,
        // not both.
        host.log.clear();
        pane.CallContact(c, false);
        ASSERT_EQ(host.log.size(), 1u) << r.key;
        EXPECT_EQ(host.log[0], r.expected);
    }
    CContactRecord garage;
    kernel.contacts.Find("Garage", 2, &garage);
    host.log.clear();
    // The flag asks for phone-to-phone. Garage has two numbers, and the first one, its office
    // number, is used without asking.
    pane.CallContact(garage, true);
    EXPECT_EQ(host.log, std::vector<std::string>{"call 2 31201234567 p2p"});

    // a most-used entry of a bare number that matched no contact: nothing on double click
    kernel.mostUsed.AddCall("3130999", 528, 0);
    pane.RefreshMostUsedEntry("3130999", 0);
    TItem* entry = nullptr;
    ASSERT_TRUE(pane.List().FindMostUsedItem("3130999", 528, 0, &entry));
    Select(entry);
    host.log.clear();
    // The notification carries no item. The pane goes by the list's selection, which is why the
    // same structure serves both double clicks.
    NMHDR note{pane.List().m_hWnd, IDC_CONTACT_LIST, static_cast<UINT>(NM_DBLCLK)};
    pane.SendMessage(WM_NOTIFY, IDC_CONTACT_LIST, reinterpret_cast<LPARAM>(&note));
    EXPECT_TRUE(host.log.empty());
    Select(Item("Garage", 2));
    host.log.clear();
    pane.SendMessage(WM_NOTIFY, IDC_CONTACT_LIST, reinterpret_cast<LPARAM>(&note));
    EXPECT_EQ(host.log, std::vector<std::string>{"call 2 31201234567"});
}

TEST_F(ChildDlgContactsTest, GroupsAreMadeRenamedAndDeletedThroughTheKernel)
{
    // Both the plain name and the one with (1) are taken, so the next free name is "New group
    // (2)".
    kernel.AddGroup(1, 0, "New group (1)");
    kernel.AddGroup(4, 0, "New group");
    pane.UpdateGroupItem(1);
    pane.UpdateGroupItem(4);
    pane.OnCommandId(ID_GROUP_CREATE);
    EXPECT_TRUE(kernel.Logged("addgroup 6 0 New group (2)")) << "never a name in use";

    struct Row
    {
        WPARAM outcome;
        int result;
        const char* box;
    };
    const Row rows[] = {{1, 0, "box Unable to add group"},
                        {0, 4, "box Sorry, there was an error on the server, please try again later."},
                        {0, 7, "box You are not logged on, please (re)logon."},
                        {0, 35, "box Invalid group name specified"},
                        {0, 36, "box You have reached/exceeded the maximum number of groups."},
                        {0, 37,
                         "box You have reached the maximum group depth.\r\nNo more subgroups can be added to "
                         "this group."},
                        {0, 99, nullptr}};
    // The low word of the first message parameter tells whether the request itself failed. With 1
    // there the general text is shown; with 0 the result code picks the text, and an unlisted code
    // such as 99 shows none.
    for (const Row& r : rows) {
        host.log.clear();
        // The answer is made on the heap because the pane takes it over and has to hand it back to
        // the kernel for release, whatever the result.
        auto* answer = new TAnswer{0, r.result, -1, {}};
        // The request's number is in the high word and the outcome in the low word: number 41 with
        // outcome 1 is 41 * 65536 + 1 = 2686977.
        pane.SendMessage(CChildDlgContacts::kAddGroupAnswer, (41u << 16) | r.outcome,
                         reinterpret_cast<LPARAM>(answer));
        // Only the address is looked up; the answer itself is not read again once the pane has had
        // it.
        EXPECT_TRUE(kernel.released.count(reinterpret_cast<LPARAM>(answer))) << r.result;
        if (r.box)
            EXPECT_EQ(host.log, std::vector<std::string>{r.box});
        else
            EXPECT_TRUE(host.log.empty());
    }
    // success: the new group is selected with its name edit open
    kernel.AddGroup(6, 0, "New group (2)");
    pane.UpdateGroupItem(6);
    auto* answer = new TAnswer{0, 1, 6, {}};
    pane.SendMessage(CChildDlgContacts::kAddGroupAnswer, 41u << 16, reinterpret_cast<LPARAM>(answer));
    TItem* made = nullptr;
    ASSERT_TRUE(pane.List().FindGroupItem(6, &made));
    EXPECT_TRUE(made->selected);
    EXPECT_TRUE(::IsWindowVisible(pane.List().GroupEdit()));

    // Replies yes to the question the pane puts before deleting. The command goes to group 6,
    // still selected since the answer above.
    host.answer = IDYES;
    pane.OnCommandId(ID_GROUP_DELETE);
    EXPECT_TRUE(kernel.Logged("deletegroup 6"));
}

TEST_F(ChildDlgContactsTest, ContextMenusFollowTheSelection)
{
    Fill();
    kernel.Add("vic", 1, 3);
    kernel.Stored("vic", 1)->m_homePage = "http://vic.example";
    kernel.Stored("vic", 1)->m_numbers[0] = "31201111111";
    kernel.Stored("vic", 1)->m_numberKinds[0] = 1;
    kernel.Add("sp", 1, 2);
    pane.RefreshList(nullptr, "vic", 1);
    pane.RefreshList(nullptr, "sp", 1);
    kernel.Add("out", 3, 1);
    pane.RefreshList(nullptr, "out", 3);
    // The Outlook contact gets its number directly on the list item, at index 3. The command near
    // the end of this test uses the same index.
    pane.List().SetItemNumber(Item("out", 3), 3, "3120333", 2);
    // Builds a new menu for each call, as selection, status and settings are read while it is
    // made, and destroys it, since the caller owns it.
    auto menu = [this] {
        HMENU m = pane.BuildContextMenu();
        std::string text = m ? Items(m) : std::string("none");
        if (m)
            ::DestroyMenu(m);
        return text;
    };
    pane.List().ClearSelection();
    EXPECT_EQ(menu(), "32777 - 33147 ") << "nothing selected";

    Select(Item("carla", 1));
    const std::string offline = menu();
    EXPECT_NE(offline.find("32953~"), std::string::npos) << "an offline user's chat is grayed: " << offline;
    EXPECT_EQ(offline.find("32780 "), std::string::npos) << "no Call Contact for one found contact";
    // Stays on for the rest of the test. Bram's missing chat item just below therefore also shows
    // that this setting does not bring chat back for him.
    host.forceChat = true;
    EXPECT_EQ(menu().find("32953~"), std::string::npos) << "forcechat";

    Select(Item("bram", 1)); // status 8
    EXPECT_EQ(menu().find("32953"), std::string::npos) << "online through SIP: no chat";

    Select(Item("sp", 1)); // status 2, nothing to call
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the menu begins with a pop-up.
    EXPECT_EQ(menu().rfind("[", 0), std::string::npos) << "no Call This Contact pop-up: " << menu();
    EXPECT_EQ(menu().find("[32922"), menu().find("[")) << "only the View pop-up";

    Select(Item("vic", 1));
    const std::string vic = menu();
    EXPECT_NE(vic.find("[32956 - 32793 ]"), std::string::npos) << vic;
    HMENU m = pane.BuildContextMenu();
    // The buffer is reused for several menu texts below; looking up by command id also finds items
    // inside pop-ups.
    char text[128] = {};
    ::GetMenuStringA(m, ID_CONTACT_WEBPAGE, text, sizeof(text), MF_BYCOMMAND);
    EXPECT_EQ(std::string(text), "Visit Webpage... [http://vic.example]");
    ::DestroyMenu(m);

    // an offline user reached on his incoming number: that number alone is offered, with its "+"
    kernel.Add("ina", 1, 7);
    // Stored without a "+"; the menu text and the dialled number both have it added.
    kernel.Stored("ina", 1)->m_voipInNumber = "3185000111";
    pane.RefreshList(nullptr, "ina", 1);
    Select(Item("ina", 1));
    EXPECT_NE(menu().find("[32939 ]"), std::string::npos) << menu();
    m = pane.BuildContextMenu();
    ::GetMenuStringA(m, ID_CONTACT_CALL_INCOMING, text, sizeof(text), MF_BYCOMMAND);
    EXPECT_EQ(std::string(text), "Voip:\t+3185000111");
    // Asks for the default item of the first pop-up by its id, not its position: the only number
    // on offer is also the one in bold.
    EXPECT_EQ(ID_CONTACT_CALL_INCOMING, ::GetMenuDefaultItem(::GetSubMenu(m, 0), FALSE, 0));
    ::DestroyMenu(m);
    host.log.clear();
    pane.OnCommandId(ID_CONTACT_CALL_INCOMING);
    EXPECT_EQ(host.log, std::vector<std::string>{"call 2 +3185000111"});

    // The second call passes false, so Garage joins anna in the selection.
    pane.List().SelectItem(Item("anna", 1), true, false);
    pane.List().SelectItem(Item("Garage", 2), false, false);
    const std::string several = menu();
    EXPECT_EQ(several.find("["), std::string::npos);
    m = pane.BuildContextMenu();
    ::GetMenuStringA(m, ID_CONTACT_DELETE, text, sizeof(text), MF_BYCOMMAND);
    EXPECT_EQ(std::string(text), "Delete contacts...");
    ::DestroyMenu(m);
    // Anna needs a mobile number of her own here, while Garage has one from Fill. Keys and numbers
    // are joined with semicolons in the same order, so the first number belongs to the first key.
    kernel.Stored("anna", 1)->m_numbers[2] = "31688888888";
    kernel.Stored("anna", 1)->m_numberKinds[2] = 3;
    pane.OnCommandId(ID_CONTACT_SMS);
    EXPECT_TRUE(host.Logged("sms anna;Garage 31688888888;31612345678 2"))
        << "every selected contact with a mobile";

    // several selected: the vCard command stays and sends the first contact
    EXPECT_NE(several.find("33183"), std::string::npos);
    pane.OnCommandId(ID_CONTACT_VCARD);
    EXPECT_TRUE(host.Logged("vcard Anna ")) << "the name first, the first number fourth";

    // the session command no menu offers still reaches a selected contact
    Select(Item("vic", 1));
    host.log.clear();
    pane.OnCommandId(ID_CONTACT_REACH);
    EXPECT_EQ(host.log, std::vector<std::string>{"reach vic"});

    Select(Item("out", 3));
    EXPECT_EQ(menu(), "32796 - 32962 - 32777 32935 - 33147 ") << "an Outlook contact's own menu";
    host.log.clear();
    // The distance from ID_CONTACT_NUMBER_0 is the index of the number on the item, here the 3
    // under which it was set.
    pane.OnCommandId(ID_CONTACT_NUMBER_0 + 3);
    EXPECT_EQ(host.log, std::vector<std::string>{"call 2 3120333"});

    kernel.mostUsed.AddCall("3130999", 528, 0);
    pane.RefreshMostUsedEntry("3130999", 0);
    TItem* group = pane.List().PeekMostUsedGroup();
    Select(group);
    EXPECT_EQ(menu(), "33168 ");
    TItem* entry = group->children.front();
    // Writes zero counts straight into the list entry. The store still holds its one call, so a
    // refresh from there would not give this state.
    pane.List().SetMostUsedItem(entry, "3130999", 0, CTime(1), 0, CTime(1), 0, "", 0);
    Select(entry);
    EXPECT_NE(menu().find("33174~"), std::string::npos) << "an entry never used: remove grayed";

    TItem* family = nullptr;
    pane.List().FindGroupItem(2, &family);
    Select(family);
    EXPECT_EQ(menu(), "33151 - 33152 33146 - 33145 ");
}

// Every menu of the list comes in the active language: the resource's items
// and those an Outlook contact's menu copies; the web page is named after the
// translated item, and items are still found by their English texts while the
// menu is made (the View pop-up's history item is grayed without a history).
TEST_F(ChildDlgContactsTest, ContextMenusComeInTheActiveLanguage)
{
    // This language file is shared by the whole program, so the translations made here are cleared
    // at the end; other tests would otherwise see marked texts.
    CLanguageFile& active = GetActiveLanguageFile();
    HMENU resource = ::LoadMenuA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_CONTACT_MENUS));
    ASSERT_NE(nullptr, resource);
    // Walks the menu resource itself, pop-ups included, so an item added there later is translated
    // and checked without a change to this test. It has to be a std::function because it calls
    // itself.
    std::function<void(HMENU)> mark = [&](HMENU menu) {
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            char text[256] = {};
            ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            // Separators have no text and are skipped. Every other text gets a recognisable
            // translation, such as "[de]Visit Webpage..." for "Visit Webpage...".
            if (text[0])
                active.SetTranslation(text, CString("[de]") + text);
            if (HMENU sub = ::GetSubMenu(menu, i))
                mark(sub);
        }
    };
    mark(resource);
    ::DestroyMenu(resource);
    // Set by hand because the translations were entered directly and no language file was read.
    active.m_loaded = true;

    Fill();
    kernel.Add("vic", 1, 3);
    kernel.Stored("vic", 1)->m_homePage = "http://vic.example";
    pane.RefreshList(nullptr, "vic", 1);
    kernel.Add("out", 3, 1);
    pane.RefreshList(nullptr, "out", 3);
    pane.List().SetItemNumber(Item("out", 3), 3, "3120333", 2);
    kernel.mostUsed.AddCall("3130999", 528, 0);
    pane.RefreshMostUsedEntry("3130999", 0);
    TItem* family = nullptr;
    pane.List().FindGroupItem(2, &family);
    // every item's text, "-" for none; the numbers an Outlook contact offers are its own
    std::function<void(HMENU, std::vector<std::string>&)> texts = [&](HMENU menu,
                                                                      std::vector<std::string>& out) {
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            char text[256] = {};
            ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            out.emplace_back(text[0] ? text : "-");
            if (HMENU sub = ::GetSubMenu(menu, i))
                texts(sub, out);
        }
    };
    const struct
    {
        const char* name;
        TItem* item;
    } rows[] = {{"contact", Item("vic", 1)},
                {"Outlook contact", Item("out", 3)},
                {"group", family},
                {"most-used group", pane.List().PeekMostUsedGroup()}};
    for (const auto& row : rows) {
        ASSERT_NE(nullptr, row.item) << row.name;
        Select(row.item);
        HMENU menu = pane.BuildContextMenu();
        ASSERT_NE(nullptr, menu) << row.name;
        std::vector<std::string> shown;
        texts(menu, shown);
        // A text without the mark is accepted only if it is a separator or the Outlook contact's
        // own number; anything else was left in English.
        for (const std::string& text : shown)
            EXPECT_TRUE(text == "-" || text == "3120333" || text.rfind("[de]", 0) == 0)
                << row.name << ": " << text;
        if (row.item == Item("vic", 1)) {
            char webPage[128] = {};
            ::GetMenuStringA(menu, ID_CONTACT_WEBPAGE, webPage, sizeof webPage, MF_BYCOMMAND);
            // Only the item's text is translated. The address is added after it, unmarked.
            EXPECT_STREQ("[de]Visit Webpage... [http://vic.example]", webPage);
            EXPECT_NE(Items(menu).find("33115~"), std::string::npos) << "no history: grayed";
        }
        ::DestroyMenu(menu);
    }
    active.Clear();
}

TEST_F(ChildDlgContactsTest, RateHintAndTooltip)
{
    Fill();
    CContactListCtrl& list = pane.List();
    TItem* garage = Item("Garage", 2);
    // The detail area has to be open and painted before anything is hovered: the places of the
    // links and icons are read from what was last painted.
    list.SelectItem(garage, true, false);
    list.ExpandItem(garage, false, true, true);
    ::UpdateWindow(list.m_hWnd);
    testing_gui::PumpPending();
    ASSERT_TRUE(garage->Painted().detail) << "the open detail area was painted";
    // The centre points are copied now and used to the end of the test, so the layout of the row
    // must not change in between.
    const CPoint link = garage->Painted().detail->numberLinks[0].CenterPoint();
    const CPoint p2p = garage->Painted().detail->phoneToPhoneIcons[0].CenterPoint();
    ASSERT_FALSE(garage->Painted().detail->numberLinks[0].IsRectEmpty());

    pane.TrackHover(link);
    EXPECT_TRUE(kernel.Logged("rate 25 1 528 me 31201234567 1 5000"));
    // Kept as the number of a request that the next hover replaces, to send an outdated answer
    // with it later.
    const uint16_t first = pane.GetPendingRate();
    pane.TrackHover(link);
    EXPECT_EQ(pane.GetPendingRate(), first) << "the same number asks once";
    pane.TrackHover(p2p);
    // Hovering the phone-to-phone icon asks for another kind, 4 instead of 1, and names a
    // telephone number as the calling side where the plain call has "me".
    EXPECT_TRUE(kernel.Logged("rate 25 4 528 31611111111 31201234567 1 5000")) << "the other kind asks again";
    const uint16_t pending = pane.GetPendingRate();

    // Same contents as the valid answer below. Only the request number in the high word differs,
    // so that alone must decide that it is dropped; it still has to be released.
    auto* stale = new TAnswer{134, 1, -1, {true, 0, 0, 0}};
    pane.SendMessage(CChildDlgContacts::kRateAnswer, static_cast<WPARAM>(first) << 16,
                     reinterpret_cast<LPARAM>(stale));
    EXPECT_TRUE(kernel.released.count(reinterpret_cast<LPARAM>(stale)));
    EXPECT_TRUE(pane.GetRateText().IsEmpty()) << "an answer to an older request is dropped";

    auto* answer = new TAnswer{134, 1, -1, {true, 0, 0, 0}};
    pane.SendMessage(CChildDlgContacts::kRateAnswer, static_cast<WPARAM>(pending) << 16,
                     reinterpret_cast<LPARAM>(answer));
    EXPECT_TRUE(kernel.released.count(reinterpret_cast<LPARAM>(answer)));
    // A rate is present and its amounts are all 0, which is shown as free. That differs from
    // having no rate, when the text stays empty.
    EXPECT_EQ(pane.GetRateText(), "This call is FREE!");
    EXPECT_TRUE(kernel.Logged("cancel " + std::to_string(pending)));
    EXPECT_EQ(pane.ToolTipTextAt(p2p), "Call Garage on this number via Phone-to-phone\nThis call is FREE!");

    // a time-out: released, cancelled, no text
    pane.TrackHover(link);
    const uint16_t third = pane.GetPendingRate();
    // A low word of 1 reports the time-out, and the second parameter is 0 because there is no
    // answer object. The pending number returning to 0 means that no request is open.
    pane.SendMessage(CChildDlgContacts::kRateAnswer, (static_cast<WPARAM>(third) << 16) | 1, 0);
    EXPECT_EQ(pane.GetPendingRate(), 0);
    EXPECT_TRUE(kernel.Logged("cancel " + std::to_string(third)));

    // rate requests off: no price
    host.chargeInfo = false;
    // The number of logged requests is compared before and after the hover, since the log already
    // holds the earlier ones.
    const std::size_t requests = kernel.log.size();
    pane.TrackHover(p2p);
    EXPECT_EQ(kernel.log.size(), requests);
    EXPECT_EQ(pane.ToolTipTextAt(link), "Call Garage on this number");

    // the card elsewhere on the row, the group text, the SMS icon
    EXPECT_EQ(
        pane.ToolTipTextAt(CPoint(garage->Painted().header.left + 40, garage->Painted().header.top + 5)),
        "Name: Garage");
    TItem* work = nullptr;
    list.FindGroupItem(3, &work);
    EXPECT_EQ(pane.ToolTipTextAt(CPoint(list.GetItemRect(work).left + 40, list.GetItemRect(work).top + 5)),
              "Show / hide the contacts in this group.\r\nRight-click to rename or delete this group.");
    EXPECT_EQ(pane.ToolTipTextAt(garage->Painted().smsIcon.CenterPoint()), "Send an SMS message to Garage");
}

} // namespace

namespace {

// Calls the two readers directly, without a window. An element of the message counts only once
// SetPresent has marked it; filling its fields is not enough. The same message is read three times
// with more elements present each time, so the order of the steps matters.
TEST(KernelContactsPane, ReadsRateAndAddGroupAnswers)
{
    CVoipSignalingMessageV2 answer;
    answer.m_Header.messageType = 134;
    answer.SetPresent(EIe::ResultV1);
    answer.m_ResultV1.code = 1;
    int type = 0, result = 0, group = 0;
    TRate rate;
    CKernelContactsPane::ReadRate(answer, &type, &result, &rate);
    EXPECT_EQ(type, 134);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(rate.hasRate) << "no rate element: no text";

    // two parts add up when the plain rate is absent
    answer.SetPresent(EIe::ClickToCallChargeInfoV1);
    // The fees of both sides add up to 10000 + 5000 = 15000. For the price per minute only the
    // first side counts: -7 is no price and is left out, so the result is 20000 and not 19993.
    answer.m_ClickToCallChargeInfoV1.aConnectionFee = 10000;
    answer.m_ClickToCallChargeInfoV1.bConnectionFee = 5000;
    answer.m_ClickToCallChargeInfoV1.aRatePerMinute = 20000;
    answer.m_ClickToCallChargeInfoV1.bRatePerMinute = -7; // no price
    CKernelContactsPane::ReadRate(answer, &type, &result, &rate);
    EXPECT_TRUE(rate.hasRate);
    EXPECT_EQ(rate.fee, 15000u);
    EXPECT_EQ(rate.price, 20000u);
    // The two-part charge is still present in the message, yet the plain rate wins as a whole: its
    // fee of 0 replaces the 15000 instead of being taken for a missing value.
    answer.SetPresent(EIe::ChargeInfoV2);
    answer.m_ChargeInfoV2.connectionFee = 0;
    answer.m_ChargeInfoV2.ratePerMinute = 30000;
    CKernelContactsPane::ReadRate(answer, &type, &result, &rate);
    EXPECT_EQ(rate.fee, 0u);
    EXPECT_EQ(rate.price, 30000u);

    CVoipSignalingMessageV2 added;
    added.SetPresent(EIe::ResultV1);
    added.m_ResultV1.code = 1;
    added.SetPresent(EIe::GroupAcknowledgeV1);
    // Written as 65536 + 7, so a reader that kept more than the low 16 bits would return 65543
    // instead of 7.
    added.m_GroupAcknowledgeV1 = 0x10007; // the id travels in 16 bits
    CKernelContactsPane::ReadAddGroup(added, &result, &group);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(group, 7);
}

} // namespace
