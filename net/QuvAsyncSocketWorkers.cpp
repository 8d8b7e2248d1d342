// The TCP engine's completion workers, the read path with its frame parser,
// and the connection timers with the keep-alive watchdog.
#include "net/QuvAsyncSocket.h"

#include "net/TcpEngineRecords.h"

#include <cstring>
#include <mutex>

using namespace TcpEngine;

// What the frame parser finds on a connection, turned into engine actions. The
// parser runs without the connection-table lock: its read keeps the record.
class CQuvAsyncSocket::CReadSink : public ITcpFrameSink
{
public:
    CReadSink(CQuvAsyncSocket& engine, TConnection* c) : m_engine(engine), m_c(c) {}

    TcpFraming::EMode FramingMode() override
    {
        // Asked afresh under the lock, because a handler may have called SetFraming during the
        // previous message.
        std::scoped_lock lock(m_engine.m_connectionLock);
        return m_c->mode;
    }
    void FramingModeChanged(TcpFraming::EMode from, TcpFraming::EMode to) override
    {
        std::scoped_lock lock(m_engine.m_connectionLock);
        m_c->mode = to;
        // A connection that was detected as control mode starts its timer here; one switched by
        // SetFraming gets it there.
        if (from == TcpFraming::eModeDetect && to == TcpFraming::eModeControl)
            m_engine.StartKeepAlive(m_c);
    }
    // Hands one message to the application and reports how many of its last bytes the handler gave
    // back. Returning false tells the parser that the connection closed, before or during the
    // callback.
    bool OnMessage(const uint8_t* data, uint32_t length, uint32_t& unconsumed) override
    {
        TEventInfo info{};
        {
            std::scoped_lock lock(m_engine.m_connectionLock);
            if (IsClosed())
                return false;
            // Cleared before the callback, so that a count left from an earlier moment is not
            // taken for this message's.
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
        // Called without the table lock: handlers call back into Send, SetFraming and
        // ReturnUnconsumed, which take it, and a slow handler would otherwise hold up all other
        // connections.
        m_engine.OnEvent(info);
        std::scoped_lock lock(m_engine.m_connectionLock);
        unconsumed = m_c->unconsumed;
        m_c->unconsumed = 0;
        return !IsClosed();
    }
    void OnControl(uint8_t control) override
    {
        std::scoped_lock lock(m_engine.m_connectionLock);
        // Any control value other than a request counts as an answer.
        if (control == TcpFraming::eKeepAliveRequest)
            m_engine.SendControlFrame(m_c, TcpFraming::eKeepAliveAnswer);
        else
            m_c->keepAlive = TcpKeepAlive::OnAnswer(m_c->keepAlive);
    }
    void OnProtocolError(bool tooLarge) override
    {
        if (tooLarge) {
            // Just a flag, since the parser is still running; OnReadComplete closes the socket
            // once Consume has returned.
            closeConnection = true;
            return;
        }
        // The next read fails and ends the connection.
        std::scoped_lock lock(m_engine.m_connectionLock);
        m_engine.CloseSockets(m_c);
    }

    bool closeConnection = false;

private:
    // Reads the state, so the caller must hold the table lock.
    bool IsClosed() const
    {
        return m_c->state != EConnState::Connecting && m_c->state != EConnState::Listening &&
               m_c->state != EConnState::Open;
    }

    CQuvAsyncSocket& m_engine;
    TConnection* m_c;
};

// --- completion workers ------------------------------------------------------------

unsigned __stdcall CQuvAsyncSocket::WorkerThread(void* self)
{
    static_cast<CQuvAsyncSocket*>(self)->WorkerLoop();
    return 0;
}

// Each worker takes one completion at a time from the shared port until shutdown wakes it or the
// port is gone.
void CQuvAsyncSocket::WorkerLoop()
{
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(m_port.Get(), &bytes, &key, &overlapped, INFINITE);
        const DWORD error = ok ? 0 : GetLastError();
        // Without an OVERLAPPED no operation was dequeued, so there is nothing to release. A
        // failed call that does carry one reports a failed operation and goes on to OnCompletion.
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

// Successful reads leave before the lock is taken, because parsing runs application callbacks. All
// other completions, failed reads included, are handled under the table lock.
void CQuvAsyncSocket::OnCompletion(TOverLappedData* op, DWORD bytes, bool ok, DWORD error)
{
    if (ok && op->kind == eOpRead) {
        OnReadComplete(op, bytes);
        return;
    }
    std::scoped_lock lock(m_connectionLock);
    TConnection* c = op->connection;
    // The system's own socket error, while the socket is still ours to ask.
    if (!ok && c->socket.IsOpen() && op->socket == c->socket.value) {
        // The port reports a general Windows error where Winsock has its own: a reset connection
        // shows as ERROR_NETNAME_DELETED (64) there and as WSAECONNRESET (10054) here. If this
        // query succeeds, the port's error stands.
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

// One failed accept costs the listener one slot, and it goes on with the rest. With 3 posted, the
// first two failures leave 2 and then 1 and return early; the third reaches 0, closes the
// listening socket and reports eListenStopped.
void CQuvAsyncSocket::OnAcceptFailure(TOverLappedData* op, int error)
{
    TConnection* c = op->connection;
    TEngineSocket& slot = c->acceptSockets[op->acceptSlot];
    ReleaseSocket(slot.value, slot.closed);
    --c->acceptsPosted;
    if (c->acceptsPosted > 0) {
        ReleaseOperation(op);
        return;
    }
    c->socket.Close();
    MarkClosed(c);
    ReleaseOperation(op);
    SetEnd(c, eListenStopped, NoMoreAcceptsPosted, error,
           "Plek 1-WaterMark = 0 - [%d,%d,%d,%d,%d,%d], LastError = %d", c->acceptsPosted, 1,
           c->perKind[eOpDisconnect] > 0, c->mode, TcpKeepAlive::StateNumber(c->keepAlive),
           TcpKeepAlive::WatchdogFlag(c->keepAlive), error);
    // Comes last, here and in the other handlers, because the connection must not be touched after
    // it may have ended.
    MaybeEnd(c);
}

// Sorts a failure by operation: accepts and writes have their own handling, a failed connect
// becomes eConnectError, and what remains, chiefly a pending read, ends the connection.
void CQuvAsyncSocket::OnFailure(TOverLappedData* op, DWORD error)
{
    TConnection* c = op->connection;
    const int code = static_cast<int>(error);
    if (c->kind == EKind::Listening && op->kind == eOpAccept) {
        OnAcceptFailure(op, code);
        return;
    }
    if (op->kind == eOpConnect) {
        MarkClosed(c);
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
    MarkClosed(c);
    ReleaseOperation(op);
    // Both the watchdog and a local close fail the pending read in the same way; the keep-alive
    // state tells them apart.
    if (c->keepAlive == TcpKeepAlive::EState::TimedOut)
        SetEnd(c, eClosed, EndByWatchdog, code,
               "::WorkerThread - Read - Closed by watchdog, Handle = %d: SocketErrorCode = %d",
               static_cast<int>(c->handle), code);
    else
        SetEnd(c, eClosed, ClosedByLocalParty, code,
               "::WorkerThread - Read - Closed by local shutdown, Handle = %d: SocketErrorCode = %d",
               static_cast<int>(c->handle), code);
    MaybeEnd(c);
}

// --- reads ---------------------------------------------------------------------------

bool CQuvAsyncSocket::PostRead(TConnection* c, TOverLappedData* op, int& error)
{
    if (!c->socket.IsOpen()) {
        error = WSAENOTSOCK; // never touch a handle value once closed
        return false;
    }
    // The same operation is posted again and again, and Windows requires a fresh OVERLAPPED for
    // each request.
    std::memset(&op->overlapped, 0, sizeof op->overlapped);
    op->buffer.buf = reinterpret_cast<char*>(op->inlineBuffer);
    op->buffer.len = kReadSize;
    DWORD flags = 0;
    if (WSARecv(c->socket.value, &op->buffer, 1, nullptr, &flags, &op->overlapped, nullptr) == 0)
        return true; // completes through the port like a pending one
    error = WSAGetLastError();
    return error == WSA_IO_PENDING;
}

// The first read of a connection that stands; on failure its socket is closed.
bool CQuvAsyncSocket::PostFirstRead(TConnection* c, int& error)
{
    ERefusal refusal = ERefusal::None;
    // The answer when no operation could be allocated; PostRead replaces it if the post itself
    // fails.
    error = WSAENOBUFS;
    TOverLappedData* read = AllocOperation(c, eOpRead, kReadSize, -1, refusal);
    if (read && PostRead(c, read, error))
        return true;
    c->socket.Close();
    MarkClosed(c);
    if (read)
        ReleaseOperation(read);
    return false;
}

// Parses what arrived and posts the same operation again. The parser lives in the operation, so a
// frame split over two reads is continued by the next one, and reusing a single read keeps the
// stream in order.
void CQuvAsyncSocket::OnReadComplete(TOverLappedData* op, DWORD bytes)
{
    TConnection* c = op->connection;
    // Zero bytes on a stream socket is the peer's orderly close, not an empty message.
    if (bytes == 0) {
        std::scoped_lock lock(m_connectionLock);
        EndRead(c, op, true);
        return;
    }

    CReadSink sink(*this, c);
    op->parser.Consume(op->inlineBuffer, bytes, sink);

    std::scoped_lock lock(m_connectionLock);
    if (sink.closeConnection && c->state == EConnState::Open) {
        c->socket.Close();
        MarkClosed(c);
    }
    // A handler may have closed the connection during the parse, so the state is looked at again
    // before another read is posted.
    if (c->state != EConnState::Open) {
        EndRead(c, op, false);
        return;
    }
    int error = 0;
    if (PostRead(c, op, error))
        return;
    c->socket.Close();
    // An error recorded earlier is nearer the cause than this failed post, so it is kept.
    if (c->lastSocketError == 0)
        c->lastSocketError = error;
    MarkClosed(c);
    ReleaseOperation(op);
    if (c->keepAlive == TcpKeepAlive::EState::TimedOut)
        SetEnd(c, eClosed, EndByWatchdog, c->lastSocketError, "::Read - Closed by watchdog (Last error:%d)",
               c->lastSocketError);
    else
        SetEnd(c, eClosed, ClosedByLocalOrRemoteParty, c->lastSocketError,
               "::Read - Closed by other party, or acknowledged for gracefull shutdown (Last error:%d)",
               c->lastSocketError);
    MaybeEnd(c);
}

// The read ends with the connection: the peer closed it (0 bytes), or it was
// closed while the read was parsed.
void CQuvAsyncSocket::EndRead(TConnection* c, TOverLappedData* op, bool peerClosed)
{
    MarkClosed(c);
    ReleaseOperation(op);
    // A close by the peer is reported with error 0, a local one with the last socket error. In
    // both cases a timed-out keep-alive takes precedence as the reason.
    const bool watchdog = c->keepAlive == TcpKeepAlive::EState::TimedOut;
    if (peerClosed && watchdog)
        SetEnd(c, eClosed, EndByWatchdog, 0, "::Read - Closed by watchdog");
    else if (peerClosed)
        SetEnd(c, eClosed, ClosedByLocalOrRemoteParty, 0,
               "::Read - Closed by other party, or acknowledged for gracefull shutdown");
    else if (watchdog)
        SetEnd(c, eClosed, EndByWatchdog, c->lastSocketError, "::Read - Closed by watchdog");
    else
        SetEnd(c, eClosed, ClosedByLocalParty, c->lastSocketError, "Closed by local party");
    MaybeEnd(c);
}

// Meant to be called from within an eData callback: OnMessage clears the count before the callback
// and collects it right after, so a count set at another time is lost.
void CQuvAsyncSocket::ReturnUnconsumed(THandle handle, uint32_t count)
{
    std::scoped_lock lock(m_connectionLock);
    if (TConnection* c = Find(handle))
        c->unconsumed = count;
}

// --- timers and keep-alive ---------------------------------------------------------

void CQuvAsyncSocket::StartKeepAlive(TConnection* c)
{
    if (m_keepAliveMs <= 0)
        return;
    std::scoped_lock lock(m_timerLock);
    m_timers.SetTimer(c->handle, kKeepAliveTimer, 0, 0, static_cast<uint32_t>(m_keepAliveMs), true);
}

// Removes all timer kinds of the handle, not just the keep-alive one.
void CQuvAsyncSocket::KillKeepAlive(THandle handle)
{
    std::scoped_lock lock(m_timerLock);
    for (uintptr_t kind = 0; kind < kTimerKinds; ++kind)
        m_timers.KillTimer(handle, kind, 0, 0);
}

void CQuvAsyncSocket::SetConnectionTimer(THandle handle, uintptr_t kind, uint32_t milliseconds)
{
    // The keep-alive kind is reserved for the engine, and a kind past the range would be missed by
    // KillKeepAlive's loop.
    if (kind == kKeepAliveTimer || kind >= kTimerKinds)
        return;
    std::scoped_lock lock(m_timerLock);
    m_timers.SetTimer(handle, kind, 0, 0, milliseconds, false);
}

void CQuvAsyncSocket::KillConnectionTimer(THandle handle, uintptr_t kind)
{
    if (kind == kKeepAliveTimer)
        return;
    std::scoped_lock lock(m_timerLock);
    m_timers.KillTimer(handle, kind, 0, 0);
}

// A hook for derived classes, called without the table lock; the engine itself sets no timers of
// these kinds.
void CQuvAsyncSocket::OnConnectionTimer(THandle, uintptr_t) {}

void CQuvAsyncSocket::OnKeepAliveTimer(uintptr_t self)
{
    reinterpret_cast<CQuvAsyncSocket*>(self)->HandleDueTimer();
}

void CQuvAsyncSocket::RunDueTimers()
{
    while (HandleDueTimer()) {
    }
}

// One expired timer of any connection; false when none was due.
bool CQuvAsyncSocket::HandleDueTimer()
{
    // Held to the end, so that timers are handled one at a time even when several threads ask.
    std::scoped_lock due(m_dueTimerLock);
    uintptr_t handle = 0;
    uintptr_t kind = 0;
    uintptr_t unused1 = 0;
    uintptr_t unused2 = 0;
    {
        // Released before the table lock is taken. Elsewhere the timer lock is taken inside the
        // table lock, and holding both in the opposite order here could deadlock.
        std::scoped_lock lock(m_timerLock);
        if (!m_timers.GetExpiredTimer(handle, kind, unused1, unused2))
            return false;
    }
    std::scoped_lock lock(m_connectionLock);
    TConnection* c = Find(handle);
    // The connection went before its timer was handled. True is still right, as a timer was used
    // up and RunDueTimers must go on to the next.
    if (!c)
        return true;
    if (kind == kKeepAliveTimer) {
        KeepAliveStep(c);
        return true;
    }
    // Counted like an operation in flight, so the record outlives the hook while the lock is
    // released. MaybeEnd afterwards completes an end that this count held back.
    ++c->outstanding;
    {
        CLockReleased released(m_connectionLock);
        OnConnectionTimer(handle, kind);
    }
    --c->outstanding;
    MaybeEnd(c);
    return true;
}

// One tick of the watchdog, under the table lock.
void CQuvAsyncSocket::KeepAliveStep(TConnection* c)
{
    // Checked again because the tick may have expired just before SetFraming left the control mode
    // or the connection closed.
    if (c->mode != TcpFraming::eModeControl || !IsConnected(c))
        return;
    const TcpKeepAlive::EAction action = TcpKeepAlive::OnTick(c->keepAlive);
    switch (action) {
    case TcpKeepAlive::EAction::SendRequest:
        SendControlFrame(c, TcpFraming::eKeepAliveRequest);
        break;
    case TcpKeepAlive::EAction::CloseByWatchdog:
        // The last request went unanswered for a whole interval.
        c->socket.Close();
        break;
    case TcpKeepAlive::EAction::None:
        break;
    }
    // For a watchdog close this comes after the socket is closed, yet the failing read cannot see
    // the old state: its handling waits for the table lock held here.
    c->keepAlive = TcpKeepAlive::After(c->keepAlive, action);
}

// Needs the table lock. A frame that is refused or cannot be posted is dropped without notice to
// the caller; one that is posted completes through WriteSignal like other writes.
void CQuvAsyncSocket::SendControlFrame(TConnection* c, uint8_t control)
{
    ERefusal refusal = ERefusal::None;
    TOverLappedData* op = AllocOperation(c, eOpWrite, TcpFraming::kMaxHeader, -1, refusal);
    if (!op)
        return;
    TcpFraming::WriteControlFrame(control, reinterpret_cast<uint8_t*>(op->buffer.buf));
    if (!c->socket.IsOpen() ||
        (WSASend(c->socket.value, &op->buffer, 1, nullptr, 0, &op->overlapped, nullptr) != 0 &&
         WSAGetLastError() != WSA_IO_PENDING))
        ReleaseOperation(op);
}
