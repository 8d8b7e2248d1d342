/*
 * Converts integers to and from bytes in a stated order, in constexpr functions without state. The
 * 32-bit and 64-bit forms build on shifts or on two halves of the next smaller size. Loads and
 * stores check nothing: the caller must provide 2, 4 or 8 bytes at p.
 */
#pragma once
// Big- and little-endian loads and stores on byte buffers, and the network
// byte-order swaps, without a socket header. Unaligned access is fine: the
// compiler turns the byte-wise forms into single loads and byte swaps.
#include <cstdint>

// The shift works on an int, so the cast must drop the bits above 16: 0x1234 gives 0x123400 |
// 0x12, cut to 0x3412.
constexpr uint16_t SwapBytes16(uint16_t v)
{
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}
// 0x11223344 becomes 0x44332211; the masks keep each middle byte clear of its neighbours.
constexpr uint32_t SwapBytes32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
// Swaps each half and exchanges them: the low half, swapped, becomes the high one.
constexpr uint64_t SwapBytes64(uint64_t v)
{
    return (static_cast<uint64_t>(SwapBytes32(static_cast<uint32_t>(v))) << 32) |
           SwapBytes32(static_cast<uint32_t>(v >> 32));
}

// Windows on x86-64 and every host this builds on are little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host assumed");

// Swapping twice restores the value, so both directions of the network conversion are the same
// swap.
constexpr uint16_t HostToNet16(uint16_t v)
{
    return SwapBytes16(v);
}
constexpr uint32_t HostToNet32(uint32_t v)
{
    return SwapBytes32(v);
}
constexpr uint16_t NetToHost16(uint16_t v)
{
    return SwapBytes16(v);
}
constexpr uint32_t NetToHost32(uint32_t v)
{
    return SwapBytes32(v);
}

constexpr uint16_t LoadBe16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
// Each byte is widened before its shift; as an int, a first byte of 0x80 or more would run into
// the sign bit at << 24.
constexpr uint32_t LoadBe32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
constexpr uint64_t LoadBe64(const uint8_t* p)
{
    return (static_cast<uint64_t>(LoadBe32(p)) << 32) | LoadBe32(p + 4);
}
constexpr uint16_t LoadLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
constexpr uint32_t LoadLe32(const uint8_t* p)
{
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// The first four bytes are the low half, the reverse of LoadBe64.
constexpr uint64_t LoadLe64(const uint8_t* p)
{
    return LoadLe32(p) | (static_cast<uint64_t>(LoadLe32(p + 4)) << 32);
}

constexpr void StoreBe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
constexpr void StoreBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
// The casts cut the value into halves; the high one goes to the lower address.
constexpr void StoreBe64(uint8_t* p, uint64_t v)
{
    StoreBe32(p, static_cast<uint32_t>(v >> 32));
    StoreBe32(p + 4, static_cast<uint32_t>(v));
}
constexpr void StoreLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void StoreLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
constexpr void StoreLe64(uint8_t* p, uint64_t v)
{
    StoreLe32(p, static_cast<uint32_t>(v));
    StoreLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
