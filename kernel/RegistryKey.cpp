/*
 * Holds one open registry key and reads, writes, enumerates and deletes through it. A request for
 * a value's name, type, size or data is packed into a TQuery and answered by QueryValue, which
 * finds the value, checks its kind and copies out what was asked. Writers meet in SetRaw, and
 * those that take an index first turn it into a name. An open has to succeed first, because
 * without a held key the operations fail or count zero.
 */
#include "kernel/RegistryKey.h"

#include <cstring>
#include <memory>
#include <type_traits>

#include "framework/WinApp.h"
#include "kernel/Registry.h"

namespace {

// Name buffers of the enumerations: a value or key name is at most 255
// characters; 260 leaves room for the terminator.
constexpr DWORD kNameBuffer = 260;

// Creates the path below the parent (every missing level) and closes it.
bool CreatePath(HKEY parent, const char* path)
{
    // This handle lives only until the return, so KEY_READ is enough; the caller opens the path
    // again with the rights it needs. A path that already exists also succeeds, since
    // RegCreateKeyExA then simply opens it.
    CUniqueRegKey created;
    return RegCreateKeyExA(parent, path, 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                           created.Put(), nullptr) == ERROR_SUCCESS;
}

// The text of string data: up to the first zero byte.
CString TextOf(const std::vector<char>& data)
{
    // The text is taken up to a zero byte, so the data must contain one; QueryValue sees to that
    // by making the vector one zero byte longer than the value.
    return CString(data.data());
}

} // namespace

const char* SkipLeadingBackslashes(const char* path)
{
    if (path == nullptr)
        return nullptr;
    // The result points into the caller's text and lives no longer than it. "\\Software\App" gives
    // "Software\App", and a path of backslashes alone gives an empty path.
    while (*path == '\\')
        ++path;
    return path;
}

// --- opening and closing ------------------------------------------------------

bool CRegistryKey::OpenBelow(HKEY parent, const char* path, bool create)
{
    // Closing comes before any check, so a failed open leaves the holder empty and not on its
    // earlier key.
    Close();
    if (parent == nullptr)
        return false;
    path = SkipLeadingBackslashes(path);
    LONG result = RegOpenKeyExA(parent, path, 0, kReadWrite, m_key.Put());
    // Only a missing path is created; an access error, for example, ends as a failure with nothing
    // written. CreatePath keeps no handle, so the path is opened a second time, and an old and a
    // new key end up with the same rights.
    if (result == ERROR_FILE_NOT_FOUND && create && CreatePath(parent, path))
        result = RegOpenKeyExA(parent, path, 0, kReadWrite, m_key.Put());
    if (result != ERROR_SUCCESS)
        m_key.Release(); // a failed open leaves nothing to close
    return IsOpen();
}

bool CRegistryKey::Open(HKEY root, const char* path, bool create)
{
    return OpenBelow(root, path, create);
}

bool CRegistryKey::OpenOrCreate(const CRegistryKey& parent, const char* path, bool create)
{
    // OpenBelow closes this holder first, which would close the parent's handle before it is used.
    // Refusing here also leaves the held key open.
    if (&parent == this)
        return false;
    return OpenBelow(parent.m_key.Get(), path, create);
}

bool CRegistryKey::OpenAppKey()
{
    Close();
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return false;
    // The holder takes over the handle and closes it later.
    m_key.Reset(app->GetAppRegistryKey());
    return IsOpen();
}

bool CRegistryKey::OpenAppSubkey(const char* subkey)
{
    Close();
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return false;
    // The application key is needed only to reach the subkey and is closed on return; the subkey's
    // handle stays valid without it.
    const CUniqueRegKey appKey(app->GetAppRegistryKey());
    if (!appKey)
        return false;
    // Unlike OpenBelow, every failure to open leads to the create call, not just a missing key.
    // The name goes in unchanged, so leading backslashes are not skipped here.
    if (RegOpenKeyExA(appKey.Get(), subkey, 0, KEY_ALL_ACCESS, m_key.Put()) != ERROR_SUCCESS) {
        m_key.Release();
        if (RegCreateKeyExA(appKey.Get(), subkey, 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, m_key.Put(), nullptr) != ERROR_SUCCESS)
            m_key.Release();
    }
    return IsOpen();
}

