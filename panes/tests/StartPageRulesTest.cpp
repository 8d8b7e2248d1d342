// The start page's texts from the account state, its count-down timings,
// addresses and reasons as tables.
#include "panes/StartPageRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Handed to MakeStartTexts as its formatter; it receives the finished amount text and puts the
// code behind it, as in "1.50 EUR".
CString Currency(const CString& code, const CString& amount)
{
    return amount + " " + code;
}

// One currency unit is 100000, and decimals past the second are cut, not rounded: -1234567 is
// 12.34567 and shows "12.34", -99999 shows "0.99". The last row needs more than 32 bits.
TEST(StartPageRulesTest, TheAmountIsTheNegatedAccountValue)
{
    const struct
    {
        int64_t value;
        const char* text;
    } cases[] = {{-150000, "1.50"},   {150000, "-1.50"}, {-5, "0.00"},    {0, "0.00"},
                 {-1234567, "12.34"}, {-99999, "0.99"},  {1000, "-0.01"}, {-100000000000, "1000000.00"}};
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.text), FormatAccountAmount(c.value).GetString()) << c.value;
}

// The remark about calls follows the exact value, not the printed one: -5 prints as 0.00 but gets
// no remark, while a true zero does. The midnight timer is wanted only while free days remain, so
// it is set for 3 and 1 and clear for 0.
TEST(StartPageRulesTest, CreditAndExpirationTexts)
{
    // Fields not set here keep their defaults, so these rows have neither trial nor unlimited time
    // unless a row adds it.
    auto balance = [](int64_t value, bool freeDays, int32_t left) {
        TAccountState s;
        s.hasBalance = true;
        s.accountValue = value;
        s.currency = "EUR";
        s.hasFreeDays = freeDays;
        s.freeDaysLeft = left;
        return s;
    };
    // One state serves two rows that differ only in the bonus argument, which shows that the BONUS
    // wording needs that argument as well as the trial flag.
    TAccountState trial = balance(0, false, 0);
    trial.hasTrial = true;
    trial.trialFlags[1] = true;
    const struct
    {
        const char* what;
        TAccountState state;
        bool bonus;
        const char* credit;
        const char* expiration;
        const char* label;
        bool midnight;
    } cases[] = {
        {"credit", balance(-150000, false, 0), false, "Your account credit is: 1.50 EUR", "", "Freedays: 0",
         false},
        {"a tiny credit", balance(-5, false, 0), false, "Your account credit is: 0.00 EUR", "", "Freedays: 0",
         false},
        {"none with free days", balance(0, true, 3), false,
         "Your account credit is: 0.00 EUR (You cannot call non free destinations now)",
         "You have 3 freedays left. After this period, normal rates will be applied.", "Freedays: 3", true},
        {"none without", balance(0, false, 0), false,
         "Your account credit is: 0.00 EUR (Only FREE trial calls available)", "", "Freedays: 0", false},
        {"trial with bonus", trial, true,
         "Your account credit is: 0.00 EUR (Only FREE/BONUS trial calls available)", "", "Freedays: 0",
         false},
        {"trial without bonus", trial, false,
         "Your account credit is: 0.00 EUR (Only FREE trial calls available)", "", "Freedays: 0", false},
        {"last free day", balance(-150000, true, 1), false, "Your account credit is: 1.50 EUR",
         "This is your last freeday. Tomorrow, normal rates will be applied.", "Freedays: 1", true},
        {"free days over", balance(-150000, true, 0), false, "Your account credit is: 1.50 EUR",
         "Your freedays have expired; normal rates will be applied.", "Freedays: 0", false},
        {"nothing known", TAccountState{}, false, "No credit information available", "", "Freedays: 0",
         false},
    };
    for (const auto& c : cases) {
        const TStartTexts t = MakeStartTexts(c.state, c.bonus, &Currency);
        EXPECT_EQ(std::string(c.credit), t.credit.GetString()) << c.what;
        EXPECT_EQ(std::string(c.expiration), t.expiration.GetString()) << c.what;
        EXPECT_EQ(std::string(c.label), t.freeDaysLabel.GetString()) << c.what;
        EXPECT_EQ(c.midnight, t.midnightTimer) << c.what;
    }
}

