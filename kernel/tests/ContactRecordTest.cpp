/*
 * Checks contact and group records: their defaults, copying and comparison, their way into message
 * elements and back, and the rules that pick a number, a call address or a printed name. The copy,
 * comparison and message tests start from one filled record, so that a lost or wrongly compared
 * field shows. The number, address and name tests build small records holding little more than the
 * rule under test reads, and change them step by step, so the order of lines within such a test
 * matters. The language table is checked here too. The tests share no record and can run in any
 * order.
 */
#include "kernel/ContactRecord.h"

#include "kernel/ContactGroup.h"
#include "kernel/LanguageNames.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts the first letter in the high byte and the second in the low one: "en" is 0x65 and 0x6E,
// giving 0x656E. The text must hold two letters.
int Pack(const char* code)
{
    return code[0] << 8 | code[1];
}

// Group, status and birth date differ from those of a new record, so that a field dropped on the
// way or set back to its default is noticed.
CContactRecord FullRecord()
{
    CContactRecord r;
    r.m_groupNumber = 7;
    r.m_contactType = 1;
    r.m_userName = "anna.k";
    r.m_displayName = "Anna";
    r.m_sex = 2;
    r.m_email = "anna@example.org";
    r.m_homePage = "http://example.org/anna";
    r.m_province = "Bavaria";
    r.m_city = "Munich";
    r.m_street = "Hauptstr. 1";
    r.m_firstName = "Anna";
    r.m_middleName = "Maria";
    r.m_lastName = "Keller";
    r.m_company = "Keller GmbH";
    r.m_zipCode = "80331";
    r.m_areaCode = "089";
    for (int i = 0; i < 5; ++i) {
        // The kinds run 5 to 1 here and 0 to 4 in the second table, so no slot has the same kind
        // in both and a mix-up of the tables cannot pass.
        r.m_numberKinds[i] = 5 - i;
        r.m_numbers[i].Format("+49 89 100%d", i);
        r.m_numberKinds2[i] = i;
        r.m_numbers2[i].Format("0170 200%d", i);
    }
    r.m_verified[1] = true;
    r.m_status = 3;
    r.m_birthDate = TDate(1980, 2, 15);
    r.m_voipInNumber = "4989555";
    r.m_userInfoFlag = true;
    r.m_country = 276;
    r.m_language = Pack("de");
    r.m_forwarding = 2;
    r.m_forwardActive[0] = true;
    r.m_forwardNumbers[0] = "4930111";
    r.m_forwardNumbers[2] = "4930333";
    r.m_approvalText = "hello";
    r.m_forwardingActive = true;
    r.m_numberList = {"1", "2"};
    r.m_numberKindList = {3, 1};
    r.m_wentOfflineTime = 1234567;
    return r;
}

} // namespace

// A new record and a reset one are not the same: status 1 against 0, and number kinds 1 to 5
// against five zeros.
TEST(ContactRecord, NewResetAndCopy)
{
    CContactRecord r;
    EXPECT_EQ(r.m_groupNumber, 1u);
    EXPECT_EQ(r.m_contactType, 0);
    EXPECT_EQ(r.m_status, 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.m_numberKinds[i], i + 1);
        EXPECT_EQ(r.m_numberKinds2[i], i + 1);
    }
    EXPECT_TRUE(r.m_birthDate == TDate(1900, 1, 1));

    CContactRecord full = FullRecord();
    // FullRecord does not set these, so they are given values here that would show if Reset
    // touched them.
    full.m_reserved = true;
    full.m_hasServerPictureChecksum = true;
    full.m_serverPictureChecksum = 99;
    full.Reset();
    EXPECT_EQ(full.m_status, 0);
    EXPECT_EQ(full.m_groupNumber, 1u);
    EXPECT_TRUE(full.m_userName.IsEmpty() && full.m_voipInNumber.IsEmpty() && full.m_numberList.empty());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(full.m_numberKinds[i], 0);
        EXPECT_EQ(full.m_numberKinds2[i], 0);
        EXPECT_TRUE(full.m_numbers[i].IsEmpty());
    }
    // Reset keeps these.
    EXPECT_TRUE(full.m_birthDate == TDate(1980, 2, 15));
    EXPECT_TRUE(full.m_userInfoFlag && full.m_reserved && full.m_hasServerPictureChecksum);
    EXPECT_EQ(full.m_serverPictureChecksum, 99u);

    CContactRecord source = FullRecord();
    // Copying turns the language 0xFFFF into 0 in the copy alone. Equals must still hold
    // afterwards, so it has to treat the two values as the same.
    source.m_language = 0xFFFF;
    CContactRecord copy(source);
    EXPECT_EQ(copy.m_language, 0);
    EXPECT_EQ(source.m_language, 0xFFFF) << "a copy never changes its source";
    EXPECT_TRUE(copy.Equals(source));
    EXPECT_EQ(copy.m_voipInNumber, source.m_voipInNumber);
    EXPECT_EQ(copy.m_numberList, source.m_numberList);
    // Assigning a record to itself must keep its contents; an operator that cleared the target
    // before copying would lose them here.
    CContactRecord& alias = copy;
    copy = alias;
    EXPECT_TRUE(copy.Equals(source));
}

