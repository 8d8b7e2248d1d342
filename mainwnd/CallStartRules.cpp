/*
 * Turns a request to call into one target or a refusal, and picks the answers to incoming calls
 * and session requests. ResolveRequest hands contacts to ContactTarget, takes users and numbers as
 * given, and sends typed text through Resolve, whose contact hits come back to ContactTarget.
 * Nothing is kept between calls: contacts and settings arrive as arguments or lookup functions.
 */
#include "mainwnd/CallStartRules.h"

#include <cstring>

namespace call_start {

bool IsEchoTest(const CString& text)
{
    return text.CompareNoCase("echo123") == 0;
}

unsigned SetupRefusalText(int direction)
{
    if (direction == 1)
        return 407;
    if (direction == 2)
        return 406;
    return 408;
}

// For example "#+44 (0)20 79" with ownMarker false gives "+442079" and a set marker. With
// ownMarker true the '#' is not cut here, but the digit filter drops it all the same.
CString DialledNumber(const CString& typed, bool ownMarker, bool* marker)
{
    CString number = typed;
    number.Trim();
    bool hash = ownMarker;
    if (!ownMarker && !number.IsEmpty() && number[0] == '#') {
        hash = true;
        number = number.Mid(1);
    }
    // This must run before the digit filter, which would drop the brackets but keep the zero. Only
    // the first occurrence of each form goes.
    for (const char* trunk : {"(0)", "( 0 )"}) {
        const int at = number.Find(trunk);
        if (at >= 0)
            number.Delete(at, int(strlen(trunk)));
    }
    CString dialled;
    for (int i = 0; i < number.GetLength(); ++i) {
        const char c = number[i];
        if ((c >= '0' && c <= '9') || c == '+')
            dialled += c;
    }
    if (marker)
        *marker = hash;
    return dialled;
}

// The first match wins, so digits that are also a speed-dial slot reach the contact, not a number.
// A lookup left empty is skipped, and a text nothing claims is taken as a user name.
EResolved Resolve(const CString& typed, const TLookups& lookups)
{
    if (lookups.speedDial && lookups.speedDial(typed))
        return EResolved::Contact;
    if (lookups.contactKey && lookups.contactKey(typed))
        return EResolved::Contact;
    if (!typed.IsEmpty() && lookups.validNumber && lookups.validNumber(typed))
        return EResolved::Number;
    const int named = lookups.namedContacts ? lookups.namedContacts(typed) : 0;
    if (named > 1)
        return EResolved::Ambiguous;
    if (named == 1)
        return EResolved::Contact;
    return EResolved::User;
}

bool LooksLikePhoneNumber(const CString& text)
{
    int digits = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        // strchr also finds the terminating zero of its list, so an embedded '\0' needs its own
        // test to be turned away.
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '\0' || !std::strchr("+#()- ./", c))
            return false;
    }
    return digits >= 3;
}

namespace {

TResolvedCall Target(ECallTarget target, CString address, bool knownContact, bool phoneToPhone)
{
    address.Trim();
    TResolvedCall resolved;
    resolved.target = target;
    resolved.address = address;
    resolved.knownContact = knownContact;
    resolved.phoneToPhone = phoneToPhone;
    return resolved;
}

TResolvedCall Refused(ERefusal refusal, const CString& contactKey = CString())
{
    TResolvedCall resolved;
    resolved.refusal = refusal;
    resolved.address = contactKey;
    return resolved;
}

} // namespace

TResolvedCall ContactTarget(const CContactRecord& contact, bool phoneToPhone)
{
    const int type = contact.m_contactType;
    // Only type 1 needs this branch: types 2 and 3 always end as a Number below, with phoneToPhone
    // passed on.
    if (type == 1 && phoneToPhone) {
        const CString number = contact.GetFirstNonEmptyNumber();
        return number.IsEmpty() ? Refused(ERefusal::NothingToCall)
                                : Target(ECallTarget::Number, number, true, true);
    }
    if (type != 1 && type != 2 && type != 3)
        return Refused(ERefusal::NothingToCall);
    bool isUser = false;
    CString address = contact.GetCallAddress(&isUser);
    // The echo test stays callable whatever GetCallAddress returned, so it never ends as
    // NotCallable.
    if (type == 1 && IsEchoTest(contact.m_userName)) {
        address = "ECHO123";
        isUser = true;
    }
    if (address.IsEmpty())
        return type == 1 ? Refused(ERefusal::NotCallable, contact.m_userName)
                         : Refused(ERefusal::NothingToCall);
    if (type == 1 && isUser)
        return Target(contact.m_status == 8 ? ECallTarget::SipUser : ECallTarget::User, address, true, false);
    return Target(ECallTarget::Number, address, true, phoneToPhone);
}

TResolvedCall ResolveRequest(const TCallRequest& request, const TContactLookups& lookups)
{
    if (request.target == ECallTarget::Contact)
        return ContactTarget(request.contact, request.phoneToPhone);
    if (request.target != ECallTarget::Typed)
        return Target(request.target, request.address, request.knownContact, request.phoneToPhone);
    CString typed = request.address;
    typed.Trim();
    // The three lookups below write their hit into this one record, which the Contact case then
    // calls. They capture locals by reference, so plain must not outlive this function.
    CContactRecord found;
    TLookups plain;
    if (lookups.speedDial)
        plain.speedDial = [&](const CString& text) { return lookups.speedDial(text, &found); };
    if (lookups.contactKey)
        plain.contactKey = [&](const CString& text) { return lookups.contactKey(text, &found); };
    plain.validNumber = lookups.validNumber;
    if (lookups.namedContacts)
        plain.namedContacts = [&](const CString& text) { return lookups.namedContacts(text, &found); };
    switch (Resolve(typed, plain)) {
    case EResolved::Contact:
        // a contact found by what was typed is called as its list would call it
        return ContactTarget(found, false);
    case EResolved::Ambiguous:
        return Refused(ERefusal::AmbiguousName);
    case EResolved::Number:
        return Target(ECallTarget::Number, typed, request.knownContact, request.phoneToPhone);
    case EResolved::User:
        break;
    }
    return Target(ECallTarget::User, typed, request.knownContact, request.phoneToPhone);
}

// The contacts-only test comes first: a stranger gets the silent 24 even while a call is running,
// never the busy answer.
TInboundAnswer AnswerInbound(bool contactsOnly, bool callerIsContact, bool callWaiting, int activeCalls)
{
    if (contactsOnly && !callerIsContact)
        return {24, true, false};
    if (!callWaiting && activeCalls > 0)
        return {2, false, true};
    return {};
}

} // namespace call_start

namespace session_requests {

TAnswer AnswerRequest(int application, bool contactsOnly, bool peerIsContact, bool receivedContactsDialogFree,
                      bool pictureReceiver)
{
    switch (application) {
    case 3:
    case 7:
        if (contactsOnly && !peerIsContact)
            return {false, 24};
        return {true, 0};
    case 2:
        // a second sender while the received contacts are shown waits its turn
        return receivedContactsDialogFree ? TAnswer{true, 0} : TAnswer{false, 2};
    // Here contactsOnly plays no part: a peer who is no contact is rejected even when chats are
    // open to everyone.
    case 5:
        // its answer carries the user's addresses, as a chat's does
        if (!peerIsContact)
            return {false, 24};
        return pictureReceiver ? TAnswer{true, 0} : TAnswer{false, 24};
    default:
        return {false, 24};
    }
}

} // namespace session_requests
