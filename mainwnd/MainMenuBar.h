#pragma once
// The main window's menu bar and the update pass its pop-ups go through
// before they open: each item asks the window's update handlers for its
// enable and check state, and an item that nobody answers is disabled.
// GUI thread. Windows only.
#include <windows.h>

#include <vector>

#include "framework/String.h"

class CCmdTarget;
class CLanguageList;

// Menu 214 without its test pop-up and without the items this build does not
// offer; null when the resource is missing.
HMENU LoadMainMenuBar(HINSTANCE module);

// Finds, in the bar's Tools pop-up, the language pop-up (its first item is
// English) and puts one item per language name after English, from the first
// language id on; false when the bar has no such pop-up.
bool FillLanguagePopup(HMENU bar, const std::vector<CString>& names);

// The language pop-up of the bar, or null.
HMENU FindLanguagePopup(HMENU bar);

// The file name part of a path (after the last backslash).
CString LanguageFileName(const CString& path);

// The update pass over one pop-up: separators are left alone, an item that
// opens a pop-up is updated through the first item of that pop-up (without
// disabling it for want of a handler), every other item through its own id.
// parent is the menu that holds the pop-up (the bar), or the pop-up itself.
void UpdateMenuPopup(CCmdTarget& target, HMENU popup, HMENU parent);
