/*
 * Milliseconds of the steady clock, cut to 32 bits, which changes to the system time do not
 * disturb.
 */
#include "net/SarPlatform.h"

#include <chrono>

namespace SarPlatform {

uint32_t DefaultClock(void*)
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace SarPlatform
