#pragma once
// The start page's texts and timings without a window: the credit line from
// the account state, the free-days and unlimited-free-time lines, the wait
// until the service's midnight, the account page's addresses and the
// registry names of the reasons for opening it. Portable.
#include <cstdint>
#include <functional>

#include "framework/String.h"

// The account state the main window keeps (the page counts the free days
// and the remaining free seconds down in it).
struct TAccountState
{
    bool hasFreeDays = false;
    int32_t freeDaysLeft = 0;
    bool hasBalance = false;
    int64_t accountValue = 0; // 1/100000 of the currency; the credit is its negation
    CString currency;
    bool hasUnlimitedTime = false;
    int32_t unlimitedSeconds = 0;
    bool hasTrial = false;
    bool trialFlags[2] = {false, false};
};

struct TStartTexts
{
    CString credit;
    CString expiration;
    CString freeDaysLabel;      // the main window's "Freedays: %d"
    bool midnightTimer = false; // the free days count down at midnight
    bool voucherTimer = false;  // the unlimited time counts down
    CString trace;              // "Remaining voucher: ..." when there is one
};

// "%d.%02d" of the credit (the negated account value), "-" in front when
// negative; the third and later decimals are cut.
CString FormatAccountAmount(int64_t accountValue);

using CurrencyFormatter = std::function<CString(const CString& code, const CString& amount)>;
TStartTexts MakeStartTexts(const TAccountState& state, bool bonusEnabled,
                           const CurrencyFormatter& formatCurrency);

// From the server's time of day to 23:59:59 of that day.
uint32_t MillisecondsToServerMidnight(int hour, int minute, int second);
// "%D days %H:%M:%S" of a span in seconds.
CString FormatSpan(int64_t seconds);

// The account page: "/myaccount" of the web site, with the user when known;
// the auto-logon page with the user, the registered GUID and the reason.
CString AccountPageAddress(const CString& website, const CString& userName);
CString AutoLogonAddress(const CString& autoLogonUrl, const CString& userName, const CString& guid,
                         int action);

// The registry value of a reason (1 to 12) and whether it is written every
// time (false: only when missing); null for any other id.
const char* AutoLogonActionName(int action, bool* always);
