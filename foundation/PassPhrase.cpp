/*
 * Enciphers and deciphers short texts with RC4 and supplies the pass phrases for them. Both
 * directions build a PassPhraseKey, which acquires a provider, hashes the phrase and derives the
 * key, so the same phrase leads to the same key. The work is done in a private buffer that is
 * wiped where it held plain text. The phrases come from the security settings, with built-in
 * defaults behind them.
 */
#include "foundation/PassPhrase.h"

#include <cstring>
#include <memory>
#include <new>

#include <windows.h>
#include <wincrypt.h>

#include "foundation/CryptHandles.h"
#include "foundation/SecuritySettings.h"

namespace {

// The fixed phrases of the stored account and proxy passwords; they stay the
// defaults so that passwords stored under them can still be read.
constexpr char kDefaultAccountPassPhrase[] = "Q-+=Zelmorathivund472!";
constexpr char kDefaultProxyPassPhrase[] = "kov*/%TRupe385MXwi?&";

// Provider, hash and RC4 key of one call, released in reverse order.
class PassPhraseKey
{
public:
    bool Derive(const char* passPhrase)
    {
        uintptr_t provider = 0;
        if (!AcquireCryptContext(provider))
            return false;
        m_provider.Reset(HCRYPTPROV(provider));
        if (!CryptCreateHash(m_provider.Get(), CALG_MD5, 0, 0, m_hash.Put()))
            return false;
        // A null phrase counts as length 0, like an empty one.
        const DWORD length = passPhrase ? DWORD(std::strlen(passPhrase)) : 0;
        if (!CryptHashData(m_hash.Get(), reinterpret_cast<const BYTE*>(passPhrase), length, 0))
            return false;
        // Exportable only: the provider's default RC4 key length.
        return CryptDeriveKey(m_provider.Get(), CALG_RC4, m_hash.Get(), CRYPT_EXPORTABLE, m_key.Put()) !=
               FALSE;
    }

    HCRYPTKEY Key() const { return m_key.Get(); }

private:
    // The order of these members matters: destruction runs backwards, so key and hash go before
    // the provider in which they were made.
    CUniqueCryptProvider m_provider;
    CUniqueCryptHash m_hash;
    CUniqueCryptKey m_key;
};

CString ReadPassPhrase(const char* valueName, const char* fallback)
{
    const CString phrase = ReadSecuritySetting(valueName);
    return phrase.IsEmpty() ? CString(fallback) : phrase;
}

} // namespace

bool AcquireCryptContext(uintptr_t& provider)
{
    HCRYPTPROV handle = 0;
    // A user without a default key container gets NTE_BAD_KEYSET, and the container is then
    // created. Other errors are not retried. On success the caller owns the context.
    if (!CryptAcquireContextA(&handle, nullptr, nullptr, PROV_RSA_FULL, 0)) {
        if (GetLastError() != DWORD(NTE_BAD_KEYSET) ||
            !CryptAcquireContextA(&handle, nullptr, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET))
            return false;
    }
    provider = handle;
    return true;
}

bool CheckKeyContainer()
{
    uintptr_t handle = 0;
    if (!AcquireCryptContext(handle))
        return false;
    const CUniqueCryptProvider provider{HCRYPTPROV(handle)};
    for (DWORD kind : {DWORD(AT_SIGNATURE), DWORD(AT_KEYEXCHANGE)}) {
        CUniqueCryptKey key;
        // A pair is generated only when the container reports that it has none; a different error
        // ends the check.
        if (!CryptGetUserKey(provider.Get(), kind, key.Put()) &&
            (GetLastError() != DWORD(NTE_NO_KEY) || !CryptGenKey(provider.Get(), kind, 0, key.Put())))
            return false;
    }
    return true;
}

bool EncryptWithPassPhrase(const char* passPhrase, const char* text, uint8_t*& buffer, uint32_t& length)
{
    buffer = nullptr;
    length = 0;
    PassPhraseKey key;
    if (!key.Derive(passPhrase))
        return false;
    const DWORD size = DWORD((text ? std::strlen(text) : 0) + 1);
    // Zero-initialised, so a null text is enciphered as a single zero byte, like an empty one.
    // "abc" takes 4 bytes.
    uint8_t* data = new (std::nothrow) uint8_t[size]();
    if (!data)
        return false;
    if (text)
        std::memcpy(data, text, size);
    DWORD dataLength = size;
    // Enciphers in place. RC4 is a stream cipher and keeps the length, so a different length
    // counts as failure.
    if (!CryptEncrypt(key.Key(), 0, TRUE, 0, data, &dataLength, size) || dataLength != size) {
        // The buffer may still hold the plain text.
        SecureZeroMemory(data, size);
        delete[] data;
        return false;
    }
    buffer = data;
    length = size;
    return true;
}

bool DecryptWithPassPhrase(const char* passPhrase, const uint8_t* bytes, uint32_t length, CString& text)
{
    // At least one byte, so that length 0 still gives a valid buffer.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length ? length : 1]);
    if (!copy)
        return false;
    if (length > 0)
        std::memcpy(copy.get(), bytes, length);
    PassPhraseKey key;
    bool ok = key.Derive(passPhrase);
    DWORD dataLength = length;
    // Without bytes there is nothing to decipher and the text becomes empty, but the key must
    // still be derivable.
    if (ok && length > 0)
        ok = CryptDecrypt(key.Key(), 0, TRUE, 0, copy.get(), &dataLength) != FALSE;
    if (ok) {
        const void* zero = std::memchr(copy.get(), 0, dataLength);
        const size_t textLength = zero ? static_cast<const uint8_t*>(zero) - copy.get() : dataLength;
        text.SetString(reinterpret_cast<const char*>(copy.get()), int(textLength));
    }
    // Wipes the deciphered bytes on success and failure alike, before the buffer is freed.
    SecureZeroMemory(copy.get(), length);
    return ok;
}

CString GetAccountPassPhrase()
{
    return ReadPassPhrase("AccountPassPhrase", kDefaultAccountPassPhrase);
}

CString GetProxyPassPhrase()
{
    return ReadPassPhrase("ProxyPassPhrase", kDefaultProxyPassPhrase);
}
