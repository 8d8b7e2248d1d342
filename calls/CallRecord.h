#pragma once
// TCallFields: what a call keeps once it has ended, the part of a call the
// history copies and stores; and the call's record of the history file:
// KEY=VALUE lines ended by "----------", dates in local time without leading
// zeros, plus the keys of the older layout, which are read but never written.
//
// Names, numbers and end texts come from the network: they are written with
// their line breaks and backslashes escaped, so no peer can end a line early
// or add a record of its own, and they read back as they were. The caller
// holds the calls lock. Portable.
#include <cstdint>

#include "framework/String.h"

class CRecordFile;
struct TDateTime;

struct TCallFields
{
    CString m_strNumber;
    CString m_strName;
    int32_t m_nCallType = 0;
    int32_t m_nOtherPartyType = 0;
    int32_t m_nEndCause = 0;
    CString m_strEndCause;
    int32_t m_nEndCauseSip = -1;
    int32_t m_nEndLocation = 0;
    bool m_bEverConnected = false;
    // Seconds since 1970; 0 = not yet.
    int64_t m_startTime = 0;
    int64_t m_connectTime = 0;
    int64_t m_endTime = 0;
    // System tick counts (ms) of creation, ringing begun and ended, first
    // connect and end.
    uint32_t m_nCreateTick = 0;
    uint32_t m_nAlertTick = 0;
    uint32_t m_nRingTick = 0;
    uint32_t m_nConnectTick = 0;
    uint32_t m_nEndTick = 0;
    uint32_t m_nDurationSeconds = 0;
    CString m_strRecordingFile;
    bool m_bNewVoicemail = false;
    int32_t m_nConferenceStream = -1;
    int32_t m_nWanNumber = -1;

    friend bool operator==(const TCallFields&, const TCallFields&) = default;
};

struct TCallRecordOptions
{
    // A leg of a call group is stored as the group: no number, the group's
    // name, an outbound P2P call.
    const CString* groupName = nullptr;
    // The RECORDING line is written only for a file that exists.
    bool recordingExists = false;
};

void WriteCallRecord(CRecordFile& file, const TCallFields& call, const TCallRecordOptions& options = {});
// Reads up to the closing line or the end; false when no NUMBER line came.
bool ReadCallRecord(CRecordFile& file, TCallFields& call);

// A time line of the records ("KEY=y-m-d h:m:s", local time, no leading
// zeros). A time that was never set (0) is written as "1970-1-1 0:0:0" and
// read back as 0; any other year before 1980 reads as 1980. A line without
// all six numbers leaves the time as it was.
void WriteRecordTime(CRecordFile& file, const char* key, int64_t time);
void ReadRecordTime(const CString& value, int64_t& time);
// Hours, minutes and seconds of a DURATION line as seconds; numbers of any
// size cannot overflow (the result wraps as the stored 32-bit value does).
constexpr uint32_t DurationSeconds(const int hms[3])
{
    return uint32_t(int64_t(hms[0]) * 3600 + int64_t(hms[1]) * 60 + hms[2]);
}

// A missed-call notice of the service as a history call.
void SetMissedCall(TCallFields& call, const CString& number, const TDateTime& time);
