// The contact list's model without a window: the tree, heights and walk,
// scroll range, order, most-used group, selection and keyboard order,
// type-ahead, drop highlight and presence icons.
#include "panes/ContactListModel.h"
#include "panes/ContactsPaneRes.h"
#include "panes/tests/ContactListTestModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using TItem = CContactListModel::TItem;
using contactlist_test::TestModel;

// Groups arrive in no set order, so an item keeps the id of a group that does not exist yet and
// waits at the top level. The group with that id takes such items in when it is created.
TEST(ContactListTree, GroupsAdoptTheirContactsAndSubgroupsWhenTheyArrive)
{
    TestModel m;
    TItem* ann = m.Contact("ann");
    m.SetItemGroup(ann, 5);
    // The arguments are the parent's id, the group's own id, the title and whether the group is
    // open. Ids are unique: the later call with id 9 creates nothing and returns null.
    TItem* sub = m.AddGroupItem(5, 9, "Sub", true); // its parent 5 is not there yet
    TItem* bob = m.Contact("bob");
    EXPECT_EQ(m.RootList().size(), 3u); // all at the top level so far
    EXPECT_EQ(m.AddGroupItem(0, 9, "Again", true), nullptr) << "a second group with id 9";

    // Creating group 5 empties the waiting list for that id: ann and Sub leave the root list and
    // become its children, while bob, who was given no group, stays at the top level.
    TItem* five = m.AddGroupItem(0, 5, "Five", true);
    ASSERT_NE(five, nullptr);
    ASSERT_EQ(five->children.size(), 2u);
    EXPECT_EQ(five->children[0], ann); // root-list order kept
    EXPECT_EQ(five->children[1], sub);
    EXPECT_EQ(m.GetParentItem(sub), five);
    EXPECT_EQ(m.GetParentItem(bob), nullptr);

    // an id no group has: top level, but the id stays for a later group
    EXPECT_TRUE(m.SetItemGroup(ann, 12));
    // The call above returned true because the stored id changed from 5 to 12, and ann left group
    // 5 at once. The return value tells whether something changed, not whether a group was found.
    EXPECT_EQ(m.GetParentItem(ann), nullptr);
    EXPECT_FALSE(m.SetItemGroup(ann, 12)) << "unchanged id";
    TItem* twelve = m.AddGroupItem(0, 12, "Twelve", false);
    EXPECT_EQ(m.GetParentItem(ann), twelve);
}

// Parent links must form a tree. A loop would cut both groups off from the root list, and a walk
// down the children would have no end, so the move has to be refused before any link changes.
TEST(ContactListTree, AGroupNeverMovesInsideItself)
{
    TestModel m;
    TItem* outer = m.AddGroupItem(0, 1, "Outer", true);
    TItem* inner = m.AddGroupItem(1, 2, "Inner", true);
    // AddGroupItem stores the parent id but leaves a new subgroup at the top level even when the
    // parent exists. This call does the actual move, so it must return true although id 1 is the
    // one already stored; for a contact in place the same id gives false.
    EXPECT_TRUE(m.SetItemGroup(inner, 1)) << "a subgroup moves under its parent though its id was set";
    ASSERT_EQ(m.GetParentItem(inner), outer);
    // server data naming the inner group as the outer one's parent
    EXPECT_FALSE(m.SetItemGroup(outer, 2));
    // The refused move must leave the tree as it was: outer still at the top, and inner still
    // reachable through it.
    EXPECT_EQ(m.GetParentItem(outer), nullptr);
    EXPECT_TRUE(m.ContainsItem(inner));
}

// A contact is held in two places, its group's children and the flat list of contacts. Removing
// the group deletes the contacts with it, so both places have to let go of them, as must the
// lookup by key.
TEST(ContactListTree, RemovingAGroupTakesItsContactsOutOfTheFlatList)
{
    TestModel m;
    TItem* group = m.AddGroupItem(0, 3, "Work", true);
    TItem* ann = m.Contact("ann");
    m.SetItemGroup(ann, 3);
    m.RemoveGroupItem(3);
    EXPECT_FALSE(m.ContainsItem(group));
    TItem* found = nullptr;
    EXPECT_FALSE(m.FindItem("ann", 1, &found)) << "a contact of a removed group must not stay findable";
    // A contact left behind in the flat list would be read here after its removal, so this line
    // checks more than the lookup above: the filter tests every contact in that list against the
    // text.
    m.SetFilterText("an"); // walks the flat list
    EXPECT_TRUE(m.ShownList().empty());
}

// A contact and a most-used entry linked to it point to one data record. A change through either
// shows in both, and the record lives as long as one item still uses it.
TEST(ContactListTree, SharedRecordShowsInBothItemsAndOutlivesTheContact)
{
    TestModel m;
    TItem* ann = m.Contact("ann", 1, "Ann", 7);
    m.GetMostUsedGroup();
    TItem* entry = m.AddMostUsedItem("ann", 1);
    // The arguments are the destination and its type, a time and a count, a second time and count,
    // and last the key and type of the contact to link. Key "ann" with type 1 finds the contact
    // above, so the entry drops its own record for the contact's.
    m.SetMostUsedItem(entry, "ann", 1, CTime(100), 4, CTime(200), 1, "ann", 1);
    ASSERT_EQ(entry->data, ann->data);
    EXPECT_EQ(entry->data->firstName, "ann") << "a record without names takes the user name as first name";
    m.SetItemStatus(ann, 3);
    EXPECT_EQ(entry->data->status, 3);
    // The use count is the sum of both counts given above, 4 + 1 = 5. It is read through the
    // contact, which works because the counts are in the shared record.
    EXPECT_EQ(m.GetMostUsedCount(ann), 5u);

    m.RemoveContactItem("ann", 1);
    ASSERT_TRUE(m.ContainsItem(entry));
    EXPECT_EQ(entry->data->title, "Ann") << "the entry keeps the record";

    // unlinking: an empty contact key gives the entry its own record
    m.SetMostUsedItem(entry, "ann", 1, CTime(100), 4, CTime(200), 1, "", 0);
    // The new record is filled from the destination: it becomes the title and the number in slot
    // 0, with kind -1. The record's item list then names this entry alone.
    EXPECT_EQ(entry->data->title, "ann");
    EXPECT_EQ(entry->data->numbers.Get(0), "ann");
    EXPECT_EQ(entry->data->numbers.Kind(0), -1);
    EXPECT_EQ(entry->data->items.size(), 1u);
}

