#pragma once
// Log and trace lines of the voice engine's portable classes. They go to the
// engine's log object (a CQuvBase) as the product writes them; the default
// sink on Windows hands them to that object, elsewhere it drops them. Tests
// install a sink of their own to see the lines.
#include <cstdarg>

class CQuvBase;

enum : int
{
    kEngineLogPlain = -2, // CQuvBase::Log: a line without severity
    kEngineTrace = -3,    // CQuvBase::TraceNr with the number
};

// (log object, severity 0..4 or one of the kinds above, trace number, text).
using EngineLogSink = void (*)(CQuvBase* log, int severity, int number, const char* text);

// Null restores the default sink. Not thread-safe against a running engine.
void SetEngineLogSink(EngineLogSink sink);

// What the default sink does with a line on Windows: writes it to the object
// (a trace line with its number, a log line with its severity or without).
void EngineLogWrite(CQuvBase& log, int severity, int number, const char* text);

// Every log and trace line of the program from now on carries milliseconds in
// its time stamp (the log objects share their channels). The sink's side:
// nothing where there are no channels.
void EngineLogMilliseconds();

// CQuvBase::LogSeverity on the object.
void EngineLog(CQuvBase* log, int severity, const char* format, ...);
// CQuvBase::TraceNr on the object.
void EngineTrace(CQuvBase* log, int number, const char* format, ...);
// Either of the above on an argument list, for layers that log under names of
// their own.
void EngineLogV(CQuvBase* log, int severity, int number, const char* format, va_list args);
