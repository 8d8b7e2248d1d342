#pragma once
// ITU-T G.711 companding of 16-bit linear samples, A-law and mu-law.
//
// The 16-bit sample is the standard's uniform PCM scaled to 16 bits (13-bit
// A-law and 14-bit mu-law magnitudes, low bits ignored). Negative samples are
// taken in one's complement before the magnitude is cut, as the ITU's
// reference software does, so -1 codes like 0 with the sign set. Every code of
// either law expands to the middle of its decision interval.
//
// Pure functions, no state; any thread.
#include <cstdint>

namespace dsp {

std::uint8_t LinearToALaw(std::int16_t sample);
std::uint8_t LinearToMuLaw(std::int16_t sample);
std::int16_t ALawToLinear(std::uint8_t code);
std::int16_t MuLawToLinear(std::uint8_t code);

// Vector forms under the names the codec set calls them by. A negative length
// or a missing buffer is refused (false, nothing written).
bool ippsALawToLin_8u16s(const std::uint8_t* src, std::int16_t* dst, int len);
bool ippsMuLawToLin_8u16s(const std::uint8_t* src, std::int16_t* dst, int len);
bool ippsLinToALaw_16s8u(const std::int16_t* src, std::uint8_t* dst, int len);
bool ippsLinToMuLaw_16s8u(const std::int16_t* src, std::uint8_t* dst, int len);

} // namespace dsp
