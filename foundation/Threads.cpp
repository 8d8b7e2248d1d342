/*
 * Starts threads through _beginthreadex and closes a thread's handle once a wait has seen it end.
 */
#include "foundation/Threads.h"

#include <process.h>
#include <windows.h>

void* QuvBeginThread(QuvThreadRoutine routine, void* argument, unsigned stackSize)
{
    unsigned id = 0;
    return reinterpret_cast<void*>(_beginthreadex(nullptr, stackSize, routine, argument, 0, &id));
}

bool QuvWaitThread(void** thread, uint32_t timeoutMs)
{
    if (!thread || !*thread)
        return false;
    if (WaitForSingleObject(*thread, timeoutMs) != WAIT_OBJECT_0)
        return false;
    // Clearing the caller's variable makes a repeated wait return false instead of using a closed
    // handle.
    CloseHandle(*thread);
    *thread = nullptr;
    return true;
}
