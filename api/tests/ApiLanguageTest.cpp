// The command language: client lines to (code, object, property, argument),
// the friend-search repeat window, the built-in answers and the name tables.
#include "api/ApiLanguage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// One client line with what ParseCommand must make of it. The object is the main operand and the
// property is a number from the keyword list; the argument is filled only by SET CALL with DTMF,
// where the digit is the object and the call number goes here: "SET CALL 12 DTMF 5" gives object 5
// and argument 12. The rows are brace-initialised, so the order of the fields matters.
struct TParseRow
{
    std::string text;
    int code;
    std::string object;
    int property;
    std::string argument;
};

// Built on the first call and shared by two tests: one parses each row, the other collects the
// codes to see that none is left out. A new command code therefore needs a row here, or the second
// test fails.
const std::vector<TParseRow>& ParseRows()
{
    // The property of a line that has none, or whose keyword is not known, as in "GET USER alice
    // BOGUS".
    const int none = eApiPropNone;
    // Keywords match in either case, while operands keep theirs: "get user Alice fullname" gives
    // Alice. Some keywords begin with another one, such as AUDIO_OUT_SP and AUDIO_OUT, or
    // CALL_HISTORY_DURATION and CALL_HISTORY, and the longer has to win. PING matches by its
    // beginning, so PINGPONG counts, but a leading blank makes the line unknown. The handle bytes
    // C3 83 C2 A9 are UTF-8 and come out decoded as C3 A9. With one word after GET USER there is
    // no property, and the word is not kept as the object either.
    static const std::vector<TParseRow> rows = {
        {"PING", eApiPing, "", none, ""},
        {"ping", eApiPing, "", none, ""},
        {"Ping", eApiPing, "", none, ""},
        {"PINGPONG", eApiPing, "", none, ""},
        {"VERSION", eApiVersion, "", none, ""},
        {"NAME MyPhoneTool", eApiName, "MyPhoneTool", none, ""},
        {"NAME:Tool", eApiName, "Tool", none, ""}, // the separator goes, whatever it is
        {"PROTOCOL 5", eApiProtocol, "5", none, ""},
        {"PROTOCOL", eApiProtocol, "", none, ""},
        {"PROTOCOL 99999", eApiProtocol99999, "", none, ""},
        {"protocol 99999 x", eApiProtocol99999, "x", none, ""},
        {"SEARCH USERS bob", eApiSearchUsers, "bob", none, ""},
        {"SEARCH FRIENDS", eApiSearchFriends, "", none, ""},
        {"SEARCH FRIENDS DEFAULT", eApiSearchFriends, "", none, ""},
        {"SEARCH FRIENDS ALL", eApiSearchFriendsAll, "", none, ""},
        {"SEARCH FRIENDS ONLINE", eApiSearchFriendsOnline, "", none, ""},
        {"SEARCH FRIENDS OFFLINE", eApiSearchFriendsOffline, "", none, ""},
        {"SEARCH FRIENDS PSTN", eApiSearchFriendsPstn, "", none, ""},
        {"SEARCH CALLS x", eApiSearchCalls, "x", none, ""},
        {"SEARCH MISSEDCALLS", eApiSearchMissedCalls, "", none, ""},
        {"SEARCH ACTIVECALLS", eApiSearchActiveCalls, "", none, ""},
        {"SEARCH MESSAGES m", eApiSearchMessages, "m", none, ""},
        {"SEARCH MISSEDMESSAGES", eApiSearchMissedMessages, "", none, ""},
        {"SEARCH CHATS", eApiSearchChats, "", none, ""},
        {"SEARCH ACTIVECHATS", eApiSearchActiveChats, "", none, ""},
        {"SEARCH MISSEDCHATS", eApiSearchMissedChats, "", none, ""},
        {"SEARCH RECENTCHATS", eApiSearchRecentChats, "", none, ""},
        {"SEARCH BOOKMARKEDCHATS", eApiSearchBookmarkedChats, "", none, ""},
        {"SEARCH CHATMESSAGES c", eApiSearchChatMessages, "c", none, ""},
        {"SEARCH MISSEDCHATMESSAGES", eApiSearchMissedChatMessages, "", none, ""},
        {"SEARCH BANANAS", eApiUnknownSearch, "", none, ""},
        {"SEARCH", eApiUnknownSearch, "", none, ""},
        {"GET CONNSTATUS x", eApiGetConnStatus, "x", none, ""},
        {"GET USERSTATUS", eApiGetUserStatus, "", none, ""},
        {"GET USERSTATUS_DEFAULT", eApiGetUserStatus, "", none, ""},
        {"GET CURRENTUSERHANDLE", eApiGetCurrentUserHandle, "", none, ""},
        {"GET USER alice FULLNAME", eApiGetUser, "alice", eApiPropFullName, ""},
        {"get user Alice fullname", eApiGetUser, "Alice", eApiPropFullName, ""},
        {"GET USER alice", eApiGetUser, "", none, ""},
        {"GET USER  FULLNAME", eApiGetUser, "", none, ""},
        {"GET USER alice BOGUS", eApiGetUser, "alice", none, ""},
        {"GET USER caf\xC3\x83\xC2\xA9 HANDLE", eApiGetUser, "caf\xC3\xA9", eApiPropHandle, ""},
        {"GET CALL 12 STATUS", eApiGetCall, "12", eApiPropStatus, ""},
        {"GET CALL 12 CONF_PARTICIPANTSCOUNT", eApiGetCall, "12", eApiPropConfParticipantsCount, ""},
        {"GET CALL 12 CONF_PARTICIPANT 1", eApiGetCall, "12", eApiPropConfParticipant, ""},
        {"GET MESSAGE 3 BODY", eApiGetMessage, "3", eApiPropBody, ""},
        {"GET CHAT 7 TOPIC", eApiGetChat, "7", eApiPropTopic, ""},
        {"GET CHATMESSAGE 7 BODY", eApiGetChatMessage, "7", eApiPropBody, ""},
        {"GET AUDIO_OUT_SP", eApiGetAudioOutSp, "", none, ""},
        {"GET AUDIO_IN_SP", eApiGetAudioInSp, "", none, ""},
        {"GET AUDIO_OUT", eApiGetAudioOut, "", none, ""},
        {"GET AUDIO_IN", eApiGetAudioIn, "", none, ""},
        {"GET MUTE", eApiGetMute, "", none, ""},
        {"GET PRIVILEDGE SkypeOut", eApiGetPriviledge, "SkypeOut", none, ""},
        {"GET PROFILE FULLNAME", eApiGetProfile, "FULLNAME", none, ""},
        {"GET DIALTEXT", eApiGetDialText, "", none, ""},
        {"GET ACTIVETAB", eApiGetActiveTab, "", none, ""},
        {"GET CALL_HISTORY 10", eApiGetCallHistory, "10", none, ""},
        {"GET CALL_HISTORY", eApiGetCallHistory, "", none, ""},
        {"GET SMS_HISTORY 5", eApiGetSmsHistory, "5", none, ""},
        {"GET CLICK2CALL_HISTORY", eApiGetClick2CallHistory, "", none, ""},
        {"GET QUEUEDMESSAGES_HISTORY", eApiGetQueuedMessagesHistory, "", none, ""},
        {"GET CALL_HISTORY_OTHERPARTY 3", eApiGetCallHistoryOtherParty, "3", none, ""},
        {"GET CALL_HISTORY_CALLTYPE 3", eApiGetCallHistoryCallType, "3", none, ""},
        {"GET CALL_HISTORY_DURATION 3", eApiGetCallHistoryDuration, "3", none, ""},
        {"GET CALL_HISTORY_ENDCAUSESTRING 3", eApiGetCallHistoryEndCauseString, "3", none, ""},
        {"GET CALL_HISTORY_STARTTIME 3", eApiGetCallHistoryStartTime, "3", none, ""},
        {"GET SMS_ORIGINATOR", eApiGetSmsOriginator, "", none, ""},
        {"GET DIRECTCALL 1 STATUS", eApiGetDirectCall, "1", eApiPropStatus, ""},
        {"GET BANANAS", eApiUnknownGet, "", none, ""},
        {"GET", eApiUnknownGet, "", none, ""},
        {"SET AUDIO_OUT_SP Speaker  ", eApiSetAudioOutSp, "Speaker", none, ""},
        {"SET AUDIO_IN_SP Mic", eApiSetAudioInSp, "Mic", none, ""},
        {"SET AUDIO_OUT Out", eApiSetAudioOut, "Out", none, ""},
        {"SET AUDIO_IN Microphone (USB)   ", eApiSetAudioIn, "Microphone (USB)", none, ""},
        {"SET CALL 12 STATUS ONHOLD", eApiSetCall, "12", eApiPropStatusOnHold, ""},
        {"SET CALL 12 STATUS INPROGRESS", eApiSetCall, "12", eApiPropStatusInProgress, ""},
        {"SET CALL 12 STATUS FINISHED", eApiSetCall, "12", eApiPropStatusFinished, ""},
        {"SET CALL 12 SEEN", eApiSetCall, "12", eApiPropSeen, ""},
        {"SET CALL 12 JOIN_CONFERENCE", eApiSetCall, "12", eApiPropJoinConference, ""},
        {"SET CALL 12 STATUS", eApiSetCall, "12", none, ""},
        {"SET CALL", eApiSetCall, "", none, ""},
        {"SET CALL 12 DTMF 5", eApiSetCallDtmf, "5", none, "12"},
        {"SET CALL DTMF 5", eApiSetCallDtmf, "5", none, ""},
        {"SET CALL 7 dtmf 9", eApiSetCallDtmf, "9", none, "7"},
        {"SET CALL Dtmf 9", eApiSetCallDtmf, "9", none, ""},
        {"SET CALL DTMF", eApiSetCallDtmf, "", none, ""},
        {"SET DIALTEXT 123", eApiSetDialText, "123", none, ""},
        {"SET USERSTATUS ONLINE", eApiSetUserStatus, "ONLINE", none, ""},
        {"SET SMS_MESSAGE hello world", eApiSetSmsMessage, "hello world", none, ""},
        {"SET SMS_ORIGINATOR +3161", eApiSetSmsOriginator, "+3161", none, ""},
        {"SET DIRECTCALL x", eApiSetDirectCall, "x", none, ""},
        {"SET DIRECTCALL_TO +31", eApiSetDirectCallTo, "+31", none, ""},
        {"SET DIRECTCALL_FROM +32", eApiSetDirectCallFrom, "+32", none, ""},
        {"SET BANANAS", eApiUnknownSet, "", none, ""},
        {"SET", eApiUnknownSet, "", none, ""},
        {"SEND SMS_MESSAGE +316 hi", eApiSendSmsMessage, "+316 hi", none, ""},
        {"SEND_SMS_MESSAGE hello", eApiSendSmsMessage, "hello", none, ""},
        {"DIRECTCALL +31", eApiDirectCall, "+31", none, ""},
        {"CALL +31201234567", eApiCall, "+31201234567", none, ""},
        {"FOCUS", eApiFocus, "", none, ""},
        {"FOCUS now", eApiFocus, "now", none, ""},
        {"MINIMIZE", eApiMinimize, "", none, ""},
        {"OPEN START x", eApiOpenStart, "x", none, ""},
        {"OPEN CONTACTS", eApiOpenContacts, "", none, ""},
        {"OPEN DIALPAD", eApiOpenDialPad, "", none, ""},
        {"OPEN DIRECTCALL", eApiOpenDirectCall, "", none, ""},
        {"OPEN SMS", eApiOpenSms, "", none, ""},
        {"OPEN CALLHISTORY", eApiOpenCallHistory, "", none, ""},
        {"OPEN ACTIVE", eApiOpenActive, "", none, ""},
        {"OPEN BANANAS", eApiUnknownOpen, "", none, ""},
        {"OPEN", eApiUnknownOpen, "", none, ""},
        {"HOOK OFF", eApiBtnPressedYes, "", none, ""},
        {"HOOK ON", eApiBtnPressedNo, "", none, ""},
        {"BTN_PRESSED 5", eApiBtnPressed, "5", none, ""},
        {"BTN_PRESSED", eApiBtnPressed, "", none, ""},
        {"BTN_PRESSED UP", eApiBtnPressedUp, "", none, ""},
        {"BTN_PRESSED DOWN", eApiBtnPressedDown, "", none, ""},
        {"BTN_PRESSED LEFT", eApiBtnPressedLeft, "", none, ""},
        {"BTN_PRESSED RIGHT x", eApiBtnPressedRight, "x", none, ""},
        {"BTN_PRESSED YES", eApiBtnPressedYes, "", none, ""},
        {"BTN_PRESSED HOOK OFF", eApiBtnPressedYes, "", none, ""},
        {"BTN_PRESSED NO", eApiBtnPressedNo, "", none, ""},
        {"BTN_PRESSED HOOK ON", eApiBtnPressedNo, "", none, ""},
        {"BTN_PRESSED DELETE", eApiDelete, "", none, ""},
        {"BTN_PRESSED DELETE ALL", eApiDeleteAll, "", none, ""},
        {"BTN_RELEASED 5", eApiBtnReleased, "5", none, ""},
        {"BTN_RELEASED UP", eApiBtnReleasedUp, "", none, ""},
        {"BTN_RELEASED DOWN", eApiBtnReleasedDown, "", none, ""},
        {"BTN_RELEASED LEFT", eApiBtnReleasedLeft, "", none, ""},
        {"BTN_RELEASED RIGHT", eApiBtnReleasedRight, "", none, ""},
        {"BTN_RELEASED YES", eApiBtnReleasedYes, "", none, ""},
        {"BTN_RELEASED NO", eApiBtnReleasedNo, "", none, ""},
        {"BTN_RELEASED DELETE x", eApiDelete, "x", none, ""},
        {"BTN_RELEASED DELETE ALL", eApiDeleteAll, "", none, ""},
        {"BTN_RELEASED HOOK ON", eApiBtnReleased, "HOOK ON", none, ""},
        {"HELLO", eApiWhat, "", none, ""},
        {"", eApiWhat, "", none, ""},
        {" PING", eApiWhat, "", none, ""},
    };
    return rows;
}