// Readers give an empty text and setters do nothing when the item is null or the index is out of
// range, so callers may pass on the result of a failed lookup without testing it.
TEST(ContactListTree, ReadersAndNullItems)
{
    TestModel m;
    // This key is a special case: the name parts a, b and c are dropped, the first name becomes
    // the key and the middle name stays empty.
    TItem* echo = m.AddContactItem("ECHO123", 1, "ECHO123", "a", "b", "c", "");
    EXPECT_EQ(echo->data->firstName, "ECHO123");
    EXPECT_EQ(echo->data->middleName, "");
    TItem* bare = m.Contact("bob");
    EXPECT_EQ(m.GetItemFirstName(bare), "bob") << "no name parts: the key";
    m.SetItemNumber(bare, 4, "441", 3);
    m.SetItemNumber(bare, 6, "442", 5);
    EXPECT_TRUE(bare->data->hasMobile);
    EXPECT_TRUE(bare->data->hasCallableNumber);
    // Index -1 asks for the item's default number. Slots 0 to 3 are empty here, so the answer is
    // the one in slot 4, the first that is filled.
    EXPECT_EQ(m.GetItemNumber(bare, -1), "441");
    // An item has ten number slots, 0 to 9, so 10 is the first index past the end. Of the negative
    // values -1 has a meaning of its own, which is why -3 is tried as well.
    EXPECT_EQ(m.GetItemNumberText(bare, 10), "") << "out of range reads nothing";
    EXPECT_EQ(m.GetItemNumberText(bare, -3), "");
    EXPECT_EQ(m.GetItemTitle(nullptr), "");
    m.SetItemStatus(nullptr, 3);
    m.SetItemNumber(nullptr, 0, "1", 1);
    EXPECT_FALSE(m.IsItemSelected(nullptr));
    m.RemoveAllMostUsedItems(); // no most-used group: nothing happens
}

// A row is 18 pixels high, an open contact adds a detail area, an open group adds the rows of its
// children, and a hidden item takes no height at all.
TEST(ContactListLayout, ItemHeights)
{
    TestModel m;
    TItem* contact = m.Contact("ann");
    EXPECT_EQ(m.GetItemHeight(contact), 18);
    contact->expanded = true;
    EXPECT_EQ(m.GetItemHeight(contact), 18 + 60 + 2);
    // The base detail area has room for six numbers. Each further pair, begun or full, adds 20
    // pixels: seven or eight numbers give 80 + 20 = 100, nine or ten give 120.
    const int expected[] = {80, 80, 80, 80, 80, 80, 100, 100, 120, 120};
    for (int i = 0; i < 10; ++i) {
        m.SetItemNumber(contact, i, "1", 2);
        EXPECT_EQ(m.GetItemHeight(contact), expected[i]) << (i + 1) << " numbers";
    }
    m.GetMostUsedGroup();
    TItem* entry = m.AddMostUsedItem("3100", 0);
    for (int i = 0; i < 9; ++i)
        m.SetItemNumber(entry, i, "1", 2);
    entry->expanded = true;
    // An open most-used entry is 40 pixels higher than an open contact with the same nine numbers:
    // 120 + 40 = 160.
    EXPECT_EQ(m.GetItemHeight(entry), 160);
    TItem* group = m.AddGroupItem(0, 4, "Empty", true);
    // An open group without children still takes one extra row under its title, 18 + 18 = 36. The
    // most-used group follows the same rule once it has been emptied.
    EXPECT_EQ(m.GetItemHeight(group), 36);
    TItem* mostUsed = m.GetMostUsedGroup();
    m.RemoveAllMostUsedItems();
    EXPECT_EQ(m.GetItemHeight(mostUsed), 36);
    m.ShowMostUsedGroup(false, 10);
    // Hiding the group takes away the title row too, so the rows below it move up by the full 36
    // pixels.
    EXPECT_EQ(m.GetItemHeight(mostUsed), 0);
    contact->visible = false;
    EXPECT_EQ(m.GetItemHeight(contact), 0);
}

// The walk gives each item the rectangle that drawing and hit testing rely on. Items in a closed
// group are visited too, but with no height, so they push nothing down and no point can hit them.
TEST(ContactListLayout, WalkGivesClosedGroupsContentsEmptyRectanglesAndSetsTheScrollRange)
{
    TestModel m;
    TItem* closed = m.AddGroupItem(0, 1, "Closed", false);
    TItem* inside = m.Contact("ann");
    m.SetItemGroup(inside, 1);
    TItem* after = m.Contact("bob");
    CContactListModel::TWalkState state;
    // The walk stops at the item for which the callback returns true, and the state passed in then
    // holds that item, its parent and its rectangle.
    ASSERT_TRUE(m.ForEachItem([inside](CContactListModel::TWalkState& s) { return s.item == inside; }, false,
                              &state));
    EXPECT_EQ(state.parent, closed);
    EXPECT_EQ(state.rect.top, 18);
    EXPECT_EQ(state.rect.Height(), 0);
    // The closed group fills 0 to 18 and ann nothing, so bob's row starts right at 18. The point
    // at y = 20 therefore lands on bob and not on the contact inside the group.
    EXPECT_EQ(m.GetItemRect(after), CRect(0, 18, 200, 36));
    EXPECT_EQ(m.HitTest(CPoint(5, 20)), after);

    m.RecomputeScroll();
    EXPECT_EQ(m.GetScrollMaximum(), 0) << "36 pixels fit in 100";
    for (int i = 0; i < 6; ++i)
        m.Contact(CString(std::to_string(i).c_str()));
    m.RecomputeScroll();
    // Eight rows have height: the group, bob and the six new contacts. The range counts from pixel
    // 0 and its maximum is the last pixel, hence 8 * 18 - 1 = 143.
    EXPECT_EQ(m.GetScrollMaximum(), 8 * 18 - 1);
    EXPECT_EQ(m.GetListRect().right, 200 - 17) << "the bar takes its width";
    TItem* last = m.RootList().back();
    m.EnsureVisible(last);
    // EnsureVisible scrolls no further than needed: an item below the view ends up with its bottom
    // on the view's bottom edge, and going back to the first row brings the position to 0.
    EXPECT_EQ(m.GetItemRect(last).bottom, m.GetListRect().bottom);
    m.EnsureVisible(closed);
    EXPECT_EQ(m.GetScrollPos(), 0);
}

