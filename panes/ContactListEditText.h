#pragma once
// The text of one of the contact list's edits: the list reads its filter box,
// the rename reads the typed name.
#include <windows.h>

#include "framework/String.h"

#include <string>

namespace contact_list {

inline CString EditText(HWND edit)
{
    const int length = ::GetWindowTextLengthA(edit);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ::GetWindowTextA(edit, text.data(), length + 1);
    return CString(text.c_str());
}

} // namespace contact_list
