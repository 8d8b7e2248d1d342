/*
 * Keeps the choices behind the main window's messages as functions that work from their arguments
 * and leave the action to the caller. The power functions name, trace and classify events for the
 * system area; others judge the credit, build web addresses, and make the verification code and
 * weigh the reply to it. No state is carried from one call to the next.
 */
#include "mainwnd/SystemRules.h"

#include "app/StringLists.h"
#include "foundation/StringHash.h"
#include "kernel/UserFiles.h"

namespace {

// The verification code's two divisors; the service only ever sees the code
// the client shows, so they need only stay the same between versions.
constexpr uint64_t kCodeDivisor = 7;
constexpr double kCodeStepDivisor = 2.3;

} // namespace

UINT ToolTipTextId(UINT control)
{
    // Pairs of control id and text id: control 1054 gives text 683. The 0 returned for an unlisted
    // control makes the caller show an empty tip.
    static const struct
    {
        UINT control, text;
    } kTips[] = {{1001, 164}, {1002, 165}, {1003, 166}, {1004, 209}, {1029, 167}, {1030, 168}, {1042, 169},
                 {1043, 170}, {1047, 210}, {1050, 233}, {1051, 171}, {1052, 172}, {1053, 638}, {1054, 683},
                 {1055, 173}, {1056, 235}, {1079, 186}, {1096, 445}, {1099, 640}, {1294, 438}};
    for (const auto& tip : kTips)
        if (tip.control == control)
            return tip.text;
    return 0;
}

const char* PowerEventName(WPARAM event)
{
    // The position in the list is the event's value, 0 to 11, so an entry put in or taken out
    // would rename those after it. Event 18 lies outside this run and is tested separately.
    static const char* const kNames[] = {
        "PBT_APMQUERYSUSPEND",       "PBT_APMQUERYSTANDBY",      "PBT_APMQUERYSUSPENDFAILED",
        "PBT_APMQUERYSTANDBYFAILED", "PBT_APMSUSPEND",           "PBT_APMSTANDBY",
        "PBT_APMRESUMECRITICAL",     "PBT_APMRESUMESUSPEND",     "PBT_APMRESUMESTANDBY",
        "PBT_APMBATTERYLOW",         "PBT_APMPOWERSTATUSCHANGE", "PBT_APMOEMEVENT"};
    if (event < sizeof(kNames) / sizeof(kNames[0]))
        return kNames[event];
    if (event == 18)
        return "PBT_APMRESUMEAUTOMATIC";
    return "PBT_UNKNOWN";
}

CString FormatPowerTrace(WPARAM event, LPARAM data)
{
    CString line;
    // Event 7 with data 0 gives "POWEREVENT PBT_APMRESUMESUSPEND 7()".
    line.Format("POWEREVENT %s %d(%s)", PowerEventName(event), int(event),
                data == 1 ? "+PBTF_APMRESUMEFROMFAILURE " : "");
    return line;
}

LRESULT AnswerOldPowerMessage(WPARAM event, int callCount)
{
    constexpr WPARAM kSuspendRequest = 1;
    if (event != kSuspendRequest)
        return 0;
    // -1 refuses the suspension and 1 agrees to it: two calls give -1, none gives 1.
    return callCount > 0 ? -1 : 1;
}

EPowerAction DecidePowerAction(WPARAM event)
{
    // 0 asks whether Windows may suspend, 4 says that it now does, and 6, 7 and 18 report a
    // wake-up. Everything else, such as a low battery (9), needs no action.
    switch (event) {
    case 0:
        return EPowerAction::AskSuspend;
    case 4:
        return EPowerAction::Logoff;
    case 6:
    case 7:
    case 18:
        return EPowerAction::Resume;
    default:
        return EPowerAction::None;
    }
}

ELowBalance DecideLowBalance(int64_t credit, int32_t thresholdCents, bool freeDays, bool voucher)
{
    if (freeDays || voucher || credit <= 0)
        return ELowBalance::Nothing;
    // Credit is counted in thousandths of a cent. With a threshold of 100 cents, 99,999 shows the
    // notice and 100,000 resets it. The threshold is widened before the multiplication, since
    // 3,000,000 cents times 1000 no longer fits in 32 bits.
    return credit < int64_t(thresholdCents) * 1000 ? ELowBalance::Show : ELowBalance::Reset;
}

