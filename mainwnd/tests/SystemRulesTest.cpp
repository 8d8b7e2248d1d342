// The system area's tables and decisions: tool-tip texts, power events, the
// low-balance notice, the banner's query, the verification code and what a
// verification reply asks for.
#include <gtest/gtest.h>

#include <windows.h>

#include "mainwnd/SystemRules.h"

#include <string>

namespace {

TEST(SystemRules, ToolTipsByControl)
{
    const struct
    {
        UINT control, text;
    } cases[] = {{1001, 164}, {1004, 209}, {1029, 167}, {1053, 638}, {1056, 235}, {1079, 186},
                 {1096, 445}, {1099, 640}, {1294, 438}, {1293, 0},   {1021, 0},   {4711, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.text, ToolTipTextId(c.control)) << c.control;
}

TEST(SystemRules, PowerEventsAreNamedAndAnswered)
{
    EXPECT_STREQ("PBT_APMQUERYSUSPEND", PowerEventName(0));
    EXPECT_STREQ("PBT_APMOEMEVENT", PowerEventName(11));
    EXPECT_STREQ("PBT_APMRESUMEAUTOMATIC", PowerEventName(18));
    EXPECT_STREQ("PBT_UNKNOWN", PowerEventName(12));
    EXPECT_STREQ("PBT_UNKNOWN", PowerEventName(32787));
    EXPECT_EQ(std::string("POWEREVENT PBT_APMRESUMESUSPEND 7(+PBTF_APMRESUMEFROMFAILURE )"),
              FormatPowerTrace(7, 1).GetString());
    EXPECT_EQ(std::string("POWEREVENT PBT_APMSUSPEND 4()"), FormatPowerTrace(4, 0).GetString());

    // the older message: only a suspend request is answered, and refused during calls
    const struct
    {
        WPARAM event;
        int calls;
        LRESULT answer;
    } old[] = {{1, 1, -1}, {1, 3, -1}, {1, 0, 1}, {0, 2, 0}, {2, 2, 0}, {3, 0, 0}, {9, 1, 0}};
    for (const auto& c : old)
        EXPECT_EQ(c.answer, AnswerOldPowerMessage(c.event, c.calls)) << c.event << " " << c.calls;

    const struct
    {
        WPARAM event;
        EPowerAction action;
    } actions[] = {{0, EPowerAction::AskSuspend}, {1, EPowerAction::None},    {4, EPowerAction::Logoff},
                   {5, EPowerAction::None},       {6, EPowerAction::Resume},  {7, EPowerAction::Resume},
                   {8, EPowerAction::None},       {18, EPowerAction::Resume}, {10, EPowerAction::None}};
    for (const auto& c : actions)
        EXPECT_EQ(c.action, DecidePowerAction(c.event)) << c.event;
}

TEST(SystemRules, LowBalanceEpisodes)
{
    const struct
    {
        int64_t credit;
        int32_t threshold;
        bool freeDays, voucher;
        ELowBalance decision;
    } cases[] = {
        {20000, 25, false, false, ELowBalance::Show}, // 0.20 under 0.25
        {24999, 25, false, false, ELowBalance::Show},
        {25000, 25, false, false, ELowBalance::Reset}, // at the threshold the notice may come again
        {1234000, 25, false, false, ELowBalance::Reset},
        {0, 25, false, false, ELowBalance::Nothing}, // no credit is no low credit
        {-5000, 25, false, false, ELowBalance::Nothing},
        {20000, 25, true, false, ELowBalance::Nothing}, // free days
        {20000, 25, false, true, ELowBalance::Nothing}, // a voucher
        {20000, 0, false, false, ELowBalance::Reset},   // no threshold configured
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.decision, DecideLowBalance(c.credit, c.threshold, c.freeDays, c.voucher)) << c.credit;
}

TEST(SystemRules, BannerQueryHoldsWhatIsPresentEscaped)
{
    TBannerValues values;
    values.userName = "alice";
    values.language = 1043;
    values.currency = "EUR";
    values.hasBalance = true;
    values.amount = -1234000;
    values.condition = 'N';
    EXPECT_EQ(std::string("username=alice&language=1043&curcy=EUR&balance=-1234000&condition=N"),
              BuildBannerQuery(values).GetString());

    // a user without currency or balance: the parts are left out
    TBannerValues plain;
    plain.userName = "bob";
    plain.language = 9;
    EXPECT_EQ(std::string("username=bob&language=9"), BuildBannerQuery(plain).GetString());
    EXPECT_EQ(std::string("language=0"), BuildBannerQuery(TBannerValues{}).GetString());

    // values cannot add parameters of their own, and a large balance is whole
    TBannerValues hostile;
    hostile.userName = "eve&admin=1";
    hostile.hasBalance = true;
    hostile.amount = -300000000000LL;
    hostile.number = "+31 20#1";
    const std::string query = BuildBannerQuery(hostile).GetString();
    EXPECT_EQ(std::string::npos, query.find("&admin=1")) << query;
    EXPECT_NE(std::string::npos, query.find("balance=-300000000000")) << query;
    EXPECT_NE(std::string::npos, query.find("pstnnumber=%2B31%2020%231")) << query;
}

TEST(SystemRules, VerificationCodeFromTheUserAndTheNumber)
{
    // computed apart from the program: DJB of the lower-cased user name times
    // PJW of the number, kept to 32 bits, divided by 7, then a digit each
    // division by 2.3
    const struct
    {
        const char* user;
        const char* number;
        const char* code;
    } cases[] = {{"alice", "+31201234567", "4403"},
                 {"Alice", "+31201234567", "4403"},
                 {"bob", "0612345678", "2318"},
                 {"carol", "+4930123456", "5865"},
                 {"", "", "0000"}};
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.code), MakeVerificationCode(c.user, c.number, 4).GetString()) << c.user;
    // the first digit is the last decimal digit of the reduced product (263147564)
    EXPECT_EQ(std::string("4"), MakeVerificationCode("alice", "+31201234567", 1).GetString());
    EXPECT_EQ(6, MakeVerificationCode("alice", "+31201234567", 6).GetLength());
}

