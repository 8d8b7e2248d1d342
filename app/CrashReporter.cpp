/*
 * Handles a crash from the first unhandled exception to the final report. The CCrashReporter
 * constructor installs CrashFilter, and that one function drives the rest in a fixed order: ask,
 * write the dump, request the crash page, parse its reply, upload, delete, restart, report. The
 * dump's name ties the steps together, since it is the local file name, the "error" value of the
 * request and the remote file name. Most failures along the way are turned into an empty or false
 * result, so the later steps still run. The file-level globals hold the test hook, the size limit
 * and the run-once flag.
 */
#include "app/CrashReporter.h"

#include <dbghelp.h>
#include <wininet.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "app/AppRes.h"
#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/ProblemReport.h"
#include "app/ShellServices.h"
#include "app/SystemHelpers.h"
#include "app/TalvaneApp.h"
#include "foundation/FileVersion.h"
#include "foundation/ProductInfo.h"
#include "foundation/Win32ErrorName.h"
#include "framework/DataExchange.h"
#include "framework/Handles.h"

namespace {

// Null means that the real dialog is shown.
CrashDialogAnswerer g_answerer = nullptr;
// Atomic, because the filter reads it on whichever thread failed.
std::atomic<DWORD> g_dumpUploadLimit{kDumpUploadLimit};
// Set by the first crash and never cleared again.
std::atomic<bool> g_crashing{false};
// Network waits inside a crashed process are bounded: it must end.
constexpr DWORD kNetworkTimeoutMs = 20000;

// Plain range tests keep the answer independent of the locale, and a byte above 127 fails them
// whether char is signed or not.
bool Unreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// A query value the web side decodes as it always has: line breaks as
// "%0d" and "%0a", every other byte that could end or change the query
// percent-encoded too.
CString EscapeQueryValue(const CString& text)
{
    // "a b&c" followed by a line break comes out as "a%20b%26c%0d%0a".
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        // Line breaks need their own branches: the general one at the end writes upper-case hex
        // and would give "%0D" and "%0A". That branch casts to unsigned char first, or a negative
        // char would be widened to eight hex digits.
        if (c == '\r')
            out += "%0d";
        else if (c == '\n')
            out += "%0a";
        else if (Unreserved(c))
            out.AppendChar(c);
        else
            out.AppendFormat("%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
    return out;
}

// Meant for a session handle before any URL is opened from it, as handles made from the session
// take over its options.
void SetTimeouts(HINTERNET handle)
{
    DWORD ms = kNetworkTimeoutMs;
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT})
        InternetSetOptionA(handle, option, &ms, sizeof(ms));
}

