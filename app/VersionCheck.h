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

#include "framework/Handles.h"
#include "framework/String.h"

struct CDownloadJob
{
    CString folder;    // the update folder on the server
    CString name;      // relative to the program folder, as the server wrote it
    CString localPath; // program folder + name
    CString currentVersion;
    CString newVersion;
    int32_t size = 0;
    bool isZip = false;
    bool isSetup = false;
    bool isDelete = false;
    CString newPath; // localPath without its extension, + ".new"
    CString oldPath; // the same with ".old"
};

// Thread-safe, ordered; jobs are only added. Records handed out are copies.
class CDownloadJobList
{
public:
    // The new index, or -1 with the error text when the path cannot be split.
    int AddJob(const CString& folder, const CString& name, const CString& localPath,
               const CString& currentVersion, const CString& newVersion, int32_t size, bool isZip,
               bool isSetup, bool isDelete, CString& errorText);
    bool GetJob(int index, CDownloadJob& job) const;
    int GetCount() const;
    CString GetName(int index) const;
    CString GetLocalPath(int index) const;
    CString GetFolder(int index) const;
    CString GetCurrentVersion(int index) const;
    CString GetNewVersion(int index) const;
    int32_t GetSize(int index) const;
    int GetIsDelete(int index) const;
    void RemoveAll();

private:
    mutable std::mutex m_lock;
    std::vector<CDownloadJob> m_jobs;
};

// A name the server gives stays inside the program folder and names the file
// its letters say: relative, no "..", no drive or stream, no device name, no
// 8.3 alias ("~"), no control character, and no part that ends in a dot or a
// blank (which Windows drops). Other lines are ignored.
bool IsConfinedFileName(const CString& name);

// What the reply is checked against: the local installation. Tests give their
// own folder; the program's is the executable's.
struct TInstallation
{
    CString folder; // ends with "\"
    // The language version of a local ".lang" file; false when it cannot be read.
    bool (*languageVersion)(const CString& path, int& version) = nullptr;
};

// The language version of a ".lang" file as the language engine loads it.
bool ReadLanguageFileVersion(const CString& path, int& version);
// The running program's folder, its language files read by ReadLanguageFileVersion.
TInstallation ProgramInstallation();

// The request's path and query (after the web side's address).
CString BuildVersionRequest(unsigned kind, const CString& userName);

// Reads a reply; with a job list, every file found becomes a job (the sizes
// asked through fileInfo), without one, reading stops at the first update.
// fileInfo: (folder, name, size, zip, setup) -> found.
using FileInfoQuery = bool (*)(void* context, const CString& folder, const CString& name, int32_t& size,
                               bool& isZip, bool& isSetup);
bool ReadVersionReply(const CString& reply, const TInstallation& installation, bool& updateAvailable,
                      CDownloadJobList* jobs, FileInfoQuery fileInfo, void* context, CString& errorText);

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
