#pragma once
// The contact list's and the contacts pane's texts by string-table number:
// the active language's text when the installed loader has one, else the
// program's English text. Portable.
#include "framework/String.h"

#include <functional>

CString ContactsPaneText(unsigned id);

template <typename... Args> CString FormatContactsPaneText(unsigned id, const Args&... args)
{
    CString text;
    text.Format(ContactsPaneText(id), args...);
    return text;
}

// Every English text of the table with the number the string table holds
// it under (the program's string table holds the same; a test compares them).
void VisitEnglishContactsPaneTexts(const std::function<void(unsigned id, const char* text)>& visit);
