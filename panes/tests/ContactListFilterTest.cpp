// The contact list's filter: what each key shows, and the rows it searches
// kept up to date through renames, removals, refills and numbers.
#include "panes/ContactListModel.h"
#include "panes/tests/ContactListTestModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using TItem = CContactListModel::TItem;
using contactlist_test::TestModel;

TEST(ContactListFilter, MatchesTitlesKeysAndNumbersAndRestoresTheTree)
{
    TestModel m;
    TItem* group = m.AddGroupItem(0, 1, "Friends", true);
    TItem* john = m.Contact("jsmith", 1, "John");
    m.SetItemGroup(john, 1);
    TItem* mary = m.Contact("mary", 1, "Mary");
    m.SetItemNumber(mary, 7, "31201234567", 3);
    TItem* kojo = m.Contact("KOJO");
    m.GetMostUsedGroup();
    group->expanded = false;
    m.SelectItem(mary, true, false);

    m.SetFilterText("jo");
    EXPECT_TRUE(m.IsFlatListShown());
    EXPECT_FALSE(mary->selected) << "switching to the flat list clears the selection";
    EXPECT_TRUE(john->visible);
    EXPECT_TRUE(kojo->visible);
    EXPECT_FALSE(mary->visible);
    EXPECT_EQ(m.GetItemHeight(m.PeekMostUsedGroup()), 0);
    EXPECT_EQ(m.GetListRect().top, 0) << "no filter box shown";
    EXPECT_EQ(m.HitTest(CPoint(5, 5)), john)
        << "filtered rows are top level: " << TestModel::Titles(m.ShownList());

    m.SetFilterText("1234");
    EXPECT_TRUE(mary->visible);
    EXPECT_FALSE(john->visible);

    m.SetFilterText("");
    EXPECT_FALSE(m.IsFlatListShown());
    EXPECT_TRUE(john->visible && mary->visible && group->visible);
    EXPECT_FALSE(group->expanded) << "expanded states survive the filter";
}

// Keys typed and taken back re-test only the rows that can change; every
// row must still show exactly when its title, key (without case) or one of
// its numbers holds the text, also where a match would span two texts.
TEST(ContactListFilter, EveryKeyShowsExactlyTheMatchingRows)
{
    TestModel m;
    struct TContact
    {
        const char* key;
        const char* title;
        const char* number;
    };
    const TContact contacts[] = {
        {"anna", "Anna Bell", "31201234567"},
        {"bo", "Bo Annink", ""},
        {"carla", "Carla", "0612"},
        {"dan", "Dan", "4420"},
        {"bella", "Bell", "1234"},
        {"n", "Ann", "a1"},
    };
    std::vector<TItem*> items;
    for (const TContact& c : contacts) {
        items.push_back(m.Contact(c.key, 1, c.title));
        if (*c.number)
            m.SetItemNumber(items.back(), 3, c.number, 2);
    }
    auto holds = [](std::string text, std::string part, bool anyCase) {
        if (anyCase) {
            for (std::string* s : {&text, &part})
                std::transform(s->begin(), s->end(), s->begin(), ::toupper);
        }
        return text.find(part) != std::string::npos;
    };
    for (const char* filter :
         {"a", "an",   "ann", "anna", "an", "a",   "", "1",        "12",    "123", "2",
          "",  "bell", "be",  "b",    "ll", "lla", "", "annabell", "ell31", "a",   "A1"}) {
        m.SetFilterText(filter);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const TContact& c = contacts[i];
            const bool match = !*filter || holds(c.title, filter, true) || holds(c.key, filter, true) ||
                               std::string(c.number).find(filter) != std::string::npos;
            EXPECT_EQ(items[i]->visible, match) << "filter '" << filter << "', contact " << c.key;
        }
    }
}

