#pragma once
// Rings an incoming call through the computer's built-in speaker on a worker
// thread of its own: bursts of eight 100 ms tones, then a second of silence.
// Start and Stop are called on the main window's thread; the worker only
// beeps and tests the stop event. Windows only.
#include "framework/Handles.h"

#include <windows.h>

class CPcSpeakerRinger
{
public:
    // Plays one tone and returns when it has ended, as kernel32's Beep does.
    using BeepFunction = BOOL(WINAPI*)(DWORD frequencyHz, DWORD durationMs);

    explicit CPcSpeakerRinger(BeepFunction beep = ::Beep);
    CPcSpeakerRinger(const CPcSpeakerRinger&) = delete;
    CPcSpeakerRinger& operator=(const CPcSpeakerRinger&) = delete;
    ~CPcSpeakerRinger();

    // A running worker is stopped first, so at most one rings.
    void Start();
    // Returns after the tone being played; at once during the pause.
    void Stop();
    bool IsRinging() const { return static_cast<bool>(Thread); }

    CUniqueHandle Thread;
    CUniqueHandle StopEvent; // auto-reset

private:
    static unsigned __stdcall Run(void* self);
    void Ring();

    BeepFunction m_beep;
};