bool CRegistryKey::CreateSubkey(const char* path)
{
    return IsOpen() && CreatePath(m_key.Get(), SkipLeadingBackslashes(path));
}

// --- reading -------------------------------------------------------------------

int CRegistryKey::GetSubkeyCount() const
{
    DWORD count = 0;
    // Zero stands for a closed holder, a failed query and an empty key alike.
    if (!IsOpen() || RegQueryInfoKeyA(m_key.Get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    return int(count);
}

int CRegistryKey::GetValueCount() const
{
    DWORD count = 0;
    if (!IsOpen() || RegQueryInfoKeyA(m_key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      &count, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    return int(count);
}

bool CRegistryKey::GetSubkeyName(int index, CString& name) const
{
    if (!IsOpen() || index < 0)
        return false;
    char buffer[kNameBuffer];
    DWORD length = kNameBuffer;
    // The length goes in as the buffer's size with the terminator and comes back as the name's
    // length without it.
    if (RegEnumKeyExA(m_key.Get(), DWORD(index), buffer, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return false;
    name.SetString(buffer, int(length));
    return true;
}

bool CRegistryKey::GetValueName(int index, CString& name) const
{
    return QueryValue(TQuery{.index = &index, .nameOut = &name});
}

bool CRegistryKey::GetValueType(const char* name, DWORD& type) const
{
    return QueryValue(TQuery{.name = name, .type = &type});
}

bool CRegistryKey::GetValueTypeAt(int index, DWORD& type) const
{
    return QueryValue(TQuery{.index = &index, .type = &type});
}

bool CRegistryKey::GetValueSize(const char* name, DWORD& size) const
{
    return QueryValue(TQuery{.name = name, .size = &size});
}

bool CRegistryKey::GetValueSizeAt(int index, DWORD& size) const
{
    return QueryValue(TQuery{.index = &index, .size = &size});
}

bool CRegistryKey::QueryString(const char* name, CString& text) const
{
    return QueryValue(TQuery{.name = name, .text = &text});
}

bool CRegistryKey::QueryStringAt(int index, CString& text) const
{
    return QueryValue(TQuery{.index = &index, .text = &text});
}

bool CRegistryKey::QueryDword(const char* name, DWORD& value) const
{
    return QueryValue(TQuery{.name = name, .dword = &value});
}

bool CRegistryKey::QueryDwordAt(int index, DWORD& value) const
{
    return QueryValue(TQuery{.index = &index, .dword = &value});
}

bool CRegistryKey::QueryQword(const char* name, uint64_t& value) const
{
    return QueryValue(TQuery{.name = name, .qword = &value});
}

bool CRegistryKey::QueryQwordAt(int index, uint64_t& value) const
{
    return QueryValue(TQuery{.index = &index, .qword = &value});
}

bool CRegistryKey::QueryBinary(const char* name, void* buffer, DWORD& size) const
{
    return QueryValue(TQuery{.name = name, .binary = buffer, .size = &size});
}

bool CRegistryKey::QueryBinaryAt(int index, void* buffer, DWORD& size) const
{
    return QueryValue(TQuery{.index = &index, .binary = buffer, .size = &size});
}

bool CRegistryKey::QueryBinaryAlloc(const char* name, std::vector<uint8_t>& data) const
{
    // A value of another kind has no bytes to give: a zero-filled buffer
    // handed out for it would pass for data.
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (!QueryValue(TQuery{.name = name, .type = &type, .size = &size}) || type != REG_BINARY)
        return false;
    // At least one byte is allocated, because an empty vector may give a null pointer, and
    // QueryValue takes a null buffer as a request for the size alone.
    std::vector<uint8_t> buffer(size ? size : 1);
    if (!QueryBinary(name, buffer.data(), size))
        return false;
    // The second read has set the size anew, so a value that shrank in between is cut to its
    // present length. One that grew no longer fits and fails above.
    buffer.resize(size);
    data.swap(buffer);
    return true;
}

CString CRegistryKey::GetString(const char* name, const char* defaultText) const
{
    CString text;
    return QueryString(name, text) ? text : CString(defaultText);
}

CString CRegistryKey::GetStringAt(int index, const char* defaultText) const
{
    CString text;
    return QueryStringAt(index, text) ? text : CString(defaultText);
}

DWORD CRegistryKey::GetDword(const char* name, DWORD defaultValue) const
{
    DWORD value = 0;
    return QueryDword(name, value) ? value : defaultValue;
}

DWORD CRegistryKey::GetDwordAt(int index, DWORD defaultValue) const
{
    DWORD value = 0;
    return QueryDwordAt(index, value) ? value : defaultValue;
}

// Works in two steps: a call without a data buffer finds the value with its type and size, then
// the switch reads the data if the output for that kind was given. QueryDword on a REG_SZ value,
// for example, finds text null and describes false, so it fails and leaves the caller's number
// alone. A given index takes precedence over the name.
bool CRegistryKey::QueryValue(const TQuery& query) const
{
    if (!IsOpen())
        return false;
    HKEY key = m_key.Get();

    DWORD type = 0;
    DWORD size = 0;
    CString enumerated;
    if (query.index != nullptr) {
        // As a DWORD, -1 would become index 4294967295.
        if (*query.index < 0)
            return false;
        char name[kNameBuffer];
        DWORD nameLength = kNameBuffer;
        if (RegEnumValueA(key, DWORD(*query.index), name, &nameLength, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            return false;
        enumerated.SetString(name, int(nameLength));
        if (query.nameOut != nullptr)
            *query.nameOut = enumerated;
    } else if (RegQueryValueExA(key, query.name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return false;
    }
    // Written before the kind is looked at, so the caller's type can change even when the query
    // then fails.
    if (query.type != nullptr)
        *query.type = type;
    // A query for the name, type or size needs no data, so it succeeds for each kind listed below
    // without a second read.
    const bool describes = query.nameOut != nullptr || query.type != nullptr || query.size != nullptr;

    // An enumerated value is read under its name; failing that, under the
    // name given (the default value without one).
    auto read = [&](void* data, DWORD& length) {
        DWORD kept = length;
        DWORD kind = 0;
        if (query.index != nullptr && RegQueryValueExA(key, enumerated, nullptr, &kind,
                                                       static_cast<BYTE*>(data), &length) == ERROR_SUCCESS)
            return true;
        // A call that finds the buffer too small overwrites length with the size it needs. With a
        // 4-byte buffer and an 8-byte value the next call would be told 8 and could write past the
        // end, so the real size is put back.
        length = kept;
        return RegQueryValueExA(key, query.name, nullptr, &kind, static_cast<BYTE*>(data), &length) ==
               ERROR_SUCCESS;
    };
    // A number is given only when the value holds exactly its bytes.
    auto readNumber = [&](auto* out) {
        std::remove_pointer_t<decltype(out)> value = 0;
        DWORD length = sizeof(value);
        // A REG_DWORD stored with 2 bytes reads successfully but gives length 2, not 4, and is
        // refused; one with 8 bytes does not fit and fails in the read. Either way the output
        // keeps its old value.
        const bool whole = read(&value, length) && length == sizeof(value);
        if (whole)
            *out = value;
        return whole;
    };

    bool ok = false;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
        if (query.text == nullptr) {
            ok = describes;
        } else if (size == 0) {
            query.text->Empty();
            ok = true;
        } else {
            // Stored strings need not end in a zero byte. For "abc" stored as 3 bytes the vector
            // has 4, and the last stays zero because only size bytes are offered to the read.
            std::vector<char> data(size_t(size) + 1, '\0');
            DWORD length = size;
            ok = read(data.data(), length);
            if (ok)
                *query.text = TextOf(data);
        }
        break;
    case REG_BINARY:
        if (query.binary != nullptr && query.size != nullptr) {
            // The caller's size is the limit of the read. If the value is larger the read fails,
            // and the caller's size stays as it was.
            DWORD length = *query.size;
            ok = read(query.binary, length);
            size = length;
        } else {
            ok = describes;
        }
        break;
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        // No byte swap is made: big-endian data 00 00 00 01 comes out as 0x01000000.
        ok = query.dword != nullptr ? readNumber(query.dword) : describes;
        break;
    case REG_QWORD:
        ok = query.qword != nullptr ? readNumber(query.qword) : describes;
        break;
    // Other kinds, such as REG_NONE, fail here even when just the name, type or size was asked
    // for.
    default:
        return false;
    }
    if (ok && query.size != nullptr)
        *query.size = size;
    return ok;
}

// --- writing and deleting --------------------------------------------------------

bool CRegistryKey::SetRaw(const char* name, DWORD type, const void* data, DWORD size)
{
    return IsOpen() &&
           RegSetValueExA(m_key.Get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool CRegistryKey::SetString(const char* name, const char* text)
{
    if (text == nullptr)
        text = "";
    // The terminator is counted, so "abc" is written as 4 bytes and a null text as 1.
    return SetRaw(name, REG_SZ, text, DWORD(std::strlen(text) + 1));
}

bool CRegistryKey::SetDword(const char* name, DWORD value)
{
    return SetRaw(name, REG_DWORD, &value, sizeof(value));
}

bool CRegistryKey::SetBinary(const char* name, const void* data, DWORD size)
{
    return SetRaw(name, REG_BINARY, data, size);
}

bool CRegistryKey::SetStringAt(int index, const char* text)
{
    CString name;
    // The index is resolved to a name first because the registry writes by name. An unnamed
    // default value gives an empty name, which addresses that same value.
    return GetValueName(index, name) && SetString(name, text);
}

bool CRegistryKey::SetDwordAt(int index, DWORD value)
{
    CString name;
    return GetValueName(index, name) && SetDword(name, value);
}

bool CRegistryKey::SetBinaryAt(int index, const void* data, DWORD size)
{
    CString name;
    return GetValueName(index, name) && SetBinary(name, data, size);
}

bool CRegistryKey::DeleteValue(const char* name)
{
    return IsOpen() && RegDeleteValueA(m_key.Get(), name) == ERROR_SUCCESS;
}

bool CRegistryKey::DeleteValueAt(int index)
{
    CString name;
    return GetValueName(index, name) && DeleteValue(name);
}

bool CRegistryKey::DeleteSubkeyTree(const char* name)
{
    // The held key serves as the root, so the name is looked up below it.
    return IsOpen() && RegDeleteKeyTree(m_key.Get(), name);
}

bool CRegistryKey::DeleteSubkeyTreeAt(int index)
{
    CString name;
    return GetSubkeyName(index, name) && DeleteSubkeyTree(name);
}

bool CRegistryKey::DeleteAllOf(int (CRegistryKey::*count)() const, bool (CRegistryKey::*deleteAt)(int))
{
    if (!IsOpen())
        return false;
    // Index 0 is deleted each time because the remaining items move down; counting upwards would
    // skip some. Three values take three calls with index 0. The first failure ends the loop,
    // which would otherwise try the same item forever.
    while ((this->*count)() > 0) {
        if (!(this->*deleteAt)(0))
            return false;
    }
    return true;
}

bool CRegistryKey::DeleteAllValues()
{
    return DeleteAllOf(&CRegistryKey::GetValueCount, &CRegistryKey::DeleteValueAt);
}

bool CRegistryKey::DeleteAllSubkeys()
{
    return DeleteAllOf(&CRegistryKey::GetSubkeyCount, &CRegistryKey::DeleteSubkeyTreeAt);
}
