#include "net/AsyncUdp.h"

#include <mswsock.h>
#include <process.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kFreeListMax = 512;
constexpr int kBindRetries = 101;
constexpr int kResetRetries = 4;

// ICMP reports, truncated datagrams, closed sockets and aborted operations:
// a receive is simply posted again.
bool IsIgnoredReceiveError(int error)
{
    switch (error) {
    case ERROR_PORT_UNREACHABLE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_MORE_DATA:
    case ERROR_NETNAME_DELETED:
    case WSAENOTSOCK:
    case WSAECONNRESET:
    case WSAEMSGSIZE:
    case WSAENETRESET:
        return true;
    default:
        return false;
    }
}

} // namespace

CAsyncUdp::CAsyncUdp()
{
    m_opPool.Init(sizeof(TOverLappedData), false, true);
    m_drained = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (HANDLE& worker : m_workers)
        worker = nullptr;
}

CAsyncUdp::~CAsyncUdp()
{
    Shutdown();
    for (TOverLappedData* op : m_freeOps)
        m_opPool.Free(op);
    m_freeOps.clear();
    m_opPool.FreeAll();
    if (m_drained != nullptr)
        CloseHandle(m_drained);
}

bool CAsyncUdp::Fail(int code, int error, int* result, int* systemError)
{
    if (result != nullptr)
        *result = code;
    if (systemError != nullptr)
        *systemError = error;
    return false;
}

CString CAsyncUdp::GetErrorText(int code, int systemError)
{
    static const char* const kTexts[] = {
        "No Error",
        "Object was already initialized",
        "WSAStartup failed with error %d",
        "WSASendTo failed with error %d",
        "sendto would have blocked: %d",
        "Creation of CompletionPort failed with error %d",
        "Creation of WorkerThread failed with error %d",
        "Object is not initialized",
        "Creation of socket failed with error %d",
        "Binding of socket failed with error %d",
        "WSARecvFrom failed with error %d",
        "Socket failed, because in shutdown",
        "Get hostname failed with error %d",
        "SetSocketOption failed with error %d",
        "This function is not supported in Sync Mode",
    };
    CString text;
    if (code < 0 || code > 14)
        text.Format("Unknown error %d with code %d", code, systemError);
    else
        text.Format(kTexts[code], systemError);
    return text;
}

void CAsyncUdp::SetPortSource(int (*source)(void*), void* context)
{
    m_portSource = source;
    m_portContext = context;
}

// --- life cycle -------------------------------------------------------------------

bool CAsyncUdp::Init(int mode, AsyncUdpDataFn onData, AsyncUdpErrorFn onError, void* owner, int workers,
                     int priority, int* result, int* systemError)
{
    if (m_initialised)
        return Fail(eAlreadyInitialized, 0, result, systemError);
    m_mode = mode;
    m_priority = priority;
    m_onData = onData;
    m_onError = onError;
    m_owner = owner;
    WSADATA wsa;
    const int started = WSAStartup(MAKEWORD(2, 2), &wsa);
    if (started != 0)
        return Fail(eWsaStartupFailed, started, result, systemError);
    char name[81] = {};
    if (gethostname(name, sizeof name - 1) == 0)
        m_hostName += name;

    if (m_localAddresses.empty()) {
        ULONG size = 0;
        std::vector<char> buffer;
        DWORD status = GetIpAddrTable(nullptr, &size, FALSE);
        if (status == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(size);
            status = GetIpAddrTable(reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data()), &size, FALSE);
        }
        DWORD kept = 0;
        std::vector<MIB_IPADDRROW> rows;
        if (status == NO_ERROR) {
            const auto* table = reinterpret_cast<const MIB_IPADDRTABLE*>(buffer.data());
            for (DWORD i = 0; i < table->dwNumEntries; ++i) {
                const DWORD address = table->table[i].dwAddr;
                if (address != 0 && address != htonl(INADDR_LOOPBACK))
                    rows.push_back(table->table[i]);
            }
            kept = static_cast<DWORD>(rows.size());
        }
        m_localAddresses.assign(sizeof(DWORD) + (kept ? kept : 1) * sizeof(MIB_IPADDRROW), 0);
        auto* copy = reinterpret_cast<MIB_IPADDRTABLE*>(m_localAddresses.data());
        copy->dwNumEntries = kept;
        for (DWORD i = 0; i < kept; ++i)
            copy->table[i] = rows[i];
    }

    ResetEvent(m_drained);
    m_initialised = true;
    m_stopping = false;
    if (mode == eModeSync)
        return true;

    m_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    if (m_port == nullptr) {
        const int error = static_cast<int>(GetLastError());
        Shutdown();
        return Fail(eCompletionPortFailed, error, result, systemError);
    }
    if (workers <= 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        workers = static_cast<int>(info.dwNumberOfProcessors) * 2;
    }
    if (workers > 16)
        workers = 16;
    for (int i = 0; i < workers; ++i) {
        unsigned id = 0;
        auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &WorkerThread, this, CREATE_SUSPENDED, &id));
        if (thread == nullptr) {
            const int error = errno;
            Shutdown();
            return Fail(eWorkerThreadFailed, error, result, systemError);
        }
        SetThreadPriority(thread, priority);
        m_workers[m_workerCount++] = thread;
        ResumeThread(thread);
    }
    return true;
}

