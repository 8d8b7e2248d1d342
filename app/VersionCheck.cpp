/*
 * Asks the update server whether a newer version exists, once on a worker thread or repeatedly in
 * the background. Both ways end in QueryLatestVersion, which builds the request, reads the reply
 * and passes it to ReadVersionReply with a description of the installation and a callback that
 * looks up files on the server. Results reach the window as messages, so the window's thread does
 * not wait for the network.
 */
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

namespace {

constexpr char kAgent[] = "version request";

bool PathExists(const CString& path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool ProductVersionOf(const CString& path, CVersionNumber& version)
{
    return CFileVersion(path).GetProductVersionNumber(version);
}

HINTERNET OpenNoCache(HINTERNET session, const CString& url)
{
    return InternetOpenUrlA(session, url, nullptr, 0,
                            INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 1);
}

// Travels through ReadVersionReply as an untyped pointer, so that AskServer can reuse the open
// session and leave its error text for QueryLatestVersion.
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

bool ReadLanguageFileVersion(const CString& path, int& version)
{
    CLanguageFile file;
    if (!file.Load(path))
        return false;
    version = file.m_languageVersion;
    return true;
}

// Gathers the program's folder and the functions that look at files there, which
// QueryLatestVersion hands to ReadVersionReply.
TInstallation ProgramInstallation()
{
    TInstallation installation;
    installation.folder = GetExecutableDirectory();
    installation.exists = &PathExists;
    installation.productVersion = &ProductVersionOf;
    installation.languageVersion = &ReadLanguageFileVersion;
    return installation;
}

// Returns the path and query without the server address. Blanks may remain in it, for example in
// the uptime; QueryLatestVersion encodes them. Parts whose value cannot be found, such as the
// system version, are left out.
CString BuildVersionRequest(unsigned kind, const CString& userName)
{
    int requestVersion = 4;
    GetCommandLineOptionInt("rv", requestVersion);
    CString request;
    request.Format("/latestversion.aspx?requestversion=%d&ip=%s&mac=%s", requestVersion,
                   GetLocalAddressText().GetString(), CMachineId::GetInstance().GetMacText(0).GetString());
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
    // Milliseconds become whole seconds first: 93784 seconds are written as "1 days 02:03:04".
    const uint64_t up = GetTickCount64() / 1000;
    request.AppendFormat("&UT=%u days %02u:%02u:%02u", unsigned(up / 86400), unsigned(up / 3600 % 24),
                         unsigned(up / 60 % 60), unsigned(up % 60));
    return request;
}

// Tries three names in turn and takes the first that the server answers with status 200 and a
// usable length. For the name a.exe these are Setupa.exe, a.exe.zip and a.exe. On failure size and
// both flags keep their values.
bool GetUpdateFileInfo(HINTERNET session, const CString& folder, const CString& name, int32_t& size,
                       bool& isZip, bool& isSetup, CString& errorText)
{
    CString trimmed(folder);
    // Slashes at both ends are removed and one is put back in front, so "a/b/" and "/a/b" give the
    // same address and an empty folder gives no double slash.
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
        // The status has to be checked because opening the address also succeeds when the server
        // answers with an error page.
        const bool ok = HttpQueryInfoA(reply.Get(), HTTP_QUERY_STATUS_CODE, status, &statusSize, nullptr) &&
                        CString(status) == "200" &&
                        HttpQueryInfoA(reply.Get(), HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr);
        // The headers are enough; the handle is closed without reading the file itself.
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

// Returns whether the check worked; whether there is an update is told by updateAvailable alone.
// If the session or the request cannot be opened, errorText is left as the caller passed it.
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
        // The limit is tested after each block, so the text can pass 1048576 bytes by less than
        // one buffer. An oversized reply is not parsed and the check fails.
        if (text.GetLength() > kReplyLimit) {
            complete = false;
            break;
        }
    }
    reply.Reset();
    const TInstallation installation = ProgramInstallation();
    // The context, and with it the session, must outlive this call, since AskServer opens further
    // addresses through it.
    const bool ok = complete && ReadVersionReply(text, installation, updateAvailable, jobs, &AskServer,
                                                 &context, errorText);
    // An error from the file lookup takes the place of the parser's text, but only when the check
    // failed.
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
    // Once the message is accepted, the result belongs to the window that receives it; it is
    // deleted here only when sending fails.
    if (!SendNotifyMessageA(request->window, request->message, 0, reinterpret_cast<LPARAM>(result)))
        delete result;
    delete request;
    return 0;
}

} // namespace

// The request holds its own copies of the arguments and belongs to the thread once that runs. The
// caller has to close the returned handle; null means that no thread started and no message will
// come.
HANDLE StartVersionCheckThread(HWND window, UINT message, unsigned kind, const CString& userName)
{
    auto* request = new CVersionCheckRequest{window, message, kind, userName};
    HANDLE thread = CreateThread(nullptr, 0, &VersionCheckThreadProc, request, 0, nullptr);
    if (!thread)
        delete request;
    return thread;
}

// The event resets itself, so one signal ends one wait.
CAutoUpdateCheck::CAutoUpdateCheck() : m_stop(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CAutoUpdateCheck::~CAutoUpdateCheck()
{
    Stop();
}

// Stopping first keeps it to one thread per object. Window and message are set before the thread
// is created, because it reads them without a lock.
void CAutoUpdateCheck::Start(HWND window, UINT message)
{
    Stop();
    m_window = window;
    m_message = message;
    ResetEvent(m_stop.Get());
    m_thread.Reset(CreateThread(nullptr, 0, &CAutoUpdateCheck::ThreadProc, this, 0, nullptr));
}

// Blocks until the thread has ended. The event is looked at only between checks, so a check in
// progress is waited out. The thread uses this object, which is why the destructor comes here too.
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
    // The Microsoft runtime keeps the random seed per thread, so it is set in the thread that
    // draws the numbers.
    std::srand(GetTickCount());
    uint32_t shortest = 0, longest = 0;
    GetUpdateCheckWaitLimits(shortest, longest);
    DWORD waitMs = self->m_firstWaitMs;
    // The wait is both the pause between checks and the stop test: a timeout means the next check,
    // the stop event ends the loop.
    while (WaitForSingleObject(self->m_stop.Get(), waitMs) == WAIT_TIMEOUT) {
        bool available = false;
        CString error;
        // A failed check is not reported; the loop just waits for the next one. The message
        // carries no result, and sending it does not wait for the window's thread, which could
        // itself be waiting in Stop.
        if (QueryLatestVersion(available, 1, CKernel::GetInstance().GetUserName(), nullptr, error) &&
            available)
            SendNotifyMessageA(self->m_window, self->m_message, 0, 0);
        // The limits are in seconds and the longest is never reached: with 100 and 160, a random
        // 130 gives 100 + 130 % 60 = 110 seconds, or 110000 ms.
        waitMs = (shortest + static_cast<uint32_t>(std::rand()) % (longest - shortest)) * 1000;
    }
    return 0;
}
