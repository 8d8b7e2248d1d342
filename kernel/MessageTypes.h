#pragma once
// The signalling message types the kernel sends and acts on. A request n is
// mostly answered by n + 100; the connect message and its answer share 203;
// calls and sessions use the 300 range both ways. Portable.
#include <cstdint>

enum EMessageType : int32_t
{
    // To the connection server.
    kMsgLogon = 1,
    kMsgHeartbeat = 2,
    kMsgRegister = 3,
    kMsgLogoff = 4,
    kMsgAddContact = 5,
    kMsgDeleteContact = 6,
    kMsgAuthorizeContact = 7,
    kMsgSearch = 8,
    kMsgProfile = 9,
    kMsgChangeContact = 10,
    kMsgChangePassword = 11,
    kMsgOwnStatus = 16,
    kMsgStatistics = 20, // both ways: reports out, forwarded in
    kMsgMailRequest = 22,
    kMsgAddGroup = 24,
    kMsgChangeGroup = 25,
    kMsgDeleteGroup = 26,
    kMsgSms = 27,
    kMsgSmsAnswer = 28,
    kMsgMoveContact = 31,
    kMsgChargeInfo = 34,
    kMsgDisplayPicture = 35, // both ways
    kMsgOnlineContacts = 133,
    kMsgError = 201,   // both ways
    kMsgConnect = 203, // and its answer
    kMsgQueuedAck = 603,
    kMsgBonusRequest = 803,

    // Answers and notices of the connection server.
    kMsgLogonAnswer = 101,
    kMsgHeartbeatAnswer = 102,
    kMsgRegisterAnswer = 103,
    kMsgLogoffAnswer = 104,
    kMsgContactAdded = 105,
    kMsgContactDeleted = 106,
    kMsgContactsAnnounced = 107,
    kMsgProfileAnswer = 109,
    kMsgPresence = 110,
    kMsgContactChanged = 111,
    kMsgContactModified = 112,
    kMsgLoggedOnElsewhere = 113,
    kMsgPasswordChanged = 114,
    kMsgNotice115 = 115,
    kMsgOwnStatusSet = 116,
    kMsgMailAnswer = 121,
    kMsgGroupAdded = 123,
    kMsgGroupModified = 124,
    kMsgGroupDeleted = 125,
    kMsgGroupsAnnounced = 126,
    kMsgSmsText = 127,
    kMsgDisplayNameChanged = 128,
    kMsgContactMoved = 130,
    kMsgOfflineMessage = 602,
    kMsgBonusInfo = 804,

    // Calls and sessions, with the server or a peer.
    kMsgCallSetup = 301,
    kMsgCallAnswer = 302,
    kMsgCallProgress303 = 303,
    kMsgCallProgress304 = 304,
    kMsgCallEnd = 305,
    kMsgCallEndConfirm = 306,
    kMsgCallProgress307 = 307,
    kMsgCallProgress308 = 308,
    kMsgCallMedia = 309,
    kMsgSessionData = 310,
};
