/*
 * Three record classes and a factory let the history store save and load entries without the real
 * call classes. Each WriteRecord puts out KEY=VALUE lines and the separator, and each ReadRecord
 * takes them back through ReadLines, where an unknown key is skipped and an absent one leaves its
 * field as it was. The fields are public, so a test fills a record before handing it over and
 * looks into it after a reload. The objects share no state, and the factory keeps no pointer to
 * what it creates.
 */
#pragma once
// Test doubles of the call, SMS and click-to-call records of the calls
// subsystem, written and read as those records are (KEY=VALUE lines up to
// "----------"), with the maker the history store takes. Shared by the tests
// and the history reader's fuzz target.
#include <cstdlib>

#include "kernel/HistoryRecords.h"
#include "kernel/RecordFile.h"

namespace history_doubles {

// Reads the record's lines; calls take(key-line rest) for each KEY= given.
template <typename Take> void ReadLines(CRecordFile& file, Take take)
{
    CString line;
    // The separator is consumed here, so the next read starts at the following record. The end of
    // the file ends the loop as well, which lets a cut-off record still yield the lines it has.
    while (file.ReadLine(line)) {
        if (line.CompareNoCase("----------") == 0)
            break;
        take(line);
    }
}

inline int64_t ToTime(const CString& text)
{
    // Text without a leading number gives 0, and a value out of range is clamped by strtoll, so a
    // damaged time does not reject the record.
    return std::strtoll(text, nullptr, 10);
}

class FakeCall : public IHistoryCall
{
public:
    int64_t GetHistoryTime() const override { return start; }
    void WriteRecord(CRecordFile& file) override
    {
        file.WriteValue("NUMBER=", number);
        CString time;
        time.Format("%lld", static_cast<long long>(start));
        file.WriteValue("CALLSTARTTIME=", time);
        file.WriteValue("RECORDING=", recording);
        // The line ends with a bare LF here; the store tests expect CR LF on disk, so that change
        // belongs to CRecordFile and not to the records.
        file.WriteString(newVoicemail ? "NEWVOICEMAIL=YES\n" : "NEWVOICEMAIL=NO\n");
        file.WriteString("----------\n");
    }
    bool ReadRecord(CRecordFile& file) override
    {
        // A call counts as read once a NUMBER= line was seen, even an empty one. A record with
        // just CALLSTARTTIME=5 returns false and becomes no entry.
        bool numbered = false;
        ReadLines(file, [&](const CString& line) {
            CString rest;
            if (HasKey(line, "NUMBER=", &rest)) {
                number = UnescapeLineBreaks(rest);
                numbered = true;
            } else if (HasKey(line, "CALLSTARTTIME=", &rest)) {
                start = ToTime(rest);
            } else if (HasKey(line, "RECORDING=", &rest)) {
                recording = rest;
            } else if (HasKey(line, "NEWVOICEMAIL=", &rest)) {
                // Any value other than YES, in whatever case, clears the flag.
                newVoicemail = rest.CompareNoCase("YES") == 0;
            }
        });
        return numbered;
    }
    bool GetRecordingFile(CString& path) const override
    {
        // With no recording, path is left untouched and the result alone tells the caller.
        if (recording.IsEmpty())
            return false;
        path = recording;
        return true;
    }
    bool HasNewVoicemail() const override { return newVoicemail; }

    CString number;
    int64_t start = 0;
    CString recording;
    bool newVoicemail = false;
};

class FakeSms : public IHistorySms
{
public:
    int64_t GetHistoryTime() const override { return time; }
    void WriteRecord(CRecordFile& file) override
    {
        CString text;
        text.Format("%lld", static_cast<long long>(time));
        file.WriteValue("TIME=", text);
        file.WriteValue("GUID=", guid);
        file.WriteValue("TEXT=", body);
        file.WriteString("----------\n");
    }
    bool ReadRecord(CRecordFile& file) override
    {
        ReadLines(file, [&](const CString& line) {
            CString rest;
            if (HasKey(line, "TIME=", &rest))
                time = ToTime(rest);
            else if (HasKey(line, "GUID=", &rest))
                guid = rest;
            else if (HasKey(line, "TEXT=", &rest))
                body = UnescapeLineBreaks(rest);
        });
        // Unlike the call, an SMS has no required key, so even a record without a single known
        // line is accepted.
        return true;
    }
    CString GetGuid() const override { return guid; }

    int64_t time = 0;
    CString guid;
    CString body;
};

class FakeClick2Call : public IHistoryClick2Call
{
public:
    int64_t GetHistoryTime() const override { return start; }
    void WriteRecord(CRecordFile& file) override
    {
        file.WriteValue("ANR=", aSide);
        CString time;
        time.Format("%lld", static_cast<long long>(start));
        file.WriteValue("CALLSTARTTIME=", time);
        file.WriteString("----------\n");
    }
    bool ReadRecord(CRecordFile& file) override
    {
        // ANR= plays the part that NUMBER= has for a call: without it the record is refused.
        bool numbered = false;
        ReadLines(file, [&](const CString& line) {
            CString rest;
            if (HasKey(line, "ANR=", &rest)) {
                aSide = UnescapeLineBreaks(rest);
                numbered = true;
            } else if (HasKey(line, "CALLSTARTTIME=", &rest)) {
                start = ToTime(rest);
            }
        });
        return numbered;
    }

    CString aSide;
    int64_t start = 0;
};

class FakeFactory : public IHistoryObjectFactory
{
public:
    IHistoryCall* NewCall() override { return new FakeCall; }
    IHistorySms* NewSms() override { return new FakeSms; }
    IHistoryClick2Call* NewClick2Call() override { return new FakeClick2Call; }
};

} // namespace history_doubles
