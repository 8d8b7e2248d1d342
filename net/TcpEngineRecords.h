#pragma once
// The TCP engine's own records, shared by its source files only: a
// connection, an operation, and the helpers every part of the engine uses.
// Windows only.
#include "net/QuvAsyncSocket.h"
#include "net/TcpFraming.h"
#include "net/TcpKeepAlive.h"
#include "net/TcpPacing.h"

#include <cstdint>
#include <memory>

namespace TcpEngine {

inline constexpr uint32_t kReadSize = 4096;
// Released operation records kept for reuse beyond the pool.
inline constexpr size_t kFreeListMax = 256;
// A listener refills its accept slots once fewer accepts than this are posted.
inline constexpr int kRefillBelow = 10;
// SO_CONNECT_TIME of a socket that never connected.
inline constexpr DWORD kNotConnected = 0xFFFFFFFF;
// Timers of a connection are keyed (handle, kind, 0, 0); kind 0 is the keep-alive.
inline constexpr uintptr_t kKeepAliveTimer = 0;
inline constexpr uintptr_t kTimerKinds = 4;

// A socket the engine made. Once closed its value is still a key of the
// engine's socket table until the record that holds it is released, so a new
// socket that the system gives the same value is never taken for it.
struct TEngineSocket
{
    SOCKET value = INVALID_SOCKET;
    bool closed = false;

    bool IsOpen() const { return value != INVALID_SOCKET && !closed; }
    void Close()
    {
        if (IsOpen()) {
            closesocket(value);
            closed = true;
        }
    }
};

// The end a connection reports with its last event; event 0 while none is set.
struct TEnd
{
    int event = 0;
    int result = 0;
    int error = 0;
    char text[152] = {};
};

// Gives up a lock that the caller's scope holds while the owner is called
// back, and takes it again: the call-back may call the engine.
class CLockReleased
{
public:
    explicit CLockReleased(CCriticalSection& lock) : m_lock(lock) { m_lock.unlock(); }
    ~CLockReleased() { m_lock.lock(); }
    CLockReleased(const CLockReleased&) = delete;
    CLockReleased& operator=(const CLockReleased&) = delete;

private:
    CCriticalSection& m_lock;
};

inline bool Fail(int* result, int* systemError, int code, int error)
{
    if (result)
        *result = code;
    if (systemError)
        *systemError = error;
    return false;
}

inline bool Succeed(int* result, int* systemError)
{
    if (result)
        *result = CQuvAsyncSocket::NoError;
    if (systemError)
        *systemError = 0;
    return true;
}

inline void* HandleKey(CQuvAsyncSocket::THandle handle)
{
    return reinterpret_cast<void*>(handle);
}

inline void* SocketKey(SOCKET s)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(s));
}

inline bool IsSendingMode(int mode)
{
    return mode >= TcpFraming::eModeControl && mode <= TcpFraming::eModeLengthInclusive;
}

} // namespace TcpEngine

struct CQuvAsyncSocket::TOverLappedData
{
    OVERLAPPED overlapped;
    EOperation kind;
    int acceptSlot;
    SOCKET socket;
    TConnection* connection;
    WSABUF buffer;
    uint8_t inlineBuffer[TcpEngine::kReadSize];
    CTcpFrameParser parser;
    int tag;
    bool hasTag;
    uint32_t issueTick;
    uint8_t* heap;
    TOverLappedData* prevWrite;
    TOverLappedData* nextWrite;
};

struct CQuvAsyncSocket::TConnection
{
    EKind kind = EKind::Outgoing;
    EConnState state = EConnState::Connecting; // written by SetState only
    TcpEngine::TEngineSocket socket;
    char peerText[20] = {};
    sockaddr_in peer{};
    int port = 0;
    const void* connectData = nullptr;      // the copy below, or the caller's pointer
    std::unique_ptr<uint8_t[]> connectCopy; // when a length above 0 was given
    int connectDataLength = 0;
    const void* reference = nullptr;
    int referenceLength = 0;
    int outstanding = 0; // operations out, and holds while the owner is called
    int perKind[eOpKinds] = {};
    char acceptAddresses[kAcceptSlots][64] = {};
    TcpEngine::TEngineSocket acceptSockets[kAcceptSlots];
    int acceptsPosted = 0;
    TcpFraming::EMode mode = TcpFraming::eModeControl;
    TcpKeepAlive::EState keepAlive = TcpKeepAlive::EState::Idle;
    TEventCallbackEx callback = nullptr;
    void* context = nullptr;
    TcpPacing::TPacing pacing;
    TOverLappedData* writesHead = nullptr; // writes out, oldest first
    TOverLappedData* writesTail = nullptr;
    int lastSocketError = 0;
    THandle handle = 0;
    int connectSlot = -1;
    uint32_t unconsumed = 0;
    TcpEngine::TEnd end;
};
