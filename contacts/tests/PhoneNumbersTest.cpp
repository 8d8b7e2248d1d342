/*
 * Checks the phone number functions mostly through tables of input, country and expected text.
 * Checking trims and validates a number and then converts it by the country's dialing plan to
 * international digits without a plus; comparing two numbers applies the same conversion to both.
 * The lower steps, normalizing and adding the calling code, are tested alone because they treat
 * failures and separators differently. The plan table itself is checked for its size, its kinds
 * and, outside Windows, its calling codes against a reference.
 */
#include "contacts/PhoneNumbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

// These are ISO 3166 numeric country codes, which choose a dialing plan; the calling code, 49 for
// 276, comes from the plan's row.
constexpr int kGermany = 276;
constexpr int kItaly = 380;
constexpr int kSpain = 724;
constexpr int kRussia = 643;
constexpr int kUnitedStates = 840;
constexpr int kFrenchSouthernTerritories = 260; // kind 0: no calling code
constexpr int kAntarctica = 10;                 // kind 4: never converted
constexpr int kAland = 248;                     // no row at all

// One row is one conversion. The plan decides what a leading zero means: in Germany 030 123 456
// loses it and becomes 4930123456, in Italy 06 123 456 keeps it and becomes 3906123456. A plus
// overrides the plan, so even countries of kind 0 and 4 accept a number that has one.
struct CheckCase
{
    const char* title;
    int country;
    const char* input;
    bool keepSeparators;
    bool valid;
    // For a refused number this is the input after trimming, not an empty string: "0 " comes back
    // as "0".
    const char* result; // the text afterwards
};

// CheckPhoneNumber over the cases of every conversion rule.
const CheckCase kCheckCases[] = {
    {"national with trunk zero", kGermany, "030 123 456", false, true, "4930123456"},
    {"international access prefix", kGermany, "0049 30 123 456", false, true, "4930123456"},
    {"plus form", kGermany, "+49 30 123 456", false, true, "4930123456"},
    {"no leading zero is international", kGermany, "30 123 456", false, true, "30123456"},
    {"separators kept after the plus", kGermany, "+49 (30) 123-456", true, true, "49 (30) 123-456"},
    {"trimmed white space", kGermany, " \t030123456\r\n", false, true, "4930123456"},
    {"en dash separator", kGermany,
     "030\x96"
     "123",
     false, true, "4930123"},
    {"two digits", kGermany, "12", false, true, "12"},
    {"one digit", kGermany, "1", false, false, "1"},
    {"letters", kGermany, "030 CALL", false, false, "030 CALL"},
    {"plus after the start", kGermany, "030+123", false, false, "030+123"},
    {"empty", kGermany, "", false, false, ""},
    {"international prefix alone", kGermany, "0049", false, false, "0049"},
    {"trunk prefix alone", kGermany, "0 ", false, false, "0"},
    {"Italy keeps its zero", kItaly, "06 123 456", false, true, "3906123456"},
    {"Italy access prefix", kItaly, "0039 06 123 456", false, true, "3906123456"},
    {"Spain drops a national zero", kSpain, "0912345678", false, true, "34912345678"},
    {"Spain national number gains 34", kSpain, "912345678", false, true, "34912345678"},
    {"Spain number with its own code", kSpain, "34912345678", false, true, "34912345678"},
    {"Russia trunk 8", kRussia, "8 495 123 4567", false, true, "74951234567"},
    {"Russia access 810", kRussia, "810 49 30 123", false, true, "4930123"},
    {"Russia 00 through the national rule", kRussia, "00 49 30 123", false, true, "4930123"},
    {"US trunk 1", kUnitedStates, "1 212 555 0100", false, true, "12125550100"},
    {"US ten digits", kUnitedStates, "212 555 0100", false, true, "2125550100"},
    {"US access 011", kUnitedStates, "011 49 30 123", false, true, "4930123"},
    {"plus and one digit", kGermany, "+1", false, false, "+1"},
    {"plus 00", kGermany, "+0049 30 123", false, true, "4930123"},
    {"plus 0 and a code", kGermany, "+049 30 123", false, false, "+049 30 123"},
    {"plus 000", kGermany, "+000 49 30 123", false, false, "+000 49 30 123"},
    {"plus 00 too short", kGermany, "+004", false, false, "+004"},
    {"kind 0 without plus", kFrenchSouthernTerritories, "262 123 456", false, false, "262 123 456"},
    {"kind 0 with plus", kFrenchSouthernTerritories, "+262 123 456", false, true, "262123456"},
    {"kind 4 without plus", kAntarctica, "672 123", false, false, "672 123"},
    {"kind 4 with plus", kAntarctica, "+49 30 123", false, true, "4930123"},
    {"no row: 00 dropped", kAland, "00 358 18 123", false, true, "35818123"},
    {"no row: single zero invalid", kAland, "018 123", false, false, "018 123"},
    {"no row: no zero accepted", kAland, "358 18 123", false, true, "35818123"},
    {"no row: 00 and one digit", kAland, "003", false, false, "003"},
    {"closed plan: access prefix", 208, "00 49 30 123", false, true, "4930123"},
    {"closed plan: national number", 208, "33 12 34 56", false, true, "33123456"},
    {"closed plan: zero gets the code", 208, "0123", false, true, "45123"},
    {"trunk prefix 06 (Hungary)", 348, "06 1 234 5678", false, true, "3612345678"},
    {"empty trunk, kind 1, zero dropped", 300, "0210 123", false, true, "30210123"},
};

} // namespace

