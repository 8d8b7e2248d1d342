/*
 * Checks an expiry's id under the lock, then runs OnExpiry.
 */
#include "dsp/MMTimer.h"

CMMTimer::~CMMTimer()
{
#ifdef _WIN32
    Stop();
#endif
}

void CMMTimer::Dispatch(uint32_t id)
{
    {
        std::scoped_lock lock(m_lock);
        if (id == 0 || id != m_id) {
            return;
        }
        m_id = 0;
    }
    // The lock is released here, so OnExpiry may call SetCurrentId.
    OnExpiry();
}

void CMMTimer::SetCurrentId(uint32_t id)
{
    std::scoped_lock lock(m_lock);
    m_id = id;
}

uint32_t CMMTimer::CurrentId()
{
    std::scoped_lock lock(m_lock);
    return m_id;
}
