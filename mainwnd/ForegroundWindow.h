#pragma once
// Bringing a window before the user even while another program holds the
// foreground: Windows lets only the foreground's own input queue hand it on,
// so the caller joins that queue for the moment of the change. GUI thread.
#include <windows.h>

// Restores the window and makes it the foreground window above all others,
// without leaving it top-most; a running screen saver is closed first.
void ForceForegroundWindow(HWND window);
