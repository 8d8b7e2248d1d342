/*
 * Checks the decisions of the verification wizard as plain functions, from the typed number to the
 * final answer. The tests follow the wizard's order: preparing the number and choosing its profile
 * row, leaving the first step, then the SMS path or the call path, and last the code check and the
 * countdown. Most are tables that pair a service result and cause with the text, the flags or the
 * step expected. SmsGate is the one part here that keeps state between calls, so the order of its
 * calls matters.
 */
#include "dialogs/account/VerifyRules.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace verify_rules;

TEST(VerifyRules, TypedNumbersLoseLeadingZerosAndGainThePlusSign)
{
    // Leading zeros go first, then a plus sign is put in front unless one is there: "0044 20 7946"
    // becomes "44 20 7946" and then "+44 20 7946", and "0+49 30" gets no second plus. "000" leaves
    // nothing, and nothing stays empty instead of becoming a lone "+". Spaces inside are kept.
    const std::pair<const char*, const char*> rows[] = {
        {"0044 20 7946", "+44 20 7946"},
        {"+44 20 7946", "+44 20 7946"},
        {"31612345678", "+31612345678"},
        {"000", ""},
        {"", ""},
        {"0+49 30", "+49 30"},
    };
    for (const auto& [typed, prepared] : rows)
        EXPECT_EQ(prepared, PrepareNumber(typed)) << typed;
}

TEST(VerifyRules, ANewNumberTakesTheFirstEmptySlotAndAKnownOneNone)
{
    TProfileNumbers profile;
    // Slots 1, 3 and 4 are free, so a new number must take 1, the lowest. The number in slot 2 is
    // listed but unverified, to show that being listed is enough to need no slot.
    profile.numbers = {"+441", "", "+443", "", ""};
    profile.verified = {true, false, false, false, false};
    EXPECT_EQ(1, ChooseProfileSlot(profile, "+449"));
    EXPECT_EQ(-1, ChooseProfileSlot(profile, "+441")) << "already verified";
    EXPECT_EQ(-1, ChooseProfileSlot(profile, "+443")) << "already listed, not verified";
    profile.numbers = {"+1", "+2", "+3", "+4", "+5"};
    EXPECT_EQ(-1, ChooseProfileSlot(profile, "+6")) << "a sixth number changes nothing";
}

TEST(VerifyRules, TheKindSentFirstGoesToTheRowOfTheNumberOnly)
{
    TProfileNumbers profile;
    // Rows 2 to 4 hold the empty string. Looking for an empty number must still give -1, or a kind
    // would be set on a row without a number.
    profile.numbers = {"+447700900123", "+31201234567", "", "", ""};
    EXPECT_EQ(1, RowHoldingNumber(profile, "+31201234567"));
    EXPECT_EQ(-1, RowHoldingNumber(profile, "+4930111")) << "a number no row holds changes no kind";
    EXPECT_EQ(-1, RowHoldingNumber(profile, "")) << "nor do the empty rows";
}

TEST(VerifyRules, LeavingTheFirstStepChoosesTheNextModeAndKind)
{
    TProfileNumbers profile;
    profile.numbers = {"+441", "", "", "", ""};
    struct Row
    {
        int mode;
        bool home;
        const char* number;
        // slot is 1 for "+449" because row 0 is taken, and -1 for "+441", which row 0 already
        // holds. The next mode and the kind do not depend on it.
        int nextMode, kind, slot;
        bool makeCode;
    } rows[] = {
        {kTrialOver, true, "+449", kSendSms, kKindMobile, 1, false}, // mode 3 has no home choice
        {kNoCallerId, false, "+449", kSendSms, kKindMobile, 1, false},
        {kNoCallerId, true, "+449", kCallWithCode, kKindHome, 1, true},
        {kNoCallerId, true, "+441", kCallWithCode, kKindHome, -1, true},
    };
    for (const Row& row : rows) {
        const TFirstStepOutcome out = LeaveFirstStep(row.mode, row.number, row.home, profile);
        EXPECT_EQ(row.nextMode, out.mode) << row.mode << row.home << row.number;
        EXPECT_EQ(row.kind, out.kind);
        EXPECT_EQ(row.slot, out.slot);
        EXPECT_EQ(row.makeCode, out.makeCode);
    }
}

