// Sending on TCP engine connections: framing, write limits and pacing, the
// write completion, and the change of a connection's framing.
#include "net/QuvAsyncSocket.h"

#include "net/TcpEngineRecords.h"

#include <cstring>
#include <mutex>

using namespace TcpEngine;

// Builds header and payload in one operation buffer and posts a single overlapped write, so the
// caller's memory is free again on return. True means the write was queued, not delivered; its
// outcome arrives in WriteSignal. The table lock spans lookup to post, so the mode cannot change
// between sizing the frame and writing its header.
bool CQuvAsyncSocket::Send(THandle handle, const void* data, int length, const int* tag, int* result,
                           int* systemError)
{
    if (handle == 0)
        return Fail(result, systemError, InvalidNullHandle, 0);
    if (length < 0 || (length > 0 && !data))
        return Fail(result, systemError, WSASendFailed, WSAEFAULT);
    std::scoped_lock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, systemError, InvalidHandle, 0);
    if (!IsSendingMode(c->mode))
        return Fail(result, systemError, UnknownConnectionType, c->mode);
    // A connection stands from its eConnected on. Windows refuses a write to a
    // socket still connecting; Wine queues it, and it would go out ahead of the
    // keep-alive request that opens a mode-1 stream, so that a mode-0 listener
    // would take the connection for mode 2.
    if (c->state == EConnState::Connecting || c->state == EConnState::Listening)
        return Fail(result, systemError, WSASendFailed, WSAENOTCONN);
    const uint64_t size = TcpFraming::FrameSize(c->mode, static_cast<uint32_t>(length));
    // A size of 0 is the refusal of a payload that cannot be framed; with length 0 it can be a
    // valid size, so the length is tested too.
    if (size == 0 && length > 0)
        return Fail(result, systemError, WSASendFailed, WSAEMSGSIZE);
    ERefusal refusal = ERefusal::None;
    TOverLappedData* op = AllocOperation(c, eOpWrite, static_cast<uint32_t>(size), -1, refusal);
    switch (refusal) {
    case ERefusal::None:
        break;
    case ERefusal::Limit:
        return Fail(result, systemError, MaxOpenSendBuffer, m_maxWrites);
    case ERefusal::Overrun:
        return Fail(result, systemError, TcpWriteQueueOverrun, 0);
    case ERefusal::Closed:
    case ERefusal::Memory:
        return Fail(result, systemError, SocketFailedShutdown, 0);
    }
    auto* out = reinterpret_cast<uint8_t*>(op->buffer.buf);
    const size_t header = TcpFraming::WriteHeader(c->mode, static_cast<uint32_t>(length), out);
    if (length > 0)
        std::memcpy(out + header, data, static_cast<size_t>(length));
    if (tag) {
        op->tag = *tag;
        op->hasTag = true;
    }
    if (!c->socket.IsOpen()) {
        ReleaseOperation(op);
        return Fail(result, systemError, WSASendFailed, WSAENOTSOCK);
    }
    // An immediate success and WSA_IO_PENDING both complete through the port, so WriteSignal
    // releases the operation. Any other error means no completion will come, and it must be
    // released here.
    if (WSASend(c->socket.value, &op->buffer, 1, nullptr, 0, &op->overlapped, nullptr) != 0) {
        const int error = WSAGetLastError();
        if (error != WSA_IO_PENDING) {
            ReleaseOperation(op);
            MaybeEnd(c);
            return Fail(result, systemError, WSASendFailed, error);
        }
    }
    return Succeed(result, systemError);
}

// Runs under the table lock, for a completed write or, through OnFailure, a failed one.
void CQuvAsyncSocket::WriteSignal(TOverLappedData* op, DWORD bytes, bool ok, DWORD error)
{
    TConnection* c = op->connection;
    // The first failure is kept; later ones are mostly its consequences.
    if (!ok && c->lastSocketError == 0)
        c->lastSocketError = static_cast<int>(error);
    // Needs a tag given to Send, so control frames cause no notification. It comes before the
    // release because the tag lives in the operation.
    if (ok && m_sendNotifications && op->hasTag)
        Dispatch(c, eSendBufferNotification, nullptr, static_cast<int>(bytes), op->tag, NoError, 0);
    // When the release returns 0 and no end is queued yet, this write has to close the connection
    // and give the reason.
    if (ReleaseOperation(op) == 0 && c->state != EConnState::EndQueued && c->state != EConnState::Ended) {
        MarkClosed(c);
        if (c->keepAlive == TcpKeepAlive::EState::TimedOut)
            SetEnd(c, eClosed, EndByWatchdog, c->lastSocketError,
                   "::WriteSignal - Closed by Watchdog, ( Last error:%d )", c->lastSocketError);
        else if (c->end.event == 0 || c->lastSocketError != 0)
            SetEnd(c, eClosed, ClosedByLocalOrRemoteParty, c->lastSocketError,
                   "::WriteSignal - Closed by local or remote party, ( Last error:%d )", c->lastSocketError);
    }
    MaybeEnd(c);
}

// Lets a connection change protocol while open, as after a proxy handshake.
bool CQuvAsyncSocket::SetFraming(THandle handle, int mode, int* result, int* value)
{
    if (!m_initialised)
        return Fail(result, value, NotInitialized, 0);
    if (m_stopping)
        return Fail(result, value, ShutdownInProgress, 0);
    if (!IsSendingMode(mode))
        return Fail(result, value, UnknownConnectionType, mode);
    if (handle == 0)
        return Fail(result, value, InvalidNullHandle, 0);
    std::scoped_lock lock(m_connectionLock);
    TConnection* c = Find(handle);
    if (!c)
        return Fail(result, value, InvalidHandle, 0);
    if (c->mode == mode)
        return Succeed(result, value);
    // Keep-alive belongs to the control mode, so its timer goes when the mode is left. The timer
    // lock is taken inside the table lock, the same order as in StartKeepAlive's callers.
    if (c->mode == TcpFraming::eModeControl) {
        std::scoped_lock timerLock(m_timerLock);
        m_timers.KillTimer(handle, kKeepAliveTimer, 0, 0);
    }
    c->mode = static_cast<TcpFraming::EMode>(mode);
    if (mode == TcpFraming::eModeControl) {
        // Sent while the table lock is still held, so the request goes ahead of any frame that a
        // later Send writes in the new mode.
        SendControlFrame(c, TcpFraming::eKeepAliveRequest);
        StartKeepAlive(c);
    }
    return Succeed(result, value);
}
