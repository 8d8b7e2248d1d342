#pragma once
// Test support for the library's tests under Wine: the built Dastrel.dll with
// its four exports, a recorder of the call-back's events, and the MAPI
// provider double registered as the prefix's mail client.
#include "dastrel/DastrelApi.h"
#include "framework/Handles.h"
#include "testing/mapi/TestMapi.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <mapix.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace dastrel_test {

// Generous: the worker runs at idle priority on a machine shared by many tests.
constexpr DWORD kWaitMs = 30000;

std::string ModuleFolder();

// The built library, loaded once for the test program.
struct TDastrel
{
    HMODULE module = nullptr;
    DastrelGetVersionFn getVersion = nullptr;
    DastrelStartFn start = nullptr;
    DastrelStopFn stop = nullptr;
    DastrelIsRunningFn isRunning = nullptr;
};
const TDastrel& Dastrel();

struct TEvent
{
    int event = 0;
    std::string name;
    std::vector<std::string> numbers;
    std::vector<int> types;
    int count = 0;
    int error = 0;
    bool arrays = false; // numbers and types were non-null
};

// "2 Anna 111/3 222/4", "3 Anna", "6", "1 106 Unable to load the MAPI dll".
std::string Describe(const TEvent& e);

// Records what the call-back delivers. The call-back copies what it keeps and
// releases the name, as the program's does.
class CRecorder
{
public:
    static void WINAPI Callback(void* context, int event, DastrelString name, const DastrelString* numbers,
                                const int* types, int count, int error);

    std::vector<TEvent> Events() const;
    std::vector<std::string> Described() const;
    // The described events from index `from` on.
    std::vector<std::string> DescribedFrom(std::size_t from) const;
    std::size_t Size() const;
    std::size_t Count(int event) const;
    bool WaitFor(const std::function<bool(const std::vector<TEvent>&)>& done, DWORD ms = kWaitMs) const;
    // Waits until there are `n` events of this code.
    bool WaitForCount(int event, std::size_t n, DWORD ms = kWaitMs) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<TEvent> m_events;
};

// Each test starts from an empty contacts folder and checks at its end that
// the library left nothing of MAPI open and the worker has ended.
class DastrelTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    bool Start() { return Dastrel().start(&m_recorder, &CRecorder::Callback); }
    // Starts and waits for the first read's end.
    void StartAndRead();
    // Raises a modification of the contacts folder and waits for the read it causes.
    void Refresh();
    // Stops and waits for event 5 and the end of the thread.
    void StopAndWait();
    // Waits until _IsRunning says the worker has ended.
    bool WaitEnded(DWORD ms = kWaitMs);

    unsigned AddContact(const wchar_t* name, std::vector<std::pair<ULONG, const wchar_t*>> numbers = {});

    CRecorder m_recorder;
};

TestMapiCounters Counters();
// Waits, with a deadline, for a state the provider double shows.
bool WaitUntil(const std::function<bool()>& done, DWORD ms = kWaitMs);

} // namespace dastrel_test
