/*
 * Turns amounts, passwords, e-mail addresses and adapter lists into the text or verdict the
 * program works with. The functions share no state and can be called in any order; only
 * CheckNewPassword and SecureZeroString write to an argument of the caller.
 */
#include "app/TextRules.h"

#include <cstring>

CString CurrencySymbol(const CString& code)
{
    if (code == "EUR")
        return CString('\x80');
    if (code == "GBP")
        return CString('\xA3');
    if (code == "USD")
        return "$";
    return code;
}

CString FormatAmountText(int64_t millionths, const CString& symbol, const CString& decimalSeparator)
{
    // The remainders are tested from the finest digit up, and the first that is not zero fixes the
    // decimals: 1234000 passes the tests by 10, 100 and 1000, leaves 4000 by 10000 and prints as
    // 1.234; 1250000 passes all four and prints as 1.25.
    const char* format = "%s%03.2f";
    if (millionths % 10 != 0)
        format = "%s%03.6f";
    else if (millionths % 100 != 0)
        format = "%s%03.5f";
    else if (millionths % 1000 != 0)
        format = "%s%03.4f";
    else if (millionths % 10000 != 0)
        format = "%s%03.3f";
    CString text;
    text.Format(format, symbol.GetString(), static_cast<double>(millionths) / 1000000.0);
    CString number = text.Mid(symbol.GetLength());
    number.Replace(".", decimalSeparator);
    return symbol + number;
}

PasswordFault CheckNewPassword(const CString& password, const CString& repetition, char& badCharacter)
{
    if (password.GetLength() < 4)
        return PasswordFault::TooShort;
    if (password.GetLength() > 39)
        return PasswordFault::TooLong;
    if (password != repetition)
        return PasswordFault::Differs;
    for (int i = 0; i < password.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(password[i]);
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        std::strchr("-_@.", c) != nullptr;
        // strchr also finds the terminating zero of its list, so a zero byte inside the password
        // needs its own test.
        if (!ok || c == 0) {
            badCharacter = static_cast<char>(c);
            return PasswordFault::BadCharacter;
        }
    }
    return PasswordFault::None;
}

namespace {

bool Lower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool IsValidEmailAddress(const CString& address)
{
    CString text(address);
    text.MakeLower();
    const int at = text.Find('@');
    // Find gives -1 without an "@". A second "@" lands in the domain and fails the character test
    // there.
    if (at <= 0 || at == text.GetLength() - 1 || text.Find("..") >= 0)
        return false;
    const CString local = text.Left(at);
    const CString domain = text.Mid(at + 1);
    const int dot = domain.Find('.');
    const int lastDot = domain.ReverseFind('.');
    if (dot <= 0 || lastDot >= domain.GetLength() - 1)
        return false;
    const CString top = domain.Mid(lastDot + 1);
    if (top.GetLength() < 2)
        return false;
    for (int i = 0; i < top.GetLength(); ++i) {
        if (!Lower(top[i]))
            return false;
    }
    for (int i = 0; i < domain.GetLength(); ++i) {
        const char c = domain[i];
        if (!(c == '.' || c == '-' || Lower(c) || Digit(c)))
            return false;
    }
    for (int i = 0; i < local.GetLength(); ++i) {
        const char c = local[i];
        if (!(c == '.' || c == '_' || c == '-' || Lower(c) || Digit(c)))
            return false;
    }
    return true;
}

void SecureZeroString(CString& text)
{
    const int length = text.GetLength();
    char* buffer = text.GetBuffer();
    // Writing through a volatile pointer keeps the compiler from dropping stores that nothing
    // reads afterwards.
    volatile char* p = buffer;
    for (int i = 0; i < length; ++i)
        p[i] = 0;
    // The length is given because the text now begins with a zero byte and would measure as empty.
    text.ReleaseBuffer(length);
}

int KeyboardRepeatDelayMs(int setting)
{
    return (setting + 1) * 250;
}

CString ChooseAdapterAddress(const TAdapterAddress* adapters, int count)
{
    auto usable = [](const CString& text) { return !text.IsEmpty() && text != "0.0.0.0"; };
    CString chosen;
    if (count > 0 && usable(adapters[0].ip))
        chosen = adapters[0].ip;
    // The search ends at the first usable gateway, even when that adapter has no usable address;
    // the first adapter's then stays.
    for (int i = 0; i < count; ++i) {
        if (usable(adapters[i].gateway)) {
            if (usable(adapters[i].ip))
                chosen = adapters[i].ip;
            break;
        }
    }
    return chosen;
}
