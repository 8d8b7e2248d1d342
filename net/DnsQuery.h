#pragma once
// Quv::Ng::Dns::CDnsQuery: the process's DNS query service. A, TXT and (for a
// dotted address) PTR records through the system resolver or a given name
// server over UDP or TCP, or through an HTTP DNS page; synchronously on the
// caller's thread, or queued to one worker that answers through IDnsQuery
// with the caller's lock object held.
//
// A synchronous query reports its failure to its own caller only (the texts
// of the calling thread's last query); the worker keeps its own. The queue
// lock guards the queue and the current call-back; it is never held while a
// query runs or the caller's lock object is taken. Windows only.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "framework/String.h"
#include "framework/StringArray.h"
#include "net/DnsApi.h"
#include "framework/Sync.h"

namespace Quv::Ng::Dns {

// Where the service answers for the names of its own servers: its name server
// (a host or a dotted address) and its HTTP DNS page ("host[:port]/path").
struct TServiceDns
{
    CString nameServer;
    CString httpDnsPage;
};
// The service's usual ones: "ns." and "www." in its domain.
TServiceDns DefaultServiceDns(const char* domain);

class IDnsQuery
{
public:
    virtual ~IDnsQuery() = default;
    virtual void OnFailed(uintptr_t id, const char* errorText, const uint32_t* errorCode) = 0;
    // The lists are lent for the call.
    virtual void OnAnswered(uintptr_t id, const CStringArray& addresses, const CStringArray& names,
                            const CStringArray& texts) = 0;
};

class CDnsQuery
{
public:
    enum ERecordKind : int32_t
    {
        eA = 0,
        eTxt = 1,
    };
    enum ETransport : int32_t
    {
        eUdp = 0,
        eTcp = 1,
        eHttp = 2,
    };

    struct TDnsQuery
    {
        CString name;
        CString server; // empty: none
        ERecordKind kind;
        ETransport transport;
        IDnsQuery* callback;
        uintptr_t id;
    };

    // Created on first use, destroyed at exit.
    static CDnsQuery& GetInstance();
    // The program hands the kernel's DNS settings over as it starts; they are
    // asked anew at each use, as the service's configuration may name other
    // servers later. Any thread.
    using ServiceDnsSource = std::function<TServiceDns()>;
    void SetServiceDns(ServiceDnsSource source);
    // False when none was handed over.
    bool GetServiceDns(TServiceDns& settings);

    CDnsQuery();
    CDnsQuery(const CDnsQuery&) = delete;
    CDnsQuery& operator=(const CDnsQuery&) = delete;
    ~CDnsQuery();

    // With a lock object the worker starts; without one only synchronous
    // queries are served. True at once when started.
    bool Start(CSyncObject* lock);
    // Never from a call-back, nor while holding the lock object.
    void Stop();
    bool IsStarted() const { return m_started.load(); }

    // Synchronous, through the system resolver or the given name server (UDP).
    bool Query(const char* name, int kind, CStringArray* addresses, CStringArray* names, CStringArray* texts);
    bool Query(const char* name, const char* server, int kind, CStringArray* addresses, CStringArray* names,
               CStringArray* texts);
    // Any transport; the family above is this with transport 0.
    bool QueryWith(const char* name, const char* server, int kind, int transport, CStringArray* addresses,
                   CStringArray* names, CStringArray* texts);
    // The failure of the calling thread's last synchronous query or refused
    // asynchronous one.
    static CString GetErrorText();
    static uint32_t GetErrorCode();

    // Asynchronous: true when queued.
    bool QueryAsync(const char* name, int kind, IDnsQuery* callback, uintptr_t id);
    bool QueryAsync(const char* name, const char* server, int kind, IDnsQuery* callback, uintptr_t id);
    bool QueryHttpAsync(const char* name, const char* page, int kind, IDnsQuery* callback, uintptr_t id);
    bool Enqueue(const TDnsQuery& query);

    static CString GetStatusText(DNS_STATUS status) { return CDnsApi::StatusText(status); }

private:
    struct TError
    {
        CString text;
        uint32_t code = 0;
    };

    static unsigned __stdcall WorkerThread(void* self);
    void RunWorker();
    bool DoQuery(const char* name, const char* server, int kind, int transport, CStringArray* addresses,
                 CStringArray* names, CStringArray* texts, TError& error);
    bool RemoteServers(const char* name, const char* server, int transport, std::vector<DWORD>& servers,
                       TError& error);
    bool ReadRecords(const char* name, PDNS_RECORD records, CStringArray* addresses, CStringArray* names,
                     CStringArray* texts, TError& error);
    bool HttpQuery(const char* name, const char* page, CStringArray* addresses, CStringArray* names,
                   CStringArray* texts, TError& error);

    // Stop forgets the lock object while the worker may still read it.
    std::atomic<CSyncObject*> m_lock{nullptr};
    std::atomic<bool> m_started{false};
    CDnsApi m_api;
    void* m_worker = nullptr; // QuvBeginThread's handle
    CEvent m_stopEvent{FALSE, TRUE};
    CEvent m_workEvent{FALSE, FALSE};
    CCriticalSection m_queueLock;
    std::deque<TDnsQuery> m_queue;
    TError m_workerError; // the worker's own
    IDnsQuery* m_current = nullptr;
    ServiceDnsSource m_serviceDns; // under m_queueLock; asked without it
};

} // namespace Quv::Ng::Dns
