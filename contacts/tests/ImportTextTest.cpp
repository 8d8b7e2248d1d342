/*
 * Follows contact data through its text forms: address-book values become one tagged line, the
 * line is parsed back, parsed contacts become the entries shown for ticking, and ticked texts
 * become phone contact records. Since the entry text is what links a tick to its number, many
 * tests check that names and addresses cannot forge tags, brackets or a second address. The rest
 * covers the invitation parameters, which have a similar escaping rule and a length limit, the
 * invitation template, and the joining of picked entries.
 */
#include "contacts/ImportText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Leaves all phone slots empty; tests fill them by table index.
TOutlookContactValues Contact(const char* first, const char* last, const char* email = "")
{
    TOutlookContactValues values;
    values.firstName = first;
    values.lastName = last;
    values.email = email;
    return values;
}

// Gives the slot of a property in the phones array, which runs parallel to the table. The name
// must be in the table, because callers use the result as an index without checking for -1.
int PhoneIndex(const char* property)
{
    for (int i = 0; i < kOutlookPhoneProperties; ++i)
        if (std::string(kOutlookPhoneTable[i].property) == property)
            return i;
    return -1;
}

// Names and e-mail follow their tag, but a number stands before its tag. Anyone changing the
// writer or the parser has to keep this mixed order on both sides.
TEST(ImportLine, OutlookLineHasNamesEmailAndNumbersBeforeTheirTags)
{
    TOutlookContactValues anna = Contact("Anna", "Berg", "anna@example.org");
    anna.phones[PhoneIndex("HomeTelephoneNumber")] = "+31 20 123";
    anna.phones[PhoneIndex("MobileTelephoneNumber")] = "+31 6 555";
    int numbers = 0;
    EXPECT_STREQ("<#FIRSTNAME#><Anna><#LASTNAME#><Berg><#EMAILADDRESS#><anna@example.org>"
                 "<+31 20 123><#VOIPOUTHOME1#><+31 6 555><#VOIPOUTMOBILE1#>",
                 BuildOutlookContactLine(anna, &numbers).GetString());
    EXPECT_EQ(2, numbers);
}

TEST(ImportLine, AtMostFiveNumbersInTableOrder)
{
    // There are seven numbers for five places. The loop fills the table from its end, so 106 lies
    // first in table order and 100 last; 106 to 102 are written, and 101 and 100 are dropped.
    TOutlookContactValues many = Contact("Many", "Numbers");
    for (int i = 0; i < 7; ++i)
        many.phones[kOutlookPhoneProperties - 1 - i].Format("%d", 100 + i);
    int numbers = 0;
    const CString line = BuildOutlookContactLine(many, &numbers);
    // The count tells how many numbers were written, not how many the contact had.
    EXPECT_EQ(5, numbers);
    TSourceContact contact;
    ASSERT_TRUE(ParseSourceLine(line, contact));
    ASSERT_EQ(5u, contact.numbers.size());
    // the last property of the table was filled first, so it is left out
    EXPECT_STREQ("106", contact.numbers[0].number.GetString());
    EXPECT_STREQ("102", contact.numbers[4].number.GetString());
}

// Every phone property reaches the dialog with the kind of its own tag, in
// whatever company it is written.
TEST(ImportLine, EachPropertyKeepsItsKindThroughTheLine)
{
    struct Case
    {
        const char* property;
        int kind;
    };
    // Several properties share a kind, such as 5 for the three fax numbers and 3 for mobile and
    // car. The kind is what survives the line, not the property name.
    const Case cases[] = {
        {"HomeTelephoneNumber", 1},
        {"Home2TelephoneNumber", 1},
        {"BusinessTelephoneNumber", 2},
        {"Business2TelephoneNumber", 2},
        {"MobileTelephoneNumber", 3},
        {"HomeFaxNumber", 5},
        {"BusinessFaxNumber", 5},
        {"AssistantTelephoneNumber", 2},
        {"CallbackTelephoneNumber", 2},
        {"CarTelephoneNumber", 3},
        {"CompanyMainTelephoneNumber", 2},
        {"ISDNNumber", 1},
        {"OtherFaxNumber", 5},
        {"OtherTelephoneNumber", 2},
        {"PrimaryTelephoneNumber", 2},
        {"PagerNumber", 2},
        {"RadioTelephoneNumber", 2},
        {"TelexNumber", 2},
        {"TTYTDDTelephoneNumber", 2},
    };
    for (const Case& c : cases) {
        // a mobile number before it (where the table allows) and a car number after it
        TOutlookContactValues values = Contact("K", "");
        values.phones[PhoneIndex(c.property)] = "4930111";
        // Only properties behind the mobile number in the table get it as a neighbour, so it is
        // written before them. A parser that paired a number with the wrong tag would then swap
        // the kinds.
        if (PhoneIndex(c.property) > PhoneIndex("MobileTelephoneNumber"))
            values.phones[PhoneIndex("MobileTelephoneNumber")] = "316000";
        TSourceContact contact;
        ASSERT_TRUE(ParseSourceLine(BuildOutlookContactLine(values), contact)) << c.property;
        // Without this flag a line that lost the number would pass, as the loop would find nothing
        // to complain about.
        bool seen = false;
        for (const TSourceNumber& number : contact.numbers) {
            if (number.number.Compare("4930111") == 0) {
                EXPECT_EQ(c.kind, number.kind) << c.property;
                seen = true;
            } else {
                // The only other number in the line is the mobile one, so any kind but 3 means
                // that it took its neighbour's tag.
                EXPECT_EQ(3, number.kind) << c.property;
            }
        }
        EXPECT_TRUE(seen) << c.property;
    }
}

