// The contact list as a window under Wine and Xvfb: its painting captured
// and compared with references, and real mouse and keyboard input reaching
// the owner as the messages and notifications it was told to send.
#include "panes/ContactListCtrl.h"
#include "kernel/ContactRecord.h"
#include "kernel/tests/TempFolder.h"
#include "panes/ContactsPaneRes.h"
#include "panes/tests/ListSkinFolder.h"
#include "skin/SkinDialog.h"
#include "skin/SkinManager.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using TItem = CContactListModel::TItem;

// The list's owner: records the eight messages (copying what the pointers
// show during the call) and the notifications.
class COwner : public CWnd
{
public:
    // Which fields are filled depends on the message; the others stay empty or zero. The contact
    // messages give key, and the group messages give id.
    struct TMessage
    {
        UINT message;
        std::string key;
        int type = 0;
        std::string text;
        int id = 0;
        int target = 0;
    };
    // The item is the list's own and is null for a notification with a code other than 0. The
    // bytes stand in the order isGroup, wasExpanded, isExpanded, wasSelected, isSelected, so
    // bytes[2] tells of opening and bytes[4] of selecting.
    struct TNote
    {
        UINT code;
        TItem* item;
        int bytes[5];
    };
    std::vector<TMessage> messages;
    std::vector<TNote> notes;

    int Count(UINT message) const
    {
        int n = 0;
        for (const auto& m : messages)
            n += m.message == message ? 1 : 0;
        return n;
    }

protected:
    // Messages from WM_APP to WM_APP + 8 and every WM_NOTIFY are recorded and answered with 0; the
    // rest goes on to CWnd. The place of the key record, the text and the ids in wParam or lParam
    // differs per message, so each case casts for itself.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        using Key = CContactListModel::TKeyRecord;
        if (message >= WM_APP && message <= WM_APP + 8) {
            TMessage m{message, "", 0, "", 0, 0};
            switch (message - WM_APP) {
            case 0:
            case 1:
                m.key = reinterpret_cast<Key*>(lParam)->key.GetString();
                m.type = reinterpret_cast<Key*>(lParam)->contactType;
                break;
            // A number link (2) and its phone-to-phone icon (3) pass the same pair, the number's
            // text and the contact's key record; only the message tells them apart.
            case 2:
            case 3:
                m.text = reinterpret_cast<CString*>(wParam)->GetString();
                m.key = reinterpret_cast<Key*>(lParam)->key.GetString();
                break;
            case 4:
                m.key = reinterpret_cast<Key*>(wParam)->key.GetString();
                m.type = reinterpret_cast<Key*>(wParam)->contactType;
                m.text = reinterpret_cast<CString*>(lParam)->GetString();
                break;
            // A contact dropped on a group: the key of the contact and the id of the group, 0 for
            // the top level.
            case 5:
                m.key = reinterpret_cast<Key*>(wParam)->key.GetString();
                m.target = *reinterpret_cast<int*>(lParam);
                break;
            case 7:
                m.id = *reinterpret_cast<int*>(wParam);
                m.text = reinterpret_cast<CString*>(lParam)->GetString();
                break;
            // A group dropped on a group: the id of the dragged one first, then that of the one
            // under it.
            case 8:
                m.id = *reinterpret_cast<int*>(wParam);
                m.target = *reinterpret_cast<int*>(lParam);
                break;
            // WM_APP + 6 is not given to the list in SetUp. Should it arrive, it is recorded with
            // its number alone.
            default:
                break;
            }
            messages.push_back(m);
            return 0;
        }
        if (message == WM_NOTIFY) {
            const auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            TNote note{hdr->code, nullptr, {}};
            // Only code 0 comes with the list's larger structure. A code such as NM_DBLCLK may
            // bring no more than the NMHDR, so the fields behind it must not be read then.
            if (hdr->code == 0) {
                const auto* n = reinterpret_cast<NMCONTACTLISTITEM*>(lParam);
                note.item = n->item;
                const BYTE b[5] = {n->isGroup, n->wasExpanded, n->isExpanded, n->wasSelected, n->isSelected};
                std::copy(std::begin(b), std::end(b), note.bytes);
            }
            notes.push_back(note);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class ContactListCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Wine makes the thread's first top-level window with a companion
        // (the input-method window); let that happen before the bound windows.
        HWND first =
            ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ::DestroyWindow(first);
        ASSERT_TRUE(owner.CreateEx(
            0, AfxRegisterWndClass(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)),
            "Contacts", WS_POPUP | WS_VISIBLE, 120, 100, 280, 420, nullptr, nullptr))
            << ::GetLastError();
        // The list has the size of the owner's client area and starts at its corner, so a capture
        // of the owner shows exactly the list.
        ASSERT_TRUE(list.Create(CRect(0, 0, 280, 420), &owner, IDC_CONTACT_LIST));
        // Images 16 pixels wide are cut from the one bitmap, with magenta as the colour that turns
        // transparent.
        images = ImageList_LoadImageA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDB_CONTACTS_PANE), 16, 16,
                                      RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
        list.SetImageList(images);
        // The last three arguments are not in the order of their numbers: the group's new name is
        // WM_APP + 7, the contact drop WM_APP + 5 and the group drop WM_APP + 8. COwner's cases
        // depend on this pairing.
        list.SetNotifyWindow(owner.m_hWnd, WM_APP + 0, WM_APP + 1, WM_APP + 2, WM_APP + 3, WM_APP + 4,
                             WM_APP + 7, WM_APP + 5, WM_APP + 8);
        ::SetCursorPos(5, 5);
    }
    // The windows go before the image list, which the list control uses for painting. MFC clears
    // its temporary window objects in idle time, so they are dropped by hand here, before the next
    // test makes new windows.
    void TearDown() override
    {
        list.DestroyWindow();
        owner.DestroyWindow();
        if (images)
            ImageList_Destroy(images);
        CWnd::DeleteTempMaps();
    }

    // Adds a contact of type 1, online for statuses 3 to 6. With group -1 it stays at the top
    // level. The item returned belongs to the list.
    TItem* User(const char* key, const char* title, int status, int group = -1)
    {
        TItem* item = list.AddContactItem(key, 1, title, title, "", "", "");
        list.SetItemStatus(item, status);
        list.SetItemOnline(item, status >= 3 && status <= 6);
        if (group >= 0)
            list.SetItemGroup(item, group);
        return item;
    }
    // Paints at once, children included. The rectangles in Painted() are those of the last
    // painting, so a test calls this after a change and before it reads them.
    void Redraw()
    {
        ::RedrawWindow(owner.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        testing_gui::PumpPending();
    }
    // The cursor goes to a corner of the screen outside the owner, whose left top is at 120, 100,
    // so no row is painted as hovered. An ASSERT in here ends only the capture, not the test that
    // called it.
    void Capture(const char* name)
    {
        ::SetCursorPos(5, 5);
        ::HideCaret(nullptr); // a blinking caret would make the picture differ
        Redraw();
        const std::string capture = testing_gui::CaptureClient(owner.m_hWnd, name);
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, std::string("panes/tests/references/") + name + ".png", 3.0);
        // A comparison that could not run, for instance for want of a reference, is told apart
        // from one that found differences.
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    }
    // A point inside an item's header line, x pixels from its left.
    CPoint At(const TItem* item, int x = 60) const
    {
        // The rectangle of an open item takes in its detail area as well, so the point is measured
        // from the top and not from the middle: nine pixels down stays in the header line either
        // way.
        const CRect r = list.GetItemRect(item);
        return CPoint(r.left + x, r.top + 9);
    }
    // The condition is never true, so this pumps messages for the full 120 ms. It gives a message
    // that should not come the time to come, and lets one action finish before the next.
    void Settle()
    {
        testing_gui::PumpUntil([] { return false; }, 120);
    }

    COwner owner;
    CContactListCtrl list;
    HIMAGELIST images = nullptr;
};

