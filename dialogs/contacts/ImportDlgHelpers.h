#pragma once
// Small helpers shared by the import dialog's source files.
#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "framework/String.h"

namespace import_dlg {

// The received contacts' greeting, cleared when the user first enters the edit.
constexpr int kDefaultGreeting = 548;

bool Contains(const std::vector<CString>& list, const CString& text);
void Remove(std::vector<CString>& list, const CString& text);
void AppendOnce(std::vector<CString>& list, const CString& text);
// The first character of the user's list separator; "," when there is none.
char ListSeparator();
bool HasLetter(CString text);
// Nine plain images: a coloured disc per kind of item.
HIMAGELIST MakeImages();
// The entry without its state tag; the tag's kind: 1 SkypeOut, 2 another
// state, 0 none.
int SplitSkypeEntry(const CString& entry, CString& text);

} // namespace import_dlg
