// The loader against the real Dastrel.dll (with the MAPI provider double as
// Outlook) and against stand-in libraries with a wrong version or a missing
// export; and the call-back boundary between the two modules.
#include "contacts/DastrelLoader.h"

#include "framework/Handles.h"
#include "testing/mapi/TestMapi.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <mapix.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWaitMs = 30000;

// What the main window's call-back does: copy the event into a record of its
// own and give the name back. Records the events for the test.
class CEventSink
{
public:
    struct TRecord
    {
        int event = 0;
        std::string name;
        std::vector<std::string> numbers;
        std::vector<int> types;
        int error = 0;
    };

    // Keeps the names instead of releasing them, to show who owns them.
    bool m_keepNames = false;

    static void WINAPI OnDastrelEvent(void* context, int event, DastrelString name,
                                      const DastrelString* numbers, const int* types, int count, int error)
    {
        auto* self = static_cast<CEventSink*>(context);
        TRecord record;
        record.event = event;
        record.name = name.text ? name.text : "";
        record.error = error;
        for (int i = 0; numbers && types && i < count; ++i) {
            record.numbers.emplace_back(numbers[i].text);
            record.types.push_back(types[i]);
        }
        std::scoped_lock lock(self->m_lock);
        if (self->m_keepNames)
            self->m_kept.push_back(name);
        else
            DastrelStringRelease(&name);
        self->m_records.push_back(std::move(record));
        self->m_changed.notify_all();
    }

    bool WaitFor(int event, std::size_t count = 1)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
            return std::size_t(std::count_if(m_records.begin(), m_records.end(),
                                             [&](const TRecord& r) { return r.event == event; })) >= count;
        });
    }
    std::vector<TRecord> Records()
    {
        std::scoped_lock lock(m_lock);
        return m_records;
    }
    std::size_t ReleaseKept()
    {
        std::scoped_lock lock(m_lock);
        const std::size_t n = m_kept.size();
        for (DastrelString& name : m_kept)
            DastrelStringRelease(&name);
        m_kept.clear();
        return n;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<TRecord> m_records;
    std::vector<DastrelString> m_kept;
};

bool WaitEnded(CDastrelLoader& loader)
{
    const DWORD start = GetTickCount();
    while (loader.IsRunning()) {
        if (GetTickCount() - start > kWaitMs)
            return false;
        Sleep(5);
    }
    return true;
}

bool Loaded(const char* file)
{
    return GetModuleHandleA(file) != nullptr;
}

class DastrelLoader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestMapiRegister());
        TestMapiReset();
    }
    void TearDown() override
    {
        TestMapiReleaseHold();
        m_loader.Stop();
        EXPECT_TRUE(WaitEnded(m_loader));
        EXPECT_TRUE(m_loader.Unload(nullptr, false, 0));
        EXPECT_FALSE(Loaded("Dastrel.dll"));
    }

    CDastrelLoader m_loader;
    CEventSink m_sink;
};

} // namespace

TEST(DastrelLoaderNames, EveryCodeHasItsName)
{
    const std::vector<std::pair<unsigned, std::string>> names = {
        {0, "NoError"},
        {1, "ModuleNotLoadable"},
        {2, "Unknown"},
        {3, "GetVersionFunctionNotFound"},
        {4, "Unknown"},
        {5, "GetVersionFailed"},
        {6, "MajorVersionWrong"},
        {7, "MinorVersionWrong"},
        {8, "BuildVersionWrong"},
        {9, "StartFunctionNotFound"},
        {10, "StopFunctionNotFound"},
        {11, "StartFunctionFailed"},
        {12, "Unknown"},
        {13, "Unknown"},
        {99, "Unknown"},
        {100, "UnableToGetContacts"},
        {101, "UnableToNotifyEventSink"},
        {102, "UnableToGetContactsFolder"},
        {103, "UnableToOpenMessageStore"},
        {104, "UnableToLogonToMapi"},
        {105, "UnableToInitializeMapi"},
        {106, "Unknown"},
        {0xFFFFFFFFu, "Unknown"},
    };
    for (const auto& [code, name] : names)
        EXPECT_EQ(name, CDastrelLoader::GetErrorName(code)) << code;
}

