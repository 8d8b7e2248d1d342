/*
 * Sends and receives UDP or raw IPv4 datagrams on Winsock and hands what arrives to the owner's
 * call-backs. Init picks one of two modes: asynchronous, where a shared set of workers serves
 * overlapped operations through a completion port, or synchronous, where Open gives its socket a
 * receive thread of its own. Open makes, binds and lists a socket, then starts receiving on it;
 * the table of listed sockets, guarded by the socket lock, decides who closes one. Init must come
 * before Open, SendTo and CloseSocket, which fail without it, and Shutdown closes the sockets
 * first and then waits for the threads. Two free functions convert between host names, text and
 * socket addresses.
 */
#include "net/AsyncUdp.h"

#include <algorithm>

#include "foundation/Threads.h"
#include "framework/ByteOrder.h"

#include <mswsock.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Upper limit for the workers of one engine, whatever number the caller or the processor count
// asks for.
constexpr int kMaxWorkers = 16;
// A port the engine drew that is taken: draw another, this many times more.
constexpr int kBindRetries = 101;
// Receive buffers up to this size leave the system's default.
constexpr int kDefaultReceiveBuffer = 8192;
// Protocol number that stands for raw IP with our own header.
constexpr int kRawWithHeader = 256;

} // namespace

CAsyncUdp::CAsyncUdp()
{
    m_opPool.Init(sizeof(TOverLappedData), false, true);
    m_freeOps.reserve(kFreeListMax); // released records never make it grow
}

CAsyncUdp::~CAsyncUdp()
{
    // Must come first: it waits for outstanding operations and workers, which still use the
    // records freed below.
    Shutdown();
    for (TOverLappedData* op : m_freeOps)
        m_opPool.Free(op);
    m_freeOps.clear();
    m_opPool.FreeAll();
}

// Returns false in every case, so that a caller can report and leave in one statement. Either
// pointer may be null when the caller does not want that value.
bool CAsyncUdp::Fail(int code, int error, int* result, int* systemError)
{
    if (result != nullptr)
        *result = code;
    if (systemError != nullptr)
        *systemError = error;
    return false;
}

// The code is the index into the table, so the texts must stay in the order of the error codes.
// Code 9 with system error 10048 gives "Binding of socket failed with error 10048"; a text without
// %d leaves the number out, and a code outside 0 to 14 gets the general text.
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

// Replaces GetRandomPort as the source BindPort draws from when Open is given port 0; a null
// source brings GetRandomPort back. Only the context pointer is kept, so what it points to must
// live as long as ports may be drawn.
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
    m_mode = static_cast<EMode>(mode);
    m_priority = priority;
    m_onData = onData;
    m_onError = onError;
    m_owner = owner;
    WSADATA wsa;
    const int started = WSAStartup(MAKEWORD(2, 2), &wsa);
    if (started != 0)
        return Fail(eWsaStartupFailed, started, result, systemError);
    // The name of this start; an engine started again does not repeat it.
    char name[81] = {};
    m_hostName.Empty();
    if (gethostname(name, sizeof name - 1) == 0)
        m_hostName = name;
    // Read at the first start only: LoadLocalAddresses leaves a non-empty buffer even when it
    // found nothing, so a later start keeps the same list.
    if (m_localAddresses.empty())
        LoadLocalAddresses();

    m_drained.ResetEvent();
    // Set before the port and the workers exist, because Shutdown does nothing on an engine that
    // is not initialised, and the failures below rely on it to undo WSAStartup and whatever was
    // started.
    m_initialised = true;
    m_stopping = false;
    // Synchronous mode needs neither port nor workers; its threads come with the sockets.
    if (m_mode == eModeSync)
        return true;
    m_port.Reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0));
    if (!m_port) {
        // Saved before Shutdown, whose own system calls may overwrite it.
        const int error = static_cast<int>(GetLastError());
        Shutdown();
        return Fail(eCompletionPortFailed, error, result, systemError);
    }
    return StartWorkers(workers, result, systemError);
}

