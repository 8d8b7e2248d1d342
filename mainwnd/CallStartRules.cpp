#include "mainwnd/CallStartRules.h"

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

CString DialledNumber(const CString& typed, bool ownMarker, bool* marker)
{
    CString number = typed;
    number.Trim();
    bool hash = ownMarker;
    if (!ownMarker && !number.IsEmpty() && number[0] == '#') {
        hash = true;
        number = number.Mid(1);
    }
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