// The range is read, never recomputed by hand: every change of the rows
// (added, removed, opened, more numbers, filtered) shows in it.
TEST(ContactListLayout, TheScrollRangeFollowsEveryChangeOfTheRows)
{
    TestModel m; // 100 pixels high
    std::vector<TItem*> rows;
    for (int i = 0; i < 10; ++i) {
        CString key;
        key.Format("r%d", i);
        rows.push_back(m.Contact(key));
    }
    EXPECT_EQ(m.GetScrollMaximum(), 10 * 18 - 1);
    // The list is scrolled down before rows go away, so that the removals have a position to
    // correct. Without this the check for position 0 would pass even if nothing were clamped.
    m.SetScrollPos(m.GetScrollMaximum());
    for (int i = 9; i >= 4; --i)
        m.RemoveItem(rows[size_t(i)]);
    EXPECT_EQ(m.GetScrollMaximum(), 0) << "72 pixels fit";
    EXPECT_EQ(m.GetScrollPos(), 0) << "the position stays inside the range";
    m.ExpandItem(rows[0], false, true, false);
    // Four rows are left, three closed and one open with its 80 pixel detail height: 54 + 80 =
    // 134, so the last pixel is 133. That exceeds 100 and the range comes back.
    EXPECT_EQ(m.GetScrollMaximum(), 3 * 18 + 80 - 1);
    for (int i = 0; i < 7; ++i)
        m.SetItemNumber(rows[0], i, CString(std::to_string(550 + i).c_str()), 2);
    EXPECT_EQ(m.GetScrollMaximum(), 3 * 18 + 100 - 1) << "seven numbers take a taller detail area";
    m.SetFilterText("nothing like it");
    // A filter that matches nothing leaves no rows, so the open contact's height must no longer
    // count although it is still open.
    EXPECT_EQ(m.GetScrollMaximum(), 0);
}

// The text lists the ids of the open groups in list order, each between semicolons, so a search
// for ;5; cannot hit 15. With no open group a single semicolon remains.
TEST(ContactListLayout, ExpandedGroupsText)
{
    TestModel m;
    EXPECT_EQ(m.GetExpandedGroups(), ";");
    m.AddGroupItem(0, 5, "Five", true);
    m.AddGroupItem(0, 7, "Seven", false);
    m.AddGroupItem(7, 8, "Closed parent, open child", true);
    m.GetMostUsedGroup(); // id 0, sorted first
    m.SortItems(1);
    // Group 8 was never moved with SetItemGroup and so is still sorted at the top level, where
    // "Closed parent" comes before "Five". Group 7 is closed and left out.
    EXPECT_EQ(m.GetExpandedGroups(), ";0;8;5;");
}

// In mode 1 the order is decided by kind, then contact type and presence, and the title comes
// last. The rows are added out of order so that each rule has something to move.
TEST(ContactListOrder, SortRulesAndStability)
{
    struct Row
    {
        const char* title;
        int type;
        int status;
    };
    // The two "abe" rows differ in case alone and so compare equal. The lower-case one is added
    // first and must stay first, which shows that the sort is stable.
    const Row rows[] = {{"zed offline", 1, 7}, {"Amy online", 1, 3},  {"bob phone", 2, 1},
                        {"carl away", 1, 4},   {"abe offline", 1, 7}, {"Abe offline", 1, 7}};
    TestModel m;
    for (const Row& r : rows)
        m.Contact(r.title, r.type, r.title, r.status);
    m.AddGroupItem(0, 2, "b group", true);
    m.AddGroupItem(0, 1, "A group", true);
    m.SortItems(1);
    EXPECT_EQ(TestModel::Titles(m.RootList()),
              "A group,b group,bob phone,Amy online,carl away,abe offline,Abe offline,zed offline,")
        << "groups, phone contacts, online users, then titles without case; ties keep their order";
}

// Sort keys such as the system's own hold zero bytes and may share long
// beginnings: every order, by insertion into a list in order or by a sort of
// the whole list, must be the byte order of the whole keys.
TEST(ContactListOrder, WholeKeysDecideWhereTheirFirstBytesTie)
{
    class CRawKeyModel : public TestModel
    {
    public:
        // '~' stands for a zero byte and '#' for 0xFF
        static std::string Raw(std::string key)
        {
            for (char& c : key)
                c = c == '~' ? '\0' : c == '#' ? '\xFF' : c;
            return key;
        }

    protected:
        // This replaces the key the model would build from the title, so the test knows every byte
        // the sort compares and does not depend on the system's collation.
        std::string SortKey(const CString& title) const override { return Raw(title.GetString()); }
    };
    const char* const titles[] = {"abcdefghijklmnopq",
                                  "a~",
                                  "abcdefgh~~",
                                  "#",
                                  "ab",
                                  "abcdefghijklmnop",
                                  "~a",
                                  "abcdefghijklmno#",
                                  "a",
                                  "abcdefgh",
                                  "a~b",
                                  "abcdefghijklmnop~",
                                  "abcdefg#",
                                  "~",
                                  "abcdefgh~",
                                  "abcdefghijklmnoo"};
    // keys alike up to the byte the sort reads last, and up to the next
    // one; a zero and a 0xFF byte where one word of the sort ends; bytes
    // apart in their low bits only, before later bytes in the other order
    const char* const wholeOnly[] = {"abcdefghijk#", "abcdefghijka", "abcdefg~z",
                                     "abcdefg#a",    "abcdefgz",     "abcdefhA"};
    // once each: few enough to be placed one by one; three times: sorted whole
    for (const int copies : {1, 3}) {
        // One copy gives 16 rows, three copies give (16 + 6) * 3 = 66. The two sizes are meant to
        // lead to the two ways of sorting, so a change of the limit between them may call for
        // other counts.
        CRawKeyModel m;
        std::vector<std::string> expected;
        auto add = [&](const char* title) {
            CString key;
            // The list grows by one with each row, so its size gives every contact a key of its
            // own even when titles repeat.
            key.Format("k%d", static_cast<int>(expected.size()));
            m.Contact(key, 1, title);
            expected.push_back(title);
        };
        for (int copy = 0; copy < copies; ++copy) {
            for (const char* title : titles)
                add(title);
            if (copies > 1)
                for (const char* title : wholeOnly)
                    add(title);
        }
        std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            // std::string compares its characters as unsigned bytes, so 0xFF sorts last and a zero
            // byte first, and a key that is the beginning of another comes before it. This is the
            // order the model has to match.
            return CRawKeyModel::Raw(a) < CRawKeyModel::Raw(b);
        });
        std::string order;
        for (const std::string& title : expected)
            order += title + ",";
        // All rows share one type and one presence, so both modes must come down to the title
        // order. Copies of a title look the same in the joined text, so this test says nothing
        // about the order of ties.
        for (const int mode : {0, 1}) {
            m.SortItems(mode);
            EXPECT_EQ(TestModel::Titles(m.RootList()), order) << copies << " of each, mode " << mode;
        }
    }
}

