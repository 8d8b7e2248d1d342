/*
 * Maps the numeric codes of the API to fixed texts: commands, properties, empty search results,
 * call types and the user status push. The command, property and call type tables are indexed
 * directly by the code, so the order of their rows is part of the contract, while the empty
 * results are found by searching for the code. A code without a row gets a placeholder text. The
 * functions share no state and return pointers to string literals, which are never null and need
 * no freeing.
 */
#include "api/ApiNames.h"

#include <iterator>

namespace {

constexpr const char* kUnknown = "UNKNOWN";

// The position is the command code: 0 gives PING and 4 gives SEARCH USERS. The four kUnknown rows
// hold codes 48 to 51, so that FOCUS stays at 52; dropping one would shift the name of every later
// command.
constexpr const char* kCommandNames[] = {
    "PING",
    "VERSION",
    "NAME",
    "PROTOCOL",
    "SEARCH USERS",
    "SEARCH FRIENDS",
    "SEARCH FRIENDS ALL",
    "SEARCH FRIENDS ONLINE",
    "SEARCH FRIENDS OFFLINE",
    "SEARCH FRIENDS PSTN",
    "SEARCH FRIENDS DEFAULT",
    "SEARCH CALLS",
    "SEARCH MISSEDCALLS",
    "SEARCH ACTIVECALLS",
    "SEARCH MESSAGES",
    "SEARCH MISSEDMESSAGES",
    "SEARCH CHATS",
    "SEARCH ACTIVECHATS",
    "SEARCH MISSEDCHATS",
    "SEARCH RECENTCHATS",
    "SEARCH BOOKMARKEDCHATS",
    "SEARCH CHATMESSAGES",
    "SEARCH MISSEDCHATMESSAGES",
    "GET CONNSTATUS",
    "GET USERSTATUS",
    "GET USERSTATUS_DEFAULT",
    "GET CURRENTUSERHANDLE",
    "GET USER",
    "GET CALL",
    "GET MESSAGE",
    "GET CHAT",
    "GET CHATMESSAGE",
    "GET AUDIO_OUT_SP",
    "GET AUDIO_IN_SP",
    "GET AUDIO_OUT",
    "GET AUDIO_IN",
    "GET MUTE",
    "GET PRIVILEDGE",
    "GET PROFILE",
    "GET DIALTEXT",
    "SET AUDIO_OUT_SP",
    "SET AUDIO_IN_SP",
    "SET AUDIO_OUT",
    "SET AUDIO_IN",
    "SET CALL",
    "SET DIALTEXT",
    "CALL",
    "WHAT",
    kUnknown,
    kUnknown,
    kUnknown,
    kUnknown,
    "FOCUS",
    "MINIMIZE",
    "OPEN START",
    "OPEN CONTACTS",
    "OPEN DIALPAD",
    "OPEN DIRECTCALL",
    "OPEN SMS",
    "OPEN CALLHISTORY",
    "OPEN ACTIVE",
    "BTN_PRESSED",
    "BTN_PRESSED UP",
    "BTN_PRESSED DOWN",
    "BTN_PRESSED LEFT",
    "BTN_PRESSED RIGHT",
    "BTN_RELEASED",
    "BTN_RELEASED UP",
    "BTN_RELEASED DOWN",
    "BTN_RELEASED LEFT",
    "BTN_RELEASED RIGHT",
    "PROTOCOL 99999",
    "DELETE",
    "DELETE ALL",
    "BTN_PRESSED YES",
    "BTN_PRESSED NO",
    "BTN_RELEASED YES",
    "BTN_RELEASED NO",
    "SET CALL DTMF",
    "GET ACTIVETAB",
    "SET USERSTATUS",
    "GET CALL_HISTORY",
    "GET SMS_HISTORY",
    "GET CLICK2CALL_HISTORY",
    "GET QUEUEDMESSAGES_HISTORY",
    "GET CALL_HISTORY_OTHERPARTY",
    "GET CALL_HISTORY_CALLTYPE",
    "GET CALL_HISTORY_DURATION",
    "GET CALL_HISTORY_ENDCAUSESTRING",
    "GET CALL_HISTORY_STARTTIME",
    "SET SMS_MESSAGE",
    "GET SMS_ORIGINATOR",
    "SET SMS_ORIGINATOR",
    "SEND SMS_MESSAGE",
    "DIRECTCALL",
    "GET DIRECTCALL",
    "SET DIRECTCALL",
    "SET DIRECTCALL_TO",
    "SET DIRECTCALL_FROM",
};
// Catches a missing or surplus row only. Two swapped rows still compile, so a new name must go in
// at the position of its enumerator.
static_assert(std::size(kCommandNames) == eApiCommandCount);

constexpr const char* kPropertyNames[] = {
    "HANDLE",
    "FULLNAME",
    "BIRTHDAY",
    "SEX",
    "LANGUAGE",
    "COUNTRY",
    "PROVINCE",
    "CITY",
    "PHONE_HOME",
    "PHONE_OFFICE",
    "PHONE_MOBILE",
    "HOMEPAGE",
    "ABOUT",
    "HASCALLEQUIPMENT",
    "BUDDYSTATUS",
    "ISAUTHORIZED",
    "ISBLOCKED",
    "DISPLAYNAME",
    "ONLINESTATUS",
    "LASTONLINETIMESTAMP",
    "TIMESTAMP",
    "PARTNER_HANDLE",
    "PARTNER_DISPNAME",
    "CONF_ID",
    "TYPE",
    "STATUS",
    "FAILUREREASON",
    "SUBJECT",
    "PSTN_NUMBER",
    "DURATION",
    "PSTN_STATUS",
    "CONF_PARTICIPANT",
    "CONF_PARTICIPANTSCOUNT",
    "BODY",
    "NAME",
    "ADDER",
    "POSTER",
    "MEMBERS",
    "TOPIC",
    "CHATMESSAGES",
    "ACTIVEMEMBERS",
    "FRIENDLYNAME",
    "CHATNAME",
    "FROM_HANDLE",
    "FROM_DISPNAME",
    "USERS",
    "LEAVEREASON",
    "STATUS ONHOLD",
    "STATUS INPROGRESS",
    "STATUS FINISHED",
    "SEEN",
    "JOIN_CONFERENCE",
    kUnknown,
};
static_assert(std::size(kPropertyNames) == eApiPropertyCount);
// Pins two borders of the property enum: the first set property comes directly after LEAVEREASON,
// and eApiPropNone directly after JOIN_CONFERENCE, where the closing kUnknown row stands.
static_assert(eApiPropLeaveReason + 1 == kApiFirstSetProperty && eApiPropJoinConference + 1 == eApiPropNone);

struct TEmptyResult
{
    int code;
    const char* text;
};

// Keyed by command code and not by position, so rows may stand in any order. The friends searches
// have no row here, nor has the search for active calls, whose empty wording is in
// NotifyCallProperty.
constexpr TEmptyResult kEmptyResults[] = {
    {eApiSearchUsers, "USERS NO USERS"},
    {eApiSearchCalls, "CALLS NO CALLS"},
    {eApiSearchMissedCalls, "CALLS NO MISSED CALLS"},
    {eApiSearchMessages, "MESSAGES NO MESSAGES"},
    {eApiSearchMissedMessages, "MESSAGES NO MISSED MESSAGES"},
    {eApiSearchChats, "CHATS NO CHATS"},
    {eApiSearchActiveChats, "CHATS NO ACTIVE CHATS"},
    {eApiSearchMissedChats, "CHATS NO MISSED CHATS"},
    {eApiSearchRecentChats, "CHATS NO RECENT CHATS"},
    {eApiSearchBookmarkedChats, "CHATS NO BOOKMARKED CHATS"},
    {eApiSearchChatMessages, "CHATMESSAGES NO CHATMESSAGES"},
    {eApiSearchMissedChatMessages, "CHATMESSAGES NO MISSED CHATMESSAGES"},
};

// Index = call type; 0 has no name of its own.
constexpr const char* kCallTypeNames[] = {
    "Unknown",
    "PSTNIn",
    "PSTNOut",
    "P2PIn",
    "P2POut",
    "PSTNOutForwarded",
    "PSTNInForwarded",
    "SipP2POut",
    "ClickToCallASide",
    "ClickToCallBSide",
    "SMS",
    "Click2Call",
    "SipP2PIn",
    "CarrierOut",
    "SMSCost",
    "PSTNInSip",
    "PSTNOutSip",
    "PSTNInForwardedSip",
    "PSTNOutForwardedSip",
    "WebCallASide",
    "WebCallBSide",
    "PhoneNumberVerificationCall",
    "WebSMSCost",
    "UrlSMSCost",
    "SMSCallBackASide",
    "SMSCallBackBSide",
    "MobileSmsCost",
    "MobileCallASide",
    "MobileCallBSide",
    "MobileGeoCall",
    "PSTNOutH323",
    "PSTNOutPlugin",
};
// The call types are plain numbers here, so the size is written out: 31, PSTNOutPlugin, is the
// highest type with a name.
static_assert(std::size(kCallTypeNames) == 32);

} // namespace

