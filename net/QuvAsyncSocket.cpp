// The TCP engine's life cycle and event delivery.
#include "net/QuvAsyncSocket.h"

#include "foundation/QuvTrace.h"
#include "foundation/Threads.h"
#include "net/TcpEngineRecords.h"
#include "net/TcpResults.h"

#include <versionhelpers.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

using namespace TcpEngine;

// Read once per Init, in StartThreads, so a change reaches only engines initialised afterwards.
bool CQuvAsyncSocket::s_forceConnectThread = false;

namespace {

// Indexed by EConnState's value, so the names must stand in the enum's order.
const char* const kStateNames[] = {"Connecting", "Listening", "Open", "Stopping",
                                   "Closing",    "EndQueued", "Ended"};
// Catches a state added without a name, but not two names in the wrong order.
static_assert(std::size(kStateNames) == static_cast<size_t>(CQuvAsyncSocket::EConnState::Ended) + 1);

} // namespace

// --- construction, Init, Shutdown ---------------------------------------------

CQuvAsyncSocket::CQuvAsyncSocket()
{
    m_pool.Init(sizeof(TOverLappedData), false, true);
    m_freeList.reserve(kFreeListMax + 1); // released records never make it grow
}

// The wait has no limit because the threads use this object until they end. Virtual calls no
// longer reach a derived class by now, so a derived engine whose OnEvent must see the last events
// has to call Shutdown in its own destructor.
CQuvAsyncSocket::~CQuvAsyncSocket()
{
    Shutdown(kWaitForever);
    m_pool.FreeAll();
}

uint32_t CQuvAsyncSocket::SystemTicks(void*)
{
    return GetTickCount();
}

void CQuvAsyncSocket::SetClock(TickSource source, void* context)
{
    // A null source brings back the system's tick count and drops the context. The timers get the
    // same source, so that write pacing and timers run on one clock.
    m_clock = source ? source : &SystemTicks;
    m_clockContext = source ? context : nullptr;
    m_timers.SetTickSource(source, context);
}

const char* CQuvAsyncSocket::GetStateName(EConnState state)
{
    const auto i = static_cast<size_t>(state);
    return i < std::size(kStateNames) ? kStateNames[i] : "Unknown";
}

bool CQuvAsyncSocket::Init(TEventCallback callback, void* context, int* result, int* systemError)
{
    return Init(callback, context, kDefaultKeepAliveMs, 0, -1, false, result, systemError);
}

bool CQuvAsyncSocket::Init(TEventCallback callback, void* context, int keepAliveMs, int workers,
                           int maxWrites, bool sendNotifications, int* result, int* systemError)
{
    // A second Init would replace the port and threads that live connections depend on; Shutdown
    // has to succeed first.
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

    m_timers.Start(&CQuvAsyncSocket::OnKeepAliveTimer, reinterpret_cast<uintptr_t>(this));
    // A signal left by an earlier shutdown would let the next one stop waiting while connections
    // still stand.
    m_drained.ResetEvent();
    // Set before the port and threads exist, because Shutdown returns at once on an engine that is
    // not initialised, and the failure paths below rely on it to undo the steps taken so far.
    m_initialised = true;
    m_stopping = false;

    m_port.Reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0));
    if (!m_port) {
        // Read before Shutdown, whose own system calls can overwrite the last error.
        const int error = static_cast<int>(GetLastError());
        Shutdown(kWaitForever);
        return Fail(result, systemError, CompletionPortFailed, error);
    }
    // On failure StartThreads has already shut the engine down and filled in the result.
    if (!StartThreads(workers, result, systemError))
        return false;
    return Succeed(result, systemError);
}

bool CQuvAsyncSocket::StartThreads(int workers, int* result, int* systemError)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // Zero or a negative number asks for the default: 4 processors give 8 workers, while 12 give
    // 24, cut to kMaxWorkers, 16.
    int count = workers > 0 ? workers : 2 * static_cast<int>(info.dwNumberOfProcessors);
    if (count > kMaxWorkers)
        count = kMaxWorkers;
    if (count < 1)
        count = 1;
    for (int i = 0; i < count; ++i) {
        m_workers[i] = QuvBeginThread(&CQuvAsyncSocket::WorkerThread, this);
        if (!m_workers[i]) {
            const int error = errno;
            Shutdown(kWaitForever);
            return Fail(result, systemError, WorkerThreadFailed, error);
        }
        // Counts only threads that did start, since StopThreads posts one stop packet and waits
        // once for each. If the fourth fails, the count is 3 and workers 0 to 2 are stopped.
        m_workerCount = i + 1;
    }
    FetchExtensions();
    // FetchExtensions must have run by now: a missing ConnectEx is one of the reasons to choose
    // the connect thread.
    m_connectThreadMode = !m_connectEx || s_forceConnectThread || !IsWindowsXPOrGreater();
    if (m_connectThreadMode)
        StartConnectThread();
    m_eventThread = QuvBeginThread(&CQuvAsyncSocket::EventThread, this);
    return true;
}