// Mode 0 ignores type and presence: Amy comes before the phone contact, which would lead in mode
// 1. The most-used group still stands first, and inside it the use count decides, not the title.
TEST(ContactListOrder, TitleOnlyModeAndMostUsedEntriesByUse)
{
    TestModel m;
    m.Contact("bob phone", 2, nullptr, 1);
    m.Contact("Amy online", 1, nullptr, 3);
    m.SortItems(0);
    EXPECT_EQ(TestModel::Titles(m.RootList()), "Amy online,bob phone,");

    TItem* group = m.GetMostUsedGroup();
    const std::pair<const char*, unsigned> uses[] = {{"few", 1}, {"many", 9}, {"some", 4}};
    for (const auto& [dest, count] : uses)
        m.SetMostUsedItem(m.AddMostUsedItem(dest, 0), dest, 0, CTime(1), count, CTime(1), 0, "", 0);
    m.SortItems(0);
    EXPECT_EQ(m.RootList().front(), group);
    EXPECT_EQ(TestModel::Titles(group->children), "many,some,few,");
}

// Setters change the record but leave the row where it is until the next SortItems. The test
// relies on this when it picks items by their index.
TEST(ContactListOrder, ResortAfterOneChangeMovesOnlyThatItem)
{
    TestModel m;
    for (const char* t : {"a", "b", "c", "d", "e"})
        m.Contact(t, 1, t, 7);
    m.SortItems(1);
    m.SetItemStatus(m.RootList()[3], 3); // "d" comes online
    m.SortItems(1);
    EXPECT_EQ(TestModel::Titles(m.RootList()), "d,a,b,c,e,");
    m.SetItemStatus(m.RootList()[0], 7);
    // The list still reads d,a,b,c,e here, so index 1 is "a". Two rows are now out of place, and
    // one sort has to put back "d" and move the renamed row to the end.
    m.SetItemTitle(m.RootList()[1], "z");
    m.SortItems(1);
    EXPECT_EQ(TestModel::Titles(m.RootList()), "b,c,d,e,z,");
}

// A sort of many moved rows (a fill, another mode) takes a radix sort, a few
// moved rows the insertion; both must end where a stable sort of the list as
// it stood ends, ties (titles equal without case) in their previous order,
// in the top level, inside a group whose contacts each came to its front and
// among most-used entries ordered by use, in either sort mode.
TEST(ContactListOrder, EverySortEndsInTheStableOrderOfTheListAsItStood)
{
    TestModel m;
    TItem* groups[] = {m.AddGroupItem(0, 1, "Group", true), m.AddGroupItem(0, 2, "Other", true),
                       m.AddGroupItem(1, 3, "Inner", true)};
    // a subgroup, in a group that holds contacts too
    m.SetItemGroup(groups[2], 1);
    // ties without case, and long titles alike in their first sixteen bytes
    const char* const titles[] = {
        "ann",     "Ann", "bob", "BOB", "cy", "annabelle-marie x", "Annabelle-Marie y", "annabelle-marie x",
        "annabell"};
    const auto titleCount = static_cast<unsigned>(std::size(titles));
    // The seed is fixed, so the test makes the same sequence on every run and a failure can be
    // repeated.
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        // Unsigned arithmetic wraps by definition, so the overflow here is intended. The result is
        // taken from the upper bits because the low bits of such a generator repeat after a short
        // period.
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % n);
    };
    // This list holds exactly the contacts that are still in the model. Later steps pick their
    // targets from it, so each removal from the model must be matched here.
    std::vector<TItem*> contacts;
    int made = 0;
    auto add = [&] {
        CString key;
        key.Format("c%d", made++);
        // Types run from 1 to 2 and presence from 3 to 7, and with nine titles for hundreds of
        // contacts many rows tie. About half go into one of the three groups, the rest stay at the
        // top level.
        TItem* item = m.Contact(key, 1 + next(2), titles[next(titleCount)], 3 + next(5));
        if (next(2))
            m.SetItemGroup(item, 1 + next(3));
        contacts.push_back(item);
    };
    for (int i = 0; i < 300; ++i)
        add();
    // Half the entries share a contact's record, so in mode 1 its type and
    // presence order entries of equal use; one use is past 2^31.
    for (int i = 0; i < 40; ++i) {
        CString destination;
        destination.Format("3120%d", i);
        CString contactKey;
        int contactType = 0;
        // Odd entries are linked to a random contact, so two entries may end up on one record;
        // even entries keep a record of their own.
        if (i % 2) {
            const TItem* contact =
                contacts[static_cast<std::size_t>(next(static_cast<unsigned>(contacts.size())))];
            contactKey = contact->data->key;
            contactType = contact->data->contactType;
        }
        // Entry 7 gets 3 * 2^30 = 3221225472 uses. Read as a signed 32-bit number that would be
        // negative and sort last, so the comparison must stay unsigned. The other counts are 0 to
        // 2 to make many ties.
        const std::uint32_t calls = i == 7 ? 3u << 30 : static_cast<std::uint32_t>(next(3));
        m.SetMostUsedItem(m.AddMostUsedItem(destination, 0), destination, 0, CTime(1), calls, CTime(1),
                          next(2), contactKey, contactType);
    }
    int mode = 1;
    // The lists as they stood, sorted stably by CompareItems once the model
    // sorts in the mode: where every list must end.
    auto items = [](const CContactListModel::TItemList& list) {
        return std::vector<TItem*>(list.begin(), list.end());
    };
    // The list is taken by value, so sorting it leaves the model alone. CompareItems follows the
    // mode the model last sorted in, so this must run after SortItems.
    auto stable = [&m](std::vector<TItem*> order) {
        std::stable_sort(order.begin(), order.end(),
                         [&m](const TItem* a, const TItem* b) { return m.CompareItems(a, b) < 0; });
        return order;
    };
    auto check = [&](const std::string& what) {
        SCOPED_TRACE(what + " in mode " + std::to_string(mode));
        // With a filter the flat list is what is shown and sorted; otherwise it is the root list,
        // the children of the three groups and the most-used entries, five lists in all.
        std::vector<const CContactListModel::TItemList*> lists{&m.FlatList()};
        if (!m.IsFlatListShown())
            lists = {&m.RootList(), &groups[0]->children, &groups[1]->children, &groups[2]->children,
                     &m.GetMostUsedGroup()->children};
        // SortItems reorders the lists in place, so their contents are copied first. Afterwards
        // the old order of ties could no longer be known.
        std::vector<std::vector<TItem*>> before;
        for (const auto* list : lists)
            before.push_back(items(*list));
        m.SortItems(mode);
        for (std::size_t i = 0; i < lists.size(); ++i)
            EXPECT_EQ(stable(before[i]), items(*lists[i])) << "list " << i;
    };
    auto checkModes = [&](const std::string& what) {
        // The loop ends on mode 1, and mode keeps that value, so the rounds of changes below all
        // run in mode 1, where presence and type matter as well.
        for (const int next : {0, 1}) {
            mode = next;
            check(what);
        }
    };
    checkModes("the fill");
    // A sort after a few changes moves only the changed rows; every kind of
    // change, in the tree and in the filter's flat list, must still end in
    // the stable order.
    const char* const changes[] = {"presence", "title", "type", "group", "added", "removed"};
    for (int round = 0; round < 40; ++round) {
        // The first 20 rounds change the tree, the other 20 the flat list of the filter. A renamed
        // contact may then begin or cease to match, so rows also come and go without being added
        // or removed.
        if (round == 20)
            m.SetFilterText("b");
        // Every fifth round makes 60 changes, the others 1 to 4, so that sorts of many moved rows
        // and of few follow each other on the same lists.
        const int count = round % 5 == 4 ? 60 : 1 + next(4);
        std::string what = "round " + std::to_string(round) + ":";
        for (int i = 0; i < count; ++i) {
            // The number picks both the word for the failure message and the case below, so the
            // names in changes must stay in the order of the cases.
            const int kind = next(6);
            TItem* item = contacts[static_cast<std::size_t>(next(static_cast<unsigned>(contacts.size())))];
            what += std::string(" ") + changes[kind];
            switch (kind) {
            case 0:
                m.SetItemStatus(item, 3 + next(5));
                break;
            case 1:
                m.SetItemTitle(item, titles[next(titleCount)]);
                break;
            case 2:
                m.SetItemContactType(item, 1 + next(2));
                break;
            case 3:
                // One time in four the contact goes to group -1, which none of the groups has, and
                // so back to the top level; otherwise it goes to group 1, 2 or 3, perhaps the one
                // it is in.
                m.SetItemGroup(item, next(4) == 0 ? -1 : 1 + next(3));
                break;
            case 4:
                add();
                break;
            default:
                m.RemoveItem(item);
                // The removed contact must leave this list as well, or a later change could pick a
                // pointer to an item that is gone.
                contacts.erase(std::find(contacts.begin(), contacts.end(), item));
                break;
            }
        }
        check(what);
    }
    checkModes("the flat list");
    // Back in the tree, the changes made while the flat list was shown must have reached the
    // groups' lists too.
    m.SetFilterText("");
    checkModes("the tree again");
}

