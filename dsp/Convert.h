#pragma once
// Sample-format conversions and shifts of 16-bit vectors used by the codecs.
//
// Pure functions; any thread. A negative length or a missing buffer is
// refused (false, nothing written). In-place use (src == dst) is allowed.
#include <cstdint>

namespace dsp {

enum class RoundMode
{
    Zero,    // towards zero
    Nearest, // to nearest, halves away from zero
};

// 16-bit integers to floats, unscaled.
bool ippsConvert_16s32f(const std::int16_t* src, float* dst, int len);
// Floats times 2^-scaleFactor to 16-bit integers, rounded, saturated to
// -32768..32767; NaN gives 0.
bool ippsConvert_32f16s_Sfs(const float* src, std::int16_t* dst, int len, RoundMode round, int scaleFactor);

// Arithmetic shifts of every element by 0..15 bits; the left shift keeps the
// low 16 bits, as the integer shift of the platform does.
bool ippsRShiftC_16s(const std::int16_t* src, int shift, std::int16_t* dst, int len);
bool ippsLShiftC_16s(const std::int16_t* src, int shift, std::int16_t* dst, int len);

} // namespace dsp
