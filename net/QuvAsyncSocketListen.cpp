// Listening connections of the TCP engine: 15 AcceptEx slots per listener,
// refilled as they are used.
#include "net/QuvAsyncSocket.h"

#include "framework/ByteOrder.h"

#include "net/TcpEngineRecords.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>
#include <mutex>

using namespace TcpEngine;

namespace {

// AcceptEx keeps each address in at least 16 bytes more than its size.
constexpr DWORD kAcceptAddressSpace = 32;

void FormatDotted(const sockaddr_in& address, char* text, size_t size)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&address.sin_addr);
    std::snprintf(text, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

} // namespace

// Makes the socket without the lock, then registers the listener, binds it and posts its accepts
// under the lock. If it fails, *handle stays 0, the record is abandoned and the result alone
// reports the failure.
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
    // A listener may also be opened in eModeDetect, which Connect refuses unless IsSendingMode
    // allows it. Accepted connections start with the listener's mode.
    if (mode != TcpFraming::eModeDetect && !IsSendingMode(mode))
        return Fail(result, systemError, UnknownConnectionType, mode);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = HostToNet32(INADDR_ANY);
    // Port 0 lets the system choose; BindListener then reads the chosen port back.
    local.sin_port = HostToNet16(static_cast<uint16_t>(port));
    if (localAddress && *localAddress && inet_pton(AF_INET, localAddress, &local.sin_addr) != 1)
        return Fail(result, systemError, BindFailed, WSAEINVAL);

    int error = 0;
    SOCKET s = AllocSocket(error);
    if (s == INVALID_SOCKET)
        return Fail(result, systemError, OpenSocketFailed, error);
    const BOOL on = TRUE;
    const int zero = 0;
    // Accepted sockets take over these options from the listener, but only once TakeAccepted sets
    // SO_UPDATE_ACCEPT_CONTEXT.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&zero), sizeof zero);

    std::scoped_lock lock(m_connectionLock);
    TConnection* c = NewConnection(EKind::Listening, static_cast<TcpFraming::EMode>(mode), port, connectData,
                                   connectDataLength, callback, context);
    // The socket has no owner yet and must be released here, which also takes it out of the socket
    // table.
    if (!c) {
        bool closed = false;
        ReleaseSocket(s, closed);
        return Fail(result, systemError, OpenSocketFailed, WSAENOBUFS);
    }
    c->socket.value = s;
    if (!BindListener(c, local, result, systemError))
        return false;
    // A slot that fails is left empty and tried again by RefillAccepts, so one posted accept is
    // enough for the listener to stand.
    for (int i = 0; i < kAcceptSlots; ++i)
        PostAccept(c, i);
    if (c->acceptsPosted == 0) {
        const int lastError = WSAGetLastError();
        Abandon(c);
        return Fail(result, systemError, ListenFailed, lastError);
    }
    // Read from the record, not from the port argument, so a caller that passed 0 learns the real
    // port.
    if (boundPort)
        *boundPort = c->port;
    if (handle)
        *handle = c->handle;
    return Succeed(result, systemError);
}

// Port, bind, listen and the accept sockets; on failure the record is gone.
bool CQuvAsyncSocket::BindListener(TConnection* c, const sockaddr_in& local, int* result, int* systemError)
{
    const SOCKET s = c->socket.value;
    // Abandon also releases the accept sockets made so far, so a failure halfway through the loop
    // below needs no clean-up of its own.
    auto failed = [&](int code, int error) {
        Abandon(c);
        return Fail(result, systemError, code, error);
    };
    // Must come before the first AcceptEx, whose completions arrive through the listening socket's
    // port association.
    if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), m_port.Get(), c->handle, 0))
        return failed(CompletionPortFailed, static_cast<int>(GetLastError()));
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return failed(BindFailed, WSAGetLastError());
    // For a requested port of 0, a socket that the system bound to 50123 gives c->port = 50123
    // after the change of byte order. Accepted connections are given this port too.
    if (c->port == 0) {
        sockaddr_in bound{};
        int size = sizeof bound;
        if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
            return failed(BindFailed, WSAGetLastError());
        c->port = NetToHost16(bound.sin_port);
    }
    if (listen(s, SOMAXCONN) != 0)
        return failed(ListenFailed, WSAGetLastError());
    // One socket for each accept slot is made in advance; PostAccept makes a new one only for a
    // slot that has been used or has failed.
    for (TEngineSocket& slot : c->acceptSockets) {
        int error = 0;
        slot.value = AllocSocket(error);
        if (slot.value == INVALID_SOCKET)
            return failed(OpenSocketFailed, error);
    }
    return true;
}

// Accepted within the call or not, the completion comes through the port.
bool CQuvAsyncSocket::PostAccept(TConnection* listener, int slot)
{
    TEngineSocket& accept = listener->acceptSockets[slot];
    // The test is on the value and not on the closed flag: a closed socket keeps its value until
    // ReleaseSocket, and its slot is not reused before then.
    if (accept.value == INVALID_SOCKET) {
        int error = 0;
        accept.value = AllocSocket(error);
        accept.closed = false;
        if (accept.value == INVALID_SOCKET)
            return false;
    }
    ERefusal refusal = ERefusal::None;
    TOverLappedData* op = AllocOperation(listener, eOpAccept, 0, slot, refusal);
    if (!op) {
        // Releasing the socket sets its value back to INVALID_SOCKET, which is how RefillAccepts
        // recognises an empty slot.
        ReleaseSocket(accept.value, accept.closed);
        return false;
    }
    DWORD received = 0;
    // ERROR_IO_PENDING is the normal outcome. With a receive length of 0 the accept completes on
    // the connection alone and does not wait for the peer's first data.
    if (!AcceptEx(listener->socket.value, accept.value, listener->acceptAddresses[slot], 0,
                  kAcceptAddressSpace, kAcceptAddressSpace, &received, &op->overlapped) &&
        WSAGetLastError() != ERROR_IO_PENDING) {
        ReleaseSocket(accept.value, accept.closed);
        ReleaseOperation(op);
        return false;
    }
    // Counted only for an accept that is really out. The same accept also counts in outstanding,
    // through AllocOperation.
    ++listener->acceptsPosted;
    return true;
}

