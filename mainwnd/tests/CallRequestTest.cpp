// Whom a call request reaches: a typed text through speed dial, contact key,
// number and contact name; a contact of the list through its own record.
#include "mainwnd/CallStartRules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace call_start;

namespace {

// Types as the tables below use them: 1 is a user, 2 a phone contact, 3 an Outlook contact and 0
// no kind at all. For users, status 3 is online, 8 online over SIP and 2 offline. The number goes
// into the first slot of m_numbers; tests that need another slot fill it themselves.
CContactRecord Contact(int type, const char* key, int status, const char* number = "")
{
    CContactRecord contact;
    contact.m_contactType = type;
    contact.m_userName = key;
    contact.m_status = status;
    contact.m_numbers[0] = number;
    return contact;
}

class CallRequests : public testing::Test
{
protected:
    void SetUp() override
    {
        m_contacts["dave"] = Contact(2, "dave", 2, "+31205550000");
        m_contacts["bob"] = Contact(1, "bob", 3, "+3581110000");
        m_contacts["sipper"] = Contact(1, "sipper", 8);
        // offline: reached on the number the profile gives
        m_contacts["erin"] = Contact(1, "erin", 2);
        // The slots before this one are empty, so reaching +3585556666 shows that blank numbers
        // are passed over.
        m_contacts["erin"].m_numbers2[1] = "+3585556666";
        m_contacts["ghost"] = Contact(1, "ghost", 2);
        // Key and number differ on purpose: typing 555 must give +4420111222, and an address of
        // 555 would mean the text was dialled before the contact keys were searched.
        m_contacts["555"] = Contact(2, "555", 2, "+4420111222");
        // offline, but its calls are forwarded: still called as a user
        m_contacts["fred"] = Contact(1, "fred", 7);
        // Fred has no number, so without forwarding there would be nothing to fall back on, as
        // with ghost.
        m_contacts["fred"].SetForwardingActive(true);

        m_lookups.speedDial = [this](const CString& text, CContactRecord* found) {
            return text == "5" && Copy("dave", found);
        };
        // The map is searched for the exact text, so the typed " bob " is found only if
        // ResolveRequest trims it first.
        m_lookups.contactKey = [this](const CString& text, CContactRecord* found) {
            return Copy(text.GetString(), found);
        };
        m_lookups.validNumber = &LooksLikePhoneNumber;
        // Returns how many contacts bear the name. With two, found is left unfilled, which is why
        // the "Smith" row expects a refusal with an empty address.
        m_lookups.namedContacts = [this](const CString& text, CContactRecord* found) {
            if (text == "Smith")
                return 2;
            return text == "Bob Brown" && Copy("bob", found) ? 1 : 0;
        };
    }
    // Leaves found untouched when the key is unknown. Otherwise the caller gets its own copy, so
    // changing it does not alter the fixture.
    bool Copy(const std::string& key, CContactRecord* found)
    {
        const auto at = m_contacts.find(key);
        if (at == m_contacts.end())
            return false;
        *found = at->second;
        return true;
    }

    std::map<std::string, CContactRecord> m_contacts;
    TContactLookups m_lookups;
};

} // namespace