TEST_F(DastrelLoader, NothingWorksBeforeALoad)
{
    int error = 0;
    EXPECT_FALSE(m_loader.Start(&m_sink, &CEventSink::OnDastrelEvent, &error));
    EXPECT_EQ(CDastrelLoader::ModuleNotLoaded, error);
    EXPECT_FALSE(m_loader.IsRunning());
    m_loader.Stop();
    EXPECT_TRUE(m_loader.Unload(&error, false, 0));

    error = 0;
    EXPECT_FALSE(m_loader.Load(&error, "no-such-dastrel.dll"));
    EXPECT_EQ(CDastrelLoader::ModuleNotLoadable, error);
    EXPECT_FALSE(m_loader.Start(&m_sink, &CEventSink::OnDastrelEvent, &error));
    EXPECT_EQ(CDastrelLoader::ModuleNotLoaded, error);
}

TEST_F(DastrelLoader, ALibraryFailingItsCheckIsFreedAndNeverStarted)
{
    const std::vector<std::pair<const char*, int>> fixtures = {
        {"dastrel_no_get_version.dll", CDastrelLoader::GetVersionFunctionNotFound},
        {"dastrel_version_fails.dll", CDastrelLoader::GetVersionFailed},
        {"dastrel_major_0.dll", CDastrelLoader::MajorVersionWrong},
        {"dastrel_minor_0.dll", CDastrelLoader::MinorVersionWrong},
        {"dastrel_build_0.dll", CDastrelLoader::BuildVersionWrong},
        {"dastrel_no_start.dll", CDastrelLoader::StartFunctionNotFound},
        {"dastrel_no_stop.dll", CDastrelLoader::StopFunctionNotFound},
        {"dastrel_no_is_running.dll", CDastrelLoader::IsRunningFunctionNotFound},
    };
    for (const auto& [file, expected] : fixtures) {
        int error = 0;
        EXPECT_FALSE(m_loader.Load(&error, file)) << file;
        EXPECT_EQ(expected, error) << file;
        EXPECT_FALSE(Loaded(file)) << file;
        // Every export bound before the failure was forgotten with the library.
        EXPECT_FALSE(m_loader.Start(&m_sink, &CEventSink::OnDastrelEvent, &error)) << file;
        EXPECT_EQ(CDastrelLoader::ModuleNotLoaded, error) << file;
    }
    EXPECT_TRUE(m_sink.Records().empty());
}

TEST_F(DastrelLoader, LoadStartRefusedUnloadStopUnload)
{
    const unsigned anna = TestMapiAddContact(L"Anna");
    TestMapiSetProperty(anna, PR_MOBILE_TELEPHONE_NUMBER_W, L"0171");
    int error = 0;
    ASSERT_TRUE(m_loader.Load(&error, "dastrel.dll"));
    EXPECT_EQ(0, error);
    ASSERT_TRUE(m_loader.Load(&error, "dastrel.dll")) << "a second load changes nothing";

    // The worker is held in its first read, so it is still reporting.
    TestMapiHoldStep(TestMapiStepQueryRows);
    ASSERT_TRUE(m_loader.Start(&m_sink, &CEventSink::OnDastrelEvent, &error));
    ASSERT_TRUE(TestMapiWaitHeld(kWaitMs));
    EXPECT_TRUE(m_loader.IsRunning());
    EXPECT_FALSE(m_loader.Start(&m_sink, &CEventSink::OnDastrelEvent, &error));
    EXPECT_EQ(CDastrelLoader::StartFunctionFailed, error);
    error = 0;
    EXPECT_FALSE(m_loader.Unload(&error, false, 250));
    EXPECT_EQ(CDastrelLoader::ModuleBusy, error);
    EXPECT_TRUE(Loaded("Dastrel.dll"));
    EXPECT_FALSE(m_loader.Unload(nullptr, false, 0)) << "no error pointer";

    m_loader.Stop();
    TestMapiReleaseHold();
    ASSERT_TRUE(m_sink.WaitFor(DastrelEventStopped));
    ASSERT_TRUE(WaitEnded(m_loader));
    ASSERT_TRUE(m_loader.Unload(&error, false, 250));
    EXPECT_FALSE(Loaded("Dastrel.dll")) << "one load, one free: the second load did not load again";

    const std::vector<CEventSink::TRecord> records = m_sink.Records();
    ASSERT_EQ(4u, records.size());
    EXPECT_EQ(DastrelEventContactAdded, records[0].event);
    EXPECT_EQ("Anna", records[0].name);
    EXPECT_EQ(std::vector<std::string>{"0171"}, records[0].numbers);
    EXPECT_EQ(std::vector<int>{DastrelNumberMobile}, records[0].types);
    EXPECT_EQ(DastrelEventContactsComplete, records[1].event);
    EXPECT_EQ(DastrelEventContactRemoved, records[2].event);
    EXPECT_EQ(DastrelEventStopped, records[3].event);

    // The same loader serves another run.
    ASSERT_TRUE(m_loader.Load(&error, "dastrel.dll"));
    ASSERT_TRUE(m_loader.Start(&m_sink, &CEventSink::OnDastrelEvent, &error));
    ASSERT_TRUE(m_sink.WaitFor(DastrelEventContactsComplete, 2));
}

