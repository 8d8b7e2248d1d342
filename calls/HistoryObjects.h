#pragma once
// The calls subsystem's records in the kernel's history store: an ended
// call, an SMS (CSms itself) and a click-to-call session, and the factory the
// store's reader makes them with. Installed at start-up
// (CHistoryStore::SetFactory). Portable.
#include "calls/CallRecord.h"
#include "calls/Click2Call.h"
#include "kernel/HistoryRecords.h"

// An ended call as the history keeps it.
class CHistoryCall : public IHistoryCall, public TCallFields
{
public:
    CHistoryCall() = default;
    explicit CHistoryCall(const TCallFields& call) : TCallFields(call) {}

    // A leg of a call group is stored as the group.
    CString m_groupName;
    bool m_inGroup = false;

    int64_t GetHistoryTime() const override { return m_startTime; }
    void WriteRecord(CRecordFile& file) override;
    bool ReadRecord(CRecordFile& file) override;
    bool GetRecordingFile(CString& path) const override;
    bool HasNewVoicemail() const override { return m_bNewVoicemail; }
};

class CHistoryClick2Call : public IHistoryClick2Call
{
public:
    CHistoryClick2Call() = default;
    explicit CHistoryClick2Call(const CClick2CallSession& session);

    int64_t GetHistoryTime() const override { return m_session.m_startTime; }
    void WriteRecord(CRecordFile& file) override { m_session.WriteRecord(file); }
    bool ReadRecord(CRecordFile& file) override { return m_session.ReadRecord(file); }
    const CClick2CallSession& Session() const { return m_session; }

private:
    CClick2CallSession m_session;
};

class ISmsHost;

class CCallsHistoryFactory final : public IHistoryObjectFactory
{
public:
    // Where a stored SMS sends from, asked as each is read: a scheduled one
    // of an earlier run can still be cancelled. Without one it sends nothing.
    using SmsHostSource = ISmsHost* (*)();
    explicit CCallsHistoryFactory(SmsHostSource smsHost = nullptr) : m_smsHost(smsHost) {}

    IHistoryCall* NewCall() override;
    IHistorySms* NewSms() override;
    IHistoryClick2Call* NewClick2Call() override;

private:
    SmsHostSource m_smsHost;
};
