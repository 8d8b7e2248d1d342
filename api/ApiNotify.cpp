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
