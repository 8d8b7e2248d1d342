#pragma once
// Settings that hold keys and pass phrases, so that none is built into the
// program: string values of the application's key
// HKEY_CURRENT_USER\SOFTWARE\<company>\<product>\Security. Any thread may ask.
// Windows only.
#include "framework/String.h"

// The value as stored; empty when it is missing, empty, no string, or the
// names of the key are unknown.
CString ReadSecuritySetting(const char* valueName);
