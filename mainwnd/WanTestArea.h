#pragma once
// CWanTestArea: the main window's WAN quality test. The program starts the
// test's thread with the window; half a minute after a log-on, and again when
// the last call has ended, a run starts while the service's configuration
// allows it (a log-on it does not allow forgets the best WAN kept). A
// finished run's best WAN is kept in the user's settings; a telephone call
// starts with the best WAN of the latest run, else the one kept. A call
// starting stops the wait after a log-on and a configuration still on its
// way; the exit stops the thread.
// GUI thread only: the test reports its end from its own thread with a
// message posted to the window.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "nettest/NetTestServers.h"

class CWanTesting;
class CWnd;

class CWanTestArea
{
public:
    // What the area reads and keeps outside the window; the program's are
    // the kernel's and its configuration's, tests put their own in.
    struct THooks
    {
        std::function<bool()> loggedOn;
        // the service's configuration lets the test run
        std::function<bool()> testingEnabled;
        // the user's best WAN kept between runs (-1 none); keeping one saves the settings
        std::function<int32_t()> keptBestWan;
        std::function<void(int32_t wan)> keepBestWan;
        // the wait from a log-on to the run
        UINT logonDelayMs = 30000;
        // where a run finds the service, asked as it starts; without it the
        // servers given to StartThread stay
        std::function<TNetTestServers()> servers;
    };

    CWanTestArea(CWnd& window, UINT doneMessage);
    ~CWanTestArea();
    CWanTestArea(const CWanTestArea&) = delete;
    CWanTestArea& operator=(const CWanTestArea&) = delete;

    THooks& Hooks() { return m_hooks; }
    CWanTesting& Test() { return *m_test; }

    // The program's start: the test's thread, with where it finds its
    // configuration and reflectors. Without it no run ever starts.
    void StartThread(const TNetTestServers& servers);
    // The exit: a configuration on its way delivers nothing, the thread ends.
    void StopThread();
    bool ThreadRunning() const { return m_threadRunning; }

    void OnLoggedOn();
    void OnLoggingOff();
    // The last call has ended.
    void OnCallsOver();
    // Before a call starts.
    void OnCallStarting();
    // A telephone call's best WAN: the latest run's, else the one kept (-1 none).
    int32_t BestWan();

    bool OnTimer(UINT_PTR id);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    static void OnTestEvent(void* context, int code, uintptr_t value1, uintptr_t value2);
    bool StartRun();
    bool LatestBestWan(int32_t& wan);

    CWnd& m_window;
    UINT m_doneMessage;
    THooks m_hooks;
    HWND m_target = nullptr; // where the test's thread posts; set before the thread starts
    bool m_threadRunning = false;
    std::unique_ptr<CWanTesting> m_test;
};
