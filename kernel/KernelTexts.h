#pragma once
// The user-visible texts the kernel produces (number kinds, the failure
// texts of contact and group requests), by string-table id. The application
// shell installs its loader at start-up, which passes the resource text through
// the active language file; without one, or for an id it does not know, the
// kernel's own English text is used. Portable.
#include "framework/String.h"

#include <functional>

// True and the translated text of the id.
using TranslatedTextLoader = bool (*)(unsigned id, CString& text);
// Installed once at start-up, before any thread asks; null removes it.
void SetTranslatedTextLoader(TranslatedTextLoader loader);

CString LoadTranslatedString(unsigned id);

// The translated text used as a printf format for the arguments. The values
// are typed, so a translation whose conversions do not fit them cannot read
// beyond them.
template <typename... Args> CString FormatTranslatedString(unsigned id, const Args&... args)
{
    CString text;
    text.Format(LoadTranslatedString(id), args...);
    return text;
}

// Every English text of the kernel's table with its string-table number (the
// program's string table holds the same; a test compares them).
void VisitEnglishKernelTexts(const std::function<void(unsigned id, const char* text)>& visit);
