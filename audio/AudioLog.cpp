#include "audio/AudioLog.h"

#include <cstdarg>
#include <cstdio>

// The platform's default sink (AudioLogWin.cpp / AudioLogHost.cpp).
void AudioLogDefaultSink(CQuvBase* log, int severity, const char* text);

namespace {

AudioLogSink g_sink = nullptr;

void Emit(CQuvBase* log, int severity, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    (g_sink ? g_sink : AudioLogDefaultSink)(log, severity, text);
}

} // namespace

void SetAudioLogSink(AudioLogSink sink)
{
    g_sink = sink;
}

void AudioLog(CQuvBase* log, int severity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit(log, severity, format, args);
    va_end(args);
}

void AudioLogPlain(CQuvBase* log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit(log, kAudioLogPlain, format, args);
    va_end(args);
}
