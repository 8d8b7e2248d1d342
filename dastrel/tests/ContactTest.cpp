// The contact list of one read and the changes between two reads.
#include "dastrel/Contact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One contact as a test case writes it; numbers[i] and types[i] describe the same number, so both
// lists are given the same length.
struct TEntry
{
    std::wstring name;
    std::vector<std::wstring> numbers;
    std::vector<uint32_t> types;
};

// Passes the entries one by one, in the order written, to AddOrMerge. Entries that share a name
// end up as one contact, so the list can be shorter than the entries.
CContactArray Build(const std::vector<TEntry>& entries)
{
    CContactArray list;
    for (const TEntry& e : entries)
        list.AddOrMerge(e.name, &e.numbers, &e.types);
    return list;
}

// "+name" added, "~name" changed, "-name" removed, in reported order.
std::vector<std::wstring> Describe(const std::vector<TContactChange>& changes)
{
    std::vector<std::wstring> out;
    for (const TContactChange& c : changes) {
        const wchar_t sign = c.kind == ContactChangeKind::Added     ? L'+'
                             : c.kind == ContactChangeKind::Changed ? L'~'
                                                                    : L'-';
        // The name is copied into the text, so the result no longer depends on the contact arrays
        // that the changes point into.
        out.push_back(std::wstring(1, sign) + c.contact->m_name);
    }
    return out;
}

} // namespace

// Five entries become three contacts, Anna, anna and the nameless one, each at the place where its
// name first came up.
TEST(ContactArray, MergesEqualNamesInReadingOrderAndKeepsCaseApart)
{
    const CContactArray list = Build({
        {L"Anna", {L"111"}, {3}},
        {L"anna", {L"222"}, {2}},
        {L"Anna", {L"333", L"111"}, {4, 1}},
        {L"", {L"444"}, {1}},
        {L"", {}, {}},
    });
    ASSERT_EQ(3, list.GetSize());
    const CContact* anna = list.FindByName(L"Anna");
    ASSERT_NE(nullptr, anna);
    // Merging appends and does not drop repeats: 111 from the first entry, then 333 and 111 from
    // the third. The types follow the same order, so each stays with its number.
    EXPECT_EQ((std::vector<std::wstring>{L"111", L"333", L"111"}), anna->m_numbers);
    EXPECT_EQ((std::vector<uint32_t>{3, 4, 1}), anna->m_types);
    // The second name seen sits at index 1, and the lookup returns the stored contact itself, not
    // a copy.
    EXPECT_EQ(list.GetAt(1), list.FindByName(L"anna"));
    // An empty name merges like another name; the second nameless entry has no numbers and adds
    // none.
    EXPECT_EQ(std::vector<std::wstring>{L"444"}, list.FindByName(L"")->m_numbers);
    EXPECT_EQ(nullptr, list.FindByName(L"ANNA"));
}

TEST(ContactArray, SameNumbersIgnoresTheirKinds)
{
    // The list is compared position by position: other types are equal, but the same numbers in
    // another order, a shorter list or a null contact are not.
    const CContactArray a = Build({{L"A", {L"1", L"2"}, {2, 3}}});
    const CContactArray kinds = Build({{L"A", {L"1", L"2"}, {4, 4}}});
    const CContactArray order = Build({{L"A", {L"2", L"1"}, {2, 3}}});
    const CContactArray fewer = Build({{L"A", {L"1"}, {2}}});
    EXPECT_TRUE(a.GetAt(0)->HasSameNumbers(kinds.GetAt(0)));
    EXPECT_FALSE(a.GetAt(0)->HasSameNumbers(order.GetAt(0)));
    EXPECT_FALSE(a.GetAt(0)->HasSameNumbers(fewer.GetAt(0)));
    EXPECT_FALSE(a.GetAt(0)->HasSameNumbers(nullptr));
}

TEST(ContactChanges, ReportAdditionsAndChangesInNewOrderThenRemovalsInOldOrder)
{
    struct TCase
    {
        const char* title;
        std::vector<TEntry> before;
        // Tells "no earlier read", passed as a null pointer, from an earlier read that found an
        // empty folder.
        bool hasBefore;
        std::vector<TEntry> after;
        std::vector<std::wstring> expected;
    };
    // In the mixed case Changed goes from {1} to {1, 2} and is reported first, then New, both in
    // the order of the new list. Kept differs only in its type and stays silent. Gone1 and Gone2
    // follow in the order of the old list.
    const std::vector<TCase> cases = {
        {"first read lists everyone", {}, false, {{L"B", {L"1"}, {1}}, {L"A", {}, {}}}, {L"+B", L"+A"}},
        {"first read of an empty folder", {}, false, {}, {}},
        {"nothing changed", {{L"A", {L"1"}, {1}}}, true, {{L"A", {L"1"}, {1}}}, {}},
        {"rename", {{L"Old", {L"1"}, {1}}}, true, {{L"New", {L"1"}, {1}}}, {L"+New", L"-Old"}},
        {"kind of a number only", {{L"A", {L"1"}, {1}}}, true, {{L"A", {L"1"}, {4}}}, {}},
        {"number changed", {{L"A", {L"1"}, {1}}}, true, {{L"A", {L"2"}, {1}}}, {L"~A"}},
        {"mixed",
         {{L"Gone1", {}, {}}, {L"Kept", {L"1"}, {1}}, {L"Gone2", {}, {}}, {L"Changed", {L"1"}, {1}}},
         true,
         {{L"Changed", {L"1", L"2"}, {1, 1}}, {L"New", {}, {}}, {L"Kept", {L"1"}, {2}}},
         {L"~Changed", L"+New", L"-Gone1", L"-Gone2"}},
        {"everything removed", {{L"A", {}, {}}, {L"B", {}, {}}}, true, {}, {L"-A", L"-B"}},
    };
    for (const TCase& c : cases) {
        const CContactArray before = Build(c.before);
        const CContactArray after = Build(c.after);
        // Both arrays have to outlive Describe, because a change refers to its contact by pointer.
        EXPECT_EQ(c.expected, Describe(ContactChanges(c.hasBefore ? &before : nullptr, after))) << c.title;
    }
}
