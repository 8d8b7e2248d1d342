/*
 * Turns a subject and a text into a query path and a body, and posts them through WinINet.
 * ReportProblemText adds the ring lines on the calling thread, then runs SendProblemReport there
 * or on a detached thread; that has BuildProblemReport collect the facts and blank the secrets as
 * its last step. The web address and the secrets share one mutex, while the user name has a timed
 * one so that a report need not wait long for it.
 */
#include "app/ProblemReport.h"

#include <windows.h>

#include <wininet.h>

#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "app/LineRing.h"
#include "app/SystemHelpers.h"
#include "app/SystemInfo.h"
#include "foundation/FileVersion.h"
#include "foundation/ProductInfo.h"
#include "framework/Handles.h"
#include "kernel/Kernel.h"
#include "kernel/MachineId.h"
#include "kernel/Registry.h"

namespace {

// Not recursive: a function holding it must not call another one here that takes it.
std::mutex g_settingsLock; // the web side's address and the secrets
CString g_webSide;
std::vector<CString> g_secrets;

// A timed mutex lets the caller give up: a report goes out without the name rather than hang
// behind whoever holds the lock.
std::timed_mutex g_userNameLock;
CString g_currentUserName;

CString FormatLocal(const char* format, time_t when)
{
    // localtime_s fills a local structure, so threads reporting at the same time do not share a
    // buffer as they would with localtime.
    tm local{};
    localtime_s(&local, &when);
    char buffer[128] = {};
    strftime(buffer, sizeof(buffer), format, &local);
    return buffer;
}

bool GetSystemUpTime(uint64_t& seconds)
{
    // The 64-bit tick count does not wrap after 49.7 days as the 32-bit one does.
    seconds = GetTickCount64() / 1000;
    return true;
}

} // namespace

// The program's start: when its globals were made.
time_t g_programStartTime = std::time(nullptr);

void SetWebSideAddress(const char* address)
{
    std::lock_guard<std::mutex> lock(g_settingsLock);
    // Null clears the address, which puts GetWebSideAddress back on the common service address.
    g_webSide = address ? address : "";
}

CString GetWebSideAddress()
{
    {
        // The inner block frees the lock before the fallback below is called, so that call never
        // runs under it.
        std::lock_guard<std::mutex> lock(g_settingsLock);
        if (!g_webSide.IsEmpty())
            return g_webSide;
    }
    return GetCommonServiceUrl();
}

// False means the old name is still in place. A null name is stored as an empty one, which reads
// as nobody logged on.
bool TrySetCurrentUserName(const char* userName, uint32_t timeoutMs)
{
    std::unique_lock<std::timed_mutex> lock(g_userNameLock, std::chrono::milliseconds(timeoutMs));
    if (!lock)
        return false;
    g_currentUserName = userName ? userName : "";
    return true;
}

// On false userName is left untouched; on true it may be empty. BuildProblemReport treats the two
// cases differently.
bool TryGetCurrentUserName(CString& userName, uint32_t timeoutMs)
{
    std::unique_lock<std::timed_mutex> lock(g_userNameLock, std::chrono::milliseconds(timeoutMs));
    if (!lock)
        return false;
    userName = g_currentUserName;
    return true;
}

// An empty secret is refused because there is nothing in a text to blank for it. The others stay
// registered until ForgetReportSecrets drops them all together.
void RegisterReportSecret(const CString& secret)
{
    if (secret.IsEmpty())
        return;
    std::lock_guard<std::mutex> lock(g_settingsLock);
    g_secrets.push_back(secret);
}

void ForgetReportSecrets()
{
    std::lock_guard<std::mutex> lock(g_settingsLock);
    // SecureZeroMemory is used because a plain memset right before the strings are freed could be
    // optimised away.
    for (CString& secret : g_secrets)
        SecureZeroMemory(secret.GetBuffer(), secret.GetLength());
    g_secrets.clear();
}

