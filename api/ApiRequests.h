#pragma once
// What the API's server asks of the program around it, by number: the
// window requests (views, keys, the dial text, status, direct-call and SMS
// texts) and the requests about one call. The executor words the replies;
// the program's glue carries them out. Portable.
#include <cstdint>

enum class ApiUiRequest : int32_t
{
    Focus = 0,
    Minimize = 1,
    OpenStart = 2,
    OpenContacts = 3,
    OpenDialPad = 4,
    OpenDirectCall = 5,
    OpenSms = 6,
    OpenCallHistory = 7,
    OpenActive = 8,
    KeyPressed = 9, // the key's character
    PressedUp = 10,
    PressedDown = 11,
    PressedLeft = 12,
    PressedRight = 13,
    PressedYes = 14,
    PressedNo = 15,
    KeyReleased = 16, // the key's character
    ReleasedUp = 17,
    ReleasedDown = 18,
    ReleasedLeft = 19,
    ReleasedRight = 20,
    ReleasedYes = 21,
    ReleasedNo = 22,
    Delete = 23,
    DeleteAll = 24,
    SetDialText = 25,
    GetDialText = 26,
    SendCallDtmf = 27, // the digits, "%%" and the call's id
    GetActiveTab = 28,
    SetUserStatus = 30,
    SetDirectCallTo = 31,
    SetDirectCallFrom = 32,
    SetSmsText = 33,
    GetSmsOriginators = 34,
    SetSmsOriginator = 35,
    SendSms = 36, // the recipients
};
constexpr int32_t kApiUiRequestLast = 36;

// The requests about one call (by its id; the list of calls asks for none).
enum class ApiCallRequest : int32_t
{
    Hold = 1,
    ResumeOrAnswer = 2,
    End = 3,
    PartnerHandle = 4,
    PartnerName = 5,
    CallType = 6,
    ChangeDevices = 7, // the calls move to the devices the settings name
    ListCalls = 8,
    Status = 9,
};
