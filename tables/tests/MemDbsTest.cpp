// Key descriptor digits and the table's edge cases, one test each.

#include "tables/MemDbs.h"
#include "tables/MemDbsCombi.h"
#include "tables/MemDbsInt64.h"
#include "tables/MemDbsPtr.h"
#include "tables/SegmentMemory.h"
#include "tables/tests/MemDbsInspector.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Collects the digits from level 0 down to the last, the order in which the trie branches on them.
// Vectors compare lexicographically, so EXPECT_LT on two results asks whether the first key comes
// before the second in the trie. BeginKey announces a new key before its first digit is read.
template <class K, class Arg> std::vector<int> Digits(K& key, Arg value)
{
    std::vector<int> out;
    key.BeginKey();
    for (int level = 0; level < key.GetDigitCount(); ++level) {
        out.push_back(key.GetDigit(value, level));
    }
    return out;
}

// Returns the descriptor by value after Init, since the tests read its masks, shifts and digit
// count directly, without a table that would prepare it.
template <class K> K Ready()
{
    K key;
    key.Init();
    return key;
}

// The vector constructor takes the count first, the reverse of this parameter order. The
// parentheses matter: braces would make a vector of the two numbers.
std::vector<int> Repeat(int digit, int count)
{
    return std::vector<int>(count, digit);
}

TEST(MemDbsKey, DigitsAndOrder)
{
    auto dword = Ready<CMemDbsDWORD>();
    auto sint = Ready<CMemDbsInt>();
    auto u64 = Ready<CMemDbsUInt64>();
    auto s64 = Ready<CMemDbsInt64>();
    auto ptr = Ready<CMemDbsPtr>();
    auto mw3 = Ready<CMemDbsMW<3>>();

    // The 32-bit layout: level i reads bits 31-2i and 30-2i.
    for (int level = 0; level < 16; ++level) {
        // Level 0 has mask 0xC0000000 and shift 30, level 15 has mask 3 and shift 0. Two bits per
        // level give four digit values.
        EXPECT_EQ(dword.GetMask(level), 0xC0000000u >> (2 * level));
        EXPECT_EQ(dword.GetShift(level), 30 - 2 * level);
        EXPECT_EQ(dword.GetDigitRange(level), 4);
    }
    EXPECT_EQ(Digits(dword, 0u), Repeat(0, 16));
    EXPECT_EQ(Digits(dword, 0xFFFFFFFFu), Repeat(3, 16));
    std::vector<int> top = Repeat(0, 16);
    // 0x80000000 has only bit 31 set; masked with 0xC0000000 and shifted by 30 it gives 2, and the
    // other 15 digits stay 0.
    top[0] = 2;
    EXPECT_EQ(Digits(dword, 0x80000000u), top);

    // Signed keys flip the sign bit: negative keys come first.
    EXPECT_EQ(Digits(sint, INT_MIN), Repeat(0, 16));
    EXPECT_EQ(Digits(sint, INT_MAX), Repeat(3, 16));
    // -1 is 0xFFFFFFFF and becomes 0x7FFFFFFF with its sign bit flipped, while 0 becomes
    // 0x80000000, so -1 sorts directly before 0.
    EXPECT_EQ(Digits(sint, -1), Digits(dword, 0x7FFFFFFFu));
    EXPECT_EQ(Digits(sint, 0), Digits(dword, 0x80000000u));
    EXPECT_EQ(sint.Compare(-1, 0), -1);

    // 64-bit: the high half first; -1 reads like 2^63 - 1, 0 like 2^63.
    EXPECT_EQ(u64.GetDigitCount(), 32);
    // The high halves are 1 and 0 and must decide, although the low halves, 0 and 0xFFFFFFFF,
    // would say the opposite.
    EXPECT_EQ(u64.Compare(1ull << 32, (1ull << 32) - 1), 1);
    EXPECT_EQ(Digits(s64, -1ll), Digits(u64, 0x7FFFFFFFFFFFFFFFull));
    EXPECT_EQ(Digits(s64, 0ll), Digits(u64, 0x8000000000000000ull));
    EXPECT_EQ(s64.Compare(-1, 0), -1);
    EXPECT_EQ(Digits(s64, LLONG_MIN), Repeat(0, 32));

    // Pointers: the whole value, compared unsigned.
    EXPECT_EQ(ptr.GetDigitCount(), static_cast<int>(sizeof(void*) * 4));
    // As signed 32-bit numbers these two would compare the other way round.
    EXPECT_EQ(ptr.Compare(reinterpret_cast<void*>(0x80000000u), reinterpret_cast<void*>(0x7FFFFFFFu)), 1);
    if constexpr (sizeof(void*) == 8) {
        auto* high = reinterpret_cast<void*>(std::uintptr_t{1} << 40);
        auto* low = reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFFFu});
        EXPECT_EQ(ptr.Compare(high, low), 1);
        // Bit 40 lies above the low 32 bits, which are zero here, so a key cut to 32 bits would
        // have the digits of a null pointer.
        EXPECT_NE(Digits(ptr, high), Digits(ptr, nullptr)); // not cut to 32 bits
    }

    // Multi-word: the first unequal word decides.
    EXPECT_EQ(mw3.Compare(CMemDbsMWData<3>{{1, 0, 0}}, CMemDbsMWData<3>{{0, 0xFFFFFFFF, 0xFFFFFFFF}}), 1);
    EXPECT_EQ(mw3.GetDigitCount(), 48);
}

