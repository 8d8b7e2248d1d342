#pragma once
// The contact list's most-used group in the window: the user's store is
// loaded at log-on and emptied at log-off, every call placed and SMS sent
// counts, and the group follows the View item and the options' count, most
// used first. GUI thread only.
#include <windows.h>

#include "framework/String.h"

class CTalvaneDlg;

namespace most_used {

void LoggedOn(CTalvaneDlg& window);
void LoggedOff(CTalvaneDlg& window);
// The group as the user's settings want it, with every entry of the store.
void ShowEntries(CTalvaneDlg& window);
bool Timer(CTalvaneDlg& window, UINT_PTR id);
// A call placed: to a contact or user by name, else to the contact that owns
// the number, else to the bare number.
void CountCall(CTalvaneDlg& window, const CString& name, const CString& number);
// One call or SMS to a destination (key, country, type as the store takes them).
void Count(CTalvaneDlg& window, const CString& key, int country, int type, bool sms);
// The options' show flag and count, then the entries again.
void ApplySettings(CTalvaneDlg& window, bool show, int maxEntries);

} // namespace most_used
