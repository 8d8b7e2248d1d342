/*
 * Turns one parsed client command into calls on the application's call-backs and, where the
 * command has an answer, into a text reply to the client's window. Window requests take one path,
 * through UiRequestOf and ExecuteUiCommand; the other commands go through a second switch that
 * passes calls, friend searches, account, user and history questions to their own methods. Some
 * state outlives a command: the contact caches held by CVoipApi, the history columns, the
 * direct-call destination and the time of the last confirm. A friend search fills the contact
 * cache that later calls and GET USER questions look in first. An empty reply means that nothing
 * is sent.
 */
#include "api/ApiCommandExecutor.h"

#include "api/ApiRecords.h"
#include "api/ApiText.h"
#include "api/VoipApi.h"

#include <cstdlib>

namespace {

// Cuts the handle to an int to match the %d of the trace formats. On 64-bit Windows only the lower
// 32 bits of a window handle are significant, so the number still identifies the window.
int HandleNumber(HWND window)
{
    return static_cast<int>(reinterpret_cast<INT_PTR>(window));
}

// The window request of a command, false for the other commands.
bool UiRequestOf(int code, ApiUiRequest& request)
{
    // The default branch leaves request as it was, so a caller may use it only after a true
    // result.
    switch (code) {
    case eApiFocus:
        request = ApiUiRequest::Focus;
        return true;
    case eApiMinimize:
        request = ApiUiRequest::Minimize;
        return true;
    case eApiOpenStart:
        request = ApiUiRequest::OpenStart;
        return true;
    case eApiOpenContacts:
        request = ApiUiRequest::OpenContacts;
        return true;
    case eApiOpenDialPad:
        request = ApiUiRequest::OpenDialPad;
        return true;
    case eApiOpenDirectCall:
        request = ApiUiRequest::OpenDirectCall;
        return true;
    case eApiOpenSms:
        request = ApiUiRequest::OpenSms;
        return true;
    case eApiOpenCallHistory:
        request = ApiUiRequest::OpenCallHistory;
        return true;
    case eApiOpenActive:
        request = ApiUiRequest::OpenActive;
        return true;
    case eApiBtnPressed:
        request = ApiUiRequest::KeyPressed;
        return true;
    case eApiBtnPressedUp:
        request = ApiUiRequest::PressedUp;
        return true;
    case eApiBtnPressedDown:
        request = ApiUiRequest::PressedDown;
        return true;
    case eApiBtnPressedLeft:
        request = ApiUiRequest::PressedLeft;
        return true;
    case eApiBtnPressedRight:
        request = ApiUiRequest::PressedRight;
        return true;
    case eApiBtnPressedYes:
        request = ApiUiRequest::PressedYes;
        return true;
    case eApiBtnPressedNo:
        request = ApiUiRequest::PressedNo;
        return true;
    case eApiBtnReleased:
        request = ApiUiRequest::KeyReleased;
        return true;
    case eApiBtnReleasedUp:
        request = ApiUiRequest::ReleasedUp;
        return true;
    case eApiBtnReleasedDown:
        request = ApiUiRequest::ReleasedDown;
        return true;
    case eApiBtnReleasedLeft:
        request = ApiUiRequest::ReleasedLeft;
        return true;
    case eApiBtnReleasedRight:
        request = ApiUiRequest::ReleasedRight;
        return true;
    case eApiBtnReleasedYes:
        request = ApiUiRequest::ReleasedYes;
        return true;
    case eApiBtnReleasedNo:
        request = ApiUiRequest::ReleasedNo;
        return true;
    case eApiDelete:
        request = ApiUiRequest::Delete;
        return true;
    case eApiDeleteAll:
        request = ApiUiRequest::DeleteAll;
        return true;
    case eApiSetDialText:
        request = ApiUiRequest::SetDialText;
        return true;
    case eApiGetDialText:
        request = ApiUiRequest::GetDialText;
        return true;
    case eApiSetCallDtmf:
        request = ApiUiRequest::SendCallDtmf;
        return true;
    case eApiGetActiveTab:
        request = ApiUiRequest::GetActiveTab;
        return true;
    case eApiSetUserStatus:
        request = ApiUiRequest::SetUserStatus;
        return true;
    case eApiSetDirectCallTo:
        request = ApiUiRequest::SetDirectCallTo;
        return true;
    case eApiSetDirectCallFrom:
        request = ApiUiRequest::SetDirectCallFrom;
        return true;
    case eApiSetSmsMessage:
        request = ApiUiRequest::SetSmsText;
        return true;
    case eApiGetSmsOriginator:
        request = ApiUiRequest::GetSmsOriginators;
        return true;
    case eApiSetSmsOriginator:
        request = ApiUiRequest::SetSmsOriginator;
        return true;
    case eApiSendSmsMessage:
        request = ApiUiRequest::SendSms;
        return true;
    default:
        return false;
    }
}

// Reply word on success and error number on failure, by request; requests
// 9, 16 and 25 to 36 build their success text themselves.
const struct
{
    // Looked up by the numeric value of ApiUiRequest, so the rows must keep the order of that
    // enum. The DTMF row has no word because ExecuteUiCommand formats that reply before it reads
    // the table.
    const char* reply;
    // Goes into the failure text: a failed minimize request gives "ERROR 102 Internal error".
    int error;
} kUiReplies[kApiUiRequestLast + 1] = {{"FOCUS", 101},
                                       {"MINIMIZE", 102},
                                       {"OPEN START", 100},
                                       {"OPEN CONTACTS", 98},
                                       {"OPEN DIALPAD", 99},
                                       {"OPEN DIRECTCALL", 114},
                                       {"OPEN SMS", 130},
                                       {"OPEN CALLHISTORY", 97},
                                       {"OPEN ACTIVE", 96},
                                       {"BTN_PRESSED ", 90},
                                       {"BTN_PRESSED UP", 91},
                                       {"BTN_PRESSED DOWN", 92},
                                       {"BTN_PRESSED LEFT", 120},
                                       {"BTN_PRESSED RIGHT", 121},
                                       {"BTN_PRESSED YES", 105},
                                       {"BTN_PRESSED NO", 106},
                                       {"BTN_RELEASED ", 93},
                                       {"BTN_RELEASED UP", 94},
                                       {"BTN_RELEASED DOWN", 95},
                                       {"BTN_RELEASED LEFT", 122},
                                       {"BTN_RELEASED RIGHT", 123},
                                       {"BTN_RELEASED YES", 107},
                                       {"BTN_RELEASED NO", 108},
                                       {"DELETE", 103},
                                       {"DELETE ALL", 104},
                                       {"DIALTEXT ", 109},
                                       {"DIALTEXT ", 110},
                                       {nullptr, 112},
                                       {"GET ACTIVETAB ", 111},
                                       {nullptr, 0},
                                       {"USERSTATUS ", 113},
                                       {"SET DIRECTCALL TO ", 124},
                                       {"SET DIRECTCALL FROM ", 125},
                                       {"SMS_MESSAGE ", 126},
                                       {"SMS ORIGINATOR ", 127},
                                       {"SMS ORIGINATOR ", 128},
                                       {"SEND SMS_MESSAGE ", 129}};

// Turns the tab number that the application returns as text into its word. The numbers 1050 to
// 1056 map to the seven names in order, so "1052" gives names[2], DIALPAD. Text that is no number
// makes strtol return 0, which is out of range and ends as UNKNOWN.
const char* TabName(const CString& id)
{
    static const char* const names[7] = {"START", "CONTACTS",    "DIALPAD", "DIRECTCALL",
                                         "SMS",   "CALLHISTORY", "ACTIVE"};
    const long value = std::strtol(id, nullptr, 10);
    return value >= 1050 && value <= 1056 ? names[value - 1050] : "UNKNOWN";
}

// The words of the own presence in CONNSTATUS and USERSTATUS replies.
const char* StatusWord(int status)
{
    // The position in the array is the status number, so the order of the words is fixed: 3 is
    // ONLINE, 6 is BUSY.
    static const char* const words[9] = {"UNKNOWN", "UNSPECIFIED", "OFFLINE",       "ONLINE",   "AWAY",
                                         "NA",      "BUSY",        "APPEAROFFLINE", "ONLINESIP"};
    // The bounds keep the index inside the nine words; 100 and 101 lie outside them and are
    // handled one by one, and other numbers read as OFFLINE.
    if (status >= 0 && status <= 8)
        return words[status];
    if (status == 100)
        return "WAITINGFORAPPROVAL";
    if (status == 101)
        return "SHOULDBEAPPROVED";
    return "OFFLINE";
}

// Whether a friend search of the code lists a contact of the status.
bool Listed(int code, int status)
{
    // The numbers are those StatusWord spells. The plain search takes just ONLINE and AWAY, while
    // the online filter adds NA, BUSY and ONLINESIP. Contacts with status 1, 7, 100 or 101 show up
    // only in the unfiltered search.
    switch (code) {
    case eApiSearchFriends:
        return status == 3 || status == 4;
    case eApiSearchFriendsAll:
        return true;
    case eApiSearchFriendsOnline:
        return status == 3 || status == 4 || status == 5 || status == 6 || status == 8;
    case eApiSearchFriendsOffline:
        return status == 2;
    case eApiSearchFriendsPstn:
        return status == 0;
    default:
        return false;
    }
}

// Accepts nothing but a non-empty run of the digits 0 to 9. Callers test with it before strtoul,
// which by itself would also take "-1", " 5" or "12abc". The length is not limited here.
bool IsDecimal(const CString& text)
{
    if (text.IsEmpty())
        return false;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

} // namespace

// Milliseconds in 32 bits, which wrap to 0 after about 49.7 days with GetTickCount; use the result
// only for differences.
uint32_t CApiCommandExecutor::Now() const
{
    return m_ticks ? m_ticks(m_tickContext) : GetTickCount();
}

// Tells a new confirm from a repeat. A refused confirm does not restart the time: confirms at
// 5000, 5600 and 6100 ms are passed, dropped and passed, since 6100 is compared with 5000. The YES
// keys and the call request for STATUS INPROGRESS share this one guard.
bool CApiCommandExecutor::PassConfirmGuard()
{
    const uint32_t now = Now();
    // The unsigned subtraction stays right across a wrap of the clock: from 0xFFFFFF00 to
    // 0x00000100 it gives 512 ms. The flag lets the first confirm through even when the clock
    // itself still reads less than a second.
    if (m_confirmed && now - m_lastConfirm < kConfirmGuardMs)
        return false;
    m_confirmed = true;
    m_lastConfirm = now;
    return true;
}

// Within the switches a break leads to the common end, which sends the reply unless it is empty,
// whereas a return ends the command with no answer at all. A new case has to choose between the
// two.
void CApiCommandExecutor::Execute(CVoipApi& api, HWND client, ULONG_PTR messageNumber, const CString& text,
                                  const TApiCommand& command)
{
    CString reply;
    // Given a value here because UiRequestOf does not write it for commands that are no window
    // requests.
    ApiUiRequest request{};
    if (UiRequestOf(command.code, request)) {
        CString data;
        // A key is one character, so "12" is passed on, and later echoed, as "1". For DTMF the
        // digits and the call id share the single data string with "%%" between them: digits 5 for
        // call 12 travel as "5%%12". The two plain read requests send no data.
        if (request == ApiUiRequest::KeyPressed || request == ApiUiRequest::KeyReleased)
            data = command.object.Left(1);
        else if (request == ApiUiRequest::SendCallDtmf)
            data = command.object + "%%" + command.argument;
        else if (request != ApiUiRequest::GetDialText && request != ApiUiRequest::GetActiveTab)
            data = command.object;
        // Kept before the request runs and whatever its outcome, so that a later DIRECTCALL
        // without a number has a destination.
        if (request == ApiUiRequest::SetDirectCallTo)
            m_directCallDestination = command.object;
        reply = ExecuteUiCommand(api, request, data);
    } else {
        switch (command.code) {
        case eApiCall: {
            // The requested devices are set before the call is started. Operations 7 and 5 are the
            // ones the audio commands below arrive at for setting AUDIO_IN and AUDIO_OUT. An empty
            // name makes no device call, so that device stays as it is.
            if (auto devices = api.GetAudioDeviceCallback()) {
                CString input = api.Language().GetRequestedInputDevice();
                CString output = api.Language().GetRequestedOutputDevice();
                if (!input.IsEmpty())
                    devices(api.GetUserData(), 7, input);
                if (!output.IsEmpty())
                    devices(api.GetUserData(), 5, output);
            }
            reply = ExecuteCallCommand(api, command.object, false);
            break;
        }
        // A number in the command wins; without one, the destination kept from the last
        // SetDirectCallTo request is used.
        case eApiDirectCall:
            reply = ExecuteCallCommand(
                api, command.object.IsEmpty() ? m_directCallDestination : command.object, true);
            break;
        // Reads and writes share one path because the property alone decides the request. The
        // reply stays empty, so the client gets nothing from here.
        case eApiGetCall:
        case eApiSetCall:
        case eApiGetDirectCall:
        case eApiSetDirectCall:
            ExecuteCallRequest(api, command.object, command.property);
            break;
        case eApiSearchFriends:
        case eApiSearchFriendsAll:
        case eApiSearchFriendsOnline:
        case eApiSearchFriendsOffline:
        case eApiSearchFriendsPstn:
            if (!SearchFriends(api, command.code, reply))
                return;
            break;
        case eApiGetConnStatus:
        case eApiGetUserStatus:
        case eApiGetCurrentUserHandle:
            if (!OwnAccountReply(api, command.code, reply))
                return;
            break;
        case eApiGetUser:
            reply = FormatUserProperty(api, command.object, command.property);
            break;
        case eApiGetCallHistory:
        case eApiGetCallHistoryOtherParty:
        case eApiGetCallHistoryCallType:
        case eApiGetCallHistoryDuration:
        case eApiGetCallHistoryEndCauseString:
        case eApiGetCallHistoryStartTime:
            if (!HistoryReply(api, command, reply))
                return;
            break;
        case eApiSearchActiveCalls:
            // The id is 0 because listing the calls concerns no single call.
            if (auto post = api.GetCallRequestCallback())
                post(api.GetUserData(), 0, ApiCallRequest::ListCalls);
            break;
        case eApiGetAudioOutSp:
        case eApiGetAudioInSp:
        case eApiGetAudioOut:
        case eApiGetAudioIn:
        case eApiSetAudioOutSp:
        case eApiSetAudioInSp:
        case eApiSetAudioOut:
        case eApiSetAudioIn: {
            auto devices = api.GetAudioDeviceCallback();
            // Without the call-back the reply is still empty at the common end, so the client gets
            // no answer.
            if (!devices)
                break;
            static const char* const names[4] = {"AUDIO_OUT_SP", "AUDIO_IN_SP", "AUDIO_OUT", "AUDIO_IN"};
            // This arithmetic needs the eight audio codes to be consecutive, the reads before the
            // writes and both in the order of names.
            const bool set = command.code >= eApiSetAudioOutSp;
            const int which = command.code - (set ? eApiSetAudioOutSp : eApiGetAudioOutSp);
            CString name = set ? command.object : CString();
            // Even operations read and odd ones write: setting AUDIO_OUT has which 2 and gives 2 *
            // 2 + 1 = 5, reading AUDIO_IN has which 3 and gives 6. For a read the name goes in
            // empty, and the reply shows what it holds after the call.
            devices(api.GetUserData(), which * 2 + (set ? 1 : 0), name);
            reply.Format("%s %s", names[which], name.GetString());
            break;
        }
        case eApiWhat:
            reply = "ERROR 2 Unknown command";
            break;
        case eApiUnknownSearch:
            reply = "ERROR 3 Search: Unknown WHAT";
            break;
        case eApiUnknownGet:
            reply = "ERROR 7 GET: Unknown WHAT";
            break;
        case eApiUnknownSet:
            reply = "ERROR 8 SET: Unknown WHAT";
            break;
        case eApiUnknownOpen:
            reply = "ERROR 69 Open: Invalid WHAT";
            break;
        case eApiProtocol99999:
            reply = "PROTOCOL 6";
            break;
        case eApiGetSmsHistory:
        case eApiGetClick2CallHistory:
        case eApiGetQueuedMessagesHistory:
            reply = text;
            break;
        default:
            // The only trace such a command leaves; the return keeps it from reaching the reply
            // below.
            api.Trace("HWND=%d ==> Unhandled command %s %s %s", HandleNumber(client),
                      GetApiCommandName(command.code), command.object, GetApiPropertyName(command.property));
            return;
        }
    }
    // Empty stands for "no answer" throughout: a missing call-back, a repeated confirm, or a call
    // request that is answered later.
    if (reply.IsEmpty())
        return;
    api.Trace("HWND=%d ==> Return = %u, %s", HandleNumber(client), static_cast<unsigned>(messageNumber),
              reply);
    api.ReplyToClient(client, messageNumber, reply);
}

// Runs the request through the call-back and builds the answer from its row in kUiReplies. The
// range check comes first because the request's number is used as an index into that table.
// Without a call-back, or with a number outside the table, the result is empty and nothing is run.
CString CApiCommandExecutor::ExecuteUiCommand(CVoipApi& api, ApiUiRequest request, const CString& data)
{
    const int index = int(request);
    auto ui = api.GetUiRequestCallback();
    if (!ui || index < 0 || index > kApiUiRequestLast)
        return CString();
    // Tested before the call-back, so that a repeat has no effect in the application. Press and
    // release use the same guard: a YES release less than a second after an accepted press is
    // dropped as well.
    if ((request == ApiUiRequest::PressedYes || request == ApiUiRequest::ReleasedYes) && !PassConfirmGuard())
        return CString();
    CString out;
    // The call-back gets the data and may fill out; what it put there is used only after success.
    const bool ok = ui(api.GetUserData(), request, data, out);
    CString reply;
    if (request == ApiUiRequest::SendCallDtmf) {
        // Undoes the joining in Execute: "5%%12" has the mark at 1, so the digits are "5" and the
        // id starts at 1 + 2. Execute puts the mark into each DTMF request, so only another caller
        // can end in the error.
        const int split = data.Find("%%");
        if (split < 0)
            return "ERROR 112 Internal error";
        const CString digits = data.Left(split), id = data.Mid(split + 2);
        // A DTMF failure names the call instead of using the number from the table, as the id is
        // the part the client can correct.
        if (!ok)
            reply.Format("ERROR 9 No call found for callid %s", id.GetString());
        else
            reply.Format("SET CALL %s DTMF %s", id.GetString(), digits.GetString());
        return reply;
    }
    // Comes after the DTMF branch and before the table's word is used, so an error reply never
    // carries a success word.
    if (!ok) {
        reply.Format("ERROR %d Internal error", kUiReplies[index].error);
        return reply;
    }
    reply = kUiReplies[index].reply;
    // Keys and SendSms repeat what the client sent, while the next two groups show what the
    // application returned. A pressed 5 gives "BTN_PRESSED 5", and a returned tab "1054" gives
    // "GET ACTIVETAB SMS". Requests that fall to the default, such as FOCUS, keep the table's word
    // alone.
    switch (request) {
    case ApiUiRequest::KeyPressed:
    case ApiUiRequest::KeyReleased:
    case ApiUiRequest::SendSms:
        reply += data;
        break;
    case ApiUiRequest::GetActiveTab:
        reply += TabName(out);
        break;
    case ApiUiRequest::GetDialText:
    case ApiUiRequest::SetUserStatus:
    case ApiUiRequest::SetDirectCallTo:
    case ApiUiRequest::SetDirectCallFrom:
    case ApiUiRequest::SetSmsText:
    case ApiUiRequest::GetSmsOriginators:
    case ApiUiRequest::SetSmsOriginator:
        reply += out;
        break;
    default:
        break;
    }
    return reply;
}

// Tries to resolve the text to a contact by user name, first in the cached list and then in a
// fresh one; if neither knows it, the text is dialled as a number. The reply starts as the failure
// text and changes only when the call-back reports a start, so each early exit is already
// answered.
CString CApiCommandExecutor::ExecuteCallCommand(CVoipApi& api, const CString& number, bool directCall)
{
    CString reply = "CALL 0 STATUS FAILED";
    auto start = api.GetStartCallCallback();
    if (!start)
        return reply;
    // Handles reach the client in encoded form through SearchFriends, so what comes back is
    // decoded before it is compared with the contacts' names.
    CString search = number;
    DecodeApiText(search);
    // a contact by its user name: the cache of the last search first, then afresh
    CApiContacts& cache = api.ContactsCache();
    // A match sets userName even if the contact yields no call target, and the result then is
    // false. Below, a non-empty userName therefore means "known contact", while the result only
    // tells whether a target was found.
    auto find = [&](CString& target, CString& userName, int& type) {
        for (int i = 0; cache.records && i < cache.count; ++i) {
            const CContactRecord& contact = ApiGetContactAt(cache.records, i);
            if (search != ApiGetContactUserName(contact))
                continue;
            userName = ApiGetContactUserName(contact);
            type = ApiGetContactType(contact);
            return ApiGetContactCallTarget(contact, target);
        }
        return false;
    };
    CString target, userName;
    int type = 0;
    bool found = find(target, userName, type);
    // A miss may only mean that the cache is empty or old, and a contact without a target may have
    // gained one since. Either way the list is fetched again before the text is treated as a
    // number.
    if (!found) {
        if (auto contacts = api.GetContactsCallback()) {
            cache.Reset();
            if (!contacts(api.GetUserData(), 1, &cache.records, &cache.count, ""))
                cache.Reset();
        }
        // The first pass may have left a name here. It is cleared so that a contact missing from
        // the new list is not taken for a known one.
        userName.Empty();
        found = find(target, userName, type);
    }
    int callId = 0;
    bool started = false;
    // A known contact is started with its user name and type; if it has no call target, the
    // decoded text takes the target's place. The first argument tells the call-back which of the
    // two forms it gets.
    if (!userName.IsEmpty()) {
        if (target.IsEmpty())
            target = search;
        started = start(api.GetUserData(), true, target, &callId, 0, directCall, userName, type);
    } else {
        // The number goes out as the client sent it, not decoded.
        started = start(api.GetUserData(), false, number.IsEmpty() ? search : number, &callId, 0, directCall,
                        "", 0);
    }
    // The id is the one the call-back stored: 12 gives "CALL 12 STATUS ROUTING" or "DIRECTCALL 12
    // STATUS ROUTING". A failure uses the CALL wording for both kinds.
    if (started)
        reply.Format(directCall ? "DIRECTCALL %u STATUS ROUTING" : "CALL %u STATUS ROUTING",
                     static_cast<unsigned>(callId));
    return reply;
}

// Maps the property to a request and posts it with the call's id. A missing call-back, an id that
// is not all digits or a property without a request ends the command silently, since there is no
// result to report it in.
void CApiCommandExecutor::ExecuteCallRequest(CVoipApi& api, const CString& callId, int property)
{
    auto post = api.GetCallRequestCallback();
    if (!post || !IsDecimal(callId))
        return;
    // A number too large for unsigned long becomes ULONG_MAX here; it does not wrap round to the
    // id of another call.
    const WPARAM id = static_cast<WPARAM>(std::strtoul(callId, nullptr, 10));
    ApiCallRequest request{};
    switch (property) {
    case eApiPropPartnerHandle:
        request = ApiCallRequest::PartnerHandle;
        break;
    case eApiPropPartnerDispName:
        request = ApiCallRequest::PartnerName;
        break;
    case eApiPropType:
        request = ApiCallRequest::CallType;
        break;
    case eApiPropStatus:
        request = ApiCallRequest::Status;
        break;
    case eApiPropStatusOnHold:
        request = ApiCallRequest::Hold;
        break;
    case eApiPropStatusInProgress:
        // Because the guard is shared with the YES keys, a press that arrives both as a key and as
        // this request acts once.
        if (!PassConfirmGuard())
            return;
        request = ApiCallRequest::ResumeOrAnswer;
        break;
    case eApiPropStatusFinished:
        // the devices the application used before the client's call
        if (auto devices = api.GetAudioDeviceCallback()) {
            CString input, output;
            // Both devices are put back before the end request is posted. A name that comes back
            // empty leads to no device call.
            api.GetReportedDevices(input, output);
            if (!input.IsEmpty())
                devices(api.GetUserData(), 7, input);
            if (!output.IsEmpty())
                devices(api.GetUserData(), 5, output);
        }
        request = ApiCallRequest::End;
        break;
    default:
        return;
    }
    post(api.GetUserData(), id, request);
}

// Fetches the whole list anew for each search and leaves it in the cache, where ExecuteCallCommand
// and FindUser look first. A list with no matching contact is still a success and is answered with
// "USERS " alone; false is kept for a list that could not be had.
bool CApiCommandExecutor::SearchFriends(CVoipApi& api, int code, CString& reply)
{
    auto contacts = api.GetContactsCallback();
    if (!contacts)
        return false;
    CApiContacts& cache = api.ContactsCache();
    // Has to come before the fetch, which writes the new pointer and count over the old ones.
    cache.Reset();
    if (!contacts(api.GetUserData(), 1, &cache.records, &cache.count, "") || !cache.records) {
        cache.Reset();
        return false;
    }
    reply = "USERS ";
    bool first = true;
    for (int i = 0; i < cache.count; ++i) {
        const CContactRecord& contact = ApiGetContactAt(cache.records, i);
        if (!Listed(code, ApiGetContactStatus(contact)))
            continue;
        // Contacts of type 2 are listed by their first number, the others by user name. FindUser
        // compares with both, so either kind can be used in a later GET USER.
        CString handle = ApiGetContactType(contact) == 2 ? ApiGetContactFirstNumber(contact)
                                                         : ApiGetContactUserName(contact);
        EncodeApiText(handle);
        // The separator goes in front of each handle but the first, so two matches give "USERS a,
        // b" with nothing trailing.
        if (!first)
            reply += ", ";
        reply += handle;
        first = false;
    }
    api.Language().SetCachedFriendsReply(reply);
    return true;
}

// Gets the own record, moves it into the cache and copies the needed values out under the lock;
// the text is formatted after the lock is released. When the fetch fails, both status questions
// are still answered with OFFLINE, and only the handle question goes unanswered. Without a
// contacts call-back none of the three is.
bool CApiCommandExecutor::OwnAccountReply(CVoipApi& api, int code, CString& reply)
{
    auto contacts = api.GetContactsCallback();
    if (!contacts)
        return false;
    // fetched without the server's lock; the status push replaces the cache under it
    CContactRecord* records = nullptr;
    int count = 0;
    // Success alone is not enough: null records or a count of 0 also count as not fetched, because
    // the first record is read below.
    const bool fetched = contacts(api.GetUserData(), 0, &records, &count, "") && records && count > 0;
    int status = 0;
    CString userName;
    {
        CSingleLock lock(&api.GetLock(), TRUE);
        CApiContacts& cache = api.OwnAccountCache();
        cache.Reset();
        // Stored even when the fetch counts as failed, so that a pointer the call-back did set is
        // not lost.
        cache.records = records;
        cache.count = records ? count : 0;
        if (fetched) {
            // Copied while the lock is held, because a status push may replace the records as soon
            // as it is released.
            status = ApiGetContactStatus(*cache.records);
            userName = ApiGetContactUserName(*cache.records);
        }
    }
    switch (code) {
    case eApiGetConnStatus:
        reply.Format("CONNSTATUS %s", fetched ? StatusWord(status) : "OFFLINE");
        return true;
    case eApiGetUserStatus:
        reply.Format("USERSTATUS %s", fetched ? StatusWord(status) : "OFFLINE");
        api.Language().SetCachedUserStatusReply(reply);
        return true;
    default:
        if (!fetched)
            return false;
        EncodeApiText(userName);
        reply.Format("CURRENTUSERHANDLE %s", userName.GetString());
        return true;
    }
}

// The result points into one of two caches and is good only until that cache is reset, so use it
// before the next search or look-up. The cached list is tried first, which saves a call to the
// application.
const CContactRecord* CApiCommandExecutor::FindUser(CVoipApi& api, const CString& handle)
{
    CString search = handle;
    DecodeApiText(search);
    const CApiContacts& cache = api.ContactsCache();
    for (int i = 0; cache.records && i < cache.count; ++i) {
        const CContactRecord& contact = ApiGetContactAt(cache.records, i);
        CString userName = ApiGetContactUserName(contact);
        if (userName == search || search == ApiGetContactFirstNumber(contact))
            return &contact;
        // A stored user name may itself be in encoded form, so it gets a second comparison after
        // decoding.
        DecodeApiText(userName);
        if (userName == search)
            return &contact;
    }
    // One contact has its own cache, so this look-up does not disturb the list of the last friend
    // search.
    CApiContacts& single = api.SingleContactCache();
    single.Reset();
    auto contacts = api.GetContactsCallback();
    if (!contacts)
        return nullptr;
    // The second argument selects what is fetched: 0 the own account, 1 the whole list, 2 the
    // contact named by the last argument.
    if (!contacts(api.GetUserData(), 2, &single.records, &single.count, search) || !single.records ||
        single.count < 1) {
        single.Reset();
        return nullptr;
    }
    return &ApiGetContactAt(single.records, 0);
}

// Begins with the bare "USER handle keyword" and replaces it once a value is known, so the bare
// line is also the answer when there is none. The handle and blocked questions are settled before
// FindUser, and need no contact.
CString CApiCommandExecutor::FormatUserProperty(CVoipApi& api, const CString& handle, int property)
{
    const char* keyword = GetApiPropertyName(property);
    CString reply;
    // Formats the whole reply again instead of adding to it, with the handle exactly as the client
    // wrote it.
    auto answer = [&](const CString& value) {
        reply.Format("USER %s %s %s", handle.GetString(), keyword, value.GetString());
    };
    reply.Format("USER %s %s", handle.GetString(), keyword);
    if (property == eApiPropHandle) {
        answer(handle);
        return reply;
    }
    if (property == eApiPropIsBlocked) {
        answer("FALSE");
        return reply;
    }
    // Relies on the properties that need a contact lying together in the enum, from the full name
    // to the last online time. Others keep the bare line and cause no fetch.
    if (property < eApiPropFullName || property > eApiPropLastOnlineTimestamp)
        return reply;

    const CContactRecord* contact = FindUser(api, handle);
    // An unknown handle is no error: these properties get stand-by values in the usual format,
    // such as the handle itself as the name, and the rest keep the bare line.
    if (!contact) {
        switch (property) {
        case eApiPropFullName:
        case eApiPropDisplayName:
            answer(handle);
            break;
        case eApiPropBirthday:
            answer("19000101");
            break;
        case eApiPropSex:
        case eApiPropOnlineStatus:
            answer("UNKNOWN");
            break;
        case eApiPropBuddyStatus:
            answer("0");
            break;
        default:
            break;
        }
        return reply;
    }
    TApiContactDetails details;
    ApiGetContactDetails(*contact, details);
    const int status = ApiGetContactStatus(*contact);
    CString value;
    switch (property) {
    case eApiPropFullName:
    case eApiPropDisplayName:
        answer(details.name);
        break;
    case eApiPropBirthday:
        // Padded with zeros to eight digits: year 1985, month 3, day 7 gives "19850307".
        value.Format("%04u%02u%02u", details.birthYear, details.birthMonth, details.birthDay);
        answer(value);
        break;
    case eApiPropSex:
        answer(details.sex == 1 ? "MALE" : details.sex == 2 ? "FEMALE" : "UNKNOWN");
        break;
    case eApiPropLanguage:
        answer(details.language);
        break;
    case eApiPropCountry:
        answer(details.country);
        break;
    case eApiPropProvince:
        answer(details.province);
        break;
    case eApiPropCity:
        answer(details.city);
        break;
    case eApiPropPhoneHome:
        answer(details.phoneHome);
        break;
    case eApiPropPhoneOffice:
        answer(details.phoneOffice);
        break;
    case eApiPropPhoneMobile:
        answer(details.phoneMobile);
        break;
    case eApiPropHomepage:
        answer(details.homepage);
        break;
    case eApiPropHasCallEquipment:
    case eApiPropIsAuthorized:
        answer("TRUE");
        break;
    case eApiPropBuddyStatus:
        // Statuses 0 and 1 give "0", the same as an unknown handle; the two approval statuses 100
        // and 101 give "2"; all others, offline included, give "3".
        answer(status == 0 || status == 1 ? "0" : status == 100 || status == 101 ? "2" : "3");
        break;
    case eApiPropOnlineStatus:
        // The wording differs from StatusWord: 5 is NOT AVAILABLE here and NA there, and 8 is
        // reported as plain ONLINE.
        switch (status) {
        case 3:
        case 8:
            answer("ONLINE");
            break;
        case 4:
            answer("AWAY");
            break;
        case 5:
            answer("NOT AVAILABLE");
            break;
        case 6:
            answer("BUSY");
            break;
        case 100:
            answer("WAITING FOR APPROVAL");
            break;
        case 101:
            answer("SHOULD BE APPROVED");
            break;
        case 0:
        case 1:
            // VOIPOUT needs both a contact of type 2 and protocol version 6 exactly; otherwise
            // such a contact reads UNKNOWN.
            answer(ApiGetContactType(*contact) == 2 && api.GetProtocolVersion() == 6 ? "VOIPOUT" : "UNKNOWN");
            break;
        default:
            answer("OFFLINE");
            break;
        }
        break;
    default: // ABOUT and LASTONLINETIMESTAMP: the keyword alone
        break;
    }
    return reply;
}

// Empties the columns before anything can fail, so a failed fetch leaves no old entries and the
// next look-up tries again. Each call adds one entry to all five columns, so they stay equally
// long and one index means the same call in each.
bool CApiCommandExecutor::FetchHistory(CVoipApi& api)
{
    for (auto& column : m_history)
        column.clear();
    auto history = api.GetCallHistoryCallback();
    if (!history)
        return false;
    std::vector<TApiHistoryCall> calls;
    if (!history(api.GetUserData(), calls))
        return false;
    for (const TApiHistoryCall& call : calls) {
        // The order of the columns must match the order of the command codes that HistoryReply
        // uses to select one.
        m_history[0].push_back(call.otherParty);
        m_history[1].push_back(GetCallTypeName(call.callType));
        m_history[2].push_back(call.duration);
        m_history[3].push_back(call.endCause);
        m_history[4].push_back(call.startTime);
    }
    return true;
}

// The listing command fetches anew each time, while the look-ups read the columns already held.
// Entry numbers thus keep their meaning until the client asks for the listing again.
bool CApiCommandExecutor::HistoryReply(CVoipApi& api, const TApiCommand& command, CString& reply)
{
    if (command.code == eApiGetCallHistory) {
        if (!FetchHistory(api))
            return false;
        // Reports the highest entry number and not the count: five calls give 4, an empty history
        // gives -1.
        reply.Format("CALL_HISTORY %d", int(m_history[0].size()) - 1);
        return true;
    }
    bool anyEmpty = false;
    // Empty columns mean that nothing was fetched yet or that the history has no calls; in both
    // cases the look-up fetches first.
    for (const auto& column : m_history)
        anyEmpty = anyEmpty || column.empty();
    if (anyEmpty && !FetchHistory(api))
        return false;
    // The five look-up codes have to be consecutive: the code two after
    // eApiGetCallHistoryOtherParty selects column 2, the durations.
    const std::vector<CString>& column = m_history[command.code - eApiGetCallHistoryOtherParty];
    const char* name = GetApiCommandName(command.code);
    // digits only; more than nine of them name no entry anyway
    if (IsDecimal(command.object) && command.object.GetLength() <= 9) {
        // Nine digits fit into 32 bits, so the conversion cannot overflow. With five calls, 4 is
        // found and 5 falls through to INVALID ID.
        const std::size_t index = std::strtoul(command.object, nullptr, 10);
        if (index < column.size()) {
            reply.Format("%s %s", name, column[index].GetString());
            return true;
        }
    }
    reply.Format("%s %s INVALID ID", name, command.object.GetString());
    return true;
}