TEST(ApiParse, EveryFormGivesItsCodeAndOperands)
{
    for (const TParseRow& row : ParseRows()) {
        CApiLanguage language; // fresh: no friend-search window open
        // Filled with a wrong value, as is the property below, so that a parser that leaves an
        // output untouched fails on the rows that expect it empty or none.
        CString object("stale"), argument;
        int property = -7;
        // Built from a string_view, which carries the length of the text along.
        const int code =
            language.ParseCommand(CString(std::string_view(row.text)), object, property, argument);
        // EXPECT rather than ASSERT, so that one wrong row does not hide those after it; the line
        // itself is printed as the message.
        EXPECT_EQ(row.code, code) << row.text;
        EXPECT_EQ(row.object, object.str()) << row.text;
        EXPECT_EQ(row.property, property) << row.text;
        EXPECT_EQ(row.argument, argument.str()) << row.text;
    }
}

TEST(ApiParse, TheTableReachesEveryCodeAClientCanSend)
{
    std::set<int> seen;
    for (const TParseRow& row : ParseRows())
        seen.insert(row.code);
    for (int code = 0; code < eApiCommandCount; ++code) {
        // These two codes come from no fresh parse. SEARCH FRIENDS DEFAULT is read as the plain
        // search, and its code stands for a repeat inside the open window; GET USERSTATUS_DEFAULT
        // is read as GET USERSTATUS.
        if (code != eApiSearchFriendsDefault && code != eApiGetUserStatusDefault) {
            // The number is printed with the name because several codes, 48 and 51 among them, are
            // named UNKNOWN.
            EXPECT_TRUE(seen.count(code)) << "no form for " << code << " " << GetApiCommandName(code);
        }
    }
}

