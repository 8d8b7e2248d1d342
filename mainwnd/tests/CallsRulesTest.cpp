// What a call start decides before any call exists: the dialled form of a
// typed number, the set-up refusals and what a typed text is taken for.
#include "mainwnd/CallStartRules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace call_start;

TEST(CallsRules, TypedNumbersKeepOnlyThePlusAndTheDigits)
{
    const struct
    {
        const char* typed;
        bool ownMarker;
        const char* dialled;
        bool marker;
    } cases[] = {
        {"+31 (0)20-555 1234", false, "+31205551234", false},
        {"+44 ( 0 ) 79 460 000", false, "+4479460000", false},
        {"  020 / 555.12.34 ", false, "0205551234", false},
        {"#0031205551234", false, "0031205551234", true},
        // with the profile's marker a leading '#' is just dropped as a sign
        {"#0031205551234", true, "0031205551234", true},
        // only the first trunk marker goes with its zero
        {"+49 (0)30 (0)1", false, "+493001", false},
        {"call me", false, "", false},
        {"", false, "", false},
    };
    for (const auto& c : cases) {
        bool marker = !c.marker;
        EXPECT_EQ(std::string(DialledNumber(c.typed, c.ownMarker, &marker).GetString()), c.dialled)
            << c.typed;
        EXPECT_EQ(marker, c.marker) << c.typed;
    }
}

TEST(CallsRules, EchoTestAndSetupRefusals)
{
    EXPECT_TRUE(IsEchoTest("ECHO123"));
    EXPECT_TRUE(IsEchoTest("Echo123"));
    EXPECT_FALSE(IsEchoTest("echo1234"));
    EXPECT_EQ(SetupRefusalText(1), 407u); // someone is calling you
    EXPECT_EQ(SetupRefusalText(2), 406u); // you are already calling
    EXPECT_EQ(SetupRefusalText(0), 408u);
}

TEST(CallsRules, ATypedTextIsAContactANumberOrAUser)
{
    const std::set<std::string> speedDial = {"1"};
    const std::set<std::string> keys = {"bob", "555"};
    TLookups lookups;
    lookups.speedDial = [&](const CString& t) { return speedDial.count(t.GetString()) > 0; };
    lookups.contactKey = [&](const CString& t) { return keys.count(t.GetString()) > 0; };
    lookups.validNumber = [](const CString& t) { return t.GetLength() >= 3 && t[0] >= '0' && t[0] <= '9'; };
    lookups.namedContacts = [](const CString& t) { return t == "Smith" ? 2 : t == "Alice Jones" ? 1 : 0; };
    const struct
    {
        const char* typed;
        EResolved expected;
    } cases[] = {
        {"1", EResolved::Contact},           // a speed-dial slot
        {"bob", EResolved::Contact},         // a contact's key
        {"555", EResolved::Contact},         // a key wins over the number it looks like
        {"0205551234", EResolved::Number},   // a number for the own country
        {"Alice Jones", EResolved::Contact}, // one contact of that name
        {"Smith", EResolved::Ambiguous},     // two of that name: refused
        {"carol", EResolved::User},          // anything else is a user name
        {"", EResolved::User},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(Resolve(c.typed, lookups)), int(c.expected)) << c.typed;
}

TEST(CallsRules, PeersAskingForASessionAreAnsweredByWhatTheyWantAndWhoTheyAre)
{
    using session_requests::AnswerRequest;
    const struct
    {
        int application;
        bool contactsOnly, peerIsContact, dialogFree, pictures;
        bool accept;
        int reason;
    } cases[] = {
        {3, true, false, false, false, false, 24}, // chats only from contacts: a stranger is refused
        {3, true, true, false, false, true, 0},
        {7, false, false, false, false, true, 0}, // chats from anyone
        {2, false, true, true, false, true, 0},   // contacts when the received-contacts dialog is free
        {2, false, true, false, false, false, 2}, // a second sender while it is busy
        {5, false, true, false, false, false, 24},
        {5, false, true, false, true, true, 0},
        {5, false, false, false, true, false, 24}, // a picture exchange only with a contact
        {5, true, false, false, true, false, 24},
        {9, false, true, true, true, false, 24}, // anything else
    };
    for (const auto& c : cases) {
        const auto answer =
            AnswerRequest(c.application, c.contactsOnly, c.peerIsContact, c.dialogFree, c.pictures);
        EXPECT_EQ(answer.accept, c.accept) << c.application;
        EXPECT_EQ(answer.reason, c.reason) << c.application;
    }
}

TEST(CallsRules, AnOfferedCallRingsIsRefusedUnseenOrIsAnsweredBusy)
{
    const struct
    {
        bool contactsOnly, contact, waiting;
        int active;
        int32_t reason;
        bool silent, busy;
    } cases[] = {
        {false, false, false, 0, 0, false, false}, // anyone, no call running: rung
        {true, true, false, 0, 0, false, false},   // contacts only, a contact: rung
        {true, false, true, 0, 24, true, false},   // contacts only, a stranger: refused unseen
        {true, false, false, 1, 24, true, false},  // the stranger is refused, not answered busy
        {false, false, false, 1, 2, false, true},  // call waiting off during a call: busy
        {true, true, false, 2, 2, false, true},
        {false, true, true, 1, 0, false, false}, // call waiting on: the second call rings
    };
    for (const auto& c : cases) {
        const auto answer = AnswerInbound(c.contactsOnly, c.contact, c.waiting, c.active);
        const std::string at = std::to_string(&c - cases);
        EXPECT_EQ(answer.reason, c.reason) << at;
        EXPECT_EQ(answer.silent, c.silent) << at;
        EXPECT_EQ(answer.busy, c.busy) << at;
    }
}
