// Runs the call-back boundary between the program and Dastrel.dll under
// Wine's heap checker: the program starts itself again with heap checking on
// (WINEDEBUG warn+heap and err+heap), and that second process loads the
// library through the loader, lets it report added, changed and removed
// contacts of the provider double, copies and releases every name as the
// program does, stops and unloads it, and validates every heap. Wine writes
// what its checker finds to the standard error; the test registration fails
// on any such line.
//
//   dastrel_abi_probe [--free-in-program]
// --free-in-program frees every name with the program's own C runtime instead
// of giving it back to the library, to show that the checker sees it.
#include "contacts/DastrelLoader.h"

#include "testing/mapi/TestMapi.h"

#include <windows.h>

#include <mapix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWaitMs = 30000;

struct TProbe
{
    bool freeInProgram = false;
    HANDLE changed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    volatile LONG reads = 0;
    volatile LONG stops = 0;
    volatile LONG names = 0;
};

void WINAPI OnDastrelEvent(void* context, int event, DastrelString name, const DastrelString* numbers,
                           const int* types, int count, int)
{
    auto* probe = static_cast<TProbe*>(context);
    // The program's record: a copy of everything it keeps.
    std::string kept = name.text ? name.text : "";
    std::vector<std::string> keptNumbers;
    std::vector<int> keptTypes;
    for (int i = 0; numbers && types && i < count; ++i) {
        keptNumbers.emplace_back(numbers[i].text);
        keptTypes.push_back(types[i]);
    }
    if (probe->freeInProgram && DastrelStringLength(name) > 0)
        std::free(DastrelStringGetData(name));
    else
        DastrelStringRelease(&name);
    InterlockedIncrement(&probe->names);
    if (event == DastrelEventContactsComplete)
        InterlockedIncrement(&probe->reads);
    if (event == DastrelEventStopped)
        InterlockedIncrement(&probe->stops);
    SetEvent(probe->changed);
}

bool WaitCount(TProbe& probe, volatile LONG& counter, LONG n)
{
    const DWORD start = GetTickCount();
    while (counter < n) {
        if (GetTickCount() - start > kWaitMs)
            return false;
        WaitForSingleObject(probe.changed, 100);
    }
    return true;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "dastrel_abi_probe: %s\n", what);
    return 1;
}

int RunChild(bool freeInProgram)
{
    if (!TestMapiRegister())
        return Fail("the provider double could not be registered");
    TestMapiReset();
    std::vector<unsigned> ids;
    for (const wchar_t* name : {L"Anna", L"Bert", L"Cleo", L"Dora"}) {
        ids.push_back(TestMapiAddContact(name));
        TestMapiSetProperty(ids.back(), PR_HOME_TELEPHONE_NUMBER_W, L"030 1234");
        TestMapiSetProperty(ids.back(), PR_MOBILE_TELEPHONE_NUMBER_W, L"0171 5678");
    }

    TProbe probe;
    probe.freeInProgram = freeInProgram;
    CDastrelLoader loader;
    int error = 0;
    if (!loader.Load(&error, "dastrel.dll"))
        return Fail(CDastrelLoader::GetErrorName(unsigned(error)));
    if (!loader.Start(&probe, OnDastrelEvent, &error))
        return Fail(CDastrelLoader::GetErrorName(unsigned(error)));
    if (!WaitCount(probe, probe.reads, 1))
        return Fail("no first read");

    // A change, a rename and a removal: events 4, 2 and 3.
    TestMapiSetProperty(ids[0], PR_PAGER_TELEPHONE_NUMBER_W, L"0160 1");
    TestMapiSetProperty(ids[1], PR_DISPLAY_NAME_W, L"Albert");
    TestMapiRemoveContact(ids[2]);
    if (!TestMapiNotifyFolderModified(TestMapiFolderContacts) || !WaitCount(probe, probe.reads, 2))
        return Fail("no second read");

    loader.Stop();
    if (!WaitCount(probe, probe.stops, 1))
        return Fail("no stop");
    const DWORD start = GetTickCount();
    while (loader.IsRunning()) {
        if (GetTickCount() - start > kWaitMs)
            return Fail("the worker did not end");
        Sleep(5);
    }
    if (!loader.Unload(&error, false, 0))
        return Fail("unload refused");

    std::vector<HANDLE> heaps(256);
    heaps.resize(GetProcessHeaps(DWORD(heaps.size()), heaps.data()));
    for (HANDLE heap : heaps) {
        if (!HeapValidate(heap, 0, nullptr))
            return Fail("a heap does not validate");
    }
    std::printf("dastrel_abi_probe: %ld events, heaps valid\n", long(probe.names));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool child = false;
    bool freeInProgram = false;
    for (int i = 1; i < argc; ++i) {
        child |= std::strcmp(argv[i], "--child") == 0;
        freeInProgram |= std::strcmp(argv[i], "--free-in-program") == 0;
    }
    if (child)
        return RunChild(freeInProgram);

    // Wine reads WINEDEBUG when a process starts, so the checked run is a
    // process of its own; its messages go to our standard error.
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof(self));
    if (length == 0 || length >= sizeof(self))
        return Fail("no own path");
    std::string command = std::string("\"") + self + "\" --child";
    if (freeInProgram)
        command += " --free-in-program";
    SetEnvironmentVariableA("WINEDEBUG", "-all,warn+heap,err+heap");
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return Fail("the checked run did not start");
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
