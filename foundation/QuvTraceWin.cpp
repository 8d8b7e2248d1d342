/*
 * Hands text to a non-null object with tracing on through "%s", keeping percent signs literal.
 */
#include "foundation/QuvTrace.h"

#include "foundation/QuvBase.h"

bool QuvTraceOn(CQuvBase* trace)
{
    return trace != nullptr && trace->IsTraceEnabled();
}

void QuvTraceText(CQuvBase* trace, const char* text)
{
    if (QuvTraceOn(trace))
        trace->Trace("%s", text);
}