TEST(MemDbsKey, PairsAndDuplicates)
{
    auto pair = Ready<CMemDbsCombi<CMemDbsUInt64, CMemDbsInt>>();
    using Pair = CMemDbsCombiData<CMemDbsUInt64, CMemDbsInt>;
    // The 64-bit part fills levels 0 to 31 and the int part the 16 levels from 32 on, which makes
    // 48 in all.
    EXPECT_EQ(pair.GetSplitLevel(), 32);
    EXPECT_EQ(pair.GetDigitCount(), 48);
    // In ascending order. The step from -1 to 0 needs the sign flip inside the second part, and
    // the step from (7, 65535) to (8, -1) needs the first part to outweigh the second.
    const Pair order[] = {{7, -1}, {7, 0}, {7, 65535}, {8, -1}};
    for (int i = 0; i + 1 < 4; ++i) {
        EXPECT_EQ(pair.Compare(order[i], order[i + 1]), -1) << i;
        EXPECT_EQ(pair.Compare(order[i + 1], order[i]), 1) << i;
        // Compare and the digits must give the same order, because a table uses both: the digits
        // choose the branch and Compare settles how two whole keys relate.
        EXPECT_LT(Digits(pair, order[i]), Digits(pair, order[i + 1])) << i;
    }
    EXPECT_EQ(pair.Compare(Pair(7, 3), Pair(7, 3)), 0);
    EXPECT_EQ(pair.Compare(Pair(8, INT_MIN), Pair(7, INT_MAX)), 1);

    auto handles = Ready<CMemDbsCombi<CMemDbsPtr, CMemDbsUInt>>();
    using Handle = CMemDbsCombiData<CMemDbsPtr, CMemDbsUInt>;
    int a;
    void* h = &a;
    // Only the address counts, nothing is read through it. An int starts at an even address on the
    // usual platforms, so h and h + 1 differ in the lowest bit alone.
    void* later = reinterpret_cast<char*>(h) + 1;
    EXPECT_EQ(handles.Compare(Handle(h, 0), Handle(h, 1)), -1);
    EXPECT_EQ(handles.Compare(Handle(h, 0xFFFFFFFF), Handle(later, 0)), -1);

    CMemDbsDup<CMemDbsDWORD> dup;
    dup.Init();
    // 16 digits for the key and 16 more for the 32-bit sequence number.
    EXPECT_EQ(dup.GetDigitCount(), 32);
    dup.SetSearchSeq(0);
    const std::vector<int> seq0 = Digits(dup, 5u);
    dup.SetSearchSeq(1);
    const std::vector<int> seq1 = Digits(dup, 5u);
    // The number set by SetSearchSeq supplies the digits behind the key's own. 0 and 1 differ in
    // the lowest bit, so the first 31 digits agree and only the last one differs.
    EXPECT_TRUE(std::equal(seq0.begin(), seq0.end() - 1, seq1.begin()));
    EXPECT_NE(seq0.back(), seq1.back());
    dup.SetSearchSeq(CMemDbsDup<CMemDbsDWORD>::kLastSeq);
    // The arguments are the stored key, its number and the searched key; the searched number is
    // the one set last. kLastSeq sorts behind even 0xFFFFFFFE, so a search with it lies behind
    // those records of key 5.
    EXPECT_EQ(dup.CompareWithSeq(5u, 0, 5u), -1);
    EXPECT_EQ(dup.CompareWithSeq(5u, 0xFFFFFFFEu, 5u), -1);
    // A larger key wins whatever the numbers are; they count only between equal keys.
    EXPECT_EQ(dup.CompareWithSeq(6u, 0, 5u), 1);
    dup.SetSearchSeq(0);
    EXPECT_EQ(dup.CompareWithSeq(5u, 1, 5u), 1);
}

// --- the table ---------------------------------------------------------------

struct TData
{
    int value = 0;
    std::string text; // on the heap, so a record not destroyed leaks
    static TData Of(int v) { return {v, "some data that does not fit a short string " + std::to_string(v)}; }
};

using DwordTable = CMemDbs<CMemDbsDWORD, TData>;

template <class Table> int Nodes(const Table& table)
{
    return CMemDbsInspector<Table>::NodeCount(table);
}

// Check returns an empty string when it finds nothing wrong, so comparing with "" makes a failing
// test print what was found.
template <class Table> std::string Structure(Table& table)
{
    return CMemDbsInspector<Table>::Check(table);
}

