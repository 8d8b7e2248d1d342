/*
 * Binds a library at run time and lets the other methods call it through stored function pointers.
 * Load publishes a module handle only together with four non-null pointers; a failed check takes
 * both back before it returns. That is why Unload, Start, Stop and IsRunning test m_module alone
 * and then call a pointer without checking it. Unload asks the worker first and drops handle and
 * pointers just before the library is freed.
 */
#include "contacts/DastrelLoader.h"

#include <string>

namespace {

template <class F> F Bind(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The code is written on failure alone: a successful call leaves the caller's variable as it was,
// so callers must go by the returned bool. A null pointer means the caller doesn't want the code.
void SetError(int* error, int code)
{
    if (error)
        *error = code;
}

// The library beside the program, so that no other folder of the search
// order (the current directory among them) can supply a library of that name.
std::string LibraryPath(const char* file)
{
    const std::string name = file ? file : "";
    // A name with a separator or drive colon counts as a path and is used unchanged. A bare
    // "Dastrel.dll" with the program at C:\App\Main.exe becomes C:\App\Dastrel.dll.
    if (name.find_first_of("\\/:") != std::string::npos)
        return name;
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof(program));
    // A length equal to the buffer size means the path was cut off. The empty result makes Load
    // report ModuleNotLoadable instead of trying a wrong folder.
    if (length == 0 || length >= sizeof(program))
        return std::string();
    std::string folder(program, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

} // namespace

// Forgets the handle and pointers without freeing the library; callers keep their own copy of the
// handle for FreeLibrary.
void CDastrelLoader::Clear()
{
    m_module = nullptr;
    m_start = nullptr;
    m_stop = nullptr;
    m_isRunning = nullptr;
    m_getVersion = nullptr;
}

bool CDastrelLoader::Load(int* error, const char* file)
{
    if (m_module)
        return true;
    const std::string path = LibraryPath(file);
    HMODULE module = path.empty() ? nullptr : LoadLibraryA(path.c_str());
    if (!module) {
        SetError(error, ModuleNotLoadable);
        return false;
    }
    m_module = module;

    int code = NoError;
    m_getVersion = Bind<DastrelGetVersionFn>(module, "_GetVersion");
    if (!m_getVersion) {
        code = GetVersionFunctionNotFound;
    } else {
        int major = 0, minor = 0, build = 0;
        // Each part is tested by itself, so 1.1.1 is the lowest version that passes, and 2.0.5 is
        // refused with MinorVersionWrong.
        if (!m_getVersion(&major, &minor, &build))
            code = GetVersionFailed;
        else if (major < 1)
            code = MajorVersionWrong;
        else if (minor < 1)
            code = MinorVersionWrong;
        else if (build < 1)
            code = BuildVersionWrong;
    }
    // The other exports are looked up after the version has passed. If several are missing, the
    // first in the order start, stop, running test gives the code.
    if (code == NoError) {
        m_start = Bind<DastrelStartFn>(module, "_Start");
        m_stop = Bind<DastrelStopFn>(module, "_Stop");
        m_isRunning = Bind<DastrelIsRunningFn>(module, "_IsRunning");
        code = !m_start       ? StartFunctionNotFound
               : !m_stop      ? StopFunctionNotFound
               : !m_isRunning ? IsRunningFunctionNotFound
                              : NoError;
    }
    if (code != NoError) {
        // A library that fails its check is never started.
        Clear();
        FreeLibrary(module);
        SetError(error, code);
        return false;
    }
    return true;
}

// With force and a wait of 200, the worker is asked with 200 ms, told to stop, then asked again
// with 5000 ms; a wait of 8000 is used both times. The calling thread can therefore be held for
// the sum of both waits.
bool CDastrelLoader::Unload(int* error, bool force, unsigned wait)
{
    if (!m_module)
        return true;
    if (m_isRunning(wait)) {
        if (!force) {
            SetError(error, ModuleBusy);
            return false;
        }
        // Freed under a running worker, the next MAPI notification or the
        // worker's next step would run code that is gone.
        m_stop();
        if (m_isRunning(wait > kForcedStopWaitMs ? wait : kForcedStopWaitMs)) {
            SetError(error, ModuleBusy);
            return false;
        }
    }
    // The members are cleared before the library goes, so no pointer into unloaded code is left
    // behind.
    HMODULE module = m_module;
    Clear();
    FreeLibrary(module);
    return true;
}

bool CDastrelLoader::Start(void* context, DastrelCallback callback, int* error)
{
    if (!m_module) {
        SetError(error, ModuleNotLoaded);
        return false;
    }
    if (!m_start(context, callback)) {
        SetError(error, StartFunctionFailed);
        return false;
    }
    return true;
}

void CDastrelLoader::Stop()
{
    if (m_module)
        m_stop();
}

// Asks with a wait of 0, unlike Unload, so it suits polling; without a library the answer is
// false.
bool CDastrelLoader::IsRunning()
{
    return m_module && m_isRunning(0);
}

// Takes a plain number because loader codes and the library's own codes share one range without
// overlap. The texts are literals, so the caller must not free them.
const char* CDastrelLoader::GetErrorName(unsigned code)
{
    switch (code) {
    case NoError:
        return "NoError";
    case ModuleNotLoadable:
        return "ModuleNotLoadable";
    case GetVersionFunctionNotFound:
        return "GetVersionFunctionNotFound";
    case GetVersionFailed:
        return "GetVersionFailed";
    case MajorVersionWrong:
        return "MajorVersionWrong";
    case MinorVersionWrong:
        return "MinorVersionWrong";
    case BuildVersionWrong:
        return "BuildVersionWrong";
    case StartFunctionNotFound:
        return "StartFunctionNotFound";
    case StopFunctionNotFound:
        return "StopFunctionNotFound";
    case StartFunctionFailed:
        return "StartFunctionFailed";
    case DastrelErrorUnableToGetContacts:
        return "UnableToGetContacts";
    case DastrelErrorUnableToNotifyEventSink:
        return "UnableToNotifyEventSink";
    case DastrelErrorUnableToGetContactsFolder:
        return "UnableToGetContactsFolder";
    case DastrelErrorUnableToOpenMessageStore:
        return "UnableToOpenMessageStore";
    case DastrelErrorUnableToLogonToMapi:
        return "UnableToLogonToMapi";
    case DastrelErrorUnableToInitializeMapi:
        return "UnableToInitializeMapi";
    default:
        // Also ModuleNotLoaded, IsRunningFunctionNotFound, ModuleBusy and
        // UnableToLoadMapiDll: the program shows them by their number.
        return "Unknown";
    }
}
