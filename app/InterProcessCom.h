#pragma once
// CInterProcessCom: a two-way message channel between two processes of one
// computer, made of named shared memory, mutexes and events. The first
// process to open a channel name takes side A, the second side B; each writes
// into its own pool and reads the other's. A worker thread per object delivers
// arrivals, departures and messages through the call-back (on that thread;
// a message's bytes are valid only during the call). A message that the other
// side has not read yet waits in a queue, so Send never blocks on the peer.
//
// Open and Close on the same thread (a side is held by that thread); one side
// per thread. A side whose process ends counts as gone. Windows only.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/Handles.h"
#include "framework/String.h"

class CInterProcessCom
{
public:
    enum Code : int
    {
        OtherArrived = 0,
        OtherLeft = 1,
        MessageArrived = 2
    };
    using Callback = void (*)(void* user, int code, const uint8_t* data, uint32_t length);

    CInterProcessCom();
    ~CInterProcessCom();
    CInterProcessCom(const CInterProcessCom&) = delete;
    CInterProcessCom& operator=(const CInterProcessCom&) = delete;

    // True when a side was taken. A pool that exists with another size is
    // used with that size, given back in poolSize. False when open already,
    // when both sides are taken, or when a pool cannot be made.
    bool Open(const char* name, uint32_t& poolSize, Callback callback, void* user);
    // True while connected (written now or queued); false otherwise, and for a
    // message longer than the pool.
    bool Send(const void* data, uint32_t length);
    void Close();

    // 0 not open, 1 waiting for the other side, 2 connected, 3 connected with queued messages.
    int GetState() const;

private:
    struct TSide
    {
        HANDLE sideMutex = nullptr, presence = nullptr, dataSent = nullptr, dataRead = nullptr;
        HANDLE mapping = nullptr;
        uint8_t* pool = nullptr; // size word, then length and bytes of one message
    };
    void Run();
    bool OpenPool(const CString& name, uint32_t& poolSize, TSide& side);
    void WriteOwn(const void* data, uint32_t length);
    void CloseHandles();

    mutable std::mutex m_lock;
    int m_state = 0;
    bool m_stop = false;
    CUniqueHandle m_wake;
    CUniqueHandle m_parked;
    Callback m_callback = nullptr;
    void* m_user = nullptr;
    uint32_t m_poolSize = 0;
    TSide m_own, m_other;
    HANDLE m_guardA = nullptr, m_guardB = nullptr;
    std::deque<std::vector<uint8_t>> m_queue;
    std::thread m_worker;
};
