#pragma once
// The version check: asks the service's web side which files of the
// installation are out of date, missing or to be removed ("latestversion.aspx")
// and, for the live update, makes one download job per file. Used by a
// background check, a one-shot check on a worker thread and the live update;
// each call runs on a worker thread with its own HTTP session. Windows only.
#include <windows.h>

#include <wininet.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "app/VersionReply.h"
#include "framework/Handles.h"
#include "framework/String.h"

// The language version of a ".lang" file as the language engine loads it.
bool ReadLanguageFileVersion(const CString& path, int& version);
// The running program's folder, its language files read by ReadLanguageFileVersion.
TInstallation ProgramInstallation();

// The request's path and query (after the web side's address).
CString BuildVersionRequest(unsigned kind, const CString& userName);

// The whole check against the web side.
bool QueryLatestVersion(bool& updateAvailable, unsigned kind, const CString& userName, CDownloadJobList* jobs,
                        CString& errorText);
// In which form the server offers a file ("Setup<name>", "<name>.zip", "<name>") and its size.
bool GetUpdateFileInfo(HINTERNET session, const CString& folder, const CString& name, int32_t& size,
                       bool& isZip, bool& isSetup, CString& errorText);

struct CVersionCheckResult
{
    bool ok = false;
    bool updateAvailable = false;
    CString errorText;
};
// The one-shot check: the result record goes to the window with the message
// (lParam, owned by the receiver). The caller owns the handle.
HANDLE StartVersionCheckThread(HWND window, UINT message, unsigned kind, const CString& userName);

// The background check: the first request after a minute, then at random
// intervals; the window hears (message, no payload) when something can be updated.
class CAutoUpdateCheck
{
public:
    CAutoUpdateCheck();
    ~CAutoUpdateCheck();
    CAutoUpdateCheck(const CAutoUpdateCheck&) = delete;
    CAutoUpdateCheck& operator=(const CAutoUpdateCheck&) = delete;

    void Start(HWND window, UINT message);
    // Returns when the thread has ended (after a request in progress).
    void Stop();
    bool IsRunning() const { return static_cast<bool>(m_thread); }

    // Tests: the first wait in milliseconds (60000 in the program).
    DWORD m_firstWaitMs = 60000;

private:
    static DWORD WINAPI ThreadProc(void* self);
    CUniqueHandle m_stop;
    CUniqueHandle m_thread;
    HWND m_window = nullptr;
    UINT m_message = 0;
};
