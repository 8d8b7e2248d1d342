/*
 * Holds the verification wizard's decisions as functions over plain values: numbers and slots for
 * the first step, text ids for failures, and verdicts on the service's answers. LeaveFirstStep
 * builds on ChooseProfileSlot, and CallAnswer on CallFailureText and CallFailureIsFinal, which
 * share one set of cause numbers. SmsGate is the one part with memory, because its two SMS
 * messages come separately; the other functions depend on their arguments alone.
 */
#include "dialogs/account/VerifyRules.h"

namespace verify_rules {

std::string PrepareNumber(const std::string& typed)
{
    const size_t start = typed.find_first_not_of('0');
    if (start == std::string::npos)
        return {};
    std::string number = typed.substr(start);
    // After the zeros are dropped the number may already begin with a plus: "00+44" becomes "+44",
    // not "++44".
    if (number[0] != '+')
        number.insert(number.begin(), '+');
    return number;
}

// The scan goes on past the first empty slot because a later one may hold the number: with slot 1
// empty and the number in slot 3 the answer is -1, not 1.
int ChooseProfileSlot(const TProfileNumbers& profile, const std::string& number)
{
    int empty = -1;
    for (int i = 0; i < kNumberCount; ++i) {
        if (profile.numbers[i] == number)
            return -1;
        if (empty < 0 && profile.numbers[i].empty())
            empty = i;
    }
    return empty;
}

// An empty number must not match, or it would find the first unused row.
int RowHoldingNumber(const TProfileNumbers& profile, const std::string& number)
{
    for (int i = 0; i < kNumberCount; ++i) {
        if (!number.empty() && profile.numbers[i] == number)
            return i;
    }
    return -1;
}

void MarkVerified(TProfileNumbers& profile, const std::string& number)
{
    for (int i = 0; i < kNumberCount; ++i) {
        if (profile.numbers[i] == number)
            profile.verified[i] = true;
    }
}

// Home counts in mode 7 alone, so mode 3 leads to an SMS even if homeChosen is true. A home number
// gets a call with a fresh code, a mobile one an SMS.
TFirstStepOutcome LeaveFirstStep(int mode, const std::string& number, bool homeChosen,
                                 const TProfileNumbers& profile)
{
    TFirstStepOutcome out;
    const bool home = mode == kNoCallerId && homeChosen;
    out.kind = home ? kKindHome : kKindMobile;
    // With no slot the number keeps the kind the user chose.
    out.slot = ChooseProfileSlot(profile, number);
    out.mode = home ? kCallWithCode : kSendSms;
    out.makeCode = home;
    return out;
}

// The cause matters for result 4 only. Result 4 with cause 16 gives text 939, and with an unlisted
// cause text 658 showing both numbers; an unlisted result gives id 0, which leaves the main text
// alone.
TText SmsFailureText(int32_t result, int32_t cause)
{
    switch (result) {
    case 4:
        switch (cause) {
        case 4:
            return {1105, TextArgs::None};
        case 5:
            return {938, TextArgs::None};
        case 8:
        case 16:
        case 17:
        case 18:
            return {939, TextArgs::None};
        case 9:
            return {936, TextArgs::None};
        case 12:
            return {1104, TextArgs::None};
        case 35:
        case 41:
            return {1106, TextArgs::None};
        default:
            return {658, TextArgs::ResultAndCause};
        }
    case 45:
        return {658, TextArgs::ResultAndCause};
    case 48:
        return {937, TextArgs::None};
    case 58:
        return {935, TextArgs::None};
    default:
        return {};
    }
}

// Cause 9 counts here with any result, not just with result 4.
bool SmsFailureLeavesOnlyCancel(int32_t result, int32_t cause)
{
    return result == 48 || cause == 9;
}

unsigned EndCauseText(int32_t cause)
{
    switch (cause) {
    case 1:
        return 508;
    case 4:
    case 10:
    case 12:
    case 13:
    case 14:
    case 15:
        return 515;
    case 5:
        return 304;
    case 6:
        return 413;
    case 7:
    case 19:
    case 20:
        return 412;
    case 8:
    case 16:
    case 17:
    case 18:
        return 516;
    case 9:
        return 414;
    case 11:
        return 494;
    case 22:
        return 522;
    case 23:
        return 525;
    case 25:
        return 530;
    case 26:
        return 533;
    case 27:
        return 536;
    case 30:
        return 565;
    case 32:
        return 611;
    case 34:
        return 334;
    case 38:
        return 651;
    default:
        return 505;
    }
}

TText CallFailureText(int32_t cause)
{
    switch (cause) {
    case -99:
        return {728, TextArgs::CauseOnly};
    case -1:
        return {719, TextArgs::CauseOnly};
    default:
        break;
    }
    // The ids run against the causes: -2 gives 720 and -9 gives 727. Causes outside this range
    // that are not handled above go to EndCauseText, whose fallback is 505.
    if (cause >= -9 && cause <= -2)
        return {static_cast<unsigned>(718 - cause), TextArgs::NumberAndCause};
    return {EndCauseText(cause), TextArgs::None};
}

bool CallFailureIsFinal(int32_t cause)
{
    return cause == -1 || cause == -2 || cause == -3 || cause == -7 || cause == -8;
}

// Moves the SMS path on by one message. A result other than 1 fails at once and leaves the marks
// gathered so far, so a new attempt has to begin with Restart.
SmsStep SmsGate::OnAnswer(int32_t type, int32_t result)
{
    switch (type) {
    case kProfileAnswer:
        if (result != 1)
            return SmsStep::Failure;
        m_profileSent = true;
        return SmsStep::SendSms;
    case kSmsAccepted:
        if (result != 1)
            return SmsStep::Failure;
        m_accepted = true;
        break;
    case kSmsDelivered:
        if (result != 1)
            return SmsStep::Failure;
        m_delivered = true;
        break;
    default:
        return SmsStep::Wait;
    }
    if (!m_accepted || !m_delivered)
        return SmsStep::Wait;
    // Cleared so that the next Ready needs a fresh pair of messages; m_profileSent stays set.
    m_accepted = m_delivered = false;
    return SmsStep::Ready;
}

// The verdict starts with cancel set, so a branch that says nothing about it ends the request.
TCallVerdict CallAnswer(int32_t type, int32_t result, int32_t resultValue, bool hasCause, int32_t cause,
                        bool sameCode)
{
    TCallVerdict v;
    if (type != kCallAnswer) {
        // Messages of other types are not the answer, so the request has to stay open for it.
        v.cancel = false;
        return v;
    }
    // A missing cause is treated as -1, which is final: result 45 without a cause cancels with
    // text 719, while result 45 with cause 5 shows text 304 and keeps the request open.
    const int32_t endCause = hasCause ? cause : -1;
    switch (result) {
    case 1:
        // A success for another code ends the request but does not move the wizard on.
        v.moveOn = sameCode;
        return v;
    case 2:
    case 46:
        v.showCodeField = true;
        return v;
    case 45:
        v.cancel = CallFailureIsFinal(endCause);
        v.failed = true;
        v.text = CallFailureText(endCause);
        v.value = endCause;
        return v;
    case 58:
        v.failed = true;
        v.text = {952, TextArgs::None};
        return v;
    default:
        v.failed = true;
        // A cause gives the most exact text, so it is preferred; without one, result 4 has a text
        // of its own and other results show resultValue.
        if (hasCause) {
            v.text = CallFailureText(cause);
            v.value = cause;
        } else if (result == 4) {
            v.text = {557, TextArgs::None};
        } else {
            v.text = {730, TextArgs::CauseOnly};
            v.value = resultValue;
        }
        return v;
    }
}

// The number is looked at only if there was a result, so a missing one is Failed whatever value
// comes with it.
CheckOutcome CheckAnswer(bool hasResult, int32_t result)
{
    if (hasResult && result == 1)
        return CheckOutcome::Verified;
    if (hasResult && result == 34)
        return CheckOutcome::WrongCode;
    return CheckOutcome::Failed;
}

// The timeout is cut to whole seconds and the rest never goes below 0: 30500 ms after 12 s leaves
// 18, after 31 s it leaves 0.
int SecondsLeft(int timeoutMs, int secondsWaited)
{
    const int left = timeoutMs / 1000 - secondsWaited;
    return left < 0 ? 0 : left;
}

// Uses the same division as SecondsLeft, so the wait ends exactly when the shown seconds reach 0.
bool WaitIsOver(int timeoutMs, int secondsWaited)
{
    return secondsWaited >= timeoutMs / 1000;
}

} // namespace verify_rules