// Address-book values that try to add tags, move numbers or break the
// brackets come back exactly as they were, and nothing else appears.
TEST(ImportLine, HostileValuesStayValues)
{
    struct Case
    {
        const char* title;
        const char* first;
        const char* email;
        const char* home;
    };
    // Each row puts characters of the line format into a value. The third would give a second
    // address if its brackets were written as they are, and the fifth would change if its typed
    // percent signs were taken for escapes.
    const Case cases[] = {
        {"a mobile tag in the name", "Eve<#VOIPOUTMOBILE1#><0900666>", "", "301"},
        {"closing bracket in the name", "Eve>", "eve@example.org", "302"},
        {"a second e-mail tag", "Eve", "a@b.org><#EMAILADDRESS#><evil@example.org", ""},
        {"a number before a tag", "<0900666><#VOIPOUTHOME1#>", "", "303"},
        {"percent escapes typed by the user", "100%3C%25", "", "304"},
        {"lone percent at the end", "Eve%", "", "305"},
        {"empty-looking tags", "<##><#>", "", "306"},
    };
    for (const Case& c : cases) {
        TOutlookContactValues values = Contact(c.first, "", c.email);
        values.phones[PhoneIndex("HomeTelephoneNumber")] = c.home;
        TSourceContact contact;
        const CString line = BuildOutlookContactLine(values);
        ASSERT_TRUE(ParseSourceLine(line, contact)) << c.title;
        EXPECT_STREQ(c.first, contact.firstName.GetString()) << c.title;
        EXPECT_STREQ(c.email, contact.email.GetString()) << c.title;
        // Rows without a home number must yield none at all, so a number smuggled in through the
        // name or the e-mail is noticed.
        if (c.home[0] != '\0') {
            ASSERT_EQ(1u, contact.numbers.size()) << c.title;
            EXPECT_STREQ(c.home, contact.numbers[0].number.GetString()) << c.title;
            EXPECT_EQ(1, contact.numbers[0].kind) << c.title;
        } else {
            EXPECT_TRUE(contact.numbers.empty()) << c.title;
        }
        // the entries' addresses are the contact's own values only
        const TSourceResult result = ReadSourceResult({line});
        // One entry is expected for each filled value: "Eve>" with an e-mail and a home number
        // gives 2, and the row with the second e-mail tag gives 1.
        EXPECT_EQ((c.email[0] != '\0' ? 1u : 0u) + (c.home[0] != '\0' ? 1u : 0u), result.entries.size())
            << c.title;
        for (const TSourceEntry& entry : result.entries) {
            // The address kept beside the entry and the one read back from its text have to agree,
            // because later steps may hold only the text.
            EXPECT_STREQ(entry.address.GetString(), GetImportEntryAddress(entry.text).GetString()) << c.title;
            EXPECT_NE(0, entry.address.Compare("evil@example.org")) << c.title;
            EXPECT_NE(0, entry.address.Compare("0900666")) << c.title;
        }
    }
}

