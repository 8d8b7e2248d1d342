#pragma once
// CQueuedMessage: an offline text message, one that another user sent while
// this user was not logged on and the service delivered afterwards. The main
// window makes one per delivered message and hands it to the history store,
// which owns it and keeps it in the history file as a record of its own:
//   TIME=<year>-<month>-<day> <hour>:<minute>:<second>   (local time)
//   SENDER=<sender; "\", CR and LF as "\\", "\r" and "\n">
//   MESSAGE=<text, each line break as "<BR>">
//   READ=YES|NO
//   ID=<the service's number of the text>          (when the service named it)
//   SENT=<year>-<month>-<day> <hour>:<minute>:<second>   (its time there)
//   ----------
// The service sends a text again until it hears that the text was kept, so
// one that arrives again (the program ended between keeping it and saying
// so) is known by its number, sender and time there, and kept once. Older
// readers skip the two lines. Portable.
#include <cstdint>

#include "framework/String.h"
#include "kernel/HistoryRecords.h"

class CQueuedMessage : public IHistoryRecord
{
public:
    CQueuedMessage() = default;

    int64_t GetHistoryTime() const override { return m_time; }
    void WriteRecord(CRecordFile& file) override;
    // Always true: a record with lines missing keeps those fields.
    bool ReadRecord(CRecordFile& file) override;

    // The same text of the service: number, sender, time there and words
    // alike. A text the service did not name is like no other.
    bool IsSameServiceText(const CQueuedMessage& other) const;

    int64_t m_time = 0; // seconds since 1970, when it was received
    bool m_read = false;
    CString m_sender;
    CString m_message; // lines end in CR LF or LF
    bool m_numbered = false;
    uint32_t m_number = 0;
    CString m_sentAt; // the service's time of the text, as the record writes it
};
