/*
 * Measures signal power at a few chosen frequencies with one second-order recursion per frequency,
 * reading each sample once and needing no complex arithmetic.
 */
#include "dsp/Goertzel.h"

#include <cmath>
#include <numbers>

void GoertzelPower2(const float* x, int n, float f1, float f2, float& power1, float& power2)
{
    const float c1 = 2.0f * float(std::cos(2.0 * std::numbers::pi * f1));
    const float c2 = 2.0f * float(std::cos(2.0 * std::numbers::pi * f2));
    float a1 = 0.0f, b1 = 0.0f; // s[t-1], s[t-2] at f1
    float a2 = 0.0f, b2 = 0.0f;
    for (int t = 0; t < n; ++t) {
        const float s1 = x[t] + c1 * a1 - b1;
        const float s2 = x[t] + c2 * a2 - b2;
        b1 = a1;
        a1 = s1;
        b2 = a2;
        a2 = s2;
    }
    // The last two states suffice for the squared magnitude. With f1 = 0.25, c1 is about 0, and x
    // = 1, 0, -1, 0 gives the states 1, 0, -2, 0, so a1 = 0, b1 = -2 and the power is 4.
    power1 = a1 * a1 + b1 * b1 - c1 * a1 * b1;
    power2 = a2 * a2 + b2 * b2 - c2 * a2 * b2;
}

void GoertzelPower8(const float* x, int n, const float* f, float* power)
{
    float c[8], a[8] = {}, b[8] = {};
    for (int k = 0; k < 8; ++k) {
        c[k] = 2.0f * float(std::cos(2.0 * std::numbers::pi * f[k]));
    }
    for (int t = 0; t < n; ++t) {
        const float v = x[t];
        for (int k = 0; k < 8; ++k) {
            const float s = v + c[k] * a[k] - b[k];
            b[k] = a[k];
            a[k] = s;
        }
    }
    for (int k = 0; k < 8; ++k) {
        power[k] = a[k] * a[k] + b[k] * b[k] - c[k] * a[k] * b[k];
    }
}
