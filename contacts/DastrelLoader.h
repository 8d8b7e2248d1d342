#pragma once
// The program's side of Dastrel.dll: loads the library at run time, binds its
// four exports by name, checks its version, starts and stops its worker and
// never unloads it while the worker runs: the worker's code, and the MAPI
// sink that MAPI may call until the worker has cancelled it, live in the
// library. Every failure is a small code with a fixed name (GetErrorName);
// the loader shows nothing itself.
//
// User-interface thread only. The call-back given to Start runs on the
// library's worker thread: it copies what it keeps and releases the name.
#include "dastrel/DastrelApi.h"

#include <windows.h>

class CDastrelLoader
{
public:
    // Codes from 100 on are the library's own errors (DastrelError).
    enum Error
    {
        NoError = 0,
        ModuleNotLoadable = 1,
        ModuleNotLoaded = 2,
        GetVersionFunctionNotFound = 3,
        IsRunningFunctionNotFound = 4,
        GetVersionFailed = 5,
        MajorVersionWrong = 6,
        MinorVersionWrong = 7,
        BuildVersionWrong = 8,
        StartFunctionNotFound = 9,
        StopFunctionNotFound = 10,
        StartFunctionFailed = 11,
        ModuleBusy = 12,
    };

    static constexpr unsigned kForcedStopWaitMs = 5000;

    CDastrelLoader() = default;
    CDastrelLoader(const CDastrelLoader&) = delete;
    CDastrelLoader& operator=(const CDastrelLoader&) = delete;
    // Leaves a loaded library loaded: its worker may still run.
    ~CDastrelLoader() {}

    // A bare file name is looked up in the program's folder only. Loading a
    // loaded library does nothing and succeeds.
    bool Load(int* error, const char* file);
    // Refused (ModuleBusy) while the worker still runs after `wait` ms. Forced,
    // the worker is stopped first and given at least kForcedStopWaitMs to end;
    // a worker that does not end leaves the library loaded (ModuleBusy).
    bool Unload(int* error, bool force, unsigned wait);
    bool Start(void* context, DastrelCallback callback, int* error);
    void Stop();
    bool IsRunning();

    static const char* GetErrorName(unsigned code);

private:
    void Clear();

    HMODULE m_module = nullptr;
    DastrelStartFn m_start = nullptr;
    DastrelStopFn m_stop = nullptr;
    DastrelIsRunningFn m_isRunning = nullptr;
    DastrelGetVersionFn m_getVersion = nullptr;
};
