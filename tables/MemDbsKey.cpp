/*
 * Turns a flat list of digit widths into per-level masks, shifts, word indexes and ranges;
 * BuildLayout writes such a list for uniform 2-bit digits and hands it to SetLayout to parse.
 */
#include "tables/MemDbsKey.h"

int CMemDbsKeyLayout::SetLayout(const int* list)
{
    m_nDigits = list[0];
    m_Mask.assign(m_nDigits, 0);
    m_Shift.assign(m_nDigits, 0);
    m_Word.assign(m_nDigits, 0);
    m_Range.assign(m_nDigits, 0);
    int level = 0;
    int p = 1;
    while (level < m_nDigits) {
        const int word = list[p];
        int remaining = list[p + 1];
        p += 2;
        while (remaining > 0 && level < m_nDigits) {
            const int width = list[p++];
            // Digits are peeled from the top: in a 32-bit word of 2-bit digits, remaining first
            // drops to 30, giving mask 0xC0000000 and shift 30.
            remaining -= width;
            m_Mask[level] = ((std::uint32_t{1} << width) - 1) << remaining;
            m_Shift[level] = remaining;
            m_Word[level] = word;
            m_Range[level] = 1 << width;
            ++level;
        }
    }
    return p;
}

void CMemDbsKeyLayout::BuildLayout(int words, int bits)
{
    const int perWord = bits / 2;
    std::vector<int> list;
    list.reserve(1 + static_cast<std::size_t>(words) * (2 + perWord));
    list.push_back(words * perWord);
    for (int i = 0; i < words; ++i) {
        list.push_back(i);
        list.push_back(bits);
        list.insert(list.end(), perWord, 2);
    }
    SetLayout(list.data());
}