// The system's IPv4 addresses but 0.0.0.0 and the loopback, laid out as
// MIB_IPADDRTABLE (with room for one row when there is none).
void CAsyncUdp::LoadLocalAddresses()
{
    ULONG size = 0;
    std::vector<char> buffer;
    // The first call has no buffer and only asks for the size; the second fills a buffer of that
    // size. If either fails otherwise, the list ends up with no rows.
    DWORD status = GetIpAddrTable(nullptr, &size, FALSE);
    if (status == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size);
        status = GetIpAddrTable(reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data()), &size, FALSE);
    }
    std::vector<MIB_IPADDRROW> rows;
    if (status == NO_ERROR) {
        const auto* table = reinterpret_cast<const MIB_IPADDRTABLE*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            // The table holds addresses in network byte order, so the loopback constant is
            // converted before comparing.
            const DWORD address = table->table[i].dwAddr;
            if (address != 0 && address != HostToNet32(INADDR_LOOPBACK))
                rows.push_back(table->table[i]);
        }
    }
    const auto kept = static_cast<DWORD>(rows.size());
    // With a row of 24 bytes, two kept addresses take 4 + 2 * 24 = 52 bytes. None kept still takes
    // 28, the size of MIB_IPADDRTABLE itself, which declares one row.
    m_localAddresses.assign(sizeof(DWORD) + (kept ? kept : 1) * sizeof(MIB_IPADDRROW), 0);
    auto* copy = reinterpret_cast<MIB_IPADDRTABLE*>(m_localAddresses.data());
    copy->dwNumEntries = kept;
    for (DWORD i = 0; i < kept; ++i)
        copy->table[i] = rows[i];
}

bool CAsyncUdp::StartWorkers(int workers, int* result, int* systemError)
{
    // Zero or less means two workers per processor, within the limit: 4 processors give 8 workers,
    // 12 would give 24 and get 16.
    if (workers <= 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        workers = static_cast<int>(info.dwNumberOfProcessors) * 2;
    }
    if (workers > kMaxWorkers)
        workers = kMaxWorkers;
    for (int i = 0; i < workers; ++i) {
        void* thread = QuvBeginThread(&WorkerThread, this);
        if (thread == nullptr) {
            const int error = errno;
            // m_workerCount counts only the threads that did start, so Shutdown stops exactly
            // those.
            Shutdown();
            return Fail(eWorkerThreadFailed, error, result, systemError);
        }
        SetThreadPriority(thread, m_priority);
        m_workers[m_workerCount++] = thread;
    }
    return true;
}

// Succeeds at once on an engine that is not running, so it can be called repeatedly and from the
// destructor.
bool CAsyncUdp::Shutdown()
{
    if (!m_initialised)
        return true;
    // Reset before the sockets close: their operations start to end then, and a later reset could
    // wipe out the signal StopWorkers waits for.
    m_drained.ResetEvent();
    // From here OnError stays silent, so the failures caused by closing the sockets below do not
    // reach the owner.
    m_stopping = true;
    m_initialised = false;
    {
        std::scoped_lock lock(m_socketLock);
        uint64_t key = 0;
        uint64_t value = 0;
        while (m_sockets.GetFirst(key, value)) {
            closesocket(static_cast<SOCKET>(key));
            m_sockets.Remove(key);
        }
    }
    if (m_mode == eModeSync)
        StopReceiveThreads();
    else
        StopWorkers();
    // Only after the threads have ended, since they may still be using Winsock until then. It
    // balances the WSAStartup in Init.
    WSACleanup();
    m_stopping = false;
    return true;
}

