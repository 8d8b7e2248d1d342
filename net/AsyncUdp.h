#pragma once
// CAsyncUdp: a set of UDP (or raw IP) sockets whose datagrams reach the owner
// either through worker threads on an I/O completion port (asynchronous mode)
// or through one blocking receive thread per socket (synchronous mode).
//
// Call-backs run on the engine's threads, never under an engine lock; the data
// they get is valid only during the call. In asynchronous mode several
// receives of one socket may be delivered on different workers at once.
// Failures: a bool result plus, where asked for, a result code (the table of
// GetErrorText) and the system error. Windows only.
//
// Locks: the socket lock guards the socket table and the receive-thread
// table, the operation lock the free list, the pool and the outstanding count;
// they are never held together, and no call-back runs under either.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/Handles.h"
#include "framework/String.h"
#include "framework/Sync.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsBlockPool.h"
#include "tables/MemDbsInt64.h"

class CAsyncUdp;

// (owner's data, engine, socket, bound port, source, datagram, length)
using AsyncUdpDataFn = void (*)(void* owner, CAsyncUdp* engine, SOCKET socket, int port,
                                const sockaddr_in& from, const char* data, int length);
// (owner's data, engine, socket, bound port or -1, text)
using AsyncUdpErrorFn = void (*)(void* owner, CAsyncUdp* engine, SOCKET socket, int port, const char* text);

class CAsyncUdp
{
public:
    enum EMode
    {
        eModeAsync = 0,
        eModeSync = 1,
    };

    enum EResult
    {
        eNoError = 0,
        eAlreadyInitialized = 1,
        eWsaStartupFailed = 2,
        eSendToFailed = 3,
        eSendWouldBlock = 4,
        eCompletionPortFailed = 5,
        eWorkerThreadFailed = 6,
        eNotInitialized = 7,
        eSocketFailed = 8,
        eBindFailed = 9,
        eRecvFromFailed = 10,
        eInShutdown = 11,
        eHostNameFailed = 12,
        eSetSockOptFailed = 13,
        eNotInSyncMode = 14,
    };

    static constexpr int kAsyncBuffer = 4096;
    static constexpr int kSyncBuffer = 5120;

    enum EOperation : int32_t
    {
        eOpReceive = 1,
        eOpSend = 2,
    };

    struct TOverLappedData
    {
        OVERLAPPED overlapped; // first: the completion hands back its address
        EOperation kind;
        SOCKET socket;
        int32_t port;
        WSABUF wsaBuf;
        char buffer[kAsyncBuffer];
        char* heap; // a send above kAsyncBuffer bytes
        sockaddr_in from;
        int fromLength;
    };

    struct TReceiveThread
    {
        std::atomic<bool> closed{false}; // CloseSocket took the socket: the thread leaves at once
        bool ended = false;              // the thread has left after an error; the record waits
        SOCKET socket = INVALID_SOCKET;
        int port = 0;
        CAsyncUdp* engine = nullptr;
        CUniqueHandle thread;
        // The thread sleeps on these: a datagram waiting, or its socket closed
        // (Wine wakes no receive blocked on a socket that another thread closes).
        CUniqueHandle readable, wake;
    };

    CAsyncUdp();
    CAsyncUdp(const CAsyncUdp&) = delete;
    CAsyncUdp& operator=(const CAsyncUdp&) = delete;
    virtual ~CAsyncUdp();

    // workers 0: twice the processors (at most 16).
    bool Init(int mode, AsyncUdpDataFn onData, AsyncUdpErrorFn onError, void* owner, int workers,
              int priority, int* result = nullptr, int* systemError = nullptr);
    // Waits for the engine's threads: never from one of its call-backs.
    bool Shutdown();
    // port 0: a random one. protocol 17 UDP, 256 raw with IP_HDRINCL, else raw
    // of that protocol. localAddress: network order, or null for any.
    bool Open(int port, SOCKET* socket, int receiveBuffer, int receives, int protocol, bool reuseAddress,
              const ULONG* localAddress, int* result = nullptr, int* systemError = nullptr,
              int* boundPort = nullptr);
    bool CloseSocket(SOCKET socket, int* result = nullptr, int* systemError = nullptr);
    bool CloseSocketAsync(SOCKET socket, int* result = nullptr, int* systemError = nullptr);
    bool SendTo(SOCKET socket, const sockaddr_in& to, const void* data, int length, int* result = nullptr,
                int* systemError = nullptr);

