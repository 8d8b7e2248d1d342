#pragma once
// HTTP over WinInet: CInternetSession opens addresses and connections,
// CHttpConnection opens requests, CHttpFile sends a request and reads its
// reply (line by line through ReadString, like a text file: a line comes
// without its LF or CR LF).
//
// Failures of the session, of opening or sending a request and of reading
// throw a heap CInternetException (m_dwError is the WinInet or system error);
// the catcher calls Delete. Objects returned as pointers belong to the caller.
// wininet.h, included here, must not meet winhttp.h in one source file.

#include "framework/Exception.h"
#include "framework/StdioFile.h"
#include "framework/String.h"

#include <windows.h>
#include <wininet.h>

class CInternetException : public CException
{
public:
    explicit CInternetException(DWORD error, DWORD_PTR context = 1) : m_dwError(error), m_dwContext(context)
    {
    }
    BOOL GetErrorMessage(LPSTR text, UINT size, PUINT helpContext = nullptr) const override;

    DWORD m_dwError;
    DWORD_PTR m_dwContext;
};

// Throws for the error given, or for the thread's last error when it is 0.
[[noreturn]] void AfxThrowInternetException(DWORD_PTR context, DWORD error = 0);

// Service kinds of AfxParseURL.
enum : DWORD
{
    AFX_INET_SERVICE_FTP = INTERNET_SERVICE_FTP,
    AFX_INET_SERVICE_HTTP = INTERNET_SERVICE_HTTP,
    AFX_INET_SERVICE_HTTPS = 0x1001,
    AFX_INET_SERVICE_FILE = 0x1002,
    AFX_INET_SERVICE_UNK = 0x1000,
};

// Splits an address into service kind, server, object (path and query, "/"
// when empty) and port (the scheme's default when none is written).
BOOL AfxParseURL(LPCSTR url, DWORD& serviceType, CString& server, CString& object, INTERNET_PORT& port);

class CInternetSession;
class CHttpFile;

class CInternetFile : public CStdioFile
{
public:
    CInternetFile(HINTERNET file, LPCSTR url, DWORD_PTR context);
    ~CInternetFile() override;

    void Write(const void* buffer, UINT count) override;
    void Close() override;
    void Abort() override;
    ULONGLONG GetPosition() const override { return m_read; }
    // The bytes that can be read now without waiting.
    ULONGLONG GetLength() const override;

    operator HINTERNET() const { return m_hInternet; }
    DWORD_PTR GetContext() const { return m_context; }
    CString GetFileURL() const { return m_strFileName; }

protected:
    UINT ReadRaw(void* buffer, UINT count) override;

    HINTERNET m_hInternet;
    DWORD_PTR m_context;
    ULONGLONG m_read = 0;
};

class CHttpFile : public CInternetFile
{
public:
    CHttpFile(HINTERNET file, LPCSTR url, DWORD_PTR context) : CInternetFile(file, url, context) {}

    BOOL AddRequestHeaders(LPCSTR headers, DWORD modifiers = HTTP_ADDREQ_FLAG_ADD_IF_NEW, int length = -1);
    // The request with optional headers and body; throws on failure.
    BOOL SendRequest(LPCSTR headers = nullptr, DWORD headersLength = 0, LPVOID optional = nullptr,
                     DWORD optionalLength = 0);
    // Starts a request whose body of totalLength bytes follows through Write;
    // EndRequest completes it. Both throw on failure.
    BOOL SendRequestEx(DWORD totalLength, DWORD flags = HSR_INITIATE, DWORD_PTR context = 1);
    BOOL EndRequest(DWORD flags = 0, LPINTERNET_BUFFERSA buffers = nullptr, DWORD_PTR context = 1);

    BOOL QueryInfo(DWORD infoLevel, CString& value, LPDWORD index = nullptr) const;
    BOOL QueryInfo(DWORD infoLevel, DWORD& value, LPDWORD index = nullptr) const;
    BOOL QueryInfoStatusCode(DWORD& status) const;
};

class CInternetConnection
{
public:
    CInternetConnection(const CInternetConnection&) = delete;
    CInternetConnection& operator=(const CInternetConnection&) = delete;
    virtual ~CInternetConnection();

    void Close();
    operator HINTERNET() const { return m_hConnection; }
    CString GetServerName() const { return m_strServerName; }
    DWORD_PTR GetContext() const { return m_context; }

protected:
    CInternetConnection(HINTERNET connection, LPCSTR server, INTERNET_PORT port, DWORD_PTR context)
        : m_hConnection(connection), m_strServerName(server), m_port(port), m_context(context)
    {
    }

    HINTERNET m_hConnection;
    CString m_strServerName;
    INTERNET_PORT m_port;
    DWORD_PTR m_context;
    DWORD m_flags = 0; // INTERNET_FLAG_SECURE given to the connection goes to its requests
};

class CHttpConnection : public CInternetConnection
{
public:
    enum
    {
        HTTP_VERB_POST = 0,
        HTTP_VERB_GET = 1,
        HTTP_VERB_HEAD = 2,
        HTTP_VERB_PUT = 3,
        HTTP_VERB_LINK = 4,
        HTTP_VERB_DELETE = 5,
        HTTP_VERB_UNLINK = 6,
    };

    // The request is prepared, not sent (CHttpFile::SendRequest sends it).
    CHttpFile* OpenRequest(LPCSTR verb, LPCSTR objectName, LPCSTR referer = nullptr, DWORD_PTR context = 1,
                           LPCSTR* acceptTypes = nullptr, LPCSTR version = nullptr,
                           DWORD flags = INTERNET_FLAG_EXISTING_CONNECT);
    CHttpFile* OpenRequest(int verb, LPCSTR objectName, LPCSTR referer = nullptr, DWORD_PTR context = 1,
                           LPCSTR* acceptTypes = nullptr, LPCSTR version = nullptr,
                           DWORD flags = INTERNET_FLAG_EXISTING_CONNECT);

private:
    friend class CInternetSession;
    using CInternetConnection::CInternetConnection;
};

class CInternetSession
{
public:
    // accessType INTERNET_OPEN_TYPE_PRECONFIG uses the system's proxy settings.
    explicit CInternetSession(LPCSTR agent = nullptr, DWORD_PTR context = 1,
                              DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG, LPCSTR proxyName = nullptr,
                              LPCSTR proxyBypass = nullptr, DWORD flags = 0);
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;
    virtual ~CInternetSession();

    // Opens the address and sends the request; for http and https the result
    // is a CHttpFile.
    CStdioFile* OpenURL(LPCSTR url, DWORD_PTR context = 1, DWORD flags = INTERNET_FLAG_TRANSFER_ASCII,
                        LPCSTR headers = nullptr, DWORD headersLength = 0);
    CHttpConnection* GetHttpConnection(LPCSTR server, INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER,
                                       LPCSTR userName = nullptr, LPCSTR password = nullptr);
    CHttpConnection* GetHttpConnection(LPCSTR server, DWORD flags, INTERNET_PORT port,
                                       LPCSTR userName = nullptr, LPCSTR password = nullptr);

    BOOL SetOption(DWORD option, DWORD value, DWORD flags = 0);
    BOOL SetOption(DWORD option, LPVOID buffer, DWORD length, DWORD flags = 0);
    BOOL QueryOption(DWORD option, DWORD& value) const;

    void Close();
    operator HINTERNET() const { return m_hSession; }
    DWORD_PTR GetContext() const { return m_context; }

private:
    HINTERNET m_hSession = nullptr;
    DWORD_PTR m_context;
};
