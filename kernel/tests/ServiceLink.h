#pragma once
// A link to a connection server over real sockets, in place of the P2P engine
// for the kernel's end-to-end tests: UDP (one message per datagram, from its
// flags byte) or TCP (frames of a 4-byte length, a control byte and the
// message), each message after its flags byte RC4-enciphered with the server
// cipher from the start of the key stream. It has no session slots and no NAT
// detection (a UDP connection reports a failed detection, which lets the
// kernel go on with the key exchange).
//
// Every call-back runs on the link's own thread with the kernel lock taken;
// the kernel calls the operations with that lock held, except Stop, which
// waits for the threads.
#include "kernel/IP2PItf.h"

#include <winsock2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kernel_test {

class ServiceLink final : public IP2PItf
{
public:
    ServiceLink();
    ~ServiceLink() override;

    bool Init(CSyncObject* lock, const char*, OnTransportEventFn onTransportEvent,
              OnDataReceivedFn onDataReceived, OnSlotNatMessageFn, OnNatResultFn onNatResult,
              OnHeartbeatTestFn, void* owner, int transportMode, CQuvBase*, bool) override;
    void Stop() override;
    void SetTransportMode(int mode) override { m_method = mode; }
    int GetTransportMode() const override { return m_method; }
    bool SetUdpPort(int) override { return true; }
    bool GetLocalUdpPort(int&) override { return false; }
    bool ConnectToServer(const sockaddr_in& server, const char*, const char*, const char*) override;
    void SetServerCipher(CCryptSession* cipher) override { m_cipher = cipher; }
    void CloseConnection(int slot, bool, bool) override;
    void SetNatServer(const char*, int) override {}
    void HandOverDetectorSocket() override {}
    void StartHeartbeatTest(int) override {}
    void StopHeartbeatTest() override {}
    bool IsHeartbeatTestRunning() const override { return false; }
    bool HasHeartbeatInterval() const override { return false; }
    bool SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel, int slot) override;
    ISession* GetSlotObject(int) override { return nullptr; }
    int GetSlotAtPosition(int) override { return -1; }
    int FindSlotByPeer(const uint32_t[2], int) override { return -1; }
    int GetUsedSlotCount() override { return 0; }
    bool GetNatInfo(TP2PNatInfo&) override { return false; }
    bool GetLocalTcpAddress(uint32_t&) override { return false; }

    int Connections() const { return m_connections.load(); }

private:
    struct TLink
    {
        SOCKET socket = INVALID_SOCKET;
        int method = 0;
        std::atomic<bool> closed{false};
        std::atomic<bool> connected{false};
        std::thread thread;
    };

    void RunUdp(TLink* link);
    void RunTcp(TLink* link, sockaddr_in server);
    // Under the kernel lock: the link is still the current one and open.
    bool Current(TLink* link) const;
    void Deliver(TLink* link, std::vector<uint8_t>& message);
    void Report(TLink* link, int result, int closed);
    void CloseCurrent();
    // The link's thread is done with it: no longer current, its socket closed.
    void Finish(TLink* link);
    // Waits until the socket can be read; false once the link is closed.
    bool WaitReadable(TLink* link);

    CSyncObject* m_lock = nullptr;
    void* m_owner = nullptr;
    OnTransportEventFn m_onTransportEvent = nullptr;
    OnDataReceivedFn m_onDataReceived = nullptr;
    OnNatResultFn m_onNatResult = nullptr;
    CCryptSession* m_cipher = nullptr;
    int m_method = 0;
    bool m_started = false;
    std::atomic<int> m_connections{0};
    // Every link made, the last one current; the threads are joined by Stop.
    std::mutex m_linksLock;
    std::vector<std::unique_ptr<TLink>> m_links;
    TLink* m_current = nullptr;
};

} // namespace kernel_test
