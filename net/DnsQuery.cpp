/*
 * Turns a name into addresses, names and texts, either on the caller's thread or through a queue
 * served by one worker. Both ways end in DoQuery, which chooses between the HTTP page and the
 * system's DNS client, resolves a name server given by name first, and fills the caller's lists.
 * QueryWith stores the failure per thread, while the worker hands its own to the call-back. Start
 * loads the library before it starts the worker; Stop ends the worker before it unloads the
 * library, because a running query still calls into it.
 */
#include "net/DnsQuery.h"

#include "framework/PerThread.h"
#include "foundation/Threads.h"
#include "net/DnsText.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace Quv::Ng::Dns {

namespace {

// The failure of the calling thread's last synchronous query.
CString& ErrorText()
{
    return framework::PerThread<CString>();
}
thread_local uint32_t t_errorCode = 0;

void AddIfGiven(CStringArray* list, const CString& value)
{
    if (list != nullptr)
        list->Add(value);
}

} // namespace

TServiceDns DefaultServiceDns(const char* domain)
{
    TServiceDns dns;
    dns.nameServer.Format("ns.%s", domain);
    dns.httpDnsPage.Format("www.%s/dnsserver.aspx", domain);
    return dns;
}

CDnsQuery& CDnsQuery::GetInstance()
{
    static CDnsQuery instance;
    return instance;
}

CDnsQuery::CDnsQuery() = default;

CDnsQuery::~CDnsQuery()
{
    Stop();
}

void CDnsQuery::SetServiceDns(ServiceDnsSource source)
{
    std::scoped_lock lock(m_queueLock);
    m_serviceDns = std::move(source);
}

bool CDnsQuery::GetServiceDns(TServiceDns& settings)
{
    ServiceDnsSource source;
    {
        std::scoped_lock lock(m_queueLock);
        // The copy is called after the lock is released, so a slow source delays neither Enqueue
        // nor the worker, and a SetServiceDns meanwhile cannot destroy the function being run.
        source = m_serviceDns;
    }
    if (!source)
        return false;
    settings = source();
    return true;
}

CString CDnsQuery::GetErrorText()
{
    return ErrorText();
}

uint32_t CDnsQuery::GetErrorCode()
{
    return t_errorCode;
}

bool CDnsQuery::Start(CSyncObject* lock)
{
    if (m_started)
        return true;
    // Stored before the thread starts, because the worker reads m_lock for its first call-back.
    m_lock = lock;
    TError error;
    if (!m_api.Load(error.text, error.code)) {
        ErrorText() += error.text;
        t_errorCode = error.code;
        // Stop also undoes a half-finished start: it copes with a missing worker and resets
        // m_lock, so Enqueue refuses again.
        Stop();
        return false;
    }
    if (lock != nullptr) {
        // Stop sets this event; a signal left from then would end the new worker at its first
        // wait.
        m_stopEvent.ResetEvent();
        m_workEvent.ResetEvent();
        m_worker = QuvBeginThread(&WorkerThread, this);
        if (m_worker == nullptr) {
            ErrorText() += "Unable to start the workerthread";
            t_errorCode = GetLastError();
            Stop();
            return false;
        }
    }
    m_started = true;
    return true;
}

void CDnsQuery::Stop()
{
    // Null from here on, so Enqueue refuses new queries while the worker finishes.
    m_lock = nullptr;
    if (m_worker != nullptr) {
        m_stopEvent.SetEvent();
        // The library must not go while the worker is inside a query, so its end is awaited first.
        // A call-back that called Stop would have the worker wait for itself.
        QuvWaitThread(&m_worker, 0xFFFFFFFF);
    }
    m_api.Unload();
    m_started = false;
}

// --- queries ----------------------------------------------------------------------

bool CDnsQuery::Query(const char* name, int kind, CStringArray* addresses, CStringArray* names,
                      CStringArray* texts)
{
    return QueryWith(name, nullptr, kind, eUdp, addresses, names, texts);
}

bool CDnsQuery::Query(const char* name, const char* server, int kind, CStringArray* addresses,
                      CStringArray* names, CStringArray* texts)
{
    return QueryWith(name, server, kind, eUdp, addresses, names, texts);
}

bool CDnsQuery::QueryWith(const char* name, const char* server, int kind, int transport,
                          CStringArray* addresses, CStringArray* names, CStringArray* texts)
{
    TError error;
    const bool ok = DoQuery(name, server, kind, transport, addresses, names, texts, error);
    // Assigned after success too, so an earlier failure of this thread does not linger.
    ErrorText() = error.text;
    t_errorCode = error.code;
    return ok;
}

bool CDnsQuery::QueryAsync(const char* name, int kind, IDnsQuery* callback, uintptr_t id)
{
    // The query keeps the bare callback pointer, so the object must stay alive until its call-back
    // has been made.
    return Enqueue(TDnsQuery{name, CString(), static_cast<ERecordKind>(kind), eUdp, callback, id});
}