void CQuvAsyncSocket::FetchExtensions()
{
    // The pointers outlive a Shutdown, so a later Init asks again only if one is missing.
    if (m_connectEx && m_disconnectEx)
        return;
    // Winsock hands out these functions through a socket, so a short-lived one is opened just for
    // the query. If that fails, the pointers stay as they were, and a null m_connectEx leads to
    // connect-thread mode.
    CUniqueSocket s(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED));
    if (!s)
        return;
    GUID connectId = WSAID_CONNECTEX;
    GUID disconnectId = WSAID_DISCONNECTEX;
    DWORD bytes = 0;
    if (WSAIoctl(s.Get(), SIO_GET_EXTENSION_FUNCTION_POINTER, &connectId, sizeof connectId, &m_connectEx,
                 sizeof m_connectEx, &bytes, nullptr, nullptr) != 0)
        m_connectEx = nullptr;
    if (WSAIoctl(s.Get(), SIO_GET_EXTENSION_FUNCTION_POINTER, &disconnectId, sizeof disconnectId,
                 &m_disconnectEx, sizeof m_disconnectEx, &bytes, nullptr, nullptr) != 0)
        m_disconnectEx = nullptr;
}

void CQuvAsyncSocket::StartConnectThread()
{
    for (int i = 0; i < kConnectSlots; ++i) {
        m_connectEvents[i].Reset(WSACreateEvent());
        // Plain copies of the handles in one array for the wait; m_connectEvents remains the owner
        // that closes them.
        m_connectWaits[i] = m_connectEvents[i].Get();
        m_connectSlots[i] = 0;
    }
    // Set before the thread begins, so the thread cannot start out with the flag still false.
    m_connectThreadRunning = true;
    m_connectThread = QuvBeginThread(&CQuvAsyncSocket::ConnectThread, this);
}

// Closes the connections, waits for both tables to empty, and only then stops the threads, which
// are needed until then to finish operations and deliver last events. From a call-back it would
// wait for itself: Dispatch keeps the connection's record until the call-back returns.
bool CQuvAsyncSocket::Shutdown(uint32_t drainMs)
{
    if (!m_initialised)
        return true;
    m_stopping = true;
    CloseForShutdown();
    // After a timeout the engine stays initialised and stopping with its threads running, so
    // connections go on draining and a later call can finish the work.
    if (!WaitDrained(drainMs))
        return false;
    StopThreads();
    if (m_wsaStarted)
        WSACleanup();
    m_wsaStarted = false;
    m_initialised = false;
    m_stopping = false;
    return true;
}

// Every connection is closed; those with nothing outstanding end through the
// event queue, the rest as their operations fail. A second call finds them
// closed or ending already.
void CQuvAsyncSocket::CloseForShutdown()
{
    std::scoped_lock lock(m_connectionLock);
    void* key = nullptr;
    TConnection* c = nullptr;
    for (bool more = m_connections.GetHead(key, c); more; more = m_connections.GetNext(key, c)) {
        // Operations pending on a closed socket complete with an error, and those completions let
        // the remaining connections end.
        CloseSockets(c);
        MarkClosed(c);
        if (c->outstanding != 0 || c->state == EConnState::EndQueued || c->state == EConnState::Ended)
            continue;
        // The kind is tested first because MarkClosed has moved listeners to Stopping too; by
        // state alone they would end with eConnectError.
        if (c->kind == EKind::Listening)
            QueueEnd(c, eListenStopped, NoError, 0, "");
        else if (c->state == EConnState::Stopping)
            QueueEnd(c, eConnectError, SocketFailedShutdown, 0, "Socket failed, because in shutdown");
        else
            QueueEnd(c, eClosed, NoError, 0, "EndConnection = IMMEDIATE CLOSE");
    }
    // With no connections at all, no later ending would signal the event, so the check is made
    // here as well.
    CheckDrained();
}

bool CQuvAsyncSocket::WaitDrained(uint32_t drainMs)
{
    return WaitForSingleObject(m_drained, drainMs == kWaitForever ? INFINITE : drainMs) == WAIT_OBJECT_0;
}

