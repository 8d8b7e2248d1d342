/*
 * Starts a second instance through the shell with the switches worth keeping; ending the current
 * process is left to the caller.
 */
#include "app/CommandLine.h"

#include <shellapi.h>

#include "app/SystemHelpers.h"

bool RestartClient(bool showWindow, bool runElevated, const char* extraSwitch, HINSTANCE* instanceResult,
                   bool doNotLogon)
{
    const CString path = GetExecutablePath(true);
    const CString parameters = BuildRestartParameters(GetProgramCommandLine(), showWindow, extraSwitch,
                                                      GetCurrentProcessId(), doNotLogon);
    // The "runas" verb asks Windows for elevation; null means the default verb.
    HINSTANCE result =
        ShellExecuteA(nullptr, runElevated ? "runas" : nullptr, path, parameters, nullptr, SW_SHOWNORMAL);
    if (instanceResult)
        *instanceResult = result;
    // ShellExecute reports success as a value above 32, not as a real handle.
    return reinterpret_cast<INT_PTR>(result) > 32;
}
