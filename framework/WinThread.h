#pragma once
// CWinThread: a thread with a message loop of the framework (a user-interface
// thread), or a plain worker running one function.
//
// The loop of Run: every message goes through PreTranslateMessage first
// (the objects of its window and of the window's parents, then the thread's
// main window), then to the window; when the queue is empty OnIdle runs
// (update of command states, then the temporary objects are freed). A thread
// whose main window is destroyed leaves its loop.
//
// An auto-deleting thread object (the default) deletes itself when its thread
// ends; a caller that waits for the thread through the object turns that off.

#include "framework/CmdTarget.h"

#include <windows.h>

class CWnd;

typedef UINT(__cdecl* AFX_THREADPROC)(LPVOID);

class CWinThread : public CCmdTarget
{
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
    ~CWinThread() override;

    // Starts the thread (CREATE_SUSPENDED leaves it waiting for ResumeThread).
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0,
                      LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    DWORD SuspendThread() { return ::SuspendThread(m_hThread); }
    int GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
    BOOL SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return ::PostThreadMessageA(m_nThreadID, message, wParam, lParam);
    }
    operator HANDLE() const { return m_hThread; }

    // --- run on the thread itself
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL PumpMessage();
    virtual BOOL OnIdle(LONG lCount);
    virtual BOOL IsIdleMessage(MSG* pMsg);
    // Handles a message posted to the thread (no window) through the map.
    BOOL DispatchThreadMessageEx(MSG* pMsg);
    virtual void Delete();
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }

    CWnd* m_pMainWnd = nullptr;
    CWnd* m_pActiveWnd = nullptr;
    BOOL m_bAutoDelete = TRUE;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    MSG m_msgCur{};
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    friend class CWinApp;
    static unsigned __stdcall ThreadEntry(void* param);
};

// A worker thread running pfnThreadProc(pParam), or a user-interface thread
// of a class made with DECLARE_DYNCREATE. Null when it cannot be started.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

// The thread object of the calling thread (the application on its thread), or null.
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
// One message through the calling thread's pre-translation and dispatch;
// FALSE at WM_QUIT.
BOOL AfxPumpMessage();
// The message last taken from the queue on this thread.
const MSG* AfxGetCurrentMessage();
// FALSE for messages that come by themselves (repainting, a mouse that did
// not move), which must not start idle work.
BOOL AfxIsIdleMessage(MSG* pMsg);
// The calling thread's pre-translation of a message, with or without a thread object.
BOOL AfxPreTranslateMessage(MSG* pMsg);
