// Hosts: the monotonic clock in milliseconds, truncated to 32 bits as the
// multimedia counter is; no timer period to raise.
#include "voice/MilliClock.h"

#include <chrono>

namespace {

class CSteadyMs final : public IMsCounter
{
public:
    uint32_t ReadMs() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
};

} // namespace

IMsCounter& PlatformMsCounter()
{
    static CSteadyMs counter;
    return counter;
}

bool RaiseTimerPeriod(uint32_t&)
{
    return false;
}

void RestoreTimerPeriod(uint32_t) {}
