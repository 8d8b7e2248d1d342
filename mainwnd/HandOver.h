#pragma once
// What reaches the running program from outside: a "callto:" or "voipto:"
// link handed over by a second start, and the device names the settings keep
// when the sound devices change. The rules here need no window. Windows only.
#include "framework/String.h"
#include "framework/StringArray.h"

// The link's scheme taken off the front: "<scheme>:\\" and "<scheme>://"
// (nine characters for callto and voipto), else "<scheme>:"; the comparison
// is case-sensitive, so "Callto:" stays as typed.
CString StripLinkPrefix(const CString& text, const char* scheme);

// Leading and trailing slashes removed (a command-line value "callto://123/").
CString TrimSlashes(const CString& text);

// The device is present by its exact name.
bool DeviceListed(const CString& name, const CStringArray& present);

// A configured device that is not present by its exact name takes the first
// present name that contains it or is contained in it (wave device names
// are cut to 31 characters); false when it is present or nothing matches.
// An empty name (the default device) is kept.
bool RematchDeviceName(CString& configured, const CStringArray& present);
