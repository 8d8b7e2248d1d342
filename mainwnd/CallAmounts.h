#pragma once
// The calls' price texts in the account's currency, as the window shows
// every other amount (kept apart: the calls' and the panes' formatter types
// share a name).

// From then on the calls format their charges with the program's currency
// and the user's decimal separator.
void UseAccountCurrencyForCalls();
