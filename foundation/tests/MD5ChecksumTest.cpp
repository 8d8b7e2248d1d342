/*
 * Checks CMD5Checksum in three ways: against published digests, against itself when a message
 * arrives in pieces, and, outside Windows, against the md5sum program. The one-shot functions take
 * a whole text or buffer, while an object collects data through Update and delivers the result
 * through FinalText or FinalDigest. The random generators have fixed seeds, so a failing length or
 * piece pattern comes back on the next run.
 */
#include "foundation/MD5Checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

TEST(MD5Checksum, Rfc1321TestSuite)
{
    // The test suite of RFC 1321, appendix A.5.
    struct Case
    {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        CString text;
        CMD5Checksum::GetMD5OfString(c.text, text);
        EXPECT_STREQ(text, c.digest) << '"' << c.text << '"';
        EXPECT_STREQ(CMD5Checksum::GetMD5OfBuffer(c.text, uint32_t(strlen(c.text))), c.digest);
    }
    // The number is the first eight digest bytes read from the left: the digest of "abc" begins
    // 900150983cd24fb0.
    EXPECT_EQ(CMD5Checksum::GetMD5Number("abc"), 0x900150983cd24fb0ull);
    EXPECT_EQ(CMD5Checksum::GetMD5Number(nullptr), 0u);
}

TEST(MD5Checksum, PiecesAndReuseMatchOneShot)
{
    std::mt19937 random(1321);
    // Lengths around the padding boundaries (55 fits one block, 56 and 64 need two).
    for (uint32_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        std::vector<uint8_t> data(length);
        for (auto& b : data)
            b = uint8_t(random());
        const CString whole = CMD5Checksum::GetMD5OfBuffer(data.data(), length);

        // FinalText must leave the object ready for a new message; anything kept from the first
        // pass would change the second digest. With length 0 the loop is skipped, so FinalText
        // also has to work without an Update.
        CMD5Checksum md5;
        for (int attempt = 0; attempt < 2; ++attempt) { // second message on the same object
            uint32_t at = 0;
            while (at < length) {
                // Pieces run from 0 to 69 bytes, so empty updates and pieces longer than a 64-byte
                // block both occur. The type is given to min because random() may return a wider
                // integer than uint32_t.
                const uint32_t piece = std::min<uint32_t>(length - at, random() % 70);
                md5.Update(data.data() + at, piece);
                at += piece;
            }
            EXPECT_STREQ(md5.FinalText(), whole) << "length " << length;
        }
    }
}

#ifndef _WIN32
// md5sum as the independent implementation, on random buffers fed in random pieces.
TEST(MD5Checksum, AgreesWithMd5sum)
{
    std::mt19937 random(42);
    for (int round = 0; round < 20; ++round) {
        const uint32_t length = random() % 5000;
        std::vector<uint8_t> data(length);
        for (auto& b : data)
            b = uint8_t(random());
        char path[] = "/tmp/brivora-md5-XXXXXX";
        // mkstemp writes the final name into path, which is why it is an array and not a pointer
        // to a literal.
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        FILE* f = fdopen(fd, "wb");
        fwrite(data.data(), 1, length, f);
        // Flushes the data before md5sum reads it, and closes fd as well.
        fclose(f);
        FILE* pipe = popen((std::string("md5sum ") + path).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // md5sum prints the 32 hex digits first; the zero-filled 33rd byte ends the string.
        char expected[33] = {};
        ASSERT_EQ(fread(expected, 1, 32, pipe), 32u);
        pclose(pipe);
        remove(path);

        CMD5Checksum md5;
        uint32_t at = 0;
        while (at < length) {
            const uint32_t piece = std::min<uint32_t>(length - at, random() % 300);
            md5.Update(data.data() + at, piece);
            at += piece;
        }
        EXPECT_STREQ(md5.FinalText(), expected) << "length " << length;

        uint8_t digest[16];
        CMD5Checksum whole;
        whole.Update(data.data(), length);
        whole.FinalDigest(digest);
        char hex[33];
        // Each step writes two digits and a zero that the next step overwrites; the last zero
        // lands in hex[32].
        for (int i = 0; i < 16; ++i)
            snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(hex, expected);
    }
}
#endif
