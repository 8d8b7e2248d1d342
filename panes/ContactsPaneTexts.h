#pragma once
// The contact list's and the contacts pane's texts by string-table number:
// the active language's text when the installed loader has one, else the
// program's English text. Portable.
#include "framework/String.h"

CString ContactsPaneText(unsigned id);

template <typename... Args> CString FormatContactsPaneText(unsigned id, const Args&... args)
{
    CString text;
    text.Format(ContactsPaneText(id), args...);
    return text;
}