// Each setter compares before it writes: a new text reports one data change, the same text none.
TEST(ContactListOrder, ATextChangeRepaintsItsRowsAndTheSameTextNothing)
{
    // a sort that moves nothing repaints nothing, so each shown field repaints itself
    using Setter = void (CContactListModel::*)(CContactListModel::TItem*, const CString&);
    // The setters share one signature, so a table of member pointers runs the same check on each;
    // a new text field needs just one more row.
    const std::pair<const char*, Setter> setters[] = {
        {"title", &CContactListModel::SetItemTitle},       {"first", &CContactListModel::SetItemFirstName},
        {"middle", &CContactListModel::SetItemMiddleName}, {"last", &CContactListModel::SetItemLastName},
        {"company", &CContactListModel::SetItemCompany},   {"key", &CContactListModel::SetItemKey},
    };
    for (const auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        TestModel m;
        TItem* item = m.Contact("anna", 1, "Anna");
        // Adding the contact reports changes of its own, so the counter starts again here.
        m.dataChanges = 0;
        (m.*set)(item, "Other");
        EXPECT_EQ(m.dataChanges, 1);
        if (std::string(name) != "key") {
            (m.*set)(item, "Other");
            EXPECT_EQ(m.dataChanges, 1) << "the same text";
        }
    }
    TestModel m;
    TItem* item = m.Contact("anna", 1, "Anna");
    m.dataChanges = 0;
    m.SetItemContactType(item, 2);
    m.SetItemContactType(item, 2);
    EXPECT_EQ(m.dataChanges, 1);
}

// Two counters tell a repaint of rows from a repaint of the whole list. The sort reports a layout
// change only when a row really moved.
TEST(ContactListOrder, OnlyAMoveRepaintsTheWholeList)
{
    TestModel m;
    m.AddGroupItem(0, 4, "Work", true);
    for (const char* t : {"a", "b", "c"})
        m.Contact(t, 1, t, 7);
    m.SortItems(1);
    TItem* b = nullptr;
    TItem* c = nullptr;
    ASSERT_TRUE(m.FindItem("b", 1, &b));
    ASSERT_TRUE(m.FindItem("c", 1, &c));
    m.layoutChanges = 0;
    // Presence 8 sorts with the offline contacts just as 7 does, so the row's icon changes but its
    // place does not. Presence 3 then lifts it above "a" and "b", which is a move.
    m.SetItemStatus(c, 8); // still offline for the order
    m.SortItems(1);
    EXPECT_EQ(m.layoutChanges, 0) << "an order that stands repaints only the changed row";
    m.SetItemStatus(c, 3);
    m.SortItems(1);
    EXPECT_EQ(m.layoutChanges, 1);
    m.layoutChanges = 0;
    // Moving into a group is reported by SetItemGroup itself, before any sort; naming the same
    // group again returns false and reports nothing.
    ASSERT_TRUE(m.SetItemGroup(b, 4));
    EXPECT_EQ(m.layoutChanges, 1) << "a move into a group shows though the sort keeps it in place";
    EXPECT_FALSE(m.SetItemGroup(b, 4));
    EXPECT_EQ(m.layoutChanges, 1);
}

TEST(ContactListMostUsed, TrimRemovesTheLeastUsedAndFollowsALoweredMaximum)
{
    TestModel m;
    m.ShowMostUsedGroup(true, 10);
    TItem* group = m.GetMostUsedGroup();
    // Entry i is used counts[i] times. The eleventh entry exceeds the maximum of ten, so one of
    // the two with count 2, d1 or d3, has to go.
    const unsigned counts[] = {5, 2, 7, 2, 9, 3, 8, 4, 6, 10, 11};
    std::vector<TItem*> entries;
    for (unsigned i = 0; i < 11; ++i) {
        CString dest;
        dest.Format("d%u", i);
        TItem* entry = m.AddMostUsedItem(dest, 0);
        entries.push_back(entry);
        m.SetMostUsedItem(entry, dest, 0, CTime(1), counts[i], CTime(1), 0, "", 0);
    }
    // Entries go in at the front: of the two entries used twice, d3 is first
    ASSERT_EQ(group->children.size(), 10u);
    EXPECT_FALSE(m.ContainsItem(entries[3]));
    EXPECT_TRUE(m.ContainsItem(entries[1]));

    // The remaining counts are 5, 2, 7, 9, 3, 8, 4, 6, 10 and 11, so a maximum of four keeps 8, 9,
    // 10 and 11.
    m.ShowMostUsedGroup(true, 4);
    ASSERT_EQ(group->children.size(), 4u) << "a lower maximum takes effect at once";
    for (TItem* entry : group->children)
        EXPECT_GE(m.GetMostUsedCount(entry), 8u);
}

