#pragma once
// CSms: one text message to a telephone number, as sent and as kept in the
// history: its send machine (request, the service's answer, the delivery
// report, cancelling a scheduled message), its user-interface texts and its
// history record. The platform part (the calls lock, the GUID, building and
// sending message 27, the clock) is the host's; a message without one
// (read from the history where the reader gives none) sends nothing.
//
// Owned by the history store once sent. Every operation that drives the
// machine holds the host's lock (the kernel's calls lock) throughout.
// Portable.
#include <cstdint>

#include "framework/String.h"
#include "kernel/HistoryRecords.h"
#include "signalling/DateTimeValues.h"

class CSms;

// What the machine reads of the service's answer (message 28).
struct TSmsAnswer
{
    bool hasResult = false; // ResultV1
    int32_t result = 0;
    int32_t result2 = 0;
    CString resultText;
    bool hasEndCause = false; // EndCauseV1
    int32_t endCause = 0;
    bool hasDestination = false; // DestinationV1
    CString destinationNumber;
};

class ISmsHost
{
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // False when no GUID could be made.
    virtual bool CreateGuid(CString& guid) = 0;
    // Message 27 with request type 1 (send) or 7 (cancel).
    virtual void SendRequest(const CSms& sms) = 0;
    virtual void SendCancel(const CSms& sms) = 0;
    virtual void Trace(const CString& line) = 0;
    virtual int64_t Now() = 0;

protected:
    ~ISmsHost() = default;
};

enum class SmsState : uint32_t
{
    Null = 0,
    Requesting = 1,
    Failed = 3,
    Delivered = 4,
    Scheduled = 5,
    Cancelling = 6,
    Cancelled = 7,
};

enum class SmsEvent : int32_t
{
    Send = 0,
    Answer = 1,
    Report = 2,
    Cancel = 3,
};

// The user's date (long form) and time (no seconds) of a moment; installed
// by the application, else day-month-year and hours:minutes.
using SmsDateFormatter = void (*)(const TDateTime& when, CString& date, CString& time);
void SetSmsDateFormatter(SmsDateFormatter formatter);

class CSms : public IHistorySms
{
public:
    explicit CSms(ISmsHost* host = nullptr) : m_host(host) {}

    void SetOtherPartyNumber(const CString& number) { m_otherPartyNumber = number; }
    void SetOtherPartyName(const CString& name) { m_otherPartyName = name; }
    void SetCallerId(const CString& callerId) { m_callerId = callerId; }
    void SetSourceTag(int32_t tag) { m_sourceTag = tag; }
    void SetDestinationIsContact(bool contact) { m_destinationIsContact = contact; }
    void SetText(const CString& text) { m_text = text; }
    // A contact card (its twelve texts, as the card element carries them)
    // goes instead of a text.
    static constexpr int kVcardTexts = 12;
    void SetVcard(const CString (&texts)[kVcardTexts])
    {
        for (int i = 0; i < kVcardTexts; ++i)
            m_vcard[i] = texts[i];
        m_hasVcard = true;
    }
    bool HasVcard() const { return m_hasVcard; }
    const CString& GetVcardText(int index) const { return m_vcard[index]; }
    void SetTimeToSend(const TDateTime& when)
    {
        m_timeToSend = when;
        m_scheduled = true;
    }

    int64_t GetTime() const { return m_time; }
    CString GetGuid() const override { return m_guid; }
    const CString& GetOtherPartyNumber() const { return m_otherPartyNumber; }
    const CString& GetOtherPartyName() const { return m_otherPartyName; }
    const CString& GetCallerId() const { return m_callerId; }
    int32_t GetSourceTag() const { return m_sourceTag; }
    bool IsDestinationContact() const { return m_destinationIsContact; }
    bool IsScheduled() const { return m_scheduled; }
    const TDateTime& GetTimeToSend() const { return m_timeToSend; }
    int32_t GetEndCause() const { return m_endCause; }
    int32_t GetFailCode() const { return m_failCode; }
    uint32_t GetDirection() const { return m_direction; }
    SmsState GetState() const { return m_state; }

    // "Name (+number)", or the number alone; "+" in front unless it begins
    // with "0" or "+".
    CString GetOtherPartyText() const;
    // Unless raw, every line break becomes one blank.
    CString GetText(bool raw) const;
    CString GetStateText(bool reportAsSent) const;
    static const char* GetStateName(uint32_t state);

    // False (nothing sent) when no GUID could be made.
    bool Send();
    void Cancel();
    void OnAnswer(const TSmsAnswer& answer);
    // The delivery status of a report (8 delivered).
    void OnDeliveryStatus(int32_t status);

    int64_t GetHistoryTime() const override { return m_time; }
    void WriteRecord(CRecordFile& file) override;
    bool ReadRecord(CRecordFile& file) override;

private:
    void HandleEvent(SmsEvent event, const TSmsAnswer* answer, int32_t status);
    void SetState(SmsState state);
    void Failed(const TSmsAnswer& answer, bool setFailCode);

    ISmsHost* m_host;
    int64_t m_time = 0;
    CString m_guid;
    CString m_otherPartyNumber;
    CString m_otherPartyName;
    CString m_text;
    int32_t m_sourceTag = 0;
    uint32_t m_direction = 0;
    int32_t m_endCause = 0;
    int32_t m_failCode = 0;
    CString m_callerId;
    bool m_scheduled = false;
    TDateTime m_timeToSend;
    bool m_destinationIsContact = false;
    bool m_hasVcard = false;
    CString m_vcard[kVcardTexts];
    SmsState m_state = SmsState::Null;
};
