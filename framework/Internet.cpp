/*
 * Opens URLs through WinInet and presents the replies as file objects. An InternetSession handle
 * comes first: OpenURL checks the address with AfxParseURL, opens it on that session and wraps the
 * handle in a CHttpFile or CInternetFile, according to the scheme. The file object then owns the
 * handle and closes it in Abort, which Close and the destructor share. Failed opens, reads and
 * writes end in AfxThrowInternetException, whereas AfxParseURL and the QueryInfo functions answer
 * FALSE.
 */
#include "framework/Internet.h"

#include "framework/Handles.h"

#include <cstring>

namespace {

const char* const kVerbs[] = {"POST", "GET", "HEAD", "PUT", "LINK", "DELETE", "UNLINK"};

} // namespace

void InternetHandleTraits::Free(Value v)
{
    InternetCloseHandle(v);
}

BOOL CInternetException::GetErrorMessage(LPSTR text, UINT size, PUINT helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    CString message;
    char* found = nullptr;
    // WinInet keeps the texts of its own errors in its module.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                 FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleA("wininet.dll"), m_dwError, 0, reinterpret_cast<LPSTR>(&found),
                             0, nullptr);
    // System messages end in a line break, which TrimRight removes. The text is copied here,
    // before the system's buffer is freed below.
    if (n && found)
        message = CString(found, static_cast<int>(n)).TrimRight();
    if (found)
        LocalFree(found);
    // Codes without a text still give a message: 12007 would read "Internet error 12007".
    if (message.IsEmpty())
        message.Format("Internet error %lu", m_dwError);
    return CopyMessage(message, text, size);
}

void AfxThrowInternetException(DWORD_PTR context, DWORD error)
{
    // An error of 0 means the thread's last error, so a caller relying on it must make no other
    // system call between the failure and this one.
    throw new CInternetException(error ? error : GetLastError(), context);
}

BOOL AfxParseURL(LPCSTR url, DWORD& serviceType, CString& server, CString& object, INTERNET_PORT& port)
{
    serviceType = AFX_INET_SERVICE_UNK;
    if (!url || !*url)
        return FALSE;
    char scheme[32] = {}, host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
    CString pathBuffer, extraBuffer;
    // No part can be longer than the whole URL, so this size, with room for the null, is enough
    // for both the path and the extra text.
    const int pathSize = static_cast<int>(std::strlen(url)) + 1;
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = sizeof scheme;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = pathBuffer.GetBuffer(pathSize);
    parts.dwUrlPathLength = static_cast<DWORD>(pathSize);
    parts.lpszExtraInfo = extraBuffer.GetBuffer(pathSize);
    parts.dwExtraInfoLength = static_cast<DWORD>(pathSize);
    // With flags 0 escapes such as %20 stay as written. A scheme or host too long for its fixed
    // buffer makes the call fail.
    if (!InternetCrackUrlA(url, 0, 0, &parts)) {
        // GetBuffer needs its matching ReleaseBuffer on this path too; a length of 0 leaves the
        // strings empty.
        pathBuffer.ReleaseBuffer(0);
        extraBuffer.ReleaseBuffer(0);
        return FALSE;
    }
    pathBuffer.ReleaseBuffer();
    extraBuffer.ReleaseBuffer();
    switch (parts.nScheme) {
    case INTERNET_SCHEME_HTTP:
        serviceType = AFX_INET_SERVICE_HTTP;
        break;
    case INTERNET_SCHEME_HTTPS:
        serviceType = AFX_INET_SERVICE_HTTPS;
        break;
    case INTERNET_SCHEME_FTP:
        serviceType = AFX_INET_SERVICE_FTP;
        break;
    case INTERNET_SCHEME_FILE:
        serviceType = AFX_INET_SERVICE_FILE;
        break;
    default:
        break;
    }
    server = host;
    object = pathBuffer + extraBuffer;
    if (object.IsEmpty())
        object = "/";
    port = parts.nPort;
    return TRUE;
}

// --- CInternetFile

CInternetFile::CInternetFile(HINTERNET file, LPCSTR url, DWORD_PTR context)
    : m_hInternet(file), m_context(context)
{
    m_strFileName = url;
    // Replies are read as they arrive; lines end in LF or CR LF.
    m_translate = false;
    m_lineEndCrLf = true;
}

// Abort reports nothing, so no exception can leave the destructor.
CInternetFile::~CInternetFile()
{
    Abort();
}

// May return fewer bytes than asked for; 0 from a successful read means the end of the reply.
// m_read adds up the bytes received so far.
UINT CInternetFile::ReadRaw(void* buffer, UINT count)
{
    if (!m_hInternet)
        AfxThrowInternetException(m_context, ERROR_INVALID_HANDLE);
    DWORD read = 0;
    if (!InternetReadFile(m_hInternet, buffer, count, &read))
        AfxThrowInternetException(m_context);
    m_read += read;
    return read;
}