// The records leave the table under the lock; the threads are awaited outside
// it, since a thread that ends takes the lock to mark its record.
void CAsyncUdp::StopReceiveThreads()
{
    std::vector<TReceiveThread*> records;
    {
        std::scoped_lock lock(m_socketLock);
        records.reserve(m_receivers.GetCount() + m_closing.size());
        uint64_t key = 0;
        TReceiveThread* record = nullptr;
        while (m_receivers.GetFirst(key, record)) {
            records.push_back(record);
            m_receivers.Remove(key);
        }
        // Threads of sockets closed earlier may still be running, so they are awaited along with
        // the others.
        records.insert(records.end(), m_closing.begin(), m_closing.end());
        m_closing.clear();
    }
    // All are woken before the first is awaited, so the threads wind down side by side and not one
    // after another.
    for (TReceiveThread* record : records)
        SetEvent(record->wake.Get());
    for (TReceiveThread* record : records) {
        if (GetThreadId(record->thread.Get()) == GetCurrentThreadId())
            continue; // stopped from its own call-back: it cannot be awaited, and leaves on its own
        WaitForSingleObject(record->thread.Get(), INFINITE);
        delete record;
    }
}

// Moves the records whose thread has ended from m_closing to the caller's list, without waiting.
// With A and C running and B ended, B goes to finished while A and C stay. The caller holds the
// socket lock and deletes what it gets.
void CAsyncUdp::ReapClosedReceivers(std::vector<TReceiveThread*>& finished)
{
    auto left = std::partition(m_closing.begin(), m_closing.end(), [](TReceiveThread* record) {
        return WaitForSingleObject(record->thread.Get(), 0) != WAIT_OBJECT_0;
    });
    finished.insert(finished.end(), left, m_closing.end());
    m_closing.erase(left, m_closing.end());
}

// Counts the threads of open sockets and those of closed sockets that have not ended yet; ended
// ones are cleared away first so that they do not count.
size_t CAsyncUdp::GetReceiveThreadCount()
{
    std::scoped_lock lock(m_socketLock);
    std::vector<TReceiveThread*> finished;
    ReapClosedReceivers(finished);
    for (TReceiveThread* record : finished)
        delete record;
    return m_receivers.GetCount() + m_closing.size();
}

// The workers must outlive the outstanding operations, since it is they who take the completions
// from the port. Telling them to leave first could keep the count from ever reaching zero.
void CAsyncUdp::StopWorkers()
{
    bool pending;
    {
        std::scoped_lock lock(m_opLock);
        pending = m_outstanding > 0;
    }
    if (pending)
        WaitForSingleObject(m_drained, INFINITE);
    // One packet for each worker, as a packet wakes just one thread. The null overlapped pointer
    // tells it from the completion of a real operation.
    for (int i = 0; i < m_workerCount; ++i)
        PostQueuedCompletionStatus(m_port.Get(), 0, 0, nullptr);
    for (int i = 0; i < m_workerCount; ++i)
        QuvWaitThread(&m_workers[i], 0xFFFFFFFF);
    m_workerCount = 0;
    m_port.Reset();
}

// --- sockets ------------------------------------------------------------------------

int CAsyncUdp::GetRandomPort()
{
    if (!m_initialised)
        return 0;
    // The counter makes the seed differ between draws within one clock tick, which would otherwise
    // give the same port again.
    srand(static_cast<unsigned>(GetTickCount() + m_seedCounter++));
    // The result lies between 10000 and 65534: draws of 200 and 300 give 60000, whose remainder
    // 4465 becomes port 14465. With a RAND_MAX of 32767 the product stays below 2^31 and cannot
    // turn negative.
    return (rand() * rand()) % 55535 + 10000;
}