// Entries linked to one contact share its record and so its use counts: a
// count given for one moves them all, with the tree shown and with the
// filter's flat list shown.
TEST(ContactListMostUsed, EntriesSharingARecordStayInOrderOfUse)
{
    TestModel m;
    m.Contact("x", 1, "X");
    m.SortItems(0);
    TItem* group = m.GetMostUsedGroup();
    // An empty contact name leaves the entry with its own record, while "x" links it to the
    // contact. So "111" and "222" share one count and "c" has its own.
    auto entry = [&m](const char* destination, std::uint32_t uses, const char* contact) {
        TItem* e = m.AddMostUsedItem(destination, 1);
        m.SetMostUsedItem(e, destination, 1, CTime(1), uses, CTime(1), 0, contact, 1);
        return e;
    };
    entry("c", 5, "");
    TItem* a = entry("111", 1, "x");
    TItem* b = entry("222", 1, "x");
    ASSERT_EQ(a->data, b->data);
    auto inOrder = [&] {
        std::vector<std::uint32_t> uses;
        for (const TItem* e : group->children)
            uses.push_back(m.GetMostUsedCount(e));
        // Read from the back, the counts must not fall, which means that from the front they do
        // not rise. Equal counts are allowed, as linked entries have the same one.
        return std::is_sorted(uses.rbegin(), uses.rend());
    };
    m.SortItems(0);
    EXPECT_TRUE(inOrder());
    // The count was given for "111", but "222" now has 10 uses too. Moving just the named entry
    // would leave 10, 5, 10, so the sort must treat every entry of the record as changed.
    m.SetMostUsedItem(a, "111", 1, CTime(1), 10, CTime(1), 0, "x", 1);
    m.SortItems(0);
    EXPECT_TRUE(inOrder()) << TestModel::Titles(group->children);
    m.SetFilterText("z");
    // The group is not shown now, yet its order must be kept: the shared count falls to 2, and the
    // new entry with 3 belongs between "c" with 5 and the linked pair.
    m.SetMostUsedItem(a, "111", 1, CTime(1), 2, CTime(1), 0, "x", 1);
    entry("d", 3, "");
    m.SortItems(0);
    EXPECT_TRUE(inOrder()) << "flat list shown: " << TestModel::Titles(group->children);
}

// A destination is found by its own text or, for a linked entry, by one of the contact's numbers.
// Numbers are compared by meaning, not by spelling.
TEST(ContactListMostUsed, FindsADestinationByItsNumberInAnotherForm)
{
    TestModel m;
    TItem* contact = m.Contact("pieter", 2, "Pieter", 1);
    m.SetItemNumber(contact, 2, "31201234567", 3);
    m.GetMostUsedGroup();
    TItem* entry = m.AddMostUsedItem("Pieter", 2);
    m.SetMostUsedItem(entry, "Pieter", 2, CTime(1), 1, CTime(1), 0, "pieter", 2);
    TItem* bare = m.AddMostUsedItem("+44 20 7946 0000", 0);
    m.SetMostUsedItem(bare, "+44 20 7946 0000", 0, CTime(1), 1, CTime(1), 0, "", 0);

    TItem* found = nullptr;
    // The dash is ignored and the leading 0 stands for the country code 31, so 020-1234567 equals
    // the contact's 31201234567. The entry's own destination is a name and could not match.
    ASSERT_TRUE(m.FindMostUsedItem("020-1234567", 528, 1, &found)) << "national form, other type";
    EXPECT_EQ(found, entry);
    // Here the entry's own destination matches: a leading + equals 00, and spaces do not count.
    ASSERT_TRUE(m.FindMostUsedItem("00442079460000", 528, 0, &found));
    EXPECT_EQ(found, bare);
    EXPECT_FALSE(m.FindMostUsedItem("0201234567", 528, 0, &found))
        << "with destination type 0 the contact's numbers are not searched";
    // Without a most-used group the search must simply fail.
    TestModel none;
    EXPECT_FALSE(none.FindMostUsedItem("x", 528, 0, &found));
}

TEST(ContactListMostUsed, ShowAndHideWithAFilter)
{
    TestModel m;
    TItem* group = m.GetMostUsedGroup();
    TItem* entry = m.AddMostUsedItem("31", 0);
    // The group's shown state has to be remembered apart from the filter, because ending a filter
    // makes rows visible again and could otherwise bring back a group hidden meanwhile.
    m.SetFilterText("x");
    m.ShowMostUsedGroup(false, 10);
    EXPECT_EQ(m.GetFilterText(), "X") << "hiding keeps the filter";
    m.SetFilterText("");
    EXPECT_FALSE(group->visible) << "a group hidden during a filter stays hidden after it";
    EXPECT_FALSE(entry->visible);

    m.SetFilterText("x");
    // Showing the group, unlike hiding it, ends the filter and reports this once, so that the
    // owner can empty its filter field.
    m.ShowMostUsedGroup(true, 10);
    EXPECT_EQ(m.GetFilterText(), "");
    EXPECT_EQ(m.filterCleared, 1);
    EXPECT_TRUE(group->visible && entry->visible);
    TItem* later = m.AddMostUsedItem("32", 0);
    EXPECT_TRUE(later->visible && later->shown) << "a later entry takes the group's state";
}

TEST(ContactListSelection, NotificationsAndOneOpenDetailArea)
{
    TestModel m;
    TItem* a = m.Contact("a");
    TItem* b = m.Contact("b");
    TItem* g = m.AddGroupItem(0, 1, "g", false);
    m.SelectItem(a, true, false);
    // The two flags after the item choose what a call may open: the first is for groups, the
    // second for detail areas. This call therefore changes nothing and sends no notification.
    m.ExpandItem(g, false, true, false); // a detail click does not open a group
    EXPECT_FALSE(g->expanded);
    m.ExpandItem(g, true, false, false);
    m.ExpandItem(a, false, true, false);
    m.ExpandItem(b, false, true, false);
    EXPECT_FALSE(a->expanded) << "opening one detail area closes the other";
    EXPECT_TRUE(g->expanded) << "groups keep their state";
    m.SelectItem(a, true, false); // already the only one selected: nothing to tell
    m.ClearSelection();
    struct Expect
    {
        TItem* item;
        bool wasE, isE, wasS, isS;
    };
    // Each row is one notification with the state before and after. Opening b sends two: b opens
    // first, then a closes while it stays selected. The refused call on the group and the repeated
    // selection leave no row.
    const Expect expected[] = {{a, 0, 0, 0, 1}, {g, 0, 1, 0, 0}, {a, 0, 1, 1, 1},
                               {b, 0, 1, 0, 0}, {a, 1, 0, 1, 1}, {a, 0, 0, 1, 0}};
    ASSERT_EQ(m.states.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& s = m.states[i];
        EXPECT_EQ(s.item, expected[i].item) << i;
        EXPECT_EQ(s.wasExpanded, expected[i].wasE) << i;
        EXPECT_EQ(s.isExpanded, expected[i].isE) << i;
        EXPECT_EQ(s.wasSelected, expected[i].wasS) << i;
        EXPECT_EQ(s.isSelected, expected[i].isS) << i;
    }
}

