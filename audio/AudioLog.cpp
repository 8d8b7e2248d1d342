/*
 * Sends the audio side's log lines through the engine's log helper with trace number 0, and fits
 * the audio sink, which takes no trace number, to the engine's.
 */
#include "audio/AudioLog.h"

#include <cstdarg>

namespace {

AudioLogSink g_sink = nullptr;

// Audio lines carry no trace number.
void ToAudioSink(CQuvBase* log, int severity, int, const char* text)
{
    if (g_sink) {
        g_sink(log, severity, text);
    }
}

} // namespace

void SetAudioLogSink(AudioLogSink sink)
{
    g_sink = sink;
    // Null is passed on as null, since the adapter without a sink would drop every line.
    SetEngineLogSink(sink ? &ToAudioSink : nullptr);
}

void AudioLog(CQuvBase* log, int severity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EngineLogV(log, severity, 0, format, args);
    va_end(args);
}

void AudioLogPlain(CQuvBase* log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EngineLogV(log, kAudioLogPlain, 0, format, args);
    va_end(args);
}
