#pragma once
// MD5 message digest (RFC 1321) over bytes given in pieces.
//
// One object hashes one message after another: each finalisation hands out the
// digest and starts the next message from the initial state. Not a security
// primitive: the program uses it to name files, compare captcha texts and turn
// texts into 64-bit identifiers.
#include <cstdint>

#include "framework/String.h"

class CMD5Checksum
{
public:
    CMD5Checksum();
    virtual ~CMD5Checksum() = default;

    void Update(const void* bytes, uint32_t length);
    // 32 lower-case hexadecimal digits, two per digest byte in digest order.
    CString FinalText();
    // The first eight digest bytes as one big-endian number.
    uint64_t FinalNumber();
    // The sixteen digest bytes.
    void FinalDigest(uint8_t digest[16]);

    static CString GetMD5OfBuffer(const void* bytes, uint32_t length);
    static void GetMD5OfString(const char* text, CString& out);
    static uint64_t GetMD5Number(const char* text);

private:
    void Reset();
    void Transform(const uint8_t block[64]);

    uint8_t m_block[64];
    uint32_t m_bitCountLow;
    uint32_t m_bitCountHigh;
    uint32_t m_state[4];
};