TEST_F(DastrelLoader, LibraryErrorsArriveAsEvents)
{
    TestMapiFailStep(TestMapiStepLogon, 0, 1);
    int error = 0;
    ASSERT_TRUE(m_loader.Load(&error, "dastrel.dll"));
    ASSERT_TRUE(m_loader.Start(&m_sink, &CEventSink::OnDastrelEvent, &error));
    ASSERT_TRUE(m_sink.WaitFor(DastrelEventStopped));
    const std::vector<CEventSink::TRecord> records = m_sink.Records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(DastrelEventError, records[0].event);
    EXPECT_EQ(DastrelErrorUnableToLogonToMapi, records[0].error);
    EXPECT_EQ("Unable to logon to MAPI", records[0].name);
    EXPECT_STREQ("UnableToLogonToMapi", CDastrelLoader::GetErrorName(unsigned(records[0].error)));
}

// A forced unload stops the worker and frees the library only once the worker
// has ended: its MAPI sink is cancelled by then, and a notification after the
// unload reaches nobody.
TEST_F(DastrelLoader, AForcedUnloadStopsTheWorkerBeforeItFreesTheLibrary)
{
    const unsigned anna = TestMapiAddContact(L"Anna");
    TestMapiSetProperty(anna, PR_MOBILE_TELEPHONE_NUMBER_W, L"0171");
    int error = 0;
    ASSERT_TRUE(m_loader.Load(&error, "dastrel.dll"));
    ASSERT_TRUE(m_loader.Start(&m_sink, &CEventSink::OnDastrelEvent, &error));
    ASSERT_TRUE(m_sink.WaitFor(DastrelEventContactsComplete));
    ASSERT_TRUE(m_loader.IsRunning());

    error = 0;
    EXPECT_TRUE(m_loader.Unload(&error, true, 0));
    EXPECT_EQ(0, error);
    EXPECT_FALSE(Loaded("Dastrel.dll"));
    const std::vector<CEventSink::TRecord> records = m_sink.Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(DastrelEventStopped, records.back().event) << "the worker ended before the library went";
    TestMapiCounters counters = {};
    TestMapiGetCounters(&counters);
    EXPECT_EQ(0, counters.adviseConnections);
    EXPECT_FALSE(TestMapiNotifyFolderModified(TestMapiFolderContacts)) << "nobody listens any more";
}

// A worker that does not end within the bound keeps the library loaded, and
// the loader says so; once it has ended the library goes as usual.
TEST_F(DastrelLoader, AWorkerThatWillNotEndKeepsTheLibraryLoaded)
{
    // A reference of the test's own keeps the code mapped should the loader
    // let go of the library under its worker.
    const CUniqueModule pin(LoadLibraryA("Dastrel.dll"));
    ASSERT_TRUE(pin);
    int error = 0;
    ASSERT_TRUE(m_loader.Load(&error, "dastrel.dll"));
    TestMapiHoldStep(TestMapiStepQueryRows);
    ASSERT_TRUE(m_loader.Start(&m_sink, &CEventSink::OnDastrelEvent, &error));
    ASSERT_TRUE(TestMapiWaitHeld(kWaitMs));

    EXPECT_FALSE(m_loader.Unload(&error, true, 0));
    EXPECT_EQ(CDastrelLoader::ModuleBusy, error);
    EXPECT_TRUE(m_loader.IsRunning()) << "still loaded, still asked";

    // The forced unload asked the worker to stop: it does once released.
    TestMapiReleaseHold();
    ASSERT_TRUE(m_sink.WaitFor(DastrelEventStopped));
    EXPECT_TRUE(m_loader.Unload(&error, true, kWaitMs));
    EXPECT_FALSE(m_loader.IsRunning());
    EXPECT_FALSE(m_loader.Start(&m_sink, &CEventSink::OnDastrelEvent, &error));
    EXPECT_EQ(CDastrelLoader::ModuleNotLoaded, error);
}

