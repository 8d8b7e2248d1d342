#pragma once
// The window timers of the pop-ups, fades and boxes of the common controls go
// through here, so that a test can put a clock of its own in the system's
// place and step the timers itself (the window still gets WM_TIMER with the
// same id). Without an installed source the system's SetTimer and KillTimer
// are used. Install before the windows that use it are made, and remove it
// after they are gone.

#include <windows.h>

class IUiTimerSource
{
public:
    virtual ~IUiTimerSource() = default;
    virtual void Set(HWND window, UINT_PTR id, UINT periodMs) = 0;
    virtual void Kill(HWND window, UINT_PTR id) = 0;
};

void SetUiTimerSource(IUiTimerSource* source);

void UiSetTimer(HWND window, UINT_PTR id, UINT periodMs);
void UiKillTimer(HWND window, UINT_PTR id);
