#include "dsp/G711.h"

#include <array>
#include <bit>
#include <cstddef>

namespace dsp {

namespace {

// A-law inverts every other bit of the code word (G.711, 3.3).
constexpr std::uint8_t kALawToggle = 0x55;
// Bias that makes the mu-law segments start at powers of two (G.711, 3.4).
constexpr int kMuLawBias = 33;
constexpr int kMuLawClip = 0x1FFF;

constexpr std::int16_t ExpandALaw(std::uint8_t code)
{
    const int ix = code ^ kALawToggle;
    const int segment = (ix >> 4) & 7;
    int mag = ix & 15;
    if (segment > 0)
        mag += 16;
    mag = (mag << 4) + 8;
    if (segment > 1)
        mag <<= segment - 1;
    return static_cast<std::int16_t>((ix & 0x80) ? mag : -mag);
}

constexpr std::int16_t ExpandMuLaw(std::uint8_t code)
{
    const int v = static_cast<std::uint8_t>(~code);
    const int segment = (v >> 4) & 7;
    const int mantissa = v & 15;
    const int mag = (((2 * mantissa + kMuLawBias) << segment) - kMuLawBias) * 4;
    return static_cast<std::int16_t>((code & 0x80) ? mag : -mag);
}

template <std::int16_t (*Expand)(std::uint8_t)> constexpr std::array<std::int16_t, 256> MakeTable()
{
    std::array<std::int16_t, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[code] = Expand(static_cast<std::uint8_t>(code));
    return table;
}

constexpr auto kALawTable = MakeTable<ExpandALaw>();
constexpr auto kMuLawTable = MakeTable<ExpandMuLaw>();

// One's complement of negative samples: -1 has magnitude 0, -32768 has 32767.
constexpr int Magnitude(int sample)
{
    return sample < 0 ? ~sample : sample;
}

constexpr std::uint8_t CompressALaw(int sample)
{
    const int mag = Magnitude(sample) >> 4; // 12-bit magnitude of the 13-bit law
    int ix = mag;
    if (mag >= 16) {
        const int segment = std::bit_width(static_cast<unsigned>(mag)) - 4;
        ix = (segment << 4) | ((mag >> (segment - 1)) & 15);
    }
    if (sample >= 0)
        ix |= 0x80;
    return static_cast<std::uint8_t>(ix ^ kALawToggle);
}

constexpr std::uint8_t CompressMuLaw(int sample)
{
    int mag = (Magnitude(sample) >> 2) + kMuLawBias; // 14-bit law
    if (mag > kMuLawClip)
        mag = kMuLawClip;
    const int shift = 1 + std::bit_width(static_cast<unsigned>(mag >> 6));
    const int code = ((8 - shift) << 4) | (15 - ((mag >> shift) & 15));
    return static_cast<std::uint8_t>(sample >= 0 ? code | 0x80 : code);
}

// Every sample that agrees above the low bits a law ignores has one code (the
// one's complement keeps that so for negative ones): the code of each such
// group, looked up instead of computed per sample (4 KB and 16 KB).
template <int Ignored, std::uint8_t (*Compress)(int)>
constexpr std::array<std::uint8_t, (65536 >> Ignored)> MakeCodes()
{
    std::array<std::uint8_t, (65536 >> Ignored)> codes{};
    for (int i = 0; i < (65536 >> Ignored); ++i)
        codes[std::size_t(i)] = Compress((i << Ignored) - 32768);
    return codes;
}

constexpr auto kALawCodes = MakeCodes<4, CompressALaw>();
constexpr auto kMuLawCodes = MakeCodes<2, CompressMuLaw>();

inline std::uint8_t ALawCode(std::int16_t sample)
{
    return kALawCodes[std::size_t((sample >> 4) + 2048)];
}

inline std::uint8_t MuLawCode(std::int16_t sample)
{
    return kMuLawCodes[std::size_t((sample >> 2) + 8192)];
}

} // namespace

std::uint8_t LinearToALaw(std::int16_t sample)
{
    return ALawCode(sample);
}

std::uint8_t LinearToMuLaw(std::int16_t sample)
{
    return MuLawCode(sample);
}

std::int16_t ALawToLinear(std::uint8_t code)
{
    return kALawTable[code];
}
std::int16_t MuLawToLinear(std::uint8_t code)
{
    return kMuLawTable[code];
}

bool ippsALawToLin_8u16s(const std::uint8_t* src, std::int16_t* dst, int len)
{
    if (!src || !dst || len < 0)
        return false;
    for (int i = 0; i < len; ++i)
        dst[i] = kALawTable[src[i]];
    return true;
}

bool ippsMuLawToLin_8u16s(const std::uint8_t* src, std::int16_t* dst, int len)
{
    if (!src || !dst || len < 0)
        return false;
    for (int i = 0; i < len; ++i)
        dst[i] = kMuLawTable[src[i]];
    return true;
}

bool ippsLinToALaw_16s8u(const std::int16_t* src, std::uint8_t* dst, int len)
{
    if (!src || !dst || len < 0)
        return false;
    for (int i = 0; i < len; ++i)
        dst[i] = ALawCode(src[i]);
    return true;
}

bool ippsLinToMuLaw_16s8u(const std::int16_t* src, std::uint8_t* dst, int len)
{
    if (!src || !dst || len < 0)
        return false;
    for (int i = 0; i < len; ++i)
        dst[i] = MuLawCode(src[i]);
    return true;
}

} // namespace dsp