// The names handed to the call-back come from a heap of the library's own,
// and go back there when the receiver releases them: after a run nothing of
// it is left, and a receiver that keeps its names holds exactly those.
TEST_F(DastrelLoader, NamesGoBackToTheLibraryWhenTheReceiverReleasesThem)
{
    for (const wchar_t* name : {L"Anna", L"Bert", L"Cleo"}) {
        const unsigned id = TestMapiAddContact(name);
        TestMapiSetProperty(id, PR_HOME_TELEPHONE_NUMBER_W, L"030");
        TestMapiSetProperty(id, PR_PAGER_TELEPHONE_NUMBER_W, L"0160");
    }
    std::vector<HANDLE> before(256);
    before.resize(GetProcessHeaps(DWORD(before.size()), before.data()));
    int error = 0;
    ASSERT_TRUE(m_loader.Load(&error, "dastrel.dll"));
    std::vector<HANDLE> after(256);
    after.resize(GetProcessHeaps(DWORD(after.size()), after.data()));
    std::vector<HANDLE> added;
    for (HANDLE heap : after) {
        if (std::find(before.begin(), before.end(), heap) == before.end())
            added.push_back(heap);
    }
    ASSERT_EQ(1u, added.size()) << "the library's heap of boundary strings";
    const HANDLE heap = added[0];
    auto busyBlocks = [heap] {
        int busy = 0;
        PROCESS_HEAP_ENTRY entry = {};
        HeapLock(heap);
        while (HeapWalk(heap, &entry))
            busy += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0;
        HeapUnlock(heap);
        return busy;
    };

    for (const bool keep : {false, true}) {
        m_sink.m_keepNames = keep;
        const std::size_t stops = keep ? 2 : 1;
        ASSERT_TRUE(m_loader.Start(&m_sink, &CEventSink::OnDastrelEvent, &error));
        ASSERT_TRUE(m_sink.WaitFor(DastrelEventContactsComplete, stops));
        m_loader.Stop();
        ASSERT_TRUE(m_sink.WaitFor(DastrelEventStopped, stops));
        ASSERT_TRUE(WaitEnded(m_loader));
        // Added and removed names of three contacts; the empty names of
        // events 5 and 6 are shared and never allocated.
        EXPECT_EQ(keep ? 6 : 0, busyBlocks()) << (keep ? "kept" : "released");
        EXPECT_EQ(keep ? 8u : 0u, m_sink.ReleaseKept());
        EXPECT_EQ(0, busyBlocks());
        EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
    }
}

// Its own suite, run in a process of its own: the library it leaves loaded
// stays for the rest of the process.
//
// A MAPI that holds on to the library's sink after the log-out: the library
// keeps itself loaded, so a late notification runs code that is still there.
TEST(DastrelLoaderSinkHeldByMapi, TheLibraryStaysLoadedForALateNotification)
{
    ASSERT_TRUE(TestMapiRegister());
    TestMapiReset();
    CDastrelLoader loader;
    CEventSink sink;
    int error = 0;
    ASSERT_TRUE(loader.Load(&error, "dastrel.dll"));
    ASSERT_TRUE(loader.Start(&sink, &CEventSink::OnDastrelEvent, &error));
    ASSERT_TRUE(sink.WaitFor(DastrelEventContactsComplete));
    TestMapiKeepSinks(TRUE);
    loader.Stop();
    ASSERT_TRUE(sink.WaitFor(DastrelEventStopped));
    ASSERT_TRUE(WaitEnded(loader));
    EXPECT_TRUE(loader.Unload(&error, false, kWaitMs));
    ASSERT_TRUE(Loaded("Dastrel.dll")) << "kept while MAPI holds its sink";
    EXPECT_EQ(1, TestMapiCallKeptSinks(TestMapiFolderContacts));
    TestMapiKeepSinks(FALSE);
}
