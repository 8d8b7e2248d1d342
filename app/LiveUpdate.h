#pragma once
// The live update's worker: asks the web side which files are out of date
// (the version check), downloads each beside the file it replaces (".new";
// an archive is extracted), then swaps by renaming, keeping the previous file
// as ".old" for the next update's clean-up. Two threads, one after the other:
// the check and the download. Windows only.
//
// Downloaded code is not run unchecked: a download shorter or longer than its
// Content-Length fails, archive items are bounded, every name stays inside the
// program folder and means what it says (the version check refuses the
// others), a file that Windows may run or load (NeedsSignature) is installed
// only when its Authenticode signature verifies and names the publisher of
// the settings, and a swap that fails part-way is rolled back for every job
// already swapped.
#include <windows.h>

#include <cstdint>

#include "app/VersionCheck.h"
#include "framework/Handles.h"
#include "framework/String.h"

// The notifications (the dialog's message, WM_APP+0) as the worker sends them.
class ILiveUpdateSink
{
public:
    virtual ~ILiveUpdateSink() = default;
    // 1: a chunk of a download (name, received so far, this chunk, Content-Length).
    virtual void OnProgress(const char* name, int32_t received, int32_t chunk, int32_t total) = 0;
    // 2: a removal was done.
    virtual void OnRemoved(int jobIndex) = 0;
    // 3: an error ended the thread.
    virtual void OnError(const CString& text) = 0;
    // 4: the check ended; true when there are jobs.
    virtual void OnChecked(bool haveJobs) = 0;
    // 5: every file was swapped.
    virtual void OnFinished() = 0;
};

// Progress record of notification 1 (272 bytes, deleted by the receiver).
struct TLiveUpdateProgress
{
    char name[260];
    int32_t received;
    int32_t chunk;
    int32_t total;
};

// Whether a file is signed as ours. The system's check unless a test puts its
// own: the Authenticode signature verifies under a trusted root
// (WinVerifyTrust), and the signer's certificate is the publisher's, whose
// SHA-256 thumbprint the setting "UpdatePublisher" holds (Security key of the
// application's settings, foundation/SecuritySettings.h). Without that
// setting nothing is ours. Anything but a clear yes refuses the file.
using SignatureVerifier = bool (*)(const CString& path);
void SetSignatureVerifier(SignatureVerifier verifier);
bool VerifyFileSignature(const CString& path);
// Every file that Windows or the program may run or load needs a signature:
// programs, libraries, drivers, controls, installers, scripts, shortcuts,
// manifests and the like, and any name that is not confined.
bool NeedsSignature(const CString& name);

class CLiveUpdateWorker
{
public:
    CLiveUpdateWorker();
    ~CLiveUpdateWorker();
    CLiveUpdateWorker(const CLiveUpdateWorker&) = delete;
    CLiveUpdateWorker& operator=(const CLiveUpdateWorker&) = delete;

    // Notifications go to the window (SendNotifyMessage, heap payloads).
    void StartCheck(HWND window, UINT message, unsigned kind, const CString& userName);
    void StartDownload(HWND window, UINT message);
    // Tests (and a dialog of their own) take the notifications directly.
    void StartCheck(ILiveUpdateSink* sink, unsigned kind, const CString& userName);
    void StartDownload(ILiveUpdateSink* sink);
    void Stop();
    // Waits for the running thread to end.
    void Wait();

    // One file from the web side into the target; false when it is not all there.
    bool Download(const CString& folder, const CString& name, const CString& target);

    CDownloadJobList& GetJobs() { return m_jobs; }

private:
    static DWORD WINAPI CheckThread(void* self);
    static DWORD WINAPI DownloadThread(void* self);
    void RunCheck();
    void RunDownload();
    bool Extract(const CDownloadJob& job, CString& error);
    void Begin(LPTHREAD_START_ROUTINE routine);

    CUniqueHandle m_thread;
    CUniqueHandle m_stop;
    ILiveUpdateSink* m_sink = nullptr;
    ILiveUpdateSink* m_windowSink = nullptr;
    unsigned m_kind = 0;
    CString m_userName;
    CDownloadJobList m_jobs;
};