// A list with every kind of row: groups with counts, presence faces and
// overlays, an open detail area with number links, the most-used group with
// an entry and its statistics, a long name, a phone mark and a speed-dial slot.
void Fill(CContactListCtrl& list, ContactListCtrlTest* t, std::vector<TItem*>* keep = nullptr)
{
    // Shows the most-used group before anything is added to it; its entry follows near the end.
    list.ShowMostUsedGroup(true, 10);
    list.GetMostUsedGroup();
    list.AddGroupItem(0, 1, "Family", true);
    list.AddGroupItem(0, 2, "Work", false);
    list.AddGroupItem(0, 3, "Empty group", true);
    (void)t;
    struct Row
    {
        const char* key;
        int type, status, group;
        const char* title;
    };
    // Type 1 is a user, 2 a phone contact and 3 one from Outlook; group -1 means the top level.
    // Other tests find these rows by key and type, so a change here reaches them and the reference
    // picture.
    const Row rows[] = {
        {"anna", 1, 3, 1, "Anna Jansen"},
        {"bram", 1, 4, 1, "Bram de Vries"},
        {"carla", 1, 6, 1, "Carla"},
        {"dirk", 1, 7, 2, "Dirk"},
        {"echo123", 1, 7, -1, "ECHO123"},
        {"Garage Pietersen", 2, 1, -1, "Garage Pietersen (Autobedrijf en Reparaties Noord-Holland)"},
        {"henk", 1, 5, -1, "Henk"},
        {"ilse", 1, 7, -1, "Ilse"},
        {"joost", 1, 8, -1, "Joost"},
        {"outlook:1", 3, 1, -1, "Karin (Outlook)"},
        {"lars", 1, 100, -1, "Lars"},
    };
    for (const Row& r : rows) {
        TItem* item = list.AddContactItem(r.key, r.type, r.title, r.title, "", "", "");
        list.SetItemStatus(item, r.status);
        list.SetItemOnline(item, r.status >= 3 && r.status <= 6);
        if (r.group >= 0)
            list.SetItemGroup(item, r.group);
        if (keep)
            keep->push_back(item);
    }
    TItem* garage = nullptr;
    list.FindItem("Garage Pietersen", 2, &garage);
    list.SetItemNumber(garage, 0, "31201234567", 5);
    // The click test expects exactly this number behind the second link.
    list.SetItemNumber(garage, 1, "31612345678", 3);
    list.SetItemNumber(garage, 2, "31207654321", 1);
    list.SetItemSpeedDial(garage, "3");
    TItem* ilse = nullptr;
    list.FindItem("ilse", 1, &ilse);
    list.SetItemNumber(ilse, 0, "3120555", 2);
    list.SetItemFlag(ilse, true);
    // The times are fixed dates and not the current time, so the statistics come from the same
    // values at each run.
    TItem* entry = list.AddMostUsedItem("31201234567", 0);
    list.SetMostUsedItem(entry, "31201234567", 0, CTime(2026, 12, 1, 10, 0, 0), 3,
                         CTime(2026, 12, 1, 10, 0, 0), 0, "", 0);
    // Sorted once all rows, numbers and titles are in. Selecting, focusing and opening come last,
    // on the finished order.
    list.SortItems(1);
    list.SelectItem(garage, true, false);
    list.SetFocusItem(garage, false);
    list.ExpandItem(garage, false, true, false);
}

