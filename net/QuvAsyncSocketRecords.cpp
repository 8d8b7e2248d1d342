// The TCP engine's records: connections, the sockets it holds, and the
// operation records with their write pacing.
#include "net/QuvAsyncSocket.h"

#include "net/TcpEngineRecords.h"

#include <cstring>
#include <mutex>
#include <new>

using namespace TcpEngine;

// Handle 0 is never looked up. The pointer is good only as long as the caller keeps the connection
// from being freed, so callers here look it up under the connection lock and use it there.
CQuvAsyncSocket::TConnection* CQuvAsyncSocket::Find(THandle handle)
{
    TConnection* c = nullptr;
    if (handle == 0 || !m_connections.Lookup(HandleKey(handle), c))
        return nullptr;
    return c;
}

// Makes a record and enters it in the handle table, without a socket; the caller sets that.
// Returns null, with nothing left behind, if memory or the table entry cannot be had.
CQuvAsyncSocket::TConnection* CQuvAsyncSocket::NewConnection(EKind kind, TcpFraming::EMode mode, int port,
                                                             const void* connectData, int connectDataLength,
                                                             TEventCallbackEx callback, void* context)
{
    auto* c = new (std::nothrow) TConnection;
    if (!c)
        return nullptr;
    c->kind = kind;
    // An accepted connection is already established and starts Open; an outgoing one stays
    // Connecting until ConnectCompleted.
    c->state = kind == EKind::Listening  ? EConnState::Listening
               : kind == EKind::Accepted ? EConnState::Open
                                         : EConnState::Connecting;
    c->mode = mode;
    c->port = port;
    c->callback = callback;
    c->context = context;
    // Without a positive length the pointer is kept as given and its target must outlive the
    // connection. With a length, say 12, those 12 bytes are copied and connectData points to the
    // copy.
    c->connectData = connectData;
    if (connectDataLength > 0 && connectData) {
        c->connectCopy.reset(new (std::nothrow) uint8_t[connectDataLength]);
        if (!c->connectCopy) {
            delete c;
            return nullptr;
        }
        std::memcpy(c->connectCopy.get(), connectData, connectDataLength);
        c->connectData = c->connectCopy.get();
        c->connectDataLength = connectDataLength;
    }
    // Counted up before use, so a counter at 0 gives 1 as the first handle.
    c->handle = ++m_nextHandle;
    if (!m_connections.Insert(HandleKey(c->handle), c)) {
        delete c;
        return nullptr;
    }
    return c;
}

// Does nothing while operations or accepts are out, since their completions still refer to the
// record. Callers must not use c afterwards, because it may be deleted.
void CQuvAsyncSocket::FreeConnection(TConnection* c)
{
    if (c->outstanding > 0 || c->acceptsPosted > 0)
        return;
    m_connections.Remove(HandleKey(c->handle));
    // The slot is cleared only if it still holds this handle, so that another connection's attempt
    // is not dropped.
    if (c->connectSlot >= 0 && m_connectSlots[c->connectSlot] == c->handle)
        m_connectSlots[c->connectSlot] = 0;
    ReleaseSocket(c->socket.value, c->socket.closed);
    for (TEngineSocket& s : c->acceptSockets)
        ReleaseSocket(s.value, s.closed);
    delete c;
    CheckDrained();
}

// A connection whose operation failed before the owner ever heard of it: the
// caller reports the failure through its result, not an event.
void CQuvAsyncSocket::Abandon(TConnection* c)
{
    c->socket.Close();
    // From here AllocOperation refuses new operations, even if FreeConnection has to leave the
    // record for now.
    SetState(c, EConnState::Ended);
    FreeConnection(c);
}

SOCKET CQuvAsyncSocket::AllocSocket(int& error)
{
    // A handle value still in the table belongs to a socket that is closed but
    // not yet released: using it again could act on the wrong connection. The
    // sockets kept aside meanwhile close when this returns.
    constexpr int kMaxAside = 10;
    CUniqueSocket aside[kMaxAside];
    int kept = 0;
    std::scoped_lock lock(m_socketLock);
    for (;;) {
        // Each round asks the system for a socket. A value not yet in the table is entered and
        // returned. One that is already there is held open in aside, so the next round must get a
        // different value; after ten such values the call gives up with WSAEMFILE.
        CUniqueSocket s(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED));
        if (!s) {
            error = WSAGetLastError();
            return INVALID_SOCKET;
        }
        char unused = 0;
        if (!m_sockets.Lookup(SocketKey(s.Get()), unused)) {
            if (!m_sockets.Insert(SocketKey(s.Get()), 0)) {
                error = WSAENOBUFS;
                return INVALID_SOCKET;
            }
            return s.Release();
        }
        aside[kept++] = std::move(s);
        if (kept == kMaxAside) {
            error = WSAEMFILE;
            return INVALID_SOCKET;
        }
    }
}

