#pragma once
// Short texts (stored passwords) enciphered under a pass phrase with RC4, the
// key derived from the MD5 of the pass phrase through CryptoAPI (default key
// container of the user, default PROV_RSA_FULL provider). Every call acquires
// and releases its own provider context, so any thread may call.
#include <cstdint>

#include "framework/String.h"

// Windows only: HCRYPTPROV is pointer-width.
bool AcquireCryptContext(uintptr_t& provider);

// Makes sure the user's default key container holds a signature pair and a
// key-exchange pair, creating the missing ones.
bool CheckKeyContainer();

// Enciphers the text and its terminating zero into a new buffer (length = text
// length + 1) that the caller frees with delete[]. On failure (a memory
// shortage included): null and 0.
bool EncryptWithPassPhrase(const char* passPhrase, const char* text, uint8_t*& buffer, uint32_t& length);

// Deciphers a copy of the bytes; the text becomes the bytes up to the first
// zero (all of them when there is none). On failure (a memory shortage
// included) the text is unchanged.
// A wrong pass phrase is not detected.
bool DecryptWithPassPhrase(const char* passPhrase, const uint8_t* bytes, uint32_t length, CString& text);

// The pass phrases of the two stored passwords. Each is a setting of the
// application's key (HKEY_CURRENT_USER\SOFTWARE\<company>\<product>\Security,
// string values "AccountPassPhrase" and "ProxyPassPhrase"); a missing or empty
// value means the built-in default, the fixed phrase under which the program
// stores that password, so stored passwords stay readable.
CString GetAccountPassPhrase();
CString GetProxyPassPhrase();