// Port 0 asks for a drawn port, returned through boundPort. The number of receives matters in
// asynchronous mode only. Until receiving starts, the local owner closes the socket on any
// failure.
bool CAsyncUdp::Open(int port, SOCKET* socketOut, int receiveBuffer, int receives, int protocol,
                     bool reuseAddress, const ULONG* localAddress, int* result, int* systemError,
                     int* boundPort)
{
    if (!m_initialised)
        return Fail(eNotInitialized, 0, result, systemError);
    CUniqueSocket s(MakeSocket(protocol, reuseAddress, receiveBuffer, result, systemError));
    if (!s)
        return false;
    // The socket must belong to the port before its first overlapped operation, or the workers
    // would never see that operation complete.
    if (m_mode == eModeAsync &&
        CreateIoCompletionPort(reinterpret_cast<HANDLE>(s.Get()), m_port.Get(), 0, 0) == nullptr)
        return Fail(eCompletionPortFailed, static_cast<int>(GetLastError()), result, systemError);
    int bindPort = 0;
    if (!BindPort(s.Get(), port, localAddress, bindPort, result, systemError))
        return false;
    if (boundPort != nullptr)
        *boundPort = bindPort;
    // Once receiving, the socket table owns the socket.
    const SOCKET opened = s.Get();
    // Both calls take the socket out of s, which is why its value was copied above.
    const bool receiving = m_mode == eModeSync ? StartReceiveThread(s, bindPort, result, systemError)
                                               : PostReceives(s, bindPort, receives, result, systemError);
    if (!receiving)
        return false;
    // Written after receiving has begun, so a thread may already be at work on the socket before
    // the caller learns its handle.
    if (socketOut != nullptr)
        *socketOut = opened;
    return true;
}

// A socket of the protocol with the options set; INVALID_SOCKET on failure.
SOCKET CAsyncUdp::MakeSocket(int protocol, bool reuseAddress, int receiveBuffer, int* result,
                             int* systemError)
{
    // Anything but UDP becomes a raw socket. The special value for an own header is no real
    // protocol number, so IPPROTO_RAW takes its place and IP_HDRINCL is set below.
    const int type = protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_RAW;
    const int proto = protocol == kRawWithHeader ? IPPROTO_RAW : protocol;
    CUniqueSocket s(m_mode == eModeSync ? socket(AF_INET, type, proto)
                                        : WSASocketA(AF_INET, type, proto, nullptr, 0, WSA_FLAG_OVERLAPPED));
    if (!s) {
        Fail(eSocketFailed, WSAGetLastError(), result, systemError);
        return INVALID_SOCKET;
    }
    const DWORD on = 1;
    if (protocol == kRawWithHeader)
        setsockopt(s.Get(), IPPROTO_IP, IP_HDRINCL, reinterpret_cast<const char*>(&on), sizeof on);
    if (reuseAddress)
        setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    // The system may grant another size without an error, so it is read back: asking for 65536 and
    // getting 32768 counts as a failure.
    if (receiveBuffer > kDefaultReceiveBuffer) {
        int readBack = 0;
        int size = sizeof readBack;
        if (setsockopt(s.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                       sizeof receiveBuffer) != 0 ||
            getsockopt(s.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&readBack), &size) != 0 ||
            readBack != receiveBuffer) {
            Fail(eSetSockOptFailed, static_cast<int>(GetLastError()), result, systemError);
            return INVALID_SOCKET;
        }
    }
    // Datagrams go out with the don't-fragment flag; one too large for the path is not split up.
    setsockopt(s.Get(), IPPROTO_IP, IP_DONTFRAGMENT, reinterpret_cast<const char*>(&on), sizeof on);
    return s.Release();
}