TEST_F(ContactListCtrlTest, PaintsEveryKindOfRow)
{
    Fill(list, this);
    Capture("contact_list");
}

TEST_F(ContactListCtrlTest, PaintsAnEmptyListWithTheFilterBox)
{
    list.ShowFilterBox(true);
    Capture("contact_list_empty");
}

// An open user contact: the display picture at the left, the numbers in two
// columns beside it, clear of the picture and of each other, and each number
// answering a click where it was drawn.
TEST_F(ContactListCtrlTest, TheDisplayPictureKeepsTheLeftThirdBesideTheNumbers)
{
    // The display picture is looked up in the user's data folder, so the provider is pointed at a
    // temporary one and the fixture is copied there before anything is painted.
    TempFolder data;
    SetUserDataDirectoryProvider(data.Provider());
    const std::string photo =
        testing_support::WindowsPath(testing_support::SourcePath("controls/tests/fixtures/photo.png"));
    ASSERT_TRUE(::CopyFileA(photo.c_str(), GetDisplayPicturePath("anna"), FALSE));
    TItem* anna = User("anna", "Anna Jansen", 3);
    // The third number has sixteen digits, too many for one column, so that it shows what happens
    // to a number alone in its line.
    const char* numbers[] = {"31201234567", "31612345678", "4420794600001234"};
    const int kinds[] = {2, 3, 5};
    for (int i = 0; i < 3; ++i)
        list.SetItemNumber(anna, i, numbers[i], kinds[i]);
    User("bram", "Bram de Vries", 7);
    list.SortItems(1);
    list.SelectItem(anna, true, false);
    list.ExpandItem(anna, false, true, false);
    // Besides comparing, this paints the open area, and that fills the rectangles read below.
    Capture("contact_list_picture");

    ASSERT_TRUE(anna->Painted().detail);
    const auto& detail = *anna->Painted().detail;
    const CRect row = list.GetItemRect(anna);
    // The picture is 48 pixels wide and begins 2 + 8 pixels into the row, so it ends 58 pixels
    // from the row's left edge.
    const int pictureRight = row.left + 2 + 8 + 48;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(detail.phoneToPhoneIcons[i].left, pictureRight) << "drawn over the picture";
        EXPECT_GE(detail.numberLinks[i].left, detail.phoneToPhoneIcons[i].right);
        EXPECT_LE(detail.numberLinks[i].right, row.right);
    }
    // the first two side by side, the third below the first; alone in its
    // line, it runs on past the second column
    EXPECT_EQ(detail.numberLinks[0].top, detail.numberLinks[1].top);
    EXPECT_LT(detail.numberLinks[0].right, detail.phoneToPhoneIcons[1].left);
    EXPECT_EQ(detail.numberLinks[0].left, detail.numberLinks[2].left);
    EXPECT_GT(detail.numberLinks[2].top, detail.numberLinks[0].bottom);
    // The third number reaches past the icon of the second column. It may do so because nothing
    // stands beside it.
    EXPECT_GT(detail.numberLinks[2].right, detail.phoneToPhoneIcons[1].right);

    for (int i = 0; i < 3; ++i) {
        testing_gui::Click(list.m_hWnd, detail.numberLinks[i].CenterPoint());
        // The count has to reach i + 1, so each click must bring one message of its own before the
        // next click is made.
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return owner.Count(WM_APP + 2) == i + 1; }));
        EXPECT_EQ(owner.messages.back().text, numbers[i]);
    }
    testing_gui::Click(list.m_hWnd, detail.phoneToPhoneIcons[2].CenterPoint());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return owner.Count(WM_APP + 3) == 1; }));
    EXPECT_EQ(owner.messages.back().text, numbers[2]);
    // The temporary folder goes with this test, while the provider would stay set for the tests
    // after it.
    SetUserDataDirectoryProvider(nullptr);
}

