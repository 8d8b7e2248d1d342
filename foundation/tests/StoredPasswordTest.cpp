/*
 * Tests how a password is stored: ProtectPassword seals the text into a blob, and
 * UnprotectPassword opens it again and tells through a flag whether the value was in the older
 * pass phrase format. The tests cover a round trip, a value made directly by
 * EncryptWithPassPhrase, and a blob that is damaged or cut short.
 */
#include "foundation/StoredPassword.h"
#include "foundation/PassPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr char kOldPhrase[] = "kov*/%TRupe385MXwi?&";

bool Contains(const std::vector<uint8_t>& haystack, const char* needle)
{
    const size_t length = std::strlen(needle);
    return std::search(haystack.begin(), haystack.end(), needle, needle + length) != haystack.end();
}

TEST(StoredPassword, NewValuesAreSealedAndOpenAgain)
{
    for (const char* password : {"", "s3cret-proxy", "p\xe4sswort mit Leerzeichen"}) {
        std::vector<uint8_t> blob;
        ASSERT_TRUE(ProtectPassword(password, blob)) << password;
        // The platform's own blob (version 1 first); the text is nowhere in it.
        ASSERT_GE(blob.size(), 20u);
        EXPECT_EQ(blob[0], 1);
        // An empty needle is found at the start of any blob that has bytes, so the search would
        // prove nothing for the empty password.
        if (*password != '\0') {
            EXPECT_FALSE(Contains(blob, password));
        }
        // Both outputs start with values the call must overwrite, so a success that left either
        // one alone would show.
        CString text("unchanged");
        bool legacy = true;
        ASSERT_TRUE(UnprotectPassword(blob.data(), uint32_t(blob.size()), kOldPhrase, text, legacy));
        EXPECT_STREQ(text, password);
        EXPECT_FALSE(legacy);
    }
}

TEST(StoredPassword, OldPassPhraseValuesAreReadAndMarkedForRewriting)
{
    uint8_t* old = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(EncryptWithPassPhrase(kOldPhrase, "proxy-pw", old, length));
    std::vector<uint8_t> stored(old, old + length);
    // The array from EncryptWithPassPhrase belongs to the caller and is freed once its bytes are
    // copied.
    delete[] old;

    CString text;
    bool legacy = false;
    ASSERT_TRUE(UnprotectPassword(stored.data(), uint32_t(stored.size()), kOldPhrase, text, legacy));
    EXPECT_STREQ(text, "proxy-pw");
    EXPECT_TRUE(legacy);
}

TEST(StoredPassword, DamagedSealedValueFailsAndIsNotTakenForTheOldFormat)
{
    std::vector<uint8_t> blob;
    ASSERT_TRUE(ProtectPassword("secret", blob));
    // The tail holds the cipher text and its check value.
    blob[blob.size() - 5] ^= 0x5a;
    // A failed open keeps the caller's text but still sets the flag to false.
    CString text("before");
    bool legacy = true;
    EXPECT_FALSE(UnprotectPassword(blob.data(), uint32_t(blob.size()), kOldPhrase, text, legacy));
    EXPECT_STREQ(text, "before");
    EXPECT_FALSE(legacy);

    // Only the header left: no data to open.
    blob.resize(20);
    EXPECT_FALSE(UnprotectPassword(blob.data(), uint32_t(blob.size()), kOldPhrase, text, legacy));
    EXPECT_STREQ(text, "before");
}

} // namespace