// The port given, or one drawn, and drawn again while it is taken.
bool CAsyncUdp::BindPort(SOCKET s, int port, const ULONG* localAddress, int& bindPort, int* result,
                         int* systemError)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // A given local address is used as it stands and so must be in network byte order.
    local.sin_addr.s_addr = localAddress != nullptr ? *localAddress : HostToNet32(INADDR_ANY);
    const bool chosen = port == 0;
    auto draw = [&]() { return m_portSource != nullptr ? m_portSource(m_portContext) : GetRandomPort(); };
    bindPort = chosen ? draw() : port;
    int bound = SOCKET_ERROR;
    for (int attempt = 0; attempt <= kBindRetries; ++attempt) {
        local.sin_port = HostToNet16(static_cast<uint16_t>(bindPort));
        bound = bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        // Only a drawn port that is in use leads to another try, at most 102 binds in all. A port
        // the caller named is tried once, and any other error ends the loop at once.
        if (bound == 0 || !chosen || WSAGetLastError() != WSAEADDRINUSE)
            break;
        bindPort = draw();
    }
    if (bound != 0)
        return Fail(eBindFailed, WSAGetLastError(), result, systemError);
    return true;
}

// Synchronous mode: the socket's receive thread. The socket lock is held until
// its record is complete: a thread that ends at once takes it to find the record.
bool CAsyncUdp::StartReceiveThread(CUniqueSocket& s, int port, int* result, int* systemError)
{
    auto* record = new (std::nothrow) TReceiveThread;
    if (record == nullptr)
        return Fail(eWorkerThreadFailed, ERROR_NOT_ENOUGH_MEMORY, result, systemError);
    record->socket = s.Get();
    record->port = port;
    record->engine = this;
    record->readable.Reset(WSACreateEvent());
    // Manual reset: once set, the event stays set, so a wake-up is not lost if the thread is busy
    // at that moment.
    record->wake.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // the socket turns non-blocking: its thread waits on the event instead
    if (!record->readable || !record->wake || WSAEventSelect(s.Get(), record->readable.Get(), FD_READ) != 0) {
        const int error = WSAGetLastError();
        delete record;
        return Fail(eWorkerThreadFailed, error, result, systemError);
    }
    std::scoped_lock lock(m_socketLock);
    record->thread.Reset(QuvBeginThread(&ReceiveThread, record));
    if (!record->thread) {
        const int error = errno;
        delete record;
        return Fail(eWorkerThreadFailed, error, result, systemError);
    }
    SetThreadPriority(record->thread.Get(), m_priority);
    // Released only now that the thread runs; after an earlier failure Open still owns the socket
    // and closes it.
    const SOCKET listed = s.Release();
    m_receivers.Insert(static_cast<uint64_t>(listed), record);
    m_sockets.Insert(static_cast<uint64_t>(listed), static_cast<uint64_t>(listed));
    return true;
}

// Asynchronous mode: the receives posted on the socket.
bool CAsyncUdp::PostReceives(CUniqueSocket& owned, int port, int receives, int* result, int* systemError)
{
    const SOCKET s = owned.Release();
    {
        // Listed before the first receive, so that a Shutdown on another thread finds the socket
        // and closes it.
        std::scoped_lock lock(m_socketLock);
        m_sockets.Insert(static_cast<uint64_t>(s), static_cast<uint64_t>(s));
    }
    for (int i = 0; i < receives; ++i) {
        TOverLappedData* op = TakeOperation(eOpReceive, s, port, kAsyncBuffer);
        if (op == nullptr) {
            CloseListed(s);
            return Fail(eInShutdown, 0, result, systemError);
        }
        int error = 0;
        if (!PostReceive(op, error)) {
            // A receive that was not posted brings no completion, so its record goes back here.
            // Those posted before it end through the workers once the socket is closed.
            ReleaseOperation(op);
            CloseListed(s);
            return Fail(eRecvFromFailed, error, result, systemError);
        }
    }
    return true;
}

bool CAsyncUdp::CloseListed(SOCKET socket)
{
    std::scoped_lock lock(m_socketLock);
    // Taking the entry out is what gives the right to close. Of two callers only one succeeds, so
    // a handle is not closed twice, when the system might already have given its number to another
    // socket.
    if (!m_sockets.Remove(static_cast<uint64_t>(socket)))
        return false;
    closesocket(socket);
    return true;
}

