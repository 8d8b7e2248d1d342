// Windows half of CMMTimer: the multimedia timer itself.
#include "dsp/MMTimer.h"

#include <windows.h>
#include <mmsystem.h>

namespace {

void CALLBACK TimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    reinterpret_cast<CMMTimer*>(user)->Dispatch(id);
}

} // namespace

bool CMMTimer::Start(uint32_t delayMs)
{
    Stop();
    // The id is stored under the lock before an early expiry can look for it.
    std::scoped_lock lock(m_lock);
    const MMRESULT id = timeSetEvent(delayMs, 1, TimerProc, reinterpret_cast<DWORD_PTR>(this),
                                     TIME_ONESHOT | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    m_id = id;
    return id != 0;
}

void CMMTimer::Stop()
{
    uint32_t id;
    {
        std::scoped_lock lock(m_lock);
        id = m_id;
        m_id = 0;
    }
    if (id) {
        timeKillEvent(id);
    }
}
