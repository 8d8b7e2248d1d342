#include "net/QuvAsyncSocket.h"

#include "foundation/Threads.h"
#include "net/AsyncUdp.h"
#include "net/TcpResults.h"

#include <ws2tcpip.h>
#include <versionhelpers.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

bool CQuvAsyncSocket::s_forceConnectThread = false;

namespace {

constexpr std::uint32_t kReadSize = 4096;
constexpr std::size_t kFreeListMax = 256;
constexpr int kRefillBelow = 10;
constexpr DWORD kNotConnected = 0xFFFFFFFF;

// Pacing of a connection's writes, in ms of the system tick.
constexpr DWORD kSlowAge = 1500;
constexpr DWORD kFastAge = 100;
constexpr DWORD kOverrunAfter = 2000;
constexpr int kOverrunClearsBelow = 10;

enum : int
{
    eKindListening = 1,
    eKindAccepted = 2,
    eKindOutgoing = 3,
};
enum : int
{
    ePacingNormal = 0,
    ePacingSlow = 1,
    ePacingOverrun = 2,
};
// Timers of a connection: (handle, kind, 0, 0).
constexpr std::uintptr_t kKeepAliveTimer = 0;
constexpr std::uintptr_t kTimerKinds = 4;

class CLock
{
public:
    explicit CLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CLock() { LeaveCriticalSection(&m_cs); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

void SetOut(int* out, int value)
{
    if (out)
        *out = value;
}

bool Fail(int* result, int* systemError, int code, int error)
{
    SetOut(result, code);
    SetOut(systemError, error);
    return false;
}

bool Succeed(int* result, int* systemError)
{
    SetOut(result, CQuvAsyncSocket::NoError);
    SetOut(systemError, 0);
    return true;
}

void FormatDotted(const sockaddr_in& address, char* text, std::size_t size)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(&address.sin_addr);
    std::snprintf(text, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

void* HandleKey(CQuvAsyncSocket::THandle handle)
{
    return reinterpret_cast<void*>(handle);
}
void* SocketKey(SOCKET s)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(s));
}

} // namespace

struct CQuvAsyncSocket::TOverLappedData
{
    OVERLAPPED overlapped;
    int kind;
    int acceptSlot;
    SOCKET socket;
    TConnection* connection;
    WSABUF buffer;
    std::uint8_t inlineBuffer[kReadSize];
    CTcpFrameParser parser;
    int tag;
    bool hasTag;
    DWORD issueTick;
    std::uint8_t* heap;
    TOverLappedData* prevWrite;
    TOverLappedData* nextWrite;
};

struct CQuvAsyncSocket::TConnection
{
    int kind = 0;
    SOCKET socket = INVALID_SOCKET;
    bool socketClosed = false;
    char peerText[20] = {};
    sockaddr_in peer{};
    int port = 0;
    void* connectData = nullptr;
    int connectDataLength = 0;
    bool ownsConnectData = false;
    const void* reference = nullptr;
    int referenceLength = 0;
    int outstanding = 0;
    int perKind[6] = {};
    char acceptAddresses[kAcceptSlots][64] = {};
    SOCKET acceptSockets[kAcceptSlots];
    bool acceptClosed[kAcceptSlots] = {};
    int acceptsPosted = 0;
    bool closed = false;
    bool disconnectPending = false;
    int mode = 0;
    int keepAliveState = 0;
    bool closedByWatchdog = false;
    TEventCallbackEx callback = nullptr;
    void* context = nullptr;
    int pacingState = ePacingNormal;
    int outstandingWrites = 0;
    DWORD slowSince = 0;
    TOverLappedData* writesHead = nullptr;
    TOverLappedData* writesTail = nullptr;
    int lastSocketError = 0;

    THandle handle = 0;
    bool connected = false;
    bool ended = false;     // its last event went out
    bool endQueued = false; // its last event waits in the event queue
    int connectSlot = -1;
    std::uint32_t unconsumed = 0;
    bool endSet = false;
    int endEvent = 0;
    int endResult = 0;
    int endError = 0;
    char endText[152] = {};

    TConnection()
    {
        for (auto& s : acceptSockets)
            s = INVALID_SOCKET;
    }
};

// What the frame parser finds on a connection, turned into engine actions. The
// parser runs without the connection-table lock: its read keeps the record.
class CQuvAsyncSocket::CReadSink : public ITcpFrameSink
{
public:
    CReadSink(CQuvAsyncSocket& engine, TConnection* c) : m_engine(engine), m_c(c) {}

    int FramingMode() override
    {
        CLock lock(m_engine.m_connectionLock);
        return m_c->mode;
    }
    void FramingModeChanged(int from, int to) override
    {
        CLock lock(m_engine.m_connectionLock);
        m_c->mode = to;
        if (from == TcpFraming::eModeDetect && to == TcpFraming::eModeControl)
            m_engine.StartKeepAlive(m_c);
    }
    bool OnMessage(const std::uint8_t* data, std::uint32_t length, std::uint32_t& unconsumed) override
    {
        TEventInfo info{};
        {
            CLock lock(m_engine.m_connectionLock);
            if (m_c->closed)
                return false;
            m_c->unconsumed = 0;
            info = {eData,
                    m_c->handle,
                    m_c->port,
                    m_c->connectData,
                    m_c->connectDataLength,
                    m_c->reference,
                    m_c->referenceLength,
                    data,
                    static_cast<int>(length),
                    0,
                    0,
                    0,
                    m_c->callback,
                    m_c->context};
        }
        m_engine.OnEvent(info);
        CLock lock(m_engine.m_connectionLock);
        unconsumed = m_c->unconsumed;
        m_c->unconsumed = 0;
        return !m_c->closed;
    }
    void OnControl(std::uint8_t control) override
    {
        CLock lock(m_engine.m_connectionLock);
        if (control == TcpFraming::eKeepAliveRequest)
            m_engine.SendControlFrame(m_c, TcpFraming::eKeepAliveAnswer);
        else
            m_c->keepAliveState = 2;
    }
    void OnProtocolError(bool tooLarge) override
    {
        if (tooLarge) {
            closeConnection = true;
            return;
        }
        // The next read fails and ends the connection.
        CLock lock(m_engine.m_connectionLock);
        m_engine.CloseSocket(m_c);
    }

