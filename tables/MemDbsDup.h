#pragma once
// Duplicate-key wrapper: key class K followed by a 32-bit sequence number that
// tells apart the records of one key. The table sets the search sequence before
// a search and the stored sequence before it reads a stored record's digits.

#include "tables/MemDbsKey.h"

template <class K> class CMemDbsDup : public K
{
public:
    using typename K::ArgType;
    using typename K::StoreType;

    // Stands after every record of an equal key; 0 stands before all of them.
    static constexpr std::uint32_t kLastSeq = 0xFFFFFFFFu;

    CMemDbsDup() { m_SeqKey.Init(); }

    int GetDigitCount() const override { return K::GetDigitCount() + m_SeqKey.GetDigitCount(); }
    int GetDigitRange(int level) const override
    {
        const int own = K::GetDigitCount();
        return level < own ? K::GetDigitRange(level) : m_SeqKey.GetDigitRange(level - own);
    }
    int GetDigit(ArgType key, int level) override
    {
        const int own = K::GetDigitCount();
        return level < own ? K::GetDigit(key, level)
                           : m_SeqKey.GetDigit(static_cast<CMemDbsDwordType>(m_nSearchSeq), level - own);
    }
    int GetStoredDigit(StoreType key, int level) override
    {
        const int own = K::GetDigitCount();
        return level < own ? K::GetStoredDigit(key, level)
                           : m_SeqKey.GetDigit(static_cast<CMemDbsDwordType>(m_nStoredSeq), level - own);
    }

    // K's comparison; for equal keys the stored sequence against the search sequence.
    int CompareWithSeq(StoreType stored, std::uint32_t storedSeq, ArgType searched)
    {
        const int c = this->Compare(stored, searched);
        if (c != 0) {
            return c;
        }
        return storedSeq > m_nSearchSeq ? 1 : (storedSeq < m_nSearchSeq ? -1 : 0);
    }

    void SetSearchSeq(std::uint32_t seq) { m_nSearchSeq = seq; }
    std::uint32_t GetSearchSeq() const { return m_nSearchSeq; }
    void SetStoredSeq(std::uint32_t seq) { m_nStoredSeq = seq; }

private:
    std::uint32_t m_nSearchSeq = 0;
    std::uint32_t m_nStoredSeq = 0;
    CMemDbsDWORD m_SeqKey;
};