bool CAsyncUdp::Shutdown()
{
    if (!m_initialised)
        return true;
    ResetEvent(m_drained);
    m_stopping = true;
    m_initialised = false;

    {
        CHold hold(m_socketLock);
        uint64_t key = 0;
        uint64_t value = 0;
        while (m_sockets.GetFirst(key, value)) {
            closesocket(static_cast<SOCKET>(key));
            m_sockets.Remove(key);
        }
    }

    if (m_mode == eModeSync) {
        // The records leave the table under the lock; the threads are awaited
        // outside it, since a thread that ends takes the lock to look for its
        // record.
        std::vector<TReceiveThread*> records;
        {
            CHold hold(m_socketLock);
            uint64_t key = 0;
            TReceiveThread* record = nullptr;
            while (m_receivers.GetFirst(key, record)) {
                records.push_back(record);
                m_receivers.Remove(key);
            }
        }
        for (TReceiveThread* record : records) {
            WaitForSingleObject(record->thread, INFINITE);
            CloseHandle(record->thread);
            delete record;
        }
    } else {
        bool pending;
        {
            CHold hold(m_opLock);
            pending = m_outstanding > 0;
        }
        if (pending)
            WaitForSingleObject(m_drained, INFINITE);
        for (int i = 0; i < m_workerCount; ++i)
            PostQueuedCompletionStatus(m_port, 0, 0, nullptr);
        for (int i = 0; i < m_workerCount; ++i) {
            WaitForSingleObject(m_workers[i], INFINITE);
            CloseHandle(m_workers[i]);
            m_workers[i] = nullptr;
        }
        m_workerCount = 0;
        if (m_port != nullptr)
            CloseHandle(m_port);
        m_port = nullptr;
    }
    WSACleanup();
    m_stopping = false;
    return true;
}

// --- sockets ------------------------------------------------------------------------

int CAsyncUdp::GetRandomPort()
{
    if (!m_initialised)
        return 0;
    srand(static_cast<unsigned>(GetTickCount() + m_seedCounter++));
    return (rand() * rand()) % 55535 + 10000;
}

