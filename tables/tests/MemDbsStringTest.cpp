// String keys: the fixed-length CString keys and the zero-terminated keys kept
// in the record, their case folding, order, and keys too long for their digits.

#include "tables/MemDbs.h"
#include "tables/MemDbsCombi.h"
#include "tables/MemDbsSZ.h"
#include "tables/MemDbsString.h"
#include "tables/tests/MemDbsInspector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <class K, class Arg> std::vector<int> Digits(K& key, const Arg& value)
{
    std::vector<int> out;
    key.BeginKey();
    for (int level = 0; level < key.GetDigitCount(); ++level) {
        out.push_back(key.GetDigit(value, level));
    }
    return out;
}

using Name40 = CMemDbsString<40, 0>;

TEST(MemDbsStringKey, FoldingOrderAndDigits)
{
    Name40 name;
    name.Init();
    EXPECT_EQ(name.GetDigitCount(), 160);
    EXPECT_EQ(Digits(name, CString("Abc")), Digits(name, CString("abc")));
    EXPECT_EQ(name.Compare("Abc", "abc"), 0);
    EXPECT_EQ(name.Compare("ab", "ab!"), -1);
    EXPECT_EQ(name.Compare("ab!", "abc"), -1);
    EXPECT_LT(Digits(name, CString("ab")), Digits(name, CString("ab!")));
    EXPECT_EQ(Digits(name, CString("")), std::vector<int>(160, 0));
    const std::string forty(40, 'q');
    EXPECT_EQ(Digits(name, CString((forty + "tail").c_str())), Digits(name, CString(forty.c_str())));
    // Long keys: the first difference decides wherever it lies, case aside.
    struct TOrder
    {
        const char* a;
        const char* b;
        int expected;
    };
    const TOrder orders[] = {
        {"someone.else@example.org", "someone.else@example.org", 0},
        {"someone.else@example.org", "SOMEONE.ELSE@EXAMPLE.ORG", 0},
        {"someone.else@example.org", "someone.else@example.orh", -1},
        {"someone.elsf@example.org", "SOMEONE.ELSE@EXAMPLE.ORG", 1},
        {"someone.else@example.org", "someone.else@example.or", 1},
        {"abcdefgh", "abcdefghi", -1},
        {"ABCDEFGHIJKLMNOP", "abcdefghijklmnoq", -1},
        {"abcdefgh\xC4", "abcdefgh\xE4", -1},
    };
    for (const TOrder& o : orders) {
        EXPECT_EQ(name.Compare(o.a, o.b), o.expected) << o.a << " " << o.b;
        EXPECT_EQ(name.Compare(o.b, o.a), -o.expected) << o.b << " " << o.a;
    }
    // Folding is ASCII-only in digits and comparison alike.
    EXPECT_NE(name.Compare("\xC4", "\xE4"), 0);
    EXPECT_NE(Digits(name, CString("\xC4")), Digits(name, CString("\xE4")));
    // Level 4c + k reads character c with mask 0xC0 >> 2k.
    EXPECT_EQ(name.GetWord(9), 2);
    EXPECT_EQ(name.GetMask(9), 0x30u);
    EXPECT_EQ(name.GetShift(9), 4);

    CMemDbsCombi<Name40, CMemDbsUInt> pair;
    pair.Init();
    using Pair = CMemDbsCombiData<Name40, CMemDbsUInt>;
    EXPECT_EQ(pair.GetSplitLevel(), 160);
    EXPECT_EQ(pair.GetDigitCount(), 176);
    EXPECT_EQ(pair.Compare(Pair("bob", 3), Pair("BOB", 2)), 1);
    EXPECT_EQ(pair.Compare(Pair("bob", 3), Pair("bobby", 0)), -1);

    CMemDbsSZ<255> sz;
    sz.Init();
    EXPECT_EQ(sz.GetDigitCount(), 1016);
    CMemDbsDup<CMemDbsSZ<255>> dup;
    dup.Init();
    EXPECT_EQ(dup.GetDigitCount(), 1032);
}

