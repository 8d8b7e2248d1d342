/*
 * Checks how calls are written to and read from the history text, one KEY=value line per field
 * with a line of dashes closing each record. Written() takes a call through a real file and
 * returns its text; ReadAll() parses such text, or text typed into a test, back into calls. Tests
 * chain the two to prove round trips, and feed hand-made lines to cover older layouts and broken
 * values.
 */
#include "calls/CallRecord.h"

#include "calls/CallStates.h"
#include "framework/Time.h"
#include "kernel/RecordFile.h"
#include "kernel/tests/TempFolder.h"
#include "signalling/DateTimeValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The parts are taken as local time, so expected values follow the time zone of the machine that
// runs the tests.
int64_t Local(int y, int mo, int d, int h, int mi, int s)
{
    return CTime(y, mo, d, h, mi, s).GetTime();
}

// The bytes a record writes, as the history file would hold them.
std::string Written(const TCallFields& call, const TCallRecordOptions& options = {})
{
    TempFolder folder;
    const CString path = folder.Path() + "/history.dat";
    CRecordFile out;
    EXPECT_TRUE(out.OpenWrite(path));
    WriteCallRecord(out, call, options);
    EXPECT_TRUE(out.Commit());
    CRecordFile in;
    EXPECT_TRUE(in.OpenRead(path));
    return in.Text();
}

// Reads until the text is used up. A call is kept even when the reader refuses it, and `results`
// then holds the verdict at the same index. Text after the last divider counts as a further entry.
std::vector<TCallFields> ReadAll(const std::string& text, std::vector<bool>* results = nullptr)
{
    CRecordFile in;
    in.OpenText(text.data(), text.size());
    std::vector<TCallFields> calls;
    while (in.Tell() < text.size()) {
        TCallFields call;
        const bool ok = ReadCallRecord(in, call);
        if (results != nullptr)
            results->push_back(ok);
        calls.push_back(call);
    }
    return calls;
}

// Only what the record carries.
TCallFields Kept(const TCallFields& call)
{
    // Both sides of a round-trip comparison go through here, which blanks the fields that are not
    // stored. A field added to the record must be copied here too, or its loss would go unnoticed.
    TCallFields kept;
    kept.m_strNumber = call.m_strNumber;
    kept.m_strName = call.m_strName;
    kept.m_nCallType = call.m_nCallType;
    kept.m_nOtherPartyType = call.m_nOtherPartyType;
    kept.m_nEndCause = call.m_nEndCause;
    kept.m_nEndCauseSip = call.m_nEndCauseSip;
    kept.m_strEndCause = call.m_strEndCause;
    kept.m_nEndLocation = call.m_nEndLocation;
    kept.m_startTime = call.m_startTime;
    kept.m_connectTime = call.m_connectTime;
    kept.m_endTime = call.m_endTime;
    kept.m_nDurationSeconds = call.m_nDurationSeconds;
    kept.m_strRecordingFile = call.m_strRecordingFile;
    kept.m_bNewVoicemail = call.m_bNewVoicemail;
    return kept;
}

TCallFields SampleCall()
{
    TCallFields call;
    call.m_strNumber = "+31201234567";
    call.m_strName = "Ann";
    call.m_nCallType = kCallTypeP2PIn;
    call.m_nOtherPartyType = kPartySip;
    call.m_nEndCause = 99;
    call.m_nEndCauseSip = 486;
    call.m_strEndCause = "Busy here";
    call.m_nEndLocation = kEndForwarded;
    call.m_startTime = Local(2008, 3, 5, 9, 7, 2);
    call.m_connectTime = Local(2008, 3, 5, 9, 7, 10);
    call.m_endTime = Local(2008, 3, 5, 10, 9, 15);
    // Agrees with the times above: 9:07:10 to 10:09:15 is 1 h 2 min 5 s, or 3600 + 120 + 5.
    call.m_nDurationSeconds = 3725;
    // The folder and file names begin with n and r on purpose: the path holds a backslash before
    // each, which must not be read back as a line break.
    call.m_strRecordingFile = "C:\\new\\rec.wav";
    call.m_bNewVoicemail = true;
    return call;
}

TEST(CallRecord, WritesTheLinesOfTheLayoutWithUnpaddedDates)
{
    // recordingExists has to be set for the RECORDING line to appear. The 3725 seconds come out as
    // 1:2:5, without leading zeros like the dates.
    EXPECT_EQ(
        Written(SampleCall(), {.recordingExists = true}),
        "NUMBER=+31201234567\r\nNAME=Ann\r\nCALLTYPEV2=3\r\nOTHERPARTYTYPE=3\r\nENDCAUSE=99\r\n"
        "ENDCAUSESIP=486\r\nENDCAUSESTRING=Busy here\r\nENDLOCATION=5\r\n"
        "CALLSTARTTIME=2008-3-5 9:7:2\r\nCONNSTARTTIME=2008-3-5 9:7:10\r\nCALLENDTIME=2008-3-5 10:9:15\r\n"
        "DURATION=1:2:5\r\nRECORDING=C:\\new\\rec.wav\r\nNEWVOICEMAIL=YES\r\n----------\r\n");
}

