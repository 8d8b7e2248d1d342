#pragma once
// Log output of the portable audio classes. They log through the voice
// engine's transport (a CQuvBase) as the product does; the default sink on
// Windows writes to that object, elsewhere it drops the line. Tests install a
// sink of their own to see the lines.
class CQuvBase;

constexpr int kAudioLogPlain = -2; // CQuvBase::Log: a line without severity

using AudioLogSink = void (*)(CQuvBase* log, int severity, const char* text);

// Null restores the default sink. Not thread-safe against running audio.
void SetAudioLogSink(AudioLogSink sink);

// CQuvBase::LogSeverity on the object (severity 0..4).
void AudioLog(CQuvBase* log, int severity, const char* format, ...);
// CQuvBase::Log on the object.
void AudioLogPlain(CQuvBase* log, const char* format, ...);
