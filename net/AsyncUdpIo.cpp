// The UDP engine's operation records and its threads: the completion
// workers of the asynchronous mode and the receive threads of the synchronous.
#include "net/AsyncUdp.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// A re-post refused for an ICMP report of an earlier send is tried again.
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

// --- operations ---------------------------------------------------------------------

CAsyncUdp::TOverLappedData* CAsyncUdp::TakeOperation(EOperation kind, SOCKET socket, int port, int length)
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
        std::scoped_lock lock(m_opLock);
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
    op->wsaBuf.len = static_cast<ULONG>(kind == eOpReceive ? kAsyncBuffer : length);
    op->fromLength = sizeof op->from;
    return op;
}

void CAsyncUdp::ReleaseOperation(TOverLappedData* op)
{
    delete[] op->heap;
    op->heap = nullptr;
    std::scoped_lock lock(m_opLock);
    --m_outstanding;
    if (m_freeOps.size() < kFreeListMax)
        m_freeOps.push_back(op);
    else
        m_opPool.Free(op);
    if (m_stopping && m_outstanding == 0)
        m_drained.SetEvent();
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
        const BOOL ok = GetQueuedCompletionStatus(m_port.Get(), &bytes, &key, &overlapped, INFINITE);
        if (overlapped == nullptr) {
            // Only Shutdown posts a completion without an operation; a port
            // that has gone away ends the worker too.
            if (ok ? m_stopping.load() : GetLastError() != WAIT_TIMEOUT)
                return;
            continue;
        }
        auto* op = reinterpret_cast<TOverLappedData*>(overlapped);
        if (op->kind != eOpReceive)
            ReleaseOperation(op);
        else if (ok)
            ReadSignal(op, bytes);
        else
            OnReceiveFailed(op);
    }
}

// A receive that failed: posted again after the errors that say nothing about
// this socket, else the end of the posted receive, reported once.
void CAsyncUdp::OnReceiveFailed(TOverLappedData* op)
{
    DWORD transferred = 0;
    DWORD flags = 0;
    int error = static_cast<int>(GetLastError());
    if (!WSAGetOverlappedResult(op->socket, &op->overlapped, &transferred, FALSE, &flags)) {
        const int wsaError = WSAGetLastError();
        if (wsaError != 0)
            error = wsaError;
    }
    if (IsIgnoredReceiveError(error) || IsIgnoredReceiveError(static_cast<int>(GetLastError()))) {
        int postError = 0;
        if (m_stopping || !PostReceive(op, postError))
            ReleaseOperation(op);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Socket Closed(End Of Post) with error %d", error);
    OnError(op->socket, op->port, text);
    ReleaseOperation(op);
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
    char text[96];
    std::snprintf(text, sizeof text, "Socket Closed(ReadSignal) with error %d [addr=%s]", error,
                  inet_ntoa(op->from.sin_addr));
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
    const HANDLE events[2] = {record->readable.Get(), record->wake.Get()};
    for (;;) {
        // Once closed the handle may already name another socket: not read again.
        if (m_stopping || record->closed)
            return;
        sockaddr_in from{};
        int fromLength = sizeof from;
        const int n = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (m_stopping || record->closed)
            return; // Shutdown or CloseSocket owns the record now
        if (n > 0) {
            OnData(s, port, from, buffer, n);
            continue;
        }
        if (n == 0)
            continue; // a datagram of no bytes: nothing to deliver
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            // asleep until a datagram comes or the socket is closed; the
            // failed receive has armed the event again
            WaitForMultipleObjects(2, events, FALSE, INFINITE);
            WSAResetEvent(events[0]);
            continue;
        }
        // Oversized datagrams are dropped; ICMP reports of earlier sends say
        // nothing about this socket.
        if (error == WSAEMSGSIZE || error == WSAECONNRESET || error == WSAENETRESET)
            continue;
        // Anything else, a socket closed beneath us included, ends reception
        // (a socket that is gone would fail again at once, for ever).
        break;
    }
    {
        std::scoped_lock lock(m_socketLock);
        if (m_stopping || record->closed)
            return;
        record->ended = true; // the record waits in the table for CloseSocket or Shutdown
    }
    OnError(s, -1, "");
}
