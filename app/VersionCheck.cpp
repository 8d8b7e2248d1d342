#include "app/VersionCheck.h"

#include <wininet.h>

#include <cstdlib>
#include <ctime>

#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/ProblemReport.h"
#include "app/SystemHelpers.h"
#include "foundation/FileVersion.h"
#include "foundation/ProductInfo.h"
#include "framework/Handles.h"
#include "kernel/Kernel.h"
#include "kernel/MachineId.h"
#include "kernel/UserFiles.h"

namespace {

constexpr char kAgent[] = "version request";

bool PathExists(const CString& path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

CString LocalAddressText()
{
    uint32_t address = 0;
    if (!GetLocalIpAddress(address))
        return "Unresolved";
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    CString text;
    text.Format("%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

HINTERNET OpenNoCache(HINTERNET session, const CString& url)
{
    return InternetOpenUrlA(session, url, nullptr, 0,
                            INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 1);
}

struct TSessionContext
{
    CUniqueInternetHandle session;
    CString error;
};

bool AskServer(void* context, const CString& folder, const CString& name, int32_t& size, bool& isZip,
               bool& isSetup)
{
    auto* c = static_cast<TSessionContext*>(context);
    return GetUpdateFileInfo(c->session.Get(), folder, name, size, isZip, isSetup, c->error);
}

} // namespace

int CDownloadJobList::AddJob(const CString& folder, const CString& name, const CString& localPath,
                             const CString& currentVersion, const CString& newVersion, int32_t size,
                             bool isZip, bool isSetup, bool isDelete, CString& errorText)
{
    const int slash = localPath.ReverseFind('\\');
    if (slash < 0 || slash == localPath.GetLength() - 1) {
        errorText = "Unable to split the modulename";
        return -1;
    }
    const int dot = localPath.ReverseFind('.');
    const CString stem = dot > slash ? localPath.Left(dot) : localPath;
    CDownloadJob job;
    job.folder = folder;
    job.name = name;
    job.localPath = localPath;
    job.currentVersion = currentVersion;
    job.newVersion = newVersion;
    job.size = size;
    job.isZip = isZip;
    job.isSetup = isSetup;
    job.isDelete = isDelete;
    job.newPath = stem + ".new";
    job.oldPath = stem + ".old";
    std::lock_guard<std::mutex> lock(m_lock);
    m_jobs.push_back(job);
    return static_cast<int>(m_jobs.size()) - 1;
}

bool CDownloadJobList::GetJob(int index, CDownloadJob& job) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (index < 0 || index >= static_cast<int>(m_jobs.size()))
        return false;
    job = m_jobs[index];
    return true;
}

int CDownloadJobList::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_jobs.size());
}

#define BRIVORA_JOB_GETTER(type, getter, field)                                                              \
    type CDownloadJobList::getter(int index) const                                                           \
    {                                                                                                        \
        CDownloadJob job;                                                                                    \
        GetJob(index, job);                                                                                  \
        return job.field;                                                                                    \
    }
BRIVORA_JOB_GETTER(CString, GetName, name)
BRIVORA_JOB_GETTER(CString, GetLocalPath, localPath)
BRIVORA_JOB_GETTER(CString, GetFolder, folder)
BRIVORA_JOB_GETTER(CString, GetCurrentVersion, currentVersion)
BRIVORA_JOB_GETTER(CString, GetNewVersion, newVersion)
BRIVORA_JOB_GETTER(int32_t, GetSize, size)
#undef BRIVORA_JOB_GETTER

int CDownloadJobList::GetIsDelete(int index) const
{
    CDownloadJob job;
    GetJob(index, job);
    return job.isDelete ? 1 : 0;
}

void CDownloadJobList::RemoveAll()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_jobs.clear();
}

