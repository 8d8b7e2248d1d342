/*
 * Registers a formatter that turns a call's charge units into text through FormatAmount's output
 * argument.
 */
#include "mainwnd/CallAmounts.h"

#include "app/ProgramHelpers.h"
#include "calls/AccountBalance.h"

namespace {

CString FormatCallAmount(int64_t chargeUnits)
{
    CString text;
    FormatAmount(chargeUnits, text);
    return text;
}

} // namespace

void UseAccountCurrencyForCalls()
{
    SetAmountFormatter(&FormatCallAmount);
}