// The incoming number, the number list, the reserved flag and the local picture checksum take no
// part in Equals, so records that differ only there count as equal.
TEST(ContactRecord, EqualsLooksAtStoredFieldsOnly)
{
    const CContactRecord base = FullRecord();
    CContactRecord other = base;
    other.m_voipInNumber = "other";
    other.m_numberList.clear();
    other.m_reserved = true;
    other.m_localPictureChecksum = 5;
    EXPECT_TRUE(other.Equals(base));

    other = base;
    // A language of -1 equals 0, and the rule must hold whichever record is asked.
    other.m_language = -1;
    CContactRecord none = base;
    none.m_language = 0;
    EXPECT_TRUE(other.Equals(none));
    EXPECT_TRUE(none.Equals(other));
    EXPECT_EQ(other.m_language, -1) << "a comparison changes neither record";

    // One change in each compared field makes a difference.
    void (*changes[])(CContactRecord&) = {
        [](CContactRecord& r) { r.m_groupNumber = 8; },
        [](CContactRecord& r) { r.m_userName = "ANNA.K"; },
        [](CContactRecord& r) { r.m_zipCode = "x"; },
        [](CContactRecord& r) { r.m_numbers[4] = "1"; },
        [](CContactRecord& r) { r.m_verified[0] = true; },
        [](CContactRecord& r) { r.m_numberKinds2[3] = 9; },
        [](CContactRecord& r) { r.m_birthDate.day = 16; },
        [](CContactRecord& r) { r.m_forwardActive[2] = true; },
        [](CContactRecord& r) { r.m_forwardNumbers[1] = "1"; },
        [](CContactRecord& r) { r.m_wentOfflineTime = 1; },
        [](CContactRecord& r) { r.m_approvalText = ""; },
        [](CContactRecord& r) { r.m_status = 4; },
    };
    // Each change is applied to a fresh copy, so one difference alone must be enough. The user
    // name "ANNA.K" against "anna.k" shows that Equals minds case, and an emptied approval text
    // counts as a change too.
    for (auto change : changes) {
        CContactRecord changed = base;
        change(changed);
        EXPECT_TRUE(changed.Differs(base));
    }
}