TEST(PhoneNumbers, CheckConvertsEveryRule)
{
    for (const CheckCase& c : kCheckCases) {
        // A fresh copy for each row, because the check rewrites its argument even when it refuses
        // the number.
        CString number = c.input;
        // The last argument says whether empty text is valid; here it is not, as the row with ""
        // expects.
        EXPECT_EQ(CheckPhoneNumber(&number, c.country, c.keepSeparators, false), c.valid) << c.title;
        EXPECT_STREQ(number, c.result) << c.title;

        // Validation alone never changes the text; it keeps separators.
        CString untouched = c.input;
        EXPECT_EQ(IsValidPhoneNumber(untouched, c.country, false), c.valid) << c.title;
        EXPECT_STREQ(untouched, c.input) << c.title;
    }
}

TEST(PhoneNumbers, ConvertLeavesAFailureUntouched)
{
    // The country has no row, so the single zero in " 018 123" cannot be resolved. Its leading
    // space must still be there afterwards: converting, unlike checking, does not trim a number it
    // refuses.
    for (const char* input : {"+1", "+049 30", " 018 123", "x"}) {
        CString number = input;
        EXPECT_FALSE(ConvertPhoneNumber(&number, kAland, false)) << input;
        EXPECT_STREQ(number, input);
    }
    // Conversion itself does not judge characters: letters simply vanish.
    CString number = "0 30-CALL-123";
    // The digits left are 030123; the trunk 0 is replaced by 49, which gives 4930123.
    // CheckPhoneNumber refuses such letters before it gets this far.
    EXPECT_TRUE(ConvertPhoneNumber(&number, kGermany, false));
    EXPECT_STREQ(number, "4930123");
}

TEST(PhoneNumbers, EmptyIsValidOnlyWhenAsked)
{
    CString blank = "  \t ";
    // White space alone counts as empty, and it is trimmed away even though the result is valid.
    EXPECT_TRUE(CheckPhoneNumber(&blank, kGermany, false, true));
    EXPECT_STREQ(blank, "");
    EXPECT_FALSE(IsValidPhoneNumber("", kGermany, false));
    EXPECT_TRUE(IsValidPhoneNumber("", kGermany, true));
}

TEST(PhoneNumbers, NormalizeDropsPrefixesAndKeepsWhatIsAsked)
{
    struct Case
    {
        const char* input;
        // Affects a plus at the very start of the output. In "(+49) 30" it leads the digits,
        // giving "+4930", but in the text with separators the bracket comes first and the plus is
        // dropped.
        bool keepPlus;
        const char* digits;
        // Only characters that are neither digit nor separator vanish: "0030 x 1" loses the x and
        // keeps the spaces on both sides of it.
        const char* withSeparators;
    } cases[] = {
        {" +0049 (30) 12-3 ", false, "4930123", "49 (30) 12-3"},
        {"+49 (30) 12-3", true, "+4930123", "+49 (30) 12-3"},
        {"(+49) 30", true, "+4930", "(49) 30"},
        {"0030 x 1", false, "301", "30  1"},
        {"++0012", false, "12", "12"},
        {"", true, "", ""},
    };
    for (const Case& c : cases) {
        // The old content shows that both outputs are overwritten, even for an empty input.
        CString digits = "stale", separated = "stale";
        NormalizePhoneNumber(c.input, &digits, &separated, c.keepPlus);
        EXPECT_STREQ(digits, c.digits) << c.input;
        EXPECT_STREQ(separated, c.withSeparators) << c.input;
        // Either output may be left out, so a null pointer for both must be accepted.
        NormalizePhoneNumber(c.input, nullptr, nullptr, c.keepPlus);
    }
}

