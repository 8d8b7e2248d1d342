// Hosts without the log channels: lines are dropped unless a sink is set.
#include "audio/AudioLog.h"

void AudioLogDefaultSink(CQuvBase*, int, const char*) {}
