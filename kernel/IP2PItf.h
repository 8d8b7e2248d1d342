#pragma once
// IP2PItf: the kernel's view of its gateway to the peer-to-peer engine: the 64
// session slots, the link to the connection server and the engine's NAT and
// heartbeat probing. The engine lives above the kernel; the application hands
// the kernel one object implementing this at start-up (CKernel::Attach), and
// the kernel owns it from then on (it is deleted with the kernel).
//
// Threads and locks: Init receives the kernel lock. The engine takes that lock
// (infinite wait) before every call-back, so each call-back runs with it held;
// GetSlotObject, GetSlotAtPosition, FindSlotByPeer and GetSlotsInUse take it
// themselves; every other operation is called by the kernel with the lock
// held. Stop is called without it and waits for the engine's threads.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#include "framework/String.h"

class CCryptSession;
class CQuvBase;
class CSyncObject;
class CSession;
struct IEClientIdentifierV1;

// A transport event of the server link, a slot's link or a reliable layer.
struct TP2PTransportEvent
{
    int32_t result = 0;    // 0 up, 3 failed, 8 closed
    int32_t layer = 0;     // 0 the link itself, 1 the reliable layer
    int32_t closed = 0;    // with result 8 on layer 0: 1 a TCP link, else a UDP socket
    int32_t linkSlot = -1; // 64 the connection-server link
    const char* details = nullptr;
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t sarSlot = -1;     // the reliable layer's link, 64 the server link
    int32_t closeReason = -1; // 0 too many retransmissions, 1 too many outstanding messages
};

// Receive: channel 0 a signalling message (from its flags byte, deciphered), 64
// a media frame, 128 the transport of a slot came up; slot -1 the connection
// server's link, else 0-63; fromPeer: it came on a direct peer link.
using P2PReceiveFn = void (*)(void* context, int channel, int slot, const uint8_t* buffer, uint32_t length,
                              bool fromPeer, int value, uint16_t sequence);
using P2PTransportClosedFn = void (*)(void* context, const TP2PTransportEvent& event);
// A NAT message for the object in a slot; the record belongs to the engine.
using P2PSessionDataFn = void (*)(void* context, int kind, int slot, const void* record);
// 0 detected, 1 switch to the detector's socket, 3 failed.
using P2PNatResultFn = void (*)(void* context, int result, const char* text, uint32_t length);
// 3 error, 6 a probe result, 7 finished; the value in ms.
using P2PHeartbeatFn = void (*)(void* context, int kind, int valueMs);

struct TP2PCallbacks
{
    P2PTransportClosedFn transportClosed = nullptr;
    P2PReceiveFn receive = nullptr;
    P2PSessionDataFn sessionData = nullptr;
    P2PNatResultFn natResult = nullptr;
    P2PHeartbeatFn heartbeat = nullptr;
    void* context = nullptr;
};

class IP2PItf
{
public:
    // Paths of SendSignalingBuffer, in and out.
    enum : int
    {
        kPathNone = 0, // out: no link was tried (the slot is not in use)
        kPathAuto = 1,
        kPathServer = 2,
        kPathPeer = 3,
    };
    static constexpr int kServerSlot = 64;
    static constexpr int kSlotCount = 64;

    virtual ~IP2PItf() = default;

    // Binds the call-backs and starts the engine once; initialTransport 0 UDP,
    // 1 TCP. False when the engine cannot start.
    virtual bool Init(CSyncObject* lock, const char* serviceDomain, const TP2PCallbacks& callbacks,
                      int initialTransport, CQuvBase* trace, int flag) = 0;
    virtual void Stop() = 0;

    // Stores the address, clears the server cipher and starts connecting; the
    // outcome comes as transport events (TCP) or a NAT result (UDP).
    virtual bool ConnectToServer(const sockaddr_in& server, const char* userName, const char* proxyUser,
                                 const char* proxyPassword) = 0;
    // Releases a slot; slot 64 closes the connection-server link.
    virtual void CloseConnection(int slot, int value1, int value2) = 0;
    // The kernel keeps ownership; null removes the cipher.
    virtual void SetServerCipher(CCryptSession* cipher) = 0;
    virtual void SetConnectionMethod(int method) = 0; // 0 UDP, 1 TCP
    virtual int GetConnectionMethod() = 0;
    virtual void SetUdpPort(int port) = 0; // outside 0-65535: not set
    virtual void SwitchNatSocket() = 0;

    virtual void StartHeartbeatDetermination(int intervalMs) = 0;
    virtual void StopHeartbeatDetermination() = 0;
    virtual bool IsHeartbeatDeterminationActive() = 0;
    virtual bool IsHeartbeatDeterminationDone() = 0;

    // buffer: the encoded message with its flags byte at position 12; length
    // counts the 12 bytes in front. With encipher set and a cipher on the link,
    // the bytes after the flags byte are enciphered in place. slot -1: the
    // server link. path in: kPathAuto, kPathServer or kPathPeer; out: the link
    // the bytes went on or failed on (kPathServer, kPathPeer), or kPathNone
    // when no link was tried.
    virtual bool SendSignalingBuffer(uint8_t* buffer, uint32_t length, bool encipher, int& path,
                                     int slot) = 0;

    // The object registered in a slot (0-63), or null.
    virtual CSession* GetSlotObject(int slot) = 0;
    virtual int GetSlotAtPosition(int position) = 0;
    virtual int FindSlotByPeer(const IEClientIdentifierV1& peer, int key) = 0;
    virtual int GetSlotsInUse() = 0;

    // What the call messages and the network information read of the engine;
    // an engine that does not tell answers false.
    // The last NAT detection result: the public address as dotted text and
    // the NAT type.
    virtual bool GetNatResult(CString& /*publicAddress*/, int& /*natType*/) { return false; }
    // The local address of the TCP link to the server, in network order.
    virtual bool GetLocalTcpAddress(uint32_t& /*address*/) { return false; }
    // The local UDP port of the peer-to-peer layer.
    virtual bool GetLocalUdpPort(int& /*port*/) { return false; }
};
