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
//
// Threads: the completion workers, the event thread (ends queued by Close,
// Disconnect, StopListen and Shutdown), the connect thread (connect-thread mode
// only) and the timer service's thread (keep-alive and connection timers).
// Locks: the connection-table lock guards the connection table and every
// connection record; the socket-table lock the socket table; the free-list
// lock the free list and the operation pool; the timer lock every call into
// the timer service. The connection-table lock is taken before any of the
// other three, which are never held together; the timer handler, holding the
// due-timer lock throughout, takes the timer lock, gives it up, then takes
// the connection-table lock. The engine's
// sources: QuvAsyncSocket.cpp (life cycle, events), QuvAsyncSocketRecords.cpp
// (connections, sockets, operations), QuvAsyncSocketWorkers.cpp (completions,
// reads, timers), and QuvAsyncSocketConnect.cpp, ...Listen.cpp, ...Send.cpp
// and ...Close.cpp for the operations.

#include "foundation/SyncQueue.h"
#include "foundation/TimerService.h"
#include "framework/Handles.h"
#include "framework/String.h"
#include "framework/Sync.h"
#include "net/TcpFraming.h"
#include "net/TcpResults.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsBlockPool.h"
#include "tables/MemDbsPtr.h"

#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <vector>

class CQuvBase;

// Owner of the connect thread's events.
struct WsaEventTraits
{
    using Value = WSAEVENT;
    static Value Empty() { return WSA_INVALID_EVENT; }
    static bool IsEmpty(Value v) { return v == WSA_INVALID_EVENT; }
    static void Free(Value v) { WSACloseEvent(v); }
};

class CQuvAsyncSocket
{
public:
    using THandle = uintptr_t;

    // The events and result codes, as CQuvAsyncSocket::eConnected and so on.
    using EEvents = TcpResults::EEvents;
    using enum TcpResults::EEvents;
    using EResults = TcpResults::EResults;
    using enum TcpResults::EResults;

    // The life of a connection. Outgoing ones begin Connecting, listeners
    // Listening, accepted ones Open. Closing moves Connecting and Listening to
    // Stopping (they end with eConnectError or eListenStopped) and Open to
    // Closing (eClosed); a connection ends once nothing is outstanding on it.
    enum class EConnState : uint8_t
    {
        Connecting,
        Listening,
        Open,
        Stopping,
        Closing,
        EndQueued, // its last event waits in the event queue
        Ended,     // its last event went out; freed with its last operation
    };
    static const char* GetStateName(EConnState state);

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
    // How long Shutdown waits for the connections to drain by default.
    static constexpr uint32_t kShutdownDrainMs = 30000;
    static constexpr uint32_t kWaitForever = 0xFFFFFFFF;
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
    // Closes every connection and waits up to drainMs for their last events
    // and operations. False when some were still draining then: the engine
    // stays stopping, and a later call waits again. The destructor waits
    // without limit.
    bool Shutdown(uint32_t drainMs = kShutdownDrainMs);
    bool IsStopping() const { return m_stopping.load(); }
    bool IsInitialised() const { return m_initialised.load(); }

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
    // The connection's own end (getsockname); fails while it is not connected.
    bool GetLocalAddress(THandle handle, sockaddr_in* address, int* result = nullptr,
                         int* systemError = nullptr);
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

    // Millisecond tick count that wraps at 2^32.
    using TickSource = uint32_t (*)(void* context);
    // Test seam: the clock that paces writes and runs the keep-alive and
    // connection timers (the system's tick count by default). Before Init.
    void SetClock(TickSource source, void* context);
    // Test seam: handles, on the caller's thread, every timer due on the
    // engine's clock, as the timer thread would.
    void RunDueTimers();
    // Trace lines of connection state changes go to this object (none: no lines).
    void SetTrace(CQuvBase* trace) { m_trace = trace; }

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
    void ReturnUnconsumed(THandle handle, uint32_t count);
    // One-shot timers of a connection beside its keep-alive; kind above 0.
    void SetConnectionTimer(THandle handle, uintptr_t kind, uint32_t milliseconds);
    void KillConnectionTimer(THandle handle, uintptr_t kind);
    virtual void OnConnectionTimer(THandle handle, uintptr_t kind);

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

    enum class EKind : int
    {
        Listening = 1,
        Accepted = 2,
        Outgoing = 3,
    };
    enum EOperation : int
    {
        eOpAccept = 1,
        eOpRead = 2,
        eOpWrite = 3,
        eOpDisconnect = 4,
        eOpConnect = 5,
        eOpKinds = 6,
    };
    // Why an operation could not be had.
    enum class ERefusal : int
    {
        None,
        Closed,
        Limit,
        Overrun,
        Memory,
    };

    static unsigned __stdcall WorkerThread(void* self);
    static unsigned __stdcall EventThread(void* self);
    static unsigned __stdcall ConnectThread(void* self);
    static void OnKeepAliveTimer(uintptr_t self);
    static uint32_t SystemTicks(void*);
    uint32_t Now() { return m_clock(m_clockContext); }

    // Life cycle (QuvAsyncSocket.cpp).
    bool StartThreads(int workers, int* result, int* systemError);
    void FetchExtensions();
    void StartConnectThread();
    void CloseForShutdown();
    bool WaitDrained(uint32_t drainMs);
    void StopThreads();
    void CheckDrained();