// In synchronous mode the receive thread is told to leave but not awaited. Its record stays in
// m_closing until this call, a later close or count, or Shutdown finds the thread ended. A socket
// that is not listed still gives true.
bool CAsyncUdp::CloseSocket(SOCKET socket, int* result, int* systemError)
{
    if (!m_initialised)
        return Fail(eNotInitialized, 0, result, systemError);
    if (m_mode == eModeAsync)
        return CloseSocketAsync(socket, result, systemError);
    std::vector<TReceiveThread*> finished;
    {
        std::scoped_lock lock(m_socketLock);
        TReceiveThread* record = nullptr;
        if (m_receivers.Lookup(static_cast<uint64_t>(socket), record)) {
            m_receivers.Remove(static_cast<uint64_t>(socket));
            record->closed = true;
            SetEvent(record->wake.Get());
            m_closing.push_back(record);
        }
        if (m_sockets.Remove(static_cast<uint64_t>(socket)))
            closesocket(socket);
        ReapClosedReceivers(finished);
    }
    // Deleted after the lock is released; the records are in no shared list by now.
    for (TReceiveThread* record : finished)
        delete record;
    return true;
}

bool CAsyncUdp::CloseSocketAsync(SOCKET socket, int* result, int* systemError)
{
    if (!m_initialised)
        return Fail(eNotInitialized, 0, result, systemError);
    CloseListed(socket);
    return true;
}

// In asynchronous mode true means that the datagram was accepted for sending; a later failure
// shows up only at its completion.
bool CAsyncUdp::SendTo(SOCKET socket, const sockaddr_in& to, const void* data, int length, int* result,
                       int* systemError)
{
    if (!m_initialised)
        return Fail(eNotInitialized, 0, result, systemError);
    if (m_mode == eModeSync) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket, &writable);
        // A zero timeout makes select a mere check: when the socket cannot take data now, the call
        // fails instead of waiting.
        timeval zero{0, 0};
        if (select(0, nullptr, &writable, nullptr, &zero) != 1)
            return Fail(eSendWouldBlock, WSAGetLastError(), result, systemError);
        if (sendto(socket, static_cast<const char*>(data), length, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to) == SOCKET_ERROR)
            return Fail(eSendToFailed, WSAGetLastError(), result, systemError);
        return true;
    }
    TOverLappedData* op = TakeOperation(eOpSend, socket, 0, length);
    if (op == nullptr)
        return Fail(eInShutdown, 0, result, systemError);
    // The send may still be under way after this call returns, so it works on a copy and the
    // caller may reuse its buffer at once.
    std::memcpy(op->wsaBuf.buf, data, static_cast<size_t>(length));
    if (WSASendTo(socket, &op->wsaBuf, 1, nullptr, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to,
                  &op->overlapped, nullptr) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        // A pending send is a success. Its record, like that of a send done at once, is left to
        // the completion; only a send that was refused gives it back here.
        if (error != WSA_IO_PENDING) {
            ReleaseOperation(op);
            return Fail(eSendToFailed, error, result, systemError);
        }
    }
    return true;
}

// --- notifications ------------------------------------------------------------------

void CAsyncUdp::OnData(SOCKET socket, int port, const sockaddr_in& from, const char* data, int length)
{
    if (m_onData != nullptr)
        m_onData(m_owner, this, socket, port, from, data, length);
}

void CAsyncUdp::OnError(SOCKET socket, int port, const char* text)
{
    // Errors are dropped while the engine stops or is not running, since closing the sockets makes
    // their receives fail as a matter of course.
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
            address.sin_port = HostToNet16(static_cast<uint16_t>(port));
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

// The address text is added to what the string already holds, so a caller wanting the address
// alone passes an empty one. The port comes back in host byte order.
bool SockAddrToText(const sockaddr_in& address, int& port, CString& text)
{
    port = NetToHost16(address.sin_port);
    text += inet_ntoa(address.sin_addr);
    return true;
}
