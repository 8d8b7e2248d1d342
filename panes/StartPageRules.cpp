/*
 * Computes what the start page shows for an account state, along with the wait until midnight and
 * the addresses to open. MakeStartTexts is the centre: it fills the free-days texts first, then
 * the credit from the balance, or from the unlimited time when there is no balance, and sets the
 * flags for the countdowns that are to run. The state is read and left unchanged, and nothing is
 * kept between calls. Wording comes from PaneText, the currency layout from the caller's
 * formatter.
 */
#include "panes/StartPageRules.h"

#include <cstdlib>

#include "kernel/UserFiles.h"
#include "panes/PaneTexts.h"

namespace {

// Account values count hundred-thousandths, so the cent constant has to stay a hundredth of this
// one.
constexpr int64_t kUnitsPerCurrency = 100000;
constexpr int64_t kUnitsPerCent = 1000;

// The position is the id: action n sits at index n - 1, so a moved row would give its name to
// another reason.
constexpr struct
{
    const char* name;
    bool always;
} kActions[12] = {{"LowBalance", false},
                  {"MaxFreeCalls", false},
                  {"DestinationNotFreeCall", true},
                  {"BalanceTooLowCall", true},
                  {"FreeTimeLimitReachedCall", true},
                  {"TestTimeLimitReachedCall", true},
                  {"MaxFreeTrialCallsReachedCall", true},
                  {"DestinationNotFreeClick2Call", true},
                  {"BalanceTooLowClick2Call", true},
                  {"FreeTimeLimitReachedClick2Call", true},
                  {"TestTimeLimitReachedClick2Call", true},
                  {"MaxFreeTrialCallsReachedClick2Call", true}};

} // namespace

CString FormatAccountAmount(int64_t accountValue)
{
    // An account value of -1234567 is a credit of 1234567: 12 whole units, and 1234567 / 1000 %
    // 100 = 34, so "12.34". The minus is put on separately because a credit of -0.50 has a whole
    // part of 0, which carries no sign.
    const int64_t amount = -accountValue;
    CString text;
    text.Format("%lld.%02lld", static_cast<long long>(std::llabs(amount / kUnitsPerCurrency)),
                static_cast<long long>(std::llabs(amount / kUnitsPerCent % 100)));
    if (amount < 0)
        text = "-" + text;
    return text;
}

CString FormatSpan(int64_t seconds)
{
    CString text;
    // 93784 seconds give "1 days 02:03:04": what the larger unit leaves over is divided by the
    // next smaller one.
    text.Format("%lld days %02lld:%02lld:%02lld", static_cast<long long>(seconds / 86400),
                static_cast<long long>(seconds % 86400 / 3600), static_cast<long long>(seconds % 3600 / 60),
                static_cast<long long>(seconds % 60));
    return text;
}

TStartTexts MakeStartTexts(const TAccountState& state, bool bonusEnabled,
                           const CurrencyFormatter& formatCurrency)
{
    TStartTexts out;
    const int32_t days = state.freeDaysLeft;
    if (state.hasFreeDays) {
        if (days <= 0) {
            out.expiration = PaneText(609);
        } else if (days == 1) {
            out.expiration = PaneText(608);
            out.midnightTimer = true;
        } else {
            out.expiration = FormatPaneText(607, days);
            out.midnightTimer = true;
        }
    }
    // Absent and used-up free days both show as 0, so a negative count does not reach the label.
    out.freeDaysLabel = FormatPaneText(816, state.hasFreeDays && days > 0 ? days : 0);

    if (state.hasBalance) {
        const CString amount = formatCurrency(state.currency, FormatAccountAmount(state.accountValue));
        // Points into amount, so it holds only inside this block and while amount is unchanged.
        const char* a = amount;
        // A value of exactly zero picks its wording by what can still be called: 178 for trial
        // calls with the bonus on, else 301 with free days and 677 without.
        if (state.accountValue == 0) {
            const bool trialCalls = state.hasTrial && (state.trialFlags[0] || state.trialFlags[1]);
            if (bonusEnabled && trialCalls)
                out.credit = FormatPaneText(178, a);
            else
                out.credit = FormatPaneText(state.hasFreeDays ? 301 : 677, a);
        } else {
            out.credit = FormatPaneText(270, a);
        }
    } else if (state.hasUnlimitedTime) {
        // The free-days text gives way to the voucher, though a midnight timer set above stays on.
        out.expiration.Empty();
        const int32_t seconds = state.unlimitedSeconds;
        out.trace = "Remaining voucher: " + FormatSpan(seconds);
        // The largest unit that fits is used, with the started one counted in: 183600 seconds are
        // 2.125 days and show as "3 days", 90 seconds show as "2 minutes".
        if (seconds / 86400 >= 1)
            out.credit = FormatPaneText(535, seconds / 86400 + 1, static_cast<const char*>(PaneText(539)));
        else if (seconds / 3600 >= 1)
            out.credit = FormatPaneText(535, seconds / 3600 + 1, static_cast<const char*>(PaneText(385)));
        else if (seconds / 60 >= 1)
            out.credit = FormatPaneText(535, seconds / 60 + 1, static_cast<const char*>(PaneText(387)));
        else if (seconds >= 1)
            out.credit = PaneText(568);
        else
            out.credit = PaneText(497);
        out.voucherTimer = true;
    } else {
        out.credit = PaneText(497);
    }
    return out;
}

uint32_t MillisecondsToServerMidnight(int hour, int minute, int second)
{
    // 22:58:30 leaves 3600 + 60 + 29 = 3689 seconds, and 23:59:59 leaves 0. The clamp below keeps
    // an hour such as 24 from wrapping round to a huge unsigned wait.
    const int seconds = (23 - hour) * 3600 + (59 - minute) * 60 + (59 - second);
    return static_cast<uint32_t>(seconds < 0 ? 0 : seconds) * 1000u;
}

CString AccountPageAddress(const CString& website, const CString& userName)
{
    if (userName.IsEmpty())
        return website + "/myaccount";
    return website + "/myaccount/?username=" + EscapeUrlValue(userName);
}

CString AutoLogonAddress(const CString& autoLogonUrl, const CString& userName, const CString& guid,
                         int action)
{
    CString address;
    // The '?' is added here, so the given address must not bring a query of its own. The escaped
    // temporaries live until Format returns, which keeps their pointers valid.
    address.Format("%s?username=%s&guid=%s&actionid=%d", static_cast<const char*>(autoLogonUrl),
                   static_cast<const char*>(EscapeUrlValue(userName)),
                   static_cast<const char*>(EscapeUrlValue(guid)), action);
    return address;
}

const char* AutoLogonActionName(int action, bool* always)
{
    // For an id out of range, always is left unwritten, so the caller has to look at the returned
    // name first.
    if (action < 1 || action > 12)
        return nullptr;
    *always = kActions[action - 1].always;
    return kActions[action - 1].name;
}
