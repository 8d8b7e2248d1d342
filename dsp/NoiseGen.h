#pragma once
// Uniform white noise in -0.04..0.04 (the comfort noise's raw material).
// The product seeds it with the current time in seconds; tests give a seed.
#include <cstdint>

class CNoiseGen
{
public:
    static constexpr float kLow = -0.04f;
    static constexpr float kHigh = 0.04f;

    bool Init(); // seeded with the current time in seconds
    bool Init(uint32_t seed);
    void Release() { m_init = false; }
    bool IsInit() const { return m_init; }

    void Generate(float* buffer, int count);

private:
    bool m_init = false;
    uint64_t m_state = 0;
};
