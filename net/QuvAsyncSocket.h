#pragma once
// CQuvAsyncSocket: the TCP engine. One object owns any number of connections
// (outgoing, listening, accepted), drives their I/O through one completion
// port, frames the byte streams into messages (TcpFraming.h), keeps framed
// connections alive and reports everything through one event call-back.
//
// Connections are pointer-width handles that the engine never hands out twice,
// so a handle kept after its connection ended can never reach a newer one: it
// fails with InvalidHandle. Every operation returns a bool and, through two
// optional out pointers, a result code and the system error.
//
// The owner's call-back runs on the engine's threads without the engine's
// locks: it may call any operation, on any handle, its own included. It must
// not call Shutdown. Windows only.

#include "foundation/SyncQueue.h"
#include "foundation/TimerService.h"
#include "framework/String.h"
#include "net/TcpFraming.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsBlockPool.h"
#include "tables/MemDbsPtr.h"

#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>

#include <cstdint>
#include <vector>

class CQuvAsyncSocket
{
public:
    using THandle = std::uintptr_t;

    enum EEvents : int
    {
        eConnected = 1,
        eConnectError = 2,
        eClosed = 3,
        eListenStopped = 4,
        eData = 5,
        eSendBufferNotification = 6,
    };

    enum EResults : int
    {
        NoError = 0,
        InitAlreadyInitialized = 1,
        WSAStartupFailed = 2,
        WSAConnectError = 3,
        WSASendFailed = 4,
        WSARecvFailed = 5,
        CompletionPortFailed = 6,
        WorkerThreadFailed = 7,
        NotInitialized = 8,
        OpenSocketFailed = 9,
        BindFailed = 10,
        ListenFailed = 11,
        SocketFailedShutdown = 12,
        InvalidHandle = 13,
        InvalidNullHandle = 14,
        NoListenSocketActive = 15,
        UnknownConnectionType = 16,
        GetHostNameFailed = 17,
        MaxOpenConnectsReached = 18,
        EventSelectError = 19,
        ConnextExFailed = 20,
        DisConnectExFailed = 21,
        CloseAlreadyInProgress = 22,
        ShutdownInProgress = 23,
        MaxOpenSendBuffer = 24,
        BufferTooSmall = 25,
        ReferenceAlreadySet = 26,
        NoMoreAcceptsPosted = 27,
        EndByWatchdog = 28,
        ClosedByLocalParty = 29,
        ClosedByLocalOrRemoteParty = 30,
        PointerHandleIssue = 31,
        TcpWriteQueueOverrun = 32,
    };

    // (owner context, engine, event, port, handle, connect data, its length,
    // reference, its length, data or text, length, send tag)
    using TEventCallback = void (*)(void* context, CQuvAsyncSocket* engine, int event, int port,
                                    THandle handle, const void* connectData, int connectDataLength,
                                    const void* reference, int referenceLength, const void* data, int length,
                                    int tag);
    // The same, then the result code and the system error.
    using TEventCallbackEx = void (*)(void* context, CQuvAsyncSocket* engine, int event, int port,
                                      THandle handle, const void* connectData, int connectDataLength,
                                      const void* reference, int referenceLength, const void* data,
                                      int length, int tag, int result, int systemError);

    static constexpr int kDefaultKeepAliveMs = 10000;
    static constexpr int kMaxWorkers = 16;
    static constexpr int kAcceptSlots = 15;
    static constexpr int kConnectSlots = 20;

    CQuvAsyncSocket();
    CQuvAsyncSocket(const CQuvAsyncSocket&) = delete;
    CQuvAsyncSocket& operator=(const CQuvAsyncSocket&) = delete;
    virtual ~CQuvAsyncSocket();