TEST_F(ContactListCtrlTest, ClicksSelectOpenAndReachTheOwner)
{
    Fill(list, this);
    // Fill leaves the garage selected and open. Both are undone, so the first click starts from a
    // list with nothing selected.
    list.CollapseAllDetails();
    list.ClearSelection();
    Redraw();
    TItem* anna = nullptr;
    ASSERT_TRUE(list.FindItem("anna", 1, &anna));
    // Adding and selecting rows may have sent notifications too; only those of the click are to be
    // counted.
    owner.notes.clear();
    testing_gui::Click(list.m_hWnd, At(anna));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return anna->expanded; }));
    EXPECT_TRUE(anna->selected && anna->focused);
    // select, then open the detail area: the owner hears both
    ASSERT_GE(owner.notes.size(), 2u);
    EXPECT_EQ(owner.notes[0].item, anna);
    EXPECT_EQ(owner.notes[0].bytes[4], 1);
    EXPECT_EQ(owner.notes[1].bytes[2], 1);

    // a click on the chat icon of an online user sends the chat message
    Redraw();
    // An empty rectangle means that the last painting drew no chat icon; Anna has one because she
    // is online.
    ASSERT_FALSE(anna->Painted().chatIcon.IsRectEmpty());
    testing_gui::Click(list.m_hWnd, anna->Painted().chatIcon.CenterPoint());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return owner.Count(WM_APP + 1) == 1; }));
    EXPECT_EQ(owner.messages.back().key, "anna");
    EXPECT_EQ(owner.messages.back().type, 1);

    // a number link of an open detail area: the number message, selection kept
    TItem* garage = nullptr;
    ASSERT_TRUE(list.FindItem("Garage Pietersen", 2, &garage));
    testing_gui::Click(list.m_hWnd, At(garage));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return garage->expanded; }));
    EXPECT_FALSE(anna->expanded) << "one detail area at a time";
    // One detail area has closed and another has opened, so the rows may have moved: the
    // rectangles are read only after a new painting.
    Redraw();
    ASSERT_TRUE(garage->Painted().detail) << "the open detail area was painted";
    const CRect link = garage->Painted().detail->numberLinks[1];
    ASSERT_FALSE(link.IsRectEmpty());
    testing_gui::Click(list.m_hWnd, link.CenterPoint());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return owner.Count(WM_APP + 2) == 1; }));
    EXPECT_EQ(owner.messages.back().text, "31612345678");
    EXPECT_EQ(owner.messages.back().key, "Garage Pietersen");
    EXPECT_TRUE(garage->selected && garage->expanded);
    // The icon beside the same number sends WM_APP + 3 where the link itself sent WM_APP + 2.
    testing_gui::Click(list.m_hWnd, garage->Painted().detail->phoneToPhoneIcons[1].CenterPoint());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return owner.Count(WM_APP + 3) == 1; }));
    EXPECT_EQ(owner.messages.back().text, "31612345678");

    // a double click reaches the owner as NM_DBLCLK
    owner.notes.clear();
    // The point is taken once for both clicks. Windows makes a double click only of two clicks
    // close together in time and place, and the first one may change the list.
    const CPoint p = At(anna);
    testing_gui::Click(list.m_hWnd, p);
    testing_gui::Click(list.m_hWnd, p);
    ASSERT_TRUE(testing_gui::PumpUntil([&] {
        for (const auto& n : owner.notes)
            if (n.code == static_cast<UINT>(NM_DBLCLK))
                return true;
        return false;
    }));
}

TEST_F(ContactListCtrlTest, APresenceChangeRepaintsOnlyItsRows)
{
    Fill(list, this);
    Redraw();
    TItem* henk = nullptr;
    ASSERT_TRUE(list.FindItem("henk", 1, &henk));
    ::ValidateRect(list.m_hWnd, nullptr);
    // Henk goes from status 5 to 7. The list was validated just before, so the update rectangle
    // holds nothing but what this call made dirty.
    list.SetItemStatus(henk, 7);
    RECT dirty{};
    ASSERT_TRUE(::GetUpdateRect(list.m_hWnd, &dirty, FALSE));
    EXPECT_EQ(CRect(dirty), list.GetItemRect(henk));
    ::ValidateRect(list.m_hWnd, nullptr);
    // The same status a second time must be noticed as no change and leave the list valid.
    list.SetItemStatus(henk, 7);
    EXPECT_FALSE(::GetUpdateRect(list.m_hWnd, &dirty, FALSE)) << "no change, no paint";
}

TEST_F(ContactListCtrlTest, AHeldLayoutIsTakenUpAtTheRelease)
{
    Redraw();
    ::ValidateRect(list.m_hWnd, nullptr);
    list.HoldLayout(true);
    // Forty contacts are more than the window's 420 pixels hold, so a scroll bar will be needed.
    // Their statuses run from 3 to 7.
    for (int i = 0; i < 40; ++i) {
        const CString name = ("user" + std::to_string(i)).c_str();
        list.SetItemStatus(list.AddContactItem(name, 1, name, name, "", "", ""), 3 + i % 5);
    }
    RECT dirty{};
    EXPECT_FALSE(::GetUpdateRect(list.m_hWnd, &dirty, FALSE)) << "nothing painted while held";
    EXPECT_FALSE(::IsWindowVisible(list.ScrollBar())) << "the bar waits too";
    // Reading the range has to work out the layout even while it is held, without showing the bar
    // or asking for a painting.
    EXPECT_GT(list.GetScrollMaximum(), 0) << "the range read is the rows' own at any time";
    list.HoldLayout(false);
    // The bar is checked only after the UpdateWindow below: the release marks the list dirty, and
    // the painting brings the bar.
    ASSERT_TRUE(::GetUpdateRect(list.m_hWnd, &dirty, FALSE));
    RECT client{};
    ::GetClientRect(list.m_hWnd, &client);
    EXPECT_EQ(dirty.bottom - dirty.top, client.bottom - client.top) << "the whole list repaints once";
    ::UpdateWindow(list.m_hWnd);
    EXPECT_TRUE(::IsWindowVisible(list.ScrollBar())) << "the paint brings the bar the rows need";
}

