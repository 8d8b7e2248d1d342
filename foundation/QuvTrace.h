#pragma once
// Trace lines through a trace object that may be absent, for code that must
// also build where no trace objects exist (the portable core in the host
// build, where CQuvBase is missing and every line goes nowhere). The line is
// formatted only when it would be written.
#include "framework/String.h"

class CQuvBase;

// Whether a line for this trace object would be written at all (false for null).
bool QuvTraceOn(CQuvBase* trace);
void QuvTraceText(CQuvBase* trace, const char* text);

template <typename... Args> void QuvTraceFormat(CQuvBase* trace, const char* format, const Args&... args)
{
    if (!QuvTraceOn(trace))
        return;
    CString text;
    text.Format(format, args...);
    QuvTraceText(trace, text);
}
