#pragma once
// Zero-terminated string keys kept inside the record, in a store of N bytes
// (at most N-1 characters and the NUL), compared without regard to case: every
// byte passes through the lower-case mapping of Windows-1252 before it takes
// part in a digit or a comparison.
//
// The digits come from character positions 0 to N-2, four per character; every
// digit at or behind a key's NUL is 0, and bytes behind the NUL are never read.
// A key of N characters or more does not fit the store: the table refuses to
// insert it, and lookups of it find nothing.

#include "tables/MemDbsKey.h"

#include <array>
#include <cstring>

template <int N> struct CMemDbsSZStore
{
    char sz[N];
};

namespace MemDbsSZDetail {

// Windows-1252 lower case: A-Z, the three caron and ligature letters, Y with
// diaeresis, and 0xC0-0xDE but for the multiplication sign.
constexpr std::array<unsigned char, 256> MakeFold()
{
    std::array<unsigned char, 256> fold{};
    for (int c = 0; c < 256; ++c) {
        fold[c] = static_cast<unsigned char>(c);
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        fold[c] = static_cast<unsigned char>(c + 0x20);
    }
    fold[0x8A] = 0x9A;
    fold[0x8C] = 0x9C;
    fold[0x8E] = 0x9E;
    fold[0x9F] = 0xFF;
    for (int c = 0xC0; c <= 0xDE; ++c) {
        if (c != 0xD7) {
            fold[c] = static_cast<unsigned char>(c + 0x20);
        }
    }
    return fold;
}

inline constexpr std::array<unsigned char, 256> kFold = MakeFold();

} // namespace MemDbsSZDetail

template <int N>
class CMemDbsSZ : public CMemDbsKey<const char*, const char*, char*, const CMemDbsSZStore<N>&>
{
    static_assert(N >= 2);
    using Store = CMemDbsSZStore<N>;

public:
    static unsigned Fold(char ch) { return MemDbsSZDetail::kFold[static_cast<unsigned char>(ch)]; }

    void Init() override { this->BuildLayout(N - 1, 8); }

    void BeginKey() override
    {
        m_Searched.key = nullptr;
        m_Stored.key = nullptr;
    }

    int GetDigit(const char* key, int level) override { return Digit(m_Searched, key, level); }
    int GetStoredDigit(const Store& key, int level) override { return Digit(m_Stored, key.sz, level); }

    int Compare(const Store& stored, const char* searched) override
    {
        const char* a = stored.sz;
        const char* b = searched;
        for (;; ++a, ++b) {
            if (*a == 0) {
                return *b == 0 ? 0 : -1;
            }
            if (*b == 0) {
                return 1;
            }
            const unsigned ca = Fold(*a);
            const unsigned cb = Fold(*b);
            if (ca != cb) {
                return ca > cb ? 1 : -1;
            }
        }
    }

    // The caller's buffer holds N bytes.
    void CopyKey(char* dst, const Store& src) override { std::strcpy(dst, src.sz); }
    void AssignKey(const char*& dst, const Store& src) override { dst = src.sz; }

    bool CanStore(const char* key) override { return Length(key, N) < N; }
    void StoreKey(Store& field, const char* key) override { std::memcpy(field.sz, key, Length(key, N) + 1); }

private:
    // Where the end of a key lies, found once per key and search: digits deeper
    // than the end are 0 without reading, and nothing behind the NUL is read.
    struct TEnd
    {
        const char* key = nullptr;
        int length = 0;
    };

    static int Length(const char* key, int limit)
    {
        int length = 0;
        while (length < limit && key[length] != 0) {
            ++length;
        }
        return length;
    }

    int Digit(TEnd& end, const char* key, int level)
    {
        if (end.key != key) {
            end.key = key;
            end.length = Length(key, N - 1);
        }
        const int pos = this->m_Word[level];
        if (pos >= end.length) {
            return 0;
        }
        return static_cast<int>((Fold(key[pos]) & this->m_Mask[level]) >> this->m_Shift[level]);
    }

    TEnd m_Searched;
    TEnd m_Stored;
};
