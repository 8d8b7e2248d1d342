#pragma once
// The one pair through which every stored password goes (the proxy password
// of the settings store, the account password of the main window and the
// log-on dialog).
//
// New values are sealed with the platform's per-user data protection (DPAPI,
// CryptProtectData): only the same Windows user on the same machine opens
// them again. Values written by older versions of the program are RC4 under
// a pass phrase (see PassPhrase.h); they are still read, and the caller is
// told to store them again, so that every value moves to the new form at its
// next save. Neither function traces; no password is ever traced.
//
// Any thread may call. Windows only.
#include <cstdint>
#include <vector>

#include "framework/String.h"

// Seals the text (without its terminating zero) into a new blob. False, with
// the blob empty, when the platform refuses.
bool ProtectPassword(const char* text, std::vector<uint8_t>& blob);

// Opens a stored value. A DPAPI blob is opened as such; any other bytes are
// the old format, deciphered under legacyPassPhrase, and legacy is set so the
// caller stores the value anew. A DPAPI blob that does not open (another user,
// another machine, damaged) fails: it is never taken for the old format.
// False leaves the text unchanged.
bool UnprotectPassword(const uint8_t* bytes, uint32_t length, const char* legacyPassPhrase, CString& text,
                       bool& legacy);
