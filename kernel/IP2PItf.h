#pragma once
// IP2PItf: the P2P interface as the kernel calls it: the one gateway to the
// peer-to-peer engine (the 64 session slots, the link to the connection
// server, NAT detection and the binding-lifetime test). The engine lives above
// the kernel and implements this (P2PItf); the application hands the kernel
// that object at start-up (CKernel::Attach), and the kernel owns it from then
// on. The call-backs carry the engine's own records.
//
// Threads and locks: Init receives the kernel lock. The engine takes that lock
// (infinite wait) before every call-back, so each call-back runs with it held;
// GetSlotObject, GetSlotAtPosition, FindSlotByPeer and GetUsedSlotCount take
// it themselves; every other operation is called with the lock held, except
// Init and Stop, which start and wait for the engine's threads.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#include "kernel/MessageRoute.h"
#include "kernel/P2PRecords.h"

class CCryptSession;
class CQuvBase;
class CTimerService;
class CSyncObject;
class CSession;
struct TMediaRecord;

// Kinds of an engine event.
enum EP2PEventKind : int32_t
{
    kP2PKindTransport = 0, // a link itself
    kP2PKindSar = 1,       // a reliable layer on a link
    kP2PKindSlotNat = 2,   // the NAT detector's work for one slot
    kP2PKindNatProgress = 3,
    kP2PKindLifetime = 4, // the binding-lifetime test
};

// Codes of the transport and SAR kinds.
enum EP2PEventCode : int32_t
{
    kP2PLinkUp = 0,     // the server's TCP connection is up
    kP2PLinkFailed = 3, // the server's TCP connection could not be made
    kP2PLinkClosed = 8, // a link or a reliable layer closed
};

// One event of the engine. Kinds 0 and 1 reach the kernel; 2-4 are the NAT
// detector's, which the P2P interface turns into the other call-backs.
struct TP2PEvent
{
    int32_t Code = 0;
    int32_t Kind = 0;
    uintptr_t C = 0; // kind 0: 1 a TCP link, 0 a UDP socket; kind 1: the socket or TCP connection
    int32_t D = -1;  // kind 0: 64 the server, a slot, or -1; kinds 2, 4: the report's value
    const char* Text = nullptr;
    sockaddr_in Address{}; // kind 1: the link's peer (zero on TCP)
    int32_t Link = -1;     // kind 1: the reliable layer's link, 64 the server's
    int32_t Reason = 0;    // kind 1: the reliable layer's close reason (CSarLayer::ECloseReasons)
    // Kinds 2-4: the NAT detector's report, read by the P2P interface only.
    const void* Report = nullptr;
};

// What OnDataReceived carries.
enum EP2PDataKind : int
{
    kP2PDataSignalling = 0x00, // from its flags byte on, deciphered
    kP2PDataMedia = 0x40,      // a media payload
    kP2PDataProbe = 0x80,      // a NAT probe: the slot's link works
};

// States of OnNatResult.
enum EP2PNatState : int
{
    kP2PNatDetected = 0,
    kP2PNatSwitch = 1, // detected; take the detection's socket into use
    kP2PNatFailed = 3,
    kP2PNatDetecting = 4,
    kP2PNatDone = 5,
};

// Codes of OnHeartbeatTest.
enum EP2PHeartbeatCode : int
{
    kP2PHeartbeatFailed = 3,
    kP2PHeartbeatIntermediate = 6,
    kP2PHeartbeatFinal = 7,
};

// Codes of OnSlotNatMessage.
enum EP2PSlotNatCode : int
{
    kP2PSlotPortFound = 0,
    kP2PSlotUseRelay = 3,
    kP2PSlotNatFailed = 10,
};

// Channels of SendSignalingBuffer, in and out.
enum EP2PChannel : int
{
    kP2PChannelAuto = 1,
    kP2PChannelServer = 2,
    kP2PChannelDirect = 3,
};

enum EP2PTransportMode : int
{
    kP2PTransportUdp = 0,
    kP2PTransportTcp = 1,
};