TEST(ImportLine, MalformedLinesGiveNothingOrWhatIsWhole)
{
    struct Case
    {
        const char* line;
        bool read;
        int numbers;
        const char* email;
    };
    // A line counts as read only if it yields an address or a number; a name alone is not enough.
    // In the row with two numbers, 123 belongs to the home tag and 456 follows an unknown tag, so
    // one number remains. A number may also follow its tag, and text outside the brackets is
    // skipped.
    const Case cases[] = {
        {"", false, 0, ""},
        {"<#FIRSTNAME#><Anna>", false, 0, ""},             // no address and no number
        {"<#FIRSTNAME#><Anna", false, 0, ""},              // unclosed
        {"<#EMAILADDRESS#>", false, 0, ""},                // tag without value
        {"<#VOIPOUTHOME1#><#VOIPOUTFAX1#>", false, 0, ""}, // tags without values
        {"<123><#VOIPOUTHOME1#><#NOSUCHTAG#><456>", true, 1, ""},
        {"<#VOIPOUTMOBILE1#><777>", true, 1, ""}, // tag first, value after
        {"<#EMAILADDRESS#>junk<x@y.org>junk", true, 0, "x@y.org"},
        {"Plain Name <plain@example.org>", true, 0, "plain@example.org"},
        {"No address here", false, 0, ""},
    };
    for (const Case& c : cases) {
        TSourceContact contact;
        EXPECT_EQ(c.read, ParseSourceLine(c.line, contact)) << c.line;
        // For lines that are not read, only the return value is checked, and the contact's
        // contents are left open.
        if (c.read) {
            EXPECT_EQ(static_cast<std::size_t>(c.numbers), contact.numbers.size()) << c.line;
            EXPECT_STREQ(c.email, contact.email.GetString()) << c.line;
        }
    }
}

TEST(ImportLine, EscapeRoundTripsAndUnknownEscapesStay)
{
    // A value that already holds %3C has to come back as %3C and not as an opening bracket, so the
    // percent sign itself must be escaped as well.
    const char* values[] = {"", "%", "%%", "<>", "%3C", "a%2", "%ZZ", "<#TAG#>", "%25%3E"};
    for (const char* value : values)
        EXPECT_STREQ(value, UnescapeImportValue(EscapeImportValue(value)).GetString()) << value;
    // ZZ is not hexadecimal and %2 ends too early, so both stay in the text as they are and are
    // not dropped.
    EXPECT_STREQ("%ZZ%2", UnescapeImportValue("%ZZ%2").GetString());
}

TEST(ImportEntries, EntriesPerContactAndMessengerLines)
{
    TOutlookContactValues anna = Contact("Anna", "Berg", "anna@example.org");
    anna.phones[PhoneIndex("HomeTelephoneNumber")] = "3120123";
    anna.phones[PhoneIndex("MobileTelephoneNumber")] = "316555";
    const TSourceResult result =
        ReadSourceResult({BuildOutlookContactLine(anna), BuildMessengerLine("Bo <b>", "bo@example.org"),
                          BuildOutlookContactLine(anna)});
    // The first contact gives three entries, one for the e-mail and one for each number, and the
    // messenger line gives the fourth.
    ASSERT_EQ(4u, result.entries.size()); // the repeated contact adds nothing
    EXPECT_STREQ("Anna Berg <anna@example.org>", result.entries[0].text.GetString());
    // -1 marks an address entry. For phone entries the value is the position within the contact's
    // own numbers, so the mobile number, second after home, has 1.
    EXPECT_EQ(-1, result.entries[0].number);
    EXPECT_STREQ("Anna Berg <3120123>", result.entries[1].text.GetString());
    EXPECT_STREQ("Anna Berg <316555>", result.entries[2].text.GetString());
    EXPECT_EQ(1, result.entries[2].number);
    // Round brackets replace the pointed ones in the name, which leaves a single pair in the text,
    // the one around the address.
    EXPECT_STREQ("Bo (b) <bo@example.org>", result.entries[3].text.GetString());
    EXPECT_STREQ("bo@example.org", result.entries[3].address.GetString());
}

TEST(ImportEntries, EntryTextsNeverHideAnotherAddress)
{
    const struct
    {
        const char* name;
        const char* address;
        const char* entry;
        const char* read;
    } cases[] = {
        {"Eve <evil@example.org>", "eve@example.org", "Eve (evil@example.org) <eve@example.org>",
         "eve@example.org"},
        {"Eve", "x>y@example.org", "Eve <x)y@example.org>", "x)y@example.org"},
        {"Line\r\nbreak", "1", "Line  break <1>", "1"},
        {"", "123", "<123>", "123"},
    };
    for (const auto& c : cases) {
        const CString entry = MakeImportEntry(c.name, c.address);
        EXPECT_STREQ(c.entry, entry.GetString());
        EXPECT_STREQ(c.read, GetImportEntryAddress(entry).GetString());
    }
    // Without a complete pair of brackets the result is empty, not a part of the text.
    EXPECT_STREQ("", GetImportEntryAddress("no brackets").GetString());
    EXPECT_STREQ("", GetImportEntryAddress("open <only").GetString());
}

