#include "app/LiveUpdate.h"

#include <softpub.h>
#include <wininet.h>
#include <wintrust.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "app/ProblemReport.h"
#include "app/SystemHelpers.h"
#include "skin/ZipReader.h"

namespace {

constexpr DWORD kChunkBytes = 255;
// An update file or archive item larger than this is no file of ours.
constexpr uint64_t kItemLimit = 256ull << 20;

std::atomic<SignatureVerifier> g_verifier{nullptr};

bool SystemVerifies(const CString& path)
{
    std::wstring wide(path.GetLength() + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), static_cast<int>(wide.size()));
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = wide.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return status == ERROR_SUCCESS;
}

bool Exists(const CString& path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

class CWindowSink : public ILiveUpdateSink
{
public:
    CWindowSink(HWND window, UINT message) : m_window(window), m_message(message) {}
    void OnProgress(const char* name, int32_t received, int32_t chunk, int32_t total) override
    {
        auto* record = new TLiveUpdateProgress{};
        lstrcpynA(record->name, name, sizeof(record->name));
        record->received = received;
        record->chunk = chunk;
        record->total = total;
        Send(1, reinterpret_cast<LPARAM>(record), [record] { delete record; });
    }
    void OnRemoved(int index) override
    {
        Send(2, index, [] {});
    }
    void OnError(const CString& text) override
    {
        auto* copy = new CString(text);
        Send(3, reinterpret_cast<LPARAM>(copy), [copy] { delete copy; });
    }
    void OnChecked(bool haveJobs) override
    {
        Send(4, haveJobs ? 1 : 0, [] {});
    }
    void OnFinished() override
    {
        Send(5, 1, [] {});
    }

private:
    template <typename Free> void Send(WPARAM code, LPARAM value, Free free)
    {
        if (!SendNotifyMessageA(m_window, m_message, code, value))
            free();
    }
    HWND m_window;
    UINT m_message;
};

} // namespace

void SetSignatureVerifier(SignatureVerifier verifier)
{
    g_verifier = verifier;
}

bool VerifyFileSignature(const CString& path)
{
    SignatureVerifier verifier = g_verifier.load();
    return verifier ? verifier(path) : SystemVerifies(path);
}

bool NeedsSignature(const CString& name)
{
    CString lower(name);
    lower.MakeLower();
    return lower.Right(4) == ".exe" || lower.Right(4) == ".dll";
}

