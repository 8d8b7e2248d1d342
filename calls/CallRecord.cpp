/*
 * Turns a TCallFields into a block of text lines in a CRecordFile and back, and fills one from a
 * missed-call notice. Writer and reader are tied only by the spelling of the keys, so a key
 * changed on one side must change on the other. The reader picks the field by the key of each
 * line, and a later line overrides an earlier one. Fields without a line, such as the tick counts,
 * do not reach the file. Apart from the duration, reading leaves a field whose line is absent as
 * it was passed in, so each record needs a fresh TCallFields.
 */
#include "calls/CallRecord.h"

#include "calls/CallStates.h"
#include "calls/CallTexts.h"
#include "framework/DurableFile.h"
#include "framework/Time.h"
#include "kernel/RecordFile.h"
#include "signalling/DateTimeValues.h"

namespace {

// Earlier years are raised to this one when read.
constexpr int kFirstYear = 1980;

// Numbers need no escaping, since digits and a sign cannot break a line. The key brings its own
// "=": -1 under "ENDCAUSESIP=" becomes "ENDCAUSESIP=-1".
void WriteInt(CRecordFile& file, const char* key, int32_t value)
{
    CString line;
    line.Format("%s%d\n", key, value);
    file.WriteString(line);
}

// A value that came from outside: it stays on its line and reads back as it was.
void WriteText(CRecordFile& file, const char* key, const CString& value)
{
    file.WriteString(key);
    file.WriteString(EscapeLineValue(value));
    file.WriteString("\n");
}

int32_t ReadInt(const CString& value)
{
    int v = 0;
    // A value that does not scan counts as 0 and does not fail the record; for an end cause that
    // is kCauseNone.
    return ScanIntegers(value, "%d", &v, 1) == 1 ? v : 0;
}

// The older layout's RESULT as end cause and location.
void ConvertResult(TCallFields& call, int result)
{
    int cause;
    int location;
    switch (result) {
    case 0:
    case 1:
        cause = kCauseNone, location = 0;
        break;
    case 2:
        cause = kCauseNormal, location = kEndLocal;
        break;
    case 3:
        cause = kCauseNormal, location = kEndForwarded;
        break;
    case 4:
        cause = kCauseBusy, location = kEndForwarded;
        break;
    case 5:
        cause = kCauseNotAnswered, location = kEndForwarded;
        break;
    case 6:
        cause = kCauseNotAnswered, location = kEndLocal;
        break;
    case 7:
        cause = kCauseRejected;
        // A rejection is placed on the side that was called: type 1 is inbound and gives kEndLocal
        // (4), type 2 is outbound and gives kEndForwarded (5). A type not yet read has no
        // direction and gives 0.
        location = CallDirection(call.m_nCallType) == 1   ? kEndLocal
                   : CallDirection(call.m_nCallType) == 2 ? kEndForwarded
                                                          : 0;
        break;
    default:
        // An unknown result leaves the call's cause, location and text alone. The return also
        // keeps the two variables, which only the cases above set, from being read without a
        // value.
        return;
    }
    call.m_nEndCause = cause;
    call.m_nEndLocation = location;
    // The old result has no text of its own, so one read earlier is dropped because it would
    // belong to another cause.
    call.m_strEndCause.Empty();
}

} // namespace

void WriteRecordTime(CRecordFile& file, const char* key, int64_t time)
{
    CString line;
    if (time == 0) {
        // Not the local calendar of 0, which reads back as 1980: a fixed
        // mark, so a call that never connected stays so.
        line.Format("%s1970-1-1 0:0:0\n", key);
    } else {
        const CTime t(time);
        line.Format("%s%d-%d-%d %d:%d:%d\n", key, t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(),
                    t.GetMinute(), t.GetSecond());
    }
    file.WriteString(line);
}

void ReadRecordTime(const CString& value, int64_t& time)
{
    int v[6];
    if (ScanIntegers(value, "%d-%d-%d %d:%d:%d", v, 6) != 6)
        return;
    // The mark must be tested before the year is raised, or a call that never connected would come
    // back as connected at the start of 1980.
    if (v[0] == 1970 && v[1] == 1 && v[2] == 1 && v[3] == 0 && v[4] == 0 && v[5] == 0) {
        time = 0;
        return;
    }
    // Only the year is raised: 1975-6-2 becomes 1980-6-2 at the same time of day.
    const CTime t(v[0] < kFirstYear ? kFirstYear : v[0], v[1], v[2], v[3], v[4], v[5]);
    if (t.IsValid())
        time = t.GetTime();
}