bool CDnsQuery::QueryAsync(const char* name, const char* server, int kind, IDnsQuery* callback, uintptr_t id)
{
    return Enqueue(TDnsQuery{name, server, static_cast<ERecordKind>(kind), eUdp, callback, id});
}

bool CDnsQuery::QueryHttpAsync(const char* name, const char* page, int kind, IDnsQuery* callback,
                               uintptr_t id)
{
    // The page travels in the server field; DoQuery reads it as a page when the transport is
    // eHttp.
    return Enqueue(TDnsQuery{name, page, static_cast<ERecordKind>(kind), eHttp, callback, id});
}

bool CDnsQuery::Enqueue(const TDnsQuery& query)
{
    if (m_lock == nullptr)
        return false;
    if (m_worker == nullptr) {
        ErrorText() += "The class is not inited";
        t_errorCode = GetLastError();
        return false;
    }
    std::scoped_lock lock(m_queueLock);
    m_queue.push_back(query);
    // Set after the push, so the woken worker finds the query in the queue.
    m_workEvent.SetEvent();
    return true;
}

bool CDnsQuery::DoQuery(const char* name, const char* server, int kind, int transport,
                        CStringArray* addresses, CStringArray* names, CStringArray* texts, TError& error)
{
    // The lists are emptied first, so that even a failed query leaves no results of an earlier
    // one. A null list means the caller does not want that kind.
    if (addresses != nullptr)
        addresses->RemoveAll();
    if (names != nullptr)
        names->RemoveAll();
    if (texts != nullptr)
        texts->RemoveAll();
    if (name == nullptr)
        name = "";

    // Handled ahead of the library check, as the page is fetched through WinInet and needs no
    // dnsapi.dll. There is no default page here: an empty one is a failure with code 0.
    if (transport == eHttp) {
        if (server == nullptr || *server == '\0') {
            error.code = 0;
            error.text.Format("[%s]No http dns server specified", name);
            return false;
        }
        return HttpQuery(name, server, addresses, names, texts, error);
    }

    if (!m_api.IsLoaded()) {
        error.code = GetLastError();
        error.text.Format("[%s]The dns libraries where not loaded", name);
        return false;
    }
    DWORD options = CDnsApi::BaseOptions(transport == eTcp);
    std::vector<DWORD> servers;
    if (!RemoteServers(name, server, transport, servers, error))
        return false;

    CString asked = name;
    WORD type = kind == eTxt ? DNS_TYPE_TEXT : DNS_TYPE_A;
    uint8_t bytes[4];
    // A dotted address is asked for its host names: the kind is overridden and the PTR record of
    // the reversed name requested, so the answer arrives in names instead of addresses.
    if (DnsText::ParseDottedAddress(name, bytes)) {
        asked = DnsText::ReverseName(bytes);
        type = DNS_TYPE_PTR;
        options = DNS_QUERY_NO_LOCAL_NAME;
    }

    PDNS_RECORD records = nullptr;
    const DNS_STATUS status = m_api.Query(asked, type, options, servers, &records);
    if (status != 0) {
        // The query's own status: the thread's last error need not be it.
        error.code = static_cast<uint32_t>(status);
        error.text.Format("[%s]QueryDns returned status [%d][%s]", name, static_cast<int>(status),
                          CDnsApi::StatusText(status).GetString());
        // Free ignores null, so the call fits whether or not a list came back with the status.
        m_api.Free(records);
        return false;
    }
    const bool found = ReadRecords(name, records, addresses, names, texts, error);
    m_api.Free(records);
    return found;
}

// The name server's addresses: the server as a dotted address, or the
// addresses of its name. None for the system's own servers.
bool CDnsQuery::RemoteServers(const char* name, const char* server, int transport,
                              std::vector<DWORD>& servers, TError& error)
{
    if (server == nullptr || *server == '\0')
        return true;
    uint8_t bytes[4];
    if (DnsText::ParseDottedPrefix(server, bytes)) {
        DWORD address;
        // Copied byte for byte without a swap, as the server list holds addresses in network
        // order.
        std::memcpy(&address, bytes, 4);
        servers.push_back(address);
        return true;
    }
    CStringArray found;
    TError nested;
    // The server's own name goes to the system's servers. Passing no server makes the nested
    // DoQuery skip this lookup, so the recursion is one level deep.
    if (!DoQuery(server, nullptr, eA, transport, &found, nullptr, nullptr, nested)) {
        error.code = nested.code;
        error.text.Format("[%s]The address of remote dns server %s could not be resolved (%s)", name, server,
                          nested.text.GetString());
        return false;
    }
    for (const CString& text : found) {
        if (DnsText::ParseDottedAddress(text, bytes)) {
            DWORD address;
            std::memcpy(&address, bytes, 4);
            servers.push_back(address);
        }
    }
    if (servers.empty()) {
        // Code 0 tells this case from a refused query: the lookup worked, but gave nothing usable.
        error.code = 0;
        error.text.Format("[%s]No valid address found for remote dns server %s", name, server);
        return false;
    }
    return true;
}