void CQuvAsyncSocket::StopThreads()
{
    // Each packet is taken by one worker only, so one is posted per worker.
    for (int i = 0; i < m_workerCount; ++i)
        PostQueuedCompletionStatus(m_port.Get(), 0, 0, nullptr);
    for (int i = 0; i < m_workerCount; ++i)
        QuvWaitThread(&m_workers[i], kWaitForever);
    m_workerCount = 0;
    // Closed after the workers have ended, because they wait on it until then.
    m_port.Reset();
    {
        std::scoped_lock lock(m_freeLock);
        for (TOverLappedData* op : m_freeList)
            m_pool.Free(op);
        m_freeList.clear();
    }
    if (m_connectThread) {
        // The flag is cleared before the wake-up; in the other order the thread could wake, still
        // see true and wait again.
        m_connectThreadRunning = false;
        WSASetEvent(m_connectWaits[0]);
        QuvWaitThread(&m_connectThread, kWaitForever);
    }
    // Tests the mode and not the thread, since the events were created even if the thread did not
    // start.
    if (m_connectThreadMode) {
        for (int i = 0; i < kConnectSlots; ++i) {
            m_connectEvents[i].Reset();
            m_connectWaits[i] = nullptr;
        }
    }
    m_timers.Stop();
    // Makes the event thread's Get return SYNCQ_STOPPED, which ends EventLoop; the wait below
    // would otherwise not return.
    m_events.Stop();
    QuvWaitThread(&m_eventThread, kWaitForever);
}

// Signals the waiting Shutdown once no connection and no socket is left. The connection count is
// read without taking a lock here, so callers hold the connection-table lock.
void CQuvAsyncSocket::CheckDrained()
{
    if (!m_stopping || m_connections.GetCount() > 0)
        return;
    std::scoped_lock lock(m_socketLock);
    if (m_sockets.GetCount() == 0)
        m_drained.SetEvent();
}

// --- state and events ----------------------------------------------------------

void CQuvAsyncSocket::SetState(TConnection* c, EConnState next)
{
    if (c->state == next)
        return;
    try { // a trace line that finds no memory is dropped; the engine goes on
        QuvTraceFormat(m_trace, "[TCP %I64u] %s -> %s", static_cast<uint64_t>(c->handle),
                       GetStateName(c->state), GetStateName(next));
    } catch (const std::bad_alloc&) {
    }
    c->state = next;
}

// The state chosen here later decides the default last event in MaybeEnd: Stopping gives
// eConnectError for an outgoing connection, Closing gives eClosed. Repeated calls change nothing.
void CQuvAsyncSocket::MarkClosed(TConnection* c)
{
    switch (c->state) {
    case EConnState::Connecting:
    case EConnState::Listening:
        SetState(c, EConnState::Stopping);
        break;
    case EConnState::Open:
        SetState(c, EConnState::Closing);
        break;
    default:
        break; // closed already
    }
}

