/*
 * Turns log-ons, log-offs and call events into runs of the WAN test, and its results into one kept
 * WAN number. A log-on arms a timer and OnTimer starts the run, while the end of the last call
 * starts one at once. The end of a run crosses from the test's thread as a posted message, so
 * OnMessage reads the results and calls the keepBestWan hook on the window's thread. The hooks are
 * optional, and a missing testingEnabled counts as a refusal.
 */
#include "mainwnd/WanTestArea.h"

#include "framework/Wnd.h"
#include "mainwnd/MainWindowIds.h"
#include "nettest/WanTesting.h"

using namespace main_ids;

CWanTestArea::CWanTestArea(CWnd& window, UINT doneMessage)
    : m_window(window), m_doneMessage(doneMessage), m_test(std::make_unique<CWanTesting>())
{
}

CWanTestArea::~CWanTestArea()
{
    // The callback reaches this object through a raw pointer, so the thread must end before the
    // members go.
    StopThread();
}

void CWanTestArea::StartThread(const TNetTestServers& servers)
{
    m_test->SetServers(servers);
    m_threadRunning = m_test->StartThread();
}

void CWanTestArea::StopThread()
{
    m_test->Cancel();
    m_test->StopThread();
    m_threadRunning = false;
}

void CWanTestArea::OnLoggedOn()
{
    m_window.SetTimer(kTimerWanTest, m_hooks.logonDelayMs, nullptr);
}

void CWanTestArea::OnLoggingOff()
{
    m_window.KillTimer(kTimerWanTest);
}

void CWanTestArea::OnCallsOver()
{
    if (m_hooks.testingEnabled && m_hooks.testingEnabled())
        StartRun();
}

void CWanTestArea::OnCallStarting()
{
    m_window.KillTimer(kTimerWanTest);
    // Cancelling the retrieval alone would leave the test waiting for a
    // configuration that never comes, and no later run could start: the
    // stop also takes it back to idle.
    const CWanTesting::EState state = m_test->GetState();
    // A run that is past fetching its configuration is left to go on during the call.
    if (state == CWanTesting::RetrievingConfigFromLocalDns ||
        state == CWanTesting::RetrievingConfigFromRemoteDns)
        m_test->Stop();
}

int32_t CWanTestArea::BestWan()
{
    int32_t wan = -1;
    if (LatestBestWan(wan))
        return wan;
    return m_hooks.keptBestWan ? m_hooks.keptBestWan() : -1;
}

bool CWanTestArea::LatestBestWan(int32_t& wan)
{
    const WanProbes::TResult* results = nullptr;
    uint32_t count = 0;
    // On failure wan stays untouched, so callers keep their -1.
    if (!m_test->GetResult(results, count) || count == 0)
        return false;
    wan = int32_t(results[0].wan);
    return true;
}

bool CWanTestArea::StartRun()
{
    // Taken before the test starts, because OnTestEvent reads it on the other thread.
    m_target = m_window.GetSafeHwnd();
    if (m_hooks.servers)
        m_test->SetServers(m_hooks.servers());
    return m_test->StartTest(&CWanTestArea::OnTestEvent, this);
}

bool CWanTestArea::OnTimer(UINT_PTR id)
{
    if (id != kTimerWanTest)
        return false;
    // A window timer repeats until killed; this makes it fire once per log-on.
    m_window.KillTimer(kTimerWanTest);
    const bool loggedOn = m_hooks.loggedOn && m_hooks.loggedOn();
    if (loggedOn && m_hooks.testingEnabled && m_hooks.testingEnabled())
        StartRun();
    else if (m_hooks.keepBestWan)
        m_hooks.keepBestWan(-1);
    return true;
}

void CWanTestArea::OnTestEvent(void* context, int code, uintptr_t, uintptr_t)
{
    // the test's own thread: only the end of a run matters to the window
    auto* self = static_cast<CWanTestArea*>(context);
    if (code == CWanTesting::eFinished && self->m_target)
        ::PostMessageA(self->m_target, self->m_doneMessage, 0, 0);
}

bool CWanTestArea::OnMessage(UINT message, WPARAM, LPARAM, LRESULT& result)
{
    if (message != m_doneMessage)
        return false;
    result = 0;
    int32_t wan = -1;
    // A run that ended without results leaves the WAN kept earlier as it was.
    if (LatestBestWan(wan) && m_hooks.keepBestWan)
        m_hooks.keepBestWan(wan);
    return true;
}
