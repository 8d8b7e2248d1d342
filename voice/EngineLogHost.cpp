// Hosts without the log channels: lines are dropped unless a sink is set.
#include "voice/EngineLog.h"

void EngineLogDefaultSink(CQuvBase*, int, int, const char*) {}

void EngineLogMilliseconds() {}
