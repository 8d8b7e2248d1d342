// Outgoing connections of the TCP engine: ConnectEx through the completion
// port, or a connect thread waiting on 20 slots where ConnectEx is missing.
#include "net/QuvAsyncSocket.h"

#include "framework/ByteOrder.h"

#include "net/AsyncUdp.h"
#include "net/TcpEngineRecords.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <mutex>

using namespace TcpEngine;

namespace {

void FormatDotted(const sockaddr_in& address, char* text, size_t size)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&address.sin_addr);
    std::snprintf(text, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

void SetOptions(SOCKET s)
{
    const BOOL on = TRUE;
    const int zero = 0; // the system sends from the operation record itself
    // Without this the system may hold back a small frame until earlier data is acknowledged.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // Takes effect only if set before the bind in StartConnectEx or StartConnectSlot. A failing
    // option does not stop the connect, as the results are not looked at.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&zero), sizeof zero);
}

} // namespace

// Checks the arguments and makes the socket without the connection lock, then registers a record
// and starts the connect under it. True means only that the connect is under way; how it went is
// reported later as an event. A false return leaves *handle at 0 and no event follows.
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
    if (!IsSendingMode(mode))
        return Fail(result, systemError, UnknownConnectionType, mode);

    sockaddr_in peer{};
    int error = 0;
    if (!MakeSockAddr(host, port, peer, nullptr, &error))
        return Fail(result, systemError, GetHostNameFailed, error);
    // The local port stays 0, so the bind lets the system choose one. A null or empty localAddress
    // keeps INADDR_ANY.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = HostToNet32(INADDR_ANY);
    if (localAddress && *localAddress && inet_pton(AF_INET, localAddress, &local.sin_addr) != 1)
        return Fail(result, systemError, BindFailed, WSAEINVAL);

    SOCKET s = AllocSocket(error);
    if (s == INVALID_SOCKET)
        return Fail(result, systemError, OpenSocketFailed, error);
    SetOptions(s);

    std::scoped_lock lock(m_connectionLock);
    TConnection* c = NewConnection(EKind::Outgoing, static_cast<TcpFraming::EMode>(mode), port, connectData,
                                   connectDataLength, callback, context);
    // No record owns the socket yet, so it is released here. Once c->socket holds it, failures go
    // through Abandon, which releases it with the record.
    if (!c) {
        bool closed = false;
        ReleaseSocket(s, closed);
        return Fail(result, systemError, OpenSocketFailed, WSAENOBUFS);
    }
    c->socket.value = s;
    c->peer = peer;
    FormatDotted(peer, c->peerText, sizeof c->peerText);
    const bool started = m_connectThreadMode ? StartConnectSlot(c, local, result, systemError)
                                             : StartConnectEx(c, local, result, systemError);
    // The failed start has already abandoned c, so it must not be touched any more.
    if (!started)
        return false;
    // Stored while the lock is held: OnConnectEvent needs the same lock, so on the connect
    // thread's path the caller's handle is set before eConnected can be raised.
    if (handle)
        *handle = c->handle;
    return Succeed(result, systemError);
}

// Done within the call or not, the completion comes through the port.
bool CQuvAsyncSocket::StartConnectEx(TConnection* c, const sockaddr_in& local, int* result, int* systemError)
{
    const SOCKET s = c->socket.value;
    // Abandon comes before Fail, and c may be deleted by it, so each use of this must be the last
    // thing done with c.
    auto failed = [&](int code, int error) {
        Abandon(c);
        return Fail(result, systemError, code, error);
    };
    // The completion key is the handle, not the record's address. The association must stand
    // before ConnectEx, or its completion would not reach the port.
    if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), m_port.Get(), c->handle, 0))
        return failed(CompletionPortFailed, static_cast<int>(GetLastError()));
    // ConnectEx works only on a socket that is already bound.
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return failed(BindFailed, WSAGetLastError());
    ERefusal refusal = ERefusal::None;
    TOverLappedData* op = AllocOperation(c, eOpConnect, 0, -1, refusal);
    if (!op)
        return failed(SocketFailedShutdown, 0);
    if (!m_connectEx(s, reinterpret_cast<const sockaddr*>(&c->peer), sizeof c->peer, nullptr, 0, nullptr,
                     &op->overlapped)) {
        const int error = WSAGetLastError();
        if (error != WSA_IO_PENDING) {
            // The operation goes first: FreeConnection, called by Abandon, does nothing while
            // outstanding is above 0, and the record would stay behind.
            ReleaseOperation(op);
            return failed(ConnextExFailed, error);
        }
    }
    return true;
}