CLiveUpdateWorker::CLiveUpdateWorker()
{
    m_stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CLiveUpdateWorker::~CLiveUpdateWorker()
{
    Stop();
    CloseHandle(m_stop);
    delete m_windowSink;
}

void CLiveUpdateWorker::Begin(LPTHREAD_START_ROUTINE routine)
{
    ResetEvent(m_stop);
    m_thread = CreateThread(nullptr, 0, routine, this, 0, nullptr);
}

void CLiveUpdateWorker::StartCheck(HWND window, UINT message, unsigned kind, const CString& userName)
{
    delete m_windowSink;
    m_windowSink = new CWindowSink(window, message);
    StartCheck(m_windowSink, kind, userName);
}

void CLiveUpdateWorker::StartDownload(HWND window, UINT message)
{
    Wait();
    delete m_windowSink;
    m_windowSink = new CWindowSink(window, message);
    StartDownload(m_windowSink);
}

void CLiveUpdateWorker::StartCheck(ILiveUpdateSink* sink, unsigned kind, const CString& userName)
{
    if (m_thread && WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT)
        return;
    Wait();
    m_sink = sink;
    m_kind = kind;
    m_userName = userName;
    Begin(&CLiveUpdateWorker::CheckThread);
}

void CLiveUpdateWorker::StartDownload(ILiveUpdateSink* sink)
{
    Wait();
    m_sink = sink;
    Begin(&CLiveUpdateWorker::DownloadThread);
}

void CLiveUpdateWorker::Stop()
{
    if (!m_thread)
        return;
    SetEvent(m_stop);
    Wait();
}

void CLiveUpdateWorker::Wait()
{
    if (!m_thread)
        return;
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

DWORD WINAPI CLiveUpdateWorker::CheckThread(void* self)
{
    static_cast<CLiveUpdateWorker*>(self)->RunCheck();
    return 0;
}

DWORD WINAPI CLiveUpdateWorker::DownloadThread(void* self)
{
    static_cast<CLiveUpdateWorker*>(self)->RunDownload();
    return 0;
}

void CLiveUpdateWorker::RunCheck()
{
    if (GetExecutablePath(true).IsEmpty()) {
        m_sink->OnError("Unable to get the modulename");
        return;
    }
    bool available = false;
    CString error;
    if (QueryLatestVersion(available, m_kind, m_userName, &m_jobs, error))
        m_sink->OnChecked(m_jobs.GetCount() > 0);
    else
        m_sink->OnError(error);
}

bool CLiveUpdateWorker::Download(const CString& folder, const CString& name, const CString& target)
{
    CString trimmed(folder);
    trimmed.Trim('/');
    if (!trimmed.IsEmpty())
        trimmed = "/" + trimmed;
    HANDLE file =
        CreateFileA(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = false;
    HINTERNET session = InternetOpenA("download request", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET reply =
        session
            ? InternetOpenUrlA(session, GetWebSideAddress() + trimmed + "/" + name, nullptr, 0,
                               INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 1)
            : nullptr;
    char status[16] = {}, length[32] = {};
    DWORD statusSize = sizeof(status), lengthSize = sizeof(length);
    if (reply && HttpQueryInfoA(reply, HTTP_QUERY_STATUS_CODE, status, &statusSize, nullptr) &&
        CString(status) == "200" &&
        HttpQueryInfoA(reply, HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr)) {
        const long long total = std::atoll(length);
        if (total == 0) {
            m_sink->OnProgress(name, 0, 0, 0);
            ok = true;
        } else if (total > 0 && uint64_t(total) <= kItemLimit) {
            long long received = 0;
            char buffer[kChunkBytes];
            DWORD read = 0;
            bool stopped = false, failed = false;
            // Read to the end of the body: the whole file, or it does not count.
            while (InternetReadFile(reply, buffer, kChunkBytes, &read) && read > 0) {
                received += read;
                DWORD written = 0;
                if (received > total || !WriteFile(file, buffer, read, &written, nullptr) ||
                    written != read) {
                    failed = true;
                    break;
                }
                m_sink->OnProgress(name, static_cast<int32_t>(received), static_cast<int32_t>(read),
                                   static_cast<int32_t>(total));
                if (WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0) {
                    SetEvent(m_stop); // the caller sees it too
                    stopped = true;
                    break;
                }
            }
            ok = !stopped && !failed && received == total;
        }
    }
    if (reply)
        InternetCloseHandle(reply);
    if (session)
        InternetCloseHandle(session);
    CloseHandle(file);
    return ok;
}

bool CLiveUpdateWorker::Extract(const CDownloadJob& job, CString& error)
{
    const CString archive = job.localPath + ".zip";
    CZipReader zip;
    zip.SetLimits(kItemLimit, kItemLimit);
    if (!zip.OpenFile(archive)) {
        error.Format("Unable to extract %s (1)", archive.GetString());
        return false;
    }
    uint64_t size = 0;
    CString item(job.name);
    item.Replace('\\', '/');
    if (!zip.GetItemSize(item, &size) && !zip.GetItemSize(job.name, &size)) {
        error.Format("Unable to extract %s (2)", archive.GetString());
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(size));
    uint64_t got = size;
    if (!zip.Extract(item, buffer.data(), &got) && !zip.Extract(job.name, buffer.data(), &got)) {
        error.Format("Unable to extract %s (3)", archive.GetString());
        return false;
    }
    HANDLE file =
        CreateFileA(job.newPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error.Format("Unable to extract %s (4,%u)", (job.newPath + ".zip").GetString(),
                     unsigned(GetLastError()));
        return false;
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, buffer.data(), static_cast<DWORD>(got), &written, nullptr) && written == got;
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (!ok)
        error.Format("Unable to extract %s (5,%u)", (job.newPath + ".zip").GetString(), unsigned(code));
    return ok;
}

void CLiveUpdateWorker::RunDownload()
{
    const int count = m_jobs.GetCount();
    std::vector<CDownloadJob> jobs(count);
    for (int i = 0; i < count; ++i)
        m_jobs.GetJob(i, jobs[i]);

    for (const CDownloadJob& job : jobs) {
        if (Exists(job.oldPath) && !DeleteFileA(job.oldPath)) {
            CString text;
            text.Format("Unable to delete an old file [error:%u]", unsigned(GetLastError()));
            m_sink->OnError(text);
            return;
        }
    }

    for (const CDownloadJob& job : jobs) {
        if (job.isDelete)
            continue;
        CString remote = job.name, target = job.newPath;
        if (job.isSetup) {
            remote = "setup" + job.name;
        } else if (job.isZip) {
            remote = job.name + ".zip";
            target = job.localPath + ".zip";
        }
        if (!Download(job.folder, remote, target)) {
            if (WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0)
                m_sink->OnError("Liveupdate aborted by user");
            else
                m_sink->OnError("Unable to download file " + remote);
            return;
        }
        CString error;
        if (job.isZip && !Extract(job, error)) {
            m_sink->OnError(error);
            return;
        }
        if (NeedsSignature(job.name) && !VerifyFileSignature(job.newPath)) {
            DeleteFileA(job.newPath);
            m_sink->OnError("The file " + job.name + " is not signed as ours; nothing was changed");
            return;
        }
    }

    int failed = -1;
    for (int i = 0; i < count; ++i) {
        const CDownloadJob& job = jobs[i];
        if (Exists(job.localPath) && !MoveFileA(job.localPath, job.oldPath)) {
            m_sink->OnError("Unable to rename the current file");
            failed = i;
            break;
        }
        if (job.isDelete) {
            m_sink->OnRemoved(i);
            continue;
        }
        if (!MoveFileA(job.newPath, job.localPath)) {
            m_sink->OnError("Unable to rename the new file");
            failed = i;
            break; // a mixed installation is never left: undo all from here
        }
        if (job.isZip)
            DeleteFileA(job.localPath + ".zip");
    }
    if (failed >= 0) {
        for (int i = failed; i >= 0; --i) {
            const CDownloadJob& job = jobs[i];
            if (!job.isDelete && Exists(job.localPath) && !Exists(job.newPath))
                MoveFileA(job.localPath, job.newPath);
            if (Exists(job.oldPath))
                MoveFileA(job.oldPath, job.localPath);
        }
        return;
    }
    m_sink->OnFinished();
}