    bool Init(TEventCallback callback, void* context, int* result = nullptr, int* systemError = nullptr);
    // keepAliveMs 0: no keep-alive timers; workers 0: twice the processors;
    // maxWrites -1: no limit of outstanding writes per connection.
    bool Init(TEventCallback callback, void* context, int keepAliveMs, int workers, int maxWrites,
              bool sendNotifications, int* result = nullptr, int* systemError = nullptr);
    bool Shutdown();
    bool IsStopping() const { return m_stopping; }
    bool IsInitialised() const { return m_initialised; }

    bool Connect(const char* host, int port, const void* connectData, int connectDataLength, int mode,
                 THandle* handle, const char* localAddress = nullptr, int* result = nullptr,
                 int* systemError = nullptr, TEventCallbackEx callback = nullptr, void* context = nullptr);
    bool Listen(int port, const void* connectData, int connectDataLength, THandle* handle, int mode,
                const char* localAddress = nullptr, int* boundPort = nullptr, int* result = nullptr,
                int* systemError = nullptr, TEventCallbackEx callback = nullptr, void* context = nullptr);
    bool StopListen(THandle handle, int* result = nullptr, int* systemError = nullptr);
    // Before the connection's eConnected: WSASendFailed with WSAENOTCONN, and
    // the connection stays.
    bool Send(THandle handle, const void* data, int length, const int* tag = nullptr, int* result = nullptr,
              int* systemError = nullptr);
    bool SetFraming(THandle handle, int mode, int* result = nullptr, int* value = nullptr);
    bool Disconnect(THandle handle, int* result = nullptr, int* systemError = nullptr);
    bool Close(THandle handle, int* result = nullptr, int* systemError = nullptr);
    bool GetPeerAddress(THandle handle, sockaddr_in* address, int* result = nullptr,
                        int* systemError = nullptr);
    bool GetPeerAddressText(THandle handle, char* buffer, int size, int* result = nullptr,
                            int* systemError = nullptr);
    bool GetPeerAddressText(THandle handle, CString& text, int* result = nullptr, int* systemError = nullptr);

    static CString GetErrorText(int result, int systemError);
    static const char* GetEventName(int event);
    static const char* GetResultName(int result);

    // Test seam: start engines in the connect-thread mode of systems without
    // ConnectEx.
    static void ForceConnectThreadMode(bool on) { s_forceConnectThread = on; }

    struct TEventInfo
    {
        int event;
        THandle handle;
        int port;
        const void* connectData;
        int connectDataLength;
        const void* reference;
        int referenceLength;
        const void* data;
        int length;
        int tag;
        int result;
        int systemError;
        TEventCallbackEx callback; // the connection's own, or null
        void* context;             // the connection's own, or null
    };

protected:
    // Delivers one event: to the connection's call-back when it has one, else
    // to the engine's. Runs without the engine's locks.
    virtual void OnEvent(const TEventInfo& info);

    // For the derived engine, from inside an eData call-back of a mode-3
    // connection: the last `count` bytes of that message are parsed again
    // under the connection's framing (set with SetFraming meanwhile).
    void ReturnUnconsumed(THandle handle, std::uint32_t count);
    // One-shot timers of a connection beside its keep-alive; kind above 0.
    void SetConnectionTimer(THandle handle, std::uintptr_t kind, std::uint32_t milliseconds);
    void KillConnectionTimer(THandle handle, std::uintptr_t kind);
    virtual void OnConnectionTimer(THandle handle, std::uintptr_t kind);

    void SetEngineCallback(TEventCallback callback, void* context)
    {
        m_callback = callback;
        m_context = context;
    }

private:
    struct TConnection;
    struct TOverLappedData;
    struct TSocketEvent
    {
        int event;
        THandle handle;
        char text[152];
        int result;
        int systemError;
    };
    class CReadSink;
    friend class CReadSink;

    enum EOperation : int
    {
        eOpAccept = 1,
        eOpRead = 2,
        eOpWrite = 3,
        eOpDisconnect = 4,
        eOpConnect = 5,
    };
    enum ERefusal : int
    {
        eRefusedClosed = 1,
        eRefusedLimit = 2,
        eRefusedOverrun = 3,
        eRefusedMemory = 4,
    };

