/*
 * Turns amounts in charge units into display text and decides whether a low-credit warning is due.
 * Both charge texts are built from the same pieces: a zero fee or rate drops out, and the rest
 * goes through FormatChargeAmount, which uses the installed formatter or falls back to
 * FormatPlainAmount. That formatter is the one piece of shared state; everything else depends on
 * the arguments alone, and the caller has to start the timer that ComputeCreditWarning asks for.
 */
#include "calls/CallCharges.h"

#include "calls/AccountBalance.h"
#include "calls/CallStates.h"
#include "calls/CallTexts.h"

#include <atomic>

namespace {

std::atomic<AmountFormatter> g_formatter{nullptr};

// The warning comes this long before the credit runs out.
constexpr int64_t kWarningLeadSeconds = 60;
// Credit that lasts this long or more is no reason to warn.
constexpr int64_t kLongestLeadSeconds = 14400;

CString RateText(int64_t rate)
{
    CString text;
    text.Format("%s / %s", static_cast<const char*>(FormatChargeAmount(rate)),
                static_cast<const char*>(CallText(383)));
    return text;
}

} // namespace

void SetAmountFormatter(AmountFormatter formatter)
{
    g_formatter.store(formatter);
}

CString FormatPlainAmount(int64_t chargeUnits)
{
    // As many decimals as the amount needs, never fewer than two.
    int decimals = 6;
    // Each trailing zero of the six-digit fraction costs one decimal: 12500 divides by 10 and 100
    // but not by 1000, so four decimals remain and the result is 0.0125. Zero divides by
    // everything and stops at 0.00.
    int64_t scale = 10;
    while (decimals > 2 && chargeUnits % scale == 0) {
        --decimals;
        scale *= 10;
    }
    const bool negative = chargeUnits < 0;
    // Negated as unsigned, because the lowest int64_t has no positive counterpart. The sign is
    // printed separately, so -500000 keeps its minus although its whole part is 0.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(chargeUnits) : uint64_t(chargeUnits);
    uint64_t fraction = magnitude % uint64_t(kChargeUnitsPerCurrencyUnit);
    for (int i = 6; i > decimals; --i)
        fraction /= 10;
    CString text;
    text.Format("%s%llu.%0*llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / kChargeUnitsPerCurrencyUnit), decimals,
                static_cast<unsigned long long>(fraction));
    return text;
}

CString FormatChargeAmount(int64_t chargeUnits)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces the
    // formatter in between.
    const AmountFormatter formatter = g_formatter.load();
    return formatter != nullptr ? formatter(chargeUnits) : FormatPlainAmount(chargeUnits);
}

bool GetCallChargeText(const TCallChargeView& call, CString& text)
{
    bool result = false;
    if (call.chargeInfoValid) {
        const auto state = static_cast<CallState>(call.state);
        // Valid charge information in any other state ends here with text untouched, even for a
        // P2P call; the free P2P text below is reached only without charge information.
        if (state != CallState::RemoteRinging && state != CallState::Connected &&
            state != CallState::RemoteAccepted && state != CallState::LocalEnding &&
            state != CallState::Final)
            return false;
        result = true;
        const int64_t fee = call.charge.connectionFee;
        const int64_t rate = call.charge.rate;
        if (call.overruleForwarding || (fee == 0 && rate == 0)) {
            text = CallText(196);
        } else {
            const CString feeText = fee != 0 ? FormatChargeAmount(fee) : CString();
            const CString rateText = rate != 0 ? RateText(rate) : CString();
            if (fee != 0 && rate != 0)
                text.Format("%s (%s %s)", static_cast<const char*>(rateText),
                            static_cast<const char*>(CallText(376)), static_cast<const char*>(feeText));
            else if (rate != 0)
                text = rateText;
            else
                text.Format("%s %s", static_cast<const char*>(feeText),
                            static_cast<const char*>(CallText(749)));
        }
    } else if (IsP2PCallType(call.callType)) {
        text = CallText(196);
        result = true;
    }
    // Appended last, so it follows whichever text was chosen above.
    if (result && call.fairUseExceeded)
        text += CallText(602);
    return result;
}

bool GetAlternativeChargeText(const TAltCharge& alt, CString& text)
{
    const CString feeText = alt.connectionFee != 0 ? FormatChargeAmount(alt.connectionFee) : CString();
    const CString rateText = alt.rate != 0 ? RateText(alt.rate) : CString();
    CString charge;
    if (alt.connectionFee != 0 && alt.rate != 0)
        charge.Format("%s (%s %s)", static_cast<const char*>(rateText),
                      static_cast<const char*>(CallText(376)), static_cast<const char*>(feeText));
    else if (alt.rate != 0)
        charge = rateText;
    else if (alt.connectionFee != 0)
        charge.Format("%s %s", static_cast<const char*>(CallText(376)), static_cast<const char*>(feeText));
    // Fee and rate were both zero: nothing to compare, and text stays as the caller left it.
    if (charge.IsEmpty())
        return false;
    text = FormatCallText(861, static_cast<const char*>(alt.provider), static_cast<const char*>(charge));
    return true;
}

TCreditWarning ComputeCreditWarning(int64_t balance, const TChargeInfo& charge)
{
    TCreditWarning warning;
    if (balance >= 0 || charge.rate == 0)
        return warning;
    warning.computed = true;
    // 128-bit: every operand comes from the network.
    const __int128 credit = __int128(BalanceCreditInChargeUnits(balance)) - charge.connectionFee;
    // Dividing first counts only whole intervals. A balance of -200000 is 2000000 charge units;
    // with no fee and a rate of 20000 per 60 seconds that gives 100 intervals, 6000 seconds, and a
    // delay of 5940000 ms.
    const __int128 seconds = credit / charge.rate * charge.intervalSeconds;
    const __int128 lead = seconds - kWarningLeadSeconds;
    // The lead is already reduced by 60, so a warning needs at least 120 seconds of credit. The
    // upper bound also keeps the milliseconds within uint32_t.
    if (lead >= kWarningLeadSeconds && lead < kLongestLeadSeconds) {
        warning.start = true;
        warning.delayMs = uint32_t(lead * 1000);
    }
    return warning;
}
