/*
 * Answers version questions from what GetVersionExA reports, reads the process token's elevation
 * type behind the same version test, and injects a key tap.
 */
#include "foundation/WindowsVersion.h"

#include <windows.h>

#include "framework/Handles.h"

namespace {

bool ReadVersion(OSVERSIONINFOA& info)
{
    info = {};
    // Set after the clearing, which would wipe it: GetVersionExA fails unless this size names a
    // structure it knows.
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    return GetVersionExA(&info) != FALSE;
}

} // namespace

bool IsVistaOrLater()
{
    OSVERSIONINFOA info;
    return ReadVersion(info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion > 5;
}

bool IsWindows7()
{
    OSVERSIONINFOA info;
    return ReadVersion(info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 6 &&
           info.dwMinorVersion == 1;
}

bool GetProcessElevationType(uint32_t& elevationType)
{
    // Earlier systems do not know the TokenElevationType query.
    if (!IsVistaOrLater())
        return false;
    CUniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()))
        return false;
    TOKEN_ELEVATION_TYPE type{};
    DWORD returned = 0;
    const bool ok = GetTokenInformation(token.Get(), TokenElevationType, &type, sizeof(type), &returned) &&
                    returned == sizeof(DWORD);
    // The caller's variable is written only after a complete answer, so every failure leaves it as
    // it was.
    if (ok)
        elevationType = uint32_t(type);
    return ok;
}

void PressAndReleaseKey(uint16_t virtualKey)
{
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = virtualKey;
    inputs[1].type = INPUT_KEYBOARD;
    inputs[1].ki.wVk = virtualKey;
    // Without this flag the second event would be another press and the key would stay down.
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}
