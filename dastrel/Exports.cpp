// The four exports of the library (named in Dastrel.def). They run on the
// program's thread and take no lock: see DastrelApp.h.
#include "dastrel/ContactsThread.h"
#include "dastrel/DastrelApp.h"
#include "dastrel/FileVersion.h"

extern "C" {

bool WINAPI DastrelGetVersion(int* major, int* minor, int* build);
bool WINAPI DastrelStart(void* context, DastrelCallback callback);
BOOL WINAPI DastrelStop();
bool WINAPI DastrelIsRunning(unsigned milliseconds);

bool WINAPI DastrelGetVersion(int* major, int* minor, int* build)
{
    HMODULE self = GetModuleHandleA("dastrel.dll");
    if (!self)
        return false;
    int a = 0, b = 0, c = 0;
    if (!CFileVersion(self).GetProductVersion(&a, &b, &c))
        return false;
    if (major)
        *major = a;
    if (minor)
        *minor = b;
    if (build)
        *build = c;
    return true;
}

bool WINAPI DastrelIsRunning(unsigned milliseconds)
{
    CDastrelApp& app = DastrelApp();
    if (!app.m_thread)
        return false;
    const DWORD result = WaitForSingleObject(app.m_thread.Get(), milliseconds);
    if (result == WAIT_OBJECT_0) {
        app.m_thread.Reset();
        return false;
    }
    // A time-out, or a wait that failed: the worker may still run, so its
    // handle is kept and no second worker can start on the same state.
    return true;
}

bool WINAPI DastrelStart(void* context, DastrelCallback callback)
{
    if (DastrelIsRunning(0))
        return false;
    CDastrelApp& app = DastrelApp();
    app.m_callback = callback;
    app.m_context = context;
    // Signals left from an earlier run (a stop asked while it ended on an
    // error) would end or wake the new worker at once.
    if (app.m_stopEvent)
        ResetEvent(app.m_stopEvent);
    if (app.m_refreshEvent)
        ResetEvent(app.m_refreshEvent);
    app.TakeNotifiedFolders();
    // The worker holds the library loaded for as long as it runs: a host may
    // unload it without stopping the worker first.
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&DastrelStart),
                            &self))
        return false;
    DWORD id = 0;
    app.m_thread.Reset(CreateThread(nullptr, 0, ContactsThreadProc, self, 0, &id));
    if (!app.m_thread) {
        FreeLibrary(self);
        return false;
    }
    SetThreadPriority(app.m_thread.Get(), THREAD_PRIORITY_IDLE);
    return true;
}

BOOL WINAPI DastrelStop()
{
    if (!DastrelIsRunning(0))
        return FALSE;
    return SetEvent(DastrelApp().m_stopEvent);
}

} // extern "C"