// A round trip between the name table and the parser: the name of property n, put into a line,
// must parse back to n. It catches a name that is misplaced in the table and a keyword hidden by a
// shorter one, such as CONF_PARTICIPANTSCOUNT behind CONF_PARTICIPANT.
TEST(ApiParse, EachPropertyNameIsTheKeywordThatGivesIt)
{
    for (int property = 0; property < eApiPropNone; ++property) {
        CApiLanguage language;
        // Properties below kApiFirstSetProperty are read by GET, the rest by SET CALL, where a
        // name may be two words, as in "SET CALL 3 STATUS ONHOLD". GET USER serves for properties
        // of calls and chats too, so the GET forms must share one list of keywords.
        const std::string line =
            std::string(property < kApiFirstSetProperty ? "GET USER bob " : "SET CALL 3 ") +
            GetApiPropertyName(property);
        const TApiCommand command = language.ParseCommand(CString(std::string_view(line)));
        EXPECT_EQ(property, command.property) << line;
    }
}

TEST(ApiParse, LongLinesKeepTheirWholeOperands)
{
    // 65536 characters, far more than a usual fixed buffer holds, so an operand that is cut short
    // shows up in the comparison.
    const std::string big(64 * 1024, 'x');
    // The long operand is tried as object, as handle before a property and as call number before
    // DTMF. In the last two rows it has no valid place, and the object must come back empty.
    struct Row
    {
        std::string text;
        int code;
        std::string object, argument;
        int property;
    } rows[] = {
        {"NAME " + big, eApiName, big, "", eApiPropNone},
        {"GET USER " + big + " HANDLE", eApiGetUser, big, "", eApiPropHandle},
        {"SET CALL " + big + " DTMF 1", eApiSetCallDtmf, "1", big, eApiPropNone},
        {"SET CALL " + big, eApiSetCall, "", "", eApiPropNone},
        {big, eApiWhat, "", "", eApiPropNone},
    };
    for (const Row& row : rows) {
        CApiLanguage language;
        const TApiCommand command = language.ParseCommand(CString(std::string_view(row.text)));
        // Just the start of the line is printed, since the full text would fill the log.
        EXPECT_EQ(row.code, command.code) << row.text.substr(0, 12);
        EXPECT_EQ(row.object, command.object.str());
        EXPECT_EQ(row.argument, command.argument.str());
        EXPECT_EQ(row.property, command.property);
    }
}

