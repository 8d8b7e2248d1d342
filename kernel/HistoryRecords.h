#pragma once
// The objects the history store keeps: calls, SMS messages and click-to-call
// sessions live above the kernel (the calls subsystem) and implement these;
// the queued message (QueuedMessage.h) is the kernel's own. The store owns
// every object handed to it and releases it through the virtual destructor.
//
// A record is a run of KEY=VALUE lines ended by a line "----------"; its
// writer escapes the line breaks of every value that came from the network
// (CRecordFile::WriteValue), and its reader reads up to that line or the end
// of the file. Called by the store with the kernel lock held. Portable.
#include <cstdint>

#include "framework/String.h"

class CRecordFile;

class IHistoryRecord
{
public:
    virtual ~IHistoryRecord() = default;
    // The entry's time (seconds since 1970): the call's or session's start,
    // the message's time.
    virtual int64_t GetHistoryTime() const = 0;
    virtual void WriteRecord(CRecordFile& file) = 0;
    // False when the record's key line was missing (no entry is made then).
    virtual bool ReadRecord(CRecordFile& file) = 0;
};

class IHistoryCall : public IHistoryRecord
{
public:
    // The path of the call's voicemail recording, when such a file exists.
    virtual bool GetRecordingFile(CString& path) const = 0;
    virtual bool HasNewVoicemail() const = 0;
};

class IHistorySms : public IHistoryRecord
{
public:
    virtual CString GetGuid() const = 0;
};

class IHistoryClick2Call : public IHistoryRecord
{
};

// Makes the empty objects that the reader fills; installed at start-up.
class IHistoryObjectFactory
{
public:
    virtual IHistoryCall* NewCall() = 0;
    virtual IHistorySms* NewSms() = 0;
    virtual IHistoryClick2Call* NewClick2Call() = 0;

protected:
    ~IHistoryObjectFactory() = default;
};
