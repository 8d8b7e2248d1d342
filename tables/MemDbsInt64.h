#pragma once
// 64-bit integer keys: two 32-bit words, the high word first, so the trie holds
// the keys in numeric order (32 digit levels). The signed class flips the sign
// bit in the digits: -2^63 first, -1 right before 0.

#include "tables/MemDbsKey.h"

class CMemDbsUInt64 : public CMemDbsIntegerKey<unsigned long long>
{
};

class CMemDbsInt64 : public CMemDbsIntegerKey<long long>
{
};