// Parsing alone stores the device, with no call of AnswerBuiltIn, so whoever parses a SET AUDIO
// line changes this state. Trailing blanks are cut, while those inside a device name stay.
TEST(ApiParse, AudioSettingsBecomeTheRequestedDevices)
{
    CApiLanguage language;
    language.ParseCommand(CString("SET AUDIO_IN Microphone (USB)   "));
    language.ParseCommand(CString("SET AUDIO_OUT_SP Speakers "));
    EXPECT_STREQ("Microphone (USB)", language.GetRequestedInputDevice());
    EXPECT_STREQ("Speakers", language.GetRequestedOutputDevice());
    // The forms with and without _SP share one slot for each direction: Headset replaces the
    // microphone set by SET AUDIO_IN. The GET after it must leave both devices as they are.
    language.ParseCommand(CString("SET AUDIO_IN_SP Headset"));
    language.ParseCommand(CString("GET AUDIO_IN"));
    EXPECT_STREQ("Headset", language.GetRequestedInputDevice());
    EXPECT_STREQ("Speakers", language.GetRequestedOutputDevice());
}

// A language whose window hook counts how often the repeat window opened.
struct FriendSearch : ::testing::Test
{
    FriendSearch()
    {
        // The lambda captures nothing and gets the fixture as a void pointer, which it casts back
        // to count.
        language.SetWindowOpenedHook([](void* self) { ++static_cast<FriendSearch*>(self)->opened; }, this);
    }
    // Hands back the code alone, as that is what tells a full search from a repeat.
    int Parse(const char* text) { return language.ParseCommand(CString(text)).code; }

