#include "foundation/CryptSession.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr char kBaseProvider[] = "Microsoft Base Cryptographic Provider v1.0";
constexpr DWORD kExchangePairFlags = 512u << 16; // 512-bit RSA, private half not exportable
constexpr DWORD kSessionKeyFlags = (128u << 16) | CRYPT_EXPORTABLE;
constexpr DWORD kProvRsaAes = 24; // no provider name for this type

} // namespace

bool CCryptSession::Fail()
{
    m_lastError = ::GetLastError();
    return false;
}

bool CCryptSession::Refuse(uint32_t error)
{
    m_lastError = error;
    return false;
}

void CCryptSession::DestroySessionKeys()
{
    m_sessionKey.Reset();
    m_receiveKey.Reset();
    m_sendKey.Reset();
}

bool CCryptSession::Init(const char* container, uint32_t providerType)
{
    // Make sure the container exists. Another process may create it between
    // our open and our create (two programs started at once): its "exists"
    // answer means the open can now succeed.
    const char* provider = providerType == kProvRsaAes ? nullptr : kBaseProvider;
    {
        CUniqueCryptProvider probe;
        if (!CryptAcquireContextA(probe.Put(), container, provider, providerType, 0) &&
            !CryptAcquireContextA(probe.Put(), container, provider, providerType, CRYPT_NEWKEYSET) &&
            !(::GetLastError() == static_cast<DWORD>(NTE_EXISTS) &&
              CryptAcquireContextA(probe.Put(), container, provider, providerType, 0)))
            return false;
    }

    if (m_context)
        return false;
    HCRYPTPROV context = 0;
    if (!CryptAcquireContextA(&context, container, nullptr, providerType, 0))
        return false;
    m_context.Reset(context);

    // The user's pair is made here, and the context that made it opened
    // anew: Wine's provider writes a new pair to the container only as that
    // context closes, so the user's other sessions (each call's own) would
    // not find it and could not unwrap the service's key. A pair that cannot
    // be made now is tried again when it is needed.
    CUniqueCryptKey pair;
    if (CryptGetUserKey(m_context.Get(), AT_KEYEXCHANGE, pair.Put()) ||
        !CryptGenKey(m_context.Get(), AT_KEYEXCHANGE, kExchangePairFlags, pair.Put()))
        return true;
    pair.Reset();
    m_context.Reset();
    if (!CryptAcquireContextA(&context, container, nullptr, providerType, 0))
        return false;
    m_context.Reset(context);
    return true;
}

bool CCryptSession::PrepareExchangePair()
{
    m_exchangeKey.Reset();
    if (!CryptGetUserKey(m_context.Get(), AT_KEYEXCHANGE, m_exchangeKey.Put()) &&
        !CryptGenKey(m_context.Get(), AT_KEYEXCHANGE, kExchangePairFlags, m_exchangeKey.Put()))
        return Fail();

    DWORD size = 0;
    if (!CryptExportKey(m_exchangeKey.Get(), 0, PUBLICKEYBLOB, 0, nullptr, &size))
        return Fail();
    std::unique_ptr<uint8_t[]> blob(new (std::nothrow) uint8_t[size]);
    if (!blob)
        return Refuse(ERROR_NOT_ENOUGH_MEMORY);
    if (!CryptExportKey(m_exchangeKey.Get(), 0, PUBLICKEYBLOB, 0, blob.get(), &size))
        return Fail();
    m_publicKey = std::move(blob);
    m_publicKeyLength = size;
    return true;
}

bool CCryptSession::ExportPublicKey(uint8_t* buffer, uint32_t capacity, uint32_t& length)
{
    if (!PrepareExchangePair() || m_publicKeyLength > capacity)
        return false;
    std::memcpy(buffer, m_publicKey.get(), m_publicKeyLength);
    length = m_publicKeyLength;
    return true;
}

bool CCryptSession::GetPublicKeyHex(CString& out, uint32_t maxLength)
{
    if (!PrepareExchangePair())
        return false;
    for (uint32_t i = 0; i < m_publicKeyLength; ++i) {
        out.AppendFormat("%02x", m_publicKey[i]);
        if (uint32_t(out.GetLength()) > maxLength)
            return false;
    }
    return true;
}

bool CCryptSession::CreateSessionKey(const uint8_t* peerPublicKey, uint32_t peerKeyLength, uint8_t* out,
                                     uint32_t capacity, uint32_t& blobLength)
{
    CUniqueCryptKey peerKey;
    if (!CryptImportKey(m_context.Get(), peerPublicKey, peerKeyLength, 0, 0, peerKey.Put()))
        return false;
    // The new key replaces the held one only once it is on its way to the
    // peer: until then the peer still enciphers with the old one.
    CUniqueCryptKey session, receive, send;
    if (!CryptGenKey(m_context.Get(), CALG_RC4, kSessionKeyFlags, session.Put()))
        return false;
    // The side that made the key streams too: each stream gets its own copy,
    // at the start of the key stream as the importing side's are.
    if (!CryptDuplicateKey(session.Get(), nullptr, 0, receive.Put()) ||
        !CryptDuplicateKey(session.Get(), nullptr, 0, send.Put()))
        return Fail();
    DWORD length = capacity;
    if (!CryptExportKey(session.Get(), peerKey.Get(), SIMPLEBLOB, 0, out, &length))
        return false;
    m_sessionKey = std::move(session);
    m_receiveKey = std::move(receive);
    m_sendKey = std::move(send);
    m_receivePosition = 0;
    m_sendPosition = 0;
    blobLength = length;
    return true;
}

