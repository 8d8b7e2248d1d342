#pragma once
// How the program holds money, written once for the calls and the main
// window's balance display alike.
//
// - A charge amount (ChargeInfoV2, AlternativeChargeInfoV2, the SMS and
//   click-to-call charges) is in millionths of the currency unit.
// - The account balance is the BalanceV4 amount as the service sends it: in
//   units of 1/100000 of the currency unit, a credit held as a NEGATIVE
//   number and a debt as a positive one. The display shows the negated value
//   (signalling/SignalingTexts.h, FormatBalanceAmount); a balance times
//   kBalanceToChargeUnits is the same money in charge units.
// - A call that was given no balance holds kBalanceUnknown. It stands for a
//   credit of 0.00001, too little for any warning, so no test of it is needed
//   where the credit is only compared.
// Portable.
#include <cstdint>

#include "framework/String.h"

constexpr int64_t kChargeUnitsPerCurrencyUnit = 1000000;
constexpr int64_t kBalanceUnitsPerCurrencyUnit = 100000;
constexpr int64_t kBalanceToChargeUnits = kChargeUnitsPerCurrencyUnit / kBalanceUnitsPerCurrencyUnit;
constexpr int64_t kBalanceUnknown = -1;

// The credit left, in charge units; 0 or less when there is none.
constexpr int64_t BalanceCreditInChargeUnits(int64_t balance)
{
    // Clamped: the amount comes from the network and must not overflow.
    constexpr int64_t kLimit = INT64_MAX / kBalanceToChargeUnits;
    if (balance < -kLimit)
        return kLimit * kBalanceToChargeUnits;
    if (balance > kLimit)
        return -kLimit * kBalanceToChargeUnits;
    return -balance * kBalanceToChargeUnits;
}

// A charge amount as the user sees it, with the account's currency. The
// application installs the formatter that knows the currency and the user's
// decimal separator; without one the amount is printed with no symbol.
using AmountFormatter = CString (*)(int64_t chargeUnits);
void SetAmountFormatter(AmountFormatter formatter);
CString FormatChargeAmount(int64_t chargeUnits);
// The number alone: six down to two decimals, as many as the amount needs.
CString FormatPlainAmount(int64_t chargeUnits);
