// Authenticode under Wine: a file signed by osslsigncode with a certificate
// from a test root (made by openssl at build time) verifies once the root is
// trusted; a changed byte or no signature does not.
#include "app/LiveUpdate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "app/SystemHelpers.h"
#include "app/tests/TestSigning.h"

namespace {

std::vector<char> ReadAll(const CString& path)
{
    std::ifstream in(path.GetString(), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(Signature, OnlyAVerifiedSignatureIsAccepted)
{
    const CString folder = GetExecutableDirectory();
    const CString signedFile = folder + "signed_peer.exe";
    ASSERT_FALSE(ReadAll(signedFile).empty());
    EXPECT_FALSE(VerifyFileSignature(folder + "app_ipc_peer.exe")); // not signed at all
    ASSERT_TRUE(TrustTestRoot(folder + "test_root.der"));
    EXPECT_TRUE(VerifyFileSignature(signedFile));

    std::vector<char> bytes = ReadAll(signedFile);
    bytes[bytes.size() / 3] ^= 0x5A; // inside the signed image
    const CString changed = folder + "changed_peer.exe";
    std::ofstream(changed.GetString(), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_FALSE(VerifyFileSignature(changed));
    DeleteFileA(changed);
}