// Done within the call or not, FD_CONNECT reports it on the slot's event.
bool CQuvAsyncSocket::StartConnectSlot(TConnection* c, const sockaddr_in& local, int* result,
                                       int* systemError)
{
    const SOCKET s = c->socket.value;
    auto failed = [&](int code, int error) {
        Abandon(c);
        return Fail(result, systemError, code, error);
    };
    int slot = -1;
    // Takes the lowest free slot, 0 meaning free: with slots 0 and 1 in use and 2 free, the loop
    // ends with slot at 2. If none is free, slot stays -1.
    for (int i = 0; i < kConnectSlots && slot < 0; ++i)
        if (m_connectSlots[i] == 0)
            slot = i;
    if (slot < 0)
        return failed(MaxOpenConnectsReached, kConnectSlots);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return failed(BindFailed, WSAGetLastError());
    // Clears a signal left by the slot's previous user, which would otherwise wake the connect
    // thread for this attempt too early.
    WSAResetEvent(m_connectWaits[slot]);
    // This also makes the socket non-blocking, which is why WSAConnect normally returns with
    // WSAEWOULDBLOCK below.
    if (WSAEventSelect(s, m_connectWaits[slot], FD_CONNECT) != 0)
        return failed(EventSelectError, WSAGetLastError());
    // The link is kept on both sides: the slot leads OnConnectEvent to the connection, and
    // connectSlot lets FreeConnection clear the slot if the attempt is given up. Both are set
    // before WSAConnect, so a failure there frees the slot through Abandon.
    c->connectSlot = slot;
    m_connectSlots[slot] = c->handle;
    if (WSAConnect(s, reinterpret_cast<const sockaddr*>(&c->peer), sizeof c->peer, nullptr, nullptr, nullptr,
                   nullptr) != 0) {
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            WSAEventSelect(s, m_connectWaits[slot], 0);
            return failed(WSAConnectError, error);
        }
    }
    return true;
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
            WSAWaitForMultipleEvents(kConnectSlots, m_connectWaits, FALSE, WSA_INFINITE, TRUE);
        // The flag may have been cleared during the wait, so it is read again before a slot is
        // served.
        if (!m_connectThreadRunning)
            break;
        // With 20 slots and WSA_WAIT_EVENT_0 being 0, results 0 to 19 name a slot. Anything
        // higher, such as WSA_WAIT_IO_COMPLETION (192) from the alertable wait or a failed wait,
        // is no slot and must not be used as an index.
        if (waited >= WSA_WAIT_EVENT_0 + kConnectSlots)
            continue;
        OnConnectEvent(static_cast<int>(waited - WSA_WAIT_EVENT_0));
    }
}