bool CDnsQuery::ReadRecords(const char* name, PDNS_RECORD records, CStringArray* addresses,
                            CStringArray* names, CStringArray* texts, TError& error)
{
    // Set by the records themselves, even if the caller passed no list for them. An A query
    // answered by a CNAME alone thus succeeds with addresses empty.
    bool found = false;
    // DnsQuery_A fills narrow-character records whatever the build's character set, hence the cast
    // to the A form.
    for (const DNS_RECORDA* r = reinterpret_cast<const DNS_RECORDA*>(records); r != nullptr; r = r->pNext) {
        if (!CDnsApi::IsAnswer(r))
            continue;
        switch (r->wType) {
        case DNS_TYPE_A: {
            // The address is in network order, so its first byte in memory is the first number of
            // the dotted text.
            const auto* a = reinterpret_cast<const uint8_t*>(&r->Data.A.IpAddress);
            CString text;
            text.Format("%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
            AddIfGiven(addresses, text);
            found = true;
            break;
        }
        case DNS_TYPE_CNAME:
        case DNS_TYPE_PTR:
            // CNAME and PTR data have the same layout in the record's union, so the PTR member
            // reads both.
            AddIfGiven(names, r->Data.PTR.pNameHost != nullptr ? r->Data.PTR.pNameHost : "");
            found = true;
            break;
        case DNS_TYPE_TEXT:
            // One TXT record may carry several strings, and each becomes an entry of its own:
            // three strings add three. A record without strings does not count as found.
            for (DWORD i = 0; i < r->Data.TXT.dwStringCount; ++i) {
                AddIfGiven(texts, r->Data.TXT.pStringArray[i] != nullptr ? r->Data.TXT.pStringArray[i] : "");
                found = true;
            }
            break;
        default:
            break;
        }
    }
    if (!found) {
        error.code = 0;
        error.text.Format("[%s]The dns returned no address, cname or text", name);
    }
    return found;
}

bool CDnsQuery::HttpQuery(const char* name, const char* page, CStringArray* addresses, CStringArray* names,
                          CStringArray* texts, TError& error)
{
    std::vector<CString> lines;
    const CString url = DnsText::HttpDnsUrl(page, name);
    const bool fetched = HttpDnsGet(url, "dns query", name, lines, error.code, error.text);
    bool found = false;
    bool told = false;
    // The lines are read even when the fetch broke off, so a partial page can still fill the
    // lists, and its error lines replace the transport's code and text. The result is false all
    // the same.
    for (const CString& line : lines) {
        CString value;
        switch (DnsText::ParseReplyLine(line, value)) {
        case DnsText::eAddress:
            AddIfGiven(addresses, value);
            found = true;
            break;
        case DnsText::eName:
        case DnsText::eCName:
            AddIfGiven(names, value);
            found = true;
            break;
        case DnsText::eText:
            AddIfGiven(texts, value);
            found = true;
            break;
        case DnsText::eErrorCode:
            error.code = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            break;
        case DnsText::eErrorMessage:
            error.text = value;
            told = true;
            break;
        default:
            break;
        }
    }
    if (!fetched)
        return false;
    // A message sent by the page itself is kept in preference to this general one.
    if (!found && !told)
        error.text.Format("[%s]The dns returned no address, cname or text", name);
    return found;
}

// --- worker -------------------------------------------------------------------------

unsigned __stdcall CDnsQuery::WorkerThread(void* self)
{
    static_cast<CDnsQuery*>(self)->RunWorker();
    return 0;
}

void CDnsQuery::RunWorker()
{
    CStringArray addresses, names, texts;
    const HANDLE events[2] = {m_stopEvent, m_workEvent};
    for (;;) {
        // With both events set the wait reports the lower index, so a stop wins over waiting work.
        // A failed wait ends the worker too.
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return;
        TDnsQuery query;
        {
            std::scoped_lock lock(m_queueLock);
            if (m_queue.empty())
                continue;
            query = m_queue.front();
            m_queue.pop_front();
            m_current = query.callback;
        }

        m_workerError = TError();
        const bool ok = DoQuery(query.name, query.server, query.kind, query.transport, &addresses, &names,
                                &texts, m_workerError);
        {
            // The queue lock is not held here, so a call-back may queue a further query.
            CSingleLock held(m_lock.load(), TRUE); // none: nothing to take
            if (m_current != nullptr) {
                if (ok)
                    m_current->OnAnswered(query.id, addresses, names, texts);
                else
                    m_current->OnFailed(query.id, m_workerError.text, &m_workerError.code);
            }
        }

        std::scoped_lock lock(m_queueLock);
        // Each pass takes one query and then waits again, so the event is set anew while others
        // are queued. Three queued at once take three passes, and a stop can end the worker
        // between them.
        if (!m_queue.empty())
            m_workEvent.SetEvent();
    }
}

} // namespace Quv::Ng::Dns