TEST(ContactRecord, MessageRoundTrip)
{
    const CContactRecord sent = FullRecord();
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = 9;
    CContactRecord::ToMessage(sent, &message);
    message.SetPresent(EIe::UserInfoV2);
    EXPECT_EQ(message.m_UserInfoV2.reservedValue, -1);
    ASSERT_TRUE(message.Encode());

    CVoipSignalingMessageV2 received;
    ASSERT_TRUE(received.Decode(message.GetBuffer(), message.GetBufferLength()));
    CContactRecord got;
    got.m_groupNumber = sent.m_groupNumber; // not carried by these elements
    // These fields are filled in by hand as well, up to the time of going offline. Equals compares
    // several of them and would otherwise find the defaults of a new record.
    got.m_verified[1] = true;
    got.m_forwarding = sent.m_forwarding;
    got.m_forwardActive[0] = true;
    got.m_forwardNumbers[0] = sent.m_forwardNumbers[0];
    got.m_forwardNumbers[2] = sent.m_forwardNumbers[2];
    got.m_approvalText = sent.m_approvalText;
    got.m_forwardingActive = true;
    got.m_wentOfflineTime = sent.m_wentOfflineTime;
    // A null element has to be accepted. The real one after it is written by the sent record and
    // read straight back, without passing through the encoded message.
    got.SetPhoneNrInfo(nullptr);
    IEPhoneNrInfoV1 second;
    sent.GetPhoneNrInfo(&second);
    got.SetPhoneNrInfo(&second);
    // Set so that the check below can show FromMessage clearing it.
    got.m_reserved = true;
    CContactRecord::FromMessage(received, &got);
    EXPECT_TRUE(got.Equals(sent));
    EXPECT_EQ(got.m_voipInNumber, sent.m_voipInNumber);
    EXPECT_FALSE(got.m_reserved);
    EXPECT_FALSE(got.m_hasServerPictureChecksum);

    // Absent name elements leave the fields alone; a phone contact's display
    // name travels empty.
    CVoipSignalingMessageV2 bare;
    CContactRecord phone = FullRecord();
    phone.m_contactType = 2;
    // Only the element is filled; nothing marks it present in the message. FromMessage reads it
    // all the same, which is why the display name of the kept record ends up empty while its first
    // name stays.
    CContactRecord::ToUserInfo(phone, &bare.m_UserInfoV2);
    EXPECT_TRUE(bare.m_UserInfoV2.displayName.IsEmpty());
    bare.m_DisplayPictureChecksumV1 = 77;
    bare.SetPresent(EIe::DisplayPictureChecksumV1);
    CContactRecord kept = FullRecord();
    CContactRecord::FromMessage(bare, &kept);
    EXPECT_EQ(kept.m_firstName, "Anna");
    EXPECT_TRUE(kept.m_displayName.IsEmpty());
    EXPECT_TRUE(kept.m_hasServerPictureChecksum);
    EXPECT_EQ(kept.m_serverPictureChecksum, 77u);

    // Sexes other than 1 and 2 become 0 both ways; a list entry can be the source.
    IEUserInfoV2 entry;
    // A user info given as third argument replaces the one in the message: the message still holds
    // "anna.k", but the record becomes "bob".
    entry.contactType = 1;
    entry.userName = "bob";
    entry.sex = 7;
    CContactRecord bob;
    bob.m_sex = 1;
    CContactRecord::FromMessage(bare, &bob, &entry);
    EXPECT_EQ(bob.m_userName, "bob");
    EXPECT_EQ(bob.m_sex, 0);
    bob.m_sex = 9;
    IEUserInfoV2 out;
    CContactRecord::ToUserInfo(bob, &out);
    EXPECT_EQ(out.sex, 0);
}