    bool closeConnection = false;

private:
    CQuvAsyncSocket& m_engine;
    TConnection* m_c;
};

// --- construction, Init, Shutdown ---------------------------------------------

CQuvAsyncSocket::CQuvAsyncSocket()
{
    InitializeCriticalSection(&m_freeLock);
    InitializeCriticalSection(&m_socketLock);
    InitializeCriticalSection(&m_connectionLock);
    InitializeCriticalSection(&m_timerLock);
    m_drained = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_pool.Init(sizeof(TOverLappedData), false, true);
    m_freeList.reserve(kFreeListMax + 1);
}

CQuvAsyncSocket::~CQuvAsyncSocket()
{
    Shutdown();
    m_pool.FreeAll();
    CloseHandle(m_drained);
    DeleteCriticalSection(&m_timerLock);
    DeleteCriticalSection(&m_connectionLock);
    DeleteCriticalSection(&m_socketLock);
    DeleteCriticalSection(&m_freeLock);
}

bool CQuvAsyncSocket::Init(TEventCallback callback, void* context, int* result, int* systemError)
{
    return Init(callback, context, kDefaultKeepAliveMs, 0, -1, false, result, systemError);
}

bool CQuvAsyncSocket::Init(TEventCallback callback, void* context, int keepAliveMs, int workers,
                           int maxWrites, bool sendNotifications, int* result, int* systemError)
{
    if (m_initialised)
        return Fail(result, systemError, InitAlreadyInitialized, 0);
    m_callback = callback;
    m_context = context;
    m_keepAliveMs = keepAliveMs;
    m_maxWrites = maxWrites;
    m_sendNotifications = sendNotifications;
    m_events.Init(5);

    WSADATA wsa;
    const int started = WSAStartup(MAKEWORD(2, 2), &wsa);
    if (started != 0)
        return Fail(result, systemError, WSAStartupFailed, started);
    m_wsaStarted = true;

    m_timers.Start(&CQuvAsyncSocket::OnKeepAliveTimer, reinterpret_cast<std::uintptr_t>(this));
    ResetEvent(m_drained);
    m_initialised = true;
    m_stopping = false;

    m_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    if (!m_port) {
        const int error = static_cast<int>(GetLastError());
        Shutdown();
        return Fail(result, systemError, CompletionPortFailed, error);
    }

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    int count = workers > 0 ? workers : 2 * static_cast<int>(info.dwNumberOfProcessors);
    if (count > kMaxWorkers)
        count = kMaxWorkers;
    if (count < 1)
        count = 1;
    for (int i = 0; i < count; ++i) {
        m_workers[i] = QuvBeginThread(&CQuvAsyncSocket::WorkerThread, this);
        if (!m_workers[i]) {
            const int error = errno;
            Shutdown();
            return Fail(result, systemError, WorkerThreadFailed, error);
        }
        m_workerCount = i + 1;
    }

    if (!m_connectEx || !m_disconnectEx) {
        SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (s != INVALID_SOCKET) {
            GUID connectId = WSAID_CONNECTEX;
            GUID disconnectId = WSAID_DISCONNECTEX;
            DWORD bytes = 0;
            if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &connectId, sizeof connectId, &m_connectEx,
                         sizeof m_connectEx, &bytes, nullptr, nullptr) != 0)
                m_connectEx = nullptr;
            if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &disconnectId, sizeof disconnectId,
                         &m_disconnectEx, sizeof m_disconnectEx, &bytes, nullptr, nullptr) != 0)
                m_disconnectEx = nullptr;
            closesocket(s);
        }
    }
    m_connectThreadMode = !m_connectEx || s_forceConnectThread || !IsWindowsXPOrGreater();
    if (m_connectThreadMode) {
        for (int i = 0; i < kConnectSlots; ++i) {
            m_connectEvents[i] = WSACreateEvent();
            m_connectSlots[i] = 0;
        }
        m_connectThreadRunning = true;
        m_connectThread = QuvBeginThread(&CQuvAsyncSocket::ConnectThread, this);
    }
    m_eventThread = QuvBeginThread(&CQuvAsyncSocket::EventThread, this);
    return Succeed(result, systemError);
}

bool CQuvAsyncSocket::Shutdown()
{
    if (!m_initialised)
        return true;
    m_stopping = true;

    // Every connection is closed; those with nothing outstanding end through
    // the event queue, the rest as their operations fail.
    {
        CLock lock(m_connectionLock);
        void* key = nullptr;
        TConnection* c = nullptr;
        for (bool more = m_connections.GetHead(key, c); more; more = m_connections.GetNext(key, c)) {
            CloseSocket(c);
            for (int i = 0; i < kAcceptSlots; ++i)
                if (c->acceptSockets[i] != INVALID_SOCKET && !c->acceptClosed[i]) {
                    closesocket(c->acceptSockets[i]);
                    c->acceptClosed[i] = true;
                }
            c->closed = true;
            if (c->outstanding == 0 && !c->ended && !c->endQueued) {
                if (c->kind == eKindListening)
                    QueueEnd(c, eListenStopped, NoError, 0, "");
                else if (c->kind == eKindOutgoing && !c->connected)
                    QueueEnd(c, eConnectError, SocketFailedShutdown, 0, "Socket failed, because in shutdown");
                else
                    QueueEnd(c, eClosed, NoError, 0, "EndConnection = IMMEDIATE CLOSE");
            }
        }
        CheckDrained();
    }
    WaitForSingleObject(m_drained, INFINITE);

    for (int i = 0; i < m_workerCount; ++i)
        PostQueuedCompletionStatus(m_port, 0, 0, nullptr);
    for (int i = 0; i < m_workerCount; ++i)
        QuvWaitThread(&m_workers[i], INFINITE);
    m_workerCount = 0;
    if (m_port)
        CloseHandle(m_port);
    m_port = nullptr;

    {
        CLock lock(m_freeLock);
        for (TOverLappedData* op : m_freeList)
            m_pool.Free(op);
        m_freeList.clear();
    }

    if (m_connectThread) {
        m_connectThreadRunning = false;
        WSASetEvent(m_connectEvents[0]);
        QuvWaitThread(&m_connectThread, INFINITE);
    }
    if (m_connectThreadMode) {
        for (auto& e : m_connectEvents) {
            WSACloseEvent(e);
            e = nullptr;
        }
    }

    m_timers.Stop();
    m_events.Stop();
    QuvWaitThread(&m_eventThread, INFINITE);
    if (m_wsaStarted)
        WSACleanup();
    m_wsaStarted = false;
    m_initialised = false;
    m_stopping = false;
    return true;
}

void CQuvAsyncSocket::CheckDrained()
{
    if (!m_stopping || m_connections.GetCount() > 0)
        return;
    CLock lock(m_socketLock);
    if (m_sockets.GetCount() == 0)
        SetEvent(m_drained);
}

// --- records, sockets, operations ----------------------------------------------

CQuvAsyncSocket::TConnection* CQuvAsyncSocket::Find(THandle handle)
{
    TConnection* c = nullptr;
    if (handle == 0 || !m_connections.Lookup(HandleKey(handle), c))
        return nullptr;
    return c;
}

CQuvAsyncSocket::TConnection* CQuvAsyncSocket::NewConnection(int kind, int mode, int port,
                                                             const void* connectData, int connectDataLength,
                                                             TEventCallbackEx callback, void* context)
{
    auto* c = new (std::nothrow) TConnection;
    if (!c)
        return nullptr;
    c->kind = kind;
    c->mode = mode;
    c->port = port;
    c->callback = callback;
    c->context = context;
    if (connectDataLength > 0 && connectData) {
        c->connectData = new (std::nothrow) std::uint8_t[connectDataLength];
        if (!c->connectData) {
            delete c;
            return nullptr;
        }
        std::memcpy(c->connectData, connectData, connectDataLength);
        c->connectDataLength = connectDataLength;
        c->ownsConnectData = true;
    } else {
        c->connectData = const_cast<void*>(connectData);
    }
    c->handle = ++m_nextHandle;
    if (!m_connections.Insert(HandleKey(c->handle), c)) {
        if (c->ownsConnectData)
            delete[] static_cast<std::uint8_t*>(c->connectData);
        delete c;
        return nullptr;
    }
    return c;
}

void CQuvAsyncSocket::FreeConnection(TConnection* c)
{
    if (c->outstanding > 0 || c->acceptsPosted > 0)
        return;
    m_connections.Remove(HandleKey(c->handle));
    if (c->connectSlot >= 0 && m_connectSlots[c->connectSlot] == c->handle)
        m_connectSlots[c->connectSlot] = 0;
    if (c->ownsConnectData)
        delete[] static_cast<std::uint8_t*>(c->connectData);
    ReleaseSocket(c->socket, c->socketClosed);
    for (int i = 0; i < kAcceptSlots; ++i)
        ReleaseSocket(c->acceptSockets[i], c->acceptClosed[i]);
    delete c;
    CheckDrained();
}