    CApiLanguage language;
    int opened = 0;
};

TEST_F(FriendSearch, ARepeatInsideTheWindowComesFromTheCache)
{
    // The first search runs in full, opens the window and is remembered; the same line again gets
    // the DEFAULT code, for which AnswerBuiltIn returns the stored reply.
    EXPECT_EQ(eApiSearchFriendsAll, Parse("SEARCH FRIENDS ALL"));
    EXPECT_EQ(eApiSearchFriendsDefault, Parse("SEARCH FRIENDS ALL"));
    // Still 1 after the repeat: a search inside an open window does not open it anew.
    EXPECT_EQ(1, opened);
    EXPECT_TRUE(language.IsFriendsSearchWindowOpen());

    // The window is closed by a call and not by waiting, so the test depends on no clock.
    language.CloseFriendsSearchWindow();
    // In lower case it is the same kind of search, but with the window closed it runs in full and
    // opens the window a second time.
    EXPECT_EQ(eApiSearchFriendsAll, Parse("search friends all"));
    EXPECT_EQ(2, opened);
}

TEST_F(FriendSearch, AnotherKindRunsInFullAndBecomesTheOneRepeated)
{
    EXPECT_EQ(eApiSearchFriendsAll, Parse("SEARCH FRIENDS ALL"));
    // The window is open, yet the kind differs from the remembered one, so the stored reply would
    // be the wrong list. The search runs in full and takes the place of the first, which is why
    // the next line counts as a repeat.
    EXPECT_EQ(eApiSearchFriendsOnline, Parse("SEARCH FRIENDS ONLINE"));
    EXPECT_EQ(eApiSearchFriendsDefault, Parse("SEARCH FRIENDS ONLINE"));
    EXPECT_EQ(1, opened); // later searches do not extend the window
    language.CloseFriendsSearchWindow();
    // Once the window is closed, even the kind that ran last is searched in full.
    EXPECT_EQ(eApiSearchFriendsOnline, Parse("SEARCH FRIENDS ONLINE"));
}