TEST(VerifyRules, EverySmsFailureHasItsText)
{
    struct Row
    {
        int32_t result, cause;
        // The text's resource ID; 0 means no text. Result 4 chooses by cause, and a cause without
        // a text of its own, such as 77 or -1, falls back to 658, which shows both numbers.
        unsigned id;
        TextArgs args;
        // Cause 9 closes the way back even with result 2, which has no text, and result 48 does so
        // without a cause.
        bool onlyCancel;
    } rows[] = {
        {4, 4, 1105, TextArgs::None, false},
        {4, 5, 938, TextArgs::None, false},
        {4, 8, 939, TextArgs::None, false},
        {4, 18, 939, TextArgs::None, false},
        {4, 9, 936, TextArgs::None, true},
        {4, 12, 1104, TextArgs::None, false},
        {4, 35, 1106, TextArgs::None, false},
        {4, 41, 1106, TextArgs::None, false},
        {4, 77, 658, TextArgs::ResultAndCause, false},
        {4, -1, 658, TextArgs::ResultAndCause, false},
        {45, 3, 658, TextArgs::ResultAndCause, false},
        {48, -1, 937, TextArgs::None, true},
        {58, 2, 935, TextArgs::None, false},
        {2, -1, 0, TextArgs::None, false},
        {2, 9, 0, TextArgs::None, true},
    };
    for (const Row& row : rows) {
        const TText text = SmsFailureText(row.result, row.cause);
        EXPECT_EQ(row.id, text.id) << row.result << "/" << row.cause;
        EXPECT_EQ(row.args, text.args) << row.result << "/" << row.cause;
        EXPECT_EQ(row.onlyCancel, SmsFailureLeavesOnlyCancel(row.result, row.cause))
            << row.result << "/" << row.cause;
    }
}

TEST(VerifyRules, EveryCallFailureHasItsText)
{
    // Causes -1 to -9 run in step with the IDs: 718 minus the cause, so -5 gives 723. The last
    // three entries are unknown causes just outside the ranges and must fall back to 505.
    const std::vector<std::pair<int32_t, unsigned>> causes = {
        {-99, 728}, {-9, 727}, {-8, 726}, {-7, 725}, {-6, 724},  {-5, 723}, {-4, 722}, {-3, 721},
        {-2, 720},  {-1, 719}, {1, 508},  {13, 515}, {5, 304},   {6, 413},  {20, 412}, {17, 516},
        {9, 414},   {11, 494}, {22, 522}, {23, 525}, {25, 530},  {26, 533}, {27, 536}, {30, 565},
        {32, 611},  {34, 334}, {38, 651}, {0, 505},  {-10, 505}, {99, 505},
    };
    for (const auto& [cause, id] : causes)
        EXPECT_EQ(id, CallFailureText(cause).id) << cause;
    EXPECT_EQ(TextArgs::NumberAndCause, CallFailureText(-5).args);
    EXPECT_EQ(TextArgs::CauseOnly, CallFailureText(-1).args);
    // Runs one past each end of the range -9 to -1, so that the unknown causes -10 and 0 are shown
    // not to be final.
    for (int32_t cause = -10; cause <= 0; ++cause)
        EXPECT_EQ(cause == -1 || cause == -2 || cause == -3 || cause == -7 || cause == -8,
                  CallFailureIsFinal(cause))
            << cause;
}

TEST(VerifyRules, TheSmsWaitsForBothMessagesInEitherOrder)
{
    // The service may report the SMS as accepted or as delivered first. The gate must give Ready
    // exactly once, at the second of the two, in both orders.
    for (const bool deliveredFirst : {false, true}) {
        SmsGate gate;
        EXPECT_EQ(SmsStep::SendSms, gate.OnAnswer(kProfileAnswer, 1));
        EXPECT_TRUE(gate.ProfileSent());
        const int32_t first = deliveredFirst ? kSmsDelivered : kSmsAccepted;
        const int32_t second = deliveredFirst ? kSmsAccepted : kSmsDelivered;
        EXPECT_EQ(SmsStep::Wait, gate.OnAnswer(first, 1));
        EXPECT_EQ(SmsStep::Wait, gate.OnAnswer(first, 1)) << "the same message twice is not both";
        EXPECT_EQ(SmsStep::Ready, gate.OnAnswer(second, 1));
        EXPECT_EQ(SmsStep::Wait, gate.OnAnswer(second, 1)) << "a late repeat opens nothing again";
    }
    // A fresh gate, used on after each failure: any result other than 1 tried here is a failure, 0
    // included, whichever of the three messages carries it.
    SmsGate gate;
    EXPECT_EQ(SmsStep::Failure, gate.OnAnswer(kProfileAnswer, 48));
    EXPECT_FALSE(gate.ProfileSent());
    EXPECT_EQ(SmsStep::Failure, gate.OnAnswer(kSmsAccepted, 4));
    EXPECT_EQ(SmsStep::Failure, gate.OnAnswer(kSmsDelivered, 0));
    // 131 is the type the call path's table below uses; even with result 1 it must not move the
    // SMS path.
    EXPECT_EQ(SmsStep::Wait, gate.OnAnswer(131, 1)) << "other types are not this path's";
}

