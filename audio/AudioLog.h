#pragma once
// Log output of the portable audio classes. They log through the voice
// engine's transport (a CQuvBase) as the product does, by the engine's own log
// helper; these are its names on the audio side. Tests install a sink of
// their own to see the lines.
#include "voice/EngineLog.h"

constexpr int kAudioLogPlain = kEngineLogPlain; // CQuvBase::Log: a line without severity

using AudioLogSink = void (*)(CQuvBase* log, int severity, const char* text);

// Null restores the default sink. The engine's sink is the same one: setting
// either replaces the other. Not thread-safe against running audio.
void SetAudioLogSink(AudioLogSink sink);

// CQuvBase::LogSeverity on the object (severity 0..4).
void AudioLog(CQuvBase* log, int severity, const char* format, ...);
// CQuvBase::Log on the object.
void AudioLogPlain(CQuvBase* log, const char* format, ...);
