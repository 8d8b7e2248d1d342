/*
 * Formats log and trace lines and hands them to one process-wide sink; EngineLog and EngineTrace
 * both go through EngineLogV, which falls back to the default sink when none is set.
 */
#include "voice/EngineLog.h"

#include <cstdarg>
#include <cstdio>

// The platform's default sink (EngineLogWin.cpp / EngineLogHost.cpp).
void EngineLogDefaultSink(CQuvBase* log, int severity, int number, const char* text);

namespace {

EngineLogSink g_sink = nullptr;

} // namespace

void EngineLogV(CQuvBase* log, int severity, int number, const char* format, va_list args)
{
    // Longer lines are cut to 511 characters plus the terminator. The buffer ends with the call,
    // so a sink must copy any text it keeps.
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    (g_sink ? g_sink : EngineLogDefaultSink)(log, severity, number, text);
}

void SetEngineLogSink(EngineLogSink sink)
{
    g_sink = sink;
}

void EngineLog(CQuvBase* log, int severity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EngineLogV(log, severity, 0, format, args);
    va_end(args);
}

void EngineTrace(CQuvBase* log, int number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EngineLogV(log, kEngineTrace, number, format, args);
    va_end(args);
}
