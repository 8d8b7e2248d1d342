/*
 * Checks the byte-order loads, stores and swaps against fixed byte patterns, where every byte
 * differs, so a misplaced one changes the result.
 */
#include "framework/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ByteOrder, LoadsAndStoresBothOrders)
{
    const uint8_t bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(LoadBe16(bytes), 0x0123u);
    EXPECT_EQ(LoadBe32(bytes), 0x01234567u);
    EXPECT_EQ(LoadBe64(bytes), 0x0123456789ABCDEFull);
    EXPECT_EQ(LoadLe16(bytes), 0x2301u);
    EXPECT_EQ(LoadLe32(bytes), 0x67452301u);
    EXPECT_EQ(LoadLe64(bytes), 0xEFCDAB8967452301ull);

    uint8_t out[8] = {};
    StoreBe64(out, 0x0123456789ABCDEFull);
    EXPECT_EQ(0, memcmp(out, bytes, 8));
    StoreLe64(out, 0xEFCDAB8967452301ull);
    EXPECT_EQ(0, memcmp(out, bytes, 8));
    // These overwrite bytes 1-2 and 3-6 only; bytes 0 and 7 keep 0x01 and 0xEF, so a store wider
    // than its type would show.
    StoreBe16(out + 1, 0xFFEE);
    StoreLe32(out + 3, 0x11223344);
    const uint8_t mixed[8] = {0x01, 0xFF, 0xEE, 0x44, 0x33, 0x22, 0x11, 0xEF};
    EXPECT_EQ(0, memcmp(out, mixed, 8));
}

TEST(ByteOrder, NetworkSwaps)
{
    // Holds only on a little-endian host, where network order means swapped bytes.
    static_assert(HostToNet16(0x1234) == 0x3412);
    static_assert(NetToHost32(HostToNet32(0xDEADBEEF)) == 0xDEADBEEF);
    uint8_t wire[4];
    StoreBe32(wire, 0xC0A80001);
    uint32_t raw;
    memcpy(&raw, wire, 4);
    EXPECT_EQ(NetToHost32(raw), 0xC0A80001u);
}
