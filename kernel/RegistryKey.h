#pragma once
// CRegistryKey: a thin holder of one open registry key, through which the
// whole program reads and writes the registry (the settings store, the shell,
// the panes, the dialogs).
//
// Every operation is synchronous, returns a plain result (bool, a count, or a
// value with the caller's default) and never raises or traces. Texts are 8-bit
// strings in the system code page (the ANSI registry calls); a null name is
// the key's default value. Every open operation first closes a key still
// held. Paths are backslash-separated; leading backslashes are ignored by
// Open, OpenOrCreate and CreateSubkey.
//
// A holder is a local object of one thread: open, read or write, let it go.
// Windows only.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "framework/Handles.h"
#include "framework/String.h"

class CRegistryKey
{
public:
    // Read-write rights of the open operations.
    static constexpr REGSAM kReadWrite =
        READ_CONTROL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS;

    CRegistryKey() = default;
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;
    ~CRegistryKey() = default;

    // --- opening and closing
    // With create set, a missing path is created (every level) and opened.
    bool Open(HKEY root, const char* path, bool create);
    bool OpenOrCreate(const CRegistryKey& parent, const char* path, bool create);
    // The application's own key (the framework's profile key); false when the
    // application has none.
    bool OpenAppKey();
    // A subkey of the application key (name taken as it is), created when it
    // cannot be opened.
    bool OpenAppSubkey(const char* subkey);
    void Close() { m_key.Reset(); }
    // Creates the path below the held key; the new key is not kept open.
    bool CreateSubkey(const char* path);
    HKEY GetHandle() const { return m_key.Get(); }
    bool IsOpen() const { return bool(m_key); }

    // --- reading (false, 0 or the default without a held key)
    int GetSubkeyCount() const;
    int GetValueCount() const;
    bool GetSubkeyName(int index, CString& name) const;
    bool GetValueName(int index, CString& name) const;
    bool GetValueType(const char* name, DWORD& type) const;
    bool GetValueTypeAt(int index, DWORD& type) const;
    bool GetValueSize(const char* name, DWORD& size) const;
    bool GetValueSizeAt(int index, DWORD& size) const;
    bool GetDefaultType(DWORD& type) const { return GetValueType(nullptr, type); }
    bool GetDefaultSize(DWORD& size) const { return GetValueSize(nullptr, size); }

    // Strings: REG_SZ, REG_EXPAND_SZ (not expanded) and REG_MULTI_SZ (its
    // first string), up to the first zero byte.
    bool QueryString(const char* name, CString& text) const;
    bool QueryStringAt(int index, CString& text) const;
    // DWORDs: REG_DWORD and REG_DWORD_BIG_ENDIAN (its four bytes as stored).
    bool QueryDword(const char* name, DWORD& value) const;
    bool QueryDwordAt(int index, DWORD& value) const;
    bool QueryQword(const char* name, uint64_t& value) const;
    bool QueryQwordAt(int index, uint64_t& value) const;
    // size in: the buffer's size; out: the value's size. Without a buffer,
    // only the size is given.
    bool QueryBinary(const char* name, void* buffer, DWORD& size) const;
    bool QueryBinaryAt(int index, void* buffer, DWORD& size) const;
    // The whole binary value into a new buffer; nothing is handed out when
    // either read fails.
    bool QueryBinaryAlloc(const char* name, std::vector<uint8_t>& data) const;
    bool GetDefaultString(CString& text) const { return QueryString(nullptr, text); }
    bool QueryDefaultDword(DWORD& value) const { return QueryDword(nullptr, value); }
    bool QueryDefaultBinary(void* buffer, DWORD& size) const { return QueryBinary(nullptr, buffer, size); }
    bool QueryDefaultQword(uint64_t& value) const { return QueryQword(nullptr, value); }
    CString GetString(const char* name, const char* defaultText) const;
    CString GetStringAt(int index, const char* defaultText) const;
    DWORD GetDword(const char* name, DWORD defaultValue) const;
    DWORD GetDwordAt(int index, DWORD defaultValue) const;

    // --- writing and deleting (false without a held key)
    bool SetString(const char* name, const char* text);
    bool SetDword(const char* name, DWORD value);
    bool SetBinary(const char* name, const void* data, DWORD size);
    bool SetDefaultString(const char* text) { return SetString(nullptr, text); }
    bool SetDefaultDword(DWORD value) { return SetDword(nullptr, value); }
    bool SetDefaultBinary(const void* data, DWORD size) { return SetBinary(nullptr, data, size); }
    bool SetDefaultQword(uint64_t value) { return SetRaw(nullptr, REG_QWORD, &value, sizeof(value)); }
    // Under the name of the value at the index; the stored kind becomes the
    // one written.
    bool SetStringAt(int index, const char* text);
    bool SetDwordAt(int index, DWORD value);
    bool SetBinaryAt(int index, const void* data, DWORD size);
    bool DeleteValue(const char* name);
    bool DeleteValueAt(int index);
    bool DeleteDefaultValue() { return DeleteValue(nullptr); }
    bool DeleteSubkeyTree(const char* name);
    bool DeleteSubkeyTreeAt(int index);
    // True when nothing is left.
    bool DeleteAllValues();
    bool DeleteAllSubkeys();

private:
    struct TQuery
    {
        const int* index = nullptr;
        const char* name = nullptr;
        CString* nameOut = nullptr;
        DWORD* type = nullptr;
        CString* text = nullptr;
        DWORD* dword = nullptr;
        void* binary = nullptr;
        uint64_t* qword = nullptr;
        DWORD* size = nullptr;
    };
    // The one typed query under every reader.
    bool QueryValue(const TQuery& query) const;
    bool OpenBelow(HKEY parent, const char* path, bool create);
    bool SetRaw(const char* name, DWORD type, const void* data, DWORD size);
    // Deletes the first of them until none is left.
    bool DeleteAllOf(int (CRegistryKey::*count)() const, bool (CRegistryKey::*deleteAt)(int));

    CUniqueRegKey m_key;
};

// Leading backslashes of a registry path do not count.
const char* SkipLeadingBackslashes(const char* path);