SOCKET CQuvAsyncSocket::AllocSocket(int& error)
{
    // A handle value still in the table belongs to a socket that is closed but
    // not yet released: using it again could act on the wrong connection.
    SOCKET aside[10];
    int kept = 0;
    CLock lock(m_socketLock);
    for (;;) {
        SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (s == INVALID_SOCKET) {
            error = WSAGetLastError();
            break;
        }
        char unused = 0;
        if (m_sockets.Lookup(SocketKey(s), unused)) {
            aside[kept++] = s;
            if (kept == 10) {
                error = WSAEMFILE;
                break;
            }
            continue;
        }
        while (kept > 0)
            closesocket(aside[--kept]);
        if (!m_sockets.Insert(SocketKey(s), 0)) {
            closesocket(s);
            error = WSAENOBUFS;
            return INVALID_SOCKET;
        }
        return s;
    }
    while (kept > 0)
        closesocket(aside[--kept]);
    return INVALID_SOCKET;
}

void CQuvAsyncSocket::CloseSocket(TConnection* c)
{
    if (c->socket != INVALID_SOCKET && !c->socketClosed) {
        closesocket(c->socket);
        c->socketClosed = true;
    }
}

void CQuvAsyncSocket::ReleaseSocket(SOCKET& s, bool& closed)
{
    if (s == INVALID_SOCKET)
        return;
    if (!closed)
        closesocket(s);
    {
        CLock lock(m_socketLock);
        m_sockets.Remove(SocketKey(s));
    }
    s = INVALID_SOCKET;
    closed = false;
}

CQuvAsyncSocket::TOverLappedData* CQuvAsyncSocket::AllocOperation(TConnection* c, int kind,
                                                                  std::uint32_t size, int slot, int& refusal)
{
    refusal = 0;
    if (c->closed) {
        refusal = eRefusedClosed;
        return nullptr;
    }
    if (kind == eOpWrite) {
        if (c->writesHead) {
            // A peer that stops reading completes no write at all: judge the
            // oldest one still out as well, not only those that come back.
            const DWORD now = GetTickCount();
            const DWORD age = now - c->writesHead->issueTick;
            if (c->pacingState == ePacingNormal && age > kSlowAge) {
                c->pacingState = ePacingSlow;
                c->slowSince = now;
            } else if (c->pacingState == ePacingSlow && age > kFastAge &&
                       now - c->slowSince > kOverrunAfter) {
                c->pacingState = ePacingOverrun;
            }
        }
        if (c->pacingState == ePacingOverrun) {
            refusal = eRefusedOverrun;
            return nullptr;
        }
        if (m_maxWrites >= 0 && c->outstandingWrites >= m_maxWrites) {
            refusal = eRefusedLimit;
            return nullptr;
        }
    }
    void* memory = nullptr;
    {
        CLock lock(m_freeLock);
        if (!m_freeList.empty()) {
            memory = m_freeList.back();
            m_freeList.pop_back();
        } else {
            memory = m_pool.Alloc();
        }
    }
    if (!memory) {
        refusal = eRefusedMemory;
        return nullptr;
    }
    auto* op = new (memory) TOverLappedData;
    std::memset(&op->overlapped, 0, sizeof op->overlapped);
    op->kind = kind;
    op->acceptSlot = slot;
    op->socket = c->socket;
    op->connection = c;
    op->tag = 0;
    op->hasTag = false;
    op->issueTick = 0;
    op->heap = nullptr;
    op->prevWrite = op->nextWrite = nullptr;
    op->buffer.buf = reinterpret_cast<char*>(op->inlineBuffer);
    op->buffer.len = size;
    if (size > kReadSize) {
        op->heap = new (std::nothrow) std::uint8_t[size];
        if (!op->heap) {
            op->~TOverLappedData();
            CLock lock(m_freeLock);
            m_pool.Free(op);
            refusal = eRefusedMemory;
            return nullptr;
        }
        op->buffer.buf = reinterpret_cast<char*>(op->heap);
    }
    ++c->outstanding;
    ++c->perKind[kind];
    if (kind == eOpDisconnect)
        c->disconnectPending = true;
    if (kind == eOpWrite) {
        op->issueTick = GetTickCount();
        ++c->outstandingWrites;
        op->prevWrite = c->writesTail;
        if (c->writesTail)
            c->writesTail->nextWrite = op;
        else
            c->writesHead = op;
        c->writesTail = op;
    }
    return op;
}

int CQuvAsyncSocket::ReleaseOperation(TOverLappedData* op)
{
    TConnection* c = op->connection;
    --c->outstanding;
    --c->perKind[op->kind];
    if (op->kind == eOpDisconnect)
        c->disconnectPending = false;
    if (op->kind == eOpWrite) {
        if (op->prevWrite)
            op->prevWrite->nextWrite = op->nextWrite;
        else
            c->writesHead = op->nextWrite;
        if (op->nextWrite)
            op->nextWrite->prevWrite = op->prevWrite;
        else
            c->writesTail = op->prevWrite;
        PacingStep(c, op);
    }
    delete[] op->heap;
    op->~TOverLappedData();
    {
        CLock lock(m_freeLock);
        if (m_freeList.size() < kFreeListMax)
            m_freeList.push_back(op);
        else
            m_pool.Free(op);
    }
    return c->outstanding;
}

void CQuvAsyncSocket::PacingStep(TConnection* c, TOverLappedData* op)
{
    --c->outstandingWrites;
    const DWORD now = GetTickCount();
    const DWORD age = now - op->issueTick;
    switch (c->pacingState) {
    case ePacingNormal:
        if (age > kSlowAge) {
            c->pacingState = ePacingSlow;
            c->slowSince = now;
        }
        break;
    case ePacingSlow:
        if (age <= kFastAge)
            c->pacingState = ePacingNormal;
        else if (now - c->slowSince > kOverrunAfter)
            c->pacingState = ePacingOverrun;
        break;
    default:
        if (c->outstandingWrites < kOverrunClearsBelow)
            c->pacingState = ePacingNormal;
        break;
    }
}

// --- events --------------------------------------------------------------------

void CQuvAsyncSocket::OnEvent(const TEventInfo& info)
{
    if (info.callback) {
        info.callback(info.context ? info.context : m_context, this, info.event, info.port, info.handle,
                      info.connectData, info.connectDataLength, info.reference, info.referenceLength,
                      info.data, info.length, info.tag, info.result, info.systemError);
    } else if (m_callback) {
        m_callback(m_context, this, info.event, info.port, info.handle, info.connectData,
                   info.connectDataLength, info.reference, info.referenceLength, info.data, info.length,
                   info.tag);
    }
}

void CQuvAsyncSocket::Dispatch(TConnection* c, int event, const void* data, int length, int tag, int result,
                               int error)
{
    const TEventInfo info{event,
                          c->handle,
                          c->port,
                          c->connectData,
                          c->connectDataLength,
                          c->reference,
                          c->referenceLength,
                          data,
                          length,
                          tag,
                          result,
                          error,
                          c->callback,
                          c->context};
    ++c->outstanding; // keeps the record while the owner runs
    LeaveCriticalSection(&m_connectionLock);
    OnEvent(info);
    EnterCriticalSection(&m_connectionLock);
    --c->outstanding;
}

void CQuvAsyncSocket::DispatchText(TConnection* c, int event, const char* text, int result, int error)
{
    Dispatch(c, event, text, static_cast<int>(std::strlen(text)) + 1, 0, result, error);
}

