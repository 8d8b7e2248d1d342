/*
 * Adapts ended calls and click-to-call sessions to the history store's record interface and
 * creates the empty objects that its reader fills. The factory returns plain new objects and keeps
 * no pointer to them.
 */
#include "calls/HistoryObjects.h"

#include <filesystem>
#include <system_error>

#include "calls/Sms.h"

namespace {

bool FileExists(const CString& path)
{
    // With the error code, a failed lookup gives false instead of an exception; a folder also
    // gives false.
    std::error_code error;
    return !path.IsEmpty() && std::filesystem::is_regular_file(static_cast<const char*>(path), error);
}

} // namespace

void CHistoryCall::WriteRecord(CRecordFile& file)
{
    TCallRecordOptions options;
    // The options only point at the name, which lives in this object and so outlasts the write.
    options.groupName = m_inGroup ? &m_groupName : nullptr;
    options.recordingExists = FileExists(m_strRecordingFile);
    WriteCallRecord(file, *this, options);
}

bool CHistoryCall::ReadRecord(CRecordFile& file)
{
    return ReadCallRecord(file, *this);
}

bool CHistoryCall::GetRecordingFile(CString& path) const
{
    // Checked at each request, since the file may have gone since the call; on false, path is left
    // untouched.
    if (!FileExists(m_strRecordingFile))
        return false;
    path = m_strRecordingFile;
    return true;
}

CHistoryClick2Call::CHistoryClick2Call(const CClick2CallSession& session)
{
    // The part the history keeps: parties, end, times, duration.
    m_session.m_aSide = session.m_aSide;
    // Charges, call id and state are not copied and keep their defaults.
    m_session.m_bSide = session.m_bSide;
    m_session.m_endCause = session.m_endCause;
    m_session.m_endCauseText = session.m_endCauseText;
    m_session.m_endLocation = session.m_endLocation;
    m_session.m_startTime = session.m_startTime;
    m_session.m_connectTime = session.m_connectTime;
    m_session.m_endTime = session.m_endTime;
    m_session.m_connectTick = session.m_connectTick;
    m_session.m_endTick = session.m_endTick;
    m_session.m_duration = session.m_duration;
}

IHistoryCall* CCallsHistoryFactory::NewCall()
{
    return new CHistoryCall;
}

IHistorySms* CCallsHistoryFactory::NewSms()
{
    return new CSms(m_smsHost ? m_smsHost() : nullptr);
}

IHistoryClick2Call* CCallsHistoryFactory::NewClick2Call()
{
    return new CHistoryClick2Call;
}
