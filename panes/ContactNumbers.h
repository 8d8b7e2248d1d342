#pragma once
// CContactNumbers: a contact record's ten numbers and their kinds, the
// numbers one after another in one string. Most contacts have one or two
// numbers; ten strings of their own made every record of a 20,000-contact
// list 320 bytes larger, and each of its steps read that much more memory.
// A number is kept as given, zero bytes and all.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

class CContactNumbers
{
public:
    static constexpr int kCount = 10;

    CContactNumbers() { std::fill(std::begin(m_kinds), std::end(m_kinds), std::int8_t(-1)); }

    // Empty for an index outside 0..9 and for a number never given.
    std::string_view Get(int index) const
    {
        if (index < 0 || index >= kCount)
            return {};
        const std::uint32_t from = Begin(index);
        return std::string_view(m_text).substr(from, m_ends[index] - from);
    }
    bool Has(int index) const { return !Get(index).empty(); }
    bool Any() const { return !m_text.empty(); }
    int Count() const
    {
        int count = 0;
        for (int i = 0; i < kCount; ++i)
            count += Has(i) ? 1 : 0;
        return count;
    }
    // The kind given with the number (an icon of the list); -1 for none.
    int Kind(int index) const { return index < 0 || index >= kCount ? -1 : m_kinds[index]; }

    // False when the index is outside 0..9 or nothing changed. A kind
    // outside the list's icons (-1..127) is kept as none.
    bool Set(int index, std::string_view number, int kind)
    {
        if (index < 0 || index >= kCount)
            return false;
        const auto storedKind = static_cast<std::int8_t>(kind >= -1 && kind <= 127 ? kind : -1);
        const std::uint32_t from = Begin(index), to = m_ends[index];
        if (std::string_view(m_text).substr(from, to - from) == number && m_kinds[index] == storedKind)
            return false;
        m_text.replace(from, to - from, number);
        const auto delta = static_cast<std::uint32_t>(number.size() - (to - from)); // modulo 2^32
        for (int i = index; i < kCount; ++i)
            m_ends[i] += delta;
        m_kinds[index] = storedKind;
        return true;
    }

private:
    std::uint32_t Begin(int index) const { return index == 0 ? 0 : m_ends[index - 1]; }

    std::string m_text;
    std::uint32_t m_ends[kCount] = {}; // where each number ends in m_text
    std::int8_t m_kinds[kCount];
};
