#pragma once
// Conversions between 16-bit samples and float samples scaled to +-1.0. Every
// conversion to 16 bits saturates: full scale +1.0 gives 32767, never wraps.
#include <cmath>
#include <cstddef>
#include <cstdint>

inline int16_t SaturateToInt16(int32_t v)
{
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// Rounds to nearest (halves away from zero); NaN gives 0. Inline arithmetic:
// the library's lround is a call, and this runs once per sample.
inline int16_t RoundToInt16(double v)
{
    if (v >= 32766.5) {
        return 32767;
    }
    if (v <= -32768.0) {
        return -32768;
    }
    if (!(v == v)) {
        return 0;
    }
    return static_cast<int16_t>(static_cast<int32_t>(v >= 0.0 ? v + 0.5 : v - 0.5));
}

// Truncates toward zero; NaN gives 0.
inline int16_t TruncToInt16(double v)
{
    if (!(v == v)) {
        return 0;
    }
    if (v >= 32767.0) {
        return 32767;
    }
    if (v <= -32768.0) {
        return -32768;
    }
    return static_cast<int16_t>(v);
}

// x / 32768.
inline void Int16ToFloat(const int16_t* in, float* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
    }
}

// x * 32768, rounded to nearest and saturated.
inline void FloatToInt16(const float* in, int16_t* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const float v = in[i] * 32768.0f;
        out[i] = v >= 32767.0f    ? int16_t(32767)
                 : v <= -32768.0f ? int16_t(-32768)
                                  : (v == v ? static_cast<int16_t>(std::lrintf(v)) : int16_t(0));
    }
}
