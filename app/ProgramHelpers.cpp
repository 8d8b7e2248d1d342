/*
 * Formats money for a locale, turns password faults into translated messages, and wraps the
 * message box and the cue banner. FormatCurrency and FormatAmount build on the locale readers and
 * on the stored currency code, which a mutex guards. The code has to be set before FormatAmount,
 * or FormatCurrency with an empty code, can show the account's symbol.
 */
#include "app/ProgramHelpers.h"

#include <commctrl.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/TextRules.h"
#include "foundation/ProductInfo.h"
#include "kernel/KernelTexts.h"

namespace {

std::mutex g_currencyLock;
CString g_currencyCode;

// GetLocaleInfoA returns 0 on failure, also when the value does not fit the 16 bytes; the fallback
// then takes its place.
CString LocaleText(LCID locale, LCTYPE type, const char* fallback)
{
    char buffer[16] = {};
    return GetLocaleInfoA(locale, type, buffer, sizeof(buffer)) > 0 ? CString(buffer) : CString(fallback);
}

int LocaleNumber(LCID locale, LCTYPE type, int fallback)
{
    const CString text = LocaleText(locale, type, "");
    // Empty text stands for a failed read here, so a real "0" from the locale is kept and not
    // replaced by the fallback.
    return text.IsEmpty() ? fallback : std::atoi(text);
}

} // namespace

void SetCurrencyCode(const CString& code)
{
    std::lock_guard<std::mutex> lock(g_currencyLock);
    g_currencyCode = code;
}

CString GetCurrencyCode()
{
    std::lock_guard<std::mutex> lock(g_currencyLock);
    return g_currencyCode;
}

// Returns true in every case; a failed formatting, such as for an amount that is not a plain
// number, shows only as empty text.
bool FormatCurrency(const CString& code, const CString& amount, CString& text, int decimals, LCID locale)
{
    const CString decimal = LocaleText(locale, LOCALE_SMONDECIMALSEP, ".");
    const CString thousand = LocaleText(locale, LOCALE_SMONTHOUSANDSEP, ",");
    const CString symbol = CurrencySymbol(code.IsEmpty() ? GetCurrencyCode() : code);
    CURRENCYFMTA format = {};
    format.NumDigits =
        decimals >= 0 ? static_cast<UINT>(decimals) : LocaleNumber(locale, LOCALE_ICURRDIGITS, 2);
    format.LeadingZero = LocaleNumber(locale, LOCALE_ILZERO, 1);
    // Groups of three whatever the locale says: 1234567 is split as 1, 234, 567.
    format.Grouping = 3;
    // The structure's fields are not const, though the call only reads them. The strings behind
    // them must live until GetCurrencyFormatA returns.
    format.lpDecimalSep = const_cast<char*>(decimal.GetString());
    format.lpThousandSep = const_cast<char*>(thousand.GetString());
    format.NegativeOrder = LocaleNumber(locale, LOCALE_INEGCURR, 0);
    format.PositiveOrder = LocaleNumber(locale, LOCALE_ICURRENCY, 0);
    format.lpCurrencySymbol = const_cast<char*>(symbol.GetString());
    char buffer[128] = {};
    text = GetCurrencyFormatA(locale, 0, amount, &format, buffer, sizeof(buffer)) > 0 ? CString(buffer)
                                                                                      : CString();
    return true;
}

void FormatAmount(int64_t millionths, CString& text, LCID locale)
{
    text = FormatAmountText(millionths, CurrencySymbol(GetCurrencyCode()),
                            LocaleText(locale, LOCALE_SDECIMAL, "."));
}

bool ValidateNewPassword(const CString& password, const CString& repetition, CString& errorText)
{
    char bad = 0;
    // bad is used only for BadCharacter, where it goes into the message. On success errorText
    // keeps what the caller had in it.
    switch (CheckNewPassword(password, repetition, bad)) {
    case PasswordFault::None:
        return true;
    case PasswordFault::TooShort:
        errorText = LoadTranslatedString(217);
        return false;
    case PasswordFault::TooLong:
        errorText = LoadTranslatedString(218);
        return false;
    case PasswordFault::Differs:
        errorText = LoadTranslatedString(219);
        return false;
    case PasswordFault::BadCharacter:
        errorText = FormatTranslatedString(222, bad);
        return false;
    }
    // Reached only by a value without a case above: the password is refused, with no text set.
    return false;
}

int AppMessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    const CString title = caption ? CString(caption) : GetProductName();
    return MessageBoxA(owner, text, title, type);
}

void SetEditCueBanner(HWND edit, const CString& text)
{
    // 255 UTF-16 units with the leading blank and the terminator.
    constexpr int kUnits = 255;
    std::vector<wchar_t> wide(kUnits, L'\0');
    wide[0] = L' ';
    const int converted = MultiByteToWideChar(CP_ACP, 0, text, text.GetLength(), nullptr, 0);
    // One unit more than needed keeps the buffer non-empty even for an empty text.
    std::vector<wchar_t> all(static_cast<size_t>(converted) + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, text.GetLength(), all.data(), converted);
    // The blank takes index 0, up to 253 units of text take 1 to 253, and index 254 stays zero as
    // the terminator.
    for (int i = 0; i < converted && i + 1 < kUnits - 1; ++i)
        wide[static_cast<size_t>(i) + 1] = all[static_cast<size_t>(i)];
    SendMessageW(edit, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(wide.data()));
}
