#pragma once
// The rules behind the program-wide text helpers, apart from the locale and
// the string table they are shown with: amounts, relative dates, the checks of
// a new password and an e-mail address. Portable.
#include <cstdint>

#include "framework/String.h"
#include "signalling/DateTimeValues.h"

// "EUR" as the euro sign of code page 1252 (0x80), "GBP" as the pound sign
// (0xA3), "USD" as "$", any other code as the code itself.
CString CurrencySymbol(const CString& code);

// Millionths of a currency unit with the symbol in front and as many decimals
// as the value needs, from 6 down to 2; the decimal point as the locale's
// separator.
CString FormatAmountText(int64_t millionths, const CString& symbol, const CString& decimalSeparator);

enum class PasswordFault
{
    None,
    TooShort, // fewer than 4 characters
    TooLong,  // more than 39
    Differs,  // the repetition is not the same
    BadCharacter
};
// The first rule the new password breaks; the character for BadCharacter.
PasswordFault CheckNewPassword(const CString& password, const CString& repetition, char& badCharacter);

// A plain address: letters, digits, ".", "_" and "-" before the one "@"; a
// domain of letters, digits, "." and "-" with a dot inside and a top level of
// two or more letters; no "..". Capitals are accepted.
bool IsValidEmailAddress(const CString& address);

// Every character of the text becomes a zero byte; the length stays.
void SecureZeroString(CString& text);

// The keyboard's repeat delay setting (0..3) in milliseconds.
int KeyboardRepeatDelayMs(int setting);

struct TAdapterAddress
{
    CString ip;      // the adapter's first IP address text
    CString gateway; // its first gateway address text
};
// The adapter address to announce: the first adapter's, unless a later one
// has a gateway, whose address then wins. Empty when none is usable.
CString ChooseAdapterAddress(const TAdapterAddress* adapters, int count);