// The list sorts on the system's sort keys, made once per title: the order
// must be the one the system's string comparison gives (hyphens and
// apostrophes, accents, case, digits, the empty title).
TEST_F(ContactListCtrlTest, TitlesSortInTheSystemsStringOrder)
{
    // The escaped bytes are accented letters in the Western ANSI code page. Titles that differ
    // only in case, as "emile" and "Emile", compare as equal, so the list must keep them in the
    // order they were added, as stable_sort does below.
    const char* const titles[] = {"co-op",    "coop",  "Co op",    "O'Brien", "OBrien",    "\xc9mile",
                                  "emile",    "Emile", "\xe9mile", "zo\xeb",  "Zoe",       "10 Downing",
                                  "9 Elms",   "",      "_under",   "~tilde",  "Anna-Lena", "anna lena",
                                  "AnnaLena", "\xdf",  "ss"};
    std::vector<std::string> given;
    // titles whose keys need more than the first buffer
    const std::string longer = std::string(150, 'a') + "z", longest = std::string(150, 'A') + "y";
    std::vector<const char*> all(std::begin(titles), std::end(titles));
    // The two long titles differ, case aside, only in their last letter. The one ending in z is
    // added first but has to come after the one ending in y; a key cut off early would make them
    // equal and leave them in the wrong order.
    all.push_back(longer.c_str());
    all.push_back(longest.c_str());
    int n = 0;
    for (const char* title : all) {
        // Each contact gets a key of its own, k0, k1 and so on, so it is the title alone that
        // decides the order.
        CString key;
        key.Format("k%d", n++);
        list.AddContactItem(key, 1, title, "", "", "", "");
        given.push_back(title);
    }
    list.SortItems(0);
    std::stable_sort(given.begin(), given.end(), [](const std::string& a, const std::string& b) {
        // SORT_STRINGSORT treats hyphen and apostrophe as symbols like others. Without it they
        // would hardly count, and "co-op" would land beside "coop".
        return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a.c_str(),
                                int(a.size()), b.c_str(), int(b.size())) == CSTR_LESS_THAN;
    });
    std::vector<std::string> sorted;
    for (CContactListModel::TItem* item = list.GetNextItem(nullptr, false); item;
         item = list.GetNextItem(item, false)) {
        // If the list held fewer rows than were added, the walk would wrap and collect some twice,
        // and the comparison would fail.
        sorted.push_back(item->data->title.GetString());
        if (sorted.size() == given.size())
            break; // the next of the last wraps to the first
    }
    EXPECT_EQ(given, sorted);
}

TEST_F(ContactListCtrlTest, KeysTypeAheadAndScroll)
{
    // There are enough names to make the list scroll at this height, and "bert" is in lower case
    // to show that sorting and typing ahead pay no attention to case.
    for (const char* name :
         {"Anna", "Bill", "Bob", "bert", "Carl", "Dora", "Eve",  "Fay",  "Gus", "Hal", "Ida",   "Jan",
          "Kim",  "Leo",  "Mia", "Ned",  "Olga", "Piet", "Quin", "Rosa", "Sam", "Tim", "Ursula"})
        User(name, name, 7);
    list.SortItems(0);
    Redraw();
    ASSERT_TRUE(testing_gui::BringToFront(owner.m_hWnd));
    ::SetFocus(list.m_hWnd);
    auto selected = [this] {
        TItem* item = list.GetFirstSelectedItem();
        return item ? std::string(item->data->title.GetString()) : std::string();
    };
    // The order is bert, Bill, Bob. The first b finds bert, and the same letter again steps on to
    // Bill. The o then joins the b and finds Bob; taken by itself it would have found Olga.
    testing_gui::TypeText("b");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return selected() == "bert"; })) << selected();
    testing_gui::TypeText("b");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return selected() == "Bill"; })) << selected();
    testing_gui::TypeText("o");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return selected() == "Bob"; })) << selected();

    testing_gui::PressKey(VK_DOWN);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return selected() == "Carl"; })) << selected();
    testing_gui::PressKey(VK_END);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.GetScrollPos() == list.GetScrollMaximum(); }));
    EXPECT_GT(list.GetScrollMaximum(), 0);
    testing_gui::PressKey(VK_HOME);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.GetScrollPos() == 0; }));

    // one wheel notch of three lines scrolls 54 pixels
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.GetScrollPos() == 54; })) << list.GetScrollPos();

    // the bar follows the list while its window is hidden as well (a skin
    // applied hides the panes): grown to hold every row, the list shows none
    HWND bar = ::GetDlgItem(list.m_hWnd, IDC_LIST_SCROLLBAR);
    EXPECT_TRUE(::IsWindowVisible(bar));
    owner.ShowWindow(SW_HIDE);
    list.MoveWindow(0, 0, 280, 1000);
    // The owner has to be visible again before the bar is checked: IsWindowVisible is false for
    // each child of a hidden window, whatever the child's own state.
    owner.ShowWindow(SW_SHOW);
    EXPECT_EQ(0, list.GetScrollMaximum());
    EXPECT_FALSE(::IsWindowVisible(bar));
}