class IP2PItf : public ISlotLookup
{
public:
    static constexpr int kServerLink = 64; // the slot index of the connection-server link
    static constexpr int kSlots = 64;

    using OnTransportEventFn = void (*)(void* owner, const TP2PEvent& event);
    // slot -1: from the connection server; direct: on a P2P link whose peer
    // address is known; codec: from the RTP payload type (0 other forms);
    // sequence: the frame counter or RTP sequence number.
    using OnDataReceivedFn = void (*)(void* owner, int kind, int slot, const uint8_t* data, int length,
                                      int direct, int codec, int sequence);
    using OnSlotNatMessageFn = void (*)(void* owner, int code, int slot, const TMediaRecord& media);
    using OnNatResultFn = void (*)(void* owner, int state, const char* text, int textLength);
    using OnHeartbeatTestFn = void (*)(void* owner, int code, int intervalMs);

    virtual ~IP2PItf() = default;

    // The kernel's timer service, for the engine's timers to run on (before
    // Init); an interface without timers ignores it.
    virtual void UseTimerService(CTimerService&) {}

    // Once only; false when the engine cannot start.
    virtual bool Init(CSyncObject* lock, const char* domain, OnTransportEventFn onTransportEvent,
                      OnDataReceivedFn onDataReceived, OnSlotNatMessageFn onSlotNatMessage,
                      OnNatResultFn onNatResult, OnHeartbeatTestFn onHeartbeatTest, void* owner,
                      int transportMode, CQuvBase* traceSink, bool traceSar) = 0;
    virtual void Stop() = 0;

    virtual void SetTransportMode(int mode) = 0;
    virtual int GetTransportMode() const = 0;
    // A port outside 0-65535: the socket engine picks one.
    virtual bool SetUdpPort(int port) = 0;
    virtual bool GetLocalUdpPort(int& port) = 0;
    // Stores the address, clears the server cipher and starts connecting; the
    // outcome comes as transport events (TCP) or a NAT result (UDP).
    virtual bool ConnectToServer(const sockaddr_in& serverAddress, const char* userName,
                                 const char* proxyUser, const char* proxyPassword) = 0;
    // The caller keeps ownership; null clears it.
    virtual void SetServerCipher(CCryptSession* cipher) = 0;
    // Without keepSlot the slot is released; slot 64 closes the server link.
    virtual void CloseConnection(int slot, bool flag, bool keepSlot) = 0;

    // The NAT-probing server: a name looked up in the service's domain, or a
    // dotted address; a port of 0 or less keeps the service's.
    virtual void SetNatServer(const char* host, int port) = 0;
    // The NAT detector's, passed through.
    virtual void HandOverDetectorSocket() = 0;
    virtual void StartHeartbeatTest(int intervalMs) = 0;
    // The binding-lifetime test waits this many times less between its
    // probes and reports what it measured as ever (the keep-alive scale of
    // tests of the whole program); an engine without the test ignores it.
    virtual void SetKeepAliveScale(int) {}
    virtual void StopHeartbeatTest() = 0;
    virtual bool IsHeartbeatTestRunning() const = 0;
    virtual bool HasHeartbeatInterval() const = 0;

    // buffer: the encoded message with its flags byte at position 12; length
    // counts the 12 bytes in front. With encipher set and a cipher on the link
    // the bytes after the flags byte are enciphered in place. slot -1: the
    // server link. channel in: auto, server or direct; out: the link used.
    virtual bool SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel, int slot) = 0;

    // The object in a slot (0-63), or null.
    virtual CSession* GetSlotObject(int slot) = 0;
    // GetSlotAtPosition and FindSlotByPeer: the routing's look-ups (ISlotLookup).
    virtual int GetUsedSlotCount() = 0;

    // The last NAT detection result; false while none is known.
    virtual bool GetNatInfo(TP2PNatInfo& info) = 0;
    // The local address (network order) of the server's TCP connection;
    // false while there is none.
    virtual bool GetLocalTcpAddress(uint32_t& addressNet) = 0;
};
