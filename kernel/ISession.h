#pragma once
// The kernel's view of the objects in the 64 session slots: calls, P2P
// sessions and click-to-call sessions (each starts with the session head
// CSession, kernel/Session.h, of its kind), the P2P file transfers whose timers
// run on the kernel's timer service, and the maker of the P2P sessions a peer
// opens. The classes themselves live above the kernel and implement these; the
// kernel reaches them only through the P2P interface's slots
// (IP2PItf::GetSlotObject, which gives the head) and the timer keys.
//
// Every call comes from a kernel thread with the kernel lock held; the data
// handed over is valid only during the call.
#include <windows.h>

#include <cstdint>

#include "kernel/Session.h"

class CVoipSignalingMessageV2;
class CVersionNumber;

class ICall : public CSession
{
public:
    ICall() : CSession(SessionKind::Call) {}
    virtual ~ICall() = default;

    // 1 PSTN inbound, 2 PSTN outbound, 3 P2P inbound, 4 P2P outbound, 31 PSTN.
    virtual int32_t GetCallType() const = 0;
    virtual int32_t GetState() const = 0;
    virtual int32_t GetOtherPartyType() const = 0;
    // The peer-to-peer sequence counter: its value, and it moves on by one.
    virtual uint32_t NextP2PSequence() = 0;
    virtual int32_t GetSourceTag() const = 0;
    virtual bool IsNumberHidden() const = 0;
    virtual bool IsPeerReached() const = 0;
    virtual void SetPeerReached() = 0;

    // viaServiceLink: the message came on the connection server's link (the
    // service's own or a peer's it relayed), not on a peer link of the slot.
    virtual void OnMessage(const CVoipSignalingMessageV2& message, bool viaServiceLink) = 0;
    virtual void OnMediaFrame(const uint8_t* frame, uint32_t length, uint16_t sequence) = 0;
    virtual void OnTransportUp() = 0;
    virtual void HandleEvent(int event) = 0;
    virtual void EndWithReason(const char* text, int code, int location) = 0;
    virtual void OnNatMessage(int kind, const void* record) = 0;
    virtual void OnTimer(uintptr_t subKind) = 0;
};

// A P2P session. Once StartInbound (or its own outbound start) succeeded it
// owns its lifetime: it ends, gives its slot back and deletes itself after its
// delete delay, so nothing keeps a pointer to it beyond one call under the
// calls lock; the kernel finds it again by its slot.
class IP2PSession : public CSession
{
public:
    IP2PSession() : CSession(SessionKind::P2PSession) {}
    virtual ~IP2PSession() = default;

    // A 302, 305, 310 or any other message of the session.
    virtual void OnMessage(const CVoipSignalingMessageV2& message) = 0;
    // The P2P link of the slot reported traffic.
    virtual void OnConnected() = 0;
    // The reliable layer of the slot closed (its close reason).
    virtual void OnTransportClosed(int closeReason) = 0;
    // A NAT message of the slot (0 port found, 3 use the relay, 10 failed)
    // with the engine's media record of the slot.
    virtual void OnNatMessage(int code, const void* record) = 0;
    // The session's timer (10, call id, timer kind) came due.
    virtual void OnTimer(uintptr_t timerKind) = 0;
    virtual void End(int reason) = 0;
    virtual void SetMinimumPeerVersion(const CVersionNumber& version) = 0;
    // Takes over a session a peer opened (message type 301); false when it
    // could not, and the kernel deletes the session.
    virtual bool StartInbound(const CVoipSignalingMessageV2& message, uint32_t deleteDelayMs) = 0;
};

class IClick2Call : public CSession
{
public:
    IClick2Call() : CSession(SessionKind::Click2Call) {}
    virtual ~IClick2Call() = default;

    virtual void OnMessage(const CVoipSignalingMessageV2& message) = 0;
    virtual void HandleEvent(int event, const void* data) = 0;
    virtual void EndWithReason(const char* text, int reason) = 0;
    virtual void OnTimer(uintptr_t subKind) = 0;
};

// A P2P file transfer: its timer (kind 17) carries the object in its key.
class IP2PFileTransfer
{
public:
    virtual void HandleEvent(int event) = 0;

protected:
    ~IP2PFileTransfer() = default;
};

// Makes the P2P session for a session request a peer sent: told of its
// progress by the window with the message number given.
class IP2PSessionFactory
{
public:
    virtual IP2PSession* CreateP2PSession(HWND window, UINT message) = 0;

protected:
    ~IP2PSessionFactory() = default;
};