void CQuvAsyncSocket::SetEnd(TConnection* c, int event, int result, int error, const char* format, ...)
{
    c->endSet = true;
    c->endEvent = event;
    c->endResult = result;
    c->endError = error;
    va_list args;
    va_start(args, format);
    std::vsnprintf(c->endText, sizeof c->endText, format, args);
    va_end(args);
}

void CQuvAsyncSocket::MaybeEnd(TConnection* c)
{
    if (c->outstanding > 0 || !c->closed || c->endQueued)
        return;
    if (!c->ended) {
        c->ended = true;
        KillKeepAlive(c->handle);
        if (!c->endSet) {
            const int event = c->kind == eKindListening                   ? eListenStopped
                              : c->kind == eKindOutgoing && !c->connected ? eConnectError
                                                                          : eClosed;
            SetEnd(c, event, ClosedByLocalParty, c->lastSocketError, "Closed by local party");
        }
        DispatchText(c, c->endEvent, c->endText, c->endResult, c->endError);
        if (c->outstanding > 0)
            return; // whoever holds it now frees it
    }
    FreeConnection(c);
}

void CQuvAsyncSocket::QueueEnd(TConnection* c, int event, int result, int error, const char* text)
{
    TSocketEvent record{};
    record.event = event;
    record.handle = c->handle;
    std::snprintf(record.text, sizeof record.text, "%s", text);
    record.result = result;
    record.systemError = error;
    c->endQueued = true;
    if (m_events.Put(record) != SYNCQ_DONE) {
        // No event thread to deliver it: end here, after the caller's return
        // is not possible, so at least free the record.
        c->endQueued = false;
        c->ended = true;
        FreeConnection(c);
    }
}

unsigned __stdcall CQuvAsyncSocket::EventThread(void* self)
{
    static_cast<CQuvAsyncSocket*>(self)->EventLoop();
    return 0;
}

void CQuvAsyncSocket::EventLoop()
{
    for (;;) {
        TSocketEvent record;
        const int got = m_events.Get(record, SYNCQ_INFINITE);
        if (got == SYNCQ_STOPPED || got == SYNCQ_NOT_INIT)
            break;
        if (got != SYNCQ_DONE)
            continue;
        CLock lock(m_connectionLock);
        TConnection* c = Find(record.handle);
        if (!c || c->ended)
            continue;
        c->endQueued = false;
        c->ended = true;
        KillKeepAlive(c->handle);
        DispatchText(c, record.event, record.text, record.result, record.systemError);
        if (c->outstanding == 0)
            FreeConnection(c);
    }
}

// --- keep-alive ------------------------------------------------------------------

void CQuvAsyncSocket::StartKeepAlive(TConnection* c)
{
    if (m_keepAliveMs <= 0)
        return;
    CLock lock(m_timerLock);
    m_timers.SetTimer(c->handle, kKeepAliveTimer, 0, 0, static_cast<std::uint32_t>(m_keepAliveMs), true);
}

void CQuvAsyncSocket::KillKeepAlive(THandle handle)
{
    CLock lock(m_timerLock);
    for (std::uintptr_t kind = 0; kind < kTimerKinds; ++kind)
        m_timers.KillTimer(handle, kind, 0, 0);
}

void CQuvAsyncSocket::SetConnectionTimer(THandle handle, std::uintptr_t kind, std::uint32_t milliseconds)
{
    if (kind == kKeepAliveTimer || kind >= kTimerKinds)
        return;
    CLock lock(m_timerLock);
    m_timers.SetTimer(handle, kind, 0, 0, milliseconds, false);
}

void CQuvAsyncSocket::KillConnectionTimer(THandle handle, std::uintptr_t kind)
{
    if (kind == kKeepAliveTimer)
        return;
    CLock lock(m_timerLock);
    m_timers.KillTimer(handle, kind, 0, 0);
}

void CQuvAsyncSocket::OnConnectionTimer(THandle, std::uintptr_t) {}

void CQuvAsyncSocket::OnKeepAliveTimer(std::uintptr_t self)
{
    reinterpret_cast<CQuvAsyncSocket*>(self)->KeepAliveTick();
}

bool CQuvAsyncSocket::IsConnected(TConnection* c)
{
    if (c->socketClosed || c->socket == INVALID_SOCKET)
        return false;
    DWORD seconds = kNotConnected;
    int size = sizeof seconds;
    if (getsockopt(c->socket, SOL_SOCKET, SO_CONNECT_TIME, reinterpret_cast<char*>(&seconds), &size) == 0)
        return seconds != kNotConnected;
    return c->connected; // a stack without the option: what the engine saw
}

void CQuvAsyncSocket::KeepAliveTick()
{
    std::uintptr_t handle = 0;
    std::uintptr_t kind = 0;
    std::uintptr_t unused1 = 0;
    std::uintptr_t unused2 = 0;
    {
        CLock lock(m_timerLock);
        if (!m_timers.GetExpiredTimer(handle, kind, unused1, unused2))
            return;
    }
    CLock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return;
    if (kind != kKeepAliveTimer) {
        ++c->outstanding;
        LeaveCriticalSection(&m_connectionLock);
        OnConnectionTimer(handle, kind);
        EnterCriticalSection(&m_connectionLock);
        --c->outstanding;
        MaybeEnd(c);
        return;
    }
    if (c->mode != TcpFraming::eModeControl || !IsConnected(c))
        return;
    if (c->keepAliveState == 1) {
        // The last request went unanswered for a whole interval.
        c->closedByWatchdog = true;
        CloseSocket(c);
        return;
    }
    SendControlFrame(c, TcpFraming::eKeepAliveRequest);
    c->keepAliveState = 1;
}

void CQuvAsyncSocket::SendControlFrame(TConnection* c, std::uint8_t control)
{
    int refusal = 0;
    TOverLappedData* op = AllocOperation(c, eOpWrite, 5, -1, refusal);
    if (!op)
        return;
    TcpFraming::WriteControlFrame(control, reinterpret_cast<std::uint8_t*>(op->buffer.buf));
    if (c->socketClosed || (WSASend(c->socket, &op->buffer, 1, nullptr, 0, &op->overlapped, nullptr) != 0 &&
                            WSAGetLastError() != WSA_IO_PENDING))
        ReleaseOperation(op);
}

// --- completion workers ------------------------------------------------------------

unsigned __stdcall CQuvAsyncSocket::WorkerThread(void* self)
{
    static_cast<CQuvAsyncSocket*>(self)->WorkerLoop();
    return 0;
}

void CQuvAsyncSocket::WorkerLoop()
{
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(m_port, &bytes, &key, &overlapped, INFINITE);
        const DWORD error = ok ? 0 : GetLastError();
        if (!overlapped) {
            if (ok && bytes == 0 && key == 0)
                return; // the shutdown's wake-up
            if (!ok && (error == ERROR_ABANDONED_WAIT_0 || error == ERROR_INVALID_HANDLE))
                return;
            continue;
        }
        auto* op = CONTAINING_RECORD(overlapped, TOverLappedData, overlapped);
        OnCompletion(op, bytes, ok != FALSE, error);
    }
}

