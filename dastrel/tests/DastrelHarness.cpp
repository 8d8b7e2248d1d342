/*
 * Loads the built library once for the test program, records what its call-back delivers and
 * drives whole runs for the tests. Events arrive through CRecorder::Callback, which stores a copy
 * under a lock and wakes waiting tests; the tests then compare the events as short texts. The
 * fixture's helpers count the events of a kind before they trigger something and wait for one
 * more, so they also work on a recorder that already holds events. SetUp requires that no worker
 * runs, and TearDown ends a leftover one before it checks that MAPI's objects, buffers and
 * connections were given back.
 */
#include "dastrel/tests/DastrelHarness.h"

#include <mapix.h>

#include <sstream>

namespace dastrel_test {

std::string ModuleFolder()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path, length);
    // Keeps the trailing separator, so a file name can be appended directly: C:\t\a.exe gives
    // C:\t\.
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// A missing export gives a null pointer, which SetUp checks before a test calls it. The step
// through void* avoids compiler warnings about casting between unrelated function types.
template <class F> F Bind(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const TDastrel& Dastrel()
{
    // Initialised on the first call and kept; the module is not freed here, so the bound pointers
    // stay usable between tests.
    static const TDastrel library = [] {
        TDastrel d;
        d.module = LoadLibraryA((ModuleFolder() + "Dastrel.dll").c_str());
        if (d.module) {
            d.getVersion = Bind<DastrelGetVersionFn>(d.module, "_GetVersion");
            d.start = Bind<DastrelStartFn>(d.module, "_Start");
            d.stop = Bind<DastrelStopFn>(d.module, "_Stop");
            d.isRunning = Bind<DastrelIsRunningFn>(d.module, "_IsRunning");
        }
        return d;
    }();
    return library;
}

std::string Describe(const TEvent& e)
{
    std::ostringstream out;
    out << e.event;
    if (e.event == DastrelEventError)
        out << ' ' << e.error;
    if (!e.name.empty())
        out << ' ' << e.name;
    // A number without a type is shown as -1, so lists of unequal length appear in the compared
    // text instead of being read past their end.
    for (std::size_t i = 0; i < e.numbers.size(); ++i)
        out << ' ' << e.numbers[i] << '/' << (i < e.types.size() ? e.types[i] : -1);
    return out.str();
}

// Can run on another thread than the test. Everything is copied before it returns, and the context
// must be the recorder that was given to _Start.
void WINAPI CRecorder::Callback(void* context, int event, DastrelString name, const DastrelString* numbers,
                                const int* types, int count, int error)
{
    TEvent e;
    e.event = event;
    e.name.assign(name.text ? name.text : "", std::size_t(DastrelStringLength(name)));
    e.count = count;
    e.error = error;
    // Kept apart from the count, because a contact without numbers still has to arrive with
    // non-null arrays.
    e.arrays = numbers && types;
    for (int i = 0; numbers && types && i < count; ++i) {
        e.numbers.emplace_back(numbers[i].text ? numbers[i].text : "");
        e.types.push_back(types[i]);
    }
    // Released after the text has been copied above; `name` must not be read from here on.
    DastrelStringRelease(&name);
    auto* self = static_cast<CRecorder*>(context);
    {
        std::scoped_lock lock(self->m_lock);
        self->m_events.push_back(std::move(e));
    }
    // Notified after the lock is released, so a woken test does not at once block on it.
    self->m_changed.notify_all();
}

std::vector<TEvent> CRecorder::Events() const
{
    std::scoped_lock lock(m_lock);
    return m_events;
}

std::vector<std::string> CRecorder::Described() const
{
    return DescribedFrom(0);
}

std::vector<std::string> CRecorder::DescribedFrom(std::size_t from) const
{
    std::vector<std::string> out;
    // Held for the whole loop, so the texts show one state of the list. An index at or past the
    // end gives an empty result.
    std::scoped_lock lock(m_lock);
    for (std::size_t i = from; i < m_events.size(); ++i)
        out.push_back(Describe(m_events[i]));
    return out;
}

std::size_t CRecorder::Size() const
{
    std::scoped_lock lock(m_lock);
    return m_events.size();
}

std::size_t CRecorder::Count(int event) const
{
    std::scoped_lock lock(m_lock);
    std::size_t n = 0;
    for (const TEvent& e : m_events)
        n += e.event == event;
    return n;
}

bool CRecorder::WaitFor(const std::function<bool(const std::vector<TEvent>&)>& done, DWORD ms) const
{
    std::unique_lock lock(m_lock);
    // The condition is tested before the first wait, so events that came earlier count. It runs
    // under m_lock, which is not recursive, so `done` must use the vector it is given and not call
    // the recorder.
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(m_events); });
}