TEST(CallRecord, EveryFieldReadsBackAsWritten)
{
    const TCallFields call = SampleCall();
    const auto calls = ReadAll(Written(call, {.recordingExists = true}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Kept(calls[0]), Kept(call));
}

// A call that never connected has no connect time, and keeps none.
TEST(CallRecord, UnsetTimesReadBackUnset)
{
    TCallFields call = SampleCall();
    call.m_connectTime = 0;
    call.m_endTime = 0;
    const std::string text = Written(call);
    // An unset time is written as the start of 1970, and exactly this value must read back as 0
    // instead of being raised to 1980 like other early dates.
    EXPECT_NE(text.find("CONNSTARTTIME=1970-1-1 0:0:0\r\n"), std::string::npos);
    const auto calls = ReadAll(text);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].m_connectTime, 0);
    EXPECT_EQ(calls[0].m_endTime, 0);
    EXPECT_EQ(Written(calls[0]), text);
    // A duration of any size cannot overflow the sum.
    const auto longCall = ReadAll("NUMBER=1\nDURATION=2000000:0:1\n----------\n");
    // The sum wraps at 32 bits: 2000000 × 3600 + 1 = 7200000001, less 4294967296, leaves
    // 2905032705.
    EXPECT_EQ(longCall[0].m_nDurationSeconds, 2905032705u);
    // Other early years are still raised to 1980.
    const auto early = ReadAll("NUMBER=1\nCALLSTARTTIME=1970-1-1 0:0:1\n----------\n");
    // Just one second away from the unset value, so it counts as a real date. Only the year is
    // replaced; month, day and time stay.
    EXPECT_EQ(early[0].m_startTime, Local(1980, 1, 1, 0, 0, 1));
}

// Names, numbers and end texts come from peers and the service.
TEST(CallRecord, TextFromTheNetworkCannotAddOrBreakRecords)
{
    TCallFields hostile = SampleCall();
    // Holds a divider and a NUMBER line of its own. Written as it stands, it would end the record
    // early and start a forged one.
    hostile.m_strName = "Eve\n----------\nNUMBER=+999\r\nNAME=forged";
    // A real carriage return next to a backslash followed by n: the two must stay distinct through
    // writing and reading.
    hostile.m_strNumber = "+1\r2\\n3";
    hostile.m_strEndCause = "bye\r\n----------\r\nTYPE=CALL";
    TCallFields second = SampleCall();
    second.m_strName = "Bob";

    const std::string text = Written(hostile) + Written(second);
    std::vector<bool> results;
    const auto calls = ReadAll(text, &results);
    // Two calls in, two out: the hostile text neither adds a record nor swallows the one after it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_EQ(calls[0].m_strName, hostile.m_strName);
    EXPECT_EQ(calls[0].m_strNumber, hostile.m_strNumber);
    EXPECT_EQ(calls[0].m_strEndCause, hostile.m_strEndCause);
    EXPECT_EQ(calls[1].m_strName, "Bob");
    // Writing what was read gives the same bytes again.
    EXPECT_EQ(Written(calls[0]), Written(hostile));
}

TEST(CallRecord, OptionalLinesAndTheGroupForm)
{
    TCallFields call = SampleCall();
    // A duration of zero is not written at all, and the RECORDING line goes when the recording is
    // not there, even though the call still names one.
    call.m_nDurationSeconds = 0;
    const std::string noRecording = Written(call, {.recordingExists = false});
    EXPECT_EQ(noRecording.find("DURATION="), std::string::npos);
    EXPECT_EQ(noRecording.find("RECORDING="), std::string::npos);

    const CString group = "Forwarded to Ann";
    // The group form replaces the call's own identity: the number is empty, the name is the
    // group's, and the type turns to outbound P2P although the sample call is inbound.
    const auto calls = ReadAll(Written(SampleCall(), {.groupName = &group}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].m_strNumber, "");
    EXPECT_EQ(calls[0].m_strName, "Forwarded to Ann");
    EXPECT_EQ(calls[0].m_nCallType, kCallTypeP2POut);
}

// One older record: `lines` is put between a NUMBER line and the divider, and the three numbers
// are what the reader must make of it. A 0 means the field stays unset or is cleared.
struct TOldCase
{
    const char* title;
    const char* lines;
    int32_t callType;
    int32_t endCause;
    int32_t endLocation;
};

