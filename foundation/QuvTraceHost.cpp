#include "foundation/QuvTrace.h"

// The host build has no trace objects.
bool QuvTraceOn(CQuvBase*)
{
    return false;
}

void QuvTraceText(CQuvBase*, const char*) {}
