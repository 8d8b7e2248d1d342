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

    bool Init(CSyncObject* lock, const char*, const TP2PCallbacks& callbacks, int initialTransport, CQuvBase*,
              int) override;
    void Stop() override;
    bool ConnectToServer(const sockaddr_in& server, const char*, const char*, const char*) override;
    void CloseConnection(int slot, int, int) override;
    void SetServerCipher(CCryptSession* cipher) override { m_cipher = cipher; }
    void SetConnectionMethod(int method) override { m_method = method; }
    int GetConnectionMethod() override { return m_method; }
    void SetUdpPort(int) override {}
    void SwitchNatSocket() override {}
    void StartHeartbeatDetermination(int) override {}
    void StopHeartbeatDetermination() override {}
    bool IsHeartbeatDeterminationActive() override { return false; }
    bool IsHeartbeatDeterminationDone() override { return false; }
    bool SendSignalingBuffer(uint8_t* buffer, uint32_t length, bool encipher, int& path, int slot) override;
    CSession* GetSlotObject(int) override { return nullptr; }
    int GetSlotAtPosition(int) override { return -1; }
    int FindSlotByPeer(const IEClientIdentifierV1&, int) override { return -1; }
    int GetSlotsInUse() override { return 0; }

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
    TP2PCallbacks m_callbacks;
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
