/*
 * Reports success without touching the priority or the error name.
 */
#include "voice/ThreadPriority.h"

bool RaiseThreadPriorityHighest(const char**)
{
    return true;
}