// Works on a copy and replaces exact matches in the order of registration: with "abc" registered,
// "pw=abc" becomes "pw=*****". The lock is held throughout, so the list cannot change during the
// loop.
CString ScrubSecrets(const CString& text)
{
    CString scrubbed(text);
    std::lock_guard<std::mutex> lock(g_settingsLock);
    for (const CString& secret : g_secrets)
        scrubbed.Replace(secret, "*****");
    return scrubbed;
}

// The path comes out without a leading slash, which SendProblemReport adds. An optional fact that
// cannot be had leaves its parameter out instead of sending an empty one.
void BuildProblemReport(const TProblemReport& report, CString& path, CString& body)
{
    const time_t now = std::time(nullptr);
    path.Format("MailTextV2.aspx?subject=%s&ip=%s&user=%s&cp=%s&time=%s", report.subject.GetString(),
                GetComputerAddressText().GetString(), GetUserNameText().GetString(),
                GetComputerNameText().GetString(), FormatLocal("%#c", now).GetString());
    path.AppendFormat("&HB=%d", CKernel::GetInstance().GetHeartbeatInterval());
    if (!report.address.IsEmpty())
        path.AppendFormat("&ADR=%s", report.address.GetString());
    CFileVersion version;
    CVersionNumber number;
    if (version.GetProductVersionNumber(number)) {
        path.AppendFormat("&PV=%s&MAJORV=%d&MINORV=%d&BUILDV=%d", number.Format().GetString(), number.m_major,
                          number.m_minor, number.m_build);
    }
    DWORD platform = 0, major = 0, minor = 0, build = 0;
    if (GetOsVersion(platform, major, minor, build))
        path.AppendFormat("&OS=%u_%u.%u.%u", unsigned(platform), unsigned(major), unsigned(minor),
                          unsigned(build));
    // Reuses major, minor and build, so the system's version must already be in the path at this
    // point.
    if (GetBrowserVersion(major, minor, build))
        path.AppendFormat("&BV=%u.%u.%u", unsigned(major), unsigned(minor), unsigned(build));
    uint64_t upSeconds = 0;
    if (GetSystemUpTime(upSeconds)) {
        // Each unit is divided out and reduced by the next larger one: 93784 seconds give "1 days
        // 02:03:04".
        path.AppendFormat("&UT=%u days %02u:%02u:%02u", unsigned(upSeconds / 86400),
                          unsigned(upSeconds / 3600 % 24), unsigned(upSeconds / 60 % 60),
                          unsigned(upSeconds % 60));
    }
    CString userName;
    // A lock not obtained in time leaves out both name parameters. An empty name means none is
    // set, so the name stored in the registry goes out under a different parameter, PVUN, and the
    // reader can tell the two apart.
    if (TryGetCurrentUserName(userName, 100)) {
        if (!userName.IsEmpty()) {
            path.AppendFormat("&VUN=%s", userName.GetString());
        } else {
            CString key;
            key.Format("SOFTWARE\\%s\\%s\\Accounts", GetCompanyName().GetString(),
                       GetProductName().GetString());
            const CString stored = RegReadString(HKEY_CURRENT_USER, key, "Username", "");
            if (!stored.IsEmpty())
                path.AppendFormat("&PVUN=%s", stored.GetString());
        }
    }
    path.AppendFormat("&PRODUCT=%s", GetProductName(true).GetString());
    path.AppendFormat("&DOMAIN=%s", GetServiceDomain().GetString());
    path.AppendFormat("&CST=%s", FormatLocal("%Y-%m-%d %H:%M:%S", g_programStartTime).GetString());
    // If the clock was set back since the start, the difference would be negative and turn into a
    // huge unsigned number; zero is sent instead.
    const uint64_t running = now > g_programStartTime ? uint64_t(now - g_programStartTime) : 0;
    path.AppendFormat("&CUT=%u days %02u:%02u:%02u", unsigned(running / 86400), unsigned(running / 3600 % 24),
                      unsigned(running / 60 % 60), unsigned(running % 60));
    const CString mac = CMachineId::GetInstance().GetMacText('-');
    if (!mac.IsEmpty())
        path.AppendFormat("&MAC=%s", mac.GetString());
    path.AppendFormat("&TVM=%.0f&AVM=%.0f", CSystemInfo::GetMemory(4, 2), CSystemInfo::GetMemory(5, 2));
    // Must stay the last step, so that every value appended above is covered too. The caller's
    // report itself is not changed.
    path = ScrubSecrets(path);
    body = ScrubSecrets(report.text);
}

