/*
 * Lower-cases a copy of the text, runs the hash chosen by kind over its bytes and clears the top
 * bit. The helpers keep no state and compute in uint32_t, so overflow simply wraps modulo 2^32.
 */
#include "foundation/StringHash.h"

#include <cstring>

#include "framework/String.h"

namespace {

// A byte of 0x80 or more enters as a negative number, sign-extended.
inline uint32_t Char(char c)
{
    // Byte 0xE9 becomes 0xFFFFFFE9 and so reaches the high bits too. The signed char cast gives
    // this result even where plain char is unsigned.
    return uint32_t(int32_t(static_cast<signed char>(c)));
}

uint32_t ApHash(const char* s, size_t n)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = Char(s[i]);
        if ((i & 1) == 0)
            h ^= (h << 7) ^ c ^ (h >> 3);
        else
            h ^= ~((h << 11) ^ c ^ (h >> 5));
    }
    return h;
}

uint32_t BkdrHash(const char* s, size_t n)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i)
        h = h * 131 + Char(s[i]);
    return h;
}

uint32_t DjbHash(const char* s, size_t n)
{
    uint32_t h = 5381;
    for (size_t i = 0; i < n; ++i)
        h = h * 33 + Char(s[i]);
    return h;
}

uint32_t PjwHash(const char* s, size_t n)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) {
        h = (h << 4) + Char(s[i]);
        // Folds the top four bits into bits 4 to 7 and clears them, keeping h below 2^28:
        // 0x12345678 becomes 0x02345668.
        const uint32_t top = h & 0xF0000000u;
        if (top != 0)
            h = (h ^ (top >> 24)) & ~0xF0000000u;
    }
    return h;
}

uint32_t JsHash(const char* s, size_t n)
{
    uint32_t h = 1315423911u;
    for (size_t i = 0; i < n; ++i)
        h ^= (h << 5) + Char(s[i]) + (h >> 2);
    return h;
}

uint32_t RsHash(const char* s, size_t n)
{
    uint32_t h = 0;
    uint32_t a = 63689;
    for (size_t i = 0; i < n; ++i) {
        h = h * a + Char(s[i]);
        // The multiplier changes with each byte, so a character's weight depends on its position.
        a *= 378551u;
    }
    return h;
}

uint32_t SdbmHash(const char* s, size_t n)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i)
        h = Char(s[i]) + h * 65599u;
    return h;
}

} // namespace

uint32_t ComputeStringHash(uint32_t kind, const char* text)
{
    CString lower(text);
    lower.MakeLower();
    const char* s = lower.GetString();
    const size_t n = size_t(lower.GetLength());
    uint32_t h;
    switch (kind) {
    case 0:
        h = ApHash(s, n);
        break;
    case 1:
        h = BkdrHash(s, n);
        break;
    case 2:
        h = DjbHash(s, n);
        break;
    case 3:
        h = PjwHash(s, n);
        break;
    case 4:
        h = JsHash(s, n);
        break;
    case 5:
        h = PjwHash(s, std::strlen(s));
        break; // ELF: up to the first zero byte
    case 6:
        h = RsHash(s, n);
        break;
    case 7:
        h = SdbmHash(s, n);
        break;
    default:
        // Not proof of an unknown kind: an empty text also gives 0, except for kinds 2 and 4,
        // which start from a non-zero seed.
        return 0;
    }
    return h & 0x7FFFFFFFu;
}