// Values in list order, the one that eHead, eBeforeCurrent and eAfterCurrent shape; KeyOrderValues
// gives the order of the keys instead. This walk must leave the table's cursor alone, because
// tests call it between a Lookup and a GetNext.
template <class Table> std::vector<int> ListValues(Table& table)
{
    std::vector<int> out;
    for (const auto* record : CMemDbsInspector<Table>::ListOrder(table)) {
        out.push_back(CMemDbsInspector<Table>::Data(record).value);
    }
    return out;
}

template <class Table> std::vector<int> KeyOrderValues(Table& table)
{
    std::vector<int> out;
    for (const auto* record : CMemDbsInspector<Table>::KeyOrder(table)) {
        out.push_back(CMemDbsInspector<Table>::Data(record).value);
    }
    return out;
}

TEST(MemDbsTable, EmptyTableAnswersNothing)
{
    DwordTable t;
    CMemDbsDwordType key = 5;
    TData data;
    std::uint32_t seq = 0;
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_FALSE(t.GetFirst(key, data));
    EXPECT_FALSE(t.GetLast(key, data, seq));
    EXPECT_FALSE(t.GetHead(key, data));
    EXPECT_FALSE(t.GetNext(key, data));
    EXPECT_FALSE(t.LookupNext(key, data));
    EXPECT_FALSE(t.LookupGE(key, data));
    EXPECT_FALSE(t.LookupLE(key, data));
    EXPECT_FALSE(t.Lookup(5, data));
    EXPECT_FALSE(t.Remove(5));
    // The searches take the key as input and output, and a miss must not write to it.
    EXPECT_EQ(key, 5u);
    t.RemoveAll();
    EXPECT_EQ(Structure(t), "");
}

TEST(MemDbsTable, KeysDifferingInTheLowestBitMakeAChainOf15Nodes)
{
    DwordTable t;
    t.Insert(0x12345678, TData::Of(1));
    // A single record hangs directly in the root, which NodeCount leaves out, so it needs no node.
    EXPECT_EQ(Nodes(t), 0);
    t.Insert(0x12345679, TData::Of(2));
    // The keys share the digits of levels 0 to 14 and part at level 15 with 0 and 1, which takes a
    // node for each of the levels 1 to 15.
    EXPECT_EQ(Nodes(t), 15);
    EXPECT_EQ(Structure(t), "");
    EXPECT_TRUE(t.Remove(0x12345678));
    // With one key left there is nothing to tell apart: the whole chain is freed and the survivor
    // hangs in the root again.
    EXPECT_EQ(Nodes(t), 0);
    CMemDbsBlockPool::TStats nodes, records;
    t.GetPoolStats(nodes, records);
    // Freeing the last node must also give back the memory the node pool had reserved.
    EXPECT_EQ(nodes.nReserved, 0u);
    TData data;
    EXPECT_TRUE(t.Lookup(0x12345679, data));
    EXPECT_EQ(Structure(t), "");
}

TEST(MemDbsTable, WideKeysDifferingInTheLowestBitMakeLongerChains)
{
    CMemDbs<CMemDbsUInt64, TData> t;
    t.Insert(0x0123456789ABCDEEull, TData::Of(1));
    t.Insert(0x0123456789ABCDEFull, TData::Of(2));
    // The last digits are 2 and 3 and the 31 before them agree, so the nodes fill levels 1 to 31.
    EXPECT_EQ(Nodes(t), 31);
    EXPECT_TRUE(t.Remove(0x0123456789ABCDEFull));
    EXPECT_EQ(Nodes(t), 0);
    CMemDbs<CMemDbsPtr, TData> p;
    int object[2];
    p.Insert(&object[0], TData::Of(1));
    p.Insert(reinterpret_cast<char*>(&object[0]) + 1, TData::Of(2));
    // The count follows the pointer size: 31 nodes for 8-byte pointers, 15 for 4-byte ones. The
    // odd address is a key only and is never read through.
    EXPECT_EQ(Nodes(p), static_cast<int>(sizeof(void*) * 4) - 1);
    TData data;
    EXPECT_TRUE(p.Lookup(&object[0], data));
    EXPECT_EQ(data.value, 1);
}

TEST(MemDbsTable, UniqueModeRefusesAPresentKey)
{
    DwordTable t(0);
    EXPECT_EQ(t.Insert(9, TData::Of(1)), 1);
    // In mode 0 a second Insert of a key returns 0 and leaves the first data in place.
    EXPECT_EQ(t.Insert(9, TData::Of(2)), 0);
    TData data;
    EXPECT_TRUE(t.Lookup(9, data));
    EXPECT_EQ(data.value, 1);
    EXPECT_EQ(t.GetCount(), 1);
}