bool CRecorder::WaitForCount(int event, std::size_t n, DWORD ms) const
{
    return WaitFor(
        [&](const std::vector<TEvent>& events) {
            // Counted here because Count() would take the lock that WaitFor already holds.
            std::size_t k = 0;
            for (const TEvent& e : events)
                k += e.event == event;
            return k >= n;
        },
        ms);
}

void CRecorder::Clear()
{
    std::scoped_lock lock(m_lock);
    m_events.clear();
}

TestMapiCounters Counters()
{
    TestMapiCounters c;
    TestMapiGetCounters(&c);
    return c;
}

bool WaitUntil(const std::function<bool()>& done, DWORD ms)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - start > ms)
            return false;
        Sleep(5);
    }
    return true;
}

void DastrelTest::SetUp()
{
    ASSERT_TRUE(Dastrel().module) << "Dastrel.dll not loadable from " << ModuleFolder();
    ASSERT_TRUE(Dastrel().getVersion && Dastrel().start && Dastrel().stop && Dastrel().isRunning);
    ASSERT_TRUE(TestMapiRegister());
    TestMapiReset();
    ASSERT_FALSE(Dastrel().isRunning(0)) << "a worker of an earlier test still runs";
}

void DastrelTest::TearDown()
{
    // Comes first, since a worker held at a step could not reach its end and the wait below would
    // run out.
    TestMapiReleaseHold();
    if (Dastrel().isRunning(0)) {
        Dastrel().stop();
        EXPECT_TRUE(WaitEnded()) << "the worker did not end";
    }
    // Whatever the library opened of MAPI is released again.
    const TestMapiCounters c = Counters();
    // Read after the worker has ended, because until then it may rightly hold objects open.
    EXPECT_EQ(0, c.liveObjects);
    EXPECT_EQ(0, c.liveBuffers);
    EXPECT_EQ(0, c.badFrees);
    EXPECT_EQ(0, c.adviseConnections);
    EXPECT_EQ(0, c.initializeBalance);
    EXPECT_EQ(0, c.openMessages);
}

bool DastrelTest::WaitEnded(DWORD ms)
{
    const DWORD start = GetTickCount();
    // The loop has no sleep of its own; the pause is the 50 ms passed to _IsRunning.
    while (Dastrel().isRunning(50)) {
        if (GetTickCount() - start > ms)
            return false;
    }
    return true;
}

void DastrelTest::StartAndRead()
{
    // Counted before the start, so a read that ends quickly is not missed. With one end already
    // recorded, it waits for the second.
    const std::size_t reads = m_recorder.Count(DastrelEventContactsComplete);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(m_recorder.WaitForCount(DastrelEventContactsComplete, reads + 1))
        << ::testing::PrintToString(m_recorder.Described());
}

void DastrelTest::Refresh()
{
    // The next end of a read satisfies the wait, so no other read should be under way when this is
    // called.
    const std::size_t reads = m_recorder.Count(DastrelEventContactsComplete);
    ASSERT_TRUE(TestMapiNotifyFolderModified(TestMapiFolderContacts));
    ASSERT_TRUE(m_recorder.WaitForCount(DastrelEventContactsComplete, reads + 1))
        << ::testing::PrintToString(m_recorder.Described());
}

void DastrelTest::StopAndWait()
{
    const std::size_t stops = m_recorder.Count(DastrelEventStopped);
    ASSERT_TRUE(Dastrel().stop());
    ASSERT_TRUE(m_recorder.WaitForCount(DastrelEventStopped, stops + 1));
    // Event 5 comes before the thread is gone; without this wait a following start could meet the
    // old worker.
    ASSERT_TRUE(WaitEnded());
}

// A null name adds a contact without a display name. The returned id lets a test change, fail or
// remove the contact later.
unsigned DastrelTest::AddContact(const wchar_t* name, std::vector<std::pair<ULONG, const wchar_t*>> numbers)
{
    const unsigned id = TestMapiAddContact(name);
    for (const auto& [tag, value] : numbers)
        TestMapiSetProperty(id, tag, value);
    return id;
}

} // namespace dastrel_test