// The slot's socket as a new accepted connection, or null when the slot's
// socket was closed meanwhile or no record could be had.
CQuvAsyncSocket::TConnection* CQuvAsyncSocket::TakeAccepted(TConnection* listener, int slot)
{
    // The socket is moved out and the slot emptied first, so the slot can be refilled whether or
    // not a connection comes of it.
    TEngineSocket taken = listener->acceptSockets[slot];
    listener->acceptSockets[slot] = TEngineSocket{};
    --listener->acceptsPosted;
    // The new record inherits the listener's mode, port, callback and context. Connect data with a
    // length is copied again, so it does not depend on the listener's lifetime.
    TConnection* c =
        taken.closed ? nullptr
                     : NewConnection(EKind::Accepted, listener->mode, listener->port, listener->connectData,
                                     listener->connectDataLength, listener->callback, listener->context);
    if (!c) {
        ReleaseSocket(taken.value, taken.closed);
        return nullptr;
    }
    c->socket = taken;
    // Until this is set, the accepted socket does not have the listener's properties, and calls
    // such as getpeername and shutdown fail on it.
    setsockopt(taken.value, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT,
               reinterpret_cast<const char*>(&listener->socket.value), sizeof listener->socket.value);
    sockaddr* localAddress = nullptr;
    sockaddr* remoteAddress = nullptr;
    int localSize = 0;
    int remoteSize = 0;
    // The three sizes must equal those given to AcceptEx, as they tell where in the buffer each
    // address lies.
    GetAcceptExSockaddrs(listener->acceptAddresses[slot], 0, kAcceptAddressSpace, kAcceptAddressSpace,
                         &localAddress, &localSize, &remoteAddress, &remoteSize);
    if (remoteAddress && remoteSize >= static_cast<int>(sizeof(sockaddr_in)))
        std::memcpy(&c->peer, remoteAddress, sizeof c->peer);
    FormatDotted(c->peer, c->peerText, sizeof c->peerText);
    return c;
}

// Fills the empty slots in one go once the number of posted accepts has dropped below
// kRefillBelow. The socket test matters after StopListen, which closes the sockets but can leave
// the state at Listening while accepts are still out.
void CQuvAsyncSocket::RefillAccepts(TConnection* listener)
{
    if (listener->acceptsPosted >= kRefillBelow || listener->state != EConnState::Listening ||
        !listener->socket.IsOpen())
        return;
    for (int i = 0; i < kAcceptSlots; ++i)
        if (listener->acceptSockets[i].value == INVALID_SOCKET)
            PostAccept(listener, i);
}

// Brings an accepted connection into service: port first, then eConnected, then the first read, so
// that the owner knows the connection before any of its data arrives.
void CQuvAsyncSocket::StartAccepted(TConnection* c)
{
    if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(c->socket.value), m_port.Get(), c->handle, 0)) {
        // The owner has not heard of this connection yet, so it goes without an event.
        Abandon(c);
        return;
    }
    DispatchText(c, eConnected, "", NoError, 0);
    // The owner may have closed it during eConnected; a read must then not be posted.
    if (c->state != EConnState::Open) {
        SetEnd(c, eClosed, ClosedByLocalParty, 0, "Closed by User application while handlig eConnected");
    } else {
        int error = 0;
        if (!PostFirstRead(c, error))
            SetEnd(c, eClosed, WSARecvFailed, error,
                   "::Accept - ********** WSARecv failed with error : %d, buf length = %d", error, kReadSize);
        else if (c->mode == TcpFraming::eModeControl)
            StartKeepAlive(c);
    }
    MaybeEnd(c);
}

// Takes over the accepted socket, refills the slots, then starts the connection. TakeAccepted must
// run first: it reads the peer address from the slot's buffer, which RefillAccepts may hand to a
// new AcceptEx.
void CQuvAsyncSocket::AcceptSignal(TOverLappedData* op)
{
    TConnection* listener = op->connection;
    TConnection* c = TakeAccepted(listener, op->acceptSlot);
    RefillAccepts(listener);
    if (c)
        StartAccepted(c);
    // The accept operation is held until after the owner's callback, so the listener cannot be
    // freed beneath it. If the owner calls StopListen there while this is the last operation,
    // StopListen finds outstanding at 1 and queues nothing; the count reaches 0 here and the
    // listener ends.
    if (ReleaseOperation(op) == 0 && listener->acceptsPosted == 0) {
        MarkClosed(listener);
        listener->socket.Close();
        SetEnd(listener, eListenStopped, NoMoreAcceptsPosted, 0, "AcceptSignal - [%d,%d,%d,%d,%d,%d]",
               listener->acceptsPosted, 1, listener->perKind[eOpDisconnect] > 0, listener->mode,
               TcpKeepAlive::StateNumber(listener->keepAlive),
               TcpKeepAlive::WatchdogFlag(listener->keepAlive));
        MaybeEnd(listener);
    }
}