TEST(MemDbsTable, OverwriteKeepsListPositionCountAndCursor)
{
    DwordTable t;
    for (int k : {1, 2, 3}) {
        t.Insert(k, TData::Of(k));
    }
    TData data;
    ASSERT_TRUE(t.Lookup(1, data)); // cursor at 1
    // The default mode overwrites. The result is 1 although no record is added, so it does not
    // tell a new key from a replaced one, and eHead has no effect on a key already in the list.
    EXPECT_EQ(t.Insert(3, TData::Of(30), DwordTable::eHead), 1);
    EXPECT_EQ(t.GetCount(), 3);
    EXPECT_EQ(ListValues(t), (std::vector<int>{1, 2, 30}));
    CMemDbsDwordType key = 0;
    ASSERT_TRUE(t.GetNext(key, data)); // still after 1
    EXPECT_EQ(key, 2u);
}

TEST(MemDbsTable, InsertPositionsFollowTheCursor)
{
    DwordTable t;
    t.Insert(1, TData::Of(1), DwordTable::eBeforeCurrent); // no current: head
    t.Insert(2, TData::Of(2), DwordTable::eHead);
    // An insert makes the new record current, so the cursor stands at 2 here and the list 2, 1
    // becomes 2, 3, 1.
    t.Insert(3, TData::Of(3), DwordTable::eAfterCurrent); // right after 2
    EXPECT_EQ(ListValues(t), (std::vector<int>{2, 3, 1}));
    TData data;
    ASSERT_TRUE(t.Lookup(3, data));
    t.Insert(4, TData::Of(4), DwordTable::eBeforeCurrent);
    EXPECT_EQ(ListValues(t), (std::vector<int>{2, 4, 3, 1}));
    ASSERT_TRUE(t.Lookup(3, data));
    t.Insert(5, TData::Of(5), DwordTable::eAfterCurrent);
    EXPECT_EQ(ListValues(t), (std::vector<int>{2, 4, 3, 5, 1}));
    ASSERT_TRUE(t.Remove(3)); // the cursor keeps 3's place
    // The cursor now stands in the gap between 4 and 5. 6 goes into it, its removal leaves the
    // same gap, and 7 lands there too, this time by eAfterCurrent.
    t.Insert(6, TData::Of(6), DwordTable::eBeforeCurrent);
    ASSERT_TRUE(t.Remove(6));
    t.Insert(7, TData::Of(7), DwordTable::eAfterCurrent);
    EXPECT_EQ(ListValues(t), (std::vector<int>{2, 4, 7, 5, 1}));
    t.RemoveAll();
    t.Insert(8, TData::Of(8), DwordTable::eAfterCurrent); // cleared cursor: tail
    // 8 became current when it was inserted, so 9 goes in front of it.
    t.Insert(9, TData::Of(9), DwordTable::eBeforeCurrent);
    EXPECT_EQ(ListValues(t), (std::vector<int>{9, 8}));
}

TEST(MemDbsTable, ListWalkSurvivesRemovingTheCurrentRecord)
{
    DwordTable t;
    for (int k : {5, 1, 4, 2, 3}) {
        t.Insert(k, TData::Of(k));
    }
    std::vector<int> seen;
    CMemDbsDwordType key = 0;
    TData data;
    for (bool ok = t.GetHead(key, data); ok; ok = t.GetNext(key, data)) {
        seen.push_back(static_cast<int>(key));
        if (key % 2 == 1) {
            // Removes the record the cursor stands on. GetNext must still find the one that
            // followed it: after 5 is gone the walk goes on with 1.
            ASSERT_TRUE(t.Remove(key));
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{5, 1, 4, 2, 3}));
    EXPECT_EQ(ListValues(t), (std::vector<int>{4, 2}));
    // The walk has run off the end and its last record, 3, is gone; another GetNext must not start
    // again at the head.
    EXPECT_FALSE(t.GetNext(key, data));
}

TEST(MemDbsTable, KeyOrderIsSignedOrUnsignedByKeyClass)
{
    CMemDbs<CMemDbsInt, TData> s;
    DwordTable u;
    for (int k : {0, -1, 5, INT_MIN, INT_MAX}) {
        s.Insert(k, TData::Of(k));
        // The cast turns -1 into 0xFFFFFFFF and INT_MIN into 0x80000000, which puts them behind
        // INT_MAX in the unsigned table. The data keeps the signed value, so both expectations can
        // be written with the same numbers.
        u.Insert(static_cast<CMemDbsDwordType>(k), TData::Of(k));
    }
    std::vector<int> signedWalk;
    int key = 0;
    TData data;
    // LookupNext searches from the key left by the call before, so the key variable alone carries
    // the walk.
    for (bool ok = s.GetFirst(key, data); ok; ok = s.LookupNext(key, data)) {
        signedWalk.push_back(key);
    }
    EXPECT_EQ(signedWalk, (std::vector<int>{INT_MIN, -1, 0, 5, INT_MAX}));
    EXPECT_EQ(KeyOrderValues(u), (std::vector<int>{0, 5, INT_MAX, INT_MIN, -1}));
}