// Renames that outgrow their texts and removals leave old texts behind,
// which are cleared away now and then; the contacts that stay must still be
// found by their own texts, before and after.
TEST(ContactListFilter, RenamesAndRemovalsKeepEveryContactFoundByItsOwnTexts)
{
    TestModel m;
    std::vector<TItem*> items;
    for (int i = 0; i < 400; ++i) {
        CString key, title;
        key.Format("user%03d", i);
        title.Format("n%03d", i);
        items.push_back(m.Contact(key, 1, title));
    }
    m.SetFilterText("N1");
    auto check = [&](const char* filter, const char* step) {
        m.SetFilterText(filter);
        int shown = 0;
        for (TItem* item : items) {
            CString title = item->data->title, key = item->data->key, wanted = filter;
            title.MakeUpper();
            key.MakeUpper();
            wanted.MakeUpper();
            const bool match = title.Find(wanted) >= 0 || key.Find(wanted) >= 0;
            EXPECT_EQ(item->visible, match) << step << ", filter " << filter << ", " << key.GetString();
            shown += item->visible ? 1 : 0;
        }
        return shown;
    };
    EXPECT_EQ(check("n1", "filled"), 100);
    for (std::size_t i = 0; i < items.size(); ++i) {
        CString title;
        title.Format("renamed to a much longer title %03d", static_cast<int>(i));
        m.SetItemTitle(items[i], i % 3 ? title : CString("x"));
    }
    EXPECT_EQ(check("longer", "renamed"), 266);
    for (std::size_t i = 0; i < items.size(); i += 2)
        m.RemoveItem(items[i]);
    for (std::size_t i = 0; i < items.size(); ++i)
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_EQ(check("longer", "removed"), 133);
    EXPECT_EQ(check("USER1", "removed"), 50);
    check("x", "removed");
    check("", "removed");
}

// The pane empties and refills the list when a contact or group is removed,
// whatever the filter shows.
TEST(ContactListFilter, ARefillUnderAFilterShowsWhatMatches)
{
    TestModel m;
    m.Contact("alice", 1, "Alice");
    m.SortItems(1);
    m.SetFilterText("al");
    m.RemoveAll();
    TItem* alice = m.Contact("alice", 1, "Alice");
    TItem* bob = m.Contact("bob", 1, "Bob");
    m.SortItems(1);
    EXPECT_TRUE(alice->visible);
    EXPECT_FALSE(bob->visible);
    m.SetFilterText("ali");
    EXPECT_TRUE(alice->visible);
    m.SetFilterText("");
    EXPECT_TRUE(alice->visible && bob->visible);
}

// A most-used entry shares its contact's record: a number set through the
// entry is the contact's, and the filter finds the contact by it.
TEST(ContactListFilter, ANumberSetThroughAMostUsedEntryFindsItsContact)
{
    TestModel m;
    TItem* x = m.Contact("x", 1, "X");
    m.SortItems(0);
    TItem* entry = m.AddMostUsedItem("x", 1);
    m.SetMostUsedItem(entry, "x", 1, CTime(1), 1, CTime(1), 0, "x", 1);
    m.SetFilterText("12");
    EXPECT_FALSE(x->visible);
    m.SetItemNumber(entry, 0, "123", 2);
    EXPECT_TRUE(x->visible);
    m.SetFilterText("123");
    EXPECT_TRUE(x->visible);
}

TEST(ContactListFilter, ANewTitleOrKeyIsWhatTheFilterFinds)
{
    TestModel m;
    TItem* renamed = m.Contact("x1", 1, "Old");
    TItem* rekeyed = m.Contact("x2", 1, "Other");
    m.SetFilterText("new");
    EXPECT_FALSE(renamed->visible || rekeyed->visible);
    m.SetItemTitle(renamed, "Brand New");
    EXPECT_TRUE(renamed->visible);
    EXPECT_EQ(m.HitTest(CPoint(5, 5)), renamed) << "the row takes its room at once";
    m.SetItemKey(rekeyed, "newcomer");
    EXPECT_TRUE(rekeyed->visible);
    m.SetFilterText("NEWC");
    EXPECT_TRUE(rekeyed->visible);
    EXPECT_FALSE(renamed->visible);
    m.SetItemTitle(renamed, "Newcastle");
    EXPECT_TRUE(renamed->visible);
}

} // namespace
