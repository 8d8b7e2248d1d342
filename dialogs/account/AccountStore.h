#pragma once
// The "Accounts" section of the application's profile: the last user name,
// whether that user logs on automatically, and the stored password.
//
// The password is sealed for the Windows user (DPAPI, foundation/
// StoredPassword.h) and never written in clear. A value an older version
// wrote under the account pass phrase is still read, and written back sealed
// the first time it is read. "PasswordMethod" stays 0, which every reader
// takes as "a stored password is there".
//
// GUI thread (through the application object's profile). Windows only.
#include "framework/String.h"

namespace account_store {

constexpr const char* kSection = "Accounts";

// "AutoLogon", or absent when the value is missing.
int ReadAutoLogon(int absent);
void WriteAutoLogon(bool on);
int ReadNewsLetter(int absent);
void WriteNewsLetter(bool on);

// Writes "Username"; then, when the password could be sealed, "Password"
// (the given one when "AutoLogon" is 1, else an empty one) and
// "PasswordMethod" = 0. False when sealing failed: the old password stays.
bool SaveAccount(const char* userName, const CString& password);

// A registration being sent: its account is written at once (SaveAccount), so
// that the next start offers the name tried. An account already stored stays
// unless a registration of this run wrote it and was never accepted: a user
// who has logged on keeps his account until the service accepts the new one.
// False when the stored account was kept.
bool SaveTriedAccount(const char* userName, const CString& password);
// The service accepted the registration: its account counts as a user's now.
void AccountAccepted();

// The stored password; false when there is none to use (no value, another
// method, or a value that does not open). An old-form value is sealed anew.
bool LoadPassword(CString& password);

} // namespace account_store