// Keyboard movement follows the rows as displayed: a group, then its children if it is open, then
// the next top-level item. A null item asks for the first row.
TEST(ContactListSelection, DisplayOrderInTreeAndFlatList)
{
    TestModel m;
    TItem* g = m.AddGroupItem(0, 1, "g", true);
    TItem* inG = m.Contact("in");
    m.SetItemGroup(inG, 1);
    TItem* top = m.Contact("top");
    EXPECT_EQ(m.GetNextItem(nullptr, false), g);
    EXPECT_EQ(m.GetNextItem(g, false), inG);
    EXPECT_EQ(m.GetNextItem(inG, false), top);
    EXPECT_EQ(m.GetNextItem(top, false), g) << "Down wraps around in the tree";
    EXPECT_EQ(m.GetPrevItem(top, false), inG);
    EXPECT_EQ(m.GetPrevItem(inG, false), g);
    // Up does not wrap, although Down does: before the first row there is nothing.
    EXPECT_EQ(m.GetPrevItem(g, false), nullptr);
    g->expanded = false;
    EXPECT_EQ(m.GetNextItem(g, false), top);

    // "in" does not contain the letter, so "top" is the one row of the flat list, and there the
    // end is a real end.
    m.SetFilterText("t");
    EXPECT_EQ(m.GetNextItem(nullptr, false), top);
    EXPECT_EQ(m.GetNextItem(top, false), nullptr) << "no wrap in the flat list";
}

TEST(ContactListSelection, ShiftRangeWithinOneList)
{
    TestModel m;
    std::vector<TItem*> items;
    for (const char* t : {"a", "b", "c", "d", "e"})
        items.push_back(m.Contact(t));
    m.SetFocusItem(items[3], false);
    // The focused item is the anchor, so the range runs upward from d to b with both ends
    // included. The focus then moves to b, which makes it the anchor of the next range.
    m.SelectRange(items[1], false);
    std::string picked;
    for (TItem* item : items)
        picked += item->selected ? '1' : '0';
    EXPECT_EQ(picked, "01110");
    EXPECT_EQ(m.GetFocusedItem(), items[1]);
    // Anchor and target are now the same item, so the range starts at the first row. It replaces
    // the old selection, so c and d are dropped.
    m.SelectRange(items[1], false); // the anchor is the item itself: from the top
    picked.clear();
    for (TItem* item : items)
        picked += item->selected ? '1' : '0';
    EXPECT_EQ(picked, "11000");
}

TEST(ContactListTypeAhead, RepeatedLetterCyclesAndLongerPrefixesNarrow)
{
    TestModel m;
    for (const char* t : {"Anna", "Bill", "Bob", "bert", "Carl"})
        m.Contact(t, 1, t);
    m.SortItems(0);
    // The search goes on from the selected item, so each hit has to be selected, as the window
    // would do, or the same letter would find the same row again.
    auto pick = [&m](char ch) {
        TItem* found = m.TypeAhead(ch);
        if (found)
            m.SelectItem(found, true, false);
        return found ? std::string(found->data->title.GetString()) : std::string("none");
    };
    // The sorted list is Anna, bert, Bill, Bob, Carl. A letter typed again is not taken as the
    // prefix "bb" but steps to the next title with "b".
    EXPECT_EQ(pick('b'), "bert");
    EXPECT_EQ(pick('b'), "Bill");
    EXPECT_EQ(pick('b'), "Bob");
    EXPECT_EQ(pick('b'), "bert") << "wraps to the top";
    m.ResetTypeAhead();
    m.SelectItem(m.RootList()[0], true, false);
    // After the reset the letters add up: "b" finds bert, "bo" skips to Bob, and "box" matches
    // nothing.
    EXPECT_EQ(pick('b'), "bert");
    EXPECT_EQ(pick('o'), "Bob");
    EXPECT_EQ(pick('x'), "none");
}

// UpdateDropHighlight takes the group under the pointer and the group the drag came from, null
// meaning the top level. It marks the items that show the target and returns false when the drop
// would change nothing or is not allowed.
TEST(ContactListDrag, DropHighlightRules)
{
    TestModel m;
    TItem* mu = m.GetMostUsedGroup();
    TItem* work = m.AddGroupItem(0, 1, "Work", true);
    TItem* home = m.AddGroupItem(0, 2, "Home", true);
    TItem* inWork = m.Contact("w");
    m.SetItemGroup(inWork, 1);
    TItem* top1 = m.Contact("t1");
    TItem* top2 = m.Contact("t2");

    // a top-level contact over another top-level contact: nowhere to go
    m.SelectItem(top1, true, false);
    EXPECT_FALSE(m.UpdateDropHighlight(m.DropTargetFor(top2), nullptr));

    // out of a group over the top level: every top-level item not dragged
    m.SelectItem(inWork, true, false);
    // The contact leaves Work for the top level, so all rows there light up, Work itself included,
    // because a group's own row is part of the top level.
    EXPECT_TRUE(m.UpdateDropHighlight(nullptr, work));
    EXPECT_TRUE(top1->dropHighlighted && top2->dropHighlighted && home->dropHighlighted &&
                work->dropHighlighted);
    EXPECT_FALSE(inWork->dropHighlighted);
    EXPECT_FALSE(mu->dropHighlighted) << "the most-used group is never a target";

    // onto another group: the group and its children
    EXPECT_TRUE(m.UpdateDropHighlight(home, work));
    EXPECT_TRUE(home->dropHighlighted);
    EXPECT_FALSE(top1->dropHighlighted);
    EXPECT_FALSE(m.UpdateDropHighlight(mu, work));
    EXPECT_FALSE(m.UpdateDropHighlight(work, work)) << "its own group";
}

