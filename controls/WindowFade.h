#pragma once
// Hidden pop-ups dissolve instead of vanishing: their hide asks for a fade of
// the window's last picture (duration, starting alpha) just before hiding it.
// The window fader installs itself here; without one, and on systems without
// layered windows, hiding is immediate. Tests install a recorder.

#include <windows.h>

using WindowFadeFunction = void (*)(HWND window, UINT durationMs, BYTE startAlpha);
void SetWindowFadeFunction(WindowFadeFunction fade);
void FadeOutWindow(HWND window, UINT durationMs, BYTE startAlpha);
