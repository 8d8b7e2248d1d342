#pragma once
// What a call costs, as the user sees it, and when the credit runs out: the
// charge text, the comparison with another provider and the credit warning's
// lead time. Pure functions of what the service told the call. Portable.
#include <cstdint>

#include "framework/String.h"

// ChargeInfoV2 as received; amounts in charge units (AccountBalance.h).
struct TChargeInfo
{
    int64_t connectionFee = 0;
    int64_t rate = 0; // per charge interval
    int32_t intervalSeconds = 0;
    int32_t extra = 0; // not read by the call
};

// AlternativeChargeInfoV2: what another provider would have charged.
struct TAltCharge
{
    CString provider;
    int64_t connectionFee = 0;
    int64_t rate = 0;
};

struct TCallChargeView
{
    int32_t state = 0;
    int32_t callType = 0;
    bool chargeInfoValid = false;
    TChargeInfo charge;
    bool overruleForwarding = false;
    bool fairUseExceeded = false;
};

// False (text untouched) where the call has nothing to show.
bool GetCallChargeText(const TCallChargeView& call, CString& text);
bool GetAlternativeChargeText(const TAltCharge& alt, CString& text);

struct TCreditWarning
{
    // The warning was worked out; it is not worked out again for the call.
    bool computed = false;
    // Start the warning timer once with this delay.
    bool start = false;
    uint32_t delayMs = 0;
};
// When the credit (balance, AccountBalance.h) will run out 60 seconds from
// now at the call's rate, after its connection fee.
TCreditWarning ComputeCreditWarning(int64_t balance, const TChargeInfo& charge);