    // Events, with the connection-table lock held (QuvAsyncSocket.cpp).
    void SetState(TConnection* c, EConnState next);
    void MarkClosed(TConnection* c);
    void Dispatch(TConnection* c, int event, const void* data, int length, int tag, int result, int error);
    void DispatchText(TConnection* c, int event, const char* text, int result, int error);
    void SetEnd(TConnection* c, int event, int result, int error, const char* format, ...);
    void MaybeEnd(TConnection* c);
    void QueueEnd(TConnection* c, int event, int result, int error, const char* text);
    void EventLoop();

    // Records, with the connection-table lock held unless said
    // (QuvAsyncSocketRecords.cpp).
    TConnection* Find(THandle handle);
    TConnection* NewConnection(EKind kind, TcpFraming::EMode mode, int port, const void* connectData,
                               int connectDataLength, TEventCallbackEx callback, void* context);
    void FreeConnection(TConnection* c);
    void Abandon(TConnection* c);
    SOCKET AllocSocket(int& error); // takes the socket-table lock itself
    void CloseSockets(TConnection* c);
    void ReleaseSocket(SOCKET& s, bool& closed);
    TOverLappedData* AllocOperation(TConnection* c, EOperation kind, uint32_t size, int slot,
                                    ERefusal& refusal);
    ERefusal AdmitWrite(TConnection* c, uint32_t now);
    TOverLappedData* NewRecord(TConnection* c, EOperation kind, uint32_t size, int slot);
    TOverLappedData* TakeRecord();
    int ReleaseOperation(TOverLappedData* op);
    void UnlinkWrite(TConnection* c, TOverLappedData* op);
    bool IsConnected(TConnection* c);

    // Completions, reads and timers (QuvAsyncSocketWorkers.cpp).
    void WorkerLoop();
    void OnCompletion(TOverLappedData* op, DWORD bytes, bool ok, DWORD error);
    void OnFailure(TOverLappedData* op, DWORD error);
    void OnAcceptFailure(TOverLappedData* op, int error);
    void OnReadComplete(TOverLappedData* op, DWORD bytes);
    void EndRead(TConnection* c, TOverLappedData* op, bool peerClosed);
    bool PostRead(TConnection* c, TOverLappedData* op, int& error);
    bool PostFirstRead(TConnection* c, int& error);
    bool HandleDueTimer();
    void KeepAliveStep(TConnection* c);
    void StartKeepAlive(TConnection* c);
    void KillKeepAlive(THandle handle); // takes the timer lock
    void SendControlFrame(TConnection* c, uint8_t control);

    // Operations (QuvAsyncSocketConnect.cpp, ...Listen.cpp, ...Close.cpp).
    bool StartConnectEx(TConnection* c, const sockaddr_in& local, int* result, int* systemError);
    bool StartConnectSlot(TConnection* c, const sockaddr_in& local, int* result, int* systemError);
    void ConnectLoop();
    void OnConnectEvent(int slot);
    void ConnectCompleted(TConnection* c, TOverLappedData* op);
    bool BindListener(TConnection* c, const sockaddr_in& local, int* result, int* systemError);
    bool PostAccept(TConnection* listener, int slot);
    TConnection* TakeAccepted(TConnection* listener, int slot);
    void RefillAccepts(TConnection* listener);
    void StartAccepted(TConnection* c);
    void AcceptSignal(TOverLappedData* op);
    void WriteSignal(TOverLappedData* op, DWORD bytes, bool ok, DWORD error);
    void DisconnectSignal(TOverLappedData* op);
    bool StartDisconnectEx(TConnection* c, int* result, int* systemError);

    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_stopping{false};
    TEventCallback m_callback = nullptr;
    void* m_context = nullptr;
    int m_keepAliveMs = kDefaultKeepAliveMs;
    int m_maxWrites = -1;
    CEvent m_drained{FALSE, TRUE};
    CTimerService m_timers;
    bool m_sendNotifications = false;
    CMemDbsBlockPool m_pool;
    CUniqueHandle m_port;
    CMemDbs<CMemDbsPtr, char> m_sockets{0};
    CMemDbs<CMemDbsPtr, TConnection*> m_connections{0};
    std::vector<TOverLappedData*> m_freeList;
    CCriticalSection m_freeLock;
    CCriticalSection m_socketLock;
    CCriticalSection m_connectionLock;
    CCriticalSection m_timerLock;
    // Held over taking a due timer and handling it: RunDueTimers returns only
    // once no step of a due timer is still under way on the timer thread.
    CCriticalSection m_dueTimerLock;
    LPFN_DISCONNECTEX m_disconnectEx = nullptr;
    LPFN_CONNECTEX m_connectEx = nullptr;
    int m_workerCount = 0;
    void* m_workers[kMaxWorkers] = {};
    bool m_connectThreadMode = false;
    void* m_connectThread = nullptr;
    CUniqueResource<WsaEventTraits> m_connectEvents[kConnectSlots];
    WSAEVENT m_connectWaits[kConnectSlots] = {}; // the events' values, for the wait
    THandle m_connectSlots[kConnectSlots] = {};
    std::atomic<bool> m_connectThreadRunning{false};
    void* m_eventThread = nullptr;
    CSyncQueue<TSocketEvent> m_events;
    THandle m_nextHandle = 0;
    bool m_wsaStarted = false;
    TickSource m_clock = &SystemTicks;
    void* m_clockContext = nullptr;
    CQuvBase* m_trace = nullptr;

    static bool s_forceConnectThread;
};
