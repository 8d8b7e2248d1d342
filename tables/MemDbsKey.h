#pragma once
// Key descriptors of the in-memory tables.
//
// A key descriptor tells the table template how to cut a key into the 2-bit
// digits that index its trie (most significant first), how to compare two keys
// in the same order, and how to copy keys into records and back out. Every
// table owns one descriptor; the per-search state some classes keep makes a
// descriptor as single-user as its table.

#include <cstdint>
#include <type_traits>
#include <vector>

// DWORD is unsigned long on Windows: keep that very type there, so callers'
// DWORD variables bind to the key references, and a 32-bit type elsewhere.
using CMemDbsDwordType = std::conditional_t<sizeof(unsigned long) == 4, unsigned long, unsigned int>;

// The digit layout shared by every key class: per level, the bits of a key
// word that form the digit, their shift, the word they come from and the
// number of values the digit can take.
class CMemDbsKeyLayout
{
public:
    CMemDbsKeyLayout() = default;
    CMemDbsKeyLayout(const CMemDbsKeyLayout&) = default;
    CMemDbsKeyLayout& operator=(const CMemDbsKeyLayout&) = default;
    virtual ~CMemDbsKeyLayout() = default;

    // Builds the layout from a list: the digit count, then per word its index,
    // its width in bits and the width of each of its digits, from the most
    // significant bit down. Returns the number of list entries used.
    virtual int SetLayout(const int* list);

    virtual int GetDigitCount() const { return m_nDigits; }
    virtual int GetDigitRange(int level) const { return m_Range[level]; }

    // Lays out `words` words of `bits` bits each as 2-bit digits.
    void BuildLayout(int words, int bits);

    std::uint32_t GetMask(int level) const { return m_Mask[level]; }
    int GetShift(int level) const { return m_Shift[level]; }
    int GetWord(int level) const { return m_Word[level]; }

protected:
    std::vector<std::uint32_t> m_Mask;
    std::vector<int> m_Shift;
    std::vector<int> m_Word;
    std::vector<int> m_Range;
    int m_nDigits = 0;
};

// TYPE: the key's value; ARG_TYPE: how a key is passed in; OUT_TYPE: how a
// found key is handed back; STORE_TYPE: how the key field of a record is passed
// to the descriptor (the field's type is STORE_TYPE without reference).
template <class TYPE, class ARG_TYPE, class OUT_TYPE, class STORE_TYPE>
class CMemDbsKey : public CMemDbsKeyLayout
{
public:
    using KeyType = TYPE;
    using ArgType = ARG_TYPE;
    using OutType = OUT_TYPE;
    using StoreType = STORE_TYPE;
    using FieldType = std::remove_cv_t<std::remove_reference_t<STORE_TYPE>>;

    // Builds the digit layout.
    virtual void Init() = 0;

    // Extra bytes a record needs behind it for this key, bound by AttachStore.
    virtual int GetStoreSize() const { return 0; }
    virtual void AttachStore(FieldType&, void*) {}

    // Called before each descent of the trie; resets per-search state.
    virtual void BeginKey() {}

    virtual int GetDigit(ARG_TYPE key, int level) = 0;
    virtual int GetStoredDigit(STORE_TYPE key, int level) = 0;
    // 1 when the stored key is greater, -1 when smaller, 0 when equal.
    virtual int Compare(STORE_TYPE stored, ARG_TYPE searched) = 0;
    // A stored key to the caller.
    virtual void CopyKey(OUT_TYPE dst, STORE_TYPE src) = 0;
    // A stored key to a key value (the table's copy assignment).
    virtual void AssignKey(TYPE& dst, STORE_TYPE src) = 0;

    // Levels from the first on that come from a part of the key the digits may
    // not hold in full (the first N characters of a longer string); 0 when the
    // digits hold the whole key. Stored keys that agree in these levels must
    // agree in that part, by CompareTruncated, or the trie could not keep them
    // in order: the table refuses a key that would break this.
    virtual int GetTruncatedDigits() const { return 0; }
    virtual int CompareTruncated(STORE_TYPE stored, ARG_TYPE searched) { return Compare(stored, searched); }

    // Whether a key fits a record's key field; the table refuses others.
    virtual bool CanStore(ARG_TYPE) { return true; }
    // Puts a key into a freshly constructed key field.
    virtual void StoreKey(FieldType& field, ARG_TYPE key)
    {
        if constexpr (std::is_assignable_v<FieldType&, ARG_TYPE>) {
            field = key;
        }
    }
};

// Unsigned or signed integers of 32 or 64 bits, passed by value. A signed key
// has its sign bit flipped in the digits, so the trie holds it in signed order.
template <class T> class CMemDbsIntegerKey : public CMemDbsKey<T, T, T&, T>
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    using Unsigned = std::make_unsigned_t<T>;
    static constexpr int kWords = sizeof(T) / 4;
    static constexpr Unsigned kFlip = std::is_signed_v<T> ? Unsigned{1} << (sizeof(T) * 8 - 1) : 0;

public:
    void Init() override { this->BuildLayout(kWords, 32); }

    int GetDigit(T key, int level) override
    {
        const Unsigned value = static_cast<Unsigned>(key) ^ kFlip;
        const auto word = static_cast<std::uint32_t>(value >> (32 * (kWords - 1 - this->m_Word[level])));
        return static_cast<int>((word & this->m_Mask[level]) >> this->m_Shift[level]);
    }
    int GetStoredDigit(T key, int level) override { return this->GetDigit(key, level); }
    int Compare(T stored, T searched) override
    {
        return stored > searched ? 1 : (stored < searched ? -1 : 0);
    }
    void CopyKey(T& dst, T src) override { dst = src; }
    void AssignKey(T& dst, T src) override { dst = src; }
};

class CMemDbsDWORD : public CMemDbsIntegerKey<CMemDbsDwordType>
{
};

class CMemDbsUInt : public CMemDbsIntegerKey<unsigned int>
{
};

class CMemDbsInt : public CMemDbsIntegerKey<int>
{
};

// N 32-bit words; word 0 is the most significant.
template <int N> struct CMemDbsMWData
{
    std::uint32_t w[N];

    std::uint32_t& operator[](int i) { return w[i]; }
    const std::uint32_t& operator[](int i) const { return w[i]; }
};

template <int N>
class CMemDbsMW
    : public CMemDbsKey<CMemDbsMWData<N>, const CMemDbsMWData<N>&, CMemDbsMWData<N>&, const CMemDbsMWData<N>&>
{
    using Data = CMemDbsMWData<N>;

public:
    void Init() override { this->BuildLayout(N, 32); }

    int GetDigit(const Data& key, int level) override
    {
        return static_cast<int>((key.w[this->m_Word[level]] & this->m_Mask[level]) >> this->m_Shift[level]);
    }
    int GetStoredDigit(const Data& key, int level) override { return this->GetDigit(key, level); }
    int Compare(const Data& stored, const Data& searched) override
    {
        for (int i = 0; i < N; ++i) {
            if (stored.w[i] != searched.w[i]) {
                return stored.w[i] > searched.w[i] ? 1 : -1;
            }
        }
        return 0;
    }
    void CopyKey(Data& dst, const Data& src) override { dst = src; }
    void AssignKey(Data& dst, const Data& src) override { dst = src; }
};