// Closes the sockets but leaves their values in place and in the table until ReleaseSocket, so
// AllocSocket will not hand out the same values meanwhile.
void CQuvAsyncSocket::CloseSockets(TConnection* c)
{
    c->socket.Close();
    for (TEngineSocket& s : c->acceptSockets)
        s.Close();
}

// Closes the socket if that has not been done, then removes its value from the table and resets
// both variables. A second call is harmless, as it finds INVALID_SOCKET. Between the close and the
// removal AllocSocket still sees the value as taken.
void CQuvAsyncSocket::ReleaseSocket(SOCKET& s, bool& closed)
{
    if (s == INVALID_SOCKET)
        return;
    if (!closed)
        closesocket(s);
    {
        std::scoped_lock lock(m_socketLock);
        m_sockets.Remove(SocketKey(s));
    }
    s = INVALID_SOCKET;
    closed = false;
}

bool CQuvAsyncSocket::IsConnected(TConnection* c)
{
    if (!c->socket.IsOpen())
        return false;
    // The system gives the seconds since the connect, or all bits set for a socket that is not
    // connected. A connect just made gives 0, which counts as connected.
    DWORD seconds = kNotConnected;
    int size = sizeof seconds;
    if (getsockopt(c->socket.value, SOL_SOCKET, SO_CONNECT_TIME, reinterpret_cast<char*>(&seconds), &size) ==
        0)
        return seconds != kNotConnected;
    // A stack without the option: what the engine saw.
    return c->state == EConnState::Open || c->state == EConnState::Closing;
}

// --- operations ------------------------------------------------------------------

CQuvAsyncSocket::TOverLappedData* CQuvAsyncSocket::TakeRecord()
{
    // The free list and the pool share this lock. What comes back is raw memory in both cases,
    // since ReleaseOperation has run the destructor before listing a record; NewRecord builds it
    // anew.
    std::scoped_lock lock(m_freeLock);
    if (m_freeList.empty())
        return static_cast<TOverLappedData*>(m_pool.Alloc());
    TOverLappedData* op = m_freeList.back();
    m_freeList.pop_back();
    return op;
}

CQuvAsyncSocket::TOverLappedData* CQuvAsyncSocket::AllocOperation(TConnection* c, EOperation kind,
                                                                  uint32_t size, int slot, ERefusal& refusal)
{
    refusal = ERefusal::None;
    // The check that keeps new operations off an ending connection, so its outstanding count can
    // run down to 0.
    if (c->state != EConnState::Connecting && c->state != EConnState::Listening &&
        c->state != EConnState::Open) {
        refusal = ERefusal::Closed;
        return nullptr;
    }
    const uint32_t now = Now();
    if (kind == eOpWrite) {
        refusal = AdmitWrite(c, now);
        if (refusal != ERefusal::None)
            return nullptr;
    }
    TOverLappedData* op = NewRecord(c, kind, size, slot);
    if (!op) {
        refusal = ERefusal::Memory;
        return nullptr;
    }
    // Counted only once the record exists, so a refusal leaves the counts as they were. From here
    // the caller must see that ReleaseOperation is called exactly once.
    ++c->outstanding;
    ++c->perKind[kind];
    if (kind == eOpWrite) {
        // Writes are chained in order of issue, the oldest at the head. After writes A and B,
        // writesHead is A, writesTail is B, A's nextWrite is B and B's prevWrite is A.
        op->issueTick = now;
        ++c->pacing.outstanding;
        op->prevWrite = c->writesTail;
        (c->writesTail ? c->writesTail->nextWrite : c->writesHead) = op;
        c->writesTail = op;
    }
    return op;
}