TEST(MemDbsTable, BoundSearches)
{
    DwordTable t;
    for (int k : {10, 20, 30}) {
        t.Insert(k, TData::Of(k));
    }
    TData data;
    // 15 is not stored: a search needs no present key to start from. LookupNext writes 20 into
    // key, and the two searches after it, which accept an equal key, stay there.
    CMemDbsDwordType key = 15;
    ASSERT_TRUE(t.LookupNext(key, data));
    EXPECT_EQ(key, 20u);
    ASSERT_TRUE(t.LookupGE(key, data));
    EXPECT_EQ(key, 20u);
    ASSERT_TRUE(t.LookupLE(key, data));
    EXPECT_EQ(key, 20u);
    key = 25;
    ASSERT_TRUE(t.LookupLE(key, data));
    EXPECT_EQ(key, 20u);
    key = 5;
    EXPECT_FALSE(t.LookupLE(key, data));
    EXPECT_EQ(key, 5u);
    key = 30;
    // LookupNext wants a strictly greater key, so the largest one has no successor.
    EXPECT_FALSE(t.LookupNext(key, data));
}

TEST(MemDbsTable, DuplicatesAreNumberedAndRenumberedOnRemoval)
{
    CMemDbs<CMemDbsDWORD, TData> t(2);
    t.Insert(7, TData::Of(70));
    t.Insert(7, TData::Of(71));
    t.Insert(7, TData::Of(72));
    t.Insert(9, TData::Of(90));
    EXPECT_EQ(Structure(t), "");
    TData data;
    ASSERT_TRUE(t.Lookup(7, data));
    // A plain Lookup answers with the record of number 0, the one inserted first as long as
    // nothing was removed.
    EXPECT_EQ(data.value, 70);
    CMemDbsDwordType key = 7;
    std::uint32_t seq = 0;
    // Steps from number 0 to number 1 within key 7 and updates seq for the next call.
    ASSERT_TRUE(t.LookupDuplicate(key, data, seq));
    EXPECT_EQ(seq, 1u);
    EXPECT_EQ(data.value, 71);
    key = 7;
    // LookupNext goes to the next different key and so passes the other records of 7.
    ASSERT_TRUE(t.LookupNext(key, data));
    EXPECT_EQ(key, 9u);
    ASSERT_TRUE(t.RemoveDuplicate(7, 0)); // seq 2 takes number 0
    key = 7;
    seq = 0;
    // The numbers are now 0 for 72 and 1 for 71: the last record filled the hole, so a group does
    // not keep its insertion order after a removal.
    ASSERT_TRUE(t.LookupGE(key, data));
    EXPECT_EQ(data.value, 72);
    ASSERT_TRUE(t.LookupDuplicate(key, data, seq));
    EXPECT_EQ(seq, 1u);
    EXPECT_EQ(data.value, 71);
    EXPECT_EQ(Structure(t), "");
    // Remove takes the record of number 0, here 72, and leaves the rest of the group; 71 then
    // moves to number 0.
    ASSERT_TRUE(t.Remove(7)); // the last one is a plain record of number 0
    key = 7;
    ASSERT_TRUE(t.LookupGE(key, data));
    EXPECT_EQ(data.value, 71);
    using Inspector = CMemDbsInspector<CMemDbs<CMemDbsDWORD, TData>>;
    EXPECT_EQ(Inspector::Seq(Inspector::KeyOrder(t)[0]), 0u);
    EXPECT_FALSE(t.RemoveDuplicate(7, 1));
    EXPECT_EQ(Structure(t), "");
    t.Remove(9);
    EXPECT_EQ(Nodes(t), 0);
}

TEST(MemDbsTable, DuplicateBoundSearchesPassAnotherKeysGroupWhole)
{
    // 0x40 and 0x41 share every digit but the last; 0x41's group hangs in
    // the slot 0x40's digits lead to until 0x40 is inserted.
    CMemDbs<CMemDbsDWORD, TData> t(2);
    for (int v : {1, 2, 3}) {
        t.Insert(0x41, TData::Of(v));
    }
    TData data;
    CMemDbsDwordType key = 0x40;
    // From a smaller key the search must enter the group at its first record, number 0.
    ASSERT_TRUE(t.LookupNext(key, data));
    EXPECT_EQ(key, 0x41u);
    EXPECT_EQ(data.value, 1);
    key = 0x42;
    // 0x42 leads to the same slot as 0x41 while the group is alone in the table. The group lies
    // before 0x42 as a whole, so none of its records may be returned.
    EXPECT_FALSE(t.LookupNext(key, data));
    key = 0x42;
    ASSERT_TRUE(t.LookupLE(key, data));
    EXPECT_EQ(data.value, 3); // the group's last record
    key = 0x40;
    EXPECT_FALSE(t.LookupLE(key, data));
    t.Insert(0x40, TData::Of(4));
    EXPECT_EQ(Structure(t), "");
    std::uint32_t seq = 0;
    // Returns the largest key with its highest number; three records are numbered 0 to 2.
    ASSERT_TRUE(t.GetLast(key, data, seq));
    EXPECT_EQ(key, 0x41u);
    EXPECT_EQ(seq, 2u);
    ASSERT_TRUE(t.LookupPrevDuplicate(key, data, seq));
    EXPECT_EQ(seq, 1u);
}

