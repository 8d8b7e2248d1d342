#pragma once
// Pointer keys: a thing by its identity (an address or a handle). The table
// compares and stores the pointer's value and never follows it. The whole
// pointer is laid out, most significant word first, and compared unsigned, so
// distinct pointers stay distinct keys in the order of their values: 16 digit
// levels with 32-bit pointers, 32 with 64-bit ones.

#include "tables/MemDbsKey.h"

#include <cstdint>

class CMemDbsPtr : public CMemDbsKey<void*, void*, void*&, void*>
{
    static constexpr int kWords = sizeof(void*) / 4;

public:
    void Init() override { BuildLayout(kWords, 32); }

    int GetDigit(void* key, int level) override
    {
        const auto value = reinterpret_cast<std::uintptr_t>(key);
        const auto word = static_cast<std::uint32_t>(value >> (32 * (kWords - 1 - m_Word[level])));
        return static_cast<int>((word & m_Mask[level]) >> m_Shift[level]);
    }
    int GetStoredDigit(void* key, int level) override { return GetDigit(key, level); }
    int Compare(void* stored, void* searched) override
    {
        const auto a = reinterpret_cast<std::uintptr_t>(stored);
        const auto b = reinterpret_cast<std::uintptr_t>(searched);
        return a > b ? 1 : (a < b ? -1 : 0);
    }
    void CopyKey(void*& dst, void* src) override { dst = src; }
    void AssignKey(void*& dst, void* src) override { dst = src; }
};
