/*
 * Turns one line from an outside application into a command code with its operands, and gives the
 * fixed or cached replies that need no other part of the program. ParseCommand tries the leading
 * keywords in order and hands SEARCH, GET, SET and the button commands to parsers of their own,
 * which look the next word up in the tables below. Every step works on the same shrinking text: a
 * match cuts its keyword off the front, and what is left becomes the object or is split into id
 * and property. The resulting code then goes to AnswerBuiltIn, which returns false when the reply
 * must come from elsewhere. Parsing also changes state shared by all clients, namely the
 * friend-search window and the requested devices, so parsing a line twice is not neutral.
 */
#include "api/ApiLanguage.h"

#include "api/ApiText.h"
#include "framework/CodePage.h"

#include <climits>
#include <cstring>

namespace {

// What follows a matched keyword.
enum class EThen
{
    Done,    // the code; no object
    Rest,    // the code; the object is the rest
    GetItem, // the code; GET item sub-parse of the rest
    Level,   // a further level decides
};

// ParseSearch and ParseGet go by `then`; ParseSet, ParseButtons and the OPEN branch choose by the
// code alone, so a new row there needs its code handled in the parser if it wants more than the
// rest as its object.
struct TRow
{
    const char* keyword;
    int code;
    EThen then;
};

// A keyword that begins with another keyword of its level comes first in every
// table, so that each form can be produced.
constexpr TRow kSearchRows[] = {
    {"USERS", eApiSearchUsers, EThen::Rest},
    {"FRIENDS", eApiSearchFriends, EThen::Level},
    {"CALLS", eApiSearchCalls, EThen::Rest},
    {"MISSEDCALLS", eApiSearchMissedCalls, EThen::Done},
    {"ACTIVECALLS", eApiSearchActiveCalls, EThen::Done},
    {"MESSAGES", eApiSearchMessages, EThen::Rest},
    {"MISSEDMESSAGES", eApiSearchMissedMessages, EThen::Done},
    {"CHATS", eApiSearchChats, EThen::Done},
    {"ACTIVECHATS", eApiSearchActiveChats, EThen::Done},
    {"MISSEDCHATS", eApiSearchMissedChats, EThen::Done},
    {"RECENTCHATS", eApiSearchRecentChats, EThen::Done},
    {"BOOKMARKEDCHATS", eApiSearchBookmarkedChats, EThen::Done},
    {"CHATMESSAGES", eApiSearchChatMessages, EThen::Rest},
    {"MISSEDCHATMESSAGES", eApiSearchMissedChatMessages, EThen::Done},
};

// A word that matches none of these is no error: ParseFriendSearch falls back to the plain friend
// search.
constexpr TRow kFriendRows[] = {
    {"ALL", eApiSearchFriendsAll, EThen::Done},
    {"ONLINE", eApiSearchFriendsOnline, EThen::Done},
    {"OFFLINE", eApiSearchFriendsOffline, EThen::Done},
    {"PSTN", eApiSearchFriendsPstn, EThen::Done},
};

// The row order matters here: with CALL_HISTORY ahead of CALL_HISTORY_DURATION, the line
// "CALL_HISTORY_DURATION 5" would match the shorter keyword, lose the underscore as its separator
// and leave "DURATION 5" as the object.
constexpr TRow kGetRows[] = {
    {"USERSTATUS", eApiGetUserStatus, EThen::Done},
    {"CONNSTATUS", eApiGetConnStatus, EThen::Rest},
    {"CALL_HISTORY_OTHERPARTY", eApiGetCallHistoryOtherParty, EThen::Rest},
    {"CALL_HISTORY_CALLTYPE", eApiGetCallHistoryCallType, EThen::Rest},
    {"CALL_HISTORY_DURATION", eApiGetCallHistoryDuration, EThen::Rest},
    {"CALL_HISTORY_ENDCAUSESTRING", eApiGetCallHistoryEndCauseString, EThen::Rest},
    {"CALL_HISTORY_STARTTIME", eApiGetCallHistoryStartTime, EThen::Rest},
    {"CALL_HISTORY", eApiGetCallHistory, EThen::Rest},
    {"SMS_HISTORY", eApiGetSmsHistory, EThen::Rest},
    {"CLICK2CALL_HISTORY", eApiGetClick2CallHistory, EThen::Rest},
    {"QUEUEDMESSAGES_HISTORY", eApiGetQueuedMessagesHistory, EThen::Rest},
    {"CURRENTUSERHANDLE", eApiGetCurrentUserHandle, EThen::Done},
    {"MUTE", eApiGetMute, EThen::Done},
    {"AUDIO_IN_SP", eApiGetAudioInSp, EThen::Rest},
    {"AUDIO_IN", eApiGetAudioIn, EThen::Rest},
    {"AUDIO_OUT_SP", eApiGetAudioOutSp, EThen::Rest},
    {"AUDIO_OUT", eApiGetAudioOut, EThen::Rest},
    {"USER", eApiGetUser, EThen::GetItem},
    {"CALL", eApiGetCall, EThen::GetItem},
    {"MESSAGE", eApiGetMessage, EThen::GetItem},
    {"CHATMESSAGE", eApiGetChatMessage, EThen::GetItem},
    {"CHAT", eApiGetChat, EThen::GetItem},
    {"PRIVILEDGE", eApiGetPriviledge, EThen::Rest},
    {"PROFILE", eApiGetProfile, EThen::Rest},
    {"DIALTEXT", eApiGetDialText, EThen::Rest},
    {"ACTIVETAB", eApiGetActiveTab, EThen::Rest},
    {"DIRECTCALL", eApiGetDirectCall, EThen::GetItem},
    {"SMS_ORIGINATOR", eApiGetSmsOriginator, EThen::Rest},
};

// Rows marked Level are the device settings; SET CALL is handled apart.
constexpr TRow kSetRows[] = {
    {"AUDIO_IN_SP", eApiSetAudioInSp, EThen::Level},
    {"AUDIO_IN", eApiSetAudioIn, EThen::Level},
    {"AUDIO_OUT_SP", eApiSetAudioOutSp, EThen::Level},
    {"AUDIO_OUT", eApiSetAudioOut, EThen::Level},
    {"USERSTATUS", eApiSetUserStatus, EThen::Rest},
    {"CALL", eApiSetCall, EThen::Level},
    {"DIALTEXT", eApiSetDialText, EThen::Rest},
    {"SMS_MESSAGE", eApiSetSmsMessage, EThen::Rest},
    {"SMS_ORIGINATOR", eApiSetSmsOriginator, EThen::Rest},
    {"DIRECTCALL_TO", eApiSetDirectCallTo, EThen::Rest},
    {"DIRECTCALL_FROM", eApiSetDirectCallFrom, EThen::Rest},
    {"DIRECTCALL", eApiSetDirectCall, EThen::Rest},
};

constexpr TRow kOpenRows[] = {
    {"START", eApiOpenStart, EThen::Rest},     {"CONTACTS", eApiOpenContacts, EThen::Rest},
    {"DIALPAD", eApiOpenDialPad, EThen::Rest}, {"DIRECTCALL", eApiOpenDirectCall, EThen::Rest},
    {"SMS", eApiOpenSms, EThen::Rest},         {"CALLHISTORY", eApiOpenCallHistory, EThen::Rest},
    {"ACTIVE", eApiOpenActive, EThen::Rest},
};

// DELETE rows are marked Level: ALL may follow.
constexpr TRow kPressedRows[] = {
    {"UP", eApiBtnPressedUp, EThen::Rest},     {"DOWN", eApiBtnPressedDown, EThen::Rest},
    {"LEFT", eApiBtnPressedLeft, EThen::Rest}, {"RIGHT", eApiBtnPressedRight, EThen::Rest},
    {"YES", eApiBtnPressedYes, EThen::Rest},   {"HOOK OFF", eApiBtnPressedYes, EThen::Rest},
    {"NO", eApiBtnPressedNo, EThen::Rest},     {"HOOK ON", eApiBtnPressedNo, EThen::Rest},
    {"DELETE", eApiDelete, EThen::Level},
};

// The HOOK forms exist for presses only, so "BTN_RELEASED HOOK ON" matches no row and gives the
// general release code with "HOOK ON" as its object.
constexpr TRow kReleasedRows[] = {
    {"UP", eApiBtnReleasedUp, EThen::Rest},     {"DOWN", eApiBtnReleasedDown, EThen::Rest},
    {"LEFT", eApiBtnReleasedLeft, EThen::Rest}, {"RIGHT", eApiBtnReleasedRight, EThen::Rest},
    {"YES", eApiBtnReleasedYes, EThen::Rest},   {"NO", eApiBtnReleasedNo, EThen::Rest},
    {"DELETE", eApiDelete, EThen::Level},
};

struct TProperty
{
    const char* keyword;
    int code;
};

// Code order, except that CONF_PARTICIPANTSCOUNT comes before CONF_PARTICIPANT.
constexpr TProperty kGetProperties[] = {
    {"HANDLE", eApiPropHandle},
    {"FULLNAME", eApiPropFullName},
    {"BIRTHDAY", eApiPropBirthday},
    {"SEX", eApiPropSex},
    {"LANGUAGE", eApiPropLanguage},
    {"COUNTRY", eApiPropCountry},
    {"PROVINCE", eApiPropProvince},
    {"CITY", eApiPropCity},
    {"PHONE_HOME", eApiPropPhoneHome},
    {"PHONE_OFFICE", eApiPropPhoneOffice},
    {"PHONE_MOBILE", eApiPropPhoneMobile},
    {"HOMEPAGE", eApiPropHomepage},
    {"ABOUT", eApiPropAbout},
    {"HASCALLEQUIPMENT", eApiPropHasCallEquipment},
    {"BUDDYSTATUS", eApiPropBuddyStatus},
    {"ISAUTHORIZED", eApiPropIsAuthorized},
    {"ISBLOCKED", eApiPropIsBlocked},
    {"DISPLAYNAME", eApiPropDisplayName},
    {"ONLINESTATUS", eApiPropOnlineStatus},
    {"LASTONLINETIMESTAMP", eApiPropLastOnlineTimestamp},
    {"TIMESTAMP", eApiPropTimestamp},
    {"PARTNER_HANDLE", eApiPropPartnerHandle},
    {"PARTNER_DISPNAME", eApiPropPartnerDispName},
    {"CONF_ID", eApiPropConfId},
    {"TYPE", eApiPropType},
    {"STATUS", eApiPropStatus},
    {"FAILUREREASON", eApiPropFailureReason},
    {"SUBJECT", eApiPropSubject},
    {"PSTN_NUMBER", eApiPropPstnNumber},
    {"DURATION", eApiPropDuration},
    {"PSTN_STATUS", eApiPropPstnStatus},
    {"CONF_PARTICIPANTSCOUNT", eApiPropConfParticipantsCount},
    {"CONF_PARTICIPANT", eApiPropConfParticipant},
    {"BODY", eApiPropBody},
    {"NAME", eApiPropName},
    {"ADDER", eApiPropAdder},
    {"POSTER", eApiPropPoster},
    {"MEMBERS", eApiPropMembers},
    {"TOPIC", eApiPropTopic},
    {"CHATMESSAGES", eApiPropChatMessages},
    {"ACTIVEMEMBERS", eApiPropActiveMembers},
    {"FRIENDLYNAME", eApiPropFriendlyName},
    {"CHATNAME", eApiPropChatName},
    {"FROM_HANDLE", eApiPropFromHandle},
    {"FROM_DISPNAME", eApiPropFromDispName},
    {"USERS", eApiPropUsers},
    {"LEAVEREASON", eApiPropLeaveReason},
};

// The blank inside a STATUS keyword is part of it and must be exactly one. It does not disturb the
// split in ParseItem, which cuts at the first blank only: "12 STATUS ONHOLD" gives the id "12" and
// then the whole "STATUS ONHOLD" to match.
constexpr TProperty kSetProperties[] = {
    {"STATUS ONHOLD", eApiPropStatusOnHold},     {"STATUS INPROGRESS", eApiPropStatusInProgress},
    {"STATUS FINISHED", eApiPropStatusFinished}, {"SEEN", eApiPropSeen},
    {"JOIN_CONFERENCE", eApiPropJoinConference},
};

// The first matching row wins, and by then its keyword has already been cut from the text. When no
// row matches, the text is as it was, so the caller can still use it whole, as ParseButtons does.
// The row belongs to a constant table and stays valid.
template <std::size_t N> const TRow* MatchRow(CString& text, const TRow (&rows)[N])
{
    for (const TRow& row : rows)
        if (CApiLanguage::MatchKeyword(text, row.keyword))
            return &row;
    return nullptr;
}

// Splits at the first blank, so an id can never contain one. An unknown property still leaves the
// id set and the text shortened; only the returned code tells the caller that no property was
// found.
template <std::size_t N> int ParseItem(CString& text, CString& id, const TProperty (&properties)[N])
{
    const int blank = text.Find(' ');
    // Covers both no blank at all (-1) and a blank in first place (0), which would mean an empty
    // id.
    if (blank <= 0)
        return eApiPropNone;
    id = text.Left(blank);
    text = text.Mid(blank + 1);
    for (const TProperty& property : properties)
        if (CApiLanguage::MatchKeyword(text, property.keyword))
            return property.code;
    return eApiPropNone;
}

// The decimal value at the start of the text as the C library's atoi reads it
// (leading white space and a sign allowed, 0 without digits), held within int.
int LeadingNumber(const CString& text)
{
    const char* p = text.GetString();
    // The range from tab to carriage return takes in line feed, vertical tab and form feed as
    // well.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    // Once the value has passed INT_MAX, further digits are skipped but not added, so it never
    // exceeds ten times INT_MAX plus 9 and cannot overflow a long long. For "99999999999" it stops
    // growing at 9999999999, and the checks below turn that into INT_MAX.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value <= INT_MAX)
            value = value * 10 + (*p - '0');
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

void CApiLanguage::SetWindowOpenedHook(WindowOpened hook, void* context)
{
    // ParseFriendSearch reads both members without a lock, so the hook is to be set before parsing
    // starts on another thread. The context is kept as a bare pointer and must stay valid as long
    // as searches can open the window.
    m_windowOpened = hook;
    m_windowOpenedContext = context;
}

// The text changes only on a full match. Callers rely on this when they try one keyword after
// another on the same string.
bool CApiLanguage::MatchKeyword(CString& text, const char* keyword)
{
    const int length = static_cast<int>(std::strlen(keyword));
    // Keeps the comparison within the text, and means that a shortened keyword such as "PIN" does
    // not match.
    if (text.GetLength() < length)
        return false;
    // The table has to be indexed with unsigned char: where char is signed, a byte from 0x80 up
    // would become a negative index and read in front of the table.
    const unsigned char* upper = framework::SystemCodePage().upper;
    const char* p = text.GetString();
    for (int i = 0; i < length; ++i)
        if (upper[static_cast<unsigned char>(p[i])] != upper[static_cast<unsigned char>(keyword[i])])
            return false;
    // The separator after the keyword goes too, whatever it is.
    text = text.Mid(length + 1);
    return true;
}

int CApiLanguage::ParseGetProperty(CString& text, CString& id)
{
    return ParseItem(text, id, kGetProperties);
}

int CApiLanguage::ParseSetProperty(CString& text, CString& id)
{
    return ParseItem(text, id, kSetProperties);
}

TApiCommand CApiLanguage::ParseCommand(const CString& text)
{
    TApiCommand command;
    // The command is freshly made, so the argument is empty unless SET CALL DTMF fills it; the
    // other overload does not clear it for its callers.
    command.code = ParseCommand(text, command.object, command.property, command.argument);
    return command;
}

int CApiLanguage::ParseCommand(CString text, CString& object, int& property, CString& argument)
{
    object.Empty();
    property = eApiPropNone;

    // PING and VERSION drop whatever follows them, so the object stays empty.
    if (MatchKeyword(text, "PING"))
        return eApiPing;
    if (MatchKeyword(text, "VERSION"))
        return eApiVersion;
    if (MatchKeyword(text, "SEARCH"))
        return ParseSearch(text, object);
    if (MatchKeyword(text, "GET"))
        return ParseGet(text, object, property);
    if (MatchKeyword(text, "SET"))
        return ParseSet(text, object, property, argument);

    // -1 means that nothing has matched yet. The commands of this group share one shape, a keyword
    // with the whole rest as object, and so share the exit below.
    int code = -1;
    if (MatchKeyword(text, "SEND SMS_MESSAGE") || MatchKeyword(text, "SEND_SMS_MESSAGE"))
        code = eApiSendSmsMessage;
    else if (MatchKeyword(text, "DIRECTCALL"))
        code = eApiDirectCall;
    else if (MatchKeyword(text, "NAME"))
        code = eApiName;
    else if (MatchKeyword(text, "PROTOCOL"))
        code = MatchKeyword(text, "99999") ? eApiProtocol99999 : eApiProtocol;
    else if (MatchKeyword(text, "CALL"))
        code = eApiCall;
    else if (MatchKeyword(text, "FOCUS"))
        code = eApiFocus;
    else if (MatchKeyword(text, "MINIMIZE"))
        code = eApiMinimize;
    if (code >= 0) {
        object = text;
        return code;
    }

    if (MatchKeyword(text, "OPEN")) {
        // An OPEN without a known target has a code of its own, and its object stays empty: the
        // unmatched word is not passed on.
        const TRow* row = MatchRow(text, kOpenRows);
        if (!row)
            return eApiUnknownOpen;
        object = text;
        return row->code;
    }
    if (MatchKeyword(text, "HOOK ON")) {
        object = text;
        return eApiBtnPressedNo;
    }
    if (MatchKeyword(text, "HOOK OFF")) {
        object = text;
        return eApiBtnPressedYes;
    }
    if (MatchKeyword(text, "BTN_PRESSED"))
        return ParseButtons(text, object, true);
    if (MatchKeyword(text, "BTN_RELEASED"))
        return ParseButtons(text, object, false);
    return eApiWhat;
}

int CApiLanguage::ParseSearch(CString& text, CString& object)
{
    const TRow* row = MatchRow(text, kSearchRows);
    if (!row)
        return eApiUnknownSearch;
    // FRIENDS is the one search with a further level, and its result depends on earlier searches,
    // so it leaves before the general handling. It never sets an object.
    if (row->code == eApiSearchFriends)
        return ParseFriendSearch(text);
    if (row->then == EThen::Rest)
        object = text;
    return row->code;
}

// Example: FRIENDS opens the window and is searched; FRIENDS again within it gives the
// cached-reply code; FRIENDS ONLINE is then searched because the kind differs, and a FRIENDS after
// that is searched too, since only the last kind is remembered.
int CApiLanguage::ParseFriendSearch(CString& text)
{
    const TRow* row = MatchRow(text, kFriendRows);
    const int kind = row ? row->code : eApiSearchFriends;

    // A repeat of the last kind while the window is open is answered from the
    // cached reply; the window opens with the first search after it closed and
    // is not extended by later ones.
    if (m_lastFriendsKind == kind && m_friendsWindowOpen.load())
        return eApiSearchFriendsDefault;
    m_lastFriendsKind = kind;
    // The exchange sets the flag and tells whether it was already set in a single step. The hook
    // is therefore called only by the search that really opens the window, even if another thread
    // closes it just after the test above.
    if (!m_friendsWindowOpen.exchange(true) && m_windowOpened)
        m_windowOpened(m_windowOpenedContext);
    return kind;
}

int CApiLanguage::ParseGet(CString& text, CString& object, int& property)
{
    // Done before any keyword is matched, so that the object and the item id are both cut from the
    // repaired text. Only GET lines pass through here.
    RepairDoubleUtf8(text);
    const TRow* row = MatchRow(text, kGetRows);
    if (!row)
        return eApiUnknownGet;
    // Rows marked Done leave the object empty and ignore the rest. For an item without a usable
    // property, as in "GET USER bob", the GET code is still returned, with the property set to
    // none and the object empty.
    if (row->then == EThen::Rest)
        object = text;
    else if (row->then == EThen::GetItem)
        property = ParseGetProperty(text, object);
    return row->code;
}

int CApiLanguage::ParseSet(CString& text, CString& object, int& property, CString& argument)
{
    const TRow* row = MatchRow(text, kSetRows);
    if (!row)
        return eApiUnknownSet;
    switch (row->code) {
    case eApiSetAudioInSp:
    case eApiSetAudioIn:
    case eApiSetAudioOutSp:
    case eApiSetAudioOut:
        // The device name is recorded as soon as the line is parsed, before anyone has acted on
        // the command. The plain and the _SP form write the same member, so the later of the two
        // replaces the earlier.
        object = text;
        object.TrimRight(' ');
        if (row->code == eApiSetAudioInSp || row->code == eApiSetAudioIn)
            m_requestedInput = object;
        else
            m_requestedOutput = object;
        return row->code;
    case eApiSetCall: {
        // SET CALL [<id> ]DTMF <digits>: the id is what stands before the
        // character in front of DTMF.
        int at = text.Find("DTMF");
        if (at < 0)
            at = text.Find("dtmf");
        if (at >= 0) {
            // With "12 DTMF 5" the keyword is found at 3, the argument becomes "12", and the match
            // below leaves "5" as the object. At position 0 or 1 there is no room for an id and a
            // separator, so the argument is emptied.
            argument = at > 1 ? text.Left(at - 1) : CString();
            text = text.Mid(at);
        }
        // Also reached when neither spelling was found above. Find looks for all capitals or all
        // small letters only, but this match ignores case, so "Dtmf 5" without an id is still
        // taken as DTMF, with the argument left untouched.
        if (MatchKeyword(text, "DTMF")) {
            object = text;
            return eApiSetCallDtmf;
        }
        property = ParseSetProperty(text, object);
        return eApiSetCall;
    }
    default:
        object = text;
        return row->code;
    }
}

int CApiLanguage::ParseButtons(CString& text, CString& object, bool pressed)
{
    // A key without a row is not refused: "BTN_PRESSED 5" gives the general press code with "5" as
    // the object. DELETE gives the same code for press and release, so the receiver cannot tell
    // the two apart by it.
    const TRow* row = pressed ? MatchRow(text, kPressedRows) : MatchRow(text, kReleasedRows);
    int code = pressed ? eApiBtnPressed : eApiBtnReleased;
    if (row) {
        code = row->code;
        if (code == eApiDelete && MatchKeyword(text, "ALL"))
            code = eApiDeleteAll;
    }
    object = text;
    return code;
}

// The reply is written only when the result is true. Apart from PROTOCOL, which stores the
// version, no case here changes any state.
bool CApiLanguage::AnswerBuiltIn(int code, const CString& object, CString& reply)
{
    switch (code) {
    case eApiPing:
        reply = "PONG";
        return true;
    case eApiVersion:
        reply = "VERSION 1.5";
        return true;
    case eApiName:
        reply = CString("NAME ") + object;
        return true;
    case eApiProtocol: {
        // A client may ask for an older version; anything newer gets ours.
        const int asked = LeadingNumber(object);
        // With the default of 6, asking for 7 gives 6 and asking for 3 gives 3. The version is
        // shared, so the last client to ask sets it for all of them.
        const int version = asked >= kDefaultProtocol ? kDefaultProtocol : asked;
        m_protocolVersion.store(version);
        reply.Format("PROTOCOL %d", version);
        return true;
    }
    case eApiSearchUsers:
    case eApiSearchCalls:
    case eApiSearchMissedCalls:
    case eApiSearchMessages:
    case eApiSearchMissedMessages:
    case eApiSearchChats:
    case eApiSearchActiveChats:
    case eApiSearchMissedChats:
    case eApiSearchRecentChats:
    case eApiSearchBookmarkedChats:
    case eApiSearchChatMessages:
    case eApiSearchMissedChatMessages:
        reply = GetApiEmptyResultText(code);
        return true;
    case eApiSearchFriendsDefault:
        reply = m_cachedFriendsReply;
        return true;
    case eApiGetUserStatusDefault:
        reply = m_cachedUserStatusReply;
        return true;
    default:
        return false;
    }
}
