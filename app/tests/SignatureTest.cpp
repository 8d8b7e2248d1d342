// Authenticode under Wine: files signed by osslsigncode with certificates
// from a test root (made by openssl at build time). A file counts as ours
// when its signature verifies under a trusted root and its signer is the
// publisher the settings name; a changed byte, no signature or another signer
// of the same root does not.
#include "app/LiveUpdate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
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

TEST(Signature, OnlyThePublishersVerifiedSignatureIsAccepted)
{
    const CString folder = GetExecutableDirectory();
    const CString signedFile = folder + "signed_peer.exe";
    const CString otherSigner = folder + "other_signed_peer.exe";
    ASSERT_FALSE(ReadAll(signedFile).empty());
    ASSERT_FALSE(ReadAll(otherSigner).empty());
    const std::string publisher = CTestPublisherSetting::TestPublisher(folder);
    ASSERT_TRUE(TrustTestRoot(folder + "test_root.der"));

    // No publisher named: nothing is ours.
    CTestPublisherSetting setting;
    EXPECT_FALSE(VerifyFileSignature(signedFile));

    ASSERT_TRUE(setting.Set(publisher));
    EXPECT_TRUE(VerifyFileSignature(signedFile));
    EXPECT_FALSE(VerifyFileSignature(otherSigner));                 // trusted, but not the publisher
    EXPECT_FALSE(VerifyFileSignature(folder + "app_ipc_peer.exe")); // not signed at all

    std::vector<char> bytes = ReadAll(signedFile);
    bytes[bytes.size() / 3] ^= 0x5A; // inside the signed image
    const CString changed = folder + "changed_peer.exe";
    std::ofstream(changed.GetString(), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_FALSE(VerifyFileSignature(changed));
    DeleteFileA(changed);

    // The thumbprint as a certificate viewer shows it, upper case in pairs,
    // beside a second one (the next certificate of a renewal).
    std::string shown;
    for (size_t i = 0; i < publisher.size(); i += 2) {
        if (i > 0)
            shown += ':';
        shown.append(publisher, i, 2);
    }
    for (char& c : shown)
        c = char(toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(setting.Set(std::string(64, '0') + "; " + shown));
    EXPECT_TRUE(VerifyFileSignature(signedFile));
    ASSERT_TRUE(setting.Set(publisher.substr(0, 62)));
    EXPECT_FALSE(VerifyFileSignature(signedFile)); // a cut thumbprint names nobody
}