TEST_F(ContactListCtrlTest, FilterBoxTakesTypingAndEscapeClearsIt)
{
    TItem* group = list.AddGroupItem(0, 1, "Friends", true);
    // John is inside the group and Mary is outside, so a filter that finds John has to reach into
    // groups.
    User("john", "John", 3, 1);
    User("mary", "Mary", 7);
    list.SortItems(1);
    list.ShowFilterBox(true);
    Redraw();
    ASSERT_TRUE(testing_gui::BringToFront(owner.m_hWnd));
    ::SetFocus(list.m_hWnd);
    testing_gui::TypeText("jo");
    // The typing began with the focus on the list, which hands both the letters and the focus to
    // the filter box. The filter text is kept in capitals.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.GetFilterText() == "JO"; })) << list.GetFilterText();
    EXPECT_EQ(::GetFocus(), list.FilterEdit());
    EXPECT_TRUE(list.IsFlatListShown());
    Capture("contact_list_filtered");
    // Down past the last match goes back to the filter box with its text selected
    ::SetFocus(list.m_hWnd);
    // John is the only match, so two Downs are enough to run past the last row.
    testing_gui::PressKey(VK_DOWN);
    testing_gui::PressKey(VK_DOWN);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::GetFocus() == list.FilterEdit(); }));
    // Both values start out different from what is expected, so a message that wrote nothing could
    // not pass. 0 to 2 covers the two letters typed.
    DWORD start = 1, end = 0;
    ::SendMessageA(list.FilterEdit(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 2u);
    testing_gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.GetFilterText().IsEmpty(); }));
    EXPECT_FALSE(list.IsFlatListShown());
    // The flat list shows matches without their groups, so clearing the filter has to bring the
    // group back.
    EXPECT_TRUE(group->visible);
}

TEST_F(ContactListCtrlTest, DragOntoGroupsReportsEveryDroppedItem)
{
    TItem* work = list.AddGroupItem(0, 4, "Work", true);
    TItem* inWork = User("wim", "Wim", 3, 4);
    TItem* top = User("tom", "Tom", 7);
    TItem* top2 = User("tara", "Tara", 7);
    list.SortItems(1);
    Redraw();

    // out of the group onto a top-level contact: target 0
    testing_gui::LeftButton(list.m_hWnd, At(inWork), true);
    testing_gui::MoveMouse(list.m_hWnd, At(inWork, 80));
    testing_gui::MoveMouse(list.m_hWnd, At(top, 80));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.IsDragging() && top->dropHighlighted; }));
    // The top level is one target as a whole: its other contact lights up too, though the mouse is
    // not over it, while the dragged contact does not.
    EXPECT_TRUE(top2->dropHighlighted);
    EXPECT_FALSE(inWork->dropHighlighted);
    testing_gui::LeftButton(list.m_hWnd, At(top, 80), false);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return owner.Count(WM_APP + 5) == 1; }));
    EXPECT_EQ(owner.messages.back().key, "wim");
    EXPECT_EQ(owner.messages.back().target, 0);
    EXPECT_FALSE(list.IsDragging());

    // a top-level contact onto the group: its id (the button going down selects it)
    Settle();
    // The drag starts on Tara without a click first, so the report must name her and not Wim, who
    // was dragged before.
    testing_gui::LeftButton(list.m_hWnd, At(top2), true);
    testing_gui::MoveMouse(list.m_hWnd, At(top2, 90));
    testing_gui::MoveMouse(list.m_hWnd, At(work, 90));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return work->dropHighlighted; }));
    testing_gui::LeftButton(list.m_hWnd, At(work, 90), false);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return owner.Count(WM_APP + 5) == 2; }));
    EXPECT_EQ(owner.messages.back().key, "tara");
    EXPECT_EQ(owner.messages.back().target, 4);

    // a top-level contact over another top-level contact: nothing to drop on
    Settle();
    testing_gui::LeftButton(list.m_hWnd, At(top), true);
    testing_gui::MoveMouse(list.m_hWnd, At(top, 90));
    testing_gui::MoveMouse(list.m_hWnd, At(top2, 90));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.IsDragging(); }));
    // Waits before looking, since a highlight that arrives late would otherwise go unseen.
    Settle();
    EXPECT_FALSE(top2->dropHighlighted);
    testing_gui::LeftButton(list.m_hWnd, At(top2, 90), false);
    Settle();
    EXPECT_EQ(owner.Count(WM_APP + 5), 2) << "no drop without a target";
}

