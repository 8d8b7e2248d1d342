// The audio classes' log lines go to the transport's own log.
#include "audio/AudioLog.h"

#include "foundation/QuvBase.h"

void AudioLogDefaultSink(CQuvBase* log, int severity, const char* text)
{
    if (!log) {
        return;
    }
    if (severity == kAudioLogPlain) {
        log->Log("%s", text);
    } else {
        log->LogSeverity(severity, "%s", text);
    }
}
