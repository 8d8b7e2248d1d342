#pragma once
// Windows version and elevation tests, and a synthetic key tap.
#include <cstdint>

// NT platform, major version above 5: core audio and user-account control exist.
bool IsVistaOrLater();
// NT 6.1: Windows 7 or Windows Server 2008 R2.
bool IsWindows7();
// The process token's elevation type (1 default, 2 full, 3 limited); false
// before Vista, and then the argument is not touched.
bool GetProcessElevationType(uint32_t& elevationType);
// Key down, then key up, of one virtual-key code in one SendInput call.
void PressAndReleaseKey(uint16_t virtualKey);
