#pragma once
// CMultiLock: waits for several synchronisation objects (events, mutexes)
// at once, for all of them or for the first one, and releases what it took
// at the end of its scope. Critical sections cannot be waited for here.

#include "framework/Sync.h"

#include <windows.h>

#include <vector>

class CMultiLock
{
public:
    // At most MAXIMUM_WAIT_OBJECTS objects.
    CMultiLock(CSyncObject* ppObjects[], DWORD dwCount, BOOL bInitialLock = FALSE);
    CMultiLock(const CMultiLock&) = delete;
    CMultiLock& operator=(const CMultiLock&) = delete;
    ~CMultiLock() { Unlock(); }

    // WAIT_OBJECT_0 + i (with bWaitForAll FALSE: the first object ready),
    // WAIT_ABANDONED_0 + i, WAIT_OBJECT_0 + count when a message of dwWakeMask
    // arrived, WAIT_TIMEOUT, or WAIT_FAILED.
    DWORD Lock(DWORD dwTimeOut = INFINITE, BOOL bWaitForAll = TRUE, DWORD dwWakeMask = 0);
    // Releases every object this lock holds.
    BOOL Unlock();
    BOOL IsLocked(DWORD dwItem) const { return dwItem < m_locked.size() && m_locked[dwItem]; }

private:
    std::vector<CSyncObject*> m_objects;
    std::vector<HANDLE> m_handles;
    std::vector<bool> m_locked;
};
