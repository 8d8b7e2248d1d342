/*
 * Pins down the texts shown for a call's cost and the timing of the low-credit warning. Where a
 * test has a table, one loop runs it and a failure prints the case title. Charges are in
 * millionths of a currency unit, while balances are in hundred-thousandths and negative when the
 * account holds credit. The amount formatter outlives a single test, so the test that sets it also
 * clears it.
 */
#include "calls/CallCharges.h"

#include "calls/AccountBalance.h"
#include "calls/CallStates.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The interval is fixed at 60 s, so the rate reads directly as a price per minute: 23000 becomes
// 0.023 / Minute.
TCallChargeView Pstn(int64_t fee, int64_t rate, int32_t state = int32_t(CallState::Connected))
{
    TCallChargeView view;
    view.state = state;
    view.callType = kCallTypePstnOut;
    view.chargeInfoValid = true;
    view.charge.connectionFee = fee;
    view.charge.rate = rate;
    view.charge.intervalSeconds = 60;
    return view;
}

// Sets no charge fields, so the call type alone decides: P2P is free, a number call has no text.
TCallChargeView NoInfo(int32_t callType)
{
    TCallChargeView view;
    view.state = int32_t(CallState::Connected);
    view.callType = callType;
    return view;
}

TEST(CallCharges, ChargeText)
{
    struct
    {
        const char* title;
        TCallChargeView view;
        bool result;
        const char* text;
    } cases[] = {
        {"free", Pstn(0, 0), true, "This call is FREE!"},
        {"fee and rate", Pstn(150000, 23000), true, "0.023 / Minute (connection fee: 0.15)"},
        {"rate", Pstn(0, 1234567), true, "1.234567 / Minute"},
        {"fee", Pstn(2000000, 0), true, "2.00 per call"},
        {"ringing", Pstn(0, 10, int32_t(CallState::RemoteRinging)), true, "0.00001 / Minute"},
        {"final", Pstn(0, 0, int32_t(CallState::Final)), true, "This call is FREE!"},
        {"starting", Pstn(0, 10, int32_t(CallState::LocalStarting)), false, "kept"},
        {"local ringing", Pstn(0, 10, int32_t(CallState::LocalRinging)), false, "kept"},
        {"pstn without info", NoInfo(kCallTypePstnOut), false, "kept"},
        {"p2p without info", NoInfo(kCallTypeP2POut), true, "This call is FREE!"},
    };
    for (auto& c : cases) {
        // Starting from "kept" shows that a false result also leaves the output untouched.
        CString text = "kept";
        EXPECT_EQ(GetCallChargeText(c.view, text), c.result) << c.title;
        EXPECT_EQ(text, c.text) << c.title;
    }

    // The forwarding flag wins over a real fee and rate; the fair use flag adds the suffix.
    TCallChargeView forwarded = Pstn(150000, 23000);
    forwarded.overruleForwarding = true;
    forwarded.fairUseExceeded = true;
    CString text;
    ASSERT_TRUE(GetCallChargeText(forwarded, text));
    EXPECT_EQ(text, "This call is FREE! (fair use policy exceeded)");
}

TEST(CallCharges, AlternativeProvider)
{
    CString text = "kept";
    // With neither fee nor rate there is no charge to name, so the text must stay as it was.
    EXPECT_FALSE(GetAlternativeChargeText({"Other", 0, 0}, text));
    EXPECT_EQ(text, "kept");
    ASSERT_TRUE(GetAlternativeChargeText({"Other", 100000, 0}, text));
    EXPECT_EQ(text, "Other would have charged connection fee: 0.10");
    ASSERT_TRUE(GetAlternativeChargeText({"Other", 100000, 200000}, text));
    EXPECT_EQ(text, "Other would have charged 0.20 / Minute (connection fee: 0.10)");
}

TEST(CallCharges, CreditWarningBoundaries)
{
    // A credit of 1.00 (balance -100000) at 0.01 per 6 s interval lasts 600 s.
    TChargeInfo charge{0, 10000, 6, 0};
    // The expected delay is the time the credit lasts less 60 s: 600 s gives 540000 ms. A fee of
    // 500000 takes 0.50 of the 1.00, leaving 50 intervals of 6 s, so 300 - 60 = 240 s. A warning
    // starts for leads from 60 s up to 14399 s.
    struct
    {
        const char* title;
        int64_t balance;
        TChargeInfo charge;
        bool computed;
        bool start;
        uint32_t delayMs;
    } cases[] = {
        {"600 s", -100000, charge, true, true, 540000},
        {"debt", 100000, charge, false, false, 0},
        {"zero", 0, charge, false, false, 0},
        {"rate 0", -100000, {0, 0, 6, 0}, false, false, 0},
        // 119 s of credit at 0.01 a second: the lead of 59 s is too short.
        {"lead 59", -119000, {0, 10000, 1, 0}, true, false, 0},
        {"lead 60", -120000, {0, 10000, 1, 0}, true, true, 60000},
        // Four hours and a minute: too long to warn.
        {"lead 14400", -14460000, {0, 10000, 1, 0}, true, false, 0},
        {"lead 14399", -14459000, {0, 10000, 1, 0}, true, true, 14399000},
        // The connection fee comes off the credit first.
        {"fee", -100000, {500000, 10000, 6, 0}, true, true, 240000},
        {"unknown balance", kBalanceUnknown, charge, true, false, 0},
        {"huge credit", std::numeric_limits<int64_t>::min(), charge, true, false, 0},
        {"huge fee",
         -100000,
         {std::numeric_limits<int64_t>::min(), 1, std::numeric_limits<int32_t>::max(), 0},
         true,
         false,
         0},
    };
    for (auto& c : cases) {
        const TCreditWarning w = ComputeCreditWarning(c.balance, c.charge);
        EXPECT_EQ(w.computed, c.computed) << c.title;
        EXPECT_EQ(w.start, c.start) << c.title;
        EXPECT_EQ(w.delayMs, c.delayMs) << c.title;
    }
}

TEST(CallCharges, PlainAmounts)
{
    // At least two decimals stay and further trailing zeros go: 1500000 gives 1.50, 1234000 gives
    // 1.234.
    EXPECT_EQ(FormatPlainAmount(1500000), "1.50");
    EXPECT_EQ(FormatPlainAmount(1234567), "1.234567");
    EXPECT_EQ(FormatPlainAmount(1230000), "1.23");
    EXPECT_EQ(FormatPlainAmount(1234000), "1.234");
    EXPECT_EQ(FormatPlainAmount(-20), "-0.00002");
    EXPECT_EQ(FormatPlainAmount(0), "0.00");
    SetAmountFormatter([](int64_t) { return CString("EUR x"); });
    EXPECT_EQ(FormatChargeAmount(1), "EUR x");
    SetAmountFormatter(nullptr);
}

} // namespace