TEST(MemDbsTable, DuplicateWrapperMakesADuplicateTable)
{
    // Usage order of the most-used store: backwards by falling count, and
    // among equal counts the entry inserted last first.
    CMemDbs<CMemDbsDup<CMemDbsUInt>, TData> t(2);
    t.Insert(3, TData::Of(1));
    t.Insert(5, TData::Of(2));
    t.Insert(3, TData::Of(3));
    t.Insert(1, TData::Of(4));
    std::vector<int> order;
    unsigned int key = 0;
    TData data;
    std::uint32_t seq = 0;
    // Going backwards gives key 5 with value 2, then key 3 number 1 with value 3, key 3 number 0
    // with value 1, and last key 1 with value 4.
    for (bool ok = t.GetLast(key, data, seq); ok; ok = t.LookupPrevDuplicate(key, data, seq)) {
        order.push_back(data.value);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1, 4}));
}

TEST(MemDbsTable, CopyAssignmentKeepsListOrderAndData)
{
    DwordTable a;
    for (int k : {3, 1, 2}) {
        a.Insert(k, TData::Of(k * 10));
    }
    DwordTable b;
    b.Insert(99, TData::Of(99));
    // The assignment drops what b held, here 99. The copy follows the list and not the keys, which
    // would give 10, 20, 30.
    b = a;
    EXPECT_EQ(ListValues(b), (std::vector<int>{30, 10, 20}));
    EXPECT_EQ(Structure(b), "");
    CMemDbsDwordType key = 0;
    TData data;
    EXPECT_FALSE(b.GetNext(key, data)); // cursor at the last inserted
}

TEST(MemDbsTable, MissLeavesKeyDataAndTableAlone)
{
    DwordTable t;
    t.Insert(4, TData::Of(4));
    TData data = TData::Of(-1);
    CMemDbsDwordType key = 9;
    EXPECT_FALSE(t.LookupGE(key, data));
    EXPECT_EQ(key, 9u);
    EXPECT_EQ(data.value, -1);
    // SetAt changes present keys only and must not insert a missing one.
    EXPECT_FALSE(t.SetAt(8, TData::Of(8)));
    EXPECT_EQ(t.GetCount(), 1);
}

// 64-bit pairs: the per-connection walks the reliable message layer relies on.
TEST(MemDbsTable, PerConnectionWalks)
{
    using Signed = CMemDbsCombiData<CMemDbsUInt64, CMemDbsInt64>;
    CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsInt64>, int> packets;
    const unsigned long long c = 0x100000000ull; // differs from c-1 in the high word
    packets.Insert(Signed(c - 1, 5), 1);
    packets.Insert(Signed(c + 1, 1), 2);
    // The stored numbers start at 0 or above, so -1 is a start that a strict LookupNext can use
    // without skipping one.
    Signed key(c, -1);
    int data = 0;
    ASSERT_TRUE(packets.LookupNext(key, data));
    // A search does not stop at the end of a connection, so a caller has to compare key.first
    // itself. With no packet for c it lands on c + 1.
    EXPECT_EQ(key.first, c + 1); // ends a walk over c
    for (long long n : {3, 1, 2}) {
        packets.Insert(Signed(c, n), static_cast<int>(10 + n));
    }
    std::vector<long long> walk;
    key = Signed(c, -1);
    while (packets.LookupNext(key, data) && key.first == c) {
        walk.push_back(key.second);
        // Removing the pair just found is harmless to the walk, because LookupNext starts from the
        // value in key and needs no stored record there.
        ASSERT_TRUE(packets.Remove(key));
    }
    EXPECT_EQ(walk, (std::vector<long long>{1, 2, 3}));

    using Unsigned = CMemDbsCombiData<CMemDbsUInt64, CMemDbsUInt64>;
    CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsUInt64>, int> held;
    held.Insert(Unsigned(c, 0), 0);
    held.Insert(Unsigned(c, ~0ull), 1);
    held.Insert(Unsigned(c - 1, ~0ull), 2);
    // An unsigned second part has nothing below 0 to start from, so this walk begins with LookupGE
    // at (c, 0) and goes on with LookupNext. The pair of c - 1 must not show up although its
    // second part is the largest possible.
    Unsigned probe(c, 0);
    ASSERT_TRUE(held.LookupGE(probe, data));
    EXPECT_EQ(data, 0);
    ASSERT_TRUE(held.LookupNext(probe, data));
    EXPECT_EQ(probe.second, ~0ull);

    // LookupLE removes every pair up to n, highest first; a miss keeps the key.
    CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsInt64>, int> acks;
    for (long long n : {1, 2, 4, 5}) {
        acks.Insert(Signed(c, n), 0);
    }
    acks.Insert(Signed(c + 1, 0), 0);
    std::vector<long long> removed;
    for (;;) {
        // Set anew in each round because LookupLE overwrites it. The rounds find 4, 2 and 1, then
        // nothing; a smaller connection's pair would end the loop through the test of first. (c,
        // 5) and (c + 1, 0) lie above the bound and stay.
        Signed upTo(c, 4);
        if (!acks.LookupLE(upTo, data) || upTo.first != c) {
            break;
        }
        removed.push_back(upTo.second);
        acks.Remove(upTo);
    }
    EXPECT_EQ(removed, (std::vector<long long>{4, 2, 1}));
    Signed below(c, 0);
    EXPECT_FALSE(acks.LookupLE(below, data));
    EXPECT_EQ(below.second, 0);
}

