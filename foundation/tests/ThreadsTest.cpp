/*
 * Tests the thread helpers QuvBeginThread and QuvWaitThread, and CEventThread, which runs a
 * detector on its own thread when signalled and passes the outcome to a call-back. The EventThread
 * tests share one Detection record through a global pointer: the detector and the call-back fill
 * it in on the worker thread while the test waits on its atomic counters. The pointer must
 * therefore be set before the first signal, and the record must live until the thread has ended.
 */
#include "foundation/EventThread.h"
#include "foundation/Threads.h"

#include <gtest/gtest.h>

#include <atomic>

#include <windows.h>

#include "framework/Handles.h"

namespace {

unsigned __stdcall WaitOnEvent(void* event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

struct Detection
{
    std::atomic<int> runs{0};
    std::atomic<int> reports{0};
    std::atomic<bool> finished{false};
    // A plain field, so tests change it before the signal that starts the run using it.
    DWORD sleepMs = 0;
    CString url;
    CString text;
    void* object = nullptr;
    // Starts as true so that a "not found" result can only come from the call-back.
    bool found = true;
    bool hadAddress = false;
};
Detection* g_detection = nullptr;

void SlowDetector(CEventThread& thread)
{
    // Counted before the sleep, so a test that sees the count rise knows the detection is still
    // under way.
    ++g_detection->runs;
    Sleep(g_detection->sleepMs);
    thread.OutcomeText() += "No proxies configured";
    g_detection->url = thread.GetUrl();
    thread.Report(false, nullptr);
    // Set after the report, so a test may rely on it only once Start or Stop has waited for the
    // thread.
    g_detection->finished = true;
}

void OnResult(void* object, bool found, const sockaddr_in* proxy, const CString* text)
{
    g_detection->object = object;
    g_detection->found = found;
    g_detection->hadAddress = proxy != nullptr;
    g_detection->text = *text;
    // Raised last: a test that sees the new count can read the fields written above.
    ++g_detection->reports;
}

bool WaitUntil(const std::atomic<int>& value, int wanted)
{
    // Polls for about five seconds at most, 500 times 10 ms, so a report that never comes fails
    // the test instead of hanging it.
    for (int i = 0; i < 500 && value < wanted; ++i)
        Sleep(10);
    return value >= wanted;
}

} // namespace

TEST(Threads, WaitClosesTheHandleOnlyOnceTheThreadHasEnded)
{
    void* none = nullptr;
    EXPECT_FALSE(QuvWaitThread(&none, 1000)); // at once, without waiting

    // A manual-reset event, not yet set: it holds the thread in its wait until the test lets it
    // go.
    const CUniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    void* thread = QuvBeginThread(WaitOnEvent, release.Get());
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(QuvWaitThread(&thread, 50));
    EXPECT_NE(thread, nullptr); // still open: the caller may wait again
    SetEvent(release.Get());
    EXPECT_TRUE(QuvWaitThread(&thread, 10000));
    EXPECT_EQ(thread, nullptr);
}

TEST(EventThread, EachSignalRunsOneDetectionAndReportsIt)
{
    Detection detection;
    g_detection = &detection;
    int owner = 0;
    CEventThread thread;
    thread.Stop(); // no thread: nothing happens
    thread.SetDetector(SlowDetector);
    ASSERT_NE(thread.Start(OnResult, &owner, "http://www.example.test"), nullptr);
    thread.Signal();
    ASSERT_TRUE(WaitUntil(detection.reports, 1));
    EXPECT_EQ(detection.object, &owner);
    EXPECT_FALSE(detection.found);
    EXPECT_STREQ(detection.text, "No proxies configured");
    EXPECT_STREQ(detection.url, "http://www.example.test");

    // Signals during a run cause no second run: after the run and one more
    // signal, the thread has run exactly twice when it is stopped.
    detection.sleepMs = 200;
    thread.Signal();
    // The second run has begun and sleeps for 200 ms, so the two signals that follow arrive while
    // it is busy.
    ASSERT_TRUE(WaitUntil(detection.runs, 2));
    thread.Signal();
    thread.Signal();
    ASSERT_TRUE(WaitUntil(detection.reports, 2));
    detection.sleepMs = 0;
    thread.Signal();
    ASSERT_TRUE(WaitUntil(detection.reports, 3));
    thread.Stop();
    // Five signals gave three runs: the two sent during the second run started none.
    EXPECT_EQ(detection.runs.load(), 3);
    EXPECT_STREQ(detection.text,
                 "No proxies configuredNo proxies configuredNo proxies configured"); // appended
}

TEST(EventThread, AThreadWithoutADetectorOfItsOwnRunsTheDefaultOne)
{
    Detection detection;
    g_detection = &detection;
    CEventThread::SetDefaultDetector(SlowDetector);
    {
        CEventThread thread;
        ASSERT_NE(thread.Start(OnResult, nullptr, "http://www.example.test"), nullptr);
        thread.Signal();
        ASSERT_TRUE(WaitUntil(detection.reports, 1));
    }
    // The scope above has already ended the first thread object, so only the one created below
    // sees the missing default.
    CEventThread::SetDefaultDetector(nullptr);
    EXPECT_EQ(detection.runs.load(), 1);
    EXPECT_STREQ(detection.text, "No proxies configured");

    // With no detector at all a run still reports once, not found, with an
    // address record to read and the reason.
    CEventThread thread;
    ASSERT_NE(thread.Start(OnResult, nullptr, "http://www.example.test"), nullptr);
    thread.Signal();
    ASSERT_TRUE(WaitUntil(detection.reports, 2));
    thread.Stop();
    // The run count stays at 1 because SlowDetector is not called, while the report count goes on
    // from the first thread to 2.
    EXPECT_EQ(detection.runs.load(), 1);
    EXPECT_EQ(detection.reports.load(), 2);
    EXPECT_FALSE(detection.found);
    EXPECT_TRUE(detection.hadAddress);
    // Only the reason appears: the outcome text of the first thread object does not carry over to
    // this one.
    EXPECT_STREQ(detection.text, "No support for auto proxy detection present");
}

TEST(EventThread, StopWaitsForARunningDetectionAndStartReplacesTheThread)
{
    Detection detection;
    g_detection = &detection;
    detection.sleepMs = 300;
    CEventThread thread;
    thread.SetDetector(SlowDetector);
    HANDLE first = thread.Start(OnResult, nullptr, "a");
    CUniqueHandle firstCopy;
    // The copy stays valid whatever the second Start does with the first handle, so the test can
    // still ask whether that thread has ended.
    DuplicateHandle(GetCurrentProcess(), first, GetCurrentProcess(), firstCopy.Put(), SYNCHRONIZE, FALSE, 0);
    thread.Signal();
    ASSERT_TRUE(WaitUntil(detection.runs, 1));

    // A second start stops the first thread, after its detection and call-back.
    HANDLE second = thread.Start(OnResult, nullptr, "b");
    EXPECT_TRUE(detection.finished);
    EXPECT_EQ(detection.reports.load(), 1);
    // A zero time-out only looks: the old thread had ended by the time Start returned.
    EXPECT_EQ(WaitForSingleObject(firstCopy.Get(), 0), WAIT_OBJECT_0);
    ASSERT_NE(second, nullptr);

    // The new thread runs on a signal only: one signal, one more run in all.
    detection.finished = false;
    thread.Signal();
    ASSERT_TRUE(WaitUntil(detection.runs, 2));
    // The second run has only begun and still sleeps for 300 ms, so the checks below hold only if
    // Stop waits for it to finish.
    thread.Stop();
    EXPECT_TRUE(detection.finished);
    EXPECT_EQ(detection.runs.load(), 2);
    EXPECT_EQ(detection.reports.load(), 2);
    EXPECT_STREQ(detection.url, "b");
    // Stopping again after the thread has gone must do no harm.
    thread.Stop();
}
