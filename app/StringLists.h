#pragma once
// Small operations on texts and text lists: recipient lists split at a
// separator, lines joined. Portable.
#include "framework/String.h"
#include "framework/StringArray.h"

// Splits every element at every occurrence of the separator, in place and in
// order; empty pieces stay. An empty separator changes nothing and gives false.
bool SplitStringArray(CStringArray& items, const CString& separator);
// The elements with the separator between them (none after the last).
void JoinStringArray(const CStringArray& items, const CString& separator, CString& text);
// Adds the text as a new element, then splits the whole array.
bool SplitString(const CString& text, const CString& separator, CStringArray& items);
// True for the empty text.
bool IsAllDigits(const CString& text);
