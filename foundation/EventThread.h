#pragma once
// The proxy-detection thread: each signal runs one detection of the proxy the
// system would use for the thread's address, and the outcome goes to a
// call-back on this thread. The peer-to-peer engine keeps one.
//
// The detection itself belongs to the network layer, above the foundation: the
// program's start-up installs it for every thread with SetDefaultDetector (a
// test may give one thread its own with SetDetector). A detector reads the
// address and fills the outcome text through GetUrl and OutcomeText, and
// reports with Report. Without any detector a run reports "not found".
//
// Start, Stop and the destructor belong to the owner's thread; Signal may come
// from any thread. The stop flag and the default detector are atomic; the
// address and the outcome text belong to the thread while it runs. No lock.
// Windows only.
#include "framework/String.h"
#include "framework/Sync.h"

#include <atomic>

struct sockaddr_in;

class CEventThread : public CEvent
{
public:
    // (call-back object, found, proxy address, outcome text), on the thread.
    using ResultCallback = void (*)(void* object, bool found, const sockaddr_in* proxy, const CString* text);
    using Detector = void (*)(CEventThread& thread);

    CEventThread();
    ~CEventThread() override;

    // Stops a running thread first. Returns the new thread's handle (null when
    // it could not start).
    HANDLE Start(ResultCallback callback, void* object, const char* url);
    // One detection run; a signal during a run causes no second one.
    void Signal();
    // Sets the stop flag and waits without limit: a running detection and its
    // call-back finish first.
    void Stop();

    // The detector of every thread that has none of its own; null: none.
    static void SetDefaultDetector(Detector detector);
    static Detector GetDefaultDetector();
    void SetDetector(Detector detector) { m_detector = detector; }
    const CString& GetUrl() const { return m_url; }
    CString& OutcomeText() { return m_outcome; }
    void Report(bool found, const sockaddr_in* proxy);

private:
    static unsigned __stdcall ThreadProc(void* self);
    void Run();

    unsigned m_threadId = 0;
    HANDLE m_thread = nullptr;
    CString m_url;
    CString m_outcome;
    ResultCallback m_callback = nullptr;
    void* m_object = nullptr;
    std::atomic<bool> m_stop{false};
    Detector m_detector = nullptr;
};
