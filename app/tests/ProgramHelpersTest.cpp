/*
 * Compares amount and currency texts with exact results for German and US locales, and checks the
 * length limit of an edit control's cue text. The currency code set first is shared state that the
 * rows without a code rely on, so it is emptied after the last row.
 */
#include "app/ProgramHelpers.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>

namespace {

// German: comma decimals, full stop thousands, the symbol after the number.
constexpr LCID kGerman = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
constexpr LCID kUs = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

} // namespace

TEST(ProgramHelpers, AmountsAndCurrencyInTheLocale)
{
    SetCurrencyCode("EUR");
    struct Case
    {
        // 1500000 is 1.5 and shows two decimals, while 1234567 keeps all six.
        int64_t millionths;
        LCID locale;
        // Bytes of code page 1252, where 0x80 is the euro sign. The literals are split because a
        // hex escape would swallow the digits after it.
        const char* text;
    } amounts[] = {
        {1500000, kGerman,
         "\x80"
         "1,50"},
        {1234567, kGerman,
         "\x80"
         "1,234567"},
        {1500000, kUs,
         "\x80"
         "1.50"},
    };
    for (const Case& c : amounts) {
        CString text;
        FormatAmount(c.millionths, text, c.locale);
        EXPECT_STREQ(text, c.text) << c.millionths;
    }

    struct Money
    {
        const char* code;
        const char* amount;
        int decimals;
        LCID locale;
        const char* text;
    } money[] = {
        {"USD", "1234567.891", 2, kUs, "$1,234,567.89"},
        {"GBP", "-3.5", 2, kUs,
         "(\xA3"
         "3.50)"},
        {"", "1234.5", 2, kGerman, "1.234,50 \x80"}, // the account's currency
        {"CHF", "7", 0, kGerman, "7 CHF"},
    };
    for (const Money& m : money) {
        CString text;
        EXPECT_TRUE(FormatCurrency(m.code, m.amount, text, m.decimals, m.locale));
        EXPECT_STREQ(text, m.text) << m.amount;
    }
    SetCurrencyCode("");
}

TEST(ProgramHelpers, CueBannerIsBounded)
{
    HWND edit = CreateWindowA("EDIT", "", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    SetEditCueBanner(edit, CString('x', 1000)); // longer than the control holds: cut, not overrun
    wchar_t back[400] = {};
    SendMessageW(edit, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(back), 400);
    // The leading blank counts towards the 254. The 400-character buffer is larger, so the cut
    // isn't made by reading back.
    EXPECT_EQ(std::wstring(back).size(), 254u);
    EXPECT_EQ(back[0], L' ');
    DestroyWindow(edit);
}
