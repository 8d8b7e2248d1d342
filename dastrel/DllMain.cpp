/*
 * Ties the application object's set-up and teardown to process attach and detach; InitInstance's
 * result decides whether loading succeeds.
 */
#include "dastrel/DastrelApp.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        return DastrelApp().InitInstance();
    case DLL_PROCESS_DETACH:
        DastrelApp().ExitInstance();
        return TRUE;
    default:
        return TRUE;
    }
}
