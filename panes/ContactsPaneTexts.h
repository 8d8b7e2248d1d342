#pragma once
// The contact list's and the contacts pane's texts by string-table number:
// the active language's text when the installed loader has one, else the
// program's English text. Portable.
#include "framework/String.h"

CString PaneText(unsigned id);

template <typename... Args> CString FormatPaneText(unsigned id, const Args&... args)
{
    CString text;
    text.Format(PaneText(id), args...);
    return text;
}
