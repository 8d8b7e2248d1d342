/*
 * Reads, writes, deletes and lists registry values, below a root key the caller gives or below the
 * application's own key. Most public functions are thin: they open a key for the one call, pass
 * through a shared helper that checks type and size, and let the key's owner object close it. The
 * application functions first fetch the application key and then choose the kind of value by which
 * pointer is not null. A key or value that is absent, or a value of the wrong type, is a failure,
 * and the readers with a default turn it into that default.
 */
#include "kernel/Registry.h"

#include <cstring>
#include <vector>

#include "framework/Handles.h"
#include "framework/WinApp.h"
#include "kernel/RegistryKey.h"

namespace {

// The enumerations read names into buffers of this size.
constexpr DWORD kEnumBuffer = 1024;

// RegCreateKeyExA opens the key or creates it, with any absent keys along the path, so a write
// needs no key prepared beforehand. On failure the result is empty, which WriteValue tests.
CUniqueRegKey OpenForWriting(HKEY root, const char* path)
{
    CUniqueRegKey key;
    if (RegCreateKeyExA(root, SkipLeadingBackslashes(path), 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.Put(), nullptr) != ERROR_SUCCESS)
        key.Release();
    return key;
}

// Opens an existing key and creates nothing. The application-key reader passes false, so its
// subkey is used exactly as given.
CUniqueRegKey OpenForReading(HKEY root, const char* path, bool skipBackslashes = true)
{
    CUniqueRegKey key;
    if (RegOpenKeyExA(root, skipBackslashes ? SkipLeadingBackslashes(path) : path, 0, KEY_QUERY_VALUE,
                      key.Put()) != ERROR_SUCCESS)
        key.Release();
    return key;
}

bool WriteValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size)
{
    const CUniqueRegKey key = OpenForWriting(root, path);
    return key &&
           RegSetValueExA(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

// A value of exactly this kind and size.
bool ReadFixed(HKEY key, const char* name, DWORD wantedType, void* data, DWORD wantedSize)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != wantedType ||
        size != wantedSize)
        return false;
    // Type and size are checked again because another process can change the value between the two
    // calls.
    return RegQueryValueExA(key, name, nullptr, &type, static_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
           type == wantedType && size == wantedSize;
}

// A REG_SZ value, up to its first zero byte.
bool ReadText(HKEY key, const char* name, CString& text)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // Stored text need not end in a zero byte; the extra zeroed byte ends it in that case. If the
    // value grows before the second call, that call fails and text is left alone.
    std::vector<char> data(size_t(size) + 1, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    text = data.data();
    return true;
}

// The body of the application-key readers on an open key.
bool RegReadOpenKeyValue(HKEY key, const char* name, DWORD* dword, CString* text, DWORD* dword2,
                         uint64_t* qword)
{
    // The first pointer that is not null decides, in the order dword, text, dword2, qword; later
    // ones are ignored.
    if (dword != nullptr)
        return ReadFixed(key, name, REG_DWORD, dword, sizeof(DWORD));
    if (text != nullptr)
        return ReadText(key, name, *text);
    if (dword2 != nullptr)
        return ReadFixed(key, name, REG_DWORD, dword2, sizeof(DWORD));
    if (qword != nullptr)
        return ReadFixed(key, name, REG_QWORD, qword, sizeof(uint64_t));
    return false;
}

CUniqueRegKey AppKey()
{
    CWinApp* app = AfxGetApp();
    // Without an application object the wrapper is empty, and both application-key functions then
    // return false.
    return CUniqueRegKey(app != nullptr ? app->GetAppRegistryKey() : nullptr);
}

std::unique_ptr<CStringArray> Enumerate(HKEY root, const char* path, bool values)
{
    // The path is taken with one backslash appended, as it is given otherwise.
    CString withSeparator(path != nullptr ? path : "");
    withSeparator += '\\';
    CUniqueRegKey key;
    if (RegOpenKeyExA(root, withSeparator, 0, KEY_READ, key.Put()) != ERROR_SUCCESS) {
        key.Release();
        return nullptr;
    }
    // Made at the first name, so a key without entries gives null just as one that cannot be
    // opened does.
    std::unique_ptr<CStringArray> names;
    std::vector<char> name(kEnumBuffer);
    std::vector<BYTE> data(kEnumBuffer);
    for (DWORD index = 0;; ++index) {
        // The call overwrites the length with that of the name found, so it is set anew for each
        // entry.
        DWORD nameLength = kEnumBuffer;
        LONG result;
        if (values) {
            DWORD dataLength = kEnumBuffer;
            result = RegEnumValueA(key.Get(), index, name.data(), &nameLength, nullptr, nullptr, data.data(),
                                   &dataLength);
            // The data is dropped; a value too large for the buffer still
            // gives its name.
            if (result == ERROR_MORE_DATA) {
                // Set again, since the failed call may have changed it.
                nameLength = kEnumBuffer;
                result = RegEnumValueA(key.Get(), index, name.data(), &nameLength, nullptr, nullptr, nullptr,
                                       nullptr);
            }
        } else {
            result =
                RegEnumKeyExA(key.Get(), index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
        }
        // Running out of entries and a real failure both end the loop here; the names gathered so
        // far are returned.
        if (result != ERROR_SUCCESS)
            break;
        if (!names)
            names = std::make_unique<CStringArray>();
        names->SetAtGrow(int(index), CString(name.data(), int(nameLength)));
    }
    return names;
}

} // namespace

bool RegWriteDword(HKEY root, const char* path, const char* name, DWORD value)
{
    return WriteValue(root, path, name, REG_DWORD, &value, sizeof(value));
}

bool RegWriteDword2(HKEY root, const char* path, const char* name, DWORD value)
{
    return RegWriteDword(root, path, name, value);
}

bool RegWriteString(HKEY root, const char* path, const char* name, const char* text)
{
    if (text == nullptr)
        text = "";
    // The size takes in the terminating zero: "abc" is stored as 4 bytes, and a null text as 1.
    return WriteValue(root, path, name, REG_SZ, text, DWORD(std::strlen(text) + 1));
}

bool RegWriteQword(HKEY root, const char* path, const char* name, uint64_t value)
{
    return WriteValue(root, path, name, REG_QWORD, &value, sizeof(value));
}

DWORD RegReadDword(HKEY root, const char* path, const char* name, DWORD defaultValue)
{
    DWORD value = defaultValue;
    return RegQueryDword(root, path, name, value) ? value : defaultValue;
}

DWORD RegReadDword2(HKEY root, const char* path, const char* name, DWORD defaultValue)
{
    return RegReadDword(root, path, name, defaultValue);
}

uint64_t RegReadQword(HKEY root, const char* path, const char* name, uint64_t defaultValue)
{
    const CUniqueRegKey key = OpenForReading(root, path);
    uint64_t value = 0;
    return key && ReadFixed(key.Get(), name, REG_QWORD, &value, sizeof(value)) ? value : defaultValue;
}

CString RegReadString(HKEY root, const char* path, const char* name, const char* defaultText)
{
    CString text;
    return RegQueryString(root, path, name, text) ? text : CString(defaultText);
}

CString RegReadDefaultString(HKEY root, const char* path, const char* defaultText)
{
    // A null name addresses the key's unnamed default value.
    return RegReadString(root, path, nullptr, defaultText);
}

bool RegQueryDword(HKEY root, const char* path, const char* name, DWORD& value)
{
    const CUniqueRegKey key = OpenForReading(root, path);
    DWORD read = 0;
    if (!key || !ReadFixed(key.Get(), name, REG_DWORD, &read, sizeof(read)))
        return false;
    // Assigned only after a full success, so the caller's value survives a failed read.
    value = read;
    return true;
}

bool RegQueryString(HKEY root, const char* path, const char* name, CString& text)
{
    const CUniqueRegKey key = OpenForReading(root, path);
    return key && ReadText(key.Get(), name, text);
}

bool RegDeleteValueAt(HKEY root, const char* path, const char* name)
{
    CUniqueRegKey key;
    if (RegOpenKeyExA(root, SkipLeadingBackslashes(path), 0, KEY_WRITE, key.Put()) != ERROR_SUCCESS) {
        key.Release();
        return false;
    }
    return RegDeleteValueA(key.Get(), name) == ERROR_SUCCESS;
}

// Deletes the subkeys first, each by a call of its own, because RegDeleteKeyA refuses a key that
// still has some. A failure part way does not bring back the subkeys already deleted.
bool RegDeleteKeyTree(HKEY root, const char* path)
{
    path = SkipLeadingBackslashes(path);
    {
        // The inner block closes this handle before the key itself is deleted.
        CUniqueRegKey key;
        if (RegOpenKeyExA(root, path, 0, DELETE | KEY_ENUMERATE_SUB_KEYS, key.Put()) != ERROR_SUCCESS) {
            key.Release();
            return false;
        }
        char name[260];
        for (;;) {
            DWORD length = sizeof(name);
            // The index stays 0 because each deletion moves the next subkey into first place;
            // counting up would skip every second one.
            if (RegEnumKeyExA(key.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            // Going on would find the same subkey at index 0 again without end. With that subkey
            // still there the final delete fails too, so the false reaches the first caller.
            if (!RegDeleteKeyTree(key.Get(), name))
                break;
        }
    }
    return RegDeleteKeyA(root, path) == ERROR_SUCCESS;
}

std::unique_ptr<CStringArray> RegEnumSubkeyNames(HKEY root, const char* path)
{
    return Enumerate(root, path, false);
}

std::unique_ptr<CStringArray> RegEnumValueNames(HKEY root, const char* path)
{
    return Enumerate(root, path, true);
}

// --- the application key -----------------------------------------------------

bool RegReadAppValueEx(const char* subkey, const char* name, DWORD* dword, CString* text, DWORD* dword2,
                       uint64_t* qword)
{
    const CUniqueRegKey app = AppKey();
    if (!app)
        return false;
    const CUniqueRegKey key = OpenForReading(app.Get(), subkey, false);
    return key && RegReadOpenKeyValue(key.Get(), name, dword, text, dword2, qword);
}

bool RegWriteAppValueEx(const char* subkey, const char* name, const DWORD* dword, const char* text,
                        const DWORD* dword2, const uint64_t* qword)
{
    const CUniqueRegKey app = AppKey();
    if (!app)
        return false;
    // The application key serves as the root of the ordinary writers, so an absent subkey is
    // created here too. As in reading, the first pointer that is not null decides.
    if (dword != nullptr)
        return RegWriteDword(app.Get(), subkey, name, *dword);
    if (text != nullptr)
        return RegWriteString(app.Get(), subkey, name, text);
    if (dword2 != nullptr)
        return RegWriteDword2(app.Get(), subkey, name, *dword2);
    if (qword != nullptr)
        return RegWriteQword(app.Get(), subkey, name, *qword);
    return false;
}

DWORD RegGetAppDword(const char* subkey, const char* name, DWORD defaultValue)
{
    DWORD value = 0;
    return RegReadAppValueEx(subkey, name, &value, nullptr, nullptr, nullptr) ? value : defaultValue;
}

DWORD RegGetAppDword2(const char* subkey, const char* name, DWORD defaultValue)
{
    // Travels through the second DWORD pointer, yet reads the same REG_DWORD kind as
    // RegGetAppDword.
    DWORD value = 0;
    return RegReadAppValueEx(subkey, name, nullptr, nullptr, &value, nullptr) ? value : defaultValue;
}

CString RegGetAppString(const char* subkey, const char* name, const char* defaultText)
{
    CString text;
    return RegReadAppValueEx(subkey, name, nullptr, &text, nullptr, nullptr) ? text : CString(defaultText);
}

uint64_t RegReadAppValue(const char* subkey, const char* name, uint64_t defaultValue)
{
    uint64_t value = 0;
    return RegReadAppValueEx(subkey, name, nullptr, nullptr, nullptr, &value) ? value : defaultValue;
}

bool RegReadAppDword(const char* subkey, const char* name, DWORD& value)
{
    // Read into a local so that value changes only on success.
    DWORD read = 0;
    if (!RegReadAppValueEx(subkey, name, &read, nullptr, nullptr, nullptr))
        return false;
    value = read;
    return true;
}

bool RegReadAppString(const char* subkey, const char* name, CString& text)
{
    return RegReadAppValueEx(subkey, name, nullptr, &text, nullptr, nullptr);
}

bool RegWriteAppValue(const char* subkey, const char* name, uint64_t value)
{
    return RegWriteAppValueEx(subkey, name, nullptr, nullptr, nullptr, &value);
}

bool RegWriteAppString(const char* subkey, const char* name, const char* text)
{
    // A null text would mean "no text given" to RegWriteAppValueEx, which would then write nothing
    // and return false; the empty string makes it store an empty value.
    return RegWriteAppValueEx(subkey, name, nullptr, text != nullptr ? text : "", nullptr, nullptr);
}
