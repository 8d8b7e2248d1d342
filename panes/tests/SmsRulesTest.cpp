// The SMS pane's rules as tables: recipients good enough to send to, picked
// entries joining typed ones, the Send command's cleaning, the scheduling
// edge and the price tooltip.
#include "framework/Time.h"
#include "panes/SmsRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The length counts after spaces are dropped, and a leading plus counts as a character: "+12 3"
// becomes "+123", four characters, and passes, while "123" fails. Each entry must pass by itself,
// so "12,34" fails although it holds four digits. Empty entries between or after separators are
// ignored, but a wholly empty text is not valid. With a name, only the part in the angle brackets
// is measured, and a bracket left open fails.
TEST(SmsRulesTest, RecipientsNeedNumbersOfFourCharactersOrMore)
{
    const struct
    {
        const char* recipients;
        const char* separator;
        bool valid;
    } cases[] = {
        {"+12 3", ",", true},
        {"+1 23", ",", true},
        {"12", ",", false},
        {"123", ",", false},
        {"1234", ",", true},
        {"12,34", ",", false},
        {"1234,", ",", true},
        {"1234,,5678", ",", true},
        {"Anna <+49 30 1>", ",", true},
        {"Anna <+49 30 1", ",", false},
        {"Anna <12>", ",", false},
        {"a;b;c", ";", false},
        {"4930555\r\n4930666", ";", true},
        {"4930555;12", ";", false},
        {"", ",", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.valid, HasValidSmsRecipients(c.recipients, c.separator)) << c.recipients;
}

// Empty entries vanish and line breaks become separators, so ";;;" between two picked entries
// shrinks to one ";". An empty typed text gets no leading separator.
TEST(SmsRulesTest, PickedEntriesJoinTheTypedOnesWithOneSeparator)
{
    const struct
    {
        const char* current;
        const char* picked;
        const char* merged;
    } cases[] = {
        {"", "Anna <31612345678>", "Anna <31612345678>"},
        {"31611111111", "Anna <31612345678>", "31611111111;Anna <31612345678>"},
        {"31611111111;", "Anna <1>;;;Eva <2>", "31611111111;Anna <1>;Eva <2>"},
        {"31611111111", ";Anna <1>", "31611111111;Anna <1>"},
        {"Bob <3>\r\nCarl <4>", "Anna <1>\r\nEva <2>", "Bob <3>;Carl <4>;Anna <1>;Eva <2>"},
    };
    // The std::string makes EXPECT_EQ compare characters; two const char pointers would be
    // compared by address.
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.merged), MergePickedRecipients(c.current, c.picked, ";").GetString())
            << c.picked;
}

// The input mixes a comma, a line break and a semicolon, and all three split it although the
// separator passed is ";". Numbers lose their spaces but keep the plus.
TEST(SmsRulesTest, SendCleansRecipientsIntoAlignedNumbersAndNames)
{
    const TSmsRecipients r = CleanSmsRecipients("Anna Bell <+49 30 1234>,0612345678\r\nEva <31 6 55>;", ";");
    EXPECT_EQ("+49301234;0612345678;31655", std::string(r.numbers.GetString()));
    // The nameless second entry keeps an empty slot, so a name and its number share one index.
    EXPECT_EQ("Anna Bell;;Eva", std::string(r.names.GetString()));
    // These stop the test on a wrong size, since the index below needs a second element.
    ASSERT_EQ(3u, r.numberList.size());
    ASSERT_EQ(3u, r.nameList.size());
    EXPECT_EQ("", std::string(r.nameList[1].GetString()));

    EXPECT_EQ("1234", std::string(CleanSmsRecipients("1234,", ",").numbers.GetString()))
        << "one trailing separator is dropped";
    // Zero means that nothing is wrong; the plus and the separator are both accepted.
    EXPECT_EQ(0, FirstInvalidRecipientChar("+31612;0612", ";"));
    EXPECT_EQ('x', FirstInvalidRecipientChar("31x612", ";"));
    EXPECT_EQ('*', FirstInvalidRecipientChar("31*", ";"));
}

// The scheduled 12:30 is forty seconds before now, yet it passes because seconds are left out of
// the comparison. The last two rows guard the order of the fields: 00:00 on the next day is later
// despite its smaller hour, and 23:59 on 31 December 2025 is past despite its larger month.
TEST(SmsRulesTest, TheCurrentMinuteIsNotInThePast)
{
    const CTime now(2026, 3, 14, 12, 30, 40);
    EXPECT_FALSE(IsScheduledTimeInPast(2026, 3, 14, 12, 30, now.GetTime()));
    EXPECT_TRUE(IsScheduledTimeInPast(2026, 3, 14, 12, 29, now.GetTime()));
    EXPECT_FALSE(IsScheduledTimeInPast(2026, 3, 15, 0, 0, now.GetTime()));
    EXPECT_TRUE(IsScheduledTimeInPast(2025, 12, 31, 23, 59, now.GetTime()));
}

// Prints the raw value without scaling, so a row shows exactly which amount reached the formatter.
CString Amount(int64_t millionths)
{
    CString text;
    text.Format("EUR %lld", static_cast<long long>(millionths));
    return text;
}

// Without a charge the text is empty, whatever the reason. Reason 6 empties it even with a charge,
// while reason 8 leaves the price standing without a remark.
TEST(SmsRulesTest, ThePriceTextByChargeAndReason)
{
    const struct
    {
        TSmsPriceReply reply;
        const char* text;
    } cases[] = {
        {{false, 0, false, 0}, ""},
        {{false, 0, true, 1}, ""},
        {{true, 95000, false, 0}, "EUR 95000 per message"},
        {{true, 0, false, 0}, "This SMS is FREE!"},
        {{true, 95000, true, 1},
         "EUR 95000 per message (Your freedays have expired; normal rates will be applied.)"},
        {{true, 95000, true, 2}, "EUR 95000 per message (You have exceeded the fair use policy)"},
        {{true, 0, true, 5},
         "This SMS is FREE! (You have reached the maximum number of trial SMS messages; normal rates will be "
         "applied.)"},
        {{true, 95000, true, 6}, ""},
        {{true, 95000, true, 8}, "EUR 95000 per message"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.text), BuildSmsPriceText(c.reply, &Amount).GetString()) << c.text;
}

} // namespace
