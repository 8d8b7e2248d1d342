/*
 * Converts and shifts sample vectors one element at a time, after a check of the arguments that
 * comes before any write. A length of 0 passes and does nothing.
 */
#include "dsp/Convert.h"

#include <cmath>

#include "dsp/SampleConvert.h"

namespace dsp {

bool ippsConvert_16s32f(const std::int16_t* src, float* dst, int len)
{
    if (!src || !dst || len < 0)
        return false;
    for (int i = 0; i < len; ++i)
        dst[i] = static_cast<float>(src[i]);
    return true;
}

bool ippsConvert_32f16s_Sfs(const float* src, std::int16_t* dst, int len, RoundMode round, int scaleFactor)
{
    if (!src || !dst || len < 0)
        return false;
    // A scaleFactor of 3 gives 0.125, so 20.0 becomes 2.5 and rounds to 3, or to 2 towards zero; a
    // negative factor scales up.
    const float scale = std::ldexp(1.0f, -scaleFactor);
    if (round == RoundMode::Nearest) {
        for (int i = 0; i < len; ++i) {
            const float v = src[i] * scale;
            // halves away from zero, the sum kept in float; the clamp keeps the cast defined
            dst[i] = TruncToInt16(v + (v < 0.0f ? -0.5f : 0.5f));
        }
    } else {
        for (int i = 0; i < len; ++i)
            dst[i] = TruncToInt16(src[i] * scale);
    }
    return true;
}

bool ippsRShiftC_16s(const std::int16_t* src, int shift, std::int16_t* dst, int len)
{
    if (!src || !dst || len < 0 || shift < 0 || shift > 15)
        return false;
    for (int i = 0; i < len; ++i)
        dst[i] = static_cast<std::int16_t>(src[i] >> shift);
    return true;
}

bool ippsLShiftC_16s(const std::int16_t* src, int shift, std::int16_t* dst, int len)
{
    if (!src || !dst || len < 0 || shift < 0 || shift > 15)
        return false;
    // The unsigned step avoids shifting a negative number. Even 65535 << 15 fits in an int, and
    // the cast then drops the high bits: 0x4001 << 2 gives 4.
    for (int i = 0; i < len; ++i)
        dst[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(src[i]) << shift);
    return true;
}

} // namespace dsp