// False when the library, its function or the file can't be had, or when the writing itself fails.
// In the last case a partial file may remain; CrashFilter deletes the path in any case.
bool WriteDump(const CString& path, EXCEPTION_POINTERS* exception)
{
    // A copy of the library beside the program is preferred; the bare name in the second try
    // leaves the choice to the system's search order.
    const CString local = GetExecutableDirectory() + "DBGHELP.DLL";
    CUniqueModule library(LoadLibraryA(local));
    if (!library)
        library.Reset(LoadLibraryA("DBGHELP.DLL"));
    if (!library)
        return false;
    using WriteFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                        PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
    // The function is looked up at run time, so a computer without the library loses only the
    // dump.
    auto write = reinterpret_cast<WriteFunction>(
        reinterpret_cast<void*>(GetProcAddress(library.Get(), "MiniDumpWriteDump")));
    if (!write)
        return false;
    // CREATE_ALWAYS replaces an existing file. The name is exact only to the minute, so a second
    // crash within that minute can meet the same name.
    const CUniqueHandle file(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    // The thread id is right only because this runs on the failing thread. FALSE says that the
    // exception pointers belong to this process's own address space. With a null exception the
    // dump is written without exception data.
    MINIDUMP_EXCEPTION_INFORMATION info = {GetCurrentThreadId(), exception, FALSE};
    return write(GetCurrentProcess(), GetCurrentProcessId(), file.Get(), MiniDumpNormal,
                 exception ? &info : nullptr, nullptr, nullptr) != FALSE;
}

// Returns an empty text when no connection is made, and whatever had arrived when a read fails.
// ParseCrashReply turns an empty text into an empty server, which means no upload.
CString RequestCrashPage(const CString& request)
{
    CString reply;
    const CUniqueInternetHandle session(
        InternetOpenA("Talvane request", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session)
        return reply;
    SetTimeouts(session.Get());
    // The flags keep the cache out of it, so that each crash really reaches the web side.
    const CUniqueInternetHandle url(
        InternetOpenUrlA(session.Get(), GetWebSideAddress() + request, nullptr, 0,
                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 1));
    char buffer[1024];
    // The size is tested before each read, so the reply can pass the limit by less than one
    // buffer: 65535 + 1024 = 66559 bytes at most. A successful read of 0 bytes marks the end.
    DWORD read = 0;
    // The reply is a few lines; more is not read.
    while (url && reply.GetLength() < 65536 && InternetReadFile(url.Get(), buffer, sizeof(buffer), &read) &&
           read > 0)
        reply.Append(buffer, static_cast<int>(read));
    return reply;
}

TCrashAnswer AskUser()
{
    if (g_answerer)
        return g_answerer();
    CProblemReportDlg dialog;
    TCrashAnswer answer;
    // Only OK gives consent. The restart choice counts with any button, and can be read here
    // because the dialog object outlives its window.
    answer.send = dialog.DoModal() == IDOK;
    answer.restart = dialog.m_restartApplication != 0;
    answer.description = dialog.m_description;
    return answer;
}

} // namespace

// The filter is process-wide, so one object is enough. The filter it replaces is not kept or
// called.
CCrashReporter::CCrashReporter()
{
    SetUnhandledExceptionFilter(&CrashFilter);
}

void SetDumpUploadLimit(DWORD bytes)
{
    g_dumpUploadLimit = bytes;
}

// The limit itself is already too large: with 204800, a dump of 204799 bytes passes and one of
// 204800 does not.
bool IsDumpSmallEnough(ULONGLONG bytes)
{
    return bytes < g_dumpUploadLimit.load();
}

// Passing null brings the dialog back.
void SetCrashDialogAnswerer(CrashDialogAnswerer answerer)
{
    g_answerer = answerer;
}

CString MakeDumpFileName(const CString& product, const CString& version, const CString& user,
                         const CString& computer, const CString& address, const SYSTEMTIME& time)
{
    // The forbidden characters are replaced in the finished text, so it doesn't matter which
    // argument brought them in: a user "a/b" becomes "a_b". The time is written with a dot, 09.05
    // for five past nine, since a colon would be replaced too.
    CString name;
    name.Format("%s(%s) %s@%s(%s) (%d-%.2d-%.2d %.2d.%.2d).dmp", product.GetString(), version.GetString(),
                user.GetString(), computer.GetString(), address.GetString(), time.wYear, time.wMonth,
                time.wDay, time.wHour, time.wMinute);
    // A name from the version resource or the system still names one file in
    // the program folder.
    for (const char c : {'\\', '/', ':', '*', '?', '"', '<', '>', '|'})
        name.Replace(c, '_');
    return name;
}

// The result starts with a slash and is appended directly to the web side's address. Both free
// texts are escaped, so an "&" typed by the user can't start a new parameter.
CString MakeCrashRequest(const CString& dumpName, const CString& description, bool dumpWritten)
{
    CString request;
    request.Format("/applicationcrash.aspx?v=2&error=%s&info=%s", EscapeQueryValue(dumpName).GetString(),
                   EscapeQueryValue(description).GetString());
    request += dumpWritten ? "&dump=yes" : "&dump=no";
    // The version parameters are optional: each is left out when its lookup fails. Platform 2 with
    // version 10.0 and build 19045 gives "&OS=2_10.0.19045".
    DWORD platform = 0, major = 0, minor = 0, build = 0;
    if (GetOsVersion(platform, major, minor, build))
        request.AppendFormat("&OS=%u_%u.%u.%u", unsigned(platform), unsigned(major), unsigned(minor),
                             unsigned(build));
    if (GetBrowserVersion(major, minor, build))
        request.AppendFormat("&BV=%u.%u.%u", unsigned(major), unsigned(minor), unsigned(build));
    return request;
}

TFtpTarget ParseCrashReply(const CString& reply)
{
    // A key that the reply lacks leaves its field empty.
    TFtpTarget target;
    int start = 0;
    while (start < reply.GetLength()) {
        // The last line counts even without a line break.
        int end = reply.Find('\n', start);
        if (end < 0)
            end = reply.GetLength();
        CString line = reply.Mid(start, end - start);
        // The split is at "\n" only, so a "\r" would otherwise stay at the end of the value, for
        // instance in the host name.
        line.TrimRight("\r");
        // Keys must stand at the very start of a line and in this case. "FTPSVR=host:2121" sets
        // the server to "host:2121"; the same line with a leading space is ignored.
        struct
        {
            const char* key;
            CString* value;
        } keys[] = {{"FTPSVR=", &target.server},
                    {"FTPUSER=", &target.user},
                    {"FTPPASS=", &target.password},
                    {"FTPDIR=", &target.folder}};
        for (auto& k : keys) {
            if (line.Find(k.key) == 0)
                *k.value = line.Mid(static_cast<int>(std::strlen(k.key)));
        }
        start = end + 1;
    }
    return target;
}

// Decides on the host alone; the port is cut off and plays no part. Anything that can't be
// decided, such as an empty host or an unknown service domain, counts as no.
bool IsServiceUploadHost(const CString& server)
{
    CString host = server;
    const int colon = host.ReverseFind(':');
    if (colon >= 0)
        host = host.Left(colon);
    // SpanIncluding returns the leading run of permitted characters, so it equals the host only
    // when every character is permitted. The host is lowered first because the set has no
    // capitals.
    host.MakeLower();
    if (host.IsEmpty() || host.GetLength() > 253 ||
        host.SpanIncluding("abcdefghijklmnopqrstuvwxyz0123456789.-") != host)
        return false;
    // Giving a buffer for the host alone makes InternetCrackUrlA copy just that part. If the
    // address can't be split, the domain test below still decides.
    char webHost[256] = {};
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = webHost;
    parts.dwHostNameLength = sizeof(webHost);
    if (InternetCrackUrlA(GetWebSideAddress(), 0, 0, &parts) && host.CompareNoCase(webHost) == 0)
        return true;
    CString domain;
    // GetServiceDomain can throw an int; an exception must not leave the crash handling, so it
    // means no upload.
    try {
        domain = GetServiceDomain();
    } catch (int) {
        return false;
    }
    domain.MakeLower();
    // The dot is part of the comparison: for the domain "a.test", "x.a.test" passes but
    // "my-a.test" does not. The length test also demands something before the dot, so ".a.test"
    // fails.
    return !domain.IsEmpty() && (host == domain || (host.GetLength() > domain.GetLength() + 1 &&
                                                    host.Right(domain.GetLength() + 1) == "." + domain));
}

// Gives no result: a failure at any step simply ends the attempt, and the caller deletes the local
// file either way.
void FtpUploadFile(const CString& server, const CString& user, const CString& password, const CString& folder,
                   const CString& localPath, const CString& remoteName)
{
    // "host:port" names a server on another port than 21.
    CString host = server;
    INTERNET_PORT port = INTERNET_DEFAULT_FTP_PORT;
    const int colon = server.ReverseFind(':');
    // "host:2121" is split into "host" and 2121. A colon in first place is not split off, since no
    // host would be left.
    if (colon > 0) {
        host = server.Left(colon);
        port = static_cast<INTERNET_PORT>(std::atoi(server.Mid(colon + 1)));
    }
    const CUniqueInternetHandle session(
        InternetOpenA(GetCompanyName(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session)
        return;
    // Set on the session before connecting, so that they hold for the connection made below. Times
    // are in milliseconds.
    DWORD timeout = kNetworkTimeoutMs, backoff = 1000, retries = 2;
    InternetSetOptionA(session.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof(timeout));
    InternetSetOptionA(session.Get(), INTERNET_OPTION_CONNECT_BACKOFF, &backoff, sizeof(backoff));
    InternetSetOptionA(session.Get(), INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof(retries));
    // Declared after the session, so it is closed before it.
    const CUniqueInternetHandle ftp(
        InternetConnectA(session.Get(), host, port, user, password, INTERNET_SERVICE_FTP, 0, 1));
    // An empty folder means the directory the login starts in. When the change of directory fails
    // nothing is sent, so the dump can't land in the wrong place.
    if (ftp && (folder.IsEmpty() || FtpSetCurrentDirectoryA(ftp.Get(), folder)))
        FtpPutFileA(ftp.Get(), localPath, remoteName, FTP_TRANSFER_TYPE_BINARY, 1);
}

// Called by the system on the failing thread, and directly callable with a null exception. Its
// return value lets the process end without the system's own error window.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception)
{
    // exchange sets the flag and returns its old value in one step, so of two threads failing
    // together just one goes on.
    if (g_crashing.exchange(true))
        return EXCEPTION_EXECUTE_HANDLER; // a second failing thread waits for nothing
    // There may be no application object when the crash comes very early or late.
    if (CTalvaneApp* app = TryGetTalvaneApp())
        app->GetUsageStatistics().Increment(CUsageStatistics::Crashes);

    // Asked before anything is written or sent: without consent there is no dump and no request,
    // only the restart and the report below.
    const TCrashAnswer answer = AskUser();
    CString dumpName;
    bool dumpWritten = false;
    if (answer.send) {
        char user[80] = {};
        DWORD size = sizeof(user);
        const CString userName = GetUserNameA(user, &size) ? CString(user) : CString("Unknown");
        char computer[16] = {};
        // The call for the user name has overwritten size with a length, so it must be set anew.
        // When either name can't be read, or doesn't fit its buffer, "Unknown" takes its place.
        size = sizeof(computer);
        const CString computerName =
            GetComputerNameA(computer, &size) ? CString(computer) : CString("Unknown");
        SYSTEMTIME now;
        GetLocalTime(&now);
        CFileVersion version;
        dumpName = MakeDumpFileName(version.GetValue("ProductName"), version.GetValue("ProductVersion"),
                                    userName, computerName, GetLocalAddressText(), now);
        const CString dumpPath = GetExecutableDirectory() + dumpName;
        // Must come before the request, which tells the web side whether a dump exists.
        dumpWritten = WriteDump(dumpPath, exception);

        // The page is requested even when the dump failed, so the crash and the user's words still
        // arrive.
        const TFtpTarget target =
            ParseCrashReply(RequestCrashPage(MakeCrashRequest(dumpName, answer.description, dumpWritten)));
        // The tests run from left to right and stop at the first that fails; data is read only
        // after the attributes were fetched. The two size halves form one 64-bit number, so a file
        // of 4 GB (high 1, low 0) isn't taken for an empty one.
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (dumpWritten && !target.server.IsEmpty() && IsServiceUploadHost(target.server) &&
            GetFileAttributesExA(dumpPath, GetFileExInfoStandard, &data) &&
            IsDumpSmallEnough((ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow))
            FtpUploadFile(target.server, target.user, target.password, target.folder, dumpPath, dumpName);
        // Done whether or not the upload took place, so no dump stays in the program folder.
        DeleteFileA(dumpPath);
    }

    // Independent of consent: a user who sends nothing can still have the program restarted.
    if (answer.restart) {
        HINSTANCE result = nullptr;
        if (!RestartClient(true, false, "", &result, false)) {
            // On failure the handle carries an error number instead of a real handle, hence the
            // cast by way of an integer of pointer size.
            const auto code = static_cast<unsigned>(reinterpret_cast<UINT_PTR>(result));
            CString text;
            text.Format(
                "Unable to restart the voip application due to error %s (%u)\r\nPlease restart it manually.",
                GetWin32ErrorName(code), code);
            MessageBoxA(nullptr, text, "", MB_ICONERROR);
        }
    }

    // The description is escaped here as well, which turns its line breaks into "%0d%0a" and keeps
    // it on one line below the dump's name. The title depends only on whether a description was
    // given.
    CString text;
    if (!answer.send)
        text = "No crash-info sent";
    else if (dumpWritten)
        text = dumpName + "\r\n\r\n" + EscapeQueryValue(answer.description);
    else
        text = "No dumpfile created";
    ReportProblemText(false, true, true, "",
                      answer.description.IsEmpty() ? "ApplicationCrash" : "ApplicationCrash with info", text);
    return EXCEPTION_EXECUTE_HANDLER;
}

BEGIN_MESSAGE_MAP(CProblemReportDlg, CDialog)
ON_BN_CLICKED(IDC_CRASH_RESTART, &CProblemReportDlg::OnRestartClicked)
END_MESSAGE_MAP()

CProblemReportDlg::CProblemReportDlg() : CDialog(IDD_PROBLEM_REPORT) {}

// One function for both directions, chosen by pDX: members to controls when the dialog opens,
// controls to members on UpdateData(TRUE). The restart box starts ticked because its member starts
// as 1.
void CProblemReportDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_CRASH_RESTART, m_restartApplication);
    DDX_Text(pDX, IDC_CRASH_DESCRIPTION, m_description);
}

BOOL CProblemReportDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Translation comes before the caption is read, so that the product name is added to the
    // translated caption.
    GetActiveLanguageFile().TranslateWindow(m_hWnd, false);
    char caption[256] = {};
    ::GetWindowTextA(m_hWnd, caption, sizeof(caption));
    ::SetWindowTextA(m_hWnd, CString(caption) + " for " + GetProductName());
    ::SetDlgItemTextA(m_hWnd, IDC_CRASH_EXPLANATION, LoadTranslatedText(IDS_CRASH_EXPLANATION));
    return TRUE;
}

// Stores the box's state at each click, so the choice doesn't depend on which button closes the
// dialog. The description is read along with it.
void CProblemReportDlg::OnRestartClicked()
{
    UpdateData(TRUE);
}