// The word DEFAULT in a client line does not give the DEFAULT code. Both spellings are one kind of
// search, so the second line here is a repeat of the first although the texts differ.
TEST_F(FriendSearch, DefaultSentByAClientIsThePlainSearch)
{
    EXPECT_EQ(eApiSearchFriends, Parse("SEARCH FRIENDS DEFAULT"));
    EXPECT_EQ(eApiSearchFriendsDefault, Parse("SEARCH FRIENDS"));
    language.CloseFriendsSearchWindow();
    EXPECT_EQ(eApiSearchFriends, Parse("SEARCH FRIENDS"));
}

TEST(ApiBuiltIn, FixedReplies)
{
    CApiLanguage language;
    // The replies are stored from outside; the language hands them back and does not build them
    // itself.
    language.SetCachedFriendsReply("USERS alice, bob");
    language.SetCachedUserStatusReply("USERSTATUS AWAY");
    // The rows run in order on one language object, and two of them depend on it: the first SEARCH
    // FRIENDS ALL opens the window and is left unanswered, the second is a repeat and gets the
    // stored list. Where the answer is false, the reply must stay empty, so the caller has to look
    // at the result first.
    struct Row
    {
        const char* text;
        bool answered;
        const char* reply;
    } rows[] = {
        {"PING", true, "PONG"},
        {"pingpong", true, "PONG"},
        {"VERSION", true, "VERSION 1.5"},
        {"NAME MyPhoneTool", true, "NAME MyPhoneTool"},
        {"NAME", true, "NAME "},
        {"SEARCH USERS x", true, "USERS NO USERS"},
        {"SEARCH CALLS", true, "CALLS NO CALLS"},
        {"SEARCH MISSEDCALLS", true, "CALLS NO MISSED CALLS"},
        {"SEARCH MESSAGES", true, "MESSAGES NO MESSAGES"},
        {"SEARCH MISSEDMESSAGES", true, "MESSAGES NO MISSED MESSAGES"},
        {"SEARCH CHATS", true, "CHATS NO CHATS"},
        {"SEARCH ACTIVECHATS", true, "CHATS NO ACTIVE CHATS"},
        {"SEARCH MISSEDCHATS", true, "CHATS NO MISSED CHATS"},
        {"SEARCH RECENTCHATS", true, "CHATS NO RECENT CHATS"},
        {"SEARCH BOOKMARKEDCHATS", true, "CHATS NO BOOKMARKED CHATS"},
        {"SEARCH CHATMESSAGES", true, "CHATMESSAGES NO CHATMESSAGES"},
        {"SEARCH MISSEDCHATMESSAGES", true, "CHATMESSAGES NO MISSED CHATMESSAGES"},
        {"SEARCH FRIENDS ALL", false, ""},
        {"SEARCH FRIENDS ALL", true, "USERS alice, bob"}, // the repeat
        {"SEARCH ACTIVECALLS", false, ""},
        {"PROTOCOL 99999", false, ""},
        {"GET USERSTATUS", false, ""},
        {"CALL 123", false, ""},
        {"HELLO", false, ""},
    };
    for (const Row& row : rows) {
        const TApiCommand command = language.ParseCommand(CString(row.text));
        // New for each row, so that a reply from the row before cannot pass for this one.
        CString reply;
        EXPECT_EQ(row.answered, language.AnswerBuiltIn(command.code, command.object, reply)) << row.text;
        EXPECT_STREQ(row.reply, reply) << row.text;
    }
    CString reply;
    // No client line parses to this code, so it is passed in by hand. The parsed GET USERSTATUS is
    // left unanswered in the table above, while this one returns the stored text.
    EXPECT_TRUE(language.AnswerBuiltIn(eApiGetUserStatusDefault, CString(), reply));
    EXPECT_STREQ("USERSTATUS AWAY", reply);
}