void WriteCallRecord(CRecordFile& file, const TCallFields& call, const TCallRecordOptions& options)
{
    CString number = call.m_strNumber;
    CString name = call.m_strName;
    int32_t type = call.m_nCallType;
    // The group's values go into the local copies, so the call itself stays unchanged. Causes,
    // times and duration written below are still those of the leg.
    if (options.groupName != nullptr) {
        number.Empty();
        name = *options.groupName;
        type = kCallTypeP2POut;
    }
    WriteText(file, "NUMBER=", number);
    WriteText(file, "NAME=", name);
    WriteInt(file, "CALLTYPEV2=", type);
    WriteInt(file, "OTHERPARTYTYPE=", call.m_nOtherPartyType);
    WriteInt(file, "ENDCAUSE=", call.m_nEndCause);
    WriteInt(file, "ENDCAUSESIP=", call.m_nEndCauseSip);
    WriteText(file, "ENDCAUSESTRING=", call.m_strEndCause);
    WriteInt(file, "ENDLOCATION=", call.m_nEndLocation);
    WriteRecordTime(file, "CALLSTARTTIME=", call.m_startTime);
    WriteRecordTime(file, "CONNSTARTTIME=", call.m_connectTime);
    WriteRecordTime(file, "CALLENDTIME=", call.m_endTime);
    // A zero duration gets no line; the reader starts from 0, so it still reads back as 0.
    if (call.m_nDurationSeconds != 0) {
        const uint32_t s = call.m_nDurationSeconds;
        CString line;
        // Hours are not wrapped into days: 3725 seconds give 1:2:5 and 90000 give 25:0:0.
        // DurationSeconds turns them back.
        line.Format("DURATION=%u:%u:%u\n", s / 3600, s % 3600 / 60, s % 60);
        file.WriteString(line);
    }
    // A path of this machine, written as older versions did: escaping would
    // turn "\n" of "C:\new" into a line break when read back.
    if (!call.m_strRecordingFile.IsEmpty() && options.recordingExists)
        file.WriteValue("RECORDING=", call.m_strRecordingFile);
    file.WriteString(call.m_bNewVoicemail ? "NEWVOICEMAIL=YES\n" : "NEWVOICEMAIL=NO\n");
    // The closing line must come last: without it the reader would run on and put the next
    // record's lines into this call.
    file.WriteString("----------\n");
}

bool ReadCallRecord(CRecordFile& file, TCallFields& call)
{
    call.m_nDurationSeconds = 0;
    int oldType = -1;
    int oldDirection = -1;
    bool hasNumber = false;
    CString line;
    CString v;
    while (file.ReadLine(line)) {
        if (line.CompareNoCase("----------") == 0)
            break;
        if (HasKey(line, "NUMBER=", &v)) {
            // The line counts, not its content: a group's record is written with an empty number
            // and is still a valid record.
            call.m_strNumber = UnescapeLineValue(v);
            hasNumber = true;
        } else if (HasKey(line, "NAME=", &v)) {
            call.m_strName = UnescapeLineValue(v);
        } else if (HasKey(line, "CALLTYPEV2=", &v)) {
            call.m_nCallType = ReadInt(v);
        } else if (HasKey(line, "OTHERPARTYTYPE=", &v)) {
            call.m_nOtherPartyType = ReadInt(v);
        } else if (HasKey(line, "ENDCAUSE=", &v)) {
            call.m_nEndCause = ReadInt(v);
        } else if (HasKey(line, "ENDCAUSESIP=", &v)) {
            call.m_nEndCauseSip = ReadInt(v);
        } else if (HasKey(line, "ENDCAUSESTRING=", &v)) {
            call.m_strEndCause = UnescapeLineValue(v);
        } else if (HasKey(line, "ENDLOCATION=", &v)) {
            call.m_nEndLocation = ReadInt(v);
        } else if (HasKey(line, "STARTTIME=", &v)) {
            // This older key holds a single time, which serves as both start and connect time.
            ReadRecordTime(v, call.m_startTime);
            ReadRecordTime(v, call.m_connectTime);
        } else if (HasKey(line, "ENDTIME=", &v)) {
            ReadRecordTime(v, call.m_endTime);
        } else if (HasKey(line, "CALLSTARTTIME=", &v)) {
            ReadRecordTime(v, call.m_startTime);
        } else if (HasKey(line, "CONNSTARTTIME=", &v)) {
            ReadRecordTime(v, call.m_connectTime);
        } else if (HasKey(line, "CALLENDTIME=", &v)) {
            ReadRecordTime(v, call.m_endTime);
        } else if (HasKey(line, "DURATION=", &v)) {
            int d[3];
            call.m_nDurationSeconds = ScanIntegers(v, "%d:%d:%d", d, 3) == 3 ? DurationSeconds(d) : 0;
        } else if (HasKey(line, "RECORDING=", &v)) {
            call.m_strRecordingFile = UnescapeLineBreaks(v);
        } else if (HasKey(line, "NEWVOICEMAIL=", &v)) {
            call.m_bNewVoicemail = v.CompareNoCase("YES") == 0;
        } else if (HasKey(line, "CALLTYPE=", &v)) {
            oldType = ReadInt(v);
        } else if (HasKey(line, "DIRECTION=", &v)) {
            oldDirection = ReadInt(v);
        }
        // Checked after each line because the two old keys may come in either order. Type 2 with
        // direction 1 gives (2 - 1) * 2 + 1 = 3, an inbound P2P call. Values other than 1 and 2
        // are ignored; a valid pair wins over CALLTYPEV2= in the same record.
        if (oldType != -1 && oldDirection != -1 && oldType >= 1 && oldType <= 2 && oldDirection >= 1 &&
            oldDirection <= 2)
            call.m_nCallType = (oldType - 1) * 2 + oldDirection;
        // Kept out of the chain above so that the call type is up to date first; ConvertResult
        // needs its direction for a rejected call.
        if (HasKey(line, "RESULT=", &v))
            ConvertResult(call, ReadInt(v));
    }
    return hasNumber;
}

void SetMissedCall(TCallFields& call, const CString& number, const TDateTime& time)
{
    call.m_strNumber = number;
    call.m_nOtherPartyType = kPartyPhone;
    call.m_nEndCause = kCauseNotAnswered;
    int64_t clock = 0;
    // A notice time that cannot be converted leaves the start time as it was. Connect and end
    // times are not touched, so in a fresh TCallFields they stay 0, never reached.
    if (time.ToTime(clock))
        call.m_startTime = clock;
    call.m_nEndLocation = kEndRemote;
    call.m_nCallType = kCallTypePstnIn;
    call.m_strEndCause = FormatCallText(307, static_cast<const char*>(number));
}
