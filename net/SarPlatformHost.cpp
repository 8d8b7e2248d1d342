#include "net/SarPlatform.h"

#include <chrono>

namespace SarPlatform {

uint32_t DefaultClock(void*)
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The trace objects live in the Windows build only.
bool TraceOn(CQuvBase*)
{
    return false;
}

void TraceText(CQuvBase*, const char*) {}

} // namespace SarPlatform
