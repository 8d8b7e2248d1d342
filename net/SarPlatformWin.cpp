#include "net/SarPlatform.h"

#include "foundation/QuvBase.h"

#include <windows.h>
#include <mmsystem.h>

namespace SarPlatform {

uint32_t DefaultClock(void*)
{
    return timeGetTime();
}

bool TraceOn(CQuvBase* trace)
{
    return trace != nullptr && trace->IsTraceEnabled();
}

void TraceText(CQuvBase* trace, const char* text)
{
    if (TraceOn(trace))
        trace->Trace("%s", text);
}

} // namespace SarPlatform