// Blocks until the answer has been read. False can come from any step, from splitting the address
// to a status outside 200 to 299, and does not tell which.
bool SendProblemReport(const TProblemReport& report)
{
    CString path, body;
    BuildProblemReport(report, path, body);

    const CString address = GetWebSideAddress();
    URL_COMPONENTSA parts = {};
    char host[256] = {};
    parts.dwStructSize = sizeof(parts);
    // Giving a buffer and its size makes InternetCrackUrlA copy the host there. The parts left
    // null with length zero are not returned, so a path in the address is ignored.
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof(host);
    if (!InternetCrackUrlA(address, 0, 0, &parts))
        return false;
    const INTERNET_PORT port = parts.nPort ? parts.nPort : INTERNET_DEFAULT_HTTP_PORT;

    // Declared parent first: the destructors run in reverse, releasing the request, then the
    // connection, then the session.
    const CUniqueInternetHandle session(
        InternetOpenA("Talvane message", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session)
        return false;
    const CUniqueInternetHandle connection(
        InternetConnectA(session.Get(), host, port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1));
    if (!connection)
        return false;
    // The path is put in as the reports have always been written: the web
    // side reads the raw query, so nothing is escaped but what HTTP cannot carry.
    CString object("/");
    object += path;
    // "1 days 02:03:04" goes out as "1%20days%2002:03:04"; a raw blank would end the target in the
    // HTTP request line.
    object.Replace(" ", "%20");
    const CUniqueInternetHandle request(
        HttpOpenRequestA(connection.Get(), "POST", object, nullptr, nullptr, nullptr,
                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 1));
    if (!request ||
        !HttpSendRequestA(request.Get(), nullptr, 0, const_cast<char*>(body.GetString()), body.GetLength()))
        return false;
    DWORD status = 0, size = sizeof(status);
    // The number flag makes WinINet write a DWORD instead of text, which is why size starts as the
    // size of status.
    if (!HttpQueryInfoA(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr) ||
        status < 200 || status > 299)
        return false;
    char drain[1024];
    DWORD read = 0;
    // Reads the answer to its end and drops it. A failed read also ends the loop without changing
    // the result, since the status has already decided it.
    while (InternetReadFile(request.Get(), drain, sizeof(drain), &read) && read > 0) {
    }
    return true;
}

void ReportProblemText(bool ownThread, bool appendTrace, bool appendLog, const char* address,
                       const char* subject, const CString& text)
{
    TProblemReport report;
    report.address = address ? address : "";
    report.subject = subject ? subject : "";
    report.text = text;
    // Asking for either ring writes both headings, so the one not asked for stands empty. The
    // lines are joined here, before any thread starts, and so show the state at the time of the
    // call.
    if (appendTrace || appendLog) {
        report.text += "\r\n\r\nTrace:\r\n";
        if (appendTrace)
            report.text += GetTraceRing().Join();
        report.text += "\r\n\r\nLog:\r\n";
        if (appendLog)
            report.text += GetLogRing().Join();
    }
    if (!ownThread) {
        SendProblemReport(report);
        return;
    }
    // The lambda holds its own copy of the report, so the caller's strings may go away at once.
    // Nobody waits for the thread or sees its result.
    std::thread([report] { SendProblemReport(report); }).detach();
}