// Inserting without memory leaves the table as it was: the record pool full,
// or the node pool running out halfway through a chain.
TEST(MemDbsTable, InsertWithoutMemoryChangesNothing)
{
    // The budget is shared by the whole process. The destructor lifts it even when an ASSERT
    // leaves the test early; otherwise inserts in later tests could fail for lack of memory.
    struct Restore
    {
        ~Restore() { MemDbsSegments::SetBudget(-1); }
    } restore;
    using Table = CMemDbs<CMemDbsDWORD, TData>;
    using Inspector = CMemDbsInspector<Table>;

    // Fillers have the top bit set; key 0 hangs alone in the root's first slot.
    const auto filler = [](CMemDbsDwordType n) -> CMemDbsDwordType {
        // The multiplier is odd, so different n below 2^31 give different low 31 bits and no
        // filler repeats. A repeated one would overwrite in mode 1 and use up no record. n = 1
        // gives 0x9E3779B1.
        return 0x80000000u | ((n * 0x9E3779B1u) & 0x7FFFFFFFu);
    };
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Table t(mode);
        ASSERT_EQ(t.Insert(0, TData::Of(0)), 1);
        CMemDbsBlockPool::TStats nodes, records;
        // Fill until the node pool has fewer blocks left than a long chain needs
        // while the record pool still has room.
        CMemDbsDwordType next = 1;
        for (;;) {
            t.GetPoolStats(nodes, records);
            const auto nodesLeft = (nodes.nUnused + nodes.nFree) / Table::GetNodeSize();
            const auto recordsLeft = (records.nUnused + records.nFree) / t.GetRecordSize();
            // Stops with 1 to 14 free nodes, fewer than the 15 a full chain needs, so the insert
            // below gets some nodes and then runs out. More than one free record makes sure that
            // the nodes are what is lacking.
            if (nodes.nReserved != 0 && nodesLeft > 0 && nodesLeft < 15 && recordsLeft > 1) {
                break;
            }
            ASSERT_EQ(t.Insert(filler(next), TData::Of(static_cast<int>(next))), 1);
            ++next;
            // Ends the test if the pools never reach the wanted state, instead of filling memory
            // without end.
            ASSERT_LT(next, 200000u);
        }
        const auto before = KeyOrderValues(t);
        const auto listBefore = ListValues(t);
        const auto* cursor = Inspector::CursorNext(t);
        // With a budget of 0 the pools get no new segment, but blocks they already hold can still
        // be handed out.
        MemDbsSegments::SetBudget(0);
        // 1 differs from 0 in the lowest bit only: a 15-node chain; in mode 2 a
        // second record of 0 needs its 16-node group.
        const CMemDbsDwordType twin = mode == 2 ? 0 : 1;
        EXPECT_EQ(t.Insert(twin, TData::Of(-1)), 0);
        // The nodes already linked for the half-built chain must be taken back: structure, both
        // orders and the cursor have to match the state before the insert.
        EXPECT_EQ(Structure(t), "");
        EXPECT_EQ(KeyOrderValues(t), before);
        EXPECT_EQ(ListValues(t), listBefore);
        EXPECT_EQ(Inspector::CursorNext(t), cursor);

        // Now fill the record pool to its last block and refuse the next record.
        MemDbsSegments::SetBudget(-1);
        // The budget is lifted so that the node pool can grow while the fillers use up the free
        // records exactly.
        for (;;) {
            t.GetPoolStats(nodes, records);
            if ((records.nUnused + records.nFree) == 0) {
                break;
            }
            ASSERT_EQ(t.Insert(filler(next), TData::Of(static_cast<int>(next))), 1);
            ++next;
        }
        MemDbsSegments::SetBudget(0);
        const int count = t.GetCount();
        // A new key in either mode: its top bit is clear, unlike the fillers', and it parts from 0
        // at level 4 with digit 3. It needs a record, and none is left.
        EXPECT_EQ(t.Insert(0x00F00000u, TData::Of(-2)), 0);
        EXPECT_EQ(t.GetCount(), count);
        EXPECT_EQ(Structure(t), "");
        MemDbsSegments::SetBudget(-1);
        // The same insert succeeds once memory is available, so the refusal left nothing behind
        // that blocks the key.
        EXPECT_EQ(t.Insert(0x00F00000u, TData::Of(-2)), 1);
        EXPECT_EQ(Structure(t), "");
    }
}

