/*
 * The layer's clock on Windows: timeGetTime, milliseconds since the system started.
 */
#include "net/SarPlatform.h"

#include <windows.h>
#include <mmsystem.h>

namespace SarPlatform {

uint32_t DefaultClock(void*)
{
    return timeGetTime();
}

} // namespace SarPlatform
