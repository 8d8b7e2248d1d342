/*
 * Starts threads and runs their message loops. AfxBeginThread creates the system thread suspended,
 * sets its priority and resumes it unless told otherwise; ThreadEntry then calls the worker
 * function, or InitInstance followed by Run. Run alternates between idle work on an empty queue
 * and PumpMessage, which offers a message to PreTranslateMessage before dispatching it.
 * Thread-local variables hold the current thread object and the latest message, so the Afx
 * functions answer for the calling thread.
 */
#include "framework/WinThread.h"

#include "framework/WinApp.h"
#include "framework/Wnd.h"

#include <process.h>

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()

namespace {
thread_local CWinThread* t_thread = nullptr;
thread_local MSG t_msgCur{};

bool IdleMessage(const MSG& msg)
{
    thread_local POINT lastPoint{-1, -1};
    thread_local UINT lastMessage = 0;
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) {
        // Windows can send a mouse move without any motion, for instance when a window changes
        // under the pointer; such repeats must not restart idle work.
        if (msg.message == lastMessage && msg.pt.x == lastPoint.x && msg.pt.y == lastPoint.y)
            return false;
        lastPoint = msg.pt;
        lastMessage = msg.message;
        return true;
    }
    constexpr UINT kSysTimer = 0x0118; // the caret's blink is no reason for idle work
    return msg.message != WM_PAINT && msg.message != kSysTimer;
}
} // namespace

BOOL AfxIsIdleMessage(MSG* pMsg)
{
    return IdleMessage(*pMsg);
}

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam)
{
}

CWinThread::~CWinThread()
{
    // _beginthreadex leaves its handle to the caller to close. Closing it does not end the thread,
    // so an object may do this while its own thread is still finishing.
    if (m_hThread)
        ::CloseHandle(m_hThread);
    if (t_thread == this)
        t_thread = nullptr;
}

unsigned __stdcall CWinThread::ThreadEntry(void* param)
{
    auto* thread = static_cast<CWinThread*>(param);
    // Set before the thread's own code runs, so that AfxGetThread works inside the worker function
    // and InitInstance.
    t_thread = thread;
    int exitCode;
    if (thread->m_pfnThreadProc)
        exitCode = static_cast<int>(thread->m_pfnThreadProc(thread->m_pThreadParams));
    else if (!thread->InitInstance())
        exitCode = thread->ExitInstance();
    else
        exitCode = thread->Run();
    CWnd::DeleteTempMaps();
    t_thread = nullptr;
    // Delete may free the object, so the exit code is kept in a local and the object is not
    // touched afterwards.
    if (thread->m_bAutoDelete)
        thread->Delete();
    return static_cast<unsigned>(exitCode);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    // A second start is refused, since it would overwrite a handle that still has to be closed.
    if (m_hThread)
        return FALSE;
    unsigned id = 0;
    // Without CREATE_SUSPENDED the new thread can run before the two members below are set.
    // AfxBeginThread adds the flag, so there both are stored first.
    uintptr_t handle = ::_beginthreadex(lpSecurityAttrs, nStackSize, &CWinThread::ThreadEntry, this,
                                        dwCreateFlags & CREATE_SUSPENDED, &id);
    if (!handle)
        return FALSE;
    m_hThread = reinterpret_cast<HANDLE>(handle);
    m_nThreadID = id;
    return TRUE;
}

BOOL CWinThread::InitInstance()
{
    return FALSE; // a user-interface thread says what it shows
}

int CWinThread::ExitInstance()
{
    return static_cast<int>(m_msgCur.wParam);
}

void CWinThread::Delete()
{
    if (m_bAutoDelete)
        delete this;
}