TEST(MemDbsTable, SharedPoolsAndSuppliedDescriptor)
{
    using Table = CMemDbs<CMemDbsDWORD, TData>;
    // Stays empty; it is here because GetRecordSize is asked of a table, while GetNodeSize belongs
    // to the class.
    Table probe;
    // Declared outside the block of a and b, because shared pools must outlive the tables that
    // take blocks from them.
    CMemDbsBlockPool nodes, records;
    ASSERT_TRUE(nodes.Init(Table::GetNodeSize(), false, false));
    ASSERT_TRUE(records.Init(probe.GetRecordSize(), false, false));
    {
        Table a, b;
        ASSERT_TRUE(a.SetSharedPools(&nodes, &records));
        ASSERT_TRUE(b.SetSharedPools(&nodes, &records));
        for (int k = 0; k < 100; ++k) {
            a.Insert(k * 3, TData::Of(k));
            b.Insert(k * 5, TData::Of(k));
        }
        EXPECT_FALSE(a.SetSharedPools(nullptr, nullptr)); // not while filled
        EXPECT_EQ(Structure(a), "");
        EXPECT_EQ(Structure(b), "");
        a.RemoveAll(); // record by record: b's blocks stay
        CMemDbsBlockPool::TStats stats;
        records.GetStats(stats);
        // Only b's 100 records are left in the shared pool; emptying the pool as a whole would
        // have taken them too.
        EXPECT_EQ(stats.nUsed, 100 * probe.GetRecordSize());
        TData data;
        EXPECT_TRUE(b.Lookup(495, data));
    }
    CMemDbsBlockPool::TStats stats;
    records.GetStats(stats);
    // b's destructor has returned its blocks one by one, and a pool with no block in use keeps no
    // memory reserved.
    EXPECT_EQ(stats.nReserved, 0u);
    nodes.GetStats(stats);
    EXPECT_EQ(stats.nReserved, 0u);

    // A descriptor handed in stays the caller's.
    CMemDbsDWORD key;
    {
        Table t;
        t.Init(&key, 1);
        t.Insert(1, TData::Of(1));
        EXPECT_EQ(key.GetDigitCount(), 16);
    }
    // The table is destroyed by now, and the descriptor must still be usable.
    EXPECT_EQ(key.GetDigitCount(), 16);
    // A descriptor handed in may be a class of its own: every search, the
    // exact ones included, goes through its overrides.
    {
        struct CDescending : CMemDbsDWORD
        {
            // Complementing the key turns the order round: the largest key gets the smallest
            // digits. GetStoredDigit and Compare have to turn with it, or stored and searched keys
            // would take different branches and Compare would contradict the trie.
            int GetDigit(CMemDbsDwordType k, int level) override { return CMemDbsDWORD::GetDigit(~k, level); }
            int GetStoredDigit(CMemDbsDwordType k, int level) override { return GetDigit(k, level); }
            int Compare(CMemDbsDwordType stored, CMemDbsDwordType searched) override
            {
                return -CMemDbsDWORD::Compare(stored, searched);
            }
        } descending;
        // Declared after the descriptor and so destroyed before it, since the table uses it until
        // its own end.
        Table t;
        t.Init(&descending, 1);
        for (CMemDbsDwordType k : {7u, 0x80000000u, 1u, 0xFFFFFFF0u}) {
            t.Insert(k, TData::Of(static_cast<int>(k & 0xFF)));
        }
        // The data holds the low byte of each key, so falling key order reads 0xF0 for 0xFFFFFFF0,
        // 0 for 0x80000000, then 7 and 1.
        EXPECT_EQ(KeyOrderValues(t), (std::vector<int>{0xF0, 0x00, 7, 1}));
        TData data;
        ASSERT_TRUE(t.Lookup(0x80000000u, data));
        EXPECT_EQ(data.value, 0);
        EXPECT_TRUE(t.SetAt(1u, TData::Of(11)));
        EXPECT_FALSE(t.Lookup(2u, data));
        EXPECT_TRUE(t.Remove(7u));
        EXPECT_EQ(Structure(t), "");
    }
    // In mode 2 only a duplicate wrapper can serve; another one is not taken.
    {
        Table t;
        // key is a plain descriptor without sequence numbers. Both records of key 1 must still be
        // kept apart, which the count of 2 shows.
        t.Init(&key, 2);
        t.Insert(1, TData::Of(1));
        t.Insert(1, TData::Of(2));
        EXPECT_EQ(t.GetCount(), 2);
        EXPECT_EQ(Structure(t), "");
    }
}

} // namespace
