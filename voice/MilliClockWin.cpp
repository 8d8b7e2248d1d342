// The multimedia timer's counter and period.
#include "voice/MilliClock.h"

#include <windows.h>
#include <mmsystem.h>

namespace {

class CTimeGetTime final : public IMsCounter
{
public:
    uint32_t ReadMs() override { return timeGetTime(); }
};

} // namespace

IMsCounter& PlatformMsCounter()
{
    static CTimeGetTime counter;
    return counter;
}

// The period is handed out because timeEndPeriod must be given the same value as timeBeginPeriod.
// False means that nothing was raised, so the caller must not restore it.
bool RaiseTimerPeriod(uint32_t& period)
{
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return false;
    period = caps.wPeriodMin;
    return timeBeginPeriod(period) == TIMERR_NOERROR;
}

void RestoreTimerPeriod(uint32_t period)
{
    timeEndPeriod(period);
}
