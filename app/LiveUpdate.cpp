/*
 * Looks for program updates and installs them on a worker thread, reporting to a sink that may
 * pass the events on to a window. RunCheck fills m_jobs, and RunDownload works from a copy of that
 * list, so a check has to come before a download. The download fetches and verifies the files of
 * all jobs first, then swaps them in by renaming, and undoes the renames if one step fails. A
 * thread is started only after the previous one has ended, and m_stop asks a running download to
 * give up.
 */
#include "app/LiveUpdate.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wininet.h>
#include <wintrust.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ProblemReport.h"
#include "app/SystemHelpers.h"
#include "foundation/SecuritySettings.h"
#include "framework/Handles.h"
#include "skin/ZipReader.h"

namespace {

// The stop event is looked at after each chunk, so this also bounds how much is still written
// after a stop.
constexpr DWORD kChunkBytes = 255;
// An update file or archive item larger than this is no file of ours.
constexpr uint64_t kItemLimit = 256ull << 20;

// Null selects the system's own check. It is atomic because the worker thread reads it while
// another thread may set it.
std::atomic<SignatureVerifier> g_verifier{nullptr};

// The setting that names the publisher: the SHA-256 of its code-signing
// certificate in hex, as a certificate viewer shows it (case, blanks and
// colons do not matter); several in a row for a certificate's renewal.
constexpr char kPublisherSetting[] = "UpdatePublisher";
// A SHA-256 has 32 bytes, each written as two hex digits.
constexpr int kThumbprintDigits = 64;

// Hashes the whole encoded certificate and looks for the result among the thumbprints in the
// setting. A renewed certificate has another hash, hence the list.
bool IsPublisherCertificate(PCCERT_CONTEXT certificate)
{
    BYTE hash[32];
    DWORD size = sizeof(hash);
    if (!CryptHashCertificate(0, CALG_SHA_256, 0, certificate->pbCertEncoded, certificate->cbCertEncoded,
                              hash, &size) ||
        size != sizeof(hash))
        return false;
    CString thumbprint;
    for (BYTE b : hash)
        thumbprint.AppendFormat("%02x", b);
    // Only hex digits are kept, in lower case to match "%02x" above: "AB:CD 12" becomes "abcd12".
    CString digits;
    const CString setting = ReadSecuritySetting(kPublisherSetting);
    for (int i = 0; i < setting.GetLength(); ++i)
        if (std::isxdigit(static_cast<unsigned char>(setting[i])))
            digits += static_cast<char>(std::tolower(static_cast<unsigned char>(setting[i])));
    // Anything but whole thumbprints names nobody.
    if (digits.IsEmpty() || digits.GetLength() % kThumbprintDigits != 0)
        return false;
    // Steps by whole thumbprints, so a match can't straddle two of them: 128 digits are compared
    // at 0 and at 64. A setting of 70 digits was already refused as a whole.
    for (int at = 0; at < digits.GetLength(); at += kThumbprintDigits)
        if (digits.Mid(at, kThumbprintDigits) == thumbprint)
            return true;
    return false;
}

// Verifies under the system's trusted roots, then asks who signed: any
// holder of a code-signing certificate passes the first test.
bool SystemVerifies(const CString& path)
{
    // The -1 below converts the terminator too, hence one more character. A code-page string never
    // becomes longer, counted in characters, when widened, so its byte length is enough.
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
    // WTD_STATEACTION_VERIFY keeps the state that the signer lookup below reads. It has to be
    // released by the closing call, whether the verification succeeded or not.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    bool ours = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data) == ERROR_SUCCESS;
    if (ours) {
        // The state kept by the verification holds the signer's chain, its
        // own certificate first.
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer =
            provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        ours = signer && signer->csCertChain > 0 && signer->pasCertChain[0].pCert &&
               IsPublisherCertificate(signer->pasCertChain[0].pCert);
    }
    // This frees the state, and with it the provider and signer data, so the answer must already
    // be in `ours`.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return ours;
}

bool Exists(const CString& path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Turns the worker's events into window messages with codes 1 to 5 in WPARAM. Codes 1 and 3 carry
// a heap object in LPARAM, which the receiving window has to delete once the message was accepted.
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
    // SendNotifyMessage returns without waiting when the window belongs to another thread. A
    // waiting send would deadlock while that thread sits in Wait for this one. The message may be
    // handled after the caller's locals are gone, hence the heap copies; if it can't be sent,
    // `free` releases them here.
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
    // Loaded once, so the pointer that is tested is also the one that is called.
    SignatureVerifier verifier = g_verifier.load();
    return verifier ? verifier(path) : SystemVerifies(path);
}

bool NeedsSignature(const CString& name)
{
    // Programs, libraries, drivers, controls, installers, scripts and
    // shortcuts, and what tells Windows how to load or open them.
    static constexpr const char* kRunnable[] = {
        "exe",    "dll",       "ocx",         "sys",      "drv",
        "cpl",    "scr",       "com",         "pif",      "msi",
        "msp",    "mst",       "bat",         "cmd",      "vb",
        "vbs",    "vbe",       "js",          "jse",      "ws",
        "wsf",    "wsc",       "wsh",         "sct",      "ps1",
        "psm1",   "psd1",      "hta",         "lnk",      "url",
        "scf",    "shs",       "reg",         "inf",      "ins",
        "isp",    "msc",       "jar",         "chm",      "hlp",
        "ax",     "acm",       "ime",         "tlb",      "mui",
        "efi",    "vxd",       "xbap",        "manifest", "local",
        "config", "appref-ms", "application", "gadget",   "settingcontent-ms",
    };
    // A name that is not what it seems is treated as the worst it could be.
    if (!IsConfinedFileName(name))
        return true;
    // Letters compare as the system compares names: an extension that is
    // one of these to Windows is one.
    CString file(name);
    // Only the last path component is judged, with either separator: "a.b/readme" gives "readme",
    // which has no extension, so the dot in the folder name does not count.
    file.Replace('/', '\\');
    file = file.Mid(file.ReverseFind('\\') + 1);
    if (IsSameFileName(file, "desktop.ini"))
        return true;
    // The last dot decides, so "notes.txt.exe" counts as "exe".
    const int dot = file.ReverseFind('.');
    if (dot < 0)
        return false;
    const CString extension = file.Mid(dot + 1);
    for (const char* runnable : kRunnable)
        if (IsSameFileName(extension, runnable))
            return true;
    return false;
}

// The event resets itself: a wait that sees it also clears it, which is why Download sets it again
// for its caller. The job list compares names with IsSameFileName.
CLiveUpdateWorker::CLiveUpdateWorker()
    : m_stop(CreateEventA(nullptr, FALSE, FALSE, nullptr)), m_jobs(&IsSameFileName)
{
}

// The thread uses both this object and the window sink, so it must have ended before either goes
// away.
CLiveUpdateWorker::~CLiveUpdateWorker()
{
    Stop();
    delete m_windowSink;
}

// Expects the previous thread to be gone. The event is cleared first, as a stop that came when no
// download was looking would otherwise end the next one at its first chunk.
void CLiveUpdateWorker::Begin(LPTHREAD_START_ROUTINE routine)
{
    ResetEvent(m_stop.Get());
    m_thread.Reset(CreateThread(nullptr, 0, routine, this, 0, nullptr));
}

void CLiveUpdateWorker::StartCheck(HWND window, UINT message, unsigned kind, const CString& userName)
{
    delete m_windowSink;
    m_windowSink = new CWindowSink(window, message);
    StartCheck(m_windowSink, kind, userName);
}

void CLiveUpdateWorker::StartDownload(HWND window, UINT message)
{
    // A running thread may still report to the present window sink, so it is waited for before
    // that sink is deleted.
    Wait();
    delete m_windowSink;
    m_windowSink = new CWindowSink(window, message);
    StartDownload(m_windowSink);
}

void CLiveUpdateWorker::StartCheck(ILiveUpdateSink* sink, unsigned kind, const CString& userName)
{
    // A wait of zero only asks whether the thread still runs; if so, the request is dropped. For a
    // finished thread, Wait returns at once and just closes the handle.
    if (m_thread && WaitForSingleObject(m_thread.Get(), 0) == WAIT_TIMEOUT)
        return;
    Wait();
    m_sink = sink;
    m_kind = kind;
    m_userName = userName;
    Begin(&CLiveUpdateWorker::CheckThread);
}

// Unlike a check, a download request is not dropped while a thread runs: it blocks until that one
// ends, so a check in progress completes its job list first.
void CLiveUpdateWorker::StartDownload(ILiveUpdateSink* sink)
{
    Wait();
    m_sink = sink;
    Begin(&CLiveUpdateWorker::DownloadThread);
}

// Blocks until the thread has ended. The event is polled between the chunks of a download, while a
// check runs to its end.
void CLiveUpdateWorker::Stop()
{
    if (!m_thread)
        return;
    SetEvent(m_stop.Get());
    Wait();
}

void CLiveUpdateWorker::Wait()
{
    if (!m_thread)
        return;
    WaitForSingleObject(m_thread.Get(), INFINITE);
    // An empty handle marks that no thread is left, so a further Wait or Stop returns at once.
    m_thread.Reset();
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

// Fetches one file into `target` and returns true only when the whole announced length has arrived
// and been written.
bool CLiveUpdateWorker::Download(const CString& folder, const CString& name, const CString& target)
{
    CString trimmed(folder);
    // Outer slashes are dropped and one is put in front: "/a/b/" becomes "/a/b". An empty folder
    // adds nothing, so the address does not get a double slash.
    trimmed.Trim('/');
    if (!trimmed.IsEmpty())
        trimmed = "/" + trimmed;
    // CREATE_ALWAYS empties whatever an earlier attempt left, and the share mode 0 keeps others
    // from opening the file while it is written.
    const CUniqueHandle file(
        CreateFileA(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    bool ok = false;
    const CUniqueInternetHandle session(
        InternetOpenA("download request", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    const CUniqueInternetHandle reply(
        session
            ? InternetOpenUrlA(session.Get(), GetWebSideAddress() + trimmed + "/" + name, nullptr, 0,
                               INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 1)
            : nullptr);
    char status[16] = {}, length[32] = {};
    DWORD statusSize = sizeof(status), lengthSize = sizeof(length);
    // A reply without a content length fails, because the loop below could not tell a complete
    // body from one cut short.
    if (reply && HttpQueryInfoA(reply.Get(), HTTP_QUERY_STATUS_CODE, status, &statusSize, nullptr) &&
        CString(status) == "200" &&
        HttpQueryInfoA(reply.Get(), HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr)) {
        const long long total = std::atoll(length);
        // An empty file is a valid download and gets a single progress report of zeros.
        if (total == 0) {
            m_sink->OnProgress(name, 0, 0, 0);
            // The limit is 256 MB, or 268435456 bytes, so the casts to int32_t in the progress
            // reports can't overflow.
            ok = true;
        } else if (total > 0 && uint64_t(total) <= kItemLimit) {
            long long received = 0;
            char buffer[kChunkBytes];
            DWORD read = 0;
            bool stopped = false, failed = false;
            // Read to the end of the body: the whole file, or it does not count.
            while (InternetReadFile(reply.Get(), buffer, kChunkBytes, &read) && read > 0) {
                received += read;
                DWORD written = 0;
                // The count is tested before the write, so a body longer than announced does not
                // reach the disk beyond that length.
                if (received > total || !WriteFile(file.Get(), buffer, read, &written, nullptr) ||
                    written != read) {
                    failed = true;
                    break;
                }
                m_sink->OnProgress(name, static_cast<int32_t>(received), static_cast<int32_t>(read),
                                   static_cast<int32_t>(total));
                if (WaitForSingleObject(m_stop.Get(), 0) == WAIT_OBJECT_0) {
                    SetEvent(m_stop.Get()); // the caller sees it too
                    stopped = true;
                    break;
                }
            }
            // A lost connection also ends the loop, and only the count reveals it. For 1000 bytes,
            // three full chunks and one of 235 add up; if the last one is missing, 765 fails the
            // test.
            ok = !stopped && !failed && received == total;
        }
    }
    return ok;
}

// Unpacks the job's item from the downloaded archive to newPath. The number in the error text
// tells the step: 1 open, 2 find, 3 unpack, 4 create, 5 write.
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
    // Zip items are normally named with forward slashes, so "skin\a.bmp" is tried as "skin/a.bmp"
    // first and then as the job spells it.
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
    CUniqueHandle file(
        CreateFileA(job.newPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error.Format("Unable to extract %s (4,%u)", (job.newPath + ".zip").GetString(),
                     unsigned(GetLastError()));
        return false;
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file.Get(), buffer.data(), static_cast<DWORD>(got), &written, nullptr) && written == got;
    // Taken before the handle is closed, since closing may change the last error.
    const DWORD code = GetLastError();
    file.Reset();
    if (!ok)
        error.Format("Unable to extract %s (5,%u)", (job.newPath + ".zip").GetString(), unsigned(code));
    return ok;
}

// Runs in stages: clear old backups, fetch and verify the files, swap them in, then either undo or
// tidy up. The first error reported ends the run.
void CLiveUpdateWorker::RunDownload()
{
    const int count = m_jobs.GetCount();
    std::vector<CDownloadJob> jobs(count);
    for (int i = 0; i < count; ++i)
        m_jobs.GetJob(i, jobs[i]);

    // MoveFile does not replace an existing file, so a leftover backup would block the swap.
    // Finding that out here costs nothing, as no installed file has been touched yet.
    for (const CDownloadJob& job : jobs) {
        if (Exists(job.oldPath) && !DeleteFileA(job.oldPath)) {
            CString text;
            text.Format("Unable to delete an old file [error:%u]", unsigned(GetLastError()));
            m_sink->OnError(text);
            return;
        }
    }

    // No installed file is renamed until this loop has passed for all jobs, so a failed download
    // or signature leaves the installation as it was.
    for (const CDownloadJob& job : jobs) {
        if (job.isDelete)
            continue;
        // A plain job is fetched straight to newPath. A zip job is fetched as name plus ".zip" to
        // a place beside localPath, and Extract then produces newPath.
        CString remote = job.name, target = job.newPath;
        if (job.isSetup) {
            remote = "setup" + job.name;
        } else if (job.isZip) {
            remote = job.name + ".zip";
            target = job.localPath + ".zip";
        }
        if (!Download(job.folder, remote, target)) {
            // Download set the event again when it was stopped, so this wait tells an abort from a
            // real failure and clears the event.
            if (WaitForSingleObject(m_stop.Get(), 0) == WAIT_OBJECT_0)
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
        // The job's name decides whether a signature is needed, while the file checked is the one
        // at newPath. A refused file is deleted so that it does not stay on disk.
        if (NeedsSignature(job.name) && !VerifyFileSignature(job.newPath)) {
            DeleteFileA(job.newPath);
            m_sink->OnError("The file " + job.name + " is not signed as ours; nothing was changed");
            return;
        }
    }

    // The swap, with a record of every rename, so that a failure puts back
    // exactly what was moved and the installation is as it was.
    struct TSwapped
    {
        bool currentMoved = false;
        bool newInstalled = false;
    };
    std::vector<TSwapped> swapped(count);
    CString failure;
    for (int i = 0; i < count && failure.IsEmpty(); ++i) {
        const CDownloadJob& job = jobs[i];
        // A file that is new to the installation has nothing to move aside. Windows lets a program
        // file in use be renamed but not overwritten, so the current one steps aside to oldPath.
        if (Exists(job.localPath)) {
            if (!MoveFileA(job.localPath, job.oldPath)) {
                failure = "Unable to rename the current file";
                break;
            }
            swapped[i].currentMoved = true;
        }
        // For a removal the move to oldPath was all the work; the file still exists there, so a
        // later failure can bring it back.
        if (job.isDelete) {
            m_sink->OnRemoved(i);
            continue;
        }
        if (!MoveFileA(job.newPath, job.localPath)) {
            failure = "Unable to rename the new file";
            break;
        }
        // Set before the second check, so that a file failing it is also taken out again by the
        // undo loop.
        swapped[i].newInstalled = true;
        // Checked again where it now lies: what is installed is what verified.
        if (NeedsSignature(job.name) && !VerifyFileSignature(job.localPath))
            failure = "The file " + job.name + " is not signed as ours; nothing was changed";
    }
    if (!failure.IsEmpty()) {
        // Undone from the last job to the first, and within a job the new file leaves localPath
        // before the old one returns. If it can't be moved back it is deleted to free the name.
        // Jobs the swap never reached have both flags false and are left alone.
        for (int i = count - 1; i >= 0; --i) {
            const CDownloadJob& job = jobs[i];
            if (swapped[i].newInstalled &&
                !MoveFileExA(job.localPath, job.newPath, MOVEFILE_REPLACE_EXISTING))
                DeleteFileA(job.localPath);
            if (swapped[i].currentMoved)
                MoveFileExA(job.oldPath, job.localPath, MOVEFILE_REPLACE_EXISTING);
        }
        m_sink->OnError(failure);
        return;
    }
    // The archives are no longer needed once the swap is complete. The copies at oldPath stay; the
    // first loop of a later run deletes those in its way.
    for (const CDownloadJob& job : jobs)
        if (job.isZip)
            DeleteFileA(job.localPath + ".zip");
    m_sink->OnFinished();
}