// The address is either the user name, with the flag true, or a telephone number, with the flag
// false. The steps change one record, so each builds on what the earlier ones left.
TEST(ContactRecord, CallAddressAndNumbers)
{
    CContactRecord r;
    r.m_contactType = 1;
    r.m_userName = "carl";
    r.m_numbers[2] = "4930";
    // Status 7 is not an online one, so the name is chosen only because forwarding is active. With
    // status 101 forwarding no longer helps and the number is used.
    r.m_status = 7;
    r.m_forwardingActive = true;
    bool isUser = false;
    EXPECT_EQ(r.GetCallAddress(&isUser), "carl");
    EXPECT_TRUE(isUser);
    r.m_status = 101;
    EXPECT_EQ(r.GetCallAddress(&isUser), "4930");
    EXPECT_FALSE(isUser);
    // Status 8 is online, so the name needs no forwarding. The flag may be left out of the call.
    r.m_status = 8;
    r.m_forwardingActive = false;
    EXPECT_EQ(r.GetCallAddress(), "carl");
    // Now a number is needed. With the first five empty it comes from the second table, and with
    // that empty too from the number list, whose empty first entry is passed over.
    r.m_status = 2;
    r.m_numbers[2].Empty();
    r.m_numbers2[4] = "second";
    EXPECT_EQ(r.GetCallAddress(), "second");
    r.m_numbers2[4].Empty();
    r.m_numberList = {"", "listed"};
    EXPECT_EQ(r.GetCallAddress(), "listed");

    // A new record already has kind 3, the mobile kind, in slot 2 of both tables, but with empty
    // numbers. The search must skip those and reach slot 1 of the second table.
    CContactRecord m;
    m.m_numberKinds[0] = 5;
    m.m_numbers[0] = "fax";
    m.m_numberKinds2[1] = 3;
    m.m_numbers2[1] = "mobile2";
    CString number;
    int index = -7;
    EXPECT_TRUE(m.GetMobileNumber(&number));
    EXPECT_EQ(number, "mobile2");
    EXPECT_FALSE(m.GetMobileNumber(&number, &index)); // an index keeps to the five
    EXPECT_EQ(index, -7);
    // With an index asked for, the search again stays within the first five, where the only number
    // is of kind 5 and does not count as callable. The call without an index finds the second
    // table's number.
    EXPECT_FALSE(m.GetCallableNumber(nullptr, &index));
    EXPECT_TRUE(m.GetCallableNumber(&number));
    EXPECT_EQ(number, "mobile2");
    CStringArray mobiles;
    m.GetMobileNumbers(&mobiles);
    ASSERT_EQ(mobiles.GetSize(), 1);
    EXPECT_EQ(mobiles[0], "mobile2");

    // For type 3 the numbers come from the number list, paired by position with the kind list. The
    // index counts within that list: "a" is of kind 5, so the first match is "b" at 1, while
    // collecting all mobiles also yields "c".
    CContactRecord outlook;
    outlook.m_contactType = 3;
    outlook.m_numberList = {"a", "b", "c"};
    outlook.m_numberKindList = {5, 3, 3};
    EXPECT_TRUE(outlook.GetMobileNumber(&number, &index));
    EXPECT_EQ(number, "b");
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(outlook.GetCallableNumber(&number, &index));
    EXPECT_EQ(index, 1);
    CStringArray outlookMobiles;
    outlook.GetMobileNumbers(&outlookMobiles);
    EXPECT_EQ(outlookMobiles.GetSize(), 2);
}

TEST(ContactRecord, VerifiedNumbers)
{
    CContactRecord own;
    own.m_userName = "me";
    own.m_country = 276;
    own.m_numbers[0] = "0049301";
    own.m_numbers[1] = "0170 123";
    own.m_numberKinds[1] = 3;
    own.m_verified[1] = true;
    // The same number sits unverified in slot 0 and verified in slot 3. The search must go on past
    // the first match, and once slot 3 loses its mark the answer becomes false.
    own.m_numbers[3] = "0049301";
    own.m_verified[3] = true;
    EXPECT_TRUE(own.HasVerifiedNumber("+49301"));
    own.m_verified[3] = false;
    EXPECT_FALSE(own.HasVerifiedNumber("+49301"));
    int kind = -1;
    // Finding an index ignores verification, so slot 0 is returned, with the kind 1 it has had
    // since construction.
    EXPECT_EQ(own.FindNumberIndex("+49301", &kind), 0);
    EXPECT_EQ(kind, 1);
    // A number must match as a whole: "1" is only the end of a stored one. The pointer for the
    // kind may be null.
    EXPECT_EQ(own.FindNumberIndex("1", nullptr), -1);
    // HasNumber also looks at this number. Without leading plus signs and zeros, both "+4930999"
    // and "004930999" are "4930999".
    own.m_voipInNumber = "+4930999";
    EXPECT_TRUE(own.HasNumber("004930999"));
    EXPECT_TRUE(own.HasNumber("+49301"));
    EXPECT_FALSE(own.HasNumber("4930"));
    own.m_numbers[2] = "";
    EXPECT_FALSE(own.HasNumber("")); // an empty number is nobody's, though a slot is empty
    // Stripping leaves nothing of "+00", so it must be treated like the empty number and not match
    // the empty slot.
    EXPECT_FALSE(own.HasNumber("+00"));
    own.m_voipInNumber.Empty();
    CString number;
    // The result does not simply follow slot order: slot 0 holds an unverified number, yet slot 1
    // is returned, which is verified and of kind 3.
    EXPECT_TRUE(own.GetFirstNumber(&number));
    EXPECT_EQ(number, "0170 123");
    EXPECT_TRUE(own.GetVerifiedMobileNumber(&number));
}

