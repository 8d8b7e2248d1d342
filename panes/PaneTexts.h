#pragma once
// The user-visible texts of the dial pad, SMS, call history and start panes,
// by string-table id, through the active language file (LoadTranslatedString);
// the English text when no language file has it. Portable.
#include "framework/String.h"

#include <functional>

CString PaneText(unsigned id);
// The translated text used as a printf format for the typed arguments.
template <typename... Args> CString FormatPaneText(unsigned id, const Args&... args)
{
    CString text;
    text.Format(PaneText(id), args...);
    return text;
}

// Every English text of the table with its string-table number (the
// program's string table holds the same; a test compares them).
void VisitEnglishPaneTexts(const std::function<void(unsigned id, const char* text)>& visit);