void CQuvAsyncSocket::OnCompletion(TOverLappedData* op, DWORD bytes, bool ok, DWORD error)
{
    if (ok && op->kind == eOpRead) {
        OnReadComplete(op, bytes);
        return;
    }
    CLock lock(m_connectionLock);
    TConnection* c = op->connection;
    // The system's own socket error, while the socket is still ours to ask.
    if (!ok && !c->socketClosed && op->socket == c->socket) {
        DWORD transferred = 0;
        DWORD flags = 0;
        if (!WSAGetOverlappedResult(op->socket, &op->overlapped, &transferred, FALSE, &flags))
            error = static_cast<DWORD>(WSAGetLastError());
    }
    if (!ok) {
        OnFailure(op, error);
        return;
    }
    switch (op->kind) {
    case eOpAccept:
        AcceptSignal(op);
        break;
    case eOpWrite:
        WriteSignal(op, bytes, true, 0);
        break;
    case eOpDisconnect:
        DisconnectSignal(op);
        break;
    case eOpConnect:
        ConnectCompleted(c, op);
        break;
    default:
        ReleaseOperation(op);
        MaybeEnd(c);
        break;
    }
}

void CQuvAsyncSocket::OnFailure(TOverLappedData* op, DWORD error)
{
    TConnection* c = op->connection;
    const int code = static_cast<int>(error);
    if (c->kind == eKindListening && op->kind == eOpAccept) {
        const int slot = op->acceptSlot;
        ReleaseSocket(c->acceptSockets[slot], c->acceptClosed[slot]);
        --c->acceptsPosted;
        if (c->acceptsPosted == 0) {
            CloseSocket(c);
            c->closed = true;
            ReleaseOperation(op);
            SetEnd(c, eListenStopped, NoMoreAcceptsPosted, code,
                   "Plek 1-WaterMark = 0 - [%d,%d,%d,%d,%d,%d], LastError = %d", c->acceptsPosted, c->closed,
                   c->disconnectPending, c->mode, c->keepAliveState, c->closedByWatchdog, code);
            MaybeEnd(c);
        } else {
            ReleaseOperation(op);
        }
        return;
    }
    if (op->kind == eOpConnect) {
        c->closed = true;
        ReleaseOperation(op);
        SetEnd(c, eConnectError, ConnextExFailed, code,
               "::StartConnection - ConnectEx failed with error : %d", code);
        MaybeEnd(c);
        return;
    }
    if (op->kind == eOpWrite) {
        WriteSignal(op, 0, false, error);
        return;
    }
    c->closed = true;
    ReleaseOperation(op);
    if (c->closedByWatchdog)
        SetEnd(c, eClosed, EndByWatchdog, code,
               "::WorkerThread - Read - Closed by watchdog, Handle = %d: SocketErrorCode = %d",
               static_cast<int>(c->handle), code);
    else
        SetEnd(c, eClosed, ClosedByLocalParty, code,
               "::WorkerThread - Read - Closed by local shutdown, Handle = %d: SocketErrorCode = %d",
               static_cast<int>(c->handle), code);
    MaybeEnd(c);
}

bool CQuvAsyncSocket::PostRead(TConnection* c, TOverLappedData* op, int& error)
{
    if (c->socketClosed) {
        error = WSAENOTSOCK; // never touch a handle value once closed
        return false;
    }
    std::memset(&op->overlapped, 0, sizeof op->overlapped);
    op->buffer.buf = reinterpret_cast<char*>(op->inlineBuffer);
    op->buffer.len = kReadSize;
    DWORD flags = 0;
    if (WSARecv(c->socket, &op->buffer, 1, nullptr, &flags, &op->overlapped, nullptr) == 0)
        return true; // completes through the port like a pending one
    error = WSAGetLastError();
    return error == WSA_IO_PENDING;
}

void CQuvAsyncSocket::OnReadComplete(TOverLappedData* op, DWORD bytes)
{
    TConnection* c = op->connection;
    if (bytes == 0) {
        CLock lock(m_connectionLock);
        c->closed = true;
        ReleaseOperation(op);
        if (c->closedByWatchdog)
            SetEnd(c, eClosed, EndByWatchdog, 0, "::Read - Closed by watchdog");
        else
            SetEnd(c, eClosed, ClosedByLocalOrRemoteParty, 0,
                   "::Read - Closed by other party, or acknowledged for gracefull shutdown");
        MaybeEnd(c);
        return;
    }

    CReadSink sink(*this, c);
    op->parser.Consume(op->inlineBuffer, bytes, sink);

    CLock lock(m_connectionLock);
    if (sink.closeConnection && !c->closed) {
        CloseSocket(c);
        c->closed = true;
    }
    if (c->closed) {
        ReleaseOperation(op);
        if (c->closedByWatchdog)
            SetEnd(c, eClosed, EndByWatchdog, c->lastSocketError, "::Read - Closed by watchdog");
        else
            SetEnd(c, eClosed, ClosedByLocalParty, c->lastSocketError, "Closed by local party");
        MaybeEnd(c);
        return;
    }
    int error = 0;
    if (!PostRead(c, op, error)) {
        CloseSocket(c);
        if (c->lastSocketError == 0)
            c->lastSocketError = error;
        c->closed = true;
        ReleaseOperation(op);
        if (c->closedByWatchdog)
            SetEnd(c, eClosed, EndByWatchdog, c->lastSocketError,
                   "::Read - Closed by watchdog (Last error:%d)", c->lastSocketError);
        else
            SetEnd(c, eClosed, ClosedByLocalOrRemoteParty, c->lastSocketError,
                   "::Read - Closed by other party, or acknowledged for gracefull shutdown (Last error:%d)",
                   c->lastSocketError);
        MaybeEnd(c);
    }
}

void CQuvAsyncSocket::ReturnUnconsumed(THandle handle, std::uint32_t count)
{
    CLock lock(m_connectionLock);
    if (TConnection* c = Find(handle))
        c->unconsumed = count;
}

// --- connect -----------------------------------------------------------------------

bool CQuvAsyncSocket::Connect(const char* host, int port, const void* connectData, int connectDataLength,
                              int mode, THandle* handle, const char* localAddress, int* result,
                              int* systemError, TEventCallbackEx callback, void* context)
{
    if (handle)
        *handle = 0;
    if (!m_initialised)
        return Fail(result, systemError, NotInitialized, 0);
    if (m_stopping)
        return Fail(result, systemError, ShutdownInProgress, 0);
    if (mode < TcpFraming::eModeControl || mode > TcpFraming::eModeLengthInclusive)
        return Fail(result, systemError, UnknownConnectionType, mode);

    sockaddr_in peer{};
    int error = 0;
    if (!MakeSockAddr(host, port, peer, nullptr, &error))
        return Fail(result, systemError, GetHostNameFailed, error);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (localAddress && *localAddress && inet_pton(AF_INET, localAddress, &local.sin_addr) != 1)
        return Fail(result, systemError, BindFailed, WSAEINVAL);

    SOCKET s = AllocSocket(error);
    if (s == INVALID_SOCKET)
        return Fail(result, systemError, OpenSocketFailed, error);
    const BOOL on = TRUE;
    const int zero = 0; // the system sends from the operation record itself
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&zero), sizeof zero);

    CLock lock(m_connectionLock);
    TConnection* c =
        NewConnection(eKindOutgoing, mode, port, connectData, connectDataLength, callback, context);
    if (!c) {
        bool closed = false;
        ReleaseSocket(s, closed);
        return Fail(result, systemError, OpenSocketFailed, WSAENOBUFS);
    }
    c->socket = s;
    c->peer = peer;
    FormatDotted(peer, c->peerText, sizeof c->peerText);
    auto failed = [&](int code, int err) {
        CloseSocket(c);
        c->closed = true;
        c->ended = true; // the caller hears of it through the result, not an event
        FreeConnection(c);
        return Fail(result, systemError, code, err);
    };

    if (!m_connectThreadMode) {
        if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), m_port, c->handle, 0))
            return failed(CompletionPortFailed, static_cast<int>(GetLastError()));
        if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            return failed(BindFailed, WSAGetLastError());
        int refusal = 0;
        TOverLappedData* op = AllocOperation(c, eOpConnect, 0, -1, refusal);
        if (!op)
            return failed(SocketFailedShutdown, 0);
        if (!m_connectEx(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer, nullptr, 0, nullptr,
                         &op->overlapped)) {
            error = WSAGetLastError();
            if (error != WSA_IO_PENDING) {
                ReleaseOperation(op);
                return failed(ConnextExFailed, error);
            }
        }
        // Done within the call or not, the completion comes through the port.
    } else {
        int slot = -1;
        for (int i = 0; i < kConnectSlots && slot < 0; ++i)
            if (m_connectSlots[i] == 0)
                slot = i;
        if (slot < 0)
            return failed(MaxOpenConnectsReached, kConnectSlots);
        if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            return failed(BindFailed, WSAGetLastError());
        WSAResetEvent(m_connectEvents[slot]);
        if (WSAEventSelect(s, m_connectEvents[slot], FD_CONNECT) != 0)
            return failed(EventSelectError, WSAGetLastError());
        c->connectSlot = slot;
        m_connectSlots[slot] = c->handle;
        if (WSAConnect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer, nullptr, nullptr, nullptr,
                       nullptr) != 0) {
            error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK) {
                WSAEventSelect(s, m_connectEvents[slot], 0);
                return failed(WSAConnectError, error);
            }
        }
        // Done within the call or not, FD_CONNECT reports it on the slot's event.
    }
    if (handle)
        *handle = c->handle;
    return Succeed(result, systemError);
}