const char* GetApiCommandName(int code)
{
    // The range test comes before the indexing, so a negative or too large code reads nothing
    // outside the table. The result is then the same text as for the unnamed codes 48 to 51.
    return code >= 0 && code < eApiCommandCount ? kCommandNames[code] : kUnknown;
}

const char* GetApiPropertyName(int code)
{
    return code >= 0 && code < eApiPropertyCount ? kPropertyNames[code] : kUnknown;
}

const char* GetApiEmptyResultText(int code)
{
    for (const TEmptyResult& row : kEmptyResults)
        if (row.code == code)
            return row.text;
    // Reached when no row has the code, as for SEARCH FRIENDS.
    return kUnknown;
}

const char* GetCallTypeName(int callType)
{
    // Type 0, negative types and types from 32 up all read "Unknown", in mixed case like the rest
    // of this table and unlike kUnknown.
    return callType > 0 && callType < static_cast<int>(std::size(kCallTypeNames)) ? kCallTypeNames[callType]
                                                                                  : "Unknown";
}

const char* GetUserStatusPushText(bool known, int status)
{
    // Must come before the switch: OnTimer passes status 0 when it could not get the own account's
    // record, and that 0 would otherwise be pushed as UNKNOWN.
    if (!known)
        return "USERSTATUS OFFLINE";
    switch (status) {
    case 0:
        return "USERSTATUS UNKNOWN";
    case 3:
        return "USERSTATUS ONLINE";
    case 4:
        return "USERSTATUS AWAY";
    // Only 0, 3 and 4 have words of their own; a status of 5, for example, is pushed as OFFLINE.
    default:
        return "USERSTATUS OFFLINE";
    }
}
