#pragma once
// One call to start: whom it goes to and how its start behaves. Every place
// that starts a call fills one and hands it to the main window, which
// resolves the target once and starts the call from it.
#include "framework/String.h"
#include "kernel/ContactRecord.h"

// The values stay those the outside-application interface and the logs know.
enum class ECallTarget
{
    Typed = 0,   // what the user typed: a speed-dial slot, contact, number or user name
    User = 1,    // a user of the service, computer to computer
    Number = 2,  // a telephone number
    SipUser = 3, // a user reached through a contact online over SIP
    Contact = 4, // a contact of the list: its user name or one of its numbers
};

struct TCallRequest
{
    ECallTarget target = ECallTarget::Typed;
    // The typed text, user name or number; empty for a contact.
    CString address;
    // The contact called when the target is a contact.
    CContactRecord contact;
    // The target is already known to be a contact (the most-used store counts it).
    bool knownContact = false;
    // Errors go to the pop-up near the tray and no question is asked: nobody
    // may be at the window (outside programs, chat windows).
    bool quiet = false;
    // Start even while another call is in set-up.
    bool skipSetupCheck = false;
    // The service calls both telephones; from the own number or this one.
    bool phoneToPhone = false;
    CString phoneToPhoneFrom;

    static TCallRequest Typed(const CString& text, bool phoneToPhone = false)
    {
        return To(ECallTarget::Typed, text, phoneToPhone);
    }
    static TCallRequest ToUser(const CString& userName) { return To(ECallTarget::User, userName, false); }
    static TCallRequest ToNumber(const CString& number, bool phoneToPhone = false)
    {
        return To(ECallTarget::Number, number, phoneToPhone);
    }
    static TCallRequest ToContact(const CContactRecord& contact, bool phoneToPhone = false)
    {
        TCallRequest request = To(ECallTarget::Contact, CString(), phoneToPhone);
        request.contact = contact;
        request.knownContact = true;
        return request;
    }
    static TCallRequest To(ECallTarget target, const CString& address, bool phoneToPhone)
    {
        TCallRequest request;
        request.target = target;
        request.address = address;
        request.phoneToPhone = phoneToPhone;
        return request;
    }
};