// The order of the zero-terminated keys: Windows-1252 lower case, unsigned bytes.
TEST(MemDbsStringKey, ZeroTerminatedOrder)
{
    CMemDbs<CMemDbsSZ<255>, int> table(0);
    const char* const ascending[] = {
        "",     "_x", "a", "a!", "ab", "Ax", "bx", "By", "z", "\x7F", "\x80", "\xD7", "\xDF", "\xE0", "\xF7",
        "\x9F", // folds to 0xFF: after every other character
    };
    // Insert in a scrambled order; walk from the empty string.
    const int order[] = {7, 0, 12, 3, 15, 9, 1, 14, 5, 11, 2, 13, 4, 10, 6, 8};
    for (int i : order) {
        ASSERT_EQ(table.Insert(ascending[i], i), 1) << i;
    }
    char key[255] = "";
    int data = -1;
    std::vector<int> walk;
    while (table.LookupNext(key, data)) {
        walk.push_back(data);
    }
    std::vector<int> expected;
    for (int i = 1; i < 16; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(walk, expected); // every key but the empty one
    // Case twins across the code page are one key.
    EXPECT_EQ(table.Insert("\xFF", 99), 0);
    EXPECT_EQ(table.Insert("\xC4", 20), 1);
    EXPECT_EQ(table.Insert("\xE4", 21), 0);
    EXPECT_EQ(table.Insert("\xF7", 22), 0);
    EXPECT_EQ(table.Insert("\xE0", 23), 0);
    int found = 0;
    EXPECT_TRUE(table.Lookup("\xe4", found));
    EXPECT_EQ(found, 20);
    EXPECT_EQ(CMemDbsInspector<decltype(table)>::Check(table), "");
}

TEST(MemDbsStringKey, ZeroTerminatedEdgeCases)
{
    {
        // Speakers and SPEAKERS are one key; the first spelling stays.
        CMemDbs<CMemDbsSZ<255>, int> unique(0);
        EXPECT_EQ(unique.Insert("Speakers", 1), 1);
        EXPECT_EQ(unique.Insert("SPEAKERS", 2), 0);
        CMemDbs<CMemDbsSZ<255>, int> overwrite(1);
        EXPECT_EQ(overwrite.Insert("Speakers", 1), 1);
        EXPECT_EQ(overwrite.Insert("SPEAKERS", 2), 1);
        char key[255] = "";
        int data = 0;
        ASSERT_TRUE(overwrite.GetFirst(key, data));
        EXPECT_STREQ(key, "Speakers");
        EXPECT_EQ(data, 2);
    }
    {
        // A key's bytes behind its NUL never count: 'a' is stored in a block
        // that held a longer key before.
        CMemDbs<CMemDbsSZ<255>, int> table(0);
        ASSERT_EQ(table.Insert("aXYZ", 0), 1);
        ASSERT_TRUE(table.Remove("aXYZ"));
        ASSERT_EQ(table.Insert("a", 1), 1);
        ASSERT_EQ(table.Insert("a\x01", 2), 1);
        EXPECT_EQ(table.Insert("A", 3), 0);
        int data = 0;
        EXPECT_TRUE(table.Lookup("A", data));
        EXPECT_EQ(data, 1);
        EXPECT_EQ(CMemDbsInspector<decltype(table)>::Check(table), "");
    }
    {
        // Keys of N-1 characters use every level; a key of N does not fit.
        CMemDbs<CMemDbsSZ<8>, int> table(0);
        EXPECT_EQ(table.Insert("abcdefg", 1), 1);
        EXPECT_EQ(table.Insert("abcdefd", 2), 1);
        EXPECT_EQ(CMemDbsInspector<decltype(table)>::NodeCount(table), 27); // levels 1-27 of 28
        EXPECT_EQ(table.Insert("abcdefgh", 3), 0);
        int data = 0;
        EXPECT_FALSE(table.Lookup("abcdefgh", data));
        EXPECT_FALSE(table.Remove("abcdefgh"));
        EXPECT_EQ(table.GetCount(), 2);
    }
}

// Texts that agree, without regard to case, in all the characters the digits
// see cannot be told apart by the trie: the later one is refused and the
// earlier one keeps its record (they must never share one).
TEST(MemDbsStringKey, KeysAgreeingInAllDigitsAreRefused)
{
    const std::string stem(110, 'x');
    const CString first((stem + " first translation").c_str());
    const CString second((stem + " second").c_str());
    CMemDbs<CMemDbsString<110, 0>, CString> translations;
    EXPECT_EQ(translations.Insert(first, "eins"), 1);
    EXPECT_EQ(translations.Insert(second, "zwei"), 0);
    EXPECT_EQ(translations.Insert(CString(stem.substr(0, 109).c_str()), "kurz"),
              1); // differs within the digits
    CString text;
    ASSERT_TRUE(translations.Lookup(first, text));
    EXPECT_STREQ(text, "eins");
    EXPECT_FALSE(translations.Lookup(second, text));
    EXPECT_EQ(translations.Insert(first, "eins!"), 1); // the key itself is still overwritten
    ASSERT_TRUE(translations.Lookup(first, text));
    EXPECT_STREQ(text, "eins!");
    // A search key beyond the digits still finds its neighbours in order.
    CString probe = second;
    ASSERT_TRUE(translations.LookupLE(probe, text));
    EXPECT_STREQ(probe, first);
    probe = CString((stem + " a").c_str());
    ASSERT_TRUE(translations.LookupNext(probe, text));
    EXPECT_STREQ(probe, first);

    // In a pair the name decides: one cut-off name per digit prefix, whatever the type.
    using Name = CMemDbsString<40, 0>;
    using Pair = CMemDbsCombiData<Name, CMemDbsUInt>;
    const std::string name(40, 'n');
    CMemDbs<CMemDbsCombi<Name, CMemDbsUInt>, int> contacts;
    EXPECT_EQ(contacts.Insert(Pair((name + "-anna").c_str(), 2), 1), 1);
    EXPECT_EQ(contacts.Insert(Pair((name + "-ANNA").c_str(), 1), 2), 1);
    EXPECT_EQ(contacts.Insert(Pair((name + "-bert").c_str(), 0), 3), 0);
    Pair next((name + "-anna").c_str(), 1);
    int data = 0;
    ASSERT_TRUE(contacts.LookupNext(next, data));
    EXPECT_EQ(next.second, 2u);
    next = Pair((name + "-zeta").c_str(), 0);
    EXPECT_FALSE(contacts.LookupNext(next, data));
    next = Pair((name + "-zeta").c_str(), 0);
    ASSERT_TRUE(contacts.LookupLE(next, data));
    EXPECT_EQ(data, 1);
    EXPECT_EQ(next.second, 2u);
}

TEST(MemDbsStringKey, StoredSpellingAndRelease)
{
    struct TEntry
    {
        CString text;
        int kind = 0;
    };
    CMemDbs<CMemDbsString<40, 0>, TEntry> slots;
    slots.Insert("Mailbox", {"first text that is long enough for the heap", 1});
    slots.Insert("MAILBOX", {"second text that is long enough for the heap", 2});
    CString key = "mailbox";
    TEntry entry;
    ASSERT_TRUE(slots.LookupGE(key, entry));
    EXPECT_STREQ(key, "Mailbox");
    EXPECT_EQ(entry.kind, 2);
    for (int i = 0; i < 50; ++i) {
        CString name;
        name.Format("slot number %d with a name for the heap", i);
        slots.Insert(name, {name, i});
    }
    CMemDbs<CMemDbsString<40, 0>, TEntry> copy;
    copy = slots;
    EXPECT_EQ(copy.GetCount(), 51);
    slots.RemoveAll(); // the sanitizer build reports any string left behind
    EXPECT_EQ(slots.GetCount(), 0);
    EXPECT_EQ(CMemDbsInspector<decltype(copy)>::Check(copy), "");
}

} // namespace
