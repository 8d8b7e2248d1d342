/*
 * Hashes a message that arrives in pieces. Update keeps a running bit count, which also tells how
 * full m_block is, and passes complete 64-byte blocks to Transform, which folds them into m_state.
 * FinalDigest sends the padding through Update too, writes out the state and resets the object for
 * the next message. The text, number and static forms all end in FinalDigest. An object has no
 * lock, so threads must not share one while hashing.
 */
#include "foundation/MD5Checksum.h"

#include <cstring>

namespace {

// Per-step shift amounts of the four rounds (RFC 1321, section 3.4).
constexpr uint8_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// T[i] = floor(2^32 * abs(sin(i + 1))), the RFC's sine table.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the table's
// amounts run from 4 to 23.
inline uint32_t RotateLeft(uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

// Assembled byte by byte, so neither the machine's byte order nor the pointer's alignment matters:
// 01 02 03 04 gives 0x04030201.
inline uint32_t LoadLE(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

CString DigestText(const uint8_t digest[16])
{
    static const char kHex[] = "0123456789abcdef";
    char text[33];
    for (int i = 0; i < 16; ++i) {
        // High half first: the byte 0xA5 becomes "a5".
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    text[32] = '\0';
    return CString(text);
}

} // namespace

CMD5Checksum::CMD5Checksum()
{
    Reset();
}

void CMD5Checksum::Reset()
{
    std::memset(m_block, 0, sizeof(m_block));
    m_bitCountLow = m_bitCountHigh = 0;
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
}

void CMD5Checksum::Transform(const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE(block + 4 * i);
    // The steps work on copies because the old state is added back at the end.
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // Picks the words in the order 1, 6, 11, 0 and so on: i = 16 gives 81 % 16 = 1, i = 17
            // gives 86 % 16 = 6.
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        // Unsigned overflow is wanted here: the algorithm adds modulo 2^32. This must be computed
        // before the four variables change places below.
        const uint32_t rotated = RotateLeft(a + f + x[k] + kSine[i], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void CMD5Checksum::Update(const void* bytes, uint32_t length)
{
    // Also keeps a null pointer with length 0 away from memcpy.
    if (length == 0)
        return;
    const uint8_t* input = static_cast<const uint8_t*>(bytes);
    // Must be read before the count grows. After 70 bytes the count is 560 bits, and 70 & 0x3F
    // leaves 6 bytes waiting in m_block.
    uint32_t used = (m_bitCountLow >> 3) & 0x3F;

    const uint32_t addedBits = length << 3;
    m_bitCountLow += addedBits;
    // A sum smaller than what was added has wrapped, so one is carried. The three bits that the
    // shift by 3 pushed out are added to the high word next.
    if (m_bitCountLow < addedBits)
        ++m_bitCountHigh;
    m_bitCountHigh += length >> 29;

    uint32_t offset = 0;
    if (used != 0) {
        const uint32_t room = 64 - used;
        if (length < room) {
            std::memcpy(m_block + used, input, length);
            return;
        }
        std::memcpy(m_block + used, input, room);
        Transform(m_block);
        offset = room;
    }
    // Whole blocks straight from the input.
    for (; length - offset >= 64; offset += 64)
        Transform(input + offset);
    // Fewer than 64 bytes are left here; they wait for the next call.
    std::memcpy(m_block, input + offset, length - offset);
}

void CMD5Checksum::FinalDigest(uint8_t digest[16])
{
    uint8_t count[8];
    // The count is saved first because the padding below passes through Update and would be
    // counted as well.
    StoreLE(count, m_bitCountLow);
    StoreLE(count + 4, m_bitCountHigh);

    // One 0x80 byte, then zeros up to 56 bytes modulo 64, then the bit count.
    static const uint8_t kPadding[64] = {0x80};
    const uint32_t used = (m_bitCountLow >> 3) & 0x3F;
    // With 3 bytes waiting 53 are added, with 60 waiting 60 are added (120 in all, 56 modulo 64).
    // The result stays between 1 and 64, so kPadding suffices.
    const uint32_t padLength = used < 56 ? 56 - used : 120 - used;
    Update(kPadding, padLength);
    // These eight bytes complete the block, so Update transforms it and m_state is final.
    Update(count, 8);

    for (int i = 0; i < 4; ++i)
        StoreLE(digest + 4 * i, m_state[i]);
    Reset();
}

CString CMD5Checksum::FinalText()
{
    uint8_t digest[16];
    FinalDigest(digest);
    return DigestText(digest);
}

uint64_t CMD5Checksum::FinalNumber()
{
    uint8_t digest[16];
    FinalDigest(digest);
    uint64_t number = 0;
    for (int i = 0; i < 8; ++i)
        number = number << 8 | digest[i];
    return number;
}

CString CMD5Checksum::GetMD5OfBuffer(const void* bytes, uint32_t length)
{
    CMD5Checksum md5;
    md5.Update(bytes, length);
    return md5.FinalText();
}

void CMD5Checksum::GetMD5OfString(const char* text, CString& out)
{
    CMD5Checksum md5;
    if (text)
        md5.Update(text, uint32_t(std::strlen(text)));
    out = md5.FinalText();
}

uint64_t CMD5Checksum::GetMD5Number(const char* text)
{
    // Null gives 0 without hashing, whereas GetMD5OfString hashes it like an empty text.
    if (!text)
        return 0;
    CMD5Checksum md5;
    md5.Update(text, uint32_t(std::strlen(text)));
    return md5.FinalNumber();
}