bool CCryptSession::ImportSessionKey(const uint8_t* blob, uint32_t length)
{
    if (!m_context)
        return false;
    // Earlier keys go first, the stream keys too, so none of them leaks or
    // outlives the session it belonged to.
    DestroySessionKeys();
    // The header is checked before anything reaches the provider: Wine's
    // ignores the wrapping algorithm, and a blob of another type (a key pair)
    // would be taken into the user's container.
    if (!blob || length < sizeof(BLOBHEADER) + sizeof(ALG_ID))
        return Refuse(uint32_t(NTE_BAD_DATA));
    BLOBHEADER header;
    ALG_ID wrapping = 0;
    std::memcpy(&header, blob, sizeof header);
    std::memcpy(&wrapping, blob + sizeof header, sizeof wrapping);
    if (header.bType != SIMPLEBLOB)
        return Refuse(uint32_t(NTE_BAD_TYPE));
    if (wrapping != CALG_RSA_KEYX)
        return Refuse(uint32_t(NTE_BAD_ALGID));
    // The container's exchange pair unwraps the key. It is named explicitly:
    // Wine's provider, unlike Windows', does not take 0 to mean that pair.
    CUniqueCryptKey pair;
    if (!CryptGetUserKey(m_context.Get(), AT_KEYEXCHANGE, pair.Put()))
        return Fail();
    bool ok = true;
    for (CUniqueCryptKey* target : {&m_sessionKey, &m_receiveKey, &m_sendKey}) {
        if (!CryptImportKey(m_context.Get(), blob, length, pair.Get(), 0, target->Put())) {
            ok = Fail();
            break;
        }
    }
    if (ok) {
        // What the blob announced is not trusted: the imported key is asked.
        ALG_ID algorithm = 0;
        DWORD bits = 0;
        DWORD size = sizeof(algorithm);
        if (!CryptGetKeyParam(m_sessionKey.Get(), KP_ALGID, reinterpret_cast<BYTE*>(&algorithm), &size, 0))
            ok = Fail();
        size = sizeof(bits);
        if (ok && !CryptGetKeyParam(m_sessionKey.Get(), KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &size, 0))
            ok = Fail();
        if (ok && algorithm != CALG_RC4)
            ok = Refuse(uint32_t(NTE_BAD_ALGID));
        if (ok && bits != kSessionKeyBits)
            ok = Refuse(uint32_t(NTE_BAD_LEN));
    }
    if (!ok)
        DestroySessionKeys();
    return ok;
}

bool CCryptSession::Skip(HCRYPTKEY key, uint32_t& streamPosition, uint32_t count)
{
    uint8_t scratch[4096];
    while (count > 0) {
        DWORD chunk = std::min<uint32_t>(count, sizeof(scratch));
        if (!CryptDecrypt(key, 0, FALSE, 0, scratch, &chunk))
            return Fail();
        streamPosition += chunk;
        count -= chunk;
    }
    return true;
}

bool CCryptSession::Encrypt(uint8_t* data, uint32_t length, bool wholeMessage, uint32_t position)
{
    if (wholeMessage) {
        DWORD size = length;
        return CryptEncrypt(m_sessionKey.Get(), 0, TRUE, 0, data, &size, length) ? true : Fail();
    }
    if (!m_sendKey)
        return false;
    if (length == 0)
        return true;
    // A position ahead is reached exactly; one behind is enciphered at the
    // current offset.
    const uint32_t gap = position - m_sendPosition;
    if (gap != 0 && gap < 0x80000000u && !Skip(m_sendKey.Get(), m_sendPosition, gap))
        return false;
    DWORD size = length;
    if (!CryptEncrypt(m_sendKey.Get(), 0, FALSE, 0, data, &size, length))
        return Fail();
    m_sendPosition += length;
    return true;
}

bool CCryptSession::Decrypt(uint8_t* data, uint32_t length, bool wholeMessage, uint32_t position)
{
    if (wholeMessage) {
        DWORD size = length;
        return CryptDecrypt(m_sessionKey.Get(), 0, TRUE, 0, data, &size) ? true : Fail();
    }
    if (!m_receiveKey)
        return false;
    if (length == 0)
        return true; // carries nothing: no key stream is spent on it
    // Lost packets are skipped by running the key stream forward to exactly the
    // packet's position; a packet behind (a duplicate, a late one) or too far
    // ahead is refused and nothing changes.
    const uint32_t gap = position - m_receivePosition;
    if (gap >= kMaxReceiveGap)
        return false;
    if (gap != 0 && !Skip(m_receiveKey.Get(), m_receivePosition, gap))
        return false;
    DWORD size = length;
    if (!CryptDecrypt(m_receiveKey.Get(), 0, FALSE, 0, data, &size))
        return Fail();
    m_receivePosition += length;
    return true;
}

void CCryptSession::ResetStreams()
{
    m_receivePosition = 0;
    m_sendPosition = 0;
    // Final set: each key starts its stream afresh afterwards.
    uint8_t scratch[5] = {'1', '2', '3', '4', '\0'};
    DWORD size = sizeof(scratch);
    if (m_receiveKey)
        CryptDecrypt(m_receiveKey.Get(), 0, TRUE, 0, scratch, &size);
    size = sizeof(scratch);
    if (m_sendKey)
        CryptEncrypt(m_sendKey.Get(), 0, TRUE, 0, scratch, &size, sizeof(scratch));
}
