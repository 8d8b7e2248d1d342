#pragma once
// The click-to-call session without the platform: the service rings the
// user's own phone (the A side), then the destination (the B side), and
// connects them; the client asks for it, follows the service's progress
// (messages 312 to 317), ends it on request and shows its progress, charges,
// duration and result. What it does outside itself goes through
// IClick2CallHost. A session read from the history has no host.
//
// One thread at a time: the caller holds the kernel's calls lock. Portable.
#include <cstdint>

#include "calls/CallCharges.h"
#include "calls/CallStates.h"
#include "framework/String.h"

class CRecordFile;

// What the machine reads of a received message (302, 305, 312 to 317).
struct TClick2CallMessage
{
    int32_t type = 0;
    bool hasEndCause = false; // EndCauseV1
    int32_t endCause = 0;
    CString endCauseText;
    bool hasEndLocation = false; // EndLocationV1
    int32_t endLocation = 0;
    bool hasCharge = false; // ClickToCallChargeInfoV1
    int64_t charge[6] = {};
    bool fairUseExceeded = false; // FairUsePolicyExceededV1
};

// The session's states; no names are traced for them.
enum class Click2CallState : int32_t
{
    Idle = 0, // new, or ended and cleaned up
    Ended = 1,
    Requested = 2, // waiting for the service
    DialingA = 3,
    RingingA = 4,
    AnsweredA = 5,
    DialingB = 6,
    RingingB = 7,
    Connected = 8,
};

// wParam codes of the owner message (WM_APP+18); lParam is the call id unless
// a heap text is named.
enum Click2CallNotification : int32_t
{
    kClickNotifySlotTaken = 0,
    kClickNotifyEnded = 2, // the end, once, for the history
    kClickNotifyRequested = 3,
    kClickNotifyAnsweredA = 4, // the A-side number
    kClickNotifyConnected = 5,
    kClickNotifyServerEnded = 6, // before the two sides were connected
    kClickNotifyCleanedUp = 7,
    kClickNotifyRefresh = 8,
    kClickNotifyFinal = 9,
    kClickNotifyAutoAdd = 10,
    kClickNotifyCause6 = 11,
    kClickNotifyCause5 = 12,
    kClickNotifyCause19 = 13, // the end text
    kClickNotifyCause20 = 14, // the end text
    kClickNotifyCause29 = 15, // the B-side number
    kClickNotifyCause30 = 16,
    kClickNotifyNeverConnected = 17, // after a credit cause
    kClickNotifyWasConnected = 18,   // after a credit cause
};

class IClick2CallHost
{
public:
    // Puts the session into a slot and gives its call id; -1 when none.
    virtual int32_t AllocateSlot() = 0;
    virtual void SendRequest() = 0;
    virtual void SendEnd(int32_t cause) = 0;
    virtual void StartTimer(int32_t kind, uint32_t ms, bool repeat) = 0;
    virtual void KillTimer(int32_t kind) = 0;
    virtual void PauseTimer(int32_t kind) = 0;
    virtual void Notify(Click2CallNotification code) = 0;
    virtual void NotifyText(Click2CallNotification code, const CString& text) = 0;
    virtual void CountUsage(int32_t counter) = 0;
    virtual void Trace(const CString& line) = 0;
    virtual bool IsLoggedOn() = 0;
    virtual uint32_t TickCount() = 0;
    virtual int64_t Now() = 0;

protected:
    ~IClick2CallHost() = default;
};

class CClick2CallSession
{
public:
    enum Event : int32_t
    {
        kStart = 0,
        // The service's progress, messages 312 to 317.
        kDialingA = 2,
        kRingingA = 3,
        kAnsweredA = 4,
        kDialingB = 5,
        kRingingB = 6,
        kBothConnected = 7,
        kLocalEnd = 8,
        kLogoffEnd = 9,
        kServerEnd = 10,
        kCleanup = 11,
        kTick = 12,
        kRequestTimeout = 14,
    };
    // Progress message 312 to 317 as event 2 to 7.
    static constexpr int32_t ProgressEvent(int32_t type) { return type - 310; }

    explicit CClick2CallSession(IClick2CallHost* host = nullptr) : m_host(host) {}

    // False (nothing sent) when not logged on or no slot was free.
    bool Start(const CString& aSide, const CString& bSide, int32_t sourceTag, bool hideOwnNumber,
               bool destinationIsContact);
    void EndWithReason(const CString& text, int32_t cause);
    void EndForLogoff();
    void OnMessage(const TClick2CallMessage& message);
    void OnTimer(int32_t kind);

    bool IsActive() const
    {
        return m_state >= Click2CallState::Requested && m_state <= Click2CallState::Connected;
    }
    Click2CallState GetState() const { return m_state; }
    CString GetStateText(const CString& websiteUrl) const;
    CString GetEndReasonText(const CString& websiteUrl) const;
    bool GetChargeText(CString& text) const;
    bool GetDurationText(uint32_t nowTick, CString& text) const;

    void WriteRecord(CRecordFile& file) const;
    bool ReadRecord(CRecordFile& file);

    int32_t m_callId = -1;
    CString m_aSide;
    CString m_bSide;
    int32_t m_sourceTag = 0;
    bool m_hideOwnNumber = false;
    bool m_destinationIsContact = false;
    bool m_endReported = false;
    // Until an end names one: a normal end.
    int32_t m_pendingEndCause = kCauseNormal;
    int32_t m_endCause = 0;
    CString m_endCauseText;
    int32_t m_endLocation = 0;
    uint32_t m_duration = 0;
    int64_t m_startTime = 0;
    int64_t m_connectTime = 0;
    int64_t m_endTime = 0;
    uint32_t m_connectTick = 0;
    uint32_t m_endTick = 0;
    bool m_chargeInfo = false;
    bool m_fairUseExceeded = false;
    int64_t m_charge[6] = {};

private:
    void HandleEvent(int32_t event, const TClick2CallMessage* message);
    bool Step(int32_t event, const TClick2CallMessage* message);
    void SetState(Click2CallState state);
    void SetEnd(int32_t cause, int32_t location, const CString& text);
    void ServerEnd(const TClick2CallMessage* message);
    void LocalEnd();

    IClick2CallHost* m_host;
    Click2CallState m_state = Click2CallState::Idle;
};
