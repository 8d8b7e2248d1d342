#pragma once
// The country table (ISO 3166-1 numeric codes with their alpha-2 codes and
// English names) and the translations between codes and texts, including the
// packed language code of contact records. Constant tables, no state: any
// thread may call.

#include "framework/String.h"

// The English name; defaultName for a code without an entry (0 included).
CString GetCountryName(int country, const CString& defaultName);
// The code whose alpha-2 code or English name equals the text, without regard
// to case (ASCII); 0 when none does.
int GetCountryCode(const CString& text);
// A two-letter ISO 639-1 code or an English language name to the packed code
// (first letter x 256 + second letter, lower case); 0 when the text names no
// known language.
int GetLanguageCode(const CString& text);

// Test seam: the table's entries.
struct TCountryEntry
{
    int country;
    const char* alpha2; // lower case; the United Kingdom has "uk"
    const char* name;
};
int GetCountryEntryCount();
const TCountryEntry& GetCountryEntry(int index);