// The write limits: pacing judged by the oldest write still out, then the
// engine's limit of writes out per connection.
CQuvAsyncSocket::ERefusal CQuvAsyncSocket::AdmitWrite(TConnection* c, uint32_t now)
{
    // The head of the chain is the oldest write, so its age is the longest wait: issued at tick
    // 1000 and now at 4500, it is 3500 ticks old. The pacing state is brought up to date first,
    // because Admit judges by it.
    if (c->writesHead) {
        const TcpPacing::TSnapshot s{c->pacing.state, c->pacing.slowSince, now,
                                     now - c->writesHead->issueTick, c->pacing.outstanding};
        TcpPacing::Apply(c->pacing, TcpPacing::BeforeWrite(s), now);
    }
    switch (TcpPacing::Admit(c->pacing, m_maxWrites)) {
    case TcpPacing::EAdmission::RefuseOverrun:
        return ERefusal::Overrun;
    case TcpPacing::EAdmission::RefuseLimit:
        return ERefusal::Limit;
    case TcpPacing::EAdmission::Accept:
        break;
    }
    return ERefusal::None;
}

// A cleared record with its buffer: the inline one, or one of its own for
// more than an inline buffer holds.
CQuvAsyncSocket::TOverLappedData* CQuvAsyncSocket::NewRecord(TConnection* c, EOperation kind, uint32_t size,
                                                             int slot)
{
    void* memory = TakeRecord();
    if (!memory)
        return nullptr;
    auto* op = new (memory) TOverLappedData;
    // The system requires the unused fields of an OVERLAPPED to be 0, and a reused record still
    // carries old contents.
    std::memset(&op->overlapped, 0, sizeof op->overlapped);
    op->kind = kind;
    op->acceptSlot = slot;
    op->socket = c->socket.value;
    op->connection = c;
    op->tag = 0;
    op->hasTag = false;
    op->issueTick = 0;
    op->heap = nullptr;
    op->prevWrite = op->nextWrite = nullptr;
    op->buffer.buf = reinterpret_cast<char*>(op->inlineBuffer);
    op->buffer.len = size;
    // A size of exactly kReadSize still fits the inline buffer; one byte more takes a heap buffer,
    // which ReleaseOperation frees.
    if (size > kReadSize) {
        op->heap = new (std::nothrow) uint8_t[size];
        if (!op->heap) {
            // The record is not counted or chained yet, so it goes straight back to the pool and
            // not through ReleaseOperation.
            op->~TOverLappedData();
            std::scoped_lock lock(m_freeLock);
            m_pool.Free(op);
            return nullptr;
        }
        op->buffer.buf = reinterpret_cast<char*>(op->heap);
    }
    return op;
}

// Takes a write out of the chain wherever it stands, since writes need not finish in order. A
// missing neighbour means the connection's head or tail moves instead.
void CQuvAsyncSocket::UnlinkWrite(TConnection* c, TOverLappedData* op)
{
    (op->prevWrite ? op->prevWrite->nextWrite : c->writesHead) = op->nextWrite;
    (op->nextWrite ? op->nextWrite->prevWrite : c->writesTail) = op->prevWrite;
    // Lowered before the snapshot, so pacing sees only the writes still out. The age passed on is
    // that of the write just finished, not of the oldest one.
    --c->pacing.outstanding;
    const uint32_t now = Now();
    const TcpPacing::TSnapshot s{c->pacing.state, c->pacing.slowSince, now, now - op->issueTick,
                                 c->pacing.outstanding};
    TcpPacing::Apply(c->pacing, TcpPacing::AfterWrite(s), now);
}

// Undoes AllocOperation and returns how many operations the connection still has out; at 0 the
// caller must see to its end, as nothing here does. The record is invalid afterwards, but the
// connection is not freed.
int CQuvAsyncSocket::ReleaseOperation(TOverLappedData* op)
{
    TConnection* c = op->connection;
    --c->outstanding;
    --c->perKind[op->kind];
    // Done while the record still stands, because unlinking reads its neighbours and its issue
    // tick.
    if (op->kind == eOpWrite)
        UnlinkWrite(c, op);
    delete[] op->heap;
    op->~TOverLappedData();
    {
        std::scoped_lock lock(m_freeLock);
        // Up to kFreeListMax records are kept for reuse; any beyond that go back to the pool.
        if (m_freeList.size() < kFreeListMax)
            m_freeList.push_back(op);
        else
            m_pool.Free(op);
    }
    return c->outstanding;
}
