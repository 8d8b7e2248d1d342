#pragma once
// Keys of one enciphered link: with the service or with a peer.
//
// The user's persistent 512-bit RSA exchange pair lives in a named key
// container (the same pair for every object of one Windows user); its public
// half goes to the other side, which answers with an RC4 session key wrapped
// under it (SIMPLEBLOB). The session key enciphers whole messages (each from the
// start of the key stream) and two continuous streams, one per direction, whose
// byte positions let a receiver skip lost packets.
//
// No lock: the owner serialises every call. Windows only.
#include <cstdint>
#include <memory>

#include "foundation/CryptHandles.h"
#include "framework/String.h"

class CCryptSession
{
public:
    // A packet this far or farther ahead of the receive position is refused;
    // a nearer one is reached by running the key stream forward. Peers count
    // on this bound.
    static constexpr uint32_t kMaxReceiveGap = 4800000;
    // The one kind of session key the other side may send: 128-bit RC4.
    static constexpr uint32_t kSessionKeyBits = 128;

    CCryptSession() = default;
    CCryptSession(const CCryptSession&) = delete;
    CCryptSession& operator=(const CCryptSession&) = delete;
    ~CCryptSession() = default;

    bool Init(const char* container, uint32_t providerType);

    // The exchange pair's public key as a PUBLICKEYBLOB (84 bytes for 512 bits).
    bool ExportPublicKey(uint8_t* buffer, uint32_t capacity, uint32_t& length);
    // Appends two lower-case hex digits per blob byte; false once the string is
    // longer than maxLength (it keeps what was appended).
    bool GetPublicKeyHex(CString& out, uint32_t maxLength);

    // Creates a new RC4 session key with this side's two streams and exports
    // it wrapped under the peer's public key. A failure leaves the held key,
    // its streams and their positions as they were.
    bool CreateSessionKey(const uint8_t* peerPublicKey, uint32_t peerKeyLength, uint8_t* out,
                          uint32_t capacity, uint32_t& blobLength);
    // Imports a session key wrapped under this user's exchange pair, once for
    // whole messages and once for each stream; true only when all three took
    // and the key is RC4 of kSessionKeyBits. Anyone holding the public key can
    // wrap a key of another kind (a block cipher would write past a stream
    // packet); such a key is destroyed and the session is left without one.
    bool ImportSessionKey(const uint8_t* blob, uint32_t length);

    bool Encrypt(uint8_t* data, uint32_t length, bool wholeMessage, uint32_t position);
    bool Decrypt(uint8_t* data, uint32_t length, bool wholeMessage, uint32_t position);
    void ResetStreams();

    uint32_t GetLastError() const { return m_lastError; }
    uint32_t GetReceivePosition() const { return m_receivePosition; }
    uint32_t GetSendPosition() const { return m_sendPosition; }

private:
    bool PrepareExchangePair();
    bool Fail();
    bool Refuse(uint32_t error);
    void DestroySessionKeys();
    // Runs a stream key forward by `count` bytes, moving its position along.
    bool Skip(HCRYPTKEY key, uint32_t& streamPosition, uint32_t count);

    // Declared so that the keys go before the context that made them.
    uint32_t m_publicKeyLength = 0;
    std::unique_ptr<uint8_t[]> m_publicKey;
    CUniqueCryptProvider m_context;
    CUniqueCryptKey m_sessionKey;
    CUniqueCryptKey m_exchangeKey;
    uint32_t m_lastError = 0;
    CUniqueCryptKey m_receiveKey;
    CUniqueCryptKey m_sendKey;
    uint32_t m_receivePosition = 0;
    uint32_t m_sendPosition = 0;
};
