#pragma once
// Steps both frequency-domain echo filters (CStatFdaf, CPartitionedFdaf) take
// alike on their impulse response, their misalignment and their path watch.
#include <cstddef>
#include <mutex>

#include "audio/EchoPathWatch.h"
#include "dsp/DspArray.h"

// Moves the `length` values of h later by `taps` (earlier when negative),
// zeros coming in; |taps| < length.
void ShiftResponse(float* h, int length, int taps);

// min(capacity, its size) values of the published response, read under irLock.
int CopyPublished(std::mutex& irLock, const CDspArray<float>& published, float* buffer, int capacity);

// The old weights may be wholly wrong: each bin's misalignment becomes at
// least `initial`, plus the power of its weight.
void RaiseMisalignment(float* delta, const float* w2, std::size_t bins, float initial);

// The filter's answer to the watch's action: relearn resets the filter (which
// keeps the count of path changes, one more), restart restarts its tracking.
template <class Reset, class Restart>
void FollowPathWatch(CEchoPathWatch::EAction action, unsigned& pathChanges, Reset reset, Restart restart)
{
    switch (action) {
    case CEchoPathWatch::EAction::Relearn: {
        // Cancelling with these weights adds echo: none cancel better, and the
        // filter learns the new path as on the first call.
        const unsigned changes = pathChanges;
        reset();
        pathChanges = changes + 1;
        break;
    }
    case CEchoPathWatch::EAction::Restart:
        restart();
        break;
    case CEchoPathWatch::EAction::None:
        break;
    }
}