TEST(SystemRules, VerificationRepliesByResult)
{
    const struct
    {
        int32_t result, detail;
        bool hasEndCause;
        int32_t endCause;
        const char *code, *expected;
        bool cancel, done, notify;
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {
        {1, 0, false, 0, "4403", "4403", true, true, true, 1, 0},
        {1, 0, false, 0, "1111", "4403", true, false, false, 0, 0}, // keyed the wrong code
        {1, 0, false, 0, "", "", true, false, false, 0, 0},         // no code was ever shown
        {4, 0, true, 55, "", "4403", true, false, true, 45, 55},
        {4, 0, false, 0, "", "4403", true, false, true, 4, 0},
        {45, -5, false, 0, "", "4403", false, false, true, 45, -5}, // the service still tries
        {45, -6, false, 0, "", "4403", false, false, true, 45, -6},
        {45, -4, false, 0, "", "4403", false, false, true, 45, -4},
        {45, -3, false, 0, "", "4403", true, false, true, 45, -3},
        {45, -7, false, 0, "", "4403", true, false, true, 45, -7},
        {9, 0, true, 12, "", "4403", true, true, true, 45, 12},
        {9, 0, false, 0, "", "4403", true, true, true, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << " " << c.detail);
        const TVerificationStep step =
            DecideVerificationReply(c.result, c.detail, c.hasEndCause, c.endCause, c.code, c.expected);
        EXPECT_EQ(c.cancel, step.cancel);
        EXPECT_EQ(c.done, step.done);
        EXPECT_EQ(c.notify, step.notify);
        if (c.notify) {
            EXPECT_EQ(c.wParam, step.wParam);
            EXPECT_EQ(c.lParam, step.lParam);
        }
    }
}

} // namespace
