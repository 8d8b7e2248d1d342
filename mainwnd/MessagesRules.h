#pragma once
// The rules of the main window's outside-program requests, SMS sending and
// service replies, apart from the window: status words, DTMF requests, call
// words, SMS originators, recipient lists, charge texts and the texts of
// contact-request replies. No window, no kernel.
#include "framework/String.h"

#include <cstdint>
#include <functional>
#include <vector>

class CContactRecord;

// SET USERSTATUS: the presence a word asks for (2 offline, 3..7), 0 for a
// word outside the table; the reply word either way ("UNKNOWN").
int ApiStatusFromWord(const CString& word, CString& reply);

// SET CALL DTMF data "digits%%id": false without "%%" or without a decimal id.
bool SplitApiDtmf(const CString& data, CString& digits, int& callId);

// The call type words of the API (1 INCOMING_PSTN ... 31 OUTGOING_PSTN), empty
// for any other type.
const char* ApiCallTypeWord(int callType);

// What the kernel says of a call, in the order the status word asks.
struct TApiCallFacts
{
    bool listed = false; // the active-calls pane holds it, ended or not
    bool ringing = false;
    bool active = false;
    bool ended = false;
    int32_t endCause = 0;
    bool starting = false;
    bool held = false;
};
// RINGING, INPROGRESS, FINISHED, FAILED, ROUTING, ONHOLD, UNKNOWN; empty for
// a call the list does not hold.
const char* ApiCallStatusWord(const TApiCallFacts& facts);

// The own verified mobile numbers, in record order, joined by ", ".
CString ApiSmsOriginators(const CContactRecord& own);
// The originator a client asked for when it is one of the own verified mobile
// numbers ("00" may stand for "+"), else the stored one.
CString ChooseApiSmsOriginator(const CContactRecord& own, const CString& wanted, const CString& stored);

// One message of an SMS request.
struct TSmsRecipient
{
    CString number;
    CString name;
};
// Every non-empty number of the list, trimmed, with the name at its position
// (empty where the names list is shorter): a missing name never drops a
// recipient.
std::vector<TSmsRecipient> SplitSmsRecipients(const CString& numbers, const CString& names,
                                              const CString& separator);
// The charge of a number as the service answered it (amounts in millionths).
struct TNumberCharge
{
    bool present = false;
    int64_t perCall = 0;
    int64_t perMinute = 0;
    bool hasReason = false;
    int32_t reason = 0;
};
// The charge text over the translated texts and amount format given; empty
// without a charge.
CString FormatChargeText(const TNumberCharge& charge, const std::function<CString(unsigned)>& text,
                         const std::function<CString(int64_t)>& amount);

// The text id of a contact-request reply: 574 when none came, else by result.
unsigned ContactReplyTextId(bool answered, int32_t result);