TEST_F(ContactListCtrlTest, GroupDropsHoverOpenSmsIconAndCtrlAcrossGroups)
{
    TItem* friends = list.AddGroupItem(0, 1, "Friends", true);
    TItem* closed = list.AddGroupItem(0, 2, "Closed", false);
    User("zoe", "Zoe", 7, 2);
    TItem* mobile = User("mia", "Mia", 7, 1);
    // A number of kind 3 is a mobile one, and that gives Mia her SMS icon although she is offline.
    list.SetItemNumber(mobile, 0, "31612345678", 3);
    TItem* top = User("tom", "Tom", 7);
    list.SortItems(1);
    Redraw();

    // the SMS icon of a contact with a mobile number
    ASSERT_FALSE(mobile->Painted().smsIcon.IsRectEmpty());
    testing_gui::Click(list.m_hWnd, mobile->Painted().smsIcon.CenterPoint());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return owner.Count(WM_APP + 0) == 1; }));
    EXPECT_EQ(owner.messages.back().key, "mia");
    Settle();

    // Ctrl+click on a contact of another group: refused with a message, selection kept
    list.SelectItem(mobile, true, true);
    bool boxSeen = false;
    // #32770 is the window class of standard dialogs. The message box keeps the list's handler
    // waiting until it is closed, so the watch has to answer it with OK; otherwise the test would
    // never get past the click.
    testing_gui::WindowWatch watch("#32770", [&](HWND box) {
        boxSeen = true;
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    testing_gui::PressKey(VK_CONTROL); // make sure no key is held from before
    // Ctrl is given by the flag in the posted mouse message and not by a key held down.
    CPoint at = At(top);
    ::PostMessageA(list.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(at.x, at.y));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return boxSeen; }));
    ::PostMessageA(list.m_hWnd, WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(at.x, at.y));
    Settle();
    EXPECT_TRUE(mobile->selected);
    EXPECT_FALSE(top->selected);

    // a group dropped on a group reports both ids; a drag resting on a closed group opens it
    testing_gui::LeftButton(list.m_hWnd, At(friends), true);
    // The dragged item is a group this time, so the report is WM_APP + 8 with two ids instead of a
    // contact's key.
    testing_gui::MoveMouse(list.m_hWnd, At(friends, 90));
    testing_gui::MoveMouse(list.m_hWnd, At(closed, 90));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.IsDragging() && closed->dropHighlighted; }));
    // The wait is well above the 1.5 seconds of hovering. The mouse is not moved meanwhile, so the
    // list must open the group by its own timing.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return closed->expanded; }, 4000)) << "hover expand after 1.5 s";
    testing_gui::LeftButton(list.m_hWnd, At(closed, 90), false);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return owner.Count(WM_APP + 8) == 1; }));
    EXPECT_EQ(owner.messages.back().id, 1);
    EXPECT_EQ(owner.messages.back().target, 2);
}

TEST_F(ContactListCtrlTest, RenameInPlaceCommitsToTheOwner)
{
    TItem* group = list.AddGroupItem(0, 6, "Friends", true);
    TItem* bare = list.AddContactItem("kees", 1, "kees", "", "", "", "");
    // The last four texts are the fields of the name in order: first, middle, last and company.
    // The edit box below shows them one per line, with an empty line for the missing middle name.
    TItem* phone = list.AddContactItem("Bakker", 2, "Bakker", "Piet", "", "Bakker", "Bakkerij");
    list.SortItems(1);
    Redraw();
    ASSERT_TRUE(testing_gui::BringToFront(owner.m_hWnd));

    // F2 on a user without name parts: the user name is the first field, selected
    testing_gui::Click(list.m_hWnd, At(bare));
    Settle();
    testing_gui::PressKey(VK_F2);
    // The box has to be there before any key is sent, since keys typed too early would go to the
    // list and type ahead.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowVisible(list.ValueEdit()) != FALSE; }));
    EXPECT_TRUE(::IsWindowVisible(list.LabelEdit()));
    DWORD start = 0, end = 0;
    ::SendMessageA(list.ValueEdit(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    // The selection runs over the four letters of "kees".
    EXPECT_EQ(end, 4u);
    // A user has three fields, one per line; the two line breaks stand before the empty middle and
    // last names.
    EXPECT_EQ(testing_gui::WindowText(list.ValueEdit()), "kees\r\n\r\n");
    // Tab to the middle name, type, Tab to the last name, type, Enter commits
    testing_gui::PressKey(VK_TAB);
    testing_gui::TypeText("van");
    testing_gui::PressKey(VK_TAB);
    testing_gui::TypeText("Dijk");
    // Backspace takes the k off "Dijk" again, so the committed last name is "Dij". The key must
    // edit the field and do nothing to the list.
    testing_gui::PressKey(VK_BACK);
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return owner.Count(WM_APP + 4) == 1; }));
    EXPECT_EQ(owner.messages.back().key, "kees");
    EXPECT_EQ(owner.messages.back().type, 1);
    EXPECT_EQ(owner.messages.back().text, "kees\r\nvan\r\nDij");
    EXPECT_FALSE(::IsWindowVisible(list.ValueEdit()));

    // a phone contact has four fields; Escape closes without a message
    testing_gui::Click(list.m_hWnd, At(phone));
    Settle();
    testing_gui::PressKey(VK_F2);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowVisible(list.ValueEdit()) != FALSE; }));
    EXPECT_EQ(testing_gui::WindowText(list.ValueEdit()), "Piet\r\n\r\nBakker\r\nBakkerij");
    testing_gui::PressKey(VK_ESCAPE);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !::IsWindowVisible(list.ValueEdit()); }));
    // Time for a message sent by mistake to arrive, before the count is found still at 1.
    Settle();
    EXPECT_EQ(owner.Count(WM_APP + 4), 1);

    // a group: one line; a click elsewhere commits it first
    testing_gui::Click(list.m_hWnd, At(group));
    Settle();
    testing_gui::PressKey(VK_F2);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowVisible(list.GroupEdit()) != FALSE; }));
    // The old name is selected when the box opens, so typing replaces it: the owner gets "Pals"
    // and not "FriendsPals".
    testing_gui::TypeText("Pals");
    testing_gui::Click(list.m_hWnd, At(phone));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return owner.Count(WM_APP + 7) == 1; }));
    EXPECT_EQ(owner.messages.back().id, 6);
    EXPECT_EQ(owner.messages.back().text, "Pals");
}