bool CAsyncUdp::Open(int port, SOCKET* socketOut, int receiveBuffer, int receives, int protocol, bool reuseAddress,
                     const ULONG* localAddress, int* result, int* systemError, int* boundPort)
{
    if (!m_initialised)
        return Fail(eNotInitialized, 0, result, systemError);

    SOCKET s;
    const int type = protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_RAW;
    const int proto = protocol == 256 ? IPPROTO_RAW : protocol;
    if (m_mode == eModeSync)
        s = socket(AF_INET, type, proto);
    else
        s = WSASocketA(AF_INET, type, proto, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET)
        return Fail(eSocketFailed, WSAGetLastError(), result, systemError);
    auto fail = [&](int code, int error) {
        closesocket(s);
        return Fail(code, error, result, systemError);
    };
    if (protocol == 256) {
        const DWORD on = 1;
        setsockopt(s, IPPROTO_IP, IP_HDRINCL, reinterpret_cast<const char*>(&on), sizeof on);
    }
    if (reuseAddress) {
        const BOOL on = TRUE;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    }
    if (receiveBuffer > 8192) {
        int readBack = 0;
        int size = sizeof readBack;
        if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                       sizeof receiveBuffer) != 0 ||
            getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&readBack), &size) != 0)
            return fail(eSetSockOptFailed, static_cast<int>(GetLastError()));
        if (readBack != receiveBuffer)
            return fail(eSetSockOptFailed, static_cast<int>(GetLastError()));
    }
    {
        const DWORD on = 1;
        setsockopt(s, IPPROTO_IP, IP_DONTFRAGMENT, reinterpret_cast<const char*>(&on), sizeof on);
    }
    if (m_mode == eModeAsync && CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), m_port, 0, 0) == nullptr)
        return fail(eCompletionPortFailed, static_cast<int>(GetLastError()));

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = localAddress != nullptr ? *localAddress : htonl(INADDR_ANY);
    const bool chosen = port == 0;
    auto draw = [&]() { return m_portSource != nullptr ? m_portSource(m_portContext) : GetRandomPort(); };
    int bindPort = chosen ? draw() : port;
    int bound = SOCKET_ERROR;
    for (int attempt = 0; attempt <= kBindRetries; ++attempt) {
        local.sin_port = htons(static_cast<u_short>(bindPort));
        bound = bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        if (bound == 0 || !chosen || WSAGetLastError() != WSAEADDRINUSE)
            break;
        bindPort = draw();
    }
    if (bound != 0)
        return fail(eBindFailed, WSAGetLastError());
    if (boundPort != nullptr)
        *boundPort = bindPort;

    if (m_mode == eModeSync) {
        auto* record = new (std::nothrow) TReceiveThread;
        if (record == nullptr)
            return fail(eWorkerThreadFailed, ERROR_NOT_ENOUGH_MEMORY);
        record->socket = s;
        record->port = bindPort;
        record->engine = this;
        unsigned id = 0;
        record->thread =
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ReceiveThread, record, CREATE_SUSPENDED, &id));
        if (record->thread == nullptr) {
            const int error = errno;
            delete record;
            return fail(eWorkerThreadFailed, error);
        }
        {
            CHold hold(m_socketLock);
            m_receivers.Insert(static_cast<uint64_t>(s), record);
            m_sockets.Insert(static_cast<uint64_t>(s), static_cast<uint64_t>(s));
        }
        SetThreadPriority(record->thread, m_priority);
        ResumeThread(record->thread);
    } else {
        {
            CHold hold(m_socketLock);
            m_sockets.Insert(static_cast<uint64_t>(s), static_cast<uint64_t>(s));
        }
        for (int i = 0; i < receives; ++i) {
            TOverLappedData* op = TakeOperation(1, s, bindPort, kAsyncBuffer);
            if (op == nullptr) {
                CloseListed(s);
                return Fail(eInShutdown, 0, result, systemError);
            }
            int error = 0;
            if (!PostReceive(op, error)) {
                ReleaseOperation(op);
                CloseListed(s);
                return Fail(eRecvFromFailed, error, result, systemError);
            }
        }
    }
    if (socketOut != nullptr)
        *socketOut = s;
    return true;
}

bool CAsyncUdp::CloseListed(SOCKET socket)
{
    CHold hold(m_socketLock);
    if (!m_sockets.Remove(static_cast<uint64_t>(socket)))
        return false;
    closesocket(socket);
    return true;
}

bool CAsyncUdp::CloseSocket(SOCKET socket, int* result, int* systemError)
{
    if (!m_initialised)
        return Fail(eNotInitialized, 0, result, systemError);
    if (m_mode == eModeAsync)
        return CloseSocketAsync(socket, result, systemError);
    TReceiveThread* finished = nullptr;
    {
        CHold hold(m_socketLock);
        TReceiveThread* record = nullptr;
        if (m_receivers.Lookup(static_cast<uint64_t>(socket), record)) {
            if (record->ended) {
                // Its thread left after an error: nobody else frees the record.
                m_receivers.Remove(static_cast<uint64_t>(socket));
                finished = record;
            } else {
                record->closed = true;
            }
        }
        if (m_sockets.Remove(static_cast<uint64_t>(socket)))
            closesocket(socket);
    }
    if (finished != nullptr) {
        WaitForSingleObject(finished->thread, INFINITE);
        CloseHandle(finished->thread);
        delete finished;
    }
    return true;
}

bool CAsyncUdp::CloseSocketAsync(SOCKET socket, int* result, int* systemError)
{
    if (!m_initialised)
        return Fail(eNotInitialized, 0, result, systemError);
    CloseListed(socket);
    return true;
}