TEST(CallRecord, OlderLayoutIsConverted)
{
    // Old CALLTYPE and DIRECTION combine into one type, whichever comes first: 1 with 1 or 2 gives
    // 1 or 2, and 2 with 1 or 2 gives 3 or 4. Another pair leaves the type already read. RESULT
    // becomes a cause and a location; for 7 the location hangs on the call type, 4 for inbound, 5
    // for the others and 0 without a type. 1 wipes cause and location read earlier, while 8 leaves
    // them.
    const TOldCase cases[] = {
        {"pstn in", "CALLTYPE=1\nDIRECTION=1\n", 1, 0, 0},
        {"pstn out", "DIRECTION=2\nCALLTYPE=1\n", 2, 0, 0},
        {"p2p in", "CALLTYPE=2\nDIRECTION=1\n", 3, 0, 0},
        {"p2p out", "CALLTYPE=2\nDIRECTION=2\n", 4, 0, 0},
        {"unknown pair keeps the type", "CALLTYPEV2=31\nCALLTYPE=3\nDIRECTION=1\n", 31, 0, 0},
        {"result 2", "RESULT=2\n", 0, 1, 4},
        {"result 3", "RESULT=3\n", 0, 1, 5},
        {"result 4", "RESULT=4\n", 0, 2, 5},
        {"result 5", "RESULT=5\n", 0, 3, 5},
        {"result 6", "RESULT=6\n", 0, 3, 4},
        {"result 7 inbound", "CALLTYPEV2=3\nRESULT=7\n", 3, 24, 4},
        {"result 7 outbound", "CALLTYPEV2=2\nRESULT=7\n", 2, 24, 5},
        {"result 7 plug-in", "CALLTYPEV2=31\nRESULT=7\n", 31, 24, 5},
        {"result 7 no type", "RESULT=7\n", 0, 24, 0},
        {"result 1 clears", "ENDCAUSE=9\nENDLOCATION=2\nRESULT=1\n", 0, 0, 0},
        {"result 8 keeps", "ENDCAUSE=9\nENDLOCATION=2\nRESULT=8\n", 0, 9, 2},
    };
    for (const TOldCase& c : cases) {
        const std::string text = std::string("NUMBER=1\n") + c.lines + "----------\n";
        const auto calls = ReadAll(text);
        ASSERT_EQ(calls.size(), 1u) << c.title;
        EXPECT_EQ(calls[0].m_nCallType, c.callType) << c.title;
        EXPECT_EQ(calls[0].m_nEndCause, c.endCause) << c.title;
        EXPECT_EQ(calls[0].m_nEndLocation, c.endLocation) << c.title;
    }
}

TEST(CallRecord, DatesKeysAndValuesAsOlderFilesHoldThem)
{
    // The first record has CRLF ends, keys in lower case, and dates both with and without padding;
    // the second has bare line feeds. The last lacks both a number and a divider, yet still comes
    // back as an entry.
    const auto calls = ReadAll("number=+1\r\n"
                               "STARTTIME=2003-1-2 3:4:5\r\n"
                               "ENDTIME=2003-01-02 03:14:05\r\n"
                               "newvoicemail=yes\r\n"
                               "DURATION=0:10\r\n"
                               "----------\r\n"
                               "NUMBER=+2\n"
                               "CALLSTARTTIME=1975-6-7 8:9:10\n"
                               "CONNSTARTTIME=2001-1-1 1:1\n"
                               "ENDCAUSE=abc\n"
                               "----------\n"
                               "NAME=no number here\n");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].m_startTime, Local(2003, 1, 2, 3, 4, 5));
    // The older STARTTIME key fills the connect time as well as the start time.
    EXPECT_EQ(calls[0].m_connectTime, Local(2003, 1, 2, 3, 4, 5));
    EXPECT_EQ(calls[0].m_endTime, Local(2003, 1, 2, 3, 14, 5));
    EXPECT_TRUE(calls[0].m_bNewVoicemail);
    // A duration of two parts is not taken as minutes and seconds but dropped. In the second
    // record a time without seconds likewise gives 0, as does a cause that is no number.
    EXPECT_EQ(calls[0].m_nDurationSeconds, 0u);
    EXPECT_EQ(calls[1].m_startTime, Local(1980, 6, 7, 8, 9, 10));
    EXPECT_EQ(calls[1].m_connectTime, 0);
    EXPECT_EQ(calls[1].m_nEndCause, 0);

    CRecordFile in;
    const std::string orphan = "NAME=no number here\n----------\n";
    in.OpenText(orphan.data(), orphan.size());
    TCallFields call;
    // Without a number the record is refused, but the fields read so far stay filled in, so a
    // caller has to go by the return value and not by the contents.
    EXPECT_FALSE(ReadCallRecord(in, call));
    EXPECT_EQ(call.m_strName, "no number here");
}

TEST(CallRecord, MissedCallNotice)
{
    TDateTime when;
    when.date = {2009, 11, 30};
    when.time = {23, 59, 1};
    TCallFields call;
    // Only the number and the time come from the notice. The call type, party, cause and location
    // are fixed by the function, and the end text is built around the number.
    SetMissedCall(call, "+3120555", when);
    EXPECT_EQ(call.m_strNumber, "+3120555");
    EXPECT_EQ(call.m_nCallType, kCallTypePstnIn);
    EXPECT_EQ(call.m_nOtherPartyType, kPartyPhone);
    EXPECT_EQ(call.m_nEndCause, 3);
    EXPECT_EQ(call.m_nEndLocation, kEndRemote);
    // The notice's date and time are taken as local time, with no shift between zones.
    EXPECT_EQ(call.m_startTime, Local(2009, 11, 30, 23, 59, 1));
    EXPECT_EQ(call.m_strEndCause, "You have missed a call from +3120555.");
}

} // namespace
