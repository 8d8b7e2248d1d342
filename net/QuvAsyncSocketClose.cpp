// Ending TCP engine connections: graceful Disconnect, immediate Close and
// StopListen. None of them calls the owner back from inside its own call:
// an end they cause at once goes through the event queue.
#include "net/QuvAsyncSocket.h"

#include "net/TcpEngineRecords.h"

#include <mutex>

using namespace TcpEngine;

// Closes the listening socket and its accept sockets. Accepts still posted then fail and come back
// through the port, and the last one released ends the listener. Only when nothing is out does
// this call queue eListenStopped itself.
bool CQuvAsyncSocket::StopListen(THandle handle, int* result, int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    if (!m_initialised)
        return Fail(result, systemError, NotInitialized, 0);
    std::scoped_lock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    if (c->state != EConnState::Connecting && c->state != EConnState::Listening &&
        c->state != EConnState::Open)
        return Fail(result, systemError, ShutdownInProgress, 0);
    // A handle of another kind, or a listener whose socket is already closed, is refused here,
    // with its port in the place of a system error.
    if (c->kind != EKind::Listening || !c->socket.IsOpen())
        return Fail(result, systemError, NoListenSocketActive, c->port);
    CloseSockets(c);
    if (c->acceptsPosted == 0 && c->outstanding == 0) {
        MarkClosed(c);
        QueueEnd(c, eListenStopped, NoError, 0, "");
    }
    return Succeed(result, systemError);
}

// Ends an established connection through DisconnectEx. A listener, an unfinished connect or a
// system without DisconnectEx gets its socket closed instead.
bool CQuvAsyncSocket::Disconnect(THandle handle, int* result, int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    {
        // The timer lock is given up before the connection lock is taken, so this call never holds
        // both. The timer goes even if the handle then proves unknown.
        std::scoped_lock timerLock(m_timerLock);
        m_timers.KillTimer(handle, kKeepAliveTimer, 0, 0);
    }
    std::scoped_lock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    // A DisconnectEx still out will end the connection itself, so a second one is refused.
    if (c->perKind[eOpDisconnect] > 0 && c->outstanding > 0)
        return Fail(result, systemError, CloseAlreadyInProgress, 0);
    if (c->state != EConnState::Connecting && c->state != EConnState::Listening &&
        c->state != EConnState::Open)
        return Fail(result, systemError, ShutdownInProgress, 0);
    if (c->kind != EKind::Listening && IsConnected(c) && m_disconnectEx)
        return StartDisconnectEx(c, result, systemError);
    // Not connected (yet): the outstanding operations fail and end it.
    c->socket.Close();
    // With nothing out, no completion will come to end the connection, so its end is queued here.
    if (c->outstanding == 0) {
        MarkClosed(c);
        QueueEnd(c, eClosed, NoError, 0, "EndConnection = IMMEDIATE CLOSE");
    }
    return Succeed(result, systemError);
}

// Done within the call or not, DisconnectSignal finishes it from the port.
bool CQuvAsyncSocket::StartDisconnectEx(TConnection* c, int* result, int* systemError)
{
    ERefusal refusal = ERefusal::None;
    // AllocOperation refuses a connection that is not connecting, listening or open, so the
    // connection must not be marked closed before this line.
    TOverLappedData* op = AllocOperation(c, eOpDisconnect, 0, -1, refusal);
    if (!op)
        return Fail(result, systemError, SocketFailedShutdown, 0);
    if (m_disconnectEx(c->socket.value, &op->overlapped, 0, 0))
        return Succeed(result, systemError);
    const int error = WSAGetLastError();
    if (error == WSA_IO_PENDING)
        return Succeed(result, systemError);
    // A call refused at once sends no completion, so the operation is given back here and not in
    // DisconnectSignal. Only after that does the count show whether other operations are still
    // out.
    c->socket.Close();
    MarkClosed(c);
    ReleaseOperation(op);
    if (c->outstanding == 0)
        QueueEnd(c, eClosed, DisConnectExFailed, error, "CloseConnection = ERROR USING DisconnextEx");
    return Fail(result, systemError, DisConnectExFailed, error);
}

void CQuvAsyncSocket::DisconnectSignal(TOverLappedData* op)
{
    // Taken first, because op must not be read after ReleaseOperation.
    TConnection* c = op->connection;
    MarkClosed(c);
    // A disconnected socket is never used again: closing it also ends the read.
    c->socket.Close();
    // Released before MaybeEnd, so that the disconnect itself no longer counts as outstanding.
    ReleaseOperation(op);
    if (c->keepAlive == TcpKeepAlive::EState::TimedOut)
        SetEnd(c, eClosed, EndByWatchdog, 0, "::DisconnectSignal - Closed by Watchdog");
    else
        SetEnd(c, eClosed, ClosedByLocalParty, 0, "::DisconnectSignal - Closed by local party");
    MaybeEnd(c);
}

// Unlike Disconnect, this marks the connection closed even while operations are out. A connect
// that completes afterwards is no longer in the Connecting state, and ConnectCompleted then
// reports eConnectError for it.
bool CQuvAsyncSocket::Close(THandle handle, int* result, int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    {
        std::scoped_lock timerLock(m_timerLock);
        m_timers.KillTimer(handle, kKeepAliveTimer, 0, 0);
    }
    std::scoped_lock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    if (c->state != EConnState::Connecting && c->state != EConnState::Listening &&
        c->state != EConnState::Open)
        return Fail(result, systemError, ShutdownInProgress, 0);
    CloseSockets(c);
    MarkClosed(c);
    if (c->outstanding == 0)
        QueueEnd(c, eClosed, NoError, 0, "EndConnection = IMMEDIATE CLOSE");
    return Succeed(result, systemError);
}