bool CAsyncUdp::SendTo(SOCKET socket, const sockaddr_in& to, const void* data, int length, int* result,
                       int* systemError)
{
    if (!m_initialised)
        return Fail(eNotInitialized, 0, result, systemError);
    if (m_mode == eModeSync) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket, &writable);
        timeval zero{0, 0};
        if (select(0, nullptr, &writable, nullptr, &zero) != 1)
            return Fail(eSendWouldBlock, WSAGetLastError(), result, systemError);
        if (sendto(socket, static_cast<const char*>(data), length, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to) == SOCKET_ERROR)
            return Fail(eSendToFailed, WSAGetLastError(), result, systemError);
        return true;
    }
    TOverLappedData* op = TakeOperation(2, socket, 0, length);
    if (op == nullptr)
        return Fail(eInShutdown, 0, result, systemError);
    std::memcpy(op->wsaBuf.buf, data, static_cast<size_t>(length));
    if (WSASendTo(socket, &op->wsaBuf, 1, nullptr, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to,
                  &op->overlapped, nullptr) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        if (error != WSA_IO_PENDING) {
            ReleaseOperation(op);
            return Fail(eSendToFailed, error, result, systemError);
        }
    }
    return true;
}

// --- operations ---------------------------------------------------------------------

CAsyncUdp::TOverLappedData* CAsyncUdp::TakeOperation(int kind, SOCKET socket, int port, int length)
{
    if (m_stopping)
        return nullptr;
    char* heap = nullptr;
    if (length > kAsyncBuffer) {
        heap = new (std::nothrow) char[static_cast<size_t>(length)];
        if (heap == nullptr)
            return nullptr;
    }
    TOverLappedData* op = nullptr;
    {
        CHold hold(m_opLock);
        if (!m_freeOps.empty()) {
            op = m_freeOps.back();
            m_freeOps.pop_back();
        } else {
            op = static_cast<TOverLappedData*>(m_opPool.Alloc());
            if (op != nullptr)
                std::memset(op, 0, sizeof *op);
        }
        if (op != nullptr)
            ++m_outstanding;
    }
    if (op == nullptr) {
        delete[] heap;
        return nullptr;
    }
    std::memset(&op->overlapped, 0, sizeof op->overlapped);
    op->kind = kind;
    op->socket = socket;
    op->port = port;
    op->heap = heap;
    op->wsaBuf.buf = heap != nullptr ? heap : op->buffer;
    op->wsaBuf.len = static_cast<ULONG>(kind == 1 ? kAsyncBuffer : length);
    op->fromLength = sizeof op->from;
    return op;
}

void CAsyncUdp::ReleaseOperation(TOverLappedData* op)
{
    delete[] op->heap;
    op->heap = nullptr;
    CHold hold(m_opLock);
    --m_outstanding;
    if (m_freeOps.size() < kFreeListMax)
        m_freeOps.push_back(op);
    else
        m_opPool.Free(op);
    if (m_stopping && m_outstanding == 0)
        SetEvent(m_drained);
}

bool CAsyncUdp::PostReceive(TOverLappedData* op, int& error)
{
    std::memset(&op->overlapped, 0, sizeof op->overlapped);
    op->wsaBuf.buf = op->buffer;
    op->wsaBuf.len = kAsyncBuffer;
    op->fromLength = sizeof op->from;
    DWORD flags = 0;
    if (WSARecvFrom(op->socket, &op->wsaBuf, 1, nullptr, &flags, reinterpret_cast<sockaddr*>(&op->from),
                    &op->fromLength, &op->overlapped, nullptr) == SOCKET_ERROR) {
        error = WSAGetLastError();
        if (error != WSA_IO_PENDING)
            return false;
    }
    return true;
}

// --- threads ------------------------------------------------------------------------

unsigned __stdcall CAsyncUdp::WorkerThread(void* engine)
{
    static_cast<CAsyncUdp*>(engine)->RunWorker();
    return 0;
}

void CAsyncUdp::RunWorker()
{
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(m_port, &bytes, &key, &overlapped, INFINITE);
        if (overlapped == nullptr) {
            // Only Shutdown posts a completion without an operation; a port
            // that has gone away ends the worker too.
            if (ok ? m_stopping.load() : GetLastError() != WAIT_TIMEOUT)
                return;
            continue;
        }
        auto* op = reinterpret_cast<TOverLappedData*>(overlapped);
        if (ok) {
            if (op->kind == 1)
                ReadSignal(op, bytes);
            else
                ReleaseOperation(op);
            continue;
        }
        DWORD transferred = 0;
        DWORD flags = 0;
        int error = static_cast<int>(GetLastError());
        if (!WSAGetOverlappedResult(op->socket, overlapped, &transferred, FALSE, &flags)) {
            const int wsaError = WSAGetLastError();
            if (wsaError != 0)
                error = wsaError;
        }
        if (op->kind != 1) {
            ReleaseOperation(op);
            continue;
        }
        if (IsIgnoredReceiveError(error) || IsIgnoredReceiveError(static_cast<int>(GetLastError()))) {
            int postError = 0;
            if (m_stopping || !PostReceive(op, postError))
                ReleaseOperation(op);
            continue;
        }
        CString text;
        text.Format("Socket Closed(End Of Post) with error %d", error);
        OnError(op->socket, op->port, text);
        ReleaseOperation(op);
    }
}

