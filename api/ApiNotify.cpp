#include "api/ApiText.h"
#include "api/VoipApi.h"

void CVoipApi::NotifyCallProperty(int callId, int request, const char* value)
{
    CString text, word = value ? value : "";
    switch (request) {
    case 4:
        EncodeApiText(word);
        text.Format("CALL %d PARTNER_HANDLE %s", callId, word.GetString());
        break;
    case 5:
        text.Format("CALL %d PARTNER_DISPNAME %s", callId, word.GetString());
        break;
    case 6:
        text.Format("CALL %d TYPE %s", callId, word.GetString());
        break;
    case 8:
        text.Format("CALLS %s", word.IsEmpty() ? "NO ACTIVECALLS" : word.GetString());
        break;
    case 9:
        text.Format("CALL %d STATUS %s", callId, word.GetString());
        break;
    case 10:
        text.Format("CALL %d STATUS REMOTEHOLD", callId);
        break;
    default:
        return;
    }
    QueueText(0, text);
}

void CVoipApi::NotifyUserStatus(int status)
{
    static const char* const words[6] = {"OFFLINE", "ONLINE", "AWAY", "NA", "BUSY", "APPEAROFFLINE"};
    if (status < 2 || status > 7)
        return;
    CString text;
    text.Format("USERSTATUS %s", words[status - 2]);
    QueueText(0, text);
}

void CVoipApi::NotifyAudioDevice(const char* input, const char* output, bool handsFree)
{
    const CString in = input ? input : "", out = output ? output : "";
    if (!handsFree) {
        CSingleLock lock(&m_reportedLock, TRUE);
        m_reportedInput = in;
        m_reportedOutput = out;
    }
    const bool handsFreeNames = handsFree && GetProtocolVersion() == 6;
    CString text;
    text.Format(handsFreeNames ? "AUDIO_IN_SP %s" : "AUDIO_IN %s", in.GetString());
    QueueText(0, text);
    text.Format(handsFreeNames ? "AUDIO_OUT_SP %s" : "AUDIO_OUT %s", out.GetString());
    QueueText(0, text);
}

bool CVoipApi::GetReportedDevices(CString& input, CString& output)
{
    CSingleLock lock(&m_reportedLock, TRUE);
    input = m_reportedInput;
    output = m_reportedOutput;
    return !input.IsEmpty() || !output.IsEmpty();
}
