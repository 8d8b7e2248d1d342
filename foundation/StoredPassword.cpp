#include "foundation/StoredPassword.h"

#include <cstring>

#include <windows.h>
#include <wincrypt.h>

#include "foundation/PassPhrase.h"

namespace {

// Every DPAPI blob begins with its version (1) and the 16 bytes that name
// the protection provider: on Windows the GUID of the default provider,
// df9d8cd0-1501-11d1-8c7a-00c04fc297eb; Wine's crypt32 writes its own mark
// there. An RC4 value of the old format begins with either by chance only
// (2^-160).
constexpr uint8_t kDpapiVersion[4] = {0x01, 0x00, 0x00, 0x00};
constexpr uint8_t kProviderWindows[16] = {0xd0, 0x8c, 0x9d, 0xdf, 0x01, 0x15, 0xd1, 0x11,
                                          0x8c, 0x7a, 0x00, 0xc0, 0x4f, 0xc2, 0x97, 0xeb};
constexpr uint8_t kProviderWine[16] = {'W', 'i', 'n', 'e', ' ', 'C', 'r', 'y',
                                       'p', 't', '3', '2', ' ', 'o', 'k', 0};

bool IsDpapiBlob(const uint8_t* bytes, uint32_t length)
{
    if (length < 20 || std::memcmp(bytes, kDpapiVersion, 4) != 0)
        return false;
    return std::memcmp(bytes + 4, kProviderWindows, 16) == 0 ||
           std::memcmp(bytes + 4, kProviderWine, 16) == 0;
}

// LocalFree on the way out, after wiping what the blob held.
class LocalBlob
{
public:
    LocalBlob() = default;
    LocalBlob(const LocalBlob&) = delete;
    LocalBlob& operator=(const LocalBlob&) = delete;
    ~LocalBlob()
    {
        if (m_blob.pbData != nullptr) {
            SecureZeroMemory(m_blob.pbData, m_blob.cbData);
            LocalFree(m_blob.pbData);
        }
    }
    DATA_BLOB* Put() { return &m_blob; }
    const DATA_BLOB& Get() const { return m_blob; }

private:
    DATA_BLOB m_blob{0, nullptr};
};

} // namespace

bool ProtectPassword(const char* text, std::vector<uint8_t>& blob)
{
    blob.clear();
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    DATA_BLOB plain{DWORD(length), reinterpret_cast<BYTE*>(const_cast<char*>(text != nullptr ? text : ""))};
    LocalBlob sealed;
    if (!CryptProtectData(&plain, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          sealed.Put()))
        return false;
    const DATA_BLOB& out = sealed.Get();
    blob.assign(out.pbData, out.pbData + out.cbData);
    return true;
}

bool UnprotectPassword(const uint8_t* bytes, uint32_t length, const char* legacyPassPhrase, CString& text,
                       bool& legacy)
{
    legacy = false;
    if (bytes == nullptr && length != 0)
        return false;
    if (!IsDpapiBlob(bytes, length)) {
        if (!DecryptWithPassPhrase(legacyPassPhrase, bytes, length, text))
            return false;
        legacy = true;
        return true;
    }
    DATA_BLOB sealed{DWORD(length), const_cast<BYTE*>(bytes)};
    LocalBlob plain;
    if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            plain.Put()))
        return false;
    const DATA_BLOB& out = plain.Get();
    text.SetString(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    return true;
}
