#pragma once
// What the library hands to the program's call-back: ANSI strings with their
// release function in front, and the per-call arrays of numbers and kinds.
// All of it lives in the library's own heap (created at library start, gone
// at its exit), so nothing is ever freed by the other module's runtime.
//
// Used by the worker thread; the heap itself is safe for any thread.
#include "dastrel/DastrelApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace boundary_heap {
bool Create();  // at library start; true when the heap exists
void Destroy(); // at library exit
HANDLE Get();   // null before Create
} // namespace boundary_heap

// A reference to one boundary string. Copies share the text.
class CAnsiString
{
public:
    CAnsiString() = default; // the empty string
    CAnsiString(const char* text, int length);
    CAnsiString(const CAnsiString& other);
    CAnsiString& operator=(const CAnsiString& other);
    ~CAnsiString();

    const char* GetString() const;
    int GetLength() const;
    // A further reference for a receiver, which releases it.
    DastrelString Share() const;
    // False when the text could not be allocated (the string is then empty).
    bool IsValid() const { return m_valid; }

private:
    DastrelStringData* m_data = nullptr; // null: the shared empty string
    bool m_valid = true;
};

// `count` strings for one call; the library releases them afterwards.
class CAnsiStringArray
{
public:
    explicit CAnsiStringArray(const std::vector<CAnsiString>& strings);
    CAnsiStringArray(CAnsiStringArray&& other) noexcept;
    CAnsiStringArray(const CAnsiStringArray&) = delete;
    CAnsiStringArray& operator=(const CAnsiStringArray&) = delete;
    ~CAnsiStringArray();

    // Null only when the array could not be allocated; non-null also for 0 entries.
    const DastrelString* GetData() const { return m_items; }
    int GetCount() const { return m_count; }

private:
    DastrelString* m_items = nullptr;
    int m_count = 0;
};

class CIntArray
{
public:
    explicit CIntArray(const std::vector<uint32_t>& values);
    CIntArray(CIntArray&& other) noexcept;
    CIntArray(const CIntArray&) = delete;
    CIntArray& operator=(const CIntArray&) = delete;
    ~CIntArray();

    const int* GetData() const { return m_items; }
    int GetCount() const { return m_count; }

private:
    int* m_items = nullptr;
    int m_count = 0;
};

// WideCharToMultiByte with the system ANSI code page over the whole string.
CAnsiString WideToAnsi(const std::wstring& text);
// The arrays handed to the call-back for one contact.
CAnsiStringArray ToAnsiStringArray(const std::vector<std::wstring>& numbers);
CIntArray ToIntArray(const std::vector<uint32_t>& types);
