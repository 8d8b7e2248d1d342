#pragma once
// Free functions of registry access: each opens (root, path), does one thing,
// and closes the key again; the application-key forms work on a subkey of the
// application's own key (the framework's profile key under HKEY_CURRENT_USER).
//
// Nothing raises or traces: the result is a bool, the caller's default, or an
// out-parameter left as it was. Leading backslashes of a path are ignored
// (not by the two enumerations). A null name is the key's default value.
// Writers create a missing path; readers never create anything. Strings are
// written as REG_SZ with their terminating zero counted.
// Any thread may call. Windows only.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "framework/String.h"
#include "framework/StringArray.h"

bool RegWriteDword(HKEY root, const char* path, const char* name, DWORD value);
bool RegWriteDword2(HKEY root, const char* path, const char* name, DWORD value);
bool RegWriteString(HKEY root, const char* path, const char* name, const char* text);
bool RegWriteQword(HKEY root, const char* path, const char* name, uint64_t value);

// The value of that kind; the default when the key or value is missing or of
// another kind.
DWORD RegReadDword(HKEY root, const char* path, const char* name, DWORD defaultValue);
DWORD RegReadDword2(HKEY root, const char* path, const char* name, DWORD defaultValue);
uint64_t RegReadQword(HKEY root, const char* path, const char* name, uint64_t defaultValue);
CString RegReadString(HKEY root, const char* path, const char* name, const char* defaultText);
CString RegReadDefaultString(HKEY root, const char* path, const char* defaultText);

// True and the value when one of that kind was read; the out-value is
// untouched otherwise.
bool RegQueryDword(HKEY root, const char* path, const char* name, DWORD& value);
bool RegQueryString(HKEY root, const char* path, const char* name, CString& text);

bool RegDeleteValueAt(HKEY root, const char* path, const char* name);
// The key and every key below it; true when the key itself was deleted. A
// partial deletion keeps what it could not delete.
bool RegDeleteKeyTree(HKEY root, const char* path);

// The names in enumeration order; none when the key cannot be opened or has
// no such item.
std::unique_ptr<CStringArray> RegEnumSubkeyNames(HKEY root, const char* path);
std::unique_ptr<CStringArray> RegEnumValueNames(HKEY root, const char* path);

// --- a subkey of the application key (its name taken as it is) ---------------
DWORD RegGetAppDword(const char* subkey, const char* name, DWORD defaultValue);
DWORD RegGetAppDword2(const char* subkey, const char* name, DWORD defaultValue);
CString RegGetAppString(const char* subkey, const char* name, const char* defaultText);
uint64_t RegReadAppValue(const char* subkey, const char* name, uint64_t defaultValue);
bool RegReadAppDword(const char* subkey, const char* name, DWORD& value);
bool RegReadAppString(const char* subkey, const char* name, CString& text);
bool RegWriteAppValue(const char* subkey, const char* name, uint64_t value);
bool RegWriteAppString(const char* subkey, const char* name, const char* text);
// The common bodies: the first output (or input) given decides the kind.
bool RegReadAppValueEx(const char* subkey, const char* name, DWORD* dword, CString* text, DWORD* dword2,
                       uint64_t* qword);
bool RegWriteAppValueEx(const char* subkey, const char* name, const DWORD* dword, const char* text,
                        const DWORD* dword2, const uint64_t* qword);
