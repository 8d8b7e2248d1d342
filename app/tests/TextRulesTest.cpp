/*
 * Checks small text rules on fixed input: amounts, passwords, e-mail addresses, adapter addresses
 * and lists of strings. The larger rules are tables in which a row holds the input and the
 * expected result, so a new case is a new row. Rows on either side of a limit fix where that limit
 * lies.
 */
#include "app/StringLists.h"
#include "app/TextRules.h"

#include <gtest/gtest.h>

TEST(TextRules, Amounts)
{
    struct Case
    {
        // One unit of the currency is 1000000, so 1500000 is 1.50. At least two decimals are
        // shown, and zeros after the second are dropped: 1234000 gives 1.234 and 1230000 gives
        // 1.23.
        int64_t millionths;
        const char* code;
        const char* separator;
        // The euro and pound signs are single Windows-1252 bytes in a literal of their own,
        // because the digits after them would otherwise be read as part of the hex escape.
        const char* text;
    } cases[] = {
        {1500000, "EUR", ",",
         "\x80"
         "1,50"},
        {1234567, "EUR", ",",
         "\x80"
         "1,234567"},
        {1234560, "GBP", ".",
         "\xA3"
         "1.23456"},
        {1234500, "USD", ".", "$1.2345"},
        {1234000, "USD", ".", "$1.234"},
        {1230000, "USD", ".", "$1.23"},
        {0, "USD", ".", "$0.00"},
        {2500000, "CHF", ",", "CHF2,50"}, // an unknown code stands as itself
        {-750000, "", ".", "-0.75"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(FormatAmountText(c.millionths, CurrencySymbol(c.code), c.separator), c.text)
            << c.millionths;
}

TEST(TextRules, NewPasswords)
{
    // The length is judged before the repetition: the row that is too long has an empty repetition
    // and still reports TooLong. The two long rows stand on either side of the upper limit, as
    // "abc" and "abcd" do at the lower one.
    struct Case
    {
        const char* password;
        const char* repetition;
        PasswordFault fault;
        // The character at fault, which stays 0 for every result other than BadCharacter.
        char bad;
    } cases[] = {
        {"abc", "abc", PasswordFault::TooShort, 0},
        {"abcd", "abcd", PasswordFault::None, 0},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         PasswordFault::None, 0},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "", PasswordFault::TooLong, 0},
        {"abcd", "abce", PasswordFault::Differs, 0},
        {"ab cd", "ab cd", PasswordFault::BadCharacter, ' '},
        {"A-_@.9z", "A-_@.9z", PasswordFault::None, 0},
        {"caf\xe9", "caf\xe9", PasswordFault::BadCharacter, '\xe9'},
    };
    for (const Case& c : cases) {
        char bad = 0;
        EXPECT_EQ(CheckNewPassword(c.password, c.repetition, bad), c.fault) << c.password;
        EXPECT_EQ(bad, c.bad) << c.password;
    }
}

TEST(TextRules, EmailAddresses)
{
    // The refused rows each break a rule of their own, such as a plus sign, a domain without a
    // dot, a last part of one letter or with a digit in it, an empty part between dots, or a
    // second "@".
    struct Case
    {
        const char* address;
        bool valid;
    } cases[] = {
        {"jan.de-vries_2@mail.example.nl", true},
        {"Jan@Example.COM", true},
        {"jan+tag@example.com", false},
        {"jan@example", false},
        {"jan@example.c", false},
        {"jan..x@example.com", false},
        {"@example.com", false},
        {"jan@", false},
        {"jan@ex@ample.com", false},
        {"jan@.example.com", false},
        {"jan@example.com.", false},
        {"jan@example.c0m", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidEmailAddress(c.address), c.valid) << c.address;
}

TEST(TextRules, SmallRules)
{
    CString secret("hunter22");
    SecureZeroString(secret);
    // The length stays, so the characters are overwritten in place and the string is not merely
    // emptied.
    EXPECT_EQ(secret.GetLength(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(secret[i], '\0');

    // The delay is (step + 1) * 250, so step 3 gives 1000.
    EXPECT_EQ(KeyboardRepeatDelayMs(0), 250);
    EXPECT_EQ(KeyboardRepeatDelayMs(3), 1000);

    const TAdapterAddress noGateway[] = {{"10.0.0.5", ""}, {"0.0.0.0", "10.0.0.1"}};
    const TAdapterAddress secondHasGateway[] = {{"10.0.0.5", ""}, {"192.168.1.7", "192.168.1.1"}};
    const TAdapterAddress firstEmpty[] = {{"0.0.0.0", ""}, {"172.16.0.2", ""}};
    EXPECT_STREQ(ChooseAdapterAddress(secondHasGateway, 2), "192.168.1.7");
    EXPECT_STREQ(ChooseAdapterAddress(noGateway, 2), "10.0.0.5"); // the gateway adapter has no address
    // With no gateway anywhere only the first adapter counts, so the usable address of the second
    // is not taken.
    EXPECT_STREQ(ChooseAdapterAddress(firstEmpty, 2), "");
    EXPECT_STREQ(ChooseAdapterAddress(nullptr, 0), "");
}

TEST(StringLists, SplitAndJoin)
{
    CStringArray items;
    items.Add("a;;b");
    items.Add("c;");
    // The list is split in place and empty pieces are kept: "a;;b" gives three items and "c;" two,
    // five in all.
    ASSERT_TRUE(SplitStringArray(items, ";"));
    ASSERT_EQ(items.GetSize(), 5);
    const char* pieces[] = {"a", "", "b", "c", ""};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(items[i], pieces[i]) << i;
    CString joined;
    JoinStringArray(items, "|", joined);
    EXPECT_STREQ(joined, "a||b|c|");
    EXPECT_FALSE(SplitStringArray(items, "")); // would never end
    CStringArray lines;
    lines.Add("x");
    lines.Add("y");
    JoinStringArray(lines, "\r\n", joined);
    EXPECT_STREQ(joined, "x\r\ny");
    // The target is replaced and not added to, so an empty list leaves it empty.
    JoinStringArray(CStringArray(), ",", joined);
    EXPECT_STREQ(joined, "");
    CStringArray numbers;
    // The separator is matched as a whole string, so the semicolons inside the first number stay
    // where they are.
    ASSERT_TRUE(SplitString("+31 20;;+44 1<sep>x", "<sep>", numbers));
    ASSERT_EQ(numbers.GetSize(), 2);
    EXPECT_STREQ(numbers[0], "+31 20;;+44 1");
    // An empty text passes, so a caller that needs at least one digit has to check for that
    // itself.
    EXPECT_TRUE(IsAllDigits(""));
    EXPECT_TRUE(IsAllDigits("0123"));
    EXPECT_FALSE(IsAllDigits("12a"));
}