// Acts like a user who ticks every phone entry; address entries have number -1 and are left out.
std::vector<CString> AllNumberEntries(const TSourceResult& result)
{
    std::vector<CString> out;
    for (const TSourceEntry& entry : result.entries)
        if (entry.number >= 0)
            out.push_back(entry.text);
    return out;
}

TEST(ImportPlan, SevenNumbersMakeFiveAndTwoAndKeepTheirKinds)
{
    TOutlookContactValues a = Contact("Ann", "", "");
    // Slots 0 to 3 and the mobile slot give the first contact five numbers, 100 to 104, which
    // fills one record. The second contact brings 200 and 201.
    for (int i = 0; i < 4; ++i)
        a.phones[i].Format("10%d", i);
    a.phones[PhoneIndex("MobileTelephoneNumber")] = "104";
    TOutlookContactValues b = Contact("Ann", "", "");
    b.phones[0] = "200";
    b.phones[PhoneIndex("HomeFaxNumber")] = "201";
    const TSourceResult result = ReadSourceResult({BuildOutlookContactLine(a), BuildOutlookContactLine(b)});
    const std::vector<CContactRecord> plan = PlanPhoneContacts(result, AllNumberEntries(result));
    ASSERT_EQ(2u, plan.size());
    EXPECT_STREQ("Ann", plan[0].m_userName.GetString());
    EXPECT_EQ(2, plan[0].m_contactType);
    EXPECT_STREQ("104", plan[0].m_numbers[4].GetString());
    // Kinds stay at the same index as their numbers: 104 at index 4 has the mobile kind 3, and 201
    // at index 1 of the next record has the fax kind 5.
    EXPECT_EQ(3, plan[0].m_numberKinds[4]);
    // the second source contact of the same name keeps its numbers
    EXPECT_STREQ("Ann1", plan[1].m_userName.GetString());
    EXPECT_STREQ("200", plan[1].m_numbers[0].GetString());
    EXPECT_STREQ("201", plan[1].m_numbers[1].GetString());
    EXPECT_EQ(5, plan[1].m_numberKinds[1]);
    // Places without a number stay empty, so the plan has no separate count of numbers.
    EXPECT_TRUE(plan[1].m_numbers[2].IsEmpty());
}

TEST(ImportPlan, NamesThatOnlyBeginAlikeStayApartAndUntickedNumbersStayOut)
{
    TOutlookContactValues ann = Contact("Ann", "");
    ann.phones[0] = "111";
    ann.phones[1] = "112";
    TOutlookContactValues anna = Contact("Anna", "");
    anna.phones[0] = "222";
    TOutlookContactValues ann1 = Contact("Ann1", "");
    ann1.phones[0] = "333";
    const TSourceResult result = ReadSourceResult(
        {BuildOutlookContactLine(ann), BuildOutlookContactLine(anna), BuildOutlookContactLine(ann1)});
    // A ticked text selects a number only when it matches an entry as a whole. "Anna <999>"
    // belongs to no entry and adds neither a number nor a record.
    const std::vector<CContactRecord> plan =
        PlanPhoneContacts(result, {"Ann <111>", "Anna <222>", "Ann1 <333>", "Anna <999>"});
    ASSERT_EQ(3u, plan.size());
    EXPECT_STREQ("Ann", plan[0].m_userName.GetString());
    EXPECT_STREQ("111", plan[0].m_numbers[0].GetString());
    EXPECT_TRUE(plan[0].m_numbers[1].IsEmpty()); // 112 was not ticked
    EXPECT_STREQ("Anna", plan[1].m_userName.GetString());
    EXPECT_STREQ("222", plan[1].m_numbers[0].GetString());
    // Ann needs just one record here, so the name Ann1 is still free for the contact that really
    // has it.
    EXPECT_STREQ("Ann1", plan[2].m_userName.GetString());
    EXPECT_STREQ("333", plan[2].m_numbers[0].GetString());
}

TEST(ImportPlan, FoundContactKeysAreUniqueAndTheTenthIsRefused)
{
    std::vector<CString> keys;
    // Captures the list by reference, so every key pushed in the loop below counts as taken in the
    // next call.
    auto taken = [&keys](const CString& key) {
        for (const CString& present : keys)
            if (present.Compare(key) == 0)
                return true;
        return false;
    };
    // Ten keys can be made from one name: the plain one and those with the digits 1 to 9. With all
    // ten taken, the next call gives an empty key, which a caller has to handle before storing a
    // contact.
    for (int i = 0; i < 10; ++i) {
        const CString key = MakeFoundContactKey("dora", taken);
        ASSERT_FALSE(key.IsEmpty());
        keys.push_back(key);
    }
    EXPECT_STREQ("dora", keys[0].GetString());
    EXPECT_STREQ("dora1", keys[1].GetString());
    EXPECT_STREQ("dora9", keys[9].GetString());
    EXPECT_TRUE(MakeFoundContactKey("dora", taken).IsEmpty());
}