unsigned __stdcall CQuvAsyncSocket::ConnectThread(void* self)
{
    static_cast<CQuvAsyncSocket*>(self)->ConnectLoop();
    return 0;
}

void CQuvAsyncSocket::ConnectLoop()
{
    while (m_connectThreadRunning) {
        const DWORD waited =
            WSAWaitForMultipleEvents(kConnectSlots, m_connectEvents, FALSE, WSA_INFINITE, TRUE);
        if (!m_connectThreadRunning)
            break;
        if (waited >= WSA_WAIT_EVENT_0 + kConnectSlots)
            continue;
        const int slot = static_cast<int>(waited - WSA_WAIT_EVENT_0);
        CLock lock(m_connectionLock);
        TConnection* c = Find(m_connectSlots[slot]);
        if (!c) {
            WSAResetEvent(m_connectEvents[slot]);
            m_connectSlots[slot] = 0;
            continue;
        }
        WSANETWORKEVENTS events{};
        if (c->socketClosed || WSAEnumNetworkEvents(c->socket, m_connectEvents[slot], &events) != 0) {
            WSAResetEvent(m_connectEvents[slot]);
            continue; // a closed attempt ends through Close's queued event
        }
        if (!(events.lNetworkEvents & FD_CONNECT))
            continue;
        m_connectSlots[slot] = 0;
        c->connectSlot = -1;
        const int error = events.iErrorCode[FD_CONNECT_BIT];
        WSAEventSelect(c->socket, m_connectEvents[slot], 0);
        if (error != 0) {
            c->closed = true;
            SetEnd(c, eConnectError, ConnextExFailed, error,
                   "::classConnectThread - WSAConnect failed with error : %d", error);
            MaybeEnd(c);
            continue;
        }
        if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(c->socket), m_port, c->handle, 0)) {
            const int portError = static_cast<int>(GetLastError());
            SetEnd(c, eConnectError, ConnextExFailed, portError,
                   "::StartConnection - CreateIoCompletionPort failed with error : %d on Socket %d",
                   portError, static_cast<int>(c->socket));
            CloseSocket(c);
            c->closed = true;
            MaybeEnd(c);
            continue;
        }
        ConnectCompleted(c, nullptr);
    }
}

void CQuvAsyncSocket::ConnectCompleted(TConnection* c, TOverLappedData* op)
{
    if (!c->socketClosed)
        setsockopt(c->socket, SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0);
    if (c->closed) {
        // Closed while the connect was under way: it never stood.
        if (op)
            ReleaseOperation(op);
        SetEnd(c, eConnectError, ConnextExFailed, WSAECONNABORTED,
               "::StartConnection - ConnectEx failed with error : %d", WSAECONNABORTED);
        MaybeEnd(c);
        return;
    }
    c->connected = true;
    if (c->mode == TcpFraming::eModeControl)
        SendControlFrame(c, TcpFraming::eKeepAliveRequest);
    DispatchText(c, eConnected, "", NoError, 0);
    if (!c->closed) {
        int refusal = 0;
        int error = WSAENOBUFS;
        TOverLappedData* read = AllocOperation(c, eOpRead, kReadSize, -1, refusal);
        if (!read || !PostRead(c, read, error)) {
            CloseSocket(c);
            c->closed = true;
            if (read)
                ReleaseOperation(read);
            SetEnd(c, eClosed, ClosedByLocalParty, error,
                   "Closed by User application while handlig eConnected");
        } else if (c->mode == TcpFraming::eModeControl) {
            StartKeepAlive(c);
        }
    } else {
        SetEnd(c, eClosed, ClosedByLocalParty, 0, "Closed by User application while handlig eConnected");
    }
    if (op && ReleaseOperation(op) == 0 && !c->endSet)
        SetEnd(c, eClosed, ClosedByLocalParty, 0, "Immediate close after connect");
    MaybeEnd(c);
}

// --- listen and accept ------------------------------------------------------------

bool CQuvAsyncSocket::Listen(int port, const void* connectData, int connectDataLength, THandle* handle,
                             int mode, const char* localAddress, int* boundPort, int* result,
                             int* systemError, TEventCallbackEx callback, void* context)
{
    if (handle)
        *handle = 0;
    if (!m_initialised)
        return Fail(result, systemError, NotInitialized, 0);
    if (m_stopping)
        return Fail(result, systemError, ShutdownInProgress, 0);
    if (mode < TcpFraming::eModeDetect || mode > TcpFraming::eModeLengthInclusive)
        return Fail(result, systemError, UnknownConnectionType, mode);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<u_short>(port));
    if (localAddress && *localAddress && inet_pton(AF_INET, localAddress, &local.sin_addr) != 1)
        return Fail(result, systemError, BindFailed, WSAEINVAL);

    int error = 0;
    SOCKET s = AllocSocket(error);
    if (s == INVALID_SOCKET)
        return Fail(result, systemError, OpenSocketFailed, error);
    const BOOL on = TRUE;
    const int zero = 0;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&zero), sizeof zero);

    CLock lock(m_connectionLock);
    TConnection* c =
        NewConnection(eKindListening, mode, port, connectData, connectDataLength, callback, context);
    if (!c) {
        bool closed = false;
        ReleaseSocket(s, closed);
        return Fail(result, systemError, OpenSocketFailed, WSAENOBUFS);
    }
    c->socket = s;
    auto failed = [&](int code, int err) {
        CloseSocket(c);
        c->closed = true;
        c->ended = true;
        FreeConnection(c);
        return Fail(result, systemError, code, err);
    };
    if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), m_port, c->handle, 0))
        return failed(CompletionPortFailed, static_cast<int>(GetLastError()));
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return failed(BindFailed, WSAGetLastError());
    if (port == 0) {
        sockaddr_in bound{};
        int size = sizeof bound;
        if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
            return failed(BindFailed, WSAGetLastError());
        c->port = ntohs(bound.sin_port);
    }
    if (listen(s, SOMAXCONN) != 0)
        return failed(ListenFailed, WSAGetLastError());
    for (int i = 0; i < kAcceptSlots; ++i) {
        c->acceptSockets[i] = AllocSocket(error);
        if (c->acceptSockets[i] == INVALID_SOCKET)
            return failed(OpenSocketFailed, error);
    }
    for (int i = 0; i < kAcceptSlots; ++i)
        PostAccept(c, i);
    if (c->acceptsPosted == 0)
        return failed(ListenFailed, WSAGetLastError());
    SetOut(boundPort, c->port);
    if (handle)
        *handle = c->handle;
    return Succeed(result, systemError);
}

