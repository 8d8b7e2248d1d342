// The contact list's own containers, each against the standard container
// it stands in for: the lists of items, the index of contacts by key and a
// record's numbers.
#include "panes/ContactItemList.h"
#include "panes/ContactKeyIndex.h"
#include "panes/ContactNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// Numbers growing, shrinking and emptied at every place, zero bytes and
// kinds outside the icons among them: each number and kind must stay what
// ten strings of their own would hold.
TEST(ContactNumbers, AgreeWithTenStringsOverRandomOperations)
{
    CContactNumbers numbers;
    std::string plain[CContactNumbers::kCount];
    int kinds[CContactNumbers::kCount];
    std::fill(std::begin(kinds), std::end(kinds), -1);
    const std::string samples[] = {"",
                                   "3120",
                                   "+31205550123",
                                   std::string("12\0"
                                               "34",
                                               5),
                                   std::string(300, '7'),
                                   "x"};
    const int sampleKinds[] = {-1, 0, 3, 5, 127, 128, -2};
    unsigned seed = 11;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 3000; ++step) {
        const int index = int(next(CContactNumbers::kCount));
        const std::string& number = samples[next(std::size(samples))];
        const int given = sampleKinds[next(std::size(sampleKinds))];
        const int kind = given >= -1 && given <= 127 ? given : -1;
        const bool changes = plain[index] != number || kinds[index] != kind;
        ASSERT_EQ(numbers.Set(index, number, given), changes) << "step " << step;
        plain[index] = number;
        kinds[index] = kind;
        int count = 0;
        for (int i = 0; i < CContactNumbers::kCount; ++i) {
            ASSERT_EQ(numbers.Get(i), plain[i]) << "step " << step << " number " << i;
            ASSERT_EQ(numbers.Kind(i), kinds[i]) << "step " << step << " number " << i;
            count += plain[i].empty() ? 0 : 1;
        }
        ASSERT_EQ(numbers.Count(), count);
        ASSERT_EQ(numbers.Any(), count > 0);
    }
    for (int outside : {-1, CContactNumbers::kCount}) {
        EXPECT_FALSE(numbers.Set(outside, "1", 2));
        EXPECT_TRUE(numbers.Get(outside).empty());
        EXPECT_EQ(numbers.Kind(outside), -1);
    }
}

// Hashes chosen to share their buckets at every size, so chains are long and
// an item leaves from their middle and ends; every step must leave what a
// multimap of the same pairs holds, in the same order, across the index's
// growth.
TEST(ContactKeyIndex, AgreesWithAMultimapOverRandomOperations)
{
    struct TEntry
    {
        std::uint32_t keyHash = 0;
        TEntry* keyNext = nullptr;
    };
    CContactKeyIndex<TEntry> index;
    std::multimap<std::uint32_t, TEntry*> plain;
    std::vector<TEntry> entries(600);
    unsigned seed = 7;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // 72 hashes in eight buckets at any size
    auto hashOf = [](unsigned i) { return (std::uint32_t(i % 9) << 24) | (i % 8); };
    std::vector<TEntry*> in;
    for (int step = 0; step < 6000; ++step) {
        if (next(3) != 0 || in.empty()) {
            TEntry* entry = &entries[next(unsigned(entries.size()))];
            if (std::find(in.begin(), in.end(), entry) != in.end())
                continue;
            const std::uint32_t hash = hashOf(unsigned(entry - entries.data()));
            index.Add(hash, entry);
            plain.insert({hash, entry});
            in.push_back(entry);
        } else {
            const std::size_t at = next(unsigned(in.size()));
            TEntry* entry = in[at];
            ASSERT_TRUE(index.Remove(entry)) << "step " << step;
            ASSERT_FALSE(index.Remove(entry)) << "removed twice";
            auto range = plain.equal_range(entry->keyHash);
            plain.erase(std::find_if(range.first, range.second,
                                     [entry](const auto& p) { return p.second == entry; }));
            in.erase(in.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(index.size(), plain.size());
        if (step % 97 == 0 || index.size() < 40) {
            for (unsigned h = 0; h < 72; ++h) {
                std::vector<TEntry*> seen, expected;
                index.ForEach(hashOf(h), [&seen](TEntry* entry) { seen.push_back(entry); });
                auto range = plain.equal_range(hashOf(h));
                for (auto it = range.first; it != range.second; ++it)
                    expected.push_back(it->second);
                // a multimap keeps equal keys in the order they came
                std::reverse(expected.begin(), expected.end());
                ASSERT_EQ(seen, expected) << "newest first; step " << step << ", hash " << h;
            }
        }
    }
}

// The lists take insertions at the front without moving their items; every
// operation must leave what a plain vector would hold.
TEST(ContactItemList, AgreesWithAVectorOverRandomOperations)
{
    CContactItemList<int> list;
    std::vector<int> plain;
    unsigned seed = 99;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return n == 0 ? 0u : (seed >> 16) % n;
    };
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = next(10);
        const auto size = unsigned(plain.size());
        if (op < 4) { // the front, as a contact placed into its group
            list.insert(list.begin(), step);
            plain.insert(plain.begin(), step);
        } else if (op < 6) {
            list.push_back(step);
            plain.push_back(step);
        } else if (op == 6) {
            const unsigned at = next(size + 1);
            list.insert(list.begin() + at, step);
            plain.insert(plain.begin() + at, step);
        } else if (op == 7 && size > 0) {
            const unsigned at = next(3) == 0 ? 0 : next(size);
            list.erase(list.begin() + at);
            plain.erase(plain.begin() + at);
        } else if (op == 8 && size > 0) {
            const unsigned from = next(size), to = from + next(size - from + 1);
            list.erase(list.begin() + from, list.begin() + to);
            plain.erase(plain.begin() + from, plain.begin() + to);
        } else if (op == 9 && next(50) == 0) {
            list.clear();
            plain.clear();
        }
        ASSERT_EQ(plain, std::vector<int>(list.begin(), list.end())) << "step " << step;
        ASSERT_EQ(plain.empty(), list.empty());
        if (!plain.empty()) {
            ASSERT_EQ(plain.front(), list.front());
            ASSERT_EQ(plain.back(), list.back());
            ASSERT_EQ(plain[plain.size() / 2], list[plain.size() / 2]);
            ASSERT_EQ(plain.back(), *list.rbegin());
        }
    }
}

} // namespace
