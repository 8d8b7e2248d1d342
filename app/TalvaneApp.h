#pragma once
// CTalvaneApp: the program's application object. It owns what must outlive
// every window (trace and log objects, usage statistics, the splash, the
// instance mutex, the hidden dialog, the kernel's view of the shell) and runs
// the start-up: tracing, the Windows version test, one instance per desktop
// session with the hand-over of a call or SMS to the instance that runs, the
// display test, the splash, the kernel, and the hidden dialog that creates the
// main window. Windows only; the user-interface thread.
#include <windows.h>

#include <memory>

#include "app/CrashReporter.h"
#include "app/UsageStatistics.h"
#include "controls/SplashWindow.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"

class CMainDlg;
class CQuvBase;

// How long a start waits for others; named so the start-up reads as its rules.
struct TStartWaits
{
    DWORD startMutexMs = 3000;   // another instance still in its own start-up
    int mutexProbeAttempts = 27; // creating the instance mutex's name
    DWORD mutexProbePauseMs = 1000;
    DWORD runningInstanceMs = 18000; // the running instance to leave (a restart)
    DWORD afterEndingMs = 2000;      // after ending the instance a restart replaces
};

class CTalvaneApp : public CWinApp
{
public:
    CTalvaneApp();
    ~CTalvaneApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The start-up's tracing: both files named after the program, the two
    // output hooks, and tracing on for the trace object (the network layers
    // trace through it too).
    void StartTracing();
    // One line of the application's trace (written while tracing is on).
    void Trace(const char* text);
    CQuvBase* GetTraceObject() const { return m_pTrace.get(); }
    CUsageStatistics& GetUsageStatistics() { return m_usageStatistics; }
    // The main window hides the splash before it shows a dialog of its own.
    CSplashScreen& GetSplash() { return m_splash; }

    // The program's icon as the dialog's small and big icon, for its caption
    // and its task-bar button; a program without the icon leaves them alone.
    static void SetDialogIcons(HWND dialog);

    // The two output hooks: every line goes into its ring; log lines go on to
    // the log file, trace lines nowhere else.
    static void LogLineCallback(CQuvBase* object, const char* module, int number1, int number2, int severity,
                                const char* text);
    static void TraceLineCallback(CQuvBase* object, const char* module, int number1, int number2,
                                  const char* text);

    TStartWaits m_waits;

private:
    // Another instance runs: true when a call or SMS was handed to it.
    bool HandOverToRunningInstance();
    // Ends the process a restart names, only when it is an instance of this program.
    void EndReplacedInstance();
    bool IsSupportedWindows();
    static bool IsWindowsXpOrLater();
    bool HasEnoughColours();

    CSplashScreen m_splash;
    std::unique_ptr<CQuvBase> m_pTrace;
    std::unique_ptr<CQuvBase> m_pLog;
    CUsageStatistics m_usageStatistics;
    CCrashReporter m_crashReporter; // its construction installs the crash filter
    CUniqueHandle m_instanceMutex;
    HRESULT m_comInitResult = E_FAIL;
    std::unique_ptr<CMainDlg> m_pHiddenDialog;
};

CTalvaneApp& GetTalvaneApp();
// Null before the application object exists and after it is gone.
CTalvaneApp* TryGetTalvaneApp();

// The process id a restart named, checked: true only when that process runs
// this program's own executable.
bool IsInstanceOfThisProgram(DWORD processId);
