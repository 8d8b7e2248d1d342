#pragma once
// Text as it crosses the outside-application API.
//
// Handles (user names and numbers naming a contact or a call partner) travel in
// UTF-8 with "&" in place of each blank; inside the program they are text in
// the system code page. Every character converts, through the code page
// conversions of the framework (the system's own on Windows). Decoding first
// repairs text that a client encoded to UTF-8 twice, as far as the bytes
// C3 83 C2 show it (the Latin-1 letters from U+00C0 on). Decoding is lenient:
// bytes that are not well-formed UTF-8 are kept as they are, and a character
// the code page lacks becomes "?" (never a look-alike: no best-fit mapping).
// Portable.

#include "framework/String.h"

#include <cstddef>

// System code page to UTF-8, every character.
void Latin1ToUtf8(CString& text);
// The double-encoding repair, then UTF-8 to the system code page.
void Utf8ToLatin1(CString& text);
// Latin1ToUtf8, then every blank becomes "&".
void EncodeApiText(CString& text);
// Utf8ToLatin1, then every "&" becomes a blank.
void DecodeApiText(CString& text);
// Every C3 83 C2 becomes C3: "Ã" followed by the lead byte C2, as a second UTF-8
// pass writes the first pass's lead byte C3, back to that lead byte.
void RepairDoubleUtf8(CString& text);

// The text of an incoming block: at most `size` bytes, ending at the first zero
// byte; never reads past the block. A null block reads as empty.
CString ReadApiText(const void* data, std::size_t size);

// A text as it leaves for a client, at most `limit` bytes with its zero: a
// longer one is cut, a list ("USERS a, b, c") before its first item that does
// not fit whole, any other text at the limit.
CString BoundApiText(const char* text, std::size_t limit);
