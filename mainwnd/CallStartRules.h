#pragma once
// What a call start decides before anything is created: the echo-test name,
// the set-up refusal, what a typed text is (a contact, a number or a user
// name) and the dialled form of a telephone number. No window, no kernel:
// the lookups come in as functions. GUI thread.
#include "framework/String.h"
#include "mainwnd/CallRequest.h"

#include <cstdint>
#include <functional>

namespace call_start {

// The echo test's user name, any case.
bool IsEchoTest(const CString& text);

// The text id that refuses a new call while another is in set-up in that
// direction (1 incoming, 2 outgoing, else another).
unsigned SetupRefusalText(int direction);

// The dialled form of a typed number: a '#' in front sets the marker (unless
// the own profile already marks every call) and goes; the trunk marker "(0)"
// (or "( 0 )") goes with its zero; then only '+' and digits stay.
CString DialledNumber(const CString& typed, bool ownMarker, bool* marker);

// What mode 0 makes of a typed text.
enum class EResolved
{
    Contact,  // a contact (speed dial, key or one name): called through the contacts pane
    Number,   // a telephone number (mode 2)
    User,     // a user name (mode 1)
    Ambiguous // more than one contact has that name: refused
};

struct TLookups
{
    std::function<bool(const CString&)> speedDial;
    std::function<bool(const CString&)> contactKey;
    std::function<bool(const CString&)> validNumber;
    // How many contacts carry the text as a name.
    std::function<int(const CString&)> namedContacts;
};

EResolved Resolve(const CString& typed, const TLookups& lookups);

// What a user types as a telephone number: at least three digits, with no
// more than the usual signs around them.
bool LooksLikePhoneNumber(const CString& text);

// Why a request ends before any call exists.
enum class ERefusal
{
    None,
    NothingToCall, // a contact without a user name or number to call: nothing happens
    NotCallable,   // a user contact neither online nor with a number: the user is told (its key in address)
    AmbiguousName, // the typed name is more than one contact's
};

// The one target a call goes to: a user (plain or over SIP) or a number.
struct TResolvedCall
{
    ECallTarget target = ECallTarget::User;
    CString address;
    bool knownContact = false;
    bool phoneToPhone = false;
    ERefusal refusal = ERefusal::None;
};

// The lookups of a typed text, each filling the contact it finds.
struct TContactLookups
{
    std::function<bool(const CString&, CContactRecord*)> speedDial;
    std::function<bool(const CString&, CContactRecord*)> contactKey;
    std::function<bool(const CString&)> validNumber;
    // How many contacts carry the text as a name; the one found.
    std::function<int(const CString&, CContactRecord*)> namedContacts;
};

// How a contact is called: a user contact by its user name while it can take
// the call, else by a number; phone-to-phone always by a number.
TResolvedCall ContactTarget(const CContactRecord& contact, bool phoneToPhone);

// The request's target, resolved once: a typed text through speed dial,
// contact key, number and contact name; a contact through its record.
TResolvedCall ResolveRequest(const TCallRequest& request, const TContactLookups& lookups);

// How a call the service offers is met: rung (reason 0), refused unseen
// because the user takes calls from contacts only (24, silent), or answered
// busy because a call runs and call waiting is off (2, seen and counted as
// missed).
struct TInboundAnswer
{
    int32_t reason = 0;
    bool silent = false;
    bool busy = false;
};

// contactsOnly: "Privacy"/"AllowCalls" is 1. callWaiting:
// "General"/"AllowMultiCalls". activeCalls: the kernel's calls in progress.
TInboundAnswer AnswerInbound(bool contactsOnly, bool callerIsContact, bool callWaiting, int activeCalls);

} // namespace call_start

namespace session_requests {

// What the window answers a peer that asks to open a session (chat 3 and 7,
// contacts 2, display picture 5, others): accept with value 0, or reject
// with the reason.
struct TAnswer
{
    bool accept = false;
    int reason = 0;
};

// contactsOnly: "Privacy"/"AllowChats" is 1. receivedContactsDialogFree: the
// received-contacts dialog exists and is not shown. pictureReceiver: the
// program can take a display picture.
TAnswer AnswerRequest(int application, bool contactsOnly, bool peerIsContact, bool receivedContactsDialogFree,
                      bool pictureReceiver);

} // namespace session_requests