TEST(ContactRecord, Names)
{
    CContactRecord r;
    // With no name or company to print, the pattern falls back to the user name and trims spaces
    // and commas from its ends. FormatContactName returns it untouched.
    r.m_userName = " ,user, ";
    EXPECT_EQ(r.FormatNameByPattern("FMLC"), "user");
    EXPECT_EQ(FormatContactName(r), " ,user, ");
    // A company on its own is printed bare; once a name stands before it, it goes into
    // parentheses. A last name placed first is followed by a comma.
    r.m_company = "ACME";
    EXPECT_EQ(r.FormatNameByPattern("FMLC"), "ACME");
    r.m_firstName = "Ann";
    EXPECT_EQ(r.FormatNameByPattern("FMLC"), "Ann (ACME)");
    r.m_lastName = "Lee";
    EXPECT_EQ(FormatContactNameByPattern(r, "LFC"), "Lee, Ann (ACME)");
    EXPECT_EQ(FormatContactName(r), "Ann Lee ACME");

    CContactRecord split = r;
    // Text without a line break must leave the record as it was.
    SplitLines("no breaks", &split, 2);
    EXPECT_TRUE(split.Equals(r));
    // The first three lines become first, middle and last name, and the remaining ones are joined
    // with a space into the company, giving "D E".
    SplitLines("A\r\nB\r\nC\r\nD\r\nE", &split, 2);
    EXPECT_EQ(split.m_firstName, "A");
    EXPECT_EQ(split.m_middleName, "B");
    EXPECT_EQ(split.m_lastName, "C");
    EXPECT_EQ(split.m_company, "D E");
    // The two lines fill first and middle name. The last name "C" of the call before is emptied,
    // but the company is kept.
    SplitLines("X\r\nY", &split, 1);
    EXPECT_EQ(split.m_firstName, "X");
    EXPECT_EQ(split.m_middleName, "Y");
    EXPECT_EQ(split.m_lastName, "");
    EXPECT_EQ(split.m_company, "D E");
}

TEST(ContactRecord, Presence)
{
    // Runs past both ends of the known values, so that statuses such as -1 and 102 are shown to be
    // offline.
    for (int status = -1; status <= 102; ++status)
        EXPECT_EQ(IsOnlineStatus(status), (status >= 3 && status <= 6) || status == 8) << status;
}

TEST(LanguageNames, Table)
{
    EXPECT_FALSE(LanguageCodeIsValid(0));
    EXPECT_FALSE(LanguageCodeIsValid(Pack("xx")));
    EXPECT_TRUE(LanguageCodeIsValid(Pack("uk")));
    EXPECT_EQ(LanguageNameFromCode(0x656E, "?"), "English");
    EXPECT_EQ(LanguageNameFromCode(Pack("lv"), "?"), "Latvian, Lettish");
    EXPECT_EQ(LanguageNameFromCode(24929, "?"), "Afar");
    EXPECT_EQ(LanguageNameFromCode(31349, "?"), "Zulu");
    EXPECT_EQ(LanguageNameFromCode(Pack("EN"), "Unknown"), "Unknown");
    // Counting the valid codes pins the size of the table: an entry added or lost changes 138. The
    // value 65535 is not tried.
    int known = 0;
    for (int code = 0; code <= 65534; ++code)
        known += LanguageCodeIsValid(code) ? 1 : 0;
    EXPECT_EQ(known, 138);
}

