#include "foundation/CryptSession.h"
#include "foundation/PassPhrase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include "foundation/tests/FailingAllocation.h"
#include "framework/Handles.h"
#include "testing/HostPeer.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

Bytes FromHex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

Bytes Pattern(size_t length, uint8_t seed)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

// A key container of this test process, deleted at the end.
class Container
{
public:
    explicit Container(const std::string& suffix = std::string())
        : m_name("P2P Talvane test " + std::to_string(GetCurrentProcessId()) + suffix)
    {
    }
    ~Container()
    {
        HCRYPTPROV gone = 0;
        CryptAcquireContextA(&gone, m_name.c_str(), nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
    }
    const char* Name() const { return m_name.c_str(); }

private:
    std::string m_name;
};

// The Python peer (python3-cryptography) on a loopback connection.
class CryptPeer
{
public:
    bool Start()
    {
        testing_support::HostPeer::Options options;
        options.portFromStdout = true;
        if (!m_peer.Start({"/usr/bin/python3", testing_support::SourcePath("foundation/tests/crypt_peer.py")},
                          options))
            return false;
        WSADATA wsa;
        m_winsock = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        m_socket.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(u_short(m_peer.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(m_socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~CryptPeer()
    {
        if (m_socket)
            send(m_socket.Get(), "QUIT\n", 5, 0);
        m_socket.Reset();
        if (m_winsock)
            WSACleanup();
    }
    std::string Log() const { return m_peer.Log(); }

    // One command; the answer's value after its keyword.
    std::string Ask(const std::string& command, const char* keyword)
    {
        const std::string line = command + "\n";
        send(m_socket.Get(), line.data(), int(line.size()), 0);
        std::string answer;
        char c;
        while (recv(m_socket.Get(), &c, 1, 0) == 1 && c != '\n')
            answer += c;
        const std::string prefix = std::string(keyword) + " ";
        EXPECT_EQ(answer.compare(0, prefix.size(), prefix), 0) << command.substr(0, 40) << " -> " << answer;
        return answer.size() > prefix.size() ? answer.substr(prefix.size()) : std::string();
    }
    Bytes Cipher(uint32_t position, const Bytes& data)
    {
        return FromHex(Ask("ENCRYPT " + std::to_string(position) + " " + Hex(data), "DATA"));
    }

private:
    testing_support::HostPeer m_peer;
    bool m_winsock = false;
    CUniqueSocket m_socket;
};

Bytes PublicKey(CCryptSession& session)
{
    Bytes key(100);
    uint32_t length = 0;
    EXPECT_TRUE(session.ExportPublicKey(key.data(), uint32_t(key.size()), length));
    key.resize(length);
    return key;
}

// A session holding the peer's RC4 key, its streams at their start.
void TakePeerKey(CryptPeer& peer, CCryptSession& session)
{
    const Bytes wrapped = FromHex(peer.Ask("PUBKEY " + Hex(PublicKey(session)), "SIMPLEBLOB"));
    ASSERT_TRUE(session.ImportSessionKey(wrapped.data(), uint32_t(wrapped.size())))
        << std::hex << session.GetLastError();
    session.ResetStreams();
}

} // namespace

// Two programs started at once both find the container missing; the one whose
// create loses the race must still open what the other made.
TEST(CryptSession, ContainerCreatedByManyAtOnceOpensForAll)
{
    for (int round = 0; round < 5; ++round) {
        Container container;
        std::vector<std::thread> threads;
        std::atomic<int> opened{0};
        std::atomic<bool> go{false};
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                while (!go)
                    std::this_thread::yield();
                CCryptSession session;
                if (session.Init(container.Name(), PROV_RSA_FULL))
                    ++opened;
            });
        go = true;
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(opened, 8) << "round " << round;
    }
}

TEST(CryptSessionPeer, KeyExchangeAndStreamsAgreeWithAnIndependentPeer)
{
    CryptPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.Log();
    Container container;
    CCryptSession session;
    ASSERT_TRUE(session.Init(container.Name(), PROV_RSA_FULL));

    // Our public key goes out; the peer's RC4 key comes back wrapped under it.
    Bytes publicKey(100);
    uint32_t length = 0;
    ASSERT_TRUE(session.ExportPublicKey(publicKey.data(), uint32_t(publicKey.size()), length));
    EXPECT_EQ(length, 84u); // a 512-bit pair
    publicKey.resize(length);
    const Bytes wrapped = FromHex(peer.Ask("PUBKEY " + Hex(publicKey), "SIMPLEBLOB"));
    EXPECT_EQ(wrapped.size(), 76u);
    ASSERT_TRUE(session.ImportSessionKey(wrapped.data(), uint32_t(wrapped.size())))
        << std::hex << session.GetLastError();
    session.ResetStreams();

    // Whole messages: each from the start of the key stream.
    const Bytes message = Pattern(300, 1);
    Bytes first = message, second = message;
    ASSERT_TRUE(session.Encrypt(first.data(), uint32_t(first.size()), true, 0));
    ASSERT_TRUE(session.Encrypt(second.data(), uint32_t(second.size()), true, 999));
    EXPECT_EQ(first, second);
    EXPECT_EQ(FromHex(peer.Ask("DECRYPT 0 " + Hex(first), "DATA")), message);
    EXPECT_EQ(session.GetSendPosition(), 0u);

    // Send stream: every packet is enciphered at exactly its position, so the
    // peer deciphers what arrives even when packets between were lost, and
    // with lengths that do not divide the positions.
    struct Packet
    {
        uint32_t position, length;
        bool lost;
    } sent[] = {{0, 20, false},   {20, 20, false}, {40, 20, true},   {60, 20, false},
                {240, 50, false}, {480, 50, true}, {720, 50, false}, {1000, 33, false}};
    for (const Packet& p : sent) {
        const Bytes plain = Pattern(p.length, uint8_t(p.position));
        Bytes data = plain;
        ASSERT_TRUE(session.Encrypt(data.data(), p.length, false, p.position));
        if (p.lost)
            continue;
        EXPECT_EQ(FromHex(peer.Ask("DECRYPT " + std::to_string(p.position) + " " + Hex(data), "DATA")), plain)
            << "position " << p.position;
    }
    EXPECT_EQ(session.GetSendPosition(), 1033u);

    // Receive stream: the peer enciphers at the positions; lost packets are skipped.
    Packet received[] = {{0, 20, false},   {20, 20, false}, {40, 20, true},   {60, 20, false},
                         {240, 50, false}, {480, 50, true}, {720, 50, false}, {1000, 33, false}};
    for (const Packet& p : received) {
        if (p.lost)
            continue;
        const Bytes plain = Pattern(p.length, uint8_t(p.position + 3));
        Bytes data = peer.Cipher(p.position, plain);
        ASSERT_TRUE(session.Decrypt(data.data(), p.length, false, p.position)) << "position " << p.position;
        EXPECT_EQ(data, plain) << "position " << p.position;
        EXPECT_EQ(session.GetReceivePosition(), p.position + p.length);
    }

    // A duplicate (behind) is refused and changes nothing.
    Bytes duplicate = peer.Cipher(720, Pattern(50, 9));
    EXPECT_FALSE(session.Decrypt(duplicate.data(), 50, false, 720));
    EXPECT_EQ(session.GetReceivePosition(), 1033u);

    // After a reset both streams start again at the beginning of the key stream.
    session.ResetStreams();
    const Bytes again = Pattern(25, 5);
    Bytes data = peer.Cipher(0, again);
    ASSERT_TRUE(session.Decrypt(data.data(), 25, false, 0));
    EXPECT_EQ(data, again);

    // The other direction: we create the session key, wrapped under the peer's pair.
    const Bytes peerKey = FromHex(peer.Ask("PEERKEY", "PUBKEY"));
    Bytes blob(200);
    uint32_t blobLength = 0;
    ASSERT_TRUE(session.CreateSessionKey(peerKey.data(), uint32_t(peerKey.size()), blob.data(),
                                         uint32_t(blob.size()), blobLength));
    blob.resize(blobLength);
    EXPECT_EQ(peer.Ask("UNWRAP " + Hex(blob), "OK"), "16"); // a 128-bit RC4 key
    Bytes created = message;
    ASSERT_TRUE(session.Encrypt(created.data(), uint32_t(created.size()), true, 0));
    EXPECT_EQ(FromHex(peer.Ask("DECRYPT 0 " + Hex(created), "DATA")), message);

    // A key that cannot be handed over (no room for the wrapped blob, or a
    // peer key that does not import) replaces nothing: the peer's key and the
    // streams' places stay.
    Bytes streamed = Pattern(40, 6);
    ASSERT_TRUE(session.Encrypt(streamed.data(), 40, false, 0));
    uint8_t small[8];
    uint32_t smallLength = 0;
    EXPECT_FALSE(
        session.CreateSessionKey(peerKey.data(), uint32_t(peerKey.size()), small, sizeof small, smallLength));
    const uint8_t junk[16] = {1, 2, 3};
    EXPECT_FALSE(
        session.CreateSessionKey(junk, sizeof junk, blob.data(), uint32_t(blob.size()), smallLength));
    Bytes kept = message;
    ASSERT_TRUE(session.Encrypt(kept.data(), uint32_t(kept.size()), true, 0));
    EXPECT_EQ(kept, created);
    EXPECT_EQ(session.GetSendPosition(), 40u);
    const Bytes next = Pattern(20, 8);
    Bytes streamedOn = next;
    ASSERT_TRUE(session.Encrypt(streamedOn.data(), 20, false, 40));
    EXPECT_EQ(FromHex(peer.Ask("DECRYPT 40 " + Hex(streamedOn), "DATA")), next);
}

TEST(CryptSessionPeer, AGapBelowFourPointEightMillionBytesIsClosedExactly)
{
    CryptPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.Log();
    Container container;
    CCryptSession session;
    ASSERT_TRUE(session.Init(container.Name(), PROV_RSA_FULL));
    ASSERT_NO_FATAL_FAILURE(TakePeerKey(peer, session));

    const Bytes first = Pattern(100, 3);
    Bytes data = peer.Cipher(0, first);
    ASSERT_TRUE(session.Decrypt(data.data(), 100, false, 0));

    // Measured from the receive position (100): 4,800,000 ahead is refused
    // and moves nothing; 4,799,999 ahead is reached exactly and deciphers.
    data = peer.Cipher(100 + 4800000, Pattern(10, 9));
    EXPECT_FALSE(session.Decrypt(data.data(), 10, false, 100 + 4800000));
    EXPECT_EQ(session.GetReceivePosition(), 100u);
    const Bytes farthest = Pattern(16, 77);
    data = peer.Cipher(100 + 4799999, farthest);
    ASSERT_TRUE(session.Decrypt(data.data(), 16, false, 100 + 4799999));
    EXPECT_EQ(data, farthest);
    EXPECT_EQ(session.GetReceivePosition(), 100u + 4799999u + 16u);

    // Behind the receive position: a difference of nearly 2^32, refused.
    data = peer.Cipher(50, Pattern(10, 1));
    EXPECT_FALSE(session.Decrypt(data.data(), 10, false, 50));
    EXPECT_EQ(session.GetReceivePosition(), 100u + 4799999u + 16u);
}

TEST(CryptSessionPeer, OnlyA128BitRc4SessionKeyIsTaken)
{
    CryptPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.Log();
    Container container;
    CCryptSession session;
    ASSERT_TRUE(session.Init(container.Name(), PROV_RSA_FULL));
    const std::string publicKey = Hex(PublicKey(session));
    struct Case
    {
        const char* what;
        ALG_ID algorithm;
        int keyBytes;
        bool taken;
    } cases[] = {
        {"RC4, 128 bits", CALG_RC4, 16, true}, {"RC4, 40 bits", CALG_RC4, 5, false},
        {"RC4, 64 bits", CALG_RC4, 8, false},  {"RC4, 256 bits", CALG_RC4, 32, false},
        {"RC2", CALG_RC2, 16, false},          {"DES", CALG_DES, 8, false},
        {"MD5 hash", CALG_MD5, 16, false},     {"RC4 again", CALG_RC4, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes blob = FromHex(peer.Ask("WRAPAS " + std::to_string(c.algorithm) + " " +
                                                std::to_string(c.keyBytes) + " " + publicKey,
                                            "SIMPLEBLOB"));
        EXPECT_EQ(c.taken, session.ImportSessionKey(blob.data(), uint32_t(blob.size())));
        session.ResetStreams();
        uint8_t data[13] = "stream bytes";
        EXPECT_EQ(c.taken, session.Encrypt(data, sizeof(data), true, 0));
        EXPECT_EQ(c.taken, session.Encrypt(data, sizeof(data), false, 0));
        EXPECT_EQ(c.taken, session.Decrypt(data, sizeof(data), false, 0));
        if (!c.taken) {
            EXPECT_NE(session.GetLastError(), 0u);
        }
    }
}

// The SIMPLEBLOB header names the blob's type and the algorithm that wrapped
// the key; a blob that is not a key wrapped by the exchange pair is refused
// before the provider sees it (Wine's provider does not look at the wrapping
// algorithm at all).
TEST(CryptSessionPeer, OnlyABlobWrappedByTheExchangePairIsImported)
{
    CryptPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.Log();
    Container container;
    CCryptSession session;
    ASSERT_TRUE(session.Init(container.Name(), PROV_RSA_FULL));
    const Bytes good = FromHex(
        peer.Ask("WRAPAS " + std::to_string(CALG_RC4) + " 16 " + Hex(PublicKey(session)), "SIMPLEBLOB"));
    ASSERT_GE(good.size(), 12u);
    auto withWrapping = [&](ALG_ID algorithm) {
        Bytes blob = good;
        std::memcpy(blob.data() + 8, &algorithm, sizeof algorithm);
        return blob;
    };
    auto withType = [&](uint8_t type) {
        Bytes blob = good;
        blob[0] = type;
        return blob;
    };
    struct Case
    {
        const char* what;
        Bytes blob;
        uint32_t error;
    } cases[] = {
        {"wrapped by a signature key", withWrapping(CALG_RSA_SIGN), uint32_t(NTE_BAD_ALGID)},
        {"wrapped by RC4", withWrapping(CALG_RC4), uint32_t(NTE_BAD_ALGID)},
        {"wrapping algorithm 0", withWrapping(0), uint32_t(NTE_BAD_ALGID)},
        {"a plain-text key", withType(PLAINTEXTKEYBLOB), uint32_t(NTE_BAD_TYPE)},
        {"a key pair", withType(PRIVATEKEYBLOB), uint32_t(NTE_BAD_TYPE)},
        {"a header only", Bytes(good.begin(), good.begin() + 11), uint32_t(NTE_BAD_DATA)},
    };
    ASSERT_TRUE(session.ImportSessionKey(good.data(), uint32_t(good.size())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(session.ImportSessionKey(c.blob.data(), uint32_t(c.blob.size())));
        EXPECT_EQ(c.error, session.GetLastError());
        // Nothing of an earlier key is left to encipher with.
        uint8_t data[8] = "message";
        EXPECT_FALSE(session.Encrypt(data, sizeof(data), false, 0));
    }
    EXPECT_FALSE(session.ImportSessionKey(nullptr, 0));
    ASSERT_TRUE(session.ImportSessionKey(good.data(), uint32_t(good.size())));
}

TEST(CryptSessionPeer, StoredProxyPasswordsAreReadWithTheFixedPhrase)
{
    // A value stored under the fixed phrase, made by the independent RC4.
    CryptPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.Log();
    const std::string phrase = "kov*/%TRupe385MXwi?&";
    const Bytes stored = FromHex(peer.Ask("PASSPHRASE " + Hex(Bytes(phrase.begin(), phrase.end())) + " " +
                                              Hex(Bytes({'p', 'r', 'x', '!', '7', 0})),
                                          "DATA"));
    CString text;
    ASSERT_TRUE(DecryptWithPassPhrase(GetProxyPassPhrase(), stored.data(), uint32_t(stored.size()), text));
    EXPECT_STREQ(text, "prx!7");
}

TEST(CryptSessionPeer, PassPhraseCipherIsRc4OfTheMd5OfThePhrase)
{
    CryptPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.Log();
    for (const char* text : {"", "secret password", "p\xe4ssw\xf6rd with high bytes"}) {
        for (const CString& phrase : {GetAccountPassPhrase(), GetProxyPassPhrase(), CString("another")}) {
            uint8_t* buffer = nullptr;
            uint32_t length = 0;
            ASSERT_TRUE(EncryptWithPassPhrase(phrase, text, buffer, length));
            const Bytes cipher(buffer, buffer + length);
            delete[] buffer;
            Bytes expected(text, text + strlen(text) + 1); // with its terminating zero
            EXPECT_EQ(cipher.size(), expected.size());
            const Bytes phraseBytes(phrase.GetString(), phrase.GetString() + phrase.GetLength());
            EXPECT_EQ(FromHex(peer.Ask("PASSPHRASE " + Hex(phraseBytes) + " " + Hex(cipher), "DATA")),
                      expected);
        }
    }
}

TEST(CryptSession, RulesWithoutAPeer)
{
    Container container;
    CCryptSession session;
    uint8_t blob[100];
    EXPECT_FALSE(session.ImportSessionKey(blob, sizeof(blob))); // no context yet
    ASSERT_TRUE(session.Init(container.Name(), PROV_RSA_FULL));
    EXPECT_FALSE(session.Init(container.Name(), PROV_RSA_FULL)); // keeps the first context

    CString hex = "ab";
    EXPECT_TRUE(session.GetPublicKeyHex(hex, 170));
    EXPECT_EQ(hex.GetLength(), 170); // 84 bytes, two lower-case digits each
    EXPECT_EQ(hex.Mid(2).SpanIncluding("0123456789abcdef").GetLength(), 168);
    CString shortHex;
    EXPECT_FALSE(session.GetPublicKeyHex(shortHex, 167));
    EXPECT_EQ(shortHex.GetLength(), 168); // keeps what was appended
    uint8_t small[80];
    uint32_t length = 0;
    EXPECT_FALSE(session.ExportPublicKey(small, sizeof(small), length));

    // No session key: streams fail; an empty packet carries nothing and succeeds.
    uint8_t data[8] = {};
    EXPECT_FALSE(session.Decrypt(data, sizeof(data), false, 0));
    EXPECT_FALSE(session.Encrypt(data, sizeof(data), false, 0));

    // A blob that cannot be imported leaves no key behind.
    std::memset(blob, 0x5a, sizeof(blob));
    EXPECT_FALSE(session.ImportSessionKey(blob, 76));
    EXPECT_NE(session.GetLastError(), 0u);
    EXPECT_FALSE(session.Decrypt(data, sizeof(data), false, 0));

    // Two sessions of the same user: the importer streams what it deciphers.
    CCryptSession other;
    ASSERT_TRUE(other.Init(container.Name(), PROV_RSA_FULL));
    uint8_t publicKey[100];
    ASSERT_TRUE(session.ExportPublicKey(publicKey, sizeof(publicKey), length));
    uint8_t wrapped[100];
    uint32_t wrappedLength = 0;
    ASSERT_TRUE(other.CreateSessionKey(publicKey, length, wrapped, sizeof(wrapped), wrappedLength));
    EXPECT_EQ(wrappedLength, 76u);
    ASSERT_TRUE(session.ImportSessionKey(wrapped, wrappedLength));
    session.ResetStreams();
    uint8_t message[] = "whole message";
    ASSERT_TRUE(other.Encrypt(message, sizeof(message), true, 0));
    ASSERT_TRUE(session.Decrypt(message, sizeof(message), true, 0));
    EXPECT_STREQ(reinterpret_cast<char*>(message), "whole message");
    EXPECT_TRUE(session.Decrypt(data, 0, false, 500));
    EXPECT_EQ(session.GetReceivePosition(), 0u);
}

// The user's pair is made once, by whichever session comes first, and every
// session of the container opened later unwraps under it: the service's key
// comes to the program's session, and each call opens its own session and
// takes that key as well.
TEST(CryptSession, APairMadeByOneSessionIsTheOtherSessionsPairAtOnce)
{
    Container container;
    CCryptSession first;
    ASSERT_TRUE(first.Init(container.Name(), PROV_RSA_FULL));
    uint8_t publicKey[100];
    uint32_t length = 0;
    ASSERT_TRUE(first.ExportPublicKey(publicKey, sizeof(publicKey), length));
    CCryptSession later;
    ASSERT_TRUE(later.Init(container.Name(), PROV_RSA_FULL));

    // the other side wraps its key under the public half it was given
    Container otherUser(" service");
    CCryptSession service;
    ASSERT_TRUE(service.Init(otherUser.Name(), PROV_RSA_FULL));
    uint8_t wrapped[100];
    uint32_t wrappedLength = 0;
    ASSERT_TRUE(service.CreateSessionKey(publicKey, length, wrapped, sizeof(wrapped), wrappedLength));
    for (CCryptSession* session : {&first, &later}) {
        ASSERT_TRUE(session->ImportSessionKey(wrapped, wrappedLength)) << std::hex << session->GetLastError();
        session->ResetStreams();
    }
    uint8_t message[] = "service link";
    ASSERT_TRUE(service.Encrypt(message, sizeof(message), true, 0));
    ASSERT_TRUE(later.Decrypt(message, sizeof(message), true, 0));
    EXPECT_STREQ(reinterpret_cast<char*>(message), "service link");
}

TEST(PassPhrase, RoundTripsAndStoredForm)
{
    EXPECT_TRUE(CheckKeyContainer());
    EXPECT_TRUE(CheckKeyContainer()); // finds both pairs the second time

    uint8_t* buffer = nullptr;
    uint32_t length = 99;
    ASSERT_TRUE(EncryptWithPassPhrase("phrase", "", buffer, length));
    EXPECT_EQ(length, 1u);
    CString text = "old";
    EXPECT_TRUE(DecryptWithPassPhrase("phrase", buffer, length, text));
    EXPECT_STREQ(text, "");
    delete[] buffer;

    ASSERT_TRUE(EncryptWithPassPhrase("phrase", "hunter2", buffer, length));
    EXPECT_EQ(length, 8u);
    EXPECT_TRUE(DecryptWithPassPhrase("phrase", buffer, length, text));
    EXPECT_STREQ(text, "hunter2");
    EXPECT_TRUE(DecryptWithPassPhrase("other phrase", buffer, length, text)); // not detected
    EXPECT_STRNE(text, "hunter2");
    // Bytes without a zero: all of them.
    EXPECT_TRUE(DecryptWithPassPhrase("phrase", buffer, length - 1, text));
    EXPECT_STREQ(text, "hunter2");
    delete[] buffer;
}

TEST(PassPhrase, PhrasesComeFromSettingsWithTheBuiltInDefaults)
{
    EXPECT_STREQ(GetAccountPassPhrase(), "Q-+=Zelmorathivund472!");
    EXPECT_STREQ(GetProxyPassPhrase(), "kov*/%TRupe385MXwi?&");

    const CString key =
        CString("SOFTWARE\\") + BRIVORA_TEST_COMPANY + "\\" + BRIVORA_TEST_PRODUCT + "\\Security";
    CUniqueRegKey handle;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, handle.Put(),
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(handle.Get(), "AccountPassPhrase", 0, REG_SZ, reinterpret_cast<const BYTE*>("site phrase"),
                   12);
    RegSetValueExA(handle.Get(), "ProxyPassPhrase", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    EXPECT_STREQ(GetAccountPassPhrase(), "site phrase");
    EXPECT_STREQ(GetProxyPassPhrase(), "kov*/%TRupe385MXwi?&"); // empty: the default
    handle.Reset();
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
    EXPECT_STREQ(GetAccountPassPhrase(), "Q-+=Zelmorathivund472!");
}

TEST(PassPhrase, AMemoryShortageIsAFailureNotAnEnd)
{
    uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
    uint32_t length = 99;
    {
        CFailingAllocation shortage(0, 1);
        EXPECT_FALSE(EncryptWithPassPhrase("phrase", "hunter2", buffer, length));
        EXPECT_EQ(shortage.Failed(), 1);
    }
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0u);

    ASSERT_TRUE(EncryptWithPassPhrase("phrase", "hunter2", buffer, length));
    CString text = "unchanged";
    {
        CFailingAllocation shortage(0, 1);
        EXPECT_FALSE(DecryptWithPassPhrase("phrase", buffer, length, text));
        EXPECT_EQ(shortage.Failed(), 1);
    }
    EXPECT_STREQ(text, "unchanged");
    delete[] buffer;

    Container container;
    CCryptSession session;
    ASSERT_TRUE(session.Init(container.Name(), PROV_RSA_FULL));
    uint8_t key[100];
    {
        CFailingAllocation shortage(0, 1); // the public key's blob
        EXPECT_FALSE(session.ExportPublicKey(key, sizeof(key), length));
        EXPECT_EQ(shortage.Failed(), 1);
    }
    EXPECT_EQ(session.GetLastError(), uint32_t(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(session.ExportPublicKey(key, sizeof(key), length));
}