// Whole units are cut down and one is added: 90000 seconds is one full day, shown as 2 days; 3000
// seconds is 50 minutes, shown as 51. Below a minute a fixed phrase is used, and at zero the
// credit line falls back to the text for nothing known, though the voucher timer is still asked
// for.
TEST(StartPageRulesTest, UnlimitedFreeTimeCountsInTheLargestWholeUnitPlusOne)
{
    const struct
    {
        int32_t seconds;
        const char* credit;
    } cases[] = {
        {90000, "You have 2 days left for UNLIMITED FREE calls"},
        {3600, "You have 2 hours left for UNLIMITED FREE calls"},
        {3000, "You have 51 minutes left for UNLIMITED FREE calls"},
        {45, "You have less than one minute left for UNLIMITED FREE calls"},
        {0, "No credit information available"},
    };
    for (const auto& c : cases) {
        TAccountState s;
        s.hasUnlimitedTime = true;
        s.unlimitedSeconds = c.seconds;
        // Free days are set on purpose: without them the expiration text would be empty anyway and
        // the check below would prove nothing.
        s.hasFreeDays = true;
        s.freeDaysLeft = 4;
        const TStartTexts t = MakeStartTexts(s, false, &Currency);
        EXPECT_EQ(std::string(c.credit), t.credit.GetString()) << c.seconds;
        EXPECT_TRUE(t.expiration.IsEmpty()) << "the voucher replaces the free days";
        EXPECT_TRUE(t.voucherTimer);
    }
    // The trace gives the exact remainder with nothing added: 90061 is 86400 + 3600 + 60 + 1,
    // hence 1 day and 01:01:01.
    TAccountState s;
    s.hasUnlimitedTime = true;
    s.unlimitedSeconds = 90061;
    EXPECT_EQ("Remaining voucher: 1 days 01:01:01", std::string(MakeStartTexts(s, false, &Currency).trace));
}

TEST(StartPageRulesTest, MidnightAddressesAndReasons)
{
    // The count runs to 23:59:59, not to 00:00:00, so 23:00:00 leaves 3599 seconds and the last
    // second of the day leaves 0. A caller must expect a zero delay.
    EXPECT_EQ(3599000u, MillisecondsToServerMidnight(23, 0, 0));
    EXPECT_EQ(0u, MillisecondsToServerMidnight(23, 59, 59));
    EXPECT_EQ(86399000u, MillisecondsToServerMidnight(0, 0, 0));

    // An empty name gives the bare page, with neither the slash nor the query.
    EXPECT_EQ("https://w.example/myaccount", std::string(AccountPageAddress("https://w.example", "")));
    EXPECT_EQ("https://w.example/myaccount/?username=a%26b%3D1",
              std::string(AccountPageAddress("https://w.example", "a&b=1")))
        << "a name cannot add parameters";
    // The braces of the guid are escaped like the special characters of a name; the hyphen stays
    // as it is.
    EXPECT_EQ(
        "https://s.example/myaccount/autologon.php?username=anna&guid=%7B12-AB%7D&actionid=4",
        std::string(AutoLogonAddress("https://s.example/myaccount/autologon.php", "anna", "{12-AB}", 4)));

    // Starts as true so that the false after action 1 can only come from the call; action 4 then
    // has to set it back.
    bool always = true;
    EXPECT_STREQ("LowBalance", AutoLogonActionName(1, &always));
    EXPECT_FALSE(always);
    EXPECT_STREQ("BalanceTooLowCall", AutoLogonActionName(4, &always));
    EXPECT_TRUE(always);
    EXPECT_STREQ("MaxFreeTrialCallsReachedClick2Call", AutoLogonActionName(12, &always));
    // 0 and 13 lie just outside the numbered actions, and the answer there is a null pointer,
    // which a caller must check before using the name.
    EXPECT_EQ(nullptr, AutoLogonActionName(0, &always));
    EXPECT_EQ(nullptr, AutoLogonActionName(13, &always));
}

} // namespace
