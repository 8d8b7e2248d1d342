// The engine's lines go to its own log object.
#include "voice/EngineLog.h"

#include "foundation/QuvBase.h"

// Routes an engine line by severity; only trace lines keep their number, and the "%s" format stops
// percent signs in the text from acting as formats.
void EngineLogWrite(CQuvBase& log, int severity, int number, const char* text)
{
    if (severity == kEngineTrace)
        log.TraceNr(number, "%s", text);
    else if (severity == kEngineLogPlain)
        log.Log("%s", text);
    else
        log.LogSeverity(severity, "%s", text);
}

void EngineLogDefaultSink(CQuvBase* log, int severity, int number, const char* text)
{
    // Without a log the line is dropped.
    if (log)
        EngineLogWrite(*log, severity, number, text);
}

void EngineLogMilliseconds()
{
    SetQuvLogMilliseconds(true);
    SetQuvTraceMilliseconds(true);
}