bool CQuvAsyncSocket::PostAccept(TConnection* listener, int slot)
{
    if (listener->acceptSockets[slot] == INVALID_SOCKET) {
        int error = 0;
        listener->acceptSockets[slot] = AllocSocket(error);
        listener->acceptClosed[slot] = false;
        if (listener->acceptSockets[slot] == INVALID_SOCKET)
            return false;
    }
    int refusal = 0;
    TOverLappedData* op = AllocOperation(listener, eOpAccept, 0, slot, refusal);
    if (!op) {
        ReleaseSocket(listener->acceptSockets[slot], listener->acceptClosed[slot]);
        return false;
    }
    DWORD received = 0;
    if (!AcceptEx(listener->socket, listener->acceptSockets[slot], listener->acceptAddresses[slot], 0, 32, 32,
                  &received, &op->overlapped) &&
        WSAGetLastError() != ERROR_IO_PENDING) {
        ReleaseSocket(listener->acceptSockets[slot], listener->acceptClosed[slot]);
        ReleaseOperation(op);
        return false;
    }
    // Accepted within the call or not, the completion comes through the port.
    ++listener->acceptsPosted;
    return true;
}

void CQuvAsyncSocket::AcceptSignal(TOverLappedData* op)
{
    TConnection* listener = op->connection;
    const int slot = op->acceptSlot;
    SOCKET s = listener->acceptSockets[slot];
    const bool sClosed = listener->acceptClosed[slot];
    listener->acceptSockets[slot] = INVALID_SOCKET;
    listener->acceptClosed[slot] = false;
    --listener->acceptsPosted;

    TConnection* c = sClosed
                         ? nullptr
                         : NewConnection(eKindAccepted, listener->mode, listener->port, listener->connectData,
                                         listener->connectDataLength, listener->callback, listener->context);
    if (c) {
        c->socket = s;
        c->connected = true;
        setsockopt(s, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&listener->socket),
                   sizeof listener->socket);
        sockaddr* localAddress = nullptr;
        sockaddr* remoteAddress = nullptr;
        int localSize = 0;
        int remoteSize = 0;
        GetAcceptExSockaddrs(listener->acceptAddresses[slot], 0, 32, 32, &localAddress, &localSize,
                             &remoteAddress, &remoteSize);
        if (remoteAddress && remoteSize >= static_cast<int>(sizeof(sockaddr_in)))
            std::memcpy(&c->peer, remoteAddress, sizeof c->peer);
        FormatDotted(c->peer, c->peerText, sizeof c->peerText);
    } else {
        bool closed = sClosed;
        ReleaseSocket(s, closed);
    }

    if (listener->acceptsPosted < kRefillBelow && !listener->closed && !listener->socketClosed)
        for (int i = 0; i < kAcceptSlots; ++i)
            if (listener->acceptSockets[i] == INVALID_SOCKET)
                PostAccept(listener, i);

    if (c) {
        if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), m_port, c->handle, 0)) {
            CloseSocket(c);
            c->closed = true;
            c->ended = true;
            FreeConnection(c);
            c = nullptr;
        }
    }
    if (c) {
        DispatchText(c, eConnected, "", NoError, 0);
        if (!c->closed) {
            int refusal = 0;
            int error = WSAENOBUFS;
            TOverLappedData* read = AllocOperation(c, eOpRead, kReadSize, -1, refusal);
            if (!read || !PostRead(c, read, error)) {
                CloseSocket(c);
                c->closed = true;
                if (read)
                    ReleaseOperation(read);
                SetEnd(c, eClosed, WSARecvFailed, error,
                       "::Accept - ********** WSARecv failed with error : %d, buf length = %d", error,
                       kReadSize);
            } else if (c->mode == TcpFraming::eModeControl) {
                StartKeepAlive(c);
            }
        } else {
            SetEnd(c, eClosed, ClosedByLocalParty, 0, "Closed by User application while handlig eConnected");
        }
        MaybeEnd(c);
    }

    if (ReleaseOperation(op) == 0 && listener->acceptsPosted == 0) {
        listener->closed = true;
        CloseSocket(listener);
        SetEnd(listener, eListenStopped, NoMoreAcceptsPosted, 0, "AcceptSignal - [%d,%d,%d,%d,%d,%d]",
               listener->acceptsPosted, listener->closed, listener->disconnectPending, listener->mode,
               listener->keepAliveState, listener->closedByWatchdog);
        MaybeEnd(listener);
    }
}

bool CQuvAsyncSocket::StopListen(THandle handle, int* result, int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    if (!m_initialised)
        return Fail(result, systemError, NotInitialized, 0);
    CLock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    if (c->closed)
        return Fail(result, systemError, ShutdownInProgress, 0);
    if (c->kind != eKindListening || c->socket == INVALID_SOCKET || c->socketClosed)
        return Fail(result, systemError, NoListenSocketActive, c->port);
    CloseSocket(c);
    for (int i = 0; i < kAcceptSlots; ++i)
        if (c->acceptSockets[i] != INVALID_SOCKET && !c->acceptClosed[i]) {
            closesocket(c->acceptSockets[i]);
            c->acceptClosed[i] = true;
        }
    if (c->acceptsPosted == 0 && c->outstanding == 0) {
        c->closed = true;
        QueueEnd(c, eListenStopped, NoError, 0, "");
    }
    return Succeed(result, systemError);
}

// --- send ---------------------------------------------------------------------------

bool CQuvAsyncSocket::Send(THandle handle, const void* data, int length, const int* tag, int* result,
                           int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    if (length < 0 || (length > 0 && !data))
        return Fail(result, systemError, WSASendFailed, WSAEFAULT);
    CLock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    if (c->mode < TcpFraming::eModeControl || c->mode > TcpFraming::eModeLengthInclusive)
        return Fail(result, systemError, UnknownConnectionType, c->mode);
    // A connection stands from its eConnected on. Windows refuses a write to a
    // socket still connecting; Wine queues it, and it would go out ahead of the
    // keep-alive request that opens a mode-1 stream, so that a mode-0 listener
    // would take the connection for mode 2.
    if (!c->connected && !c->closed)
        return Fail(result, systemError, WSASendFailed, WSAENOTCONN);
    const std::uint64_t size = TcpFraming::FrameSize(c->mode, static_cast<std::uint32_t>(length));
    if (size == 0 && length > 0)
        return Fail(result, systemError, WSASendFailed, WSAEMSGSIZE);
    int refusal = 0;
    TOverLappedData* op = AllocOperation(c, eOpWrite, static_cast<std::uint32_t>(size), -1, refusal);
    if (!op) {
        switch (refusal) {
        case eRefusedLimit:
            return Fail(result, systemError, MaxOpenSendBuffer, m_maxWrites);
        case eRefusedOverrun:
            return Fail(result, systemError, TcpWriteQueueOverrun, 0);
        default:
            return Fail(result, systemError, SocketFailedShutdown, 0);
        }
    }
    auto* out = reinterpret_cast<std::uint8_t*>(op->buffer.buf);
    const std::size_t header = TcpFraming::WriteHeader(c->mode, static_cast<std::uint32_t>(length), out);
    if (length > 0)
        std::memcpy(out + header, data, static_cast<std::size_t>(length));
    if (tag) {
        op->tag = *tag;
        op->hasTag = true;
    }
    if (c->socketClosed) {
        ReleaseOperation(op);
        return Fail(result, systemError, WSASendFailed, WSAENOTSOCK);
    }
    if (WSASend(c->socket, &op->buffer, 1, nullptr, 0, &op->overlapped, nullptr) != 0) {
        const int error = WSAGetLastError();
        if (error != WSA_IO_PENDING) {
            ReleaseOperation(op);
            MaybeEnd(c);
            return Fail(result, systemError, WSASendFailed, error);
        }
    }
    return Succeed(result, systemError);
}

