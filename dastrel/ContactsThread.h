#pragma once
// The library's one worker thread: finds Outlook's MAPI library, logs on to
// the default profile, opens the default store and its contacts folder,
// watches the store, and reports every contact and every later change
// through the program's call-back until it is told to stop.
#include <windows.h>

#include <mapidefs.h>

// The thread routine started by _Start. Its argument is the library's own
// module, referenced for the worker: it lets go of it as the thread ends
// (FreeLibraryAndExitThread), so that the library stays loaded while the
// worker runs and its last reference can be the worker's own.
DWORD WINAPI ContactsThreadProc(void* module);

// The store's notification call-back, on MAPI's notification thread. It only
// notes which folder changed and wakes the worker; the worker itself decides
// whether that folder is the contacts folder, so the session is never used
// on MAPI's thread.
ULONG WINAPI OnContactsFolderModified(void* context, ULONG count, LPNOTIFICATION notifications);