void CQuvAsyncSocket::OnEvent(const TEventInfo& info)
{
    if (info.callback) {
        // A connection's own call-back without a context of its own gets the engine's context.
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
    // Filled in while the lock is still held, so OnEvent need not read the record itself.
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
    {
        // While the lock is given up, the owner or another thread may close this connection.
        // Callers must look at its state and outstanding count afresh after Dispatch.
        CLockReleased released(m_connectionLock);
        OnEvent(info);
    }
    --c->outstanding;
}

void CQuvAsyncSocket::DispatchText(TConnection* c, int event, const char* text, int result, int error)
{
    // The length includes the closing zero: "Closed by local party" has 21 characters and is
    // reported as 22.
    Dispatch(c, event, text, static_cast<int>(std::strlen(text)) + 1, 0, result, error);
}

// Only notes how the connection will end; MaybeEnd sends it once nothing is outstanding. A later
// call replaces the earlier reason, and text too long for the buffer is cut.
void CQuvAsyncSocket::SetEnd(TConnection* c, int event, int result, int error, const char* format, ...)
{
    c->end.event = event;
    c->end.result = result;
    c->end.error = error;
    va_list args;
    va_start(args, format);
    std::vsnprintf(c->end.text, sizeof c->end.text, format, args);
    va_end(args);
}

// Called whenever a connection may have lost its last operation. It can free the record, so the
// caller must not touch c afterwards. A connection in EndQueued is left to the event thread.
void CQuvAsyncSocket::MaybeEnd(TConnection* c)
{
    if (c->outstanding > 0 || c->state == EConnState::EndQueued)
        return;
    if (c->state != EConnState::Ended) {
        if (c->state != EConnState::Stopping && c->state != EConnState::Closing)
            return; // not closed
        // No reason was noted, so the end is taken as the local side's own doing.
        if (c->end.event == 0) {
            const int event = c->kind == EKind::Listening        ? eListenStopped
                              : c->state == EConnState::Stopping ? eConnectError
                                                                 : eClosed;
            SetEnd(c, event, ClosedByLocalParty, c->lastSocketError, "Closed by local party");
        }
        // Set before the call-back: if another operation still holds the record afterwards, the
        // next MaybeEnd finds Ended and goes straight to freeing it, without a second last event.
        SetState(c, EConnState::Ended);
        KillKeepAlive(c->handle);
        DispatchText(c, c->end.event, c->end.text, c->end.result, c->end.error);
        if (c->outstanding > 0)
            return; // whoever holds it now frees it
    }
    FreeConnection(c);
}

// Leaves the last event to the event thread, so the call-back does not run inside the caller.
// CloseForShutdown needs this: delivering directly would give up the lock in the middle of its
// walk through the table.
void CQuvAsyncSocket::QueueEnd(TConnection* c, int event, int result, int error, const char* text)
{
    TSocketEvent record{};
    record.event = event;
    // The handle is queued and not the pointer, so a record freed in the meantime is simply not
    // found.
    record.handle = c->handle;
    std::snprintf(record.text, sizeof record.text, "%s", text);
    record.result = result;
    record.systemError = error;
    SetState(c, EConnState::EndQueued);
    if (m_events.Put(record) != SYNCQ_DONE) {
        // No event thread to deliver it: at least free the record.
        SetState(c, EConnState::Ended);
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
        // Waits without the connection-table lock, which other threads need in order to queue
        // events.
        const int got = m_events.Get(record, SYNCQ_INFINITE);
        if (got == SYNCQ_STOPPED || got == SYNCQ_NOT_INIT)
            break;
        if (got != SYNCQ_DONE)
            continue;
        std::scoped_lock lock(m_connectionLock);
        TConnection* c = Find(record.handle);
        if (!c || c->state == EConnState::Ended)
            continue;
        SetState(c, EConnState::Ended);
        KillKeepAlive(c->handle);
        DispatchText(c, record.event, record.text, record.result, record.systemError);
        // Otherwise the last operation to finish frees it through MaybeEnd, which sees Ended.
        if (c->outstanding == 0)
            FreeConnection(c);
    }
}

// --- peer address and texts ------------------------------------------------------------

bool CQuvAsyncSocket::GetPeerAddress(THandle handle, sockaddr_in* address, int* result, int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    std::scoped_lock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    // A null address is allowed and makes the call a plain test of the handle.
    if (address)
        *address = c->peer;
    return Succeed(result, systemError);
}

bool CQuvAsyncSocket::GetLocalAddress(THandle handle, sockaddr_in* address, int* result, int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    std::scoped_lock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    sockaddr_in own{};
    int length = sizeof own;
    if (!c->socket.IsOpen() ||
        getsockname(c->socket.value, reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
        own.sin_addr.s_addr == 0)
        return Fail(result, systemError, InvalidHandle, c->socket.IsOpen() ? WSAGetLastError() : 0);
    if (address)
        *address = own;
    return Succeed(result, systemError);
}

bool CQuvAsyncSocket::GetPeerAddressText(THandle handle, char* buffer, int size, int* result,
                                         int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    std::scoped_lock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    const int length = static_cast<int>(std::strlen(c->peerText));
    // The closing zero needs room as well: a text of 19 characters takes a size of 20. A null
    // buffer gives the same code as a short one.
    if (!buffer || size - 1 < length)
        return Fail(result, systemError, BufferTooSmall, 0);
    std::memcpy(buffer, c->peerText, static_cast<size_t>(length) + 1);
    return Succeed(result, systemError);
}

bool CQuvAsyncSocket::GetPeerAddressText(THandle handle, CString& text, int* result, int* systemError)
{
    // The text is at most 19 characters; the buffer grows by 16 until it fits.
    char buffer[64];
    int code = 0;
    // Tries 16, 32, 48 and 64 bytes: 19 characters fail at 16 and fit at 32. Any error but
    // BufferTooSmall ends the loop at once, and text is then left unchanged.
    for (int size = 16;; size += 16) {
        if (GetPeerAddressText(handle, buffer, size, &code, systemError)) {
            text = buffer;
            break;
        }
        if (code != BufferTooSmall || size + 16 > static_cast<int>(sizeof buffer))
            break;
    }
    if (result)
        *result = code;
    return code == NoError;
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
