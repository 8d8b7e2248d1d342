// The contacts pane's window-free decisions as tables.
#include "kernel/ContactRecord.h"
#include "panes/ContactsPaneRules.h"

#include <gtest/gtest.h>

namespace {

TEST(ContactsPaneRules, RecordNumberKindsBecomeListIcons)
{
    // Pairs of a record's number kind and the icon expected for it. Kinds 1, 2 and 5 change places
    // (1 gives 2, 2 gives 5, 5 gives 1) while 3 and 4 keep their number, so the kind cannot be
    // used as the icon directly. Values just outside 1 to 5 give -1.
    const int expected[][2] = {{1, 2}, {2, 5}, {3, 3}, {4, 4}, {5, 1}, {0, -1}, {6, -1}, {-1, -1}};
    for (const auto& row : expected)
        EXPECT_EQ(ListKindFromRecordKind(row[0]), row[1]) << row[0];
}

TEST(ContactsPaneRules, ExpandedGroupsText)
{
    // Each id stands between two semicolons, so the first and the last id are found in the same
    // way as one in the middle.
    EXPECT_TRUE(ExpandedGroupsHold(";3;12;", 12));
    EXPECT_TRUE(ExpandedGroupsHold(";3;12;", 3));
    EXPECT_FALSE(ExpandedGroupsHold(";3;12;", 1)) << "1 is not 12";
    // A lone semicolon is a list without ids, and 0 must not be found in the empty place.
    EXPECT_FALSE(ExpandedGroupsHold(";", 0));
}

TEST(ContactsPaneRules, NewGroupNamesAreNeverTaken)
{
    const CString base = "New group";
    // The group's second value is its parent, and only names under the parent that is asked for
    // count as taken.
    EXPECT_EQ(NextNewGroupName({}, 0, base), "New group");
    // ids in counter order and the other way round both give a free name
    EXPECT_EQ(NextNewGroupName({{1, 0, "New group"}, {2, 0, "New group (1)"}}, 0, base), "New group (2)");
    // Names compare without regard to case, so "new GROUP" takes the base name. It comes after
    // "New group (1)", so one pass that only counts up on a match would stop at (1), which the
    // first entry already holds.
    EXPECT_EQ(NextNewGroupName({{1, 0, "New group (1)"}, {2, 0, "new GROUP"}}, 0, base), "New group (2)");
    EXPECT_EQ(NextNewGroupName({{1, 5, "New group"}}, 0, base), "New group") << "another parent";
}

TEST(ContactsPaneRules, RenamedContacts)
{
    CContactRecord phone;
    phone.m_contactType = 2;
    phone.m_firstName = "Piet";
    phone.m_company = "Bakkerij";
    EXPECT_FALSE(ApplyRenamedText("", &phone)) << "no line break: every part empty";
    EXPECT_FALSE(ApplyRenamedText("\r\n\r\n\r\n", &phone)) << "four empty parts";
    // This also shows that the two refused texts above left the record alone: had they emptied it,
    // "Piet" would count as a change here.
    EXPECT_FALSE(ApplyRenamedText("Piet\r\n\r\n\r\nBakkerij", &phone)) << "unchanged";
    // The four parts are first name, middle name, last name and company, in that order; an empty
    // part still needs its line break.
    EXPECT_TRUE(ApplyRenamedText("Piet\r\nde\r\nBakker\r\nBakkerij BV", &phone));
    EXPECT_EQ(phone.m_middleName, "de");
    EXPECT_EQ(phone.m_company, "Bakkerij BV");

    CContactRecord user;
    user.m_contactType = 1;
    user.m_firstName = "Ann";
    user.m_company = "Acme";
    // A user contact's text has three parts and no company. The stored "Acme" does not count as a
    // difference, so equal names report no change.
    EXPECT_FALSE(ApplyRenamedText("Ann\r\n\r\n", &user));
    EXPECT_TRUE(ApplyRenamedText("Ann\r\n\r\nSmith", &user));
    EXPECT_EQ(user.m_lastName, "Smith");
    EXPECT_EQ(user.m_company, "") << "a user contact's company is dropped";
}

TEST(ContactsPaneRules, RateText)
{
    // Amounts arrive in millionths: 150000 becomes "EUR0.15".
    auto amount = [](std::uint64_t m) {
        CString t;
        t.Format("EUR%.2f", static_cast<double>(m) / 1e6);
        return t;
    };
    struct Row
    {
        TRate rate;
        const char* text;
    };
    // The rate's values are: whether there is a rate at all, the connection fee, the price per
    // minute, and a note (1 for expired freedays, 2 for fair use). A fee without a minute price
    // reads "per call"; with both, the fee moves into brackets. Without a rate the text is empty,
    // whatever the other values say.
    const Row rows[] = {
        {{true, 0, 0, 0}, "This call is FREE!"},
        {{true, 150000, 0, 0}, "EUR0.15 per call"},
        {{true, 0, 20000, 0}, "EUR0.02 / Minute"},
        {{true, 150000, 20000, 0}, "EUR0.02 / Minute (connection fee: EUR0.15)"},
        {{true, 0, 20000, 1}, "EUR0.02 / Minute (Your freedays have expired; normal rates will be applied.)"},
        {{true, 0, 0, 2}, "This call is FREE! (You have exceeded the fair use policy)"},
        {{false, 5, 5, 1}, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FormatRateText(r.rate, amount), r.text);
}

TEST(ContactsPaneRules, VcardTextsByPosition)
{
    CContactRecord c;
    c.m_userName = "ann";
    c.m_firstName = "Ann";
    c.m_company = "Acme";
    c.m_numbers[0] = "3120";
    // The numbers start at texts[3], so number 4 lands in texts[7].
    c.m_numbers[4] = "3161";
    c.m_email = "ann@example.com";
    c.m_homePage = "http://ann.example";
    c.m_street = "Dorpsstraat 1";
    CString texts[12];
    // Text left from an earlier contact must be overwritten with an empty one, not skipped.
    texts[1] = "stale";
    FillVcardTexts(c, texts);
    const char* expected[12] = {
        "Ann (Acme)",    "", "Acme", "3120", "", "", "", "3161", "ann@example.com", "http://ann.example",
        "Dorpsstraat 1", ""};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(texts[i], expected[i]) << "position " << i + 1;
}

TEST(ContactsPaneRules, ContactCard)
{
    auto country = [](int code) { return code == 528 ? CString("Netherlands") : CString(); };
    CContactRecord user;
    user.m_contactType = 1;
    user.m_userName = "ann";
    user.m_firstName = "Ann";
    user.m_lastName = "Smith";
    user.m_status = 4;
    user.m_city = "Utrecht";
    user.m_country = 528;
    EXPECT_EQ(ContactCardText(user, false, country),
              "Displayname: Ann Smith\nUsername: ann\nStatus: Away\nCity: Utrecht\nCountry: Netherlands");
    // With the second argument true the card shrinks to name and status: the city and country set
    // above no longer appear, and the user name replaces the display name.
    user.SetForwardingActive(true);
    user.m_status = 7;
    EXPECT_EQ(ContactCardText(user, true, country), "Name: ann\nStatus: Offline with call forwarding");

    CContactRecord phone;
    phone.m_contactType = 2;
    phone.m_userName = "Garage";
    phone.m_company = "Garage";
    phone.m_street = "Dorpsstraat 1";
    EXPECT_EQ(ContactCardText(phone, false, country), "Name: Garage\n\nAddress: Dorpsstraat 1")
        << "a contact that is no user has an empty second line";
}

} // namespace
