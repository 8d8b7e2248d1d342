/*
 * Joins two key descriptors into one, so that a trie can be indexed by a pair. Digits, comparisons
 * and copies are delegated to the parts: a level goes to the second part once the first has no
 * digits left, and a comparison once the first parts are equal. Init or SetLayout must run before
 * digits are read, since both end in Merge, which sets the level where the second part begins.
 */
#pragma once
// Pair keys: the value of key class A followed by the value of key class B,
// ordered by A, then by B. The digits are A's, then B's.

#include "tables/MemDbsKey.h"

template <class A, class B> struct CMemDbsCombiData
{
    typename A::KeyType first{};
    typename B::KeyType second{};

    CMemDbsCombiData() = default;
    CMemDbsCombiData(const typename A::KeyType& a, const typename B::KeyType& b) : first(a), second(b) {}
};

template <class A, class B>
class CMemDbsCombi : public CMemDbsKey<CMemDbsCombiData<A, B>, const CMemDbsCombiData<A, B>&,
                                       CMemDbsCombiData<A, B>&, const CMemDbsCombiData<A, B>&>
{
    // A pair holds its parts by value, so each part's key field must be its value.
    static_assert(std::is_same_v<typename A::FieldType, typename A::KeyType> &&
                      std::is_same_v<typename B::FieldType, typename B::KeyType>,
                  "pair keys are made of key classes whose records hold the key value itself");
    using Data = CMemDbsCombiData<A, B>;

public:
    void Init() override
    {
        m_A.Init();
        m_B.Init();
        Merge();
    }

    int SetLayout(const int* list) override
    {
        // The list holds A's layout and B's back to back, each with its own digit count; the
        // number of entries A reports as used tells where B's begins.
        const int usedA = m_A.SetLayout(list);
        const int usedB = m_B.SetLayout(list + usedA);
        Merge();
        return usedA + usedB;
    }

    void BeginKey() override
    {
        m_A.BeginKey();
        m_B.BeginKey();
    }

    int GetDigit(const Data& key, int level) override
    {
        // B counts its levels from 0: with two 32-bit integer keys m_nSplit is 16, so level 20
        // reads B's digit 4.
        return level < m_nSplit ? m_A.GetDigit(key.first, level) : m_B.GetDigit(key.second, level - m_nSplit);
    }
    int GetStoredDigit(const Data& key, int level) override
    {
        return level < m_nSplit ? m_A.GetStoredDigit(key.first, level)
                                : m_B.GetStoredDigit(key.second, level - m_nSplit);
    }
    int Compare(const Data& stored, const Data& searched) override
    {
        const int c = m_A.Compare(stored.first, searched.first);
        // B decides only between equal first parts: (1, 9) sorts before (2, 0).
        return c != 0 ? c : m_B.Compare(stored.second, searched.second);
    }
    void CopyKey(Data& dst, const Data& src) override
    {
        m_A.CopyKey(dst.first, src.first);
        m_B.CopyKey(dst.second, src.second);
    }
    void AssignKey(Data& dst, const Data& src) override
    {
        m_A.AssignKey(dst.first, src.first);
        m_B.AssignKey(dst.second, src.second);
    }
    // Only a first part can be cut off by its digits with more digits behind it.
    int GetTruncatedDigits() const override { return m_A.GetTruncatedDigits(); }
    int CompareTruncated(const Data& stored, const Data& searched) override
    {
        return m_A.CompareTruncated(stored.first, searched.first);
    }
    bool CanStore(const Data& key) override { return m_A.CanStore(key.first) && m_B.CanStore(key.second); }
    void StoreKey(Data& field, const Data& key) override
    {
        m_A.StoreKey(field.first, key.first);
        m_B.StoreKey(field.second, key.second);
    }

    int GetSplitLevel() const { return m_nSplit; }

private:
    // Fills only the pair's digit count and ranges; masks, shifts and word indexes stay in the
    // parts, which extract the digits. It must run again after a part's layout changes, or
    // m_nSplit goes stale.
    void Merge()
    {
        m_nSplit = m_A.GetDigitCount();
        this->m_nDigits = m_nSplit + m_B.GetDigitCount();
        this->m_Range.resize(this->m_nDigits);
        for (int level = 0; level < this->m_nDigits; ++level) {
            this->m_Range[level] =
                level < m_nSplit ? m_A.GetDigitRange(level) : m_B.GetDigitRange(level - m_nSplit);
        }
    }

    A m_A;
    B m_B;
    int m_nSplit = 0;
};
