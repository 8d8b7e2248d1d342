#pragma once
// The kernel's view of the objects in the 64 session slots: calls, P2P
// sessions and click-to-call sessions (ISession and the three kinds), the P2P
// file transfers whose timers run on the kernel's timer service, and the maker
// of the P2P sessions a peer opens. The classes themselves live above the
// kernel and implement these; the kernel reaches them only through the P2P
// interface's slots (IP2PItf::GetSlotObject) and the timer keys.
//
// Every call comes from a kernel thread with the kernel lock held; the data
// handed over is valid only during the call.
#include <windows.h>

#include <cstdint>

class CVoipSignalingMessageV2;
class CVersionNumber;

class ISession
{
public:
    enum : int32_t
    {
        kKindCall = 1,
        kKindP2PSession = 2,
        kKindClick2Call = 3,
    };

    virtual ~ISession() = default;
    virtual int32_t GetSessionKind() const = 0;
};

class ICall : public ISession
{
public:
    int32_t GetSessionKind() const override { return kKindCall; }

    virtual int32_t GetCallId() const = 0; // the slot the call occupies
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

    virtual void OnMessage(const CVoipSignalingMessageV2& message) = 0;
    virtual void OnMediaFrame(const uint8_t* frame, uint32_t length, uint16_t sequence) = 0;
    virtual void OnTransportUp() = 0;
    virtual void HandleEvent(int event) = 0;
    virtual void EndWithReason(const char* text, int code, int location) = 0;
    virtual void OnNatMessage(int kind, const void* record) = 0;
    virtual void OnTimer(uintptr_t subKind) = 0;
};

class IP2PSession : public ISession
{
public:
    int32_t GetSessionKind() const override { return kKindP2PSession; }

    virtual void OnMessage(const CVoipSignalingMessageV2& message) = 0;
    virtual void OnConnected() = 0;
    virtual void OnTransportClosed(int closeReason) = 0;
    virtual void OnNatMessage(int kind, const void* record) = 0;
    virtual void OnTimer(uintptr_t subKind, uintptr_t value) = 0;
    virtual void End(int reason) = 0;
    virtual void SetMinimumPeerVersion(const CVersionNumber& version) = 0;
    // Takes a free slot for a session a peer opened (message type 301); false
    // when it could not, and the kernel deletes the session.
    virtual bool StartInbound(const CVoipSignalingMessageV2& message, uint32_t limitMs) = 0;
};

class IClick2Call : public ISession
{
public:
    int32_t GetSessionKind() const override { return kKindClick2Call; }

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
