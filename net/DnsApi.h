#pragma once
// The system's DNS interface (dnsapi.dll, bound at run time) and the HTTP DNS
// exchange, shared by the DNS query service and the kernel's resolver.
// Windows only.
#include <winsock2.h>
#include <windows.h>
#include <windns.h>

#include <cstdint>
#include <vector>

#include "framework/Handles.h"
#include "framework/String.h"

class CDnsApi
{
public:
    using QueryFn = DNS_STATUS(WINAPI*)(PCSTR name, WORD type, DWORD options, PVOID extra,
                                        PDNS_RECORD* records, PVOID* reserved);
    using FreeFn = VOID(WINAPI*)(PDNS_RECORD records, DNS_FREE_TYPE kind);

    CDnsApi() = default;
    CDnsApi(const CDnsApi&) = delete;
    CDnsApi& operator=(const CDnsApi&) = delete;
    ~CDnsApi() { Unload(); }

    // Frees any loaded library first. On failure nothing stays loaded; the
    // text of the failure is appended and the code is the system's.
    bool Load(CString& errorText, uint32_t& errorCode);
    void Unload();
    bool IsLoaded() const { return m_query != nullptr && m_free != nullptr; }

    // servers: IPv4 addresses in network order; none for the system's own.
    DNS_STATUS Query(const char* name, WORD type, DWORD options, const std::vector<DWORD>& servers,
                     PDNS_RECORD* records) const;
    void Free(PDNS_RECORD records) const;

    // Test seam: a status that every query through the system's own servers
    // returns at once (0: none). Wine reports a resolver's time-out as 9002,
    // so the time-out codes of Windows can only be injected.
    static void SetSystemStatusForTest(DNS_STATUS status);

    // DNS_QUERY_RETURN_MESSAGE, or on Windows 2000 DNS_QUERY_BYPASS_CACHE;
    // TCP adds DNS_QUERY_USE_TCP_ONLY.
    static DWORD BaseOptions(bool tcp);
    // Whether a record counts as an answer: the answer section, or (as Windows
    // 7 workstations report it) the question section for the last record.
    static bool IsAnswer(const DNS_RECORDA* record);
    // The system's text for a status, with "\r\n", or the number.
    static CString StatusText(DNS_STATUS status);

private:
    CUniqueModule m_module;
    QueryFn m_query = nullptr;
    FreeFn m_free = nullptr;
};

// One HTTP GET of an HTTP DNS page through WinInet (the system's proxy
// settings), its body as lines. False on a transport failure (code: the
// WinInet error; its message appended to the text) or an HTTP status outside
// 200-299 (code: the status); name is the queried name for the texts.
bool HttpDnsGet(const char* url, const char* agent, const char* name, std::vector<CString>& lines,
                uint32_t& errorCode, CString& errorText);