TEST(ApiBuiltIn, ProtocolVersionIsKeptForTheWholeServer)
{
    CApiLanguage language;
    // The version before a client has asked for one; it is also the highest that is granted.
    EXPECT_EQ(6, language.GetProtocolVersion());
    // The version carries over from row to row on one object: it goes down to 5 and can rise again
    // to 6. Requests above 6 are lowered to 6, but there is no lower limit, so -3 stays. Reading
    // skips blanks, takes a sign and stops at the first other character: +4x is 4 and abc is 0.
    struct Row
    {
        const char* text;
        const char* reply;
        int version; // afterwards
    } rows[] = {
        {"PROTOCOL 5", "PROTOCOL 5", 5},
        {"PROTOCOL 9", "PROTOCOL 6", 6},
        {"PROTOCOL 1", "PROTOCOL 1", 1},
        {"PROTOCOL abc", "PROTOCOL 0", 0},
        {"PROTOCOL  -3", "PROTOCOL -3", -3},
        {"PROTOCOL +4x", "PROTOCOL 4", 4},
        {"PROTOCOL 123456789012345", "PROTOCOL 6", 6},
        {"PROTOCOL -123456789012345", "PROTOCOL -2147483648", -2147483647 - 1},
    };
    for (const Row& row : rows) {
        const TApiCommand command = language.ParseCommand(CString(row.text));
        CString reply;
        EXPECT_TRUE(language.AnswerBuiltIn(command.code, command.object, reply)) << row.text;
        EXPECT_STREQ(row.reply, reply) << row.text;
        EXPECT_EQ(row.version, language.GetProtocolVersion()) << row.text;
    }
}

