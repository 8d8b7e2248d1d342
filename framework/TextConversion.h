#pragma once
// UTF-16 to the system code page.
#include "framework/String.h"

// Converts `count` characters of the text, or up to its terminating zero when
// count is -1 (string-table entries carry a count and no zero). Never fails:
// characters the code page lacks become its default character.
CString WideToMultiByteString(const wchar_t* text, int count = -1);
