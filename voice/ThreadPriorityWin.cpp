/*
 * Sets the calling thread's priority through Win32 and writes the error name only on failure.
 */
#include "voice/ThreadPriority.h"

#include "foundation/Win32ErrorName.h"

#include <windows.h>

bool RaiseThreadPriorityHighest(const char** errorName)
{
    if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST))
        return true;
    *errorName = GetWin32ErrorName(0xFFFFFFFFu);
    return false;
}