TEST(ApiNames, NameTables)
{
    // One number is looked up in three tables that have nothing else in common, so a row tests
    // them side by side. The rows sit at the edges: -1 and 99 lie outside the tables, call types
    // end at 31 and properties at 51, and the commands have a gap before FOCUS at 52. A name added
    // or moved in a table shifts the entries after it and shows up here.
    struct Row
    {
        int code;
        const char* command;
        const char* property;
        const char* callType;
    } rows[] = {
        {-1, "UNKNOWN", "UNKNOWN", "Unknown"},
        {0, "PING", "HANDLE", "Unknown"},
        {1, "VERSION", "FULLNAME", "PSTNIn"},
        {6, "SEARCH FRIENDS ALL", "PROVINCE", "PSTNInForwarded"},
        {10, "SEARCH FRIENDS DEFAULT", "PHONE_MOBILE", "SMS"},
        {25, "GET USERSTATUS_DEFAULT", "STATUS", "SMSCallBackBSide"},
        {31, "GET CHATMESSAGE", "CONF_PARTICIPANT", "PSTNOutPlugin"},
        {32, "GET AUDIO_OUT_SP", "CONF_PARTICIPANTSCOUNT", "Unknown"},
        {46, "CALL", "LEAVEREASON", "Unknown"},
        {47, "WHAT", "STATUS ONHOLD", "Unknown"},
        {48, "UNKNOWN", "STATUS INPROGRESS", "Unknown"},
        {51, "UNKNOWN", "JOIN_CONFERENCE", "Unknown"},
        {52, "FOCUS", "UNKNOWN", "Unknown"},
        {53, "MINIMIZE", "UNKNOWN", "Unknown"},
        {93, "SEND SMS_MESSAGE", "UNKNOWN", "Unknown"},
        {98, "SET DIRECTCALL_FROM", "UNKNOWN", "Unknown"},
        {99, "UNKNOWN", "UNKNOWN", "Unknown"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.command, GetApiCommandName(row.code)) << row.code;
        EXPECT_STREQ(row.property, GetApiPropertyName(row.code)) << row.code;
        EXPECT_STREQ(row.callType, GetCallTypeName(row.code)) << row.code;
    }
    EXPECT_STREQ("USERS NO USERS", GetApiEmptyResultText(eApiSearchUsers));
    // A friend search has no fixed text for an empty result, so the table falls back to UNKNOWN.
    EXPECT_STREQ("UNKNOWN", GetApiEmptyResultText(eApiSearchFriends));
}

TEST(ApiNames, StatusPushTexts)
{
    // With false as the first argument the status does not count: 3 reads OFFLINE here and ONLINE
    // two lines below.
    EXPECT_STREQ("USERSTATUS OFFLINE", GetUserStatusPushText(false, 3));
    EXPECT_STREQ("USERSTATUS UNKNOWN", GetUserStatusPushText(true, 0));
    EXPECT_STREQ("USERSTATUS ONLINE", GetUserStatusPushText(true, 3));
    EXPECT_STREQ("USERSTATUS AWAY", GetUserStatusPushText(true, 4));
    // This mapping is narrower than the one for contacts: statuses 6 and 8, which the
    // notifications about a contact show as BUSY and ONLINE, are OFFLINE here. The two must not be
    // merged into one table.
    for (int status : {1, 2, 5, 6, 7, 8, 100, 101, -1})
        EXPECT_STREQ("USERSTATUS OFFLINE", GetUserStatusPushText(true, status)) << status;
}

} // namespace
