#pragma once
// What the reliable message layer needs of the platform: its millisecond clock
// and its trace output. The layer itself stays portable; Windows supplies
// timeGetTime and CQuvBase, other hosts a steady clock and no trace.
#include <cstdint>

class CQuvBase;

namespace SarPlatform {

// Milliseconds that wrap at 2^32.
uint32_t DefaultClock(void* context);

// Whether a line for this trace object would be written at all.
bool TraceOn(CQuvBase* trace);
void TraceText(CQuvBase* trace, const char* text);

} // namespace SarPlatform