TEST(ContactListPainting, PresenceIcons)
{
    struct Row
    {
        int kind, type, status;
        bool callable;
        const char* key;
        bool numbers;
        int face, overlay;
    };
    // Kind 0 is a contact, kind 2 a most-used entry. Type 2 ignores presence, type 3 depends on
    // having a number, and type 1 goes by presence. The test key matters for contacts alone and in
    // any case, and type 0 has no icon as a contact.
    const Row rows[] = {
        {0, 2, 1, false, "p", false, IDP_FACE_PHONE, 0},
        {0, 3, 1, false, "o", true, IDP_CARD, 0},
        {0, 3, 1, false, "o", false, IDP_CARD_NO_NUMBER, 0},
        {0, 1, 3, false, "u", false, IDP_FACE_YELLOW, IDP_OVERLAY_ONLINE},
        {0, 1, 4, false, "u", false, IDP_FACE_YELLOW, IDP_OVERLAY_AWAY},
        {0, 1, 5, false, "u", false, IDP_FACE_YELLOW, IDP_OVERLAY_NOT_AVAILABLE},
        {0, 1, 6, false, "u", false, IDP_FACE_YELLOW, IDP_OVERLAY_BUSY},
        {0, 1, 8, false, "u", false, IDP_FACE_GREY, IDP_OVERLAY_SIP},
        {0, 1, 100, false, "u", false, IDP_FACE_GREY, IDP_OVERLAY_SPECIAL},
        {0, 1, 7, true, "u", true, IDP_FACE_GREEN_CALLABLE, 0},
        {0, 1, 7, false, "u", false, IDP_FACE_GREY, IDP_OVERLAY_NONE_RING},
        {0, 1, 7, false, "Echo123", false, IDP_FACE_GREEN_CALLABLE, IDP_OVERLAY_TEST},
        {2, 1, 7, false, "echo123", false, IDP_FACE_GREY, IDP_OVERLAY_NONE_RING},
        {2, 2, 1, false, "p", false, IDP_FACE_GREEN_CALLABLE, 0},
        {2, 0, 1, false, "3120", true, IDP_FACE_GREEN_CALLABLE, 0},
        {0, 0, 1, false, "x", false, 0, 0},
    };
    for (const Row& r : rows) {
        // The item is built by hand, without a model: PresenceIcon is static and reads nothing but
        // the item and its record.
        CContactListModel::TItem item(r.kind);
        CContactListModel::TItemData* data = new CContactListModel::TItemData;
        data->contactType = r.type;
        data->status = r.status;
        data->hasCallableNumber = r.callable;
        data->userName = r.key;
        if (r.numbers)
            data->numbers.Set(3, "3120", -1);
        item.data = data;
        // A record lists the items that use it, so the link is set in both directions, as the
        // model does for its own items.
        data->items.push_back(&item);
        const auto icon = CContactListModel::PresenceIcon(&item);
        EXPECT_EQ(icon.face, r.face) << "kind " << r.kind << " type " << r.type << " status " << r.status;
        EXPECT_EQ(icon.overlay, r.overlay)
            << "kind " << r.kind << " type " << r.type << " status " << r.status;
    }
}

TEST(ContactListPainting, GroupCountsIncludeSubgroups)
{
    TestModel m;
    TItem* group = m.AddGroupItem(0, 1, "G", true);
    m.SetItemGroup(m.AddGroupItem(1, 2, "Sub", true), 1);
    const int statuses[] = {3, 7, 7, 6};
    // Contacts 0 and 1 go into the group, 2 and 3 into the subgroup. With the offline one added
    // below that makes five; presence 3 and 6 count as online, one in each group. The subgroup
    // itself is not counted.
    for (int i = 0; i < 4; ++i)
        m.SetItemGroup(m.Contact(CString(std::to_string(i).c_str()), 1, nullptr, statuses[i]), i < 2 ? 1 : 2);
    m.SetItemGroup(m.Contact("sub offline", 1, nullptr, 7), 2);
    int online = 0, total = 0;
    m.CountGroupContacts(group, &online, &total);
    EXPECT_EQ(online, 2);
    EXPECT_EQ(total, 5);
}

// Contacts are found by key and type together, without regard to case. The lookup must follow each
// way a key can change: by adding, renaming, renaming through a linked entry, and removing.
TEST(ContactListTree, KeysAreFoundWithoutCaseAfterEveryChange)
{
    TestModel m;
    TItem* ann = m.Contact("Ann", 1, "Ann");
    TItem* annPhone = m.Contact("ann", 2, "Ann's phone");
    TItem* found = nullptr;
    EXPECT_TRUE(m.FindItem("ANN", 1, &found) && found == ann);
    EXPECT_TRUE(m.FindItem("ann", 2, &found) && found == annPhone) << "the same key of another type";
    EXPECT_FALSE(m.FindItem("ann", 3, &found));

    // a new key given through the most-used entry sharing the record
    m.GetMostUsedGroup();
    TItem* entry = m.AddMostUsedItem("Ann", 1);
    m.SetMostUsedItem(entry, "Ann", 1, CTime(100), 4, CTime(200), 1, "Ann", 1);
    ASSERT_EQ(entry->data, ann->data);
    // The entry is not the contact, but the key is in their shared record, so the index must be
    // updated for the contact that uses it.
    m.SetItemKey(entry, "anna");
    EXPECT_FALSE(m.FindItem("ann", 1, &found)) << "the old key still leads to the contact";
    EXPECT_TRUE(m.FindItem("Anna", 1, &found) && found == ann);

    // A key given twice: the contact that had it first is found, whatever
    // order the flat list was sorted into, until it is gone. A key set again
    // alike but for case keeps its place.
    TItem* second = m.Contact("ANNA", 1, "Abe");
    for (int i = 0; i < 40; ++i) // the index grows past its first size
        m.Contact(("filler" + std::to_string(i)).c_str());
    EXPECT_TRUE(m.FindItem("anna", 1, &found) && found == ann);
    m.SetFilterText("A"); // the flat list shown and sorted: Abe before Ann
    m.SetFilterText("");
    // This makes sure that the flat list really has the later contact in front. If it had not, the
    // next check would pass even for a lookup that just takes the first match in that list.
    ASSERT_LT(std::find(m.FlatList().begin(), m.FlatList().end(), second) - m.FlatList().begin(),
              std::find(m.FlatList().begin(), m.FlatList().end(), ann) - m.FlatList().begin());
    EXPECT_TRUE(m.FindItem("anna", 1, &found) && found == ann);
    m.SetItemKey(ann, "ANNA");
    EXPECT_TRUE(m.FindItem("anna", 1, &found) && found == ann);
    // When the first holder of a key goes, the other one must take its place in the index; the key
    // may disappear only with its last holder.
    m.RemoveItem(ann);
    EXPECT_TRUE(m.FindItem("anna", 1, &found) && found == second);
    m.RemoveItem(second);
    EXPECT_FALSE(m.FindItem("anna", 1, &found));
    EXPECT_TRUE(m.FindItem("ann", 2, &found) && found == annPhone);
}

} // namespace