namespace {

// One folder or file name that Windows takes as it stands.
bool IsPlainPart(const CString& part)
{
    if (part.IsEmpty() || part == "." || part == "..")
        return false;
    // A trailing dot or blank is dropped, so "a.dll." is "a.dll".
    const char last = part[part.GetLength() - 1];
    if (last == '.' || last == ' ')
        return false;
    for (int i = 0; i < part.GetLength(); ++i)
        if (static_cast<unsigned char>(part[i]) < 0x20)
            return false;
    // A device whatever follows the first dot: CON, PRN, AUX, NUL, COM0-9,
    // LPT0-9 (also with a superscript digit of the ANSI code page), the
    // console's CONIN$ and CONOUT$.
    const CString stem = DeviceNameStem(part);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$")
        return false;
    if (stem.GetLength() != 4 || (stem.Left(3) != "COM" && stem.Left(3) != "LPT"))
        return true;
    const auto digit = static_cast<unsigned char>(stem[3]);
    return !((digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

} // namespace

bool IsConfinedFileName(const CString& name)
{
    // No root, drive or stream (":"), no wildcard, and no "~": a short 8.3
    // alias names another file than its letters say.
    if (name.IsEmpty() || name[0] == '\\' || name[0] == '/' || name.FindOneOf(":*?\"<>|~") >= 0)
        return false;
    CString path(name);
    path.Replace('/', '\\');
    int start = 0;
    while (start <= path.GetLength()) {
        int end = path.Find('\\', start);
        if (end < 0)
            end = path.GetLength();
        if (!IsPlainPart(path.Mid(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

bool ReadLanguageFileVersion(const CString& path, int& version)
{
    CLanguageFile file;
    if (!file.Load(path))
        return false;
    version = file.m_languageVersion;
    return true;
}

TInstallation ProgramInstallation()
{
    TInstallation installation;
    installation.folder = GetExecutableDirectory();
    installation.languageVersion = &ReadLanguageFileVersion;
    return installation;
}

CString BuildVersionRequest(unsigned kind, const CString& userName)
{
    int requestVersion = 4;
    GetCommandLineOptionInt("rv", requestVersion);
    CString request;
    request.Format("/latestversion.aspx?requestversion=%d&ip=%s&mac=%s", requestVersion,
                   LocalAddressText().GetString(), CMachineId::GetInstance().GetMacText(0).GetString());
    if (kind == 2)
        request += "&manual=yes";
    else if (kind == 3)
        request += "&baloonclicked=yes";
    request.AppendFormat("&vcir=%u", kind);
    if (!userName.IsEmpty())
        request += "&username=" + userName;
    CFileVersion version;
    CVersionNumber number;
    if (version.GetProductVersionNumber(number))
        request.AppendFormat("&MAJORV=%d&MINORV=%d&BUILDV=%d", number.m_major, number.m_minor,
                             number.m_build);
    const CString special = version.GetValue("SpecialBuild");
    if (!special.IsEmpty())
        request += "&specialbuild=" + special;
    DWORD platform = 0, major = 0, minor = 0, build = 0;
    if (GetOsVersion(platform, major, minor, build))
        request.AppendFormat("&OS=%u_%u.%u.%u", unsigned(platform), unsigned(major), unsigned(minor),
                             unsigned(build));
    if (GetBrowserVersion(major, minor, build))
        request.AppendFormat("&BV=%u.%u.%u", unsigned(major), unsigned(minor), unsigned(build));
    const uint64_t up = GetTickCount64() / 1000;
    request.AppendFormat("&UT=%u days %02u:%02u:%02u", unsigned(up / 86400), unsigned(up / 3600 % 24),
                         unsigned(up / 60 % 60), unsigned(up % 60));
    return request;
}

bool ReadVersionReply(const CString& reply, const TInstallation& installation, bool& updateAvailable,
                      CDownloadJobList* jobs, FileInfoQuery fileInfo, void* context, CString& errorText)
{
    updateAvailable = false;
    CString folder;
    int start = 0;
    while (start < reply.GetLength() && !(updateAvailable && !jobs)) {
        int end = reply.Find('\n', start);
        if (end < 0)
            end = reply.GetLength();
        CString line = reply.Mid(start, end - start);
        start = end + 1;
        line.TrimRight("\r");
        if (line.Find('=') < 0 || line.FindOneOf("<>{};?&") >= 0 || line.Find("http://") >= 0)
            continue;
        if (line.Left(10) == "DIRECTORY=") {
            folder = line.Mid(10);
            continue;
        }
        if (line.Left(7) == "DELETE=") {
            const CString name = line.Mid(7);
            if (!IsConfinedFileName(name) || !PathExists(installation.folder + name))
                continue;
            updateAvailable = true;
            if (jobs && jobs->AddJob("", name, installation.folder + name, "", "", 0, false, false, true,
                                     errorText) < 0)
                return false;
            continue;
        }
        const int equals = line.Find('=');
        const CString name = line.Left(equals);
        const CString value = line.Mid(equals + 1);
        if (!IsConfinedFileName(name))
            continue;
        const CString localPath = installation.folder + name;
        CString currentVersion, newVersion;
        if (!PathExists(localPath)) {
            newVersion = value;
        } else if (name.GetLength() > 5 && name.Right(5) == ".lang") {
            int have = 0;
            if (!installation.languageVersion || !installation.languageVersion(localPath, have))
                continue;
            const int offered = std::atoi(value);
            if (have >= offered)
                continue;
            currentVersion.Format("%d", have);
            newVersion.Format("%d", offered);
        } else {
            CFileVersion local(localPath);
            CVersionNumber have, offered;
            if (!local.GetProductVersionNumber(have) || !offered.Set(value) || !have.Compare(offered))
                continue;
            currentVersion = have.Format();
            newVersion = offered.Format();
        }
        updateAvailable = true;
        if (!jobs)
            break;
        int32_t size = 0;
        bool isZip = false, isSetup = false;
        if (!fileInfo || !fileInfo(context, folder, name, size, isZip, isSetup)) {
            errorText = "Unable to get the size of one of the files that should be updated";
            return false;
        }
        if (jobs->AddJob(folder, name, localPath, currentVersion, newVersion, size, isZip, isSetup, false,
                         errorText) < 0)
            return false;
    }
    return true;
}

bool GetUpdateFileInfo(HINTERNET session, const CString& folder, const CString& name, int32_t& size,
                       bool& isZip, bool& isSetup, CString& errorText)
{
    CString trimmed(folder);
    trimmed.Trim('/');
    if (!trimmed.IsEmpty())
        trimmed = "/" + trimmed;
    const CString base = GetWebSideAddress() + trimmed + "/";
    const CString forms[] = {base + "Setup" + name, base + name + ".zip", base + name};
    for (int form = 0; form < 3; ++form) {
        CUniqueInternetHandle reply(OpenNoCache(session, forms[form]));
        if (!reply)
            continue;
        char status[16] = {}, length[32] = {};
        DWORD statusSize = sizeof(status), lengthSize = sizeof(length);
        const bool ok = HttpQueryInfoA(reply.Get(), HTTP_QUERY_STATUS_CODE, status, &statusSize, nullptr) &&
                        CString(status) == "200" &&
                        HttpQueryInfoA(reply.Get(), HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr);
        reply.Reset();
        if (ok) {
            const long long value = std::atoll(length);
            if (value < 0 || value > INT32_MAX)
                continue; // no size the update can hold
            size = static_cast<int32_t>(value);
            isSetup = form == 0;
            isZip = form == 1;
            return true;
        }
    }
    errorText.Empty();
    return false;
}

bool QueryLatestVersion(bool& updateAvailable, unsigned kind, const CString& userName, CDownloadJobList* jobs,
                        CString& errorText)
{
    updateAvailable = false;
    TSessionContext context{
        CUniqueInternetHandle(InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)), ""};
    if (!context.session)
        return false;
    // Values go in as they are; only blanks, which HTTP cannot carry, are encoded.
    CString request = BuildVersionRequest(kind, userName);
    request.Replace(" ", "%20");
    CUniqueInternetHandle reply(OpenNoCache(context.session.Get(), GetWebSideAddress() + request));
    if (!reply)
        return false;
    CString text;
    char buffer[4096];
    DWORD read = 0;
    // A reply lists files; a megabyte is far beyond any.
    constexpr int kReplyLimit = 1 << 20;
    bool complete = true;
    while (InternetReadFile(reply.Get(), buffer, sizeof(buffer), &read) && read > 0) {
        text.Append(buffer, static_cast<int>(read));
        if (text.GetLength() > kReplyLimit) {
            complete = false;
            break;
        }
    }
    reply.Reset();
    const TInstallation installation = ProgramInstallation();
    const bool ok = complete && ReadVersionReply(text, installation, updateAvailable, jobs, &AskServer,
                                                 &context, errorText);
    if (!ok && !context.error.IsEmpty())
        errorText = context.error;
    return ok;
}

namespace {

struct CVersionCheckRequest
{
    HWND window;
    UINT message;
    unsigned kind;
    CString userName;
};

DWORD WINAPI VersionCheckThreadProc(void* parameter)
{
    auto* request = static_cast<CVersionCheckRequest*>(parameter);
    auto* result = new CVersionCheckResult;
    result->ok = QueryLatestVersion(result->updateAvailable, request->kind, request->userName, nullptr,
                                    result->errorText);
    if (!SendNotifyMessageA(request->window, request->message, 0, reinterpret_cast<LPARAM>(result)))
        delete result;
    delete request;
    return 0;
}

} // namespace

HANDLE StartVersionCheckThread(HWND window, UINT message, unsigned kind, const CString& userName)
{
    auto* request = new CVersionCheckRequest{window, message, kind, userName};
    HANDLE thread = CreateThread(nullptr, 0, &VersionCheckThreadProc, request, 0, nullptr);
    if (!thread)
        delete request;
    return thread;
}

CAutoUpdateCheck::CAutoUpdateCheck() : m_stop(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CAutoUpdateCheck::~CAutoUpdateCheck()
{
    Stop();
}

void CAutoUpdateCheck::Start(HWND window, UINT message)
{
    Stop();
    m_window = window;
    m_message = message;
    ResetEvent(m_stop.Get());
    m_thread.Reset(CreateThread(nullptr, 0, &CAutoUpdateCheck::ThreadProc, this, 0, nullptr));
}

void CAutoUpdateCheck::Stop()
{
    if (!m_thread)
        return;
    SetEvent(m_stop.Get());
    WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
}

DWORD WINAPI CAutoUpdateCheck::ThreadProc(void* parameter)
{
    auto* self = static_cast<CAutoUpdateCheck*>(parameter);
    std::srand(GetTickCount());
    uint32_t shortest = 0, longest = 0;
    GetUpdateCheckWaitLimits(shortest, longest);
    DWORD waitMs = self->m_firstWaitMs;
    while (WaitForSingleObject(self->m_stop.Get(), waitMs) == WAIT_TIMEOUT) {
        bool available = false;
        CString error;
        if (QueryLatestVersion(available, 1, CKernel::GetInstance().GetUserName(), nullptr, error) &&
            available)
            SendNotifyMessageA(self->m_window, self->m_message, 0, 0);
        waitMs = (shortest + static_cast<uint32_t>(std::rand()) % (longest - shortest)) * 1000;
    }
    return 0;
}