TEST_F(CallRequests, TypedTextsAndContactsResolveToOneTarget)
{
    // An explicit user request keeps this flag, while the same flag on a typed "bob" is dropped
    // once the contact is found.
    TCallRequest phoneToPhoneUser = TCallRequest::ToUser("bob");
    phoneToPhoneUser.phoneToPhone = true;
    // No lookup knows this number, so a true knownContact in the result can only come from the
    // request.
    TCallRequest knownNumber = TCallRequest::Typed("020 555 1234");
    knownNumber.knownContact = true;

    const ECallTarget U = ECallTarget::User, S = ECallTarget::SipUser, N = ECallTarget::Number;
    const ERefusal ok = ERefusal::None;
    // Refused rows are checked for refusal and address alone; their target and flags are fillers.
    // The "as asked" rows skip the lookups: ToNumber("erin") keeps "erin" as its address although
    // a contact has that key and a number.
    const struct
    {
        const char* what;
        TCallRequest request;
        ERefusal refusal;
        ECallTarget target;
        const char* address;
        bool knownContact, phoneToPhone;
    } cases[] = {
        {"speed-dial slot", TCallRequest::Typed("5"), ok, N, "+31205550000", true, false},
        {"key of an online user", TCallRequest::Typed(" bob "), ok, U, "bob", true, false},
        {"key of a user online over SIP", TCallRequest::Typed("sipper"), ok, S, "sipper", true, false},
        {"offline user with a number", TCallRequest::Typed("erin"), ok, N, "+3585556666", true, false},
        {"offline user, calls forwarded", TCallRequest::Typed("fred"), ok, U, "fred", true, false},
        {"offline user without numbers", TCallRequest::Typed("ghost"), ERefusal::NotCallable, U, "ghost",
         false, false},
        {"key that looks like a number", TCallRequest::Typed("555"), ok, N, "+4420111222", true, false},
        {"one contact's name", TCallRequest::Typed("Bob Brown"), ok, U, "bob", true, false},
        {"two contacts' name", TCallRequest::Typed("Smith"), ERefusal::AmbiguousName, U, "", false, false},
        {"a number as typed", TCallRequest::Typed(" +31 (0)20-555 1234 "), ok, N, "+31 (0)20-555 1234", false,
         false},
        {"a number, phone-to-phone", TCallRequest::Typed("0205551234", true), ok, N, "0205551234", false,
         true},
        {"a number the caller knows", knownNumber, ok, N, "020 555 1234", true, false},
        {"too few digits: a user", TCallRequest::Typed("12"), ok, U, "12", false, false},
        {"a user name", TCallRequest::Typed("carol"), ok, U, "carol", false, false},
        // a contact found by typing is called as its list would call it
        {"contact key, phone-to-phone", TCallRequest::Typed("bob", true), ok, U, "bob", true, false},
        {"user as asked", TCallRequest::ToUser(" bob"), ok, U, "bob", false, false},
        {"user phone-to-phone as asked", phoneToPhoneUser, ok, U, "bob", false, true},
        {"SIP user as asked", TCallRequest::To(S, "sipper", false), ok, S, "sipper", false, false},
        {"number as asked", TCallRequest::ToNumber("erin"), ok, N, "erin", false, false},
        {"echo test as asked", TCallRequest::ToUser("echo123"), ok, U, "echo123", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TResolvedCall resolved = ResolveRequest(c.request, m_lookups);
        // The casts let a failure print the enum values as plain numbers.
        EXPECT_EQ(int(resolved.refusal), int(c.refusal));
        // a refusal names the contact it tells the user of
        EXPECT_EQ(std::string(resolved.address.GetString()), c.address);
        if (c.refusal != ok)
            continue;
        EXPECT_EQ(int(resolved.target), int(c.target));
        EXPECT_EQ(resolved.knownContact, c.knownContact);
        EXPECT_EQ(resolved.phoneToPhone, c.phoneToPhone);
    }
}

TEST_F(CallRequests, AContactIsCalledByItsOwnRecord)
{
    // With the first list entry empty, the call has to take the second, +3587001234.
    CContactRecord outlook = Contact(3, "Olga Outlook", 0);
    outlook.m_numberList = {"", "+3587001234"};
    CContactRecord echo = Contact(1, "Echo123", 2);
    // The slot limit concerns phone-to-phone only: erin's ordinary call in the table does use a
    // number from m_numbers2.
    CContactRecord userWithLaterNumber = Contact(1, "hank", 2);
    userWithLaterNumber.m_numbers2[0] = "+3580000001"; // only the first five are phone-to-phone numbers

    const ECallTarget U = ECallTarget::User, N = ECallTarget::Number;
    const ERefusal ok = ERefusal::None, none = ERefusal::NothingToCall;
    // Bob's two rows show what the flag changes: user "bob" without it, number +3581110000 with
    // it. The echo contact is offline and has no number, yet it is called, under the capitalised
    // address. The last row has an online status and a number but type 0, so the type alone rules
    // it out.
    const struct
    {
        const char* what;
        CContactRecord contact;
        bool phoneToPhone;
        ERefusal refusal;
        ECallTarget target;
        const char* address;
    } cases[] = {
        {"online user", m_contacts["bob"], false, ok, U, "bob"},
        {"online user, phone-to-phone", m_contacts["bob"], true, ok, N, "+3581110000"},
        {"user online over SIP", m_contacts["sipper"], false, ok, ECallTarget::SipUser, "sipper"},
        {"user online over SIP, phone-to-phone", m_contacts["sipper"], true, none, U, ""},
        {"offline user", m_contacts["erin"], false, ok, N, "+3585556666"},
        {"offline user, a later number, phone-to-phone", userWithLaterNumber, true, none, U, ""},
        {"offline user without numbers", m_contacts["ghost"], false, ERefusal::NotCallable, U, "ghost"},
        {"the echo test, whatever its state", echo, false, ok, U, "ECHO123"},
        {"phone contact", m_contacts["dave"], false, ok, N, "+31205550000"},
        {"phone contact, phone-to-phone", m_contacts["dave"], true, ok, N, "+31205550000"},
        {"phone contact without numbers", Contact(2, "empty", 2), false, none, U, ""},
        {"Outlook contact", outlook, false, ok, N, "+3587001234"},
        {"no contact kind", Contact(0, "most used", 3, "+3581"), false, none, U, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TResolvedCall resolved =
            ResolveRequest(TCallRequest::ToContact(c.contact, c.phoneToPhone), m_lookups);
        EXPECT_EQ(int(resolved.refusal), int(c.refusal));
        EXPECT_EQ(std::string(resolved.address.GetString()), c.address);
        if (c.refusal != ok)
            continue;
        EXPECT_EQ(int(resolved.target), int(c.target));
        // Holds for each accepted row, since the request carries the contact itself and nothing
        // has to be found.
        EXPECT_TRUE(resolved.knownContact);
        // Here the flag passes through unchanged, unlike for a contact found by typing.
        EXPECT_EQ(resolved.phoneToPhone, c.phoneToPhone);
    }
}
