/*
 * Shifts an impulse response in place, copies the published one out under its lock, and raises
 * misalignment.
 */
#include "audio/FdafSteps.h"

#include <cstring>

void ShiftResponse(float* h, int length, int taps)
{
    if (taps >= 1) {
        // The ranges may overlap, hence memmove: with length 8 and taps 3, five values move before
        // the first three are cleared.
        std::memmove(h + taps, h, sizeof(float) * (length - taps));
        std::memset(h, 0, sizeof(float) * taps);
    } else if (taps < 0) {
        const int s = -taps;
        std::memmove(h, h + s, sizeof(float) * (length - s));
        std::memset(h + (length - s), 0, sizeof(float) * s);
    }
}

int CopyPublished(std::mutex& irLock, const CDspArray<float>& published, float* buffer, int capacity)
{
    std::scoped_lock lock(irLock);
    const int length = int(published.size());
    const int count = capacity < length ? (capacity > 0 ? capacity : 0) : length;
    if (count > 0) {
        std::memcpy(buffer, published.data(), sizeof(float) * count);
    }
    return count;
}

void RaiseMisalignment(float* delta, const float* w2, std::size_t bins, float initial)
{
    for (std::size_t i = 0; i < bins; ++i) {
        // With initial 1 and w2 0.5, a delta of 0.2 becomes 1.5 and one of 3 becomes 3.5.
        delta[i] = (delta[i] > initial ? delta[i] : initial) + w2[i];
    }
}
