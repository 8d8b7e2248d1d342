// The key exchange of a P2P call on the system's CryptoAPI: the caller sends
// its public key with the set-up, the callee answers with an RC4 session key
// wrapped under it, the caller unwraps it; then what one side enciphers the
// other reads. Both directions of calling, between two users' key pairs.
#include "foundation/CryptSession.h"

#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Party
{
    CCryptSession cipher;
    uint8_t blob[100] = {};
    uint32_t length = 0;
};

// Caller and callee as the call objects set them up.
bool Exchange(Party& caller, Party& callee, const char* callerUser, const char* calleeUser)
{
    if (!caller.cipher.Init(callerUser, PROV_RSA_FULL) ||
        !caller.cipher.ExportPublicKey(caller.blob, sizeof caller.blob, caller.length))
        return false;
    if (!callee.cipher.Init(calleeUser, PROV_RSA_FULL) ||
        !callee.cipher.CreateSessionKey(caller.blob, caller.length, callee.blob, sizeof callee.blob,
                                        callee.length))
        return false;
    return caller.cipher.ImportSessionKey(callee.blob, callee.length);
}

std::string Through(CCryptSession& from, CCryptSession& to, const std::string& text)
{
    std::string data = text;
    auto* bytes = reinterpret_cast<uint8_t*>(data.data());
    if (!from.Encrypt(bytes, uint32_t(data.size()), true, 0))
        return "<encrypt failed>";
    if (data == text)
        return "<sent in the clear>";
    if (!to.Decrypt(bytes, uint32_t(data.size()), true, 0))
        return "<decrypt failed>";
    return data;
}

TEST(CallKeyExchange, BothWaysOnTheSystemCryptoApi)
{
    const char* users[2] = {"Brivora calls test Ann", "Brivora calls test Bob"};
    for (int first = 0; first < 2; ++first) {
        Party caller;
        Party callee;
        ASSERT_TRUE(Exchange(caller, callee, users[first], users[1 - first])) << GetLastError();
        EXPECT_EQ(caller.length, 84u); // a 512-bit public key
        EXPECT_LE(callee.length, 100u);
        EXPECT_EQ(Through(callee.cipher, caller.cipher, "hello from the callee"), "hello from the callee");
        EXPECT_EQ(Through(caller.cipher, callee.cipher, "hello from the caller"), "hello from the caller");
    }
}

// Media packets run on the continuous streams; the side that made the key
// sends and receives on them as well as the side that imported it, and a
// receiver that lost a packet catches up by its position.
TEST(CallKeyExchange, MediaStreamsBothWays)
{
    Party caller;
    Party callee;
    ASSERT_TRUE(Exchange(caller, callee, "Brivora calls test Ann", "Brivora calls test Bob"));
    caller.cipher.ResetStreams();
    callee.cipher.ResetStreams();
    struct Way
    {
        CCryptSession& from;
        CCryptSession& to;
        const char* name;
    };
    for (const Way& way : {Way{callee.cipher, caller.cipher, "callee to caller"},
                           Way{caller.cipher, callee.cipher, "caller to callee"}}) {
        uint32_t position = 0;
        for (int packet = 0; packet < 4; ++packet) {
            std::string text = "frame " + std::to_string(packet) + " of twenty bytes";
            std::string data = text;
            auto* bytes = reinterpret_cast<uint8_t*>(data.data());
            const auto length = uint32_t(data.size());
            ASSERT_TRUE(way.from.Encrypt(bytes, length, false, position)) << way.name;
            EXPECT_NE(data, text) << way.name;
            // The third packet is lost on the way.
            if (packet != 2) {
                ASSERT_TRUE(way.to.Decrypt(bytes, length, false, position)) << way.name;
                EXPECT_EQ(data, text) << way.name << " packet " << packet;
            }
            position += length;
        }
    }
}

TEST(CallKeyExchange, ForeignOrDamagedKeysAreRefused)
{
    Party caller;
    Party callee;
    ASSERT_TRUE(Exchange(caller, callee, "Brivora calls test Ann", "Brivora calls test Bob"));

    // A key wrapped for another user cannot be taken.
    Party other;
    ASSERT_TRUE(other.cipher.Init("Brivora calls test Eve", PROV_RSA_FULL));
    EXPECT_FALSE(other.cipher.ImportSessionKey(callee.blob, callee.length));

    // Damaged blobs: cut short, or not a wrapped key at all.
    Party again;
    ASSERT_TRUE(again.cipher.Init("Brivora calls test Ann", PROV_RSA_FULL));
    EXPECT_FALSE(again.cipher.ImportSessionKey(callee.blob, 6));
    EXPECT_FALSE(again.cipher.ImportSessionKey(caller.blob, caller.length));

    // A public key that is not one cannot be answered.
    uint8_t junk[84];
    std::memset(junk, 0x5A, sizeof junk);
    uint8_t out[100];
    uint32_t length = 0;
    EXPECT_FALSE(callee.cipher.CreateSessionKey(junk, sizeof junk, out, sizeof out, length));
}

} // namespace