TEST(PhoneNumbers, NationalToInternational)
{
    const CString code = "49";
    struct Case
    {
        const char* input;
        // Without a code the function gets a null pointer. "030" then fails, as its zero cannot be
        // replaced, while "123" needs no code and passes.
        bool withCode;
        bool ok;
        const char* result;
    } cases[] = {
        {"0", true, false, "0"},    {"030", true, true, "4930"}, {"030", false, false, "030"},
        {"0049", true, true, "49"}, {"004", true, false, "4"},   {"123", false, true, "123"},
        {"", true, false, ""},
    };
    for (const Case& c : cases) {
        CString number = c.input;
        EXPECT_EQ(NationalToInternational(&number, c.withCode ? &code : nullptr), c.ok) << c.input;
        // A failure can leave changed text here: "004" loses its 00 and returns false with "4",
        // too short to be a number. A caller that needs the input afterwards has to keep a copy.
        EXPECT_STREQ(number, c.result) << c.input;
    }
}

TEST(PhoneNumbers, DialingPlanRows)
{
    // Filled beforehand so that a field the function did not write would show up as "x".
    CString international = "x", trunk = "x", code = "x";
    // The result is the kind of the plan, which selects the conversion rule.
    EXPECT_EQ(GetDialingPlan(kGermany, &international, &trunk, &code), 1);
    EXPECT_STREQ(international, "00");
    EXPECT_STREQ(trunk, "0");
    EXPECT_STREQ(code, "49");

    // A row's empty fields overwrite the outputs too.
    EXPECT_EQ(GetDialingPlan(kFrenchSouthernTerritories, &international, &trunk, &code), 0);
    EXPECT_STREQ(code, "");
    // Not every plan uses 00 and 0: this one has the access prefix 19 and no trunk prefix.
    EXPECT_EQ(GetDialingPlan(876, &international, &trunk, &code), 2);
    EXPECT_STREQ(international, "19");
    EXPECT_STREQ(trunk, "");
    EXPECT_STREQ(code, "681");
    EXPECT_EQ(GetDialingPlan(16, &international, &trunk, &code), 1);
    EXPECT_STREQ(code, "1684");

    // A country without a row gets kind 3 and the defaults 00, 0 and no code, overwriting what the
    // row before left. Zero, negative and too large values are treated the same way.
    for (int noRow : {kAland, 652, 663, 831, 832, 0, -1, 999}) {
        EXPECT_EQ(GetDialingPlan(noRow, &international, &trunk, &code), 3) << noRow;
        EXPECT_STREQ(international, "00");
        EXPECT_STREQ(trunk, "0");
        EXPECT_STREQ(code, "");
    }
    // All three outputs are optional; a caller may ask for the kind alone.
    EXPECT_EQ(GetDialingPlan(kAntarctica, nullptr, nullptr, nullptr), 4);

    // 241 rows, one per country, with the kind counts of the plan groups.
    std::set<int> countries;
    std::map<int, int> kinds;
    for (int i = 0; i < GetDialingPlanRowCount(); ++i) {
        countries.insert(GetDialingPlanRow(i).country);
        ++kinds[GetDialingPlanRow(i).kind];
    }
    // The set drops duplicates while the kinds count rows. 5 + 180 + 55 + 1 is 241 as well, so no
    // country has two rows. Kind 3 is absent because it stands for a missing row.
    EXPECT_EQ(countries.size(), 241u);
    EXPECT_EQ(kinds, (std::map<int, int>{{0, 5}, {1, 180}, {2, 55}, {4, 1}}));
}