void CAsyncUdp::ReadSignal(TOverLappedData* op, DWORD bytes)
{
    if (bytes > 0)
        OnData(op->socket, op->port, op->from, op->buffer, static_cast<int>(bytes));
    if (m_stopping) {
        ReleaseOperation(op);
        return;
    }
    int error = 0;
    bool posted = PostReceive(op, error);
    for (int retry = 0; !posted && error == WSAECONNRESET && retry < kResetRetries; ++retry)
        posted = PostReceive(op, error);
    if (posted)
        return;
    CString text;
    text.Format("Socket Closed(ReadSignal) with error %d [addr=%s]", error, inet_ntoa(op->from.sin_addr));
    const SOCKET socket = op->socket;
    const int port = op->port;
    ReleaseOperation(op);
    OnError(socket, port, text);
    CloseListed(socket);
}

unsigned __stdcall CAsyncUdp::ReceiveThread(void* record)
{
    auto* r = static_cast<TReceiveThread*>(record);
    r->engine->RunReceiver(r);
    return 0;
}

void CAsyncUdp::RunReceiver(TReceiveThread* record)
{
    char buffer[kSyncBuffer];
    const SOCKET s = record->socket;
    const int port = record->port;
    for (;;) {
        sockaddr_in from{};
        int fromLength = sizeof from;
        const int n = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (m_stopping)
            return; // Shutdown owns the record now
        if (n > 0) {
            OnData(s, port, from, buffer, n);
            continue;
        }
        if (record->closed)
            break;
        if (n == 0)
            continue; // a datagram of no bytes: nothing to deliver
        const int error = WSAGetLastError();
        // Oversized datagrams are dropped; ICMP reports of earlier sends say
        // nothing about this socket.
        if (error == WSAEMSGSIZE || error == WSAECONNRESET || error == WSAENETRESET)
            continue;
        // Anything else, a socket closed beneath us included, ends reception
        // (a socket that is gone would fail again at once, for ever).
        break;
    }
    if (m_stopping)
        return;
    bool report = false;
    {
        CHold hold(m_socketLock);
        TReceiveThread* listed = nullptr;
        if (!m_receivers.Lookup(static_cast<uint64_t>(s), listed) || listed != record)
            return; // Shutdown took the record and waits for this thread
        if (record->closed) {
            m_receivers.Remove(static_cast<uint64_t>(s));
            CloseHandle(record->thread);
            delete record;
            return;
        }
        record->ended = true;
        report = true;
    }
    if (report)
        OnError(s, -1, "");
}

// --- notifications ------------------------------------------------------------------

void CAsyncUdp::OnData(SOCKET socket, int port, const sockaddr_in& from, const char* data, int length)
{
    if (m_onData != nullptr)
        m_onData(m_owner, this, socket, port, from, data, length);
}

void CAsyncUdp::OnError(SOCKET socket, int port, const char* text)
{
    if (m_onError != nullptr && m_initialised && !m_stopping)
        m_onError(m_owner, this, socket, port, text);
}

// --- address helpers ------------------------------------------------------------------

bool MakeSockAddr(const char* host, int port, sockaddr_in& address, int* result, int* systemError)
{
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    const int status = getaddrinfo(host != nullptr ? host : "", service, &hints, &list);
    if (status != 0) {
        if (result != nullptr)
            *result = CAsyncUdp::eHostNameFailed;
        if (systemError != nullptr)
            *systemError = status;
        return false;
    }
    for (const addrinfo* item = list; item != nullptr; item = item->ai_next) {
        if (item->ai_family == AF_INET && item->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(&address, item->ai_addr, sizeof address);
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<u_short>(port));
            freeaddrinfo(list);
            return true;
        }
    }
    freeaddrinfo(list);
    if (result != nullptr)
        *result = CAsyncUdp::eHostNameFailed;
    if (systemError != nullptr)
        *systemError = EAI_NONAME;
    return false;
}

bool SockAddrToText(const sockaddr_in& address, int& port, CString& text)
{
    port = ntohs(address.sin_port);
    text += inet_ntoa(address.sin_addr);
    return true;
}
