/*
 * Implements the lock classes over one handle per object, which the base class closes at
 * destruction. The mutex and event constructors fill that handle, so the base Lock waits for both
 * of them. The critical section has no handle and polls for its timed lock instead.
 */
#include "framework/Sync.h"

CSyncObject::~CSyncObject()
{
    if (m_hObject)
        CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD timeout)
{
    if (!m_hObject)
        return FALSE;
    DWORD r = WaitForSingleObject(m_hObject, timeout);
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

BOOL CSyncObject::Unlock(LONG, LPLONG)
{
    return TRUE;
}

BOOL CCriticalSection::Lock(DWORD timeout)
{
    if (timeout == INFINITE)
        return Lock();
    const DWORD start = GetTickCount();
    for (;;) {
        if (TryEnterCriticalSection(&m_sect))
            return TRUE;
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms.
        if (GetTickCount() - start >= timeout)
            return FALSE;
        Sleep(1);
    }
}

CMutex::CMutex(BOOL initiallyOwn, LPCSTR name, LPSECURITY_ATTRIBUTES attributes)
{
    m_hObject = CreateMutexA(attributes, initiallyOwn, name);
}

BOOL CMutex::Unlock()
{
    return m_hObject && ReleaseMutex(m_hObject);
}

CEvent::CEvent(BOOL initiallySet, BOOL manualReset, LPCSTR name, LPSECURITY_ATTRIBUTES attributes)
{
    m_hObject = CreateEventA(attributes, manualReset, initiallySet, name);
}

BOOL CEvent::SetEvent()
{
    return m_hObject && ::SetEvent(m_hObject);
}

BOOL CEvent::ResetEvent()
{
    return m_hObject && ::ResetEvent(m_hObject);
}

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : m_object(object)
{
    if (initialLock)
        Lock();
}

BOOL CSingleLock::Lock(DWORD timeout)
{
    if (m_acquired)
        return TRUE;
    m_acquired = m_object && m_object->Lock(timeout);
    return m_acquired;
}

BOOL CSingleLock::Unlock()
{
    // The flag stays set when the object refuses the release, so a later call tries again.
    if (m_acquired && m_object)
        m_acquired = !m_object->Unlock();
    return !m_acquired;
}
