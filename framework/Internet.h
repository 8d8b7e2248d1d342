#pragma once
// HTTP over WinInet: CInternetSession opens an address and sends its
// request, CHttpFile reads the reply (line by line through ReadString, like a
// text file: a line comes without its LF or CR LF).
//
// Failures of the session, of opening an address and of reading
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

    BOOL QueryInfo(DWORD infoLevel, DWORD& value, LPDWORD index = nullptr) const;
    BOOL QueryInfoStatusCode(DWORD& status) const;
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

    void Close();
    operator HINTERNET() const { return m_hSession; }
    DWORD_PTR GetContext() const { return m_context; }

private:
    HINTERNET m_hSession = nullptr;
    DWORD_PTR m_context;
};