    static unsigned __stdcall WorkerThread(void* self);
    static unsigned __stdcall EventThread(void* self);
    static unsigned __stdcall ConnectThread(void* self);
    static void OnKeepAliveTimer(std::uintptr_t self);
    void WorkerLoop();
    void EventLoop();
    void ConnectLoop();
    void KeepAliveTick();

    // Everything below with the connection-table lock held, unless said.
    TConnection* Find(THandle handle);
    TConnection* NewConnection(int kind, int mode, int port, const void* connectData, int connectDataLength,
                               TEventCallbackEx callback, void* context);
    void FreeConnection(TConnection* c);
    SOCKET AllocSocket(int& error); // takes the socket-table lock itself
    void CloseSocket(TConnection* c);
    void ReleaseSocket(SOCKET& s, bool& closed);
    TOverLappedData* AllocOperation(TConnection* c, int kind, std::uint32_t size, int slot, int& refusal);
    int ReleaseOperation(TOverLappedData* op);
    void Dispatch(TConnection* c, int event, const void* data, int length, int tag, int result, int error);
    void DispatchText(TConnection* c, int event, const char* text, int result, int error);
    void SetEnd(TConnection* c, int event, int result, int error, const char* format, ...);
    void MaybeEnd(TConnection* c);
    void QueueEnd(TConnection* c, int event, int result, int error, const char* text);
    void StartKeepAlive(TConnection* c);
    void KillKeepAlive(THandle handle); // takes the timer lock
    void SendControlFrame(TConnection* c, std::uint8_t control);
    bool PostRead(TConnection* c, TOverLappedData* op, int& error);
    bool PostAccept(TConnection* listener, int slot);
    bool IsConnected(TConnection* c);
    void PacingStep(TConnection* c, TOverLappedData* op);
    void CheckDrained();

    void OnCompletion(TOverLappedData* op, DWORD bytes, bool ok, DWORD error);
    void OnFailure(TOverLappedData* op, DWORD error);
    void OnReadComplete(TOverLappedData* op, DWORD bytes);
    void AcceptSignal(TOverLappedData* op);
    void WriteSignal(TOverLappedData* op, DWORD bytes, bool ok, DWORD error);
    void DisconnectSignal(TOverLappedData* op);
    void ConnectCompleted(TConnection* c, TOverLappedData* op);

    bool m_initialised = false;
    bool m_stopping = false;
    TEventCallback m_callback = nullptr;
    void* m_context = nullptr;
    int m_keepAliveMs = kDefaultKeepAliveMs;
    int m_maxWrites = -1;
    HANDLE m_drained = nullptr;
    CTimerService m_timers;
    bool m_sendNotifications = false;
    CMemDbsBlockPool m_pool;
    HANDLE m_port = nullptr;
    CMemDbs<CMemDbsPtr, char> m_sockets{0};
    CMemDbs<CMemDbsPtr, TConnection*> m_connections{0};
    std::vector<TOverLappedData*> m_freeList;
    CRITICAL_SECTION m_freeLock;
    CRITICAL_SECTION m_socketLock;
    CRITICAL_SECTION m_connectionLock;
    CRITICAL_SECTION m_timerLock;
    LPFN_DISCONNECTEX m_disconnectEx = nullptr;
    LPFN_CONNECTEX m_connectEx = nullptr;
    int m_workerCount = 0;
    HANDLE m_workers[kMaxWorkers] = {};
    bool m_connectThreadMode = false;
    HANDLE m_connectThread = nullptr;
    WSAEVENT m_connectEvents[kConnectSlots] = {};
    THandle m_connectSlots[kConnectSlots] = {};
    volatile bool m_connectThreadRunning = false;
    HANDLE m_eventThread = nullptr;
    CSyncQueue<TSocketEvent> m_events;
    THandle m_nextHandle = 0;
    bool m_wsaStarted = false;

    static bool s_forceConnectThread;
};