TEST(Invitation, ParametersCannotBeAddedThroughValues)
{
    struct Case
    {
        const char* from;
        const char* to;
        const char* body;
        const char* parameters;
    };
    // Semicolon, equals sign, percent, CR and LF are escaped inside values, while @ and the
    // brackets of <BR> pass unchanged. "50% off;body=spam" therefore stays one body: 50%25
    // off%3Bbody%3Dspam.
    const Case cases[] = {
        {"Anna", "bo@example.org", "Hi<BR>there", "from=Anna;to=bo@example.org;body=Hi<BR>there"},
        {"Anna;to=evil@example.org", "bo@example.org", "x",
         "from=Anna%3Bto%3Devil@example.org;to=bo@example.org;body=x"},
        {"Anna", "bo@example.org;to=evil@example.org", "x",
         "from=Anna;to=bo@example.org%3Bto%3Devil@example.org;body=x"},
        {"Anna", "bo@example.org", "50% off;body=spam\r\n",
         "from=Anna;to=bo@example.org;body=50%25 off%3Bbody%3Dspam%0D%0A"},
    };
    for (const Case& c : cases) {
        const CString parameters = BuildInvitationParameters(c.from, c.to, c.body);
        EXPECT_STREQ(c.parameters, parameters.GetString());
        // Three fields need exactly two separators, so a third semicolon would mean that a value
        // had opened a field of its own.
        int separators = 0;
        for (int i = 0; i < parameters.GetLength(); ++i)
            separators += parameters[i] == ';' ? 1 : 0;
        EXPECT_EQ(2, separators) << c.parameters;
    }
}

TEST(Invitation, LongBodyIsCutAtAnEscapeEdge)
{
    // "from=a;to=b;body=" is 17 characters; 3 left
    EXPECT_STREQ("from=a;to=b;body=xy", BuildInvitationParameters("a", "b", "xy;", 20).GetString());
    // Two characters are left after the prefix. The x takes one, and %3B needs three, so it is
    // dropped whole; half an escape would be unreadable for the receiver.
    EXPECT_STREQ("from=a;to=b;body=x", BuildInvitationParameters("a", "b", "x;;", 19).GetString());
    // The three characters left hold exactly one %3B, so the second semicolon is lost.
    EXPECT_STREQ("from=a;to=b;body=%3B", BuildInvitationParameters("a", "b", ";;", 20).GetString());
    // Even the prefix does not fit into 10 characters, and the result is empty rather than cut
    // inside from or to.
    EXPECT_STREQ("", BuildInvitationParameters("a", "b", "x", 10).GetString());
    const CString full = BuildInvitationParameters("Anna", "bo@example.org", CString('x', 600));
    // Without a limit argument 512 applies: the prefix takes 33 characters, so 479 of the 600 x
    // remain.
    EXPECT_EQ(512, full.GetLength());
}

TEST(Invitation, TemplateFilledOnceAndLineBreaksConverted)
{
    // The user name is itself the text of a placeholder and must stay as it is. Replacing one
    // placeholder after another over the whole text would turn it into Anna B.
    EXPECT_STREQ("Get it at www.example.com from Brivora, user [displayname] (Anna B)",
                 FillInvitationTemplate("Get it at [website] from [label], user [username] ([displayname])",
                                        "www.example.com", "Brivora", "[displayname]", "Anna B")
                     .GetString());
    // Each CR LF pair becomes one <BR>, also at the end of the text.
    EXPECT_STREQ("a<BR>b<BR>", LineBreaksToMarkup("a\r\nb\r\n").GetString());
}

TEST(Picker, JoinsNonEmptyEntries)
{
    EXPECT_STREQ("", JoinPickerEntries({}, ',').GetString());
    EXPECT_STREQ("", JoinPickerEntries({"", ""}, ',').GetString());
    // The separator stands only between entries that are kept, so empty ones leave no doubled or
    // leading semicolon.
    EXPECT_STREQ("A <1>;B <2>", JoinPickerEntries({"", "A <1>", "", "B <2>"}, ';').GetString());
}

} // namespace
