#pragma once
// The program's own icon on a window of its own: the caption and the task
// switcher show the program's icon instead of the system's default one.
#include <windows.h>

// The running program's icon resource, as its small and its big icon; the
// window keeps what it had when the program has none (a test program).
void SetProgramIcons(HWND window);
