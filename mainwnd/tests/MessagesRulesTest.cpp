// The rules behind the window's outside-program requests, SMS sending and
// service replies, as tables.
#include <gtest/gtest.h>

#include "kernel/ContactRecord.h"
#include "mainwnd/MessagesRules.h"

#include <string>

namespace {

// The word has to match as a whole: case is folded but nothing is trimmed, so "online " with its
// trailing blank fails just as "sleeping" does. A failure gives status 0 and the reply UNKNOWN.
TEST(MessagesRules, StatusWordsIgnoreCaseAndUnknownWordsFail)
{
    const struct
    {
        const char* word;
        int status;
        // The reply is a fixed word for the status and not an echo of the input: "NotAvailable" is
        // answered with "NA".
        const char* reply;
    } cases[] = {{"Online", 3, "ONLINE"},
                 {"ONLINE", 3, "ONLINE"},
                 {"offline", 2, "OFFLINE"},
                 {"Away", 4, "AWAY"},
                 {"NotAvailable", 5, "NA"},
                 {"busy", 6, "BUSY"},
                 {"appearOffline", 7, "APPEAROFFLINE"},
                 {"sleeping", 0, "UNKNOWN"},
                 {"", 0, "UNKNOWN"},
                 {"online ", 0, "UNKNOWN"}};
    for (const auto& c : cases) {
        CString reply;
        // This call fills the reply, so it has to come before the comparison on the next line.
        EXPECT_EQ(c.status, ApiStatusFromWord(c.word, reply)) << c.word;
        EXPECT_STREQ(c.reply, reply) << c.word;
    }
}

// The text is split at "%%". The part before it may be empty, so "%%7" gives no digits and call 7.
// The part after it has to be a complete decimal number that fits an int, which rules out "123%%",
// "1%%5a" and "1%%99999999999".
TEST(MessagesRules, DtmfRequestsNeedADecimalCallIdBehindTheMark)
{
    const struct
    {
        const char* data;
        bool ok;
        const char* digits;
        int id;
    } cases[] = {{"123%%5", true, "123", 5},      {"*#0%%12", true, "*#0", 12}, {"123%%", false, "", 0},
                 {"123", false, "", 0},           {"1%%5a", false, "", 0},      {"%%7", true, "", 7},
                 {"1%%99999999999", false, "", 0}};
    for (const auto& c : cases) {
        CString digits;
        int id = 0;
        EXPECT_EQ(c.ok, SplitApiDtmf(c.data, digits, id)) << c.data;
        // The outputs are compared on success only. What a failed split leaves in them is not
        // fixed by this test, so the empty values in the failing rows are never looked at.
        if (c.ok) {
            EXPECT_STREQ(c.digits, digits) << c.data;
            EXPECT_EQ(c.id, id) << c.data;
        }
    }
}

TEST(MessagesRules, CallWordsFollowTheFirstTestThatHolds)
{
    EXPECT_STREQ("OUTGOING_PSTN", ApiCallTypeWord(31));
    EXPECT_STREQ("INCOMING_P2P", ApiCallTypeWord(3));
    EXPECT_STREQ("", ApiCallTypeWord(7));

    auto facts = [](bool listed, bool ringing, bool active, bool ended, int cause, bool starting, bool held) {
        TApiCallFacts f;
        f.listed = listed;
        f.ringing = ringing;
        f.active = active;
        f.ended = ended;
        f.endCause = cause;
        f.starting = starting;
        f.held = held;
        return f;
    };
    // An unlisted call has no status word, even with ringing and active both set.
    EXPECT_STREQ("", ApiCallStatusWord(facts(false, true, true, false, 0, false, false)));
    // Flags that belong to later tests are set here on purpose. Ringing has to win over active,
    // starting and held, so a changed order of tests would show up as another word.
    EXPECT_STREQ("RINGING", ApiCallStatusWord(facts(true, true, true, false, 0, true, true)));
    // Active comes before ended: the call counts as in progress although an end with cause 5 is
    // noted and held is set.
    EXPECT_STREQ("INPROGRESS", ApiCallStatusWord(facts(true, false, true, true, 5, false, true)));
    // These causes make an ended call FINISHED, while cause 0 below makes it FAILED. Starting is
    // set in both cases to show that ended is tested before it.
    for (int cause : {1, 7, 19, 20, 22, 23, 31})
        EXPECT_STREQ("FINISHED", ApiCallStatusWord(facts(true, false, false, true, cause, true, false)));
    EXPECT_STREQ("FAILED", ApiCallStatusWord(facts(true, false, false, true, 0, true, false)));
    EXPECT_STREQ("ROUTING", ApiCallStatusWord(facts(true, false, false, false, 0, true, true)));
    EXPECT_STREQ("ONHOLD", ApiCallStatusWord(facts(true, false, false, false, 0, false, true)));
    EXPECT_STREQ("UNKNOWN", ApiCallStatusWord(facts(true, false, false, false, 0, false, false)));
}

// Builds the record the originator test relies on, from parallel arrays indexed by slot. Only
// slots 1 and 4 are both mobile (kind 3) and verified. Slot 3 has the mobile kind but no number.
CContactRecord OwnRecord()
{
    CContactRecord own;
    const char* numbers[5] = {"+31201234567", "+31611111111", "+31622222222", "", "+31633333333"};
    const int kinds[5] = {1, 3, 3, 3, 3};
    const bool verified[5] = {true, true, false, false, true};
    for (int i = 0; i < 5; ++i) {
        own.m_numbers[i] = numbers[i];
        own.m_numberKinds[i] = kinds[i];
        own.m_verified[i] = verified[i];
    }
    return own;
}

TEST(MessagesRules, OriginatorsAreTheOwnVerifiedMobileNumbers)
{
    const CContactRecord own = OwnRecord();
    // the fixed line is verified but no mobile; an unverified mobile between
    // two verified ones leaves no stray separator
    EXPECT_STREQ("+31611111111, +31633333333", ApiSmsOriginators(own));
    EXPECT_STREQ("", ApiSmsOriginators(CContactRecord()));

    // A wanted number may be written with 00 for the plus sign; the answer is then the record's
    // own form. Numbers that are unverified, fixed, empty or unknown fall back to the stored
    // originator.
    const struct
    {
        const char* wanted;
        const char* chosen;
    } cases[] = {{"0031633333333", "+31633333333"},
                 {"+31611111111", "+31611111111"},
                 {"+31622222222", "stored"},
                 {"+31201234567", "stored"},
                 {"", "stored"},
                 {"0031699999999", "stored"}};
    for (const auto& c : cases)
        EXPECT_STREQ(c.chosen, ChooseApiSmsOriginator(own, c.wanted, "stored")) << c.wanted;
}

// Flattens the list to "number=name;" pairs, so one comparison checks count, order and pairing. A
// recipient without a name still shows, as "0622=;".
std::string Describe(const std::vector<TSmsRecipient>& recipients)
{
    std::string out;
    for (const auto& r : recipients)
        out += std::string(r.number) + "=" + std::string(r.name) + ";";
    return out;
}

TEST(MessagesRules, EveryRecipientGetsAMessageWhateverTheNames)
{
    // Names pair with numbers by position, and an empty number uses up its name: "0611,,0633" with
    // "Ann,Bob,Cy" skips Bob and gives 0633 to Cy. Surplus names are ignored.
    const struct
    {
        const char* numbers;
        const char* names;
        const char* expected;
    } cases[] = {
        {"0611, 0622", "Ann,Bob", "0611=Ann;0622=Bob;"},
        // fewer names than numbers: the rest go out without a name, none is dropped
        {"0611,0622,0633", "Ann", "0611=Ann;0622=;0633=;"},
        {"0611,0622", "", "0611=;0622=;"},
        {"0611,,0633", "Ann,Bob,Cy", "0611=Ann;0633=Cy;"},
        {" 0611 ", "  Ann ", "0611=Ann;"},
        {"", "Ann", ""},
        {"0611", "Ann,Bob", "0611=Ann;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Describe(SplitSmsRecipients(c.numbers, c.names, ","))) << c.numbers;
    EXPECT_EQ("0611=Ann;0622=Bob;", Describe(SplitSmsRecipients("0611;0622", "Ann;Bob", ";")));
}

TEST(MessagesRules, ChargeTexts)
{
    // Prints the text id itself, so the expected strings below show which text was asked for
    // whatever the language.
    auto text = [](unsigned id) {
        CString t;
        t.Format("[%u]", id);
        return t;
    };
    // Whole hundredths are enough to tell the amounts apart: 150000 / 10000 shows as E15 and 20000
    // as E2.
    auto amount = [](int64_t millionths) {
        CString t;
        t.Format("E%lld", static_cast<long long>(millionths / 10000));
        return t;
    };
    auto charge = [](bool present, int64_t perCall, int64_t perMinute, bool hasReason, int reason) {
        TNumberCharge c;
        c.present = present;
        c.perCall = perCall;
        c.perMinute = perMinute;
        c.hasReason = hasReason;
        c.reason = reason;
        return c;
    };
    // The price per minute comes first and the price per call follows in brackets. With one of
    // them zero only the other is shown, and with both zero text 196 takes their place. Reasons 1
    // and 2 add a text of their own, reason 3 adds none.
    const struct
    {
        TNumberCharge charge;
        const char* expected;
    } cases[] = {
        {charge(false, 1, 1, false, 0), ""},
        {charge(true, 150000, 20000, false, 0), "E2 / [383] ([376] E15)"},
        {charge(true, 0, 20000, false, 0), "E2 / [383]"},
        {charge(true, 150000, 0, false, 0), "E15 [749]"},
        {charge(true, 0, 0, false, 0), "[196]"},
        {charge(true, 0, 0, true, 1), "[196] ([609])"},
        {charge(true, 0, 20000, true, 2), "E2 / [383] ([334])"},
        {charge(true, 0, 20000, true, 3), "E2 / [383]"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.expected, FormatChargeText(c.charge, text, amount)) << c.expected;
}

TEST(MessagesRules, ContactRequestReplyTexts)
{
    // Without a reply the code is not considered: code 1 gives 574 here but 570 once a reply has
    // come.
    EXPECT_EQ(574u, ContactReplyTextId(false, 1)) << "no reply in time";
    // Codes 5 and 6 share text 559, and so does 0, which lies below the run of codes from 1 to 8.
    const std::pair<int, unsigned> cases[] = {{1, 570}, {2, 572}, {3, 573}, {4, 557}, {5, 559},
                                              {6, 559}, {7, 558}, {8, 571}, {0, 559}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, ContactReplyTextId(true, c.first)) << c.first;
}

} // namespace