// Serves one signalled slot. Each way out must leave the event reset, or the loop would wake for
// it again at once; WSAEnumNetworkEvents does that itself when it succeeds.
void CQuvAsyncSocket::OnConnectEvent(int slot)
{
    std::scoped_lock lock(m_connectionLock);
    TConnection* c = Find(m_connectSlots[slot]);
    // Find returns null for a free slot's 0 as well as for a connection that is gone.
    if (!c) {
        WSAResetEvent(m_connectWaits[slot]);
        m_connectSlots[slot] = 0;
        return;
    }
    WSANETWORKEVENTS events{};
    if (!c->socket.IsOpen() || WSAEnumNetworkEvents(c->socket.value, m_connectWaits[slot], &events) != 0) {
        WSAResetEvent(m_connectWaits[slot]);
        return; // a closed attempt ends through Close's queued event
    }
    if (!(events.lNetworkEvents & FD_CONNECT))
        return;
    // The slot is free for another connect from here on. With connectSlot at -1, FreeConnection
    // leaves the slot alone when this connection ends.
    m_connectSlots[slot] = 0;
    c->connectSlot = -1;
    const int error = events.iErrorCode[FD_CONNECT_BIT];
    // Ends the event selection, so that later activity on the socket no longer signals an event
    // that may by then serve another connect.
    WSAEventSelect(c->socket.value, m_connectWaits[slot], 0);
    if (error != 0) {
        MarkClosed(c);
        SetEnd(c, eConnectError, ConnextExFailed, error,
               "::classConnectThread - WSAConnect failed with error : %d", error);
        MaybeEnd(c);
        return;
    }
    // On this path the socket joins the port only now, since the connect did not go through it. It
    // must happen before ConnectCompleted posts the first read.
    if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(c->socket.value), m_port.Get(), c->handle, 0)) {
        const int portError = static_cast<int>(GetLastError());
        SetEnd(c, eConnectError, ConnextExFailed, portError,
               "::StartConnection - CreateIoCompletionPort failed with error : %d on Socket %d", portError,
               static_cast<int>(c->socket.value));
        c->socket.Close();
        MarkClosed(c);
        MaybeEnd(c);
        return;
    }
    ConnectCompleted(c, nullptr);
}

// Both ways of connecting meet here; op is null when the connect thread calls, as that path has no
// operation record. The owner hears eConnected before the first read is posted, so no data can be
// reported ahead of it.
void CQuvAsyncSocket::ConnectCompleted(TConnection* c, TOverLappedData* op)
{
    // After ConnectEx the socket lacks its full connected state until this is set; calls such as
    // shutdown and getpeername depend on it.
    if (c->socket.IsOpen())
        setsockopt(c->socket.value, SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0);
    if (c->state != EConnState::Connecting) {
        // Closed while the connect was under way: it never stood.
        if (op)
            ReleaseOperation(op);
        SetEnd(c, eConnectError, ConnextExFailed, WSAECONNABORTED,
               "::StartConnection - ConnectEx failed with error : %d", WSAECONNABORTED);
        MaybeEnd(c);
        return;
    }
    SetState(c, EConnState::Open);
    // Sent before the owner is told, so it goes ahead of anything the owner writes from its
    // eConnected callback.
    if (c->mode == TcpFraming::eModeControl)
        SendControlFrame(c, TcpFraming::eKeepAliveRequest);
    DispatchText(c, eConnected, "", NoError, 0);
    // The owner may have closed the connection from inside the callback, so the state is read
    // again before a read is posted.
    if (c->state != EConnState::Open) {
        SetEnd(c, eClosed, ClosedByLocalParty, 0, "Closed by User application while handlig eConnected");
    } else {
        int error = 0;
        if (!PostFirstRead(c, error))
            SetEnd(c, eClosed, ClosedByLocalParty, error,
                   "Closed by User application while handlig eConnected");
        else if (c->mode == TcpFraming::eModeControl)
            StartKeepAlive(c);
    }
    // The connect operation is kept until here, so a Close from the callback sees outstanding
    // above 0 and leaves the ending to this method. With only the connect and the first read out,
    // the count falls from 2 to 1 and no end is set; at 0 with no end recorded, one is set here.
    if (op && ReleaseOperation(op) == 0 && c->end.event == 0)
        SetEnd(c, eClosed, ClosedByLocalParty, 0, "Immediate close after connect");
    MaybeEnd(c);
}
