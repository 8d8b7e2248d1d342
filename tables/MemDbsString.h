#pragma once
// Fixed-length string keys over CString, compared without regard to case.
//
// The digits come from the first N characters, one 8-bit word per character;
// positions at or beyond the string's end read as 0, so a string sorts before
// every longer string that begins with it. Case folding is ASCII-only (A-Z to
// a-z) in the digits and in Compare alike: the two must agree exactly, or a key
// would be looked for down another branch of the trie than the one it is in.
//
// Characters beyond the Nth take no part in the digits. Two different keys
// that agree (folded) in all their first N characters cannot be told apart by
// the trie: the table refuses the second one rather than let them share a
// record (and, in a pair key, rather than let the pairs' order depend on which
// part decides).

#include "framework/String.h"
#include "tables/MemDbsKey.h"

#include <cstdint>
#include <cstring>

template <int N, int CASE>
class CMemDbsString : public CMemDbsKey<CString, const CString&, CString&, const CString&>
{
    static_assert(CASE == 0, "string keys are compared without regard to case");

public:
    void Init() override { BuildLayout(N, 8); }

    int GetDigit(const CString& key, int level) override
    {
        const int pos = m_Word[level];
        if (pos >= key.GetLength()) {
            return 0;
        }
        const unsigned c = Fold(key.GetString()[pos]);
        return static_cast<int>((c & m_Mask[level]) >> m_Shift[level]);
    }
    int GetStoredDigit(const CString& key, int level) override { return GetDigit(key, level); }

    int Compare(const CString& stored, const CString& searched) override
    {
        return CompareFolded(stored.GetString(), stored.GetLength(), searched.GetString(),
                             searched.GetLength());
    }

    // The order of the keys: folded bytes, a proper prefix first.
    static int CompareFolded(const char* a, int lengthA, const char* b, int lengthB)
    {
        const int common = lengthA < lengthB ? lengthA : lengthB;
        // Equal bytes fold alike: a found key, spelt as stored, passes eight at a time.
        int i = 0;
        for (; i + 8 <= common; i += 8) {
            std::uint64_t wa, wb;
            std::memcpy(&wa, a + i, 8);
            std::memcpy(&wb, b + i, 8);
            if (wa != wb) {
                break;
            }
        }
        for (; i < common; ++i) {
            const unsigned ca = Fold(a[i]);
            const unsigned cb = Fold(b[i]);
            if (ca != cb) {
                return ca > cb ? 1 : -1;
            }
        }
        return lengthA > lengthB ? 1 : (lengthA < lengthB ? -1 : 0);
    }

    int GetTruncatedDigits() const override { return m_nDigits; }

    void CopyKey(CString& dst, const CString& src) override { dst = src; }
    void AssignKey(CString& dst, const CString& src) override { dst = src; }

    static unsigned Fold(char ch)
    {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    }
};
