#pragma once
// Program-wide helpers shown to the user: amounts and currency in the user's
// locale, the new-password and e-mail checks with their texts,
// message boxes, cue banners. Texts come from the string table through the
// active language (LoadTranslatedString of the kernel's texts, installed by
// the shell). Windows only; the user-interface thread.
#include <windows.h>

#include "framework/String.h"

// The account's currency code ("EUR", "GBP", "USD", ...), set when the balance is shown.
void SetCurrencyCode(const CString& code);
CString GetCurrencyCode();

// The amount text in the locale's currency format; decimals -1: the locale's
// own number. An empty code means the account's.
bool FormatCurrency(const CString& code, const CString& amount, CString& text, int decimals,
                    LCID locale = LOCALE_USER_DEFAULT);
// Millionths with the account currency's symbol and the locale's decimal separator.
void FormatAmount(int64_t millionths, CString& text, LCID locale = LOCALE_USER_DEFAULT);

// False with the reason's text (strings 217, 218, 219, 222).
bool ValidateNewPassword(const CString& password, const CString& repetition, CString& errorText);

// Without a caption the product name is the caption.
int AppMessageBox(HWND owner, const char* text, const char* caption, UINT type);
// The cue banner is a blank and the text, cut to what the control holds.
void SetEditCueBanner(HWND edit, const CString& text);