    int GetRandomPort();
    const CString& GetHostName() const { return m_hostName; }
    const MIB_IPADDRTABLE* GetLocalAddressTable() const
    {
        return reinterpret_cast<const MIB_IPADDRTABLE*>(m_localAddresses.data());
    }
    static CString GetErrorText(int code, int systemError);

    // Test seam: where Open's random ports come from (GetRandomPort by default).
    void SetPortSource(int (*source)(void* context), void* context);

    bool IsInitialized() const { return m_initialised.load(); }
    // Synchronous mode: the receive threads that Shutdown still waits for,
    // those of closed sockets that have not left yet included.
    size_t GetReceiveThreadCount();

    virtual void OnData(SOCKET socket, int port, const sockaddr_in& from, const char* data, int length);
    virtual void OnError(SOCKET socket, int port, const char* text);

private:
    // Released operation records kept for reuse beyond the pool.
    static constexpr size_t kFreeListMax = 512;

    static unsigned __stdcall WorkerThread(void* engine);
    static unsigned __stdcall ReceiveThread(void* record);
    void RunWorker();
    void RunReceiver(TReceiveThread* record);
    void ReadSignal(TOverLappedData* op, DWORD bytes);
    bool PostReceive(TOverLappedData* op, int& error);
    void OnReceiveFailed(TOverLappedData* op);
    TOverLappedData* TakeOperation(EOperation kind, SOCKET socket, int port, int length);
    void ReleaseOperation(TOverLappedData* op);
    // Closes the socket only when it is still in the socket table, so that a
    // handle the system has since given to another socket is never closed.
    bool CloseListed(SOCKET socket);
    bool Fail(int code, int error, int* result, int* systemError);
    void LoadLocalAddresses();
    bool StartWorkers(int workers, int* result, int* systemError);
    void StopReceiveThreads();
    // Frees the records of closed sockets whose threads have left; under the socket lock.
    void ReapClosedReceivers(std::vector<TReceiveThread*>& finished);
    void StopWorkers();
    SOCKET MakeSocket(int protocol, bool reuseAddress, int receiveBuffer, int* result, int* systemError);
    bool BindPort(SOCKET s, int port, const ULONG* localAddress, int& bindPort, int* result,
                  int* systemError);
    // Both take the socket over when they succeed.
    bool StartReceiveThread(CUniqueSocket& s, int port, int* result, int* systemError);
    bool PostReceives(CUniqueSocket& s, int port, int receives, int* result, int* systemError);

    EMode m_mode = eModeAsync;
    int m_priority = THREAD_PRIORITY_NORMAL;
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_stopping{false};
    AsyncUdpDataFn m_onData = nullptr;
    AsyncUdpErrorFn m_onError = nullptr;
    void* m_owner = nullptr;
    CString m_hostName;
    int m_outstanding = 0;
    CEvent m_drained{FALSE, TRUE};
    CCriticalSection m_socketLock;
    int m_seedCounter = 0;
    int (*m_portSource)(void*) = nullptr;
    void* m_portContext = nullptr;
    CMemDbsBlockPool m_opPool;
    CMemDbs<CMemDbsUInt64, uint64_t> m_sockets;
    std::vector<char> m_localAddresses; // laid out as MIB_IPADDRTABLE
    std::vector<TOverLappedData*> m_freeOps;
    CCriticalSection m_opLock;
    int m_workerCount = 0;
    void* m_workers[16] = {};
    CUniqueHandle m_port;
    CMemDbs<CMemDbsUInt64, TReceiveThread*> m_receivers;
    // Records of sockets closed while their threads may still run. They leave
    // the table at once: the system may hand the same handle value to the
    // next socket, whose record must find its key free.
    std::vector<TReceiveThread*> m_closing;
};

// Host name or dotted address and port to an IPv4 address (the first IPv4
// result of getaddrinfo). Failure: result 12 with getaddrinfo's code.
bool MakeSockAddr(const char* host, int port, sockaddr_in& address, int* result = nullptr,
                  int* systemError = nullptr);
// The port in host order, and the dotted address appended to the text.
bool SockAddrToText(const sockaddr_in& address, int& port, CString& text);
