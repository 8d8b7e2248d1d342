#include "dsp/NoiseGen.h"

#include <ctime>

bool CNoiseGen::Init()
{
    return Init(static_cast<uint32_t>(std::time(nullptr)));
}

bool CNoiseGen::Init(uint32_t seed)
{
    m_state = 0x9E3779B97F4A7C15ull ^ seed;
    m_init = true;
    return true;
}

void CNoiseGen::Generate(float* buffer, int count)
{
    if (!m_init) {
        return;
    }
    // 64-bit linear congruential generator (Knuth's MMIX constants); the top
    // 24 bits make the float, so the low bits' short periods never show.
    uint64_t x = m_state;
    constexpr float kScale = (kHigh - kLow) / 16777216.0f;
    for (int i = 0; i < count; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        buffer[i] = kLow + float(uint32_t(x >> 40)) * kScale;
    }
    m_state = x;
}
