/*
 * Words the program's events about calls, user status, audio devices, contacts, dial text, groups
 * and SMS as API texts. Each text goes to QueueText under message number 0 and without a target,
 * so the sender thread later delivers it to the clients attached at that time, or drops it while
 * the output is muted. The callers therefore do not wait for any client. Null strings are read as
 * empty. The device names are also kept under m_reportedLock, for GetReportedDevices to read back.
 */
#include "api/ApiText.h"
#include "api/VoipApi.h"

// The request numbers 4 to 9 are those of ApiCallRequest; 10 exists only here. Requests that have
// no text, such as 1 (Hold) or 7 (ChangeDevices), queue nothing.
void CVoipApi::NotifyCallProperty(int callId, int request, const char* value)
{
    CString text, word = value ? value : "";
    switch (request) {
    case 4:
        // Only the handle is encoded, so "john doe" leaves as "john&doe"; the display name below
        // goes out as it was given.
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
        // The list concerns no single call, so callId is not used; an empty list gives "CALLS NO
        // ACTIVECALLS".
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
    // Guards the index below: the words start at status 2, so 3 gives words[1], ONLINE, and 7
    // gives the last one.
    if (status < 2 || status > 7)
        return;
    CString text;
    text.Format("USERSTATUS %s", words[status - 2]);
    QueueText(0, text);
}

void CVoipApi::NotifyAudioDevice(const char* input, const char* output, bool handsFree)
{
    const CString in = input ? input : "", out = output ? output : "";
    // Hands-free devices are announced but not remembered, so the reported pair stays that of the
    // last ordinary change. The lock covers both names, so a reader never gets the input of one
    // change with the output of another, and it is released before anything is queued.
    if (!handsFree) {
        CSingleLock lock(&m_reportedLock, TRUE);
        m_reportedInput = in;
        m_reportedOutput = out;
    }
    // The _SP names need both the hands-free case and protocol version 6; otherwise the plain
    // names are used.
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
    // One name is enough for true. Both arguments are overwritten even when the result is false.
    return !input.IsEmpty() || !output.IsEmpty();
}

// Queues two or three texts for one contact, the last one always its CONTACTTYPE. For a removed
// contact the status is ignored.
void CVoipApi::NotifyContactStatus(const char* handle, int type, int status, bool removed)
{
    CString name = handle ? handle : "";
    EncodeApiText(name);
    // The format must hold exactly one %s, which takes the encoded handle.
    auto send = [&](const char* format) {
        CString text;
        text.Format(format, name.GetString());
        QueueText(0, text);
    };
    if (removed) {
        send("USER %s ONLINESTATUS OFFLINE");
        send("USER %s BUDDYSTATUS 1");
    } else {
        switch (status) {
        case 0:
        case 1:
            // A phone contact (type 2) without a known presence is shown as VOIPOUT and gets no
            // BUDDYSTATUS text.
            if (type == 2) {
                send("USER %s ONLINESTATUS VOIPOUT");
            } else {
                send("USER %s ONLINESTATUS UNKNOWN");
                send("USER %s BUDDYSTATUS 0");
            }
            break;
        case 3:
        case 8:
            send("USER %s ONLINESTATUS ONLINE");
            break;
        case 4:
            send("USER %s ONLINESTATUS AWAY");
            break;
        case 5:
            send("USER %s ONLINESTATUS NOT AVAILABLE");
            break;
        case 6:
            send("USER %s ONLINESTATUS BUSY");
            break;
        case 100:
            send("USER %s ONLINESTATUS WAITING FOR APPROVAL");
            send("USER %s BUDDYSTATUS 2");
            break;
        case 101:
            send("USER %s ONLINESTATUS SHOULD BE APPROVED");
            send("USER %s BUDDYSTATUS 2");
            break;
        // Also takes statuses such as 2 and 7.
        default:
            send("USER %s ONLINESTATUS OFFLINE");
            break;
        }
    }
    send(type == 1   ? "USER %s CONTACTTYPE P2P"
         : type == 2 ? "USER %s CONTACTTYPE PSTN"
                     : "USER %s CONTACTTYPE UNKNOWN");
}

// The event numbers are not those of NotifyCallProperty: 10 means RINGING here but REMOTEHOLD
// there. The message goes only to the trace, where it tells events 10 and 12 apart; clients see
// RINGING for both.
void CVoipApi::NotifyCallInfo(int callId, int event)
{
    const char* message = nullptr;
    const char* word = nullptr;
    switch (event) {
    case 5:
        message = "msgCallFailed";
        word = "FAILED";
        break;
    case 7:
        message = "msgConnected";
        word = "INPROGRESS";
        break;
    case 9:
        message = "msgCallEnded";
        word = "FINISHED";
        break;
    case 10:
        message = "msgStartRing";
        word = "RINGING";
        break;
    case 12:
        message = "msgStartRingback";
        word = "RINGING";
        break;
    case 15:
        message = "msgLocalHeld";
        word = "LOCALHOLD";
        break;
    default:
        return;
    }
    Trace("::NotifyCallInfo - RECEIVED %s FROM APPLICATION", message);
    CString text;
    text.Format("CALL %d STATUS %s", callId, word);
    QueueText(0, text);
}

void CVoipApi::NotifyDialText(const char* dialText)
{
    CString text;
    text.Format("DIALTEXT %s", dialText ? dialText : "");
    QueueText(0, text);
}

void CVoipApi::NotifyGroup(const char* group)
{
    CString text;
    text.Format("GROUP %s", group ? group : "");
    QueueText(0, text);
}

void CVoipApi::NotifySmsResponse(int state)
{
    const char* word = nullptr;
    switch (state) {
    case 1:
        word = "REQUESTING";
        break;
    case 3:
        word = "FAILED";
        break;
    case 4:
        word = "DELIVERED";
        break;
    case 5:
        word = "SCHEDULED";
        break;
    // State 2, for one, has no word and queues nothing.
    default:
        return;
    }
    CString text;
    text.Format("SMS RESPONSE %s", word);
    QueueText(0, text);
}