int CWinThread::Run()
{
    bool idle = true;
    LONG idleCount = 0;
    MSG peek;
    for (;;) {
        // Peeks again after each idle step, so new input waits for one OnIdle call at most;
        // PM_NOREMOVE leaves the message for PumpMessage. With the OnIdle below, count 0 asks for
        // more and count 1 ends the idle phase.
        while (idle && !::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++))
                idle = false;
        }
        // Drains the queue before idle work is considered again. On an empty queue the first
        // PumpMessage blocks, which is how the thread sleeps.
        do {
            if (!PumpMessage())
                return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PumpMessage()
{
    // Zero means WM_QUIT, which stays in m_msgCur so that ExitInstance can return its wParam.
    if (!::GetMessageA(&m_msgCur, nullptr, 0, 0))
        return FALSE;
    // Copied before dispatch, so handlers that call AfxGetCurrentMessage see the message being
    // handled.
    t_msgCur = m_msgCur;
    // WM_KICKIDLE is neither translated nor dispatched, but it still passes IsIdleMessage and so
    // starts a new idle phase in Run.
    if (m_msgCur.message != WM_KICKIDLE && !PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageA(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg)
{
    return IdleMessage(*pMsg);
}

BOOL CWinThread::OnIdle(LONG lCount)
{
    if (lCount <= 0) {
        // command states of the main window's controls and bars
        CWnd* main = GetMainWnd();
        if (main && main->m_hWnd && main->IsWindowVisible()) {
            main->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
            main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
        }
        return TRUE;
    }
    // The second idle step drops the temporary window wrappers, so a pointer to one must not be
    // kept across messages.
    CWnd::DeleteTempMaps();
    return FALSE;
}

BOOL CWinThread::DispatchThreadMessageEx(MSG* pMsg)
{
    framework::MsgCall call;
    call.message = pMsg->message;
    call.wParam = pMsg->wParam;
    call.lParam = pMsg->lParam;
    return DispatchMsg(call);
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg)
{
    // A thread message has no window to be dispatched to, so it goes through this object's message
    // map; a handled one is reported as consumed.
    if (!pMsg->hwnd)
        return DispatchThreadMessageEx(pMsg);
    CWnd* main = GetMainWnd();
    if (CWnd::WalkPreTranslateTree(CWnd::HwndOf(main), pMsg))
        return TRUE;
    // A window outside the main window's family (a modeless dialog of its
    // own) was walked above; the main window still sees its keys last.
    if (main && main->m_hWnd) {
        CWnd* pWnd = CWnd::FromHandle(pMsg->hwnd);
        if (pWnd && pWnd->GetTopLevelParent()->m_hWnd != main->m_hWnd)
            return main->PreTranslateMessage(pMsg);
    }
    return FALSE;
}

// ---------------------------------------------------------------------------

CWinThread* AfxGetThread()
{
    // Threads started through ThreadEntry are found here. The application's thread does not pass
    // through it and is recognised below by the id its constructor stored; any other thread gets
    // null.
    if (t_thread)
        return t_thread;
    CWinApp* app = AfxGetApp();
    if (app && app->m_nThreadID == ::GetCurrentThreadId())
        return app;
    return nullptr;
}

CWnd* AfxGetMainWnd()
{
    CWinThread* thread = AfxGetThread();
    return thread ? thread->GetMainWnd() : nullptr;
}

const MSG* AfxGetCurrentMessage()
{
    return &t_msgCur;
}

BOOL AfxPreTranslateMessage(MSG* pMsg)
{
    if (CWinThread* thread = AfxGetThread())
        return thread->PreTranslateMessage(pMsg);
    return CWnd::WalkPreTranslateTree(nullptr, pMsg);
}

BOOL AfxPumpMessage()
{
    if (CWinThread* thread = AfxGetThread())
        return thread->PumpMessage();
    // A thread without a thread object reads straight into the thread-local message, then follows
    // the same filter and dispatch steps as CWinThread::PumpMessage.
    if (!::GetMessageA(&t_msgCur, nullptr, 0, 0))
        return FALSE;
    if (t_msgCur.message != WM_KICKIDLE && !AfxPreTranslateMessage(&t_msgCur)) {
        ::TranslateMessage(&t_msgCur);
        ::DispatchMessageA(&t_msgCur);
    }
    return TRUE;
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    auto* thread = new CWinThread(pfnThreadProc, pParam);
    if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        delete thread;
        return nullptr;
    }
    // The thread is still suspended here, so its priority is set before it runs and before it
    // could finish and delete the object.
    thread->SetThreadPriority(nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED))
        thread->ResumeThread();
    // Once resumed with m_bAutoDelete set, the thread may end and delete the object at any moment;
    // a caller that needs the pointer should start it suspended.
    return thread;
}

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    CObject* object = pThreadClass ? pThreadClass->CreateObject() : nullptr;
    auto* thread = DYNAMIC_DOWNCAST(CWinThread, object);
    // The cast gives null for an object of another class, so the uncast pointer is the one to
    // delete.
    if (!thread) {
        delete object;
        return nullptr;
    }
    if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}
