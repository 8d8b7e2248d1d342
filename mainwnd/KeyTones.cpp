/*
 * Computes the tones of all twelve keys together at the first valid request and keeps them in a
 * static table. Callers get a pointer into it, valid until the program ends and not theirs to
 * free.
 */
#include "mainwnd/KeyTones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace key_tones {

namespace {

constexpr char kKeys[] = "0123456789*#";

// Row and column of each key of the pad, in the order of kKeys.
constexpr int kRow[12] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941};
constexpr int kColumn[12] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1477};

using Table = std::array<std::array<int16_t, kSamples>, 12>;

Table MakeTable()
{
    Table table{};
    const double pi = std::acos(-1.0);
    for (size_t k = 0; k < 12; ++k)
        for (size_t t = 0; t < kSamples; ++t) {
            // The smallest of the three wins: t = 50 gives 0.5, t = 400 gives 1, t = 799 gives
            // 0.01.
            const double ramp = std::min({1.0, double(t) / 100.0, double(kSamples - t) / 100.0});
            const double wave = std::sin(2 * pi * kRow[k] * double(t) / kRate) +
                                std::sin(2 * pi * kColumn[k] * double(t) / kRate);
            table[k][t] = int16_t(std::lround(8192.0 * ramp * wave));
        }
    return table;
}

} // namespace

const int16_t* Samples(char key)
{
    // strchr would also find the terminating zero, giving row 12 of 12.
    const char* at = key ? std::strchr(kKeys, key) : nullptr;
    if (!at)
        return nullptr;
    static const Table table = MakeTable();
    return table[size_t(at - kKeys)].data();
}

} // namespace key_tones