TEST(ContactGroup, Record)
{
    CContactGroup a;
    EXPECT_EQ(a.m_groupNumber, 0u);
    // The element carries 16 bits of each number, so 0x12345 arrives as 0x2345 and 0xFFFFFFFF as
    // 0xFFFF. A group with larger numbers therefore differs from itself after the round trip.
    a.m_groupNumber = 0x12345;
    a.m_otherNumber = 0xFFFFFFFF;
    a.m_name = "Friends";
    IEContactGroupV1 element;
    CContactGroup::ToContactGroupIe(a, &element);
    EXPECT_EQ(element.groupNumber, 0x2345);
    EXPECT_EQ(element.otherNumber, 0xFFFF);
    CContactGroup b;
    CContactGroup::FromContactGroupIe(element, &b);
    EXPECT_EQ(b.m_groupNumber, 0x2345u);
    EXPECT_EQ(b.m_name, "Friends");
    EXPECT_TRUE(b.Differs(a));
    b = a;
    EXPECT_TRUE(b == a);
    b.m_name = "friends";
    EXPECT_FALSE(b.Equals(a));
    b.Reset();
    EXPECT_TRUE(b == CContactGroup());
}

TEST(ContactRecord, CallAddressTable)
{
    struct Row
    {
        int type;
        int status;
        bool forwarding;
        const char* expected;
        bool isUser;
    };
    // For type 1, statuses 3 to 6 and 8 give the name even without forwarding, and 0, 1, 2 and 7
    // give it only with forwarding. The others tried give the number whatever the flag says, and
    // so do types 2 and 3 even when online.
    const Row rows[] = {
        {1, 3, false, "carl", true},  {1, 4, false, "carl", true},   {1, 5, false, "carl", true},
        {1, 6, false, "carl", true},  {1, 8, false, "carl", true},   {1, 0, false, "111", false},
        {1, 0, true, "carl", true},   {1, 1, true, "carl", true},    {1, 2, true, "carl", true},
        {1, 7, true, "carl", true},   {1, 7, false, "111", false},   {1, 9, true, "111", false},
        {1, 100, true, "111", false}, {1, 101, false, "111", false}, {1, -1, true, "111", false},
        {2, 3, true, "111", false},   {3, 3, true, "111", false},
    };
    for (const Row& row : rows) {
        CContactRecord r;
        r.m_contactType = row.type;
        r.m_userName = "carl";
        r.m_numbers[3] = "111";
        r.m_status = row.status;
        r.m_forwardingActive = row.forwarding;
        // Starts as the opposite of the expected value, so a call that leaves the flag unset
        // fails.
        bool isUser = !row.isUser;
        EXPECT_EQ(r.GetCallAddress(&isUser), row.expected)
            << row.type << "/" << row.status << "/" << row.forwarding;
        EXPECT_EQ(isUser, row.isUser) << row.type << "/" << row.status;
    }
}

TEST(ContactRecord, NumberStrippingTable)
{
    CContactRecord own;
    own.m_numbers[0] = "0049301";
    own.m_numbers[1] = "+4930 2";
    own.m_numbers[2] = "0170";
    own.m_numberKinds[2] = 3;
    own.m_numberKinds[0] = 5;
    own.m_numberKinds[1] = 4;
    own.m_verified[0] = true;
    own.m_verified[2] = true;
    struct Row
    {
        const char* number;
        bool verified;
        int index;
        int kind;
    };
    // Leading plus signs and zeros are dropped on both sides, so "170" finds "0170". Spaces inside
    // stay: "4930 2" matches "+4930 2", but "0049 301" does not match "0049301".
    const Row rows[] = {
        {"+49301", true, 0, 5},    {"++0049301", true, 0, 5},   {"49301", true, 0, 5},
        {"004930 2", false, 1, 4}, {"4930 2", false, 1, 4},     {"170", true, 2, 3},
        {"4930", false, -1, -1},   {"0049 301", false, -1, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(own.HasVerifiedNumber(row.number), row.verified) << row.number;
        // Where nothing matches, the kind must still be -1 after the call.
        int kind = -1;
        EXPECT_EQ(own.FindNumberIndex(row.number, &kind), row.index) << row.number;
        EXPECT_EQ(kind, row.kind) << row.number;
    }
}
