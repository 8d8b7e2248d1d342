#pragma once
// What the reliable message layer needs of the platform: its millisecond clock
// (timeGetTime on Windows, a steady clock elsewhere) and trace lines through
// the foundation's trace helper, which go nowhere in the host build.
#include <cstdint>
#include <new>

#include "foundation/QuvTrace.h"

namespace SarPlatform {

// Milliseconds that wrap at 2^32.
uint32_t DefaultClock(void* context);

// A line that finds no memory is dropped: tracing never fails the layer's calls.
template <typename... Args> void Trace(CQuvBase* trace, const char* format, const Args&... args)
{
    try {
        QuvTraceFormat(trace, format, args...);
    } catch (const std::bad_alloc&) {
    }
}

} // namespace SarPlatform
