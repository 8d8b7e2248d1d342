#pragma once
// The table of language names, keyed by packed ISO 639-1 codes (first letter
// x 256 + second letter, lower case: "en" is 0x656E).

#include "framework/String.h"

// The English name of the code; defaultName for a code not in the table.
CString LanguageNameFromCode(int code, const CString& defaultName);
// Whether the table has a name for the code.
bool LanguageCodeIsValid(int code);