// Gives the number of bytes that can be read at once, not the size of the whole reply, so the
// answer changes as data arrives and is consumed.
ULONGLONG CInternetFile::GetLength() const
{
    DWORD available = 0;
    // With a null handle no system call is made and the last error means nothing, so the code is
    // given explicitly. Otherwise 0 picks up the last error.
    if (!m_hInternet || !InternetQueryDataAvailable(m_hInternet, &available, 0, 0))
        AfxThrowInternetException(m_context, m_hInternet ? 0 : ERROR_INVALID_HANDLE);
    return available;
}

void CInternetFile::Write(const void* buffer, UINT count)
{
    if (!m_hInternet)
        AfxThrowInternetException(m_context, ERROR_INVALID_HANDLE);
    DWORD written = 0;
    // A short write counts as a failure too, so returning normally means all count bytes were
    // accepted.
    if (!InternetWriteFile(m_hInternet, buffer, count, &written) || written != count)
        AfxThrowInternetException(m_context);
}

void CInternetFile::Close()
{
    Abort();
}

void CInternetFile::Abort()
{
    if (m_hInternet) {
        InternetCloseHandle(m_hInternet);
        // Clearing the handle makes repeated calls harmless: the destructor after Close finds
        // nothing to close, and a later read or write throws ERROR_INVALID_HANDLE.
        m_hInternet = nullptr;
    }
}

// --- CHttpFile

BOOL CHttpFile::QueryInfo(DWORD infoLevel, DWORD& value, LPDWORD index) const
{
    DWORD number = 0, length = sizeof number;
    // The flag makes WinInet convert the header to a number, so this suits numeric headers. value
    // changes on success alone.
    if (!HttpQueryInfoA(m_hInternet, infoLevel | HTTP_QUERY_FLAG_NUMBER, &number, &length, index))
        return FALSE;
    value = number;
    return TRUE;
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& status) const
{
    return QueryInfo(HTTP_QUERY_STATUS_CODE, status);
}

// --- connections

// --- session

CInternetSession::CInternetSession(LPCSTR agent, DWORD_PTR context, DWORD accessType, LPCSTR proxyName,
                                   LPCSTR proxyBypass, DWORD flags)
    : m_context(context)
{
    // Declared outside the block below because agent may point into it until InternetOpenA has
    // run.
    char exe[MAX_PATH] = "Brivora";
    if (!agent) {
        // Without an agent name the program's own name is sent.
        DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
        // A result equal to MAX_PATH means the path was cut short, so no name is taken from it.
        if (n > 0 && n < MAX_PATH) {
            CString path(exe);
            // Without a backslash ReverseFind gives -1 and Mid starts at 0, keeping the whole
            // text. "C:\Apps\Tool.exe" becomes "Tool.exe" and then, cut at the dot, "Tool". A name
            // whose last dot comes first is kept whole.
            CString name = path.Mid(path.ReverseFind('\\') + 1);
            int dot = name.ReverseFind('.');
            lstrcpynA(exe, dot > 0 ? name.Left(dot) : name, MAX_PATH);
        }
        agent = exe;
    }
    m_hSession = InternetOpenA(agent, accessType, proxyName, proxyBypass, flags);
    if (!m_hSession)
        AfxThrowInternetException(context);
}

CInternetSession::~CInternetSession()
{
    Close();
}

void CInternetSession::Close()
{
    if (m_hSession) {
        InternetCloseHandle(m_hSession);
        m_hSession = nullptr;
    }
}

// Returns a new object that the caller must delete. The call's own context, not the session's,
// goes to WinInet and into the exceptions.
CStdioFile* CInternetSession::OpenURL(LPCSTR url, DWORD_PTR context, DWORD flags, LPCSTR headers,
                                      DWORD headersLength)
{
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port = 0;
    // Parsing rejects a malformed address before any network traffic and tells which class to
    // create. The open itself uses the full URL, not the separate parts.
    if (!AfxParseURL(url, service, server, object, port))
        AfxThrowInternetException(context, ERROR_INTERNET_INVALID_URL);
    // A length of 0 with headers given means null-terminated text, measured here.
    if (headers && headersLength == 0)
        headersLength = static_cast<DWORD>(std::strlen(headers));
    HINTERNET file = InternetOpenUrlA(m_hSession, url, headers, headersLength, flags, context);
    if (!file)
        AfxThrowInternetException(context);
    // HTTP replies get the class that can query the status code. An answer such as 404 still opens
    // successfully, so callers that care must ask for the status.
    if (service == AFX_INET_SERVICE_HTTP || service == AFX_INET_SERVICE_HTTPS)
        return new CHttpFile(file, url, context);
    return new CInternetFile(file, url, context);
}
