#pragma once
// CDnsResolver: finds one of the service's servers by short name. It asks the
// system resolver, then the service's name server, then the service's HTTP DNS
// page, reads the port list the service writes into the CNAME of the answer,
// and picks one (address, port) at random, avoiding the one in use. Requests
// are answered at once or queued to a worker that reports through a call-back
// with the owner's lock object held; a request that finds nothing falls back
// to the system's plain lookup of the host. Windows only.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "foundation/SyncQueue.h"
#include "framework/String.h"
#include "net/DnsApi.h"
#include "framework/Sync.h"

// (user value, host, status 0 found or 1 not found, the answer)
using CDnsResolverResultFn = void (*)(void* user, const CString& host, int status, const sockaddr_in* answer);

class CDnsResolver
{
public:
    static constexpr uint32_t kFlagQueued = 0x10000000;
    enum EPortMode
    {
        eCallersPort = 0,
        ePortListPo = 1,
        ePortListP = 2,
        eNoAnswer = 3,
        eCallersPortToo = 4,
    };

    struct TRequest
    {
        char searchName[128];
        char host[128];
        uint32_t flags;
        uint32_t port;
        sockaddr_in inUse;
        uint8_t tcp;
        uint32_t generation;
    };

    // One record of an answer, from the DNS interface or an HTTP DNS reply.
    struct TRecord
    {
        WORD type;     // DNS_TYPE_A or DNS_TYPE_CNAME
        bool answer;   // answer section (else question section)
        DWORD address; // A: network order
        CString name;  // CNAME: the host name
    };

    CDnsResolver();
    CDnsResolver(const CDnsResolver&) = delete;
    CDnsResolver& operator=(const CDnsResolver&) = delete;
    ~CDnsResolver();

    bool Init(CSyncObject* lock, const char* domain, CDnsResolverResultFn callback, void* user);
    // Never from the call-back, nor while holding the lock object.
    void Stop();
    // True with the answer written at once; false when queued (the call-back
    // answers) or when nothing was found.
    bool GetRandomAddress(const char* host, uint32_t flags, int port, sockaddr_in& address, bool tcp);
    // Under the lock object: answers of requests queued before are not reported.
    void CancelAll();

    // The service's name server (a host in the domain, or a dotted address)
    // and HTTP DNS page; by default "ns" and "www.<domain>/dnsserver.aspx".
    void SetNameServer(const char* hostOrAddress);
    void SetHttpDnsPage(const char* page);

    // Builds the answers of a record list (exposed for tests).
    bool BuildAnswers(const std::vector<TRecord>& records, const char* host, uint32_t flags, int port,
                      std::vector<sockaddr_in>& answers) const;
    // The random pick: index i, moved on when it equals the address in use.
    static size_t PickAnswer(const std::vector<sockaddr_in>& answers, size_t i, const sockaddr_in& inUse);

private:
    static unsigned __stdcall WorkerThread(void* self);
    void RunWorker();
    bool GetSearchName(const char* host, CString& searchName);
    bool HandleDnsQuery(const char* searchName, const char* host, uint32_t flags, int port,
                        sockaddr_in& address, bool tcp);
    bool FillAnswerArray(const char* searchName, const char* host, uint32_t flags, int port,
                         std::vector<sockaddr_in>& answers, bool cnameRequired, bool tcp);
    bool SystemQuery(const char* name, DWORD options, const std::vector<DWORD>& servers, DNS_STATUS& status,
                     std::vector<TRecord>& records);
    bool GetNameServerAddress(DWORD options, DWORD& address);
    bool HttpDnsQuery(const char* searchName, std::vector<TRecord>& records);

    CSyncObject* m_lock = nullptr;
    CDnsApi m_api;
    CString m_domain;
    uint32_t m_generation = 0;
    void* m_worker = nullptr; // QuvBeginThread's handle
    CEvent m_stopEvent{FALSE, TRUE};
    CDnsResolverResultFn m_callback = nullptr;
    void* m_user = nullptr;
    CSyncQueue<TRequest> m_queue;
    CString m_nameServer = "ns";
    CString m_httpPage; // empty: www.<domain>/dnsserver.aspx
};