CString BuildBannerQuery(const TBannerValues& values)
{
    // Parts are collected first and joined at the end, so a value left out leaves no stray "&".
    // The language is the one part that is there in every query.
    CStringArray parts;
    auto add = [&parts](const CString& part) { parts.Add(part); };
    CString part;
    if (!values.userName.IsEmpty())
        add("username=" + EscapeUrlValue(values.userName));
    part.Format("language=%d", values.language);
    add(part);
    if (!values.currency.IsEmpty())
        add("curcy=" + EscapeUrlValue(values.currency));
    if (values.hasBalance) {
        // the whole amount: its low half alone is wrong above 21,474 units
        part.Format("balance=%lld", static_cast<long long>(values.amount));
        add(part);
        // The condition goes out just together with a balance, as one escaped character.
        if (values.condition != 0) {
            part.Format("condition=%s",
                        static_cast<const char*>(EscapeUrlValue(CString(values.condition, 1))));
            add(part);
        }
    }
    if (!values.number.IsEmpty())
        add("pstnnumber=" + EscapeUrlValue(values.number));
    CString query;
    JoinStringArray(parts, "&", query);
    return query;
}

CString AccountPageLogonAddress(const CString& autoLogonUrl, const CString& userName, const CString& guid)
{
    CString address;
    // The "?" is added here, so autoLogonUrl must come without a query of its own; it goes in
    // unescaped, unlike the name and the guid.
    address.Format("%s?username=%s&guid=%s&actionid=4", autoLogonUrl.GetString(),
                   EscapeUrlValue(userName).GetString(), EscapeUrlValue(guid).GetString());
    return address;
}

CString MakeVerificationCode(const char* first, const char* second, int digits)
{
    const uint32_t h1 = ComputeStringHash(2, first ? first : "");
    const uint32_t h2 = ComputeStringHash(3, second ? second : "");
    // The product of the hashes is cut to 32 bits before the division; a wider product would give
    // other codes.
    uint64_t v = uint64_t(uint32_t(h1 * h2)) / kCodeDivisor;
    CString code;
    // Takes the last digit, then shrinks the value: 1234 gives 4, then 536 gives 6, 233 gives 3
    // and 101 gives 1, so "4631". Once the value is 0 the remaining digits are 0, and a count of 0
    // or less gives an empty code.
    for (int i = 0; i < digits; ++i) {
        code += char('0' + v % 10);
        v = uint64_t(double(v) / kCodeStepDivisor);
    }
    return code;
}

TVerificationStep DecideVerificationReply(int32_t result, int32_t detail, bool hasEndCause, int32_t endCause,
                                          const CString& code, const CString& expected)
{
    TVerificationStep step;
    // Reports a refusal with the call's end cause under 45 if there is one, else with a plain 4.
    auto refused = [&] {
        step.notify = true;
        if (hasEndCause) {
            step.wParam = 45;
            step.lParam = endCause;
        } else {
            step.wParam = 4;
        }
    };
    switch (result) {
    case 1:
        // The attempt is cancelled even when the code does not match, but then nothing is reported
        // and done stays unset. An empty expected code matches nothing.
        step.cancel = true;
        // a code that is not the one shown proves nothing
        if (!expected.IsEmpty() && code == expected) {
            step.done = true;
            step.notify = true;
            step.wParam = 1;
        }
        break;
    case 4:
        step.cancel = true;
        refused();
        break;
    // Details -6 to -4 leave the attempt running: -5 does not cancel, -7 and -3 do. The detail is
    // reported in either case.
    case 45:
        // the service still tries for these
        step.cancel = detail < -6 || detail > -4;
        step.notify = true;
        step.wParam = 45;
        step.lParam = detail;
        break;
    // Unlike result 4, an unknown result also sets done.
    default:
        step.cancel = true;
        step.done = true;
        refused();
        break;
    }
    return step;
}
