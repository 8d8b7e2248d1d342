/*
 * Waits on a fixed set of handles in one system call and remembers which objects the wait took.
 * The constructor fills three vectors that share one index, Lock sets flags in m_locked, and
 * Unlock releases just the flagged objects. A timeout, a failure or a message wake sets no flag
 * and so adds nothing to release.
 */
#include "framework/MultiLock.h"

CMultiLock::CMultiLock(CSyncObject* ppObjects[], DWORD dwCount, BOOL bInitialLock)
{
    if (dwCount > MAXIMUM_WAIT_OBJECTS)
        dwCount = 0; // refused: Lock then fails
    m_objects.assign(ppObjects, ppObjects + dwCount);
    // A null entry keeps its slot with a null handle, so the indexes stay aligned and Lock refuses
    // the whole set.
    for (CSyncObject* object : m_objects)
        m_handles.push_back(object ? object->m_hObject : nullptr);
    m_locked.assign(dwCount, false);
    if (bInitialLock)
        Lock();
}

DWORD CMultiLock::Lock(DWORD dwTimeOut, BOOL bWaitForAll, DWORD dwWakeMask)
{
    const DWORD count = static_cast<DWORD>(m_handles.size());
    if (count == 0)
        return WAIT_FAILED;
    for (HANDLE h : m_handles)
        if (!h)
            return WAIT_FAILED;
    const DWORD result =
        dwWakeMask ? ::MsgWaitForMultipleObjects(count, m_handles.data(), bWaitForAll, dwTimeOut, dwWakeMask)
                   : ::WaitForMultipleObjects(count, m_handles.data(), bWaitForAll, dwTimeOut);
    if (result < WAIT_OBJECT_0 + count) {
        if (bWaitForAll)
            m_locked.assign(count, true);
        else
            m_locked[result - WAIT_OBJECT_0] = true;
    } else if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count) {
        // an abandoned mutex is owned all the same
        if (bWaitForAll)
            m_locked.assign(count, true);
        else
            m_locked[result - WAIT_ABANDONED_0] = true;
    }
    return result;
}

BOOL CMultiLock::Unlock()
{
    BOOL ok = TRUE;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (m_locked[i]) {
            // The call stands left of && so that an earlier failure cannot skip it.
            ok = m_objects[i]->Unlock() && ok;
            m_locked[i] = false;
        }
    }
    return ok;
}