// The skin engine makes the list for an element whose role is "contactlist"
// and gives it the element's row backgrounds, text and selection colours and
// font; a skin that gives none leaves the system's colours, and the main
// window's later ApplySkin keeps whatever the element gave.
TEST(ContactListSkinTest, BoundThroughTheSkinItTakesTheElementsLook)
{
    // This test does without the fixture, so it makes the same throwaway window itself.
    HWND first = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ::DestroyWindow(first);
    CContactListCtrl classOwner; // registers the class the template names, as the pane's member does
    listskin_test::TSkinnedPane view(31950, 31951, "contacts");
    ASSERT_TRUE(view.created);
    CSkinDialog& main = view.main;
    CSkinDialog& pane = view.pane;

    // The maker is shared by the whole program. It is cleared first, so the null result does not
    // depend on the tests that ran before.
    SetSkinControlMaker(kSkinContactList, nullptr);
    EXPECT_EQ(nullptr, pane.BindSkinControl(kSkinContactList, "contactlist", 31952)) << "no maker, no list";
    CContactListCtrl::InstallSkinMaker();
    // The same call as before now succeeds, which shows that the maker was all that was missing.
    CSkinElement* record = pane.BindSkinControl(kSkinContactList, "contactlist", 31952);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(kSkinContactList, record->kind);
    auto* list = dynamic_cast<CContactListCtrl*>(record->window);
    ASSERT_NE(nullptr, list);
    HIMAGELIST images = ImageList_LoadImageA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDB_CONTACTS_PANE), 16,
                                             16, RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    list->SetImageList(images);

    // Two skins that differ in whether the element gives colours: false writes the plain one, true
    // the styled one.
    const std::string plain = listskin_test::WriteListSkinFolder("brivora-contacts-plain", false);
    const std::string styled = listskin_test::WriteListSkinFolder("brivora-contacts-styled", true);
    ASSERT_TRUE(main.LoadSkinFromFolder(styled.c_str())) << main.LastSkinError().GetString();
    // Loading a skin is not enough: the element's look is handed to the list by this call, so it
    // follows each load below.
    main.CreateSkinControls();
    // The argument chooses between the two alternating row backgrounds, false the first and true
    // the second.
    EXPECT_EQ(listskin_test::kBackground, list->GetRowBackground(false));
    EXPECT_EQ(listskin_test::kBackground2, list->GetRowBackground(true));
    EXPECT_EQ(listskin_test::kText, list->GetRowText(true));
    list->ApplySkin(CSkinManager::GetInstance());
    EXPECT_EQ(listskin_test::kBackground2, list->GetRowBackground(true))
        << "the main window's call keeps the look";

    // The plain skin is loaded over the styled one on purpose: the list must give up the earlier
    // colours and return to the system's.
    ASSERT_TRUE(main.LoadSkinFromFolder(plain.c_str()));
    main.CreateSkinControls();
    EXPECT_EQ(::GetSysColor(COLOR_WINDOW), list->GetRowBackground(true));
    EXPECT_EQ(::GetSysColor(COLOR_WINDOWTEXT), list->GetRowText(false));

    ASSERT_TRUE(main.LoadSkinFromFolder(styled.c_str()));
    main.CreateSkinControls();
    list->AddGroupItem(0, 1, "Family", true);
    const struct
    {
        const char* key;
        int type, status, group;
        const char* title;
    } rows[] = {{"anna", 1, 3, 1, "Anna Jansen"},
                {"bram", 1, 5, 1, "Bram de Vries"},
                {"dirk", 1, 7, -1, "Dirk"},
                {"Garage Pietersen", 2, 1, -1, "Garage Pietersen"}};
    TItem* selected = nullptr;
    for (const auto& r : rows) {
        TItem* item = list->AddContactItem(r.key, r.type, r.title, r.title, "", "", "");
        list->SetItemStatus(item, r.status);
        list->SetItemOnline(item, r.status >= 3 && r.status <= 6);
        if (r.group >= 0)
            list->SetItemGroup(item, r.group);
        // After the loop this is the last row, the garage, which is then painted as selected.
        selected = item;
    }
    list->SortItems(1);
    list->SelectItem(selected, true, false);
    view.ExpectLooksLike("contact_list_skinned");
    ImageList_Destroy(images);
    CWnd::DeleteTempMaps();
}

} // namespace