TEST(VerifyRules, TheCallPathsAnswers)
{
    struct Row
    {
        const char* title;
        int32_t type, result, value;
        bool hasCause;
        int32_t cause;
        // Whether the code in the answer is the one shown to the user. Result 1 alone is not
        // enough: with another code the request is cancelled but the wizard does not move on.
        bool sameCode;
        bool cancel, moveOn, showCode, failed;
        unsigned textId;
        // The number put into the text. It is the cause when there is one; for the unhandled
        // result 77 without a cause it is the answer's own value, 12.
        int32_t textValue;
    } rows[] = {
        {"another type", 109, 1, 0, false, 0, true, false, false, false, false, 0, 0},
        {"verified", 131, 1, 0, false, 0, true, true, true, false, false, 0, 0},
        {"another code", 131, 1, 0, false, 0, false, true, false, false, false, 0, 0},
        {"busy line", 131, 2, 0, false, 0, false, true, false, true, false, 0, 0},
        {"error with cause", 131, 4, 0, true, -3, false, true, false, false, true, 721, -3},
        {"error without cause", 131, 4, 0, false, 0, false, true, false, false, true, 557, 0},
        {"progress, not final", 131, 45, 0, true, -5, false, false, false, false, true, 723, -5},
        {"progress, final", 131, 45, 0, true, -7, false, true, false, false, true, 725, -7},
        {"too many retries", 131, 58, 0, false, 0, false, true, false, false, true, 952, 0},
        {"unhandled", 131, 77, 12, false, 0, false, true, false, false, true, 730, 12},
        {"unhandled with cause", 131, 77, 12, true, 5, false, true, false, false, true, 304, 5},
    };
    for (const Row& row : rows) {
        const TCallVerdict v =
            CallAnswer(row.type, row.result, row.value, row.hasCause, row.cause, row.sameCode);
        SCOPED_TRACE(row.title);
        EXPECT_EQ(row.cancel, v.cancel);
        EXPECT_EQ(row.moveOn, v.moveOn);
        EXPECT_EQ(row.showCode, v.showCodeField);
        EXPECT_EQ(row.failed, v.failed);
        EXPECT_EQ(row.textId, v.text.id);
        EXPECT_EQ(row.textValue, v.value);
    }
}

TEST(VerifyRules, CodeChecksAndTheCountdown)
{
    EXPECT_EQ(CheckOutcome::Verified, CheckAnswer(true, 1));
    EXPECT_EQ(CheckOutcome::WrongCode, CheckAnswer(true, 34));
    EXPECT_EQ(CheckOutcome::Failed, CheckAnswer(true, 2));
    // The result must not be read when its element is absent, even if the number passed along
    // happens to mean success.
    EXPECT_EQ(CheckOutcome::Failed, CheckAnswer(false, 1)) << "no result element is no success";

    // The second argument counts elapsed seconds: 60000 ms less 1 leaves 59.
    EXPECT_EQ(59, SecondsLeft(60000, 1));
    EXPECT_EQ(1, SecondsLeft(60000, 59));
    EXPECT_FALSE(WaitIsOver(60000, 59));
    EXPECT_TRUE(WaitIsOver(60000, 60));
    // One second ends a wait of 1500 ms; the odd half second is not waited for.
    EXPECT_TRUE(WaitIsOver(1500, 1));

    TProfileNumbers profile;
    // The number stands in two rows and both get the mark. "+310" begins with the same characters
    // but does not, so whole numbers are compared.
    profile.numbers = {"+31", "+44", "+31", "", "+310"};
    MarkVerified(profile, "+31");
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ((std::array<bool, 5>{true, false, true, false, false}), profile.verified);
}
