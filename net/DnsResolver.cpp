/*
 * Finds an address and port for a host by looking it up as a name under the configured domain.
 * GetRandomAddress runs the lookup itself or queues it for the worker, which reports through the
 * call-back; both use HandleDnsQuery. There FillAnswerArray tries the system's servers, the name
 * server and the HTTP page in turn, BuildAnswers pairs the addresses with ports, and PickAnswer
 * settles on one. When this yields nothing, the host itself goes to MakeSockAddr. Init must come
 * first, as the lookup needs the domain and the loaded library.
 */
#include "net/DnsResolver.h"

#include "framework/ByteOrder.h"

#include "foundation/Threads.h"
#include "net/AsyncUdp.h"
#include "net/DnsText.h"

#include <cstdlib>
#include <cstring>

namespace {

void CopyText(char (&field)[128], const char* text)
{
    // strncpy adds no terminator when the text fills the space, so the last byte is set by hand.
    // Texts longer than 127 characters are cut.
    std::strncpy(field, text != nullptr ? text : "", sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

} // namespace

CDnsResolver::CDnsResolver() = default;

CDnsResolver::~CDnsResolver()
{
    Stop();
}

bool CDnsResolver::Init(CSyncObject* lock, const char* domain, CDnsResolverResultFn callback, void* user)
{
    Stop(); // a second Init must not leave a worker behind
    m_lock = lock;
    srand(GetTickCount());
    m_domain = domain != nullptr ? domain : "";
    m_domain.MakeLower();
    m_callback = callback;
    m_user = user;
    CString text;
    uint32_t code = 0;
    if (!m_api.Load(text, code))
        return false;
    // Without a call-back there is no worker, and GetRandomAddress then does its lookups at once
    // even if the queued flag is set.
    if (callback != nullptr) {
        m_stopEvent.ResetEvent();
        m_queue.Init(1);
        m_queue.Clear();
        m_worker = QuvBeginThread(&WorkerThread, this);
        if (m_worker == nullptr)
            return false;
    }
    return true;
}

void CDnsResolver::Stop()
{
    if (m_worker != nullptr) {
        // The event is set before the queue is stopped: the worker tests it as soon as Get
        // returns, and would go round again if it were not set yet.
        m_stopEvent.SetEvent();
        m_queue.Stop();
        QuvWaitThread(&m_worker, 0xFFFFFFFF);
        m_queue.Clear();
        // The worker read these during its lookups, so they are cleared after it has ended.
        m_callback = nullptr;
        m_user = nullptr;
        m_domain.Empty();
    }
    m_lock = nullptr;
    m_api.Unload();
}

void CDnsResolver::SetNameServer(const char* hostOrAddress)
{
    m_nameServer = hostOrAddress != nullptr ? hostOrAddress : "";
}

void CDnsResolver::SetHttpDnsPage(const char* page)
{
    m_httpPage = page != nullptr ? page : "";
}

void CDnsResolver::CancelAll()
{
    // The worker compares generations under the same lock object, so once this has returned it
    // reports no request queued before. The requests are not removed: they are still looked up and
    // their results dropped.
    CSingleLock held(m_lock, TRUE); // none: nothing to take
    ++m_generation;
}

bool CDnsResolver::GetSearchName(const char* host, CString& searchName)
{
    if (!m_api.IsLoaded())
        return false;
    CString lower = host != nullptr ? host : "";
    lower.MakeLower();
    // Host A1 in domain d.test gives a1.d.test; Init has already put the domain in lower case.
    searchName.Format("%s.%s", lower.GetString(), m_domain.GetString());
    uint8_t bytes[4];
    if (DnsText::ParseDottedAddress(searchName, bytes))
        searchName = DnsText::ReverseName(bytes);
    return true;
}

bool CDnsResolver::GetRandomAddress(const char* host, uint32_t flags, int port, sockaddr_in& address,
                                    bool tcp)
{
    CString searchName;
    if (GetSearchName(host, searchName)) {
        // False here means that the answer comes later through the call-back, not that the lookup
        // failed; address is left as it was. The request carries copies of the texts, so the
        // caller's strings need not outlive this call.
        if ((flags & kFlagQueued) && m_callback != nullptr && m_worker != nullptr) {
            TRequest request{};
            CopyText(request.searchName, searchName);
            CopyText(request.host, host);
            request.flags = flags;
            request.port = static_cast<uint32_t>(port);
            request.inUse = address;
            request.tcp = tcp ? 1 : 0;
            request.generation = m_generation;
            m_queue.Put(request);
            return false;
        }
        if (HandleDnsQuery(searchName, host, flags, port, address, tcp))
            return true;
    }
    return MakeSockAddr(host, port, address);
}

size_t CDnsResolver::PickAnswer(const std::vector<sockaddr_in>& answers, size_t i, const sockaddr_in& inUse)
{
    const auto* a = reinterpret_cast<const uint8_t*>(&answers[i].sin_addr.s_addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&inUse.sin_addr.s_addr);
    // An answer with the port in use and the same first three address bytes is passed over for the
    // next one, to move away from the present network. Of three answers, index 2 wraps to 0; a
    // single answer gives itself. The next one is not tested again.
    if (answers[i].sin_port == inUse.sin_port && std::memcmp(a, b, 3) == 0)
        i = (i + 1) % answers.size();
    return i;
}

bool CDnsResolver::HandleDnsQuery(const char* searchName, const char* host, uint32_t flags, int port,
                                  sockaddr_in& address, bool tcp)
{
    std::vector<sockaddr_in> answers;
    // FillAnswerArray can succeed with an empty list, and the remainder below would then divide by
    // zero.
    if (!FillAnswerArray(searchName, host, flags, port, answers, true, tcp) || answers.empty())
        return false;
    // Until the next line address still holds the one in use, which PickAnswer compares with.
    const size_t i = PickAnswer(answers, static_cast<size_t>(rand()) % answers.size(), address);
    address = answers[i];
    return true;
}

bool CDnsResolver::SystemQuery(const char* name, DWORD options, const std::vector<DWORD>& servers,
                               DNS_STATUS& status, std::vector<TRecord>& records)
{
    records.clear();
    PDNS_RECORD list = nullptr;
    status = m_api.Query(name, DNS_TYPE_A, options, servers, &list);
    if (status != 0) {
        m_api.Free(list);
        return false;
    }
    for (const DNS_RECORDA* r = reinterpret_cast<const DNS_RECORDA*>(list); r != nullptr; r = r->pNext) {
        // Address records of the question section are kept as well, but marked:
        // GetNameServerAddress passes them over, while BuildAnswers uses them.
        const bool answer = r->Flags.S.Section == DnsSectionAnswer;
        const bool question = r->Flags.S.Section == DnsSectionQuestion;
        if (r->wType == DNS_TYPE_A && (answer || question))
            records.push_back({DNS_TYPE_A, answer, r->Data.A.IpAddress, CString()});
        else if (r->wType == DNS_TYPE_CNAME && answer)
            records.push_back(
                {DNS_TYPE_CNAME, true, 0, r->Data.CNAME.pNameHost ? r->Data.CNAME.pNameHost : ""});
    }
    // The records hold their own copies of the names, so the system's list can go now.
    m_api.Free(list);
    return true;
}

bool CDnsResolver::GetNameServerAddress(DWORD options, DWORD& address)
{
    uint8_t bytes[4];
    if (DnsText::ParseDottedAddress(m_nameServer, bytes)) {
        std::memcpy(&address, bytes, 4);
        return true;
    }
    CString name;
    // A name server that is not a dotted address is looked up like a host, under the domain.
    if (!GetSearchName(m_nameServer, name))
        return false;
    std::vector<TRecord> records;
    DNS_STATUS status;
    if (!SystemQuery(name, options, {}, status, records))
        return false;
    for (const TRecord& r : records) {
        // The first address in the answer section wins; a CNAME ahead of it is skipped.
        if (r.type == DNS_TYPE_A && r.answer) {
            address = r.address;
            return true;
        }
    }
    return false;
}

bool CDnsResolver::HttpDnsQuery(const char* searchName, std::vector<TRecord>& records)
{
    records.clear();
    CString page = m_httpPage;
    if (page.IsEmpty())
        page.Format("www.%s/dnsserver.aspx", m_domain.GetString());
    std::vector<CString> lines;
    uint32_t code = 0;
    CString text;
    // The result is not tested: after a failure lines is empty or holds the part that arrived, and
    // the records found in it decide.
    HttpDnsGet(DnsText::HttpDnsUrl(page, searchName), "dns lookup", searchName, lines, code, text);
    std::vector<DnsText::TReplyRecord> found;
    DnsText::ResolverRecords(lines, found);
    for (const DnsText::TReplyRecord& r : found) {
        DWORD address = 0;
        std::memcpy(&address, r.address, sizeof address);
        records.push_back(r.isAddress ? TRecord{DNS_TYPE_A, true, address, CString()}
                                      : TRecord{DNS_TYPE_CNAME, true, 0, r.name});
    }
    return !records.empty();
}

bool CDnsResolver::FillAnswerArray(const char* searchName, const char* host, uint32_t flags, int port,
                                   std::vector<sockaddr_in>& answers, bool cnameRequired, bool tcp)
{
    answers.clear();
    const DWORD options = CDnsApi::BaseOptions(tcp);
    std::vector<TRecord> records;
    DNS_STATUS status = 0;
    bool tryNameServer = true;
    bool have = SystemQuery(searchName, options, {}, status, records);
    if (!have) {
        // A resolver that times out would only time out again for the name
        // server's own name.
        tryNameServer = status != ERROR_TIMEOUT && status != WSAETIMEDOUT;
    } else if (cnameRequired) {
        // Addresses without a CNAME are set aside and the search goes on, because BuildAnswers
        // reads the listed ports from the CNAME.
        bool cname = false;
        for (const TRecord& r : records)
            cname = cname || (r.type == DNS_TYPE_CNAME && r.answer);
        have = cname;
    }
    if (!have && tryNameServer) {
        DWORD server = 0;
        if (GetNameServerAddress(options, server)) {
            // Without the bypass the local cache could repeat the answer that was just set aside.
            const DWORD direct = DNS_QUERY_BYPASS_CACHE | (tcp ? DNS_QUERY_USE_TCP_ONLY : 0);
            have = SystemQuery(searchName, direct, {server}, status, records);
        }
    }
    if (!have)
        have = HttpDnsQuery(searchName, records);
    if (!have)
        return false;
    return BuildAnswers(records, host, flags, port, answers);
}

bool CDnsResolver::BuildAnswers(const std::vector<TRecord>& records, const char* host, uint32_t flags,
                                int port, std::vector<sockaddr_in>& answers) const
{
    answers.clear();
    CString lowerHost = host != nullptr ? host : "";
    lowerHost.MakeLower();
    CString work;
    bool sawCname = false;
    int addresses = 0;
    for (const TRecord& r : records) {
        if (r.type == DNS_TYPE_A)
            ++addresses;
        else if (r.type == DNS_TYPE_CNAME && r.answer) {
            sawCname = true;
            work += r.name;
        }
    }
    // With no address there is nothing to pair a port with, so CNAMEs alone are a failure.
    if (addresses == 0)
        return false;
    const CString label = sawCname ? DnsText::PortLabel(work, lowerHost, m_domain) : CString();
    const uint32_t mode = flags & 0xFFFF;
    // The label's ports, read once for all the addresses.
    std::vector<int> listed;
    // Without a CNAME the list stays empty, and these two modes then produce no answers although
    // the function returns true. HandleDnsQuery checks for that.
    if (sawCname && (mode == ePortListPo || mode == ePortListP))
        DnsText::ListPorts(label, mode == ePortListPo, listed);
    auto add = [&](DWORD address, int answerPort) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = address;
        a.sin_port = HostToNet16(static_cast<uint16_t>(answerPort));
        answers.push_back(a);
    };
    for (const TRecord& r : records) {
        if (r.type != DNS_TYPE_A)
            continue;
        switch (mode) {
        case eCallersPort:
        case eCallersPortToo:
            add(r.address, port);
            break;
        case ePortListPo:
        case ePortListP:
            // Each address is combined with each listed port: two addresses and three ports give
            // six answers, so the random choice covers both.
            for (int listedPort : listed)
                add(r.address, listedPort);
            break;
        default:
            break;
        }
    }
    return true;
}

unsigned __stdcall CDnsResolver::WorkerThread(void* self)
{
    static_cast<CDnsResolver*>(self)->RunWorker();
    return 0;
}

void CDnsResolver::RunWorker()
{
    // The C runtime of Windows keeps the state of rand per thread, so the seed set in Init does
    // not reach this one.
    srand(GetTickCount());
    for (;;) {
        TRequest request;
        const int got = m_queue.Get(request, SYNCQ_INFINITE);
        // Tested before the outcome of Get, so that a request fetched while stopping is not looked
        // up any more.
        if (WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0)
            return;
        if (got != SYNCQ_DONE)
            continue;
        if (m_callback == nullptr)
            continue;
        // Starts as the address in use, which PickAnswer needs for its comparison, and is
        // overwritten by the answer found.
        sockaddr_in answer = request.inUse;
        // Runs without the lock object, so its owner is not held up by a slow lookup.
        bool found = HandleDnsQuery(request.searchName, request.host, request.flags,
                                    static_cast<int>(request.port), answer, request.tcp != 0);
        if (!found)
            found = MakeSockAddr(request.host, static_cast<int>(request.port), answer);
        CSingleLock held(m_lock, TRUE); // none: nothing to take
        // Compared after the lookup and under the lock, so a cancel during the lookup counts too:
        // if m_generation has gone from 4 to 5, a request stamped 4 is dropped. The call-back gets
        // 0 for an address found and 1 for none.
        if (request.generation == m_generation && m_callback != nullptr)
            m_callback(m_user, CString(request.host), found ? 0 : 1, &answer);
    }
}
