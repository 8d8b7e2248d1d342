/*
 * Tests ComputeStringHash, whose first argument picks one of eight hash kinds, 0 to 7, and whose
 * result has its top bit clear. The first test checks fixed values; the second, built outside
 * Windows only, writes sample texts to a temporary file, runs a Python script over it and compares
 * the numbers printed.
 */
#include "foundation/StringHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

TEST(StringHash, EmptyTextsCaseAndTheTopBit)
{
    for (uint32_t kind = 0; kind < 8; ++kind) {
        // An empty text gives back the kind's starting value. Both nonzero ones lie below
        // 0x80000000, so clearing the top bit does not change them.
        const uint32_t expected = kind == 2 ? 5381u : kind == 4 ? 1315423911u : 0u;
        EXPECT_EQ(ComputeStringHash(kind, ""), expected) << "kind " << kind;
        EXPECT_EQ(ComputeStringHash(kind, "ABC"), ComputeStringHash(kind, "abc")) << "kind " << kind;
        EXPECT_EQ(ComputeStringHash(kind, "A much longer text, long enough to set the top bit") & 0x80000000u,
                  0u);
    }
    for (const char* text : {"", "abc", "\xff\x80"})
        EXPECT_EQ(ComputeStringHash(8, text), 0u);
    // Classic DJB over "abc": ((5381 * 33 + 97) * 33 + 98) * 33 + 99.
    EXPECT_EQ(ComputeStringHash(2, "abc"), 193485963u);
}

#ifndef _WIN32
// An independent reference (a short Python script from the published
// definitions) over texts with bytes of 0x80 and above, which enter as
// negative numbers.
TEST(StringHash, AgreesWithReferenceScript)
{
    const std::vector<std::string> texts = {
        "a",
        "abc",
        "ABC",
        "+31 20 555 0199",
        "Caller-ID Verification",
        "\x80\x9a\xe9\xff",
        "mixed \xe9t\xe9 \x80uro",
        std::string(300, 'z'),
        "The quick brown fox jumps over the lazy dog 0123456789",
    };
    char path[] = "/tmp/brivora-hash-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    for (const std::string& text : texts) {
        // The unsigned type keeps a byte such as 0xe9 to two digits; as a negative char it would
        // print as ffffffe9.
        for (unsigned char c : text)
            fprintf(f, "%02x", c);
        fprintf(f, "\n");
    }
    // Closing flushes the buffered lines, so the script finds them all when it starts.
    fclose(f);
    const std::string command =
        std::string("python3 ") + BRIVORA_SOURCE_DIR + "/foundation/tests/string_hash_reference.py < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (const std::string& text : texts) {
        for (uint32_t kind = 0; kind < 8; ++kind) {
            unsigned long expected = 0;
            // The script has to print eight numbers per text, kind 0 first, in the order the texts
            // were written.
            ASSERT_EQ(fscanf(pipe, "%lu", &expected), 1);
            EXPECT_EQ(ComputeStringHash(kind, text.c_str()), expected) << "kind " << kind << " text " << text;
        }
    }
    pclose(pipe);
    remove(path);
}
#endif