void CQuvAsyncSocket::WriteSignal(TOverLappedData* op, DWORD bytes, bool ok, DWORD error)
{
    TConnection* c = op->connection;
    if (!ok && c->lastSocketError == 0)
        c->lastSocketError = static_cast<int>(error);
    if (ok && m_sendNotifications && op->hasTag)
        Dispatch(c, eSendBufferNotification, nullptr, static_cast<int>(bytes), op->tag, NoError, 0);
    if (ReleaseOperation(op) == 0 && !c->ended && !c->endQueued) {
        c->closed = true;
        if (c->closedByWatchdog)
            SetEnd(c, eClosed, EndByWatchdog, c->lastSocketError,
                   "::WriteSignal - Closed by Watchdog, ( Last error:%d )", c->lastSocketError);
        else if (!c->endSet || c->lastSocketError != 0)
            SetEnd(c, eClosed, ClosedByLocalOrRemoteParty, c->lastSocketError,
                   "::WriteSignal - Closed by local or remote party, ( Last error:%d )", c->lastSocketError);
    }
    MaybeEnd(c);
}

bool CQuvAsyncSocket::SetFraming(THandle handle, int mode, int* result, int* value)
{
    if (!m_initialised)
        return Fail(result, value, NotInitialized, 0);
    if (m_stopping)
        return Fail(result, value, ShutdownInProgress, 0);
    if (mode < TcpFraming::eModeControl || mode > TcpFraming::eModeLengthInclusive)
        return Fail(result, value, UnknownConnectionType, mode);
    if (handle == 0)
        return Fail(result, value, InvalidNullHandle, 0);
    CLock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, value, InvalidHandle, 0);
    if (c->mode != mode) {
        if (c->mode == TcpFraming::eModeControl) {
            CLock timerLock(m_timerLock);
            m_timers.KillTimer(handle, kKeepAliveTimer, 0, 0);
        }
        c->mode = mode;
        if (mode == TcpFraming::eModeControl) {
            SendControlFrame(c, TcpFraming::eKeepAliveRequest);
            StartKeepAlive(c);
        }
    }
    return Succeed(result, value);
}

// --- disconnect and close ----------------------------------------------------------------

bool CQuvAsyncSocket::Disconnect(THandle handle, int* result, int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    {
        CLock timerLock(m_timerLock);
        m_timers.KillTimer(handle, kKeepAliveTimer, 0, 0);
    }
    CLock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    if (c->disconnectPending && c->outstanding > 0)
        return Fail(result, systemError, CloseAlreadyInProgress, 0);
    if (c->closed)
        return Fail(result, systemError, ShutdownInProgress, 0);
    if (c->kind != eKindListening && IsConnected(c) && m_disconnectEx) {
        int refusal = 0;
        TOverLappedData* op = AllocOperation(c, eOpDisconnect, 0, -1, refusal);
        if (!op)
            return Fail(result, systemError, SocketFailedShutdown, 0);
        if (!m_disconnectEx(c->socket, &op->overlapped, 0, 0)) {
            const int error = WSAGetLastError();
            if (error != WSA_IO_PENDING) {
                CloseSocket(c);
                c->closed = true;
                ReleaseOperation(op);
                if (c->outstanding == 0 && !c->ended && !c->endQueued)
                    QueueEnd(c, eClosed, DisConnectExFailed, error,
                             "CloseConnection = ERROR USING DisconnextEx");
                return Fail(result, systemError, DisConnectExFailed, error);
            }
        }
        // Done within the call or not, DisconnectSignal finishes it from the port.
        return Succeed(result, systemError);
    }
    // Not connected (yet): the outstanding operations fail and end it.
    CloseSocket(c);
    if (c->outstanding == 0 && !c->ended && !c->endQueued) {
        c->closed = true;
        QueueEnd(c, eClosed, NoError, 0, "EndConnection = IMMEDIATE CLOSE");
    }
    return Succeed(result, systemError);
}

void CQuvAsyncSocket::DisconnectSignal(TOverLappedData* op)
{
    TConnection* c = op->connection;
    c->closed = true;
    // A disconnected socket is never used again: closing it also ends the read.
    CloseSocket(c);
    ReleaseOperation(op);
    if (c->closedByWatchdog)
        SetEnd(c, eClosed, EndByWatchdog, 0, "::DisconnectSignal - Closed by Watchdog");
    else
        SetEnd(c, eClosed, ClosedByLocalParty, 0, "::DisconnectSignal - Closed by local party");
    MaybeEnd(c);
}

bool CQuvAsyncSocket::Close(THandle handle, int* result, int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    {
        CLock timerLock(m_timerLock);
        m_timers.KillTimer(handle, kKeepAliveTimer, 0, 0);
    }
    CLock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    if (c->closed)
        return Fail(result, systemError, ShutdownInProgress, 0);
    CloseSocket(c);
    for (int i = 0; i < kAcceptSlots; ++i)
        if (c->acceptSockets[i] != INVALID_SOCKET && !c->acceptClosed[i]) {
            closesocket(c->acceptSockets[i]);
            c->acceptClosed[i] = true;
        }
    c->closed = true;
    if (c->outstanding == 0 && !c->ended && !c->endQueued)
        QueueEnd(c, eClosed, NoError, 0, "EndConnection = IMMEDIATE CLOSE");
    return Succeed(result, systemError);
}

// --- peer address and texts ------------------------------------------------------------

bool CQuvAsyncSocket::GetPeerAddress(THandle handle, sockaddr_in* address, int* result, int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    CLock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    if (address)
        *address = c->peer;
    return Succeed(result, systemError);
}

bool CQuvAsyncSocket::GetPeerAddressText(THandle handle, char* buffer, int size, int* result,
                                         int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    CLock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    const int length = static_cast<int>(std::strlen(c->peerText));
    if (!buffer || size - 1 < length)
        return Fail(result, systemError, BufferTooSmall, 0);
    std::memcpy(buffer, c->peerText, static_cast<std::size_t>(length) + 1);
    return Succeed(result, systemError);
}

bool CQuvAsyncSocket::GetPeerAddressText(THandle handle, CString& text, int* result, int* systemError)
{
    int code = 0;
    for (int size = 16;; size += 16) {
        std::vector<char> buffer(static_cast<std::size_t>(size));
        if (GetPeerAddressText(handle, buffer.data(), size, &code, systemError)) {
            text = buffer.data();
            SetOut(result, code);
            return true;
        }
        if (code != BufferTooSmall) {
            SetOut(result, code);
            return false;
        }
    }
}

CString CQuvAsyncSocket::GetErrorText(int result, int systemError)
{
    return CString(TcpResults::ErrorText(result, systemError).c_str());
}

const char* CQuvAsyncSocket::GetEventName(int event)
{
    return TcpResults::EventName(event);
}

const char* CQuvAsyncSocket::GetResultName(int result)
{
    return TcpResults::ResultName(result);
}
