#pragma once
// The audio classes' default clock: milliseconds of the monotonic clock, for
// the clock seam their tests replace.
#include <chrono>
#include <cstdint>

inline uint64_t SteadyMs(void*)
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