// The first flag makes two empty numbers count as different, the second demands that both numbers
// are valid. Numbers are compared in converted form, so spelling and separators do not matter.
TEST(PhoneNumbers, SameNumberComparison)
{
    EXPECT_TRUE(NormalizePhoneNumbers("030 123 456", "+49 30 123456", kGermany, true, true));
    EXPECT_TRUE(NormalizePhoneNumbers("030 123 456", "0049-30-123456", kGermany, true, true));
    EXPECT_FALSE(NormalizePhoneNumbers("030 123 456", "030 123 457", kGermany, true, true));
    // Italy's zero is part of the number: 06... and 6... differ.
    EXPECT_FALSE(NormalizePhoneNumbers("06 123", "+39 6 123", kItaly, true, true));
    EXPECT_TRUE(NormalizePhoneNumbers("06 123", "+39 06 123", kItaly, true, true));

    EXPECT_FALSE(NormalizePhoneNumbers("", "", kGermany, true, true));
    EXPECT_TRUE(NormalizePhoneNumbers("", "", kGermany, false, true));
    EXPECT_FALSE(NormalizePhoneNumbers("", "", kGermany, true, false));

    // Invalid numbers: rejected when validating, compared as given otherwise.
    EXPECT_FALSE(NormalizePhoneNumbers("abc", "ABC", kGermany, true, true));
    // The comparison of text that is no number ignores case.
    EXPECT_TRUE(NormalizePhoneNumbers("abc", "ABC", kGermany, true, false));
    // Without a row the single zero cannot be converted, so the two texts match only as they were
    // given.
    EXPECT_TRUE(NormalizePhoneNumbers("018 1", "018 1", kAland, true, false));
    EXPECT_FALSE(NormalizePhoneNumbers("018 1", "018 1", kAland, true, true));
}

TEST(PhoneNumbers, Separators)
{
    // \x96 is the en dash in Windows-1252, a negative value where char is signed; the test must
    // not depend on that.
    for (char c : std::string(" \t()-./\x96"))
        EXPECT_TRUE(IsPhoneSeparator(c)) << int(c);
    // A plus is no separator, since it decides how a number is read. Nor is a line break, although
    // checking trims one at the ends of a number.
    for (char c : std::string("+0a_,\x97\n#*"))
        EXPECT_FALSE(IsPhoneSeparator(c)) << int(c);
}

#ifndef _WIN32
#include "contacts/tests/ReferenceData.h"

// The calling codes against python3-phonenumbers. Every country listed here
// differs on purpose; the reason is beside it.
TEST(PhoneNumbers, CallingCodesAgreeWithPhonenumbers)
{
    // An entry reads country, field, code in our table, code in the reference, with "-" for none.
    const std::set<std::string> explained = {
        "10 calling-code 672 -",    // Antarctica: Australia's 672 for its bases; phonenumbers has none
        "74 calling-code 47 -",     // Bouvet Island: uninhabited, Norway's code; none in phonenumbers
        "175 calling-code 269 262", // Mayotte: Comoros' code until 2007, now Reunion's 262
        "239 calling-code 500 -",   // South Georgia: shares the Falklands' 500; none in phonenumbers
        "530 calling-code 599 -",   // Netherlands Antilles: dissolved 2010, no region any more
        "612 calling-code 64 -",    // Pitcairn: reached through New Zealand's 64; none in phonenumbers
        "736 calling-code 249 -",   // Sudan's code before 2011; iso-codes knows only 729, so no region
        "744 calling-code - 47",    // Svalbard: kind 0 here (never converted), Norway's 47 there
        "833 calling-code - 44",    // Isle of Man: kind 0 here, the United Kingdom's 44 there
    };
    std::string lines;
    // Builds one line per row, such as "276 49". Rows without a calling code are included with an
    // empty one, so that they are compared too.
    for (int i = 0; i < GetDialingPlanRowCount(); ++i)
        lines += std::to_string(GetDialingPlanRow(i).country) + " " + GetDialingPlanRow(i).callingCode + "\n";
    // The sets must be equal: a new difference fails, and so does a listed one that no longer
    // occurs, which keeps the list current.
    EXPECT_EQ(ReferenceDifferences("plans", lines), explained);
}
#endif
