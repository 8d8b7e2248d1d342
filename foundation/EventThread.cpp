/*
 * Runs proxy detections on a worker thread that sleeps on the object's own event. Start launches
 * the thread, Signal wakes it for one detection, and Stop wakes it with the stop flag set, then
 * waits for it to end. The detector answers through Report, which calls the owner's call-back on
 * the worker thread.
 */
#include "foundation/EventThread.h"

#include <process.h>
#include <winsock2.h>

#include "foundation/Threads.h"

namespace {

std::atomic<CEventThread::Detector> g_defaultDetector{nullptr};

} // namespace

void CEventThread::SetDefaultDetector(Detector detector)
{
    g_defaultDetector = detector;
}

CEventThread::Detector CEventThread::GetDefaultDetector()
{
    return g_defaultDetector;
}

CEventThread::CEventThread() : CEvent(FALSE, FALSE)
{
    ResetEvent();
}

CEventThread::~CEventThread()
{
    Stop();
}

HANDLE CEventThread::Start(ResultCallback callback, void* object, const char* url)
{
    // The call-back, object and address written next are read by a running thread, so that thread
    // has to be gone first.
    Stop();
    m_callback = callback;
    m_object = object;
    m_url = url;
    // A stop during a detection leaves the event set; the new thread must not
    // take that for a signal.
    ResetEvent();
    m_stop = false;
    m_thread = QuvBeginThread(ThreadProc, this);
    m_threadId = m_thread ? GetThreadId(m_thread) : 0;
    return m_thread;
}

void CEventThread::Signal()
{
    SetEvent();
}

void CEventThread::Stop()
{
    if (!m_thread)
        return;
    // The flag goes up before the event, so a thread woken from its wait finds it set and returns
    // without starting a detection.
    m_stop = true;
    SetEvent();
    QuvWaitThread(&m_thread, INFINITE);
}

void CEventThread::Report(bool found, const sockaddr_in* proxy)
{
    if (m_callback)
        m_callback(m_object, found, proxy, &m_outcome);
}

unsigned __stdcall CEventThread::ThreadProc(void* self)
{
    static_cast<CEventThread*>(self)->Run();
    _endthreadex(0);
    return 0;
}

void CEventThread::Run()
{
    while (WaitForSingleObject(m_hObject, INFINITE) == WAIT_OBJECT_0) {
        if (m_stop.exchange(false))
            return;
        // The thread's own detector wins over the default.
        if (const Detector detector = m_detector ? m_detector : g_defaultDetector.load()) {
            detector(*this);
        } else {
            // A program whose start-up installed no detection has none, as
            // one without the system's WinHTTP.
            const sockaddr_in none{};
            m_outcome += "No support for auto proxy detection present";
            Report(false, &none);
        }
        if (m_stop.exchange(false))
            return;
        ResetEvent();
    }
}
